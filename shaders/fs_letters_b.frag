// Hex-digit rain: a zoomed, drifting, bending grid of green hexadecimal digits on black.
// Each digit is drawn from jittered line segments on an 8 x 8 lattice inside its cell; every
// other pixel row is halved and broad bands are darkened.
uniform float y;
uniform float rot; // declared like on the other scene programs; not read here
uniform vec2 k;

// Jitter of a point: a hash of the point and y, from 0 up to 0.008.
float frac(vec2 c)
{
    return fract(tan(y + dot(c, vec2(12.9898, 78.233))) * 43758.5453) * 0.008;
}

// Lattice point (a, b) of a digit as a point of the unit cell.
vec2 C(float a, float b)
{
    return vec2(a, b) / 8.0;
}

// Whether p lies within w of the segment from a to b, both ends moved by the jitter.
bool LINE(vec2 p, vec2 a, vec2 b, float w)
{
    vec2 b1 = b - (a + b * 8.2 * frac(a * y));
    vec2 p1 = p - (a + b1 * 8.2 * frac(b1 * y));
    float h = clamp(dot(p1, b1) / dot(b1, b1), 0.0, 1.0);
    return length(p1 - h * b1) < w;
}

// Whether the cell point p is covered by hexadecimal digit n (0 to 15; any other number
// covers nothing). The segment tests of a digit stop at the first one that covers p.
bool digit(int n, vec2 p, float w)
{
    if (n == 0)
        return LINE(p, C(1.0, 2.0), C(1.0, 6.0), w) || LINE(p, C(1.0, 6.0), C(2.0, 7.0), w)
            || LINE(p, C(2.0, 7.0), C(6.0, 7.0), w) || LINE(p, C(6.0, 7.0), C(7.0, 6.0), w)
            || LINE(p, C(7.0, 6.0), C(7.0, 2.0), w) || LINE(p, C(7.0, 2.0), C(6.0, 1.0), w)
            || LINE(p, C(6.0, 1.0), C(2.0, 1.0), w) || LINE(p, C(2.0, 1.0), C(1.0, 2.0), w)
            || LINE(p, C(1.0, 2.0), C(7.0, 6.0), w);
    if (n == 1)
        return LINE(p, C(1.0, 1.0), C(7.0, 1.0), w) || LINE(p, C(4.0, 1.0), C(4.0, 7.0), w)
            || LINE(p, C(1.0, 7.0), C(4.0, 7.0), w);
    if (n == 2)
        return LINE(p, C(1.0, 6.0), C(2.0, 7.0), w) || LINE(p, C(2.0, 7.0), C(6.0, 7.0), w)
            || LINE(p, C(6.0, 7.0), C(7.0, 6.0), w) || LINE(p, C(7.0, 6.0), C(7.0, 5.0), w)
            || LINE(p, C(7.0, 5.0), C(6.0, 4.0), w) || LINE(p, C(6.0, 4.0), C(2.0, 4.0), w)
            || LINE(p, C(2.0, 4.0), C(1.0, 3.0), w) || LINE(p, C(1.0, 3.0), C(1.0, 1.0), w)
            || LINE(p, C(1.0, 1.0), C(7.0, 1.0), w);
    if (n == 3)
        return LINE(p, C(1.0, 6.0), C(2.0, 7.0), w) || LINE(p, C(2.0, 7.0), C(6.0, 7.0), w)
            || LINE(p, C(6.0, 7.0), C(7.0, 6.0), w) || LINE(p, C(7.0, 6.0), C(7.0, 5.0), w)
            || LINE(p, C(7.0, 5.0), C(6.0, 4.0), w) || LINE(p, C(6.0, 4.0), C(7.0, 3.0), w)
            || LINE(p, C(6.0, 4.0), C(3.0, 4.0), w) || LINE(p, C(7.0, 3.0), C(7.0, 2.0), w)
            || LINE(p, C(7.0, 2.0), C(6.0, 1.0), w) || LINE(p, C(6.0, 1.0), C(2.0, 1.0), w)
            || LINE(p, C(2.0, 1.0), C(1.0, 2.0), w);
    if (n == 4)
        return LINE(p, C(1.0, 7.0), C(1.0, 5.0), w) || LINE(p, C(1.0, 5.0), C(2.0, 4.0), w)
            || LINE(p, C(2.0, 4.0), C(7.0, 4.0), w) || LINE(p, C(7.0, 1.0), C(7.0, 7.0), w);
    if (n == 5)
        return LINE(p, C(7.0, 7.0), C(1.0, 7.0), w) || LINE(p, C(1.0, 7.0), C(1.0, 4.0), w)
            || LINE(p, C(1.0, 4.0), C(6.0, 4.0), w) || LINE(p, C(6.0, 4.0), C(7.0, 3.0), w)
            || LINE(p, C(7.0, 3.0), C(7.0, 2.0), w) || LINE(p, C(7.0, 2.0), C(6.0, 1.0), w)
            || LINE(p, C(6.0, 1.0), C(2.0, 1.0), w) || LINE(p, C(2.0, 1.0), C(1.0, 2.0), w);
    if (n == 6)
        return LINE(p, C(7.0, 6.0), C(6.0, 7.0), w) || LINE(p, C(6.0, 7.0), C(2.0, 7.0), w)
            || LINE(p, C(2.0, 7.0), C(1.0, 6.0), w) || LINE(p, C(1.0, 6.0), C(1.0, 2.0), w)
            || LINE(p, C(1.0, 4.0), C(6.0, 4.0), w) || LINE(p, C(6.0, 4.0), C(7.0, 3.0), w)
            || LINE(p, C(7.0, 3.0), C(7.0, 2.0), w) || LINE(p, C(7.0, 2.0), C(6.0, 1.0), w)
            || LINE(p, C(6.0, 1.0), C(2.0, 1.0), w) || LINE(p, C(2.0, 1.0), C(1.0, 2.0), w);
    if (n == 7)
        return LINE(p, C(1.0, 7.0), C(7.0, 7.0), w) || LINE(p, C(7.0, 7.0), C(4.0, 4.0), w)
            || LINE(p, C(4.0, 4.0), C(4.0, 1.0), w);
    if (n == 8)
        return LINE(p, C(2.0, 7.0), C(1.0, 6.0), w) || LINE(p, C(1.0, 6.0), C(1.0, 5.0), w)
            || LINE(p, C(1.0, 5.0), C(2.0, 4.0), w) || LINE(p, C(2.0, 4.0), C(1.0, 3.0), w)
            || LINE(p, C(1.0, 3.0), C(1.0, 2.0), w) || LINE(p, C(1.0, 2.0), C(2.0, 1.0), w)
            || LINE(p, C(2.0, 1.0), C(6.0, 1.0), w) || LINE(p, C(6.0, 1.0), C(7.0, 2.0), w)
            || LINE(p, C(7.0, 2.0), C(7.0, 3.0), w) || LINE(p, C(7.0, 3.0), C(6.0, 4.0), w)
            || LINE(p, C(6.0, 4.0), C(2.0, 4.0), w) || LINE(p, C(6.0, 4.0), C(7.0, 5.0), w)
            || LINE(p, C(7.0, 5.0), C(7.0, 6.0), w) || LINE(p, C(7.0, 6.0), C(6.0, 7.0), w)
            || LINE(p, C(6.0, 7.0), C(2.0, 7.0), w);
    if (n == 9)
        return LINE(p, C(1.0, 2.0), C(2.0, 1.0), w) || LINE(p, C(2.0, 1.0), C(6.0, 1.0), w)
            || LINE(p, C(6.0, 1.0), C(7.0, 2.0), w) || LINE(p, C(7.0, 2.0), C(7.0, 6.0), w)
            || LINE(p, C(7.0, 4.0), C(2.0, 4.0), w) || LINE(p, C(2.0, 4.0), C(1.0, 5.0), w)
            || LINE(p, C(1.0, 5.0), C(1.0, 6.0), w) || LINE(p, C(1.0, 6.0), C(2.0, 7.0), w)
            || LINE(p, C(2.0, 7.0), C(6.0, 7.0), w) || LINE(p, C(6.0, 7.0), C(7.0, 6.0), w);
    if (n == 10)
        return LINE(p, C(1.0, 1.0), C(1.0, 5.0), w) || LINE(p, C(1.0, 5.0), C(3.0, 7.0), w)
            || LINE(p, C(3.0, 7.0), C(5.0, 7.0), w) || LINE(p, C(5.0, 7.0), C(7.0, 5.0), w)
            || LINE(p, C(7.0, 5.0), C(7.0, 1.0), w) || LINE(p, C(1.0, 4.0), C(7.0, 4.0), w);
    if (n == 11)
        return LINE(p, C(1.0, 1.0), C(1.0, 7.0), w) || LINE(p, C(1.0, 7.0), C(6.0, 7.0), w)
            || LINE(p, C(1.0, 4.0), C(6.0, 4.0), w) || LINE(p, C(1.0, 1.0), C(6.0, 1.0), w)
            || LINE(p, C(6.0, 7.0), C(7.0, 6.0), w) || LINE(p, C(7.0, 6.0), C(7.0, 5.0), w)
            || LINE(p, C(7.0, 5.0), C(6.0, 4.0), w) || LINE(p, C(6.0, 4.0), C(7.0, 3.0), w)
            || LINE(p, C(7.0, 3.0), C(7.0, 2.0), w) || LINE(p, C(7.0, 2.0), C(6.0, 1.0), w);
    if (n == 12)
        return LINE(p, C(7.0, 6.0), C(6.0, 7.0), w) || LINE(p, C(6.0, 7.0), C(2.0, 7.0), w)
            || LINE(p, C(2.0, 7.0), C(1.0, 6.0), w) || LINE(p, C(1.0, 6.0), C(1.0, 2.0), w)
            || LINE(p, C(1.0, 2.0), C(2.0, 1.0), w) || LINE(p, C(2.0, 1.0), C(6.0, 1.0), w)
            || LINE(p, C(6.0, 1.0), C(7.0, 2.0), w);
    if (n == 13)
        return LINE(p, C(1.0, 7.0), C(1.0, 1.0), w) || LINE(p, C(1.0, 1.0), C(5.0, 1.0), w)
            || LINE(p, C(5.0, 1.0), C(7.0, 3.0), w) || LINE(p, C(7.0, 3.0), C(7.0, 5.0), w)
            || LINE(p, C(7.0, 5.0), C(5.0, 7.0), w) || LINE(p, C(5.0, 7.0), C(1.0, 7.0), w);
    if (n == 14)
        return LINE(p, C(1.0, 7.0), C(1.0, 1.0), w) || LINE(p, C(1.0, 7.0), C(7.0, 7.0), w)
            || LINE(p, C(1.0, 4.0), C(5.0, 4.0), w) || LINE(p, C(1.0, 1.0), C(7.0, 1.0), w);
    if (n == 15)
        return LINE(p, C(1.0, 7.0), C(1.0, 1.0), w) || LINE(p, C(1.0, 7.0), C(7.0, 7.0), w)
            || LINE(p, C(1.0, 4.0), C(5.0, 4.0), w);
    return false;
}

void main()
{
    vec2 uv = vec2(gl_FragCoord.x / k.x, gl_FragCoord.y / k.y);
    uv.y *= k.y / k.x;
    uv *= abs(2.0 + 0.5 * cos(0.3 * y)) * 22.0 + 6.0;
    uv -= 1.2 * y;
    uv /= 0.1 * dot(uv, vec2(sin(0.34 * y), sin(0.53 * y))) + 2.0;

    int n = int(mod(floor(uv.x + y / uv.y) * floor(uv.y), 16.0));
    vec4 colour = digit(n, fract(uv), 0.1) ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(0.0, 0.0, 0.0, 1.0);

    if (mod(gl_FragCoord.y, 2.0) < 1.0)
        colour *= 0.5;
    if (mod(uv.x, 4.0) * cos(0.01 * gl_FragCoord.x + y) < 2.0)
        colour *= 0.65;
    gl_FragColor = colour;
}
