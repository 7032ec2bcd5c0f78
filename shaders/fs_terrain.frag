#ifdef TERRAIN_MAX
// The terrain's bound table, in two passes of this text over a table of floats: each texel of
// the target gets the largest of a `count` x `count` block of `source` texels, the block of
// texel (i, j) starting at (i, j) * stride + offset. Texel indices outside 0 .. limit are
// clamped into it: a texel read twice changes no maximum. With stride and count the tile size
// and offset 0 this gives the largest sine sum of each tile of columns; with stride 1, count 3
// and offset -1, over that, the largest of each tile and its eight neighbours. The largest of
// float values is one of them: exact, whatever the order.
uniform sampler2D source;
uniform float sourceSize;
uniform float stride;
uniform float offset;
uniform float count;
uniform float limit;

void main()
{
    vec2 base = floor(gl_FragCoord.xy) * stride + offset;
    float largest = -1.0e30;
    for (int j = 0; j < 16; j++) {
        if (float(j) >= count)
            break;
        for (int i = 0; i < 16; i++) {
            if (float(i) >= count)
                break;
            vec2 texel = clamp(base + vec2(float(i), float(j)), 0.0, limit);
            largest = max(largest, texture2D(source, (texel + 0.5) / sourceSize).r);
        }
    }
    gl_FragColor = vec4(largest, 0.0, 0.0, 1.0);
}
#else
// The terrain's sine sum of every cell column the tower march can visit, for one value of `y`:
// texel (i, j) holds the sum for cell column (i - reach, j - reach) (cell x, cell z), written
// with the very expression of the tower march, so that the march can read it in place of six
// sines per step and still get the same bits. Drawn into a one-channel float target over
// (2 * reach + 1) x (2 * reach + 1) pixels.
uniform float y;
uniform float reach;

void main()
{
    // Whole numbers, as the march's floor of its position gives them.
    vec2 q = floor(gl_FragCoord.xy - vec2(reach));
    float sum = sin(q.x * 0.5523) + sin(q.x * 0.23 + y * 5.0) + sin(q.x * 0.0152 + y * 3.1)
                + sin(q.y * 0.7632) + sin(q.y * 0.25234) + sin(q.y * 0.45234);
    gl_FragColor = vec4(sum, 0.0, 0.0, 1.0);
}
#endif
