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
