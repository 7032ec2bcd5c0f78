// Feedback smear: a signed filter along the texture's diagonal, jittered per pixel. The
// added side is multiplied by the centre sample; the subtracted side is not.
//
// With PICTURE_IN_COPY defined this is the copy pass with a picture overlay of the minimum
// mode drawn in the same pass: the image is read from "tex", the picture from "picture".
// Separately, the copy's colour C goes through the target's 8 bits and the overlay keeps, per
// component, the smaller of its own colour P (made 8-bit too) and that byte. Both roundings
// and the clamping to 0..1 never swap two values, so the smaller of the two rounded values is
// the rounded smaller one: writing min(C, P) gives the very same bytes, and C where the
// overlay drops the pixel.
uniform float y;
uniform float rot;
uniform vec2 k;
uniform vec2 zoom;
uniform sampler2D tex;
#ifdef PICTURE_IN_COPY
uniform sampler2D picture;
uniform float picalpha;
#endif

// Per-pixel jitter in 0..0.008.
float frac(vec2 p)
{
    return fract(tan(y + p.x * 12.9898 + p.y * 78.233) * 43758.5453) * 0.008;
}

void main()
{
    vec2 uv = (gl_FragCoord.xy - vec2(k.x, k.x)) * zoom / (2.0 * k.y);
    float jitter = frac(uv + vec2(y, y));
    float zc = 0.2 + cos(y * 0.005) * 2.5;

    vec4 r = vec4(0.04 * cos(y * 0.001 + gl_FragCoord.y * 4.001));

    // Tap offsets are grouped as (+-0.004 * j) * zc + jitter: in single precision another
    // grouping can change the last bit of a texture coordinate.

    // Added taps, outermost first.
    r += texture2D(tex, uv + vec2(-0.004 * 7.0 * zc + jitter)) * 0.0044299121055113265;
    r += texture2D(tex, uv + vec2(-0.004 * 6.0 * zc + jitter)) * 0.00895781211794;
    r += texture2D(tex, uv + vec2(-0.004 * 5.0 * zc + jitter)) * 0.0215963866053;
    r += texture2D(tex, uv + vec2(-0.004 * 4.0 * zc + jitter)) * 0.0443683338718;
    r += texture2D(tex, uv + vec2(-0.004 * 3.0 * zc + jitter)) * 0.0776744219933;
    r += texture2D(tex, uv + vec2(-0.004 * 2.0 * zc + jitter)) * 0.115876621105;
    r += texture2D(tex, uv + vec2(-0.004 * 1.0 * zc + jitter)) * 0.147308056121;

    float flicker = abs(cos(y * y * gl_FragCoord.y * 0.0001 + gl_FragCoord.x) * 1.2 * sin(y * 0.01));
    r *= texture2D(tex, uv) * 4.259576912161 + vec4(flicker);

    // Subtracted taps, innermost first.
    r -= texture2D(tex, uv + vec2(0.004 * 1.0 * zc + jitter)) * 0.147308056121;
    r -= texture2D(tex, uv + vec2(0.004 * 2.0 * zc + jitter)) * 0.115876621105;
    r -= texture2D(tex, uv + vec2(0.004 * 3.0 * zc + jitter)) * 0.0776744219933;
    r -= texture2D(tex, uv + vec2(0.004 * 4.0 * zc + jitter)) * 0.0443683338718;
    r -= texture2D(tex, uv + vec2(0.004 * 5.0 * zc + jitter)) * 0.0215963866053;
    r -= texture2D(tex, uv + vec2(0.004 * 6.0 * zc + jitter)) * 0.00895781211794;
    r -= texture2D(tex, uv + vec2(0.004 * 7.0 * zc + jitter)) * 0.0044299121055113265;

#ifdef PICTURE_IN_COPY
    // fs_picture's colour and dropping rules at its zoom of 0.5; "picalpha" is below 665.
    vec2 at = 2.0 * (gl_FragCoord.xy / k) * vec2(0.5, 0.5);
    vec4 colour = vec4(texture2D(picture, vec2(at.x, 1.0 - at.y)).rgb * (2.0 - picalpha), picalpha);
    if (!(colour.r > 0.99) && !(colour.g <= -0.2)) r = min(r, colour);
#endif
    gl_FragColor = r;
}
