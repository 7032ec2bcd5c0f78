#ifdef TERRAIN_MAX
// The terrain's bound table, for one value of `y`: the sine sum is the sum of three sines of
// the column's x and three of its z, so over a box of columns it is at most the largest x part
// over the box's columns on x plus the largest z part over those on z. Row j (0 to 5) holds,
// at texel i, the largest x part of the 2^j cell columns from i - reach on; row 8 + j the same
// for the z part (rows 6, 7, 14 and 15 hold windows of 32 columns too, and are not read).
// Columns past the table's last (2 * reach) are left out. Drawn into a one-channel float
// target over terrainTableSize x 16 pixels, with the march's expressions for the sines.
uniform float y;
uniform float reach;

void main()
{
    float first = floor(gl_FragCoord.x) - reach;
    float row = floor(gl_FragCoord.y);
    bool across = row >= 8.0;
    float level = across ? row - 8.0 : row;
    float window = 1.0;
    for (int j = 0; j < 5; j++) {
        if (float(j) < level)
            window *= 2.0;
    }
    // The columns of the window, as a loop whose length the compiler cannot know. A loop of 32
    // with an early exit gets unrolled into 32 branches each inside the one before, and an
    // interpreting renderer (Mesa's softpipe) keeps only 32 levels of nested branches: past
    // that it drew wrong maxima, and the march then skipped cells it should have tested.
    float largest = -1.0e30;
    for (float i = 0.0; i < window; i += 1.0) {
        float c = min(first + i, reach);
        float part = across ? sin(c * 0.7632) + sin(c * 0.25234) + sin(c * 0.45234)
                            : sin(c * 0.5523) + sin(c * 0.23 + y * 5.0) + sin(c * 0.0152 + y * 3.1);
        largest = max(largest, part);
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
