// Letter logotype: the word KORVIDAL drawn as a grey-level distance field of straight
// strokes on a white ground; the frame swells and ripples with y. No loops, no branches.
uniform float y;
uniform float rot; // set by the host like on every pass; this picture does not use it
uniform vec2 k;

const float scale = 0.07;  // glyph units to plane units
const float border = 0.05; // taken off every stroke distance: rounds the strokes

// Stroke thickness term, set per fragment before any glyph is evaluated. It lies between
// -0.35 and -0.25; the negative half of it widens the across-stroke distance.
float lineWidth;

// Distance from p (relative to the glyph's placement point) to the segment from s to e,
// both in glyph units (x to the right, y downwards).
float line(vec2 p, vec2 s, vec2 e)
{
    s *= scale;
    e *= scale;
    float l = length(s - e);
    vec2 d = (e - s) / l;
    vec2 q = p - vec2(s.x, -s.y);
    vec2 r = vec2(q.x * d.x - q.y * d.y, q.x * d.y + q.y * d.x);
    return length(max(abs(r - vec2(l / 2.0, 0.0)) - vec2(l / 2.0, lineWidth / 2.0), 0.0)) - border;
}

// The 26 glyphs: each is the minimum over its segments, starting from 1.0.
float letterA(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 8.0), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(5.0, 1.5)));
    d = min(d, line(p, vec2(5.0, 1.5), vec2(5.0, 5.0)));
    d = min(d, line(p, vec2(5.0, 5.0), vec2(1.0, 5.0)));
    d = min(d, line(p, vec2(1.0, 5.0), vec2(5.0, 5.0)));
    d = min(d, line(p, vec2(5.0, 5.0), vec2(5.0, 8.0)));
    return d;
}

float letterB(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(4.0, 5.0), vec2(4.0, 1.5)));
    d = min(d, line(p, vec2(4.0, 1.5), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(1.0, 8.0)));
    d = min(d, line(p, vec2(1.0, 8.0), vec2(5.0, 8.0)));
    d = min(d, line(p, vec2(5.0, 8.0), vec2(5.0, 5.0)));
    d = min(d, line(p, vec2(5.0, 5.0), vec2(1.0, 5.0)));
    return d;
}

float letterC(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(5.0, 1.5), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(1.0, 8.0)));
    d = min(d, line(p, vec2(1.0, 8.0), vec2(5.0, 8.0)));
    return d;
}

float letterD(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 8.0), vec2(4.0, 8.0)));
    d = min(d, line(p, vec2(4.0, 8.0), vec2(4.5, 7.5)));
    d = min(d, line(p, vec2(4.5, 7.5), vec2(5.0, 6.25)));
    d = min(d, line(p, vec2(5.0, 6.25), vec2(5.0, 3.75)));
    d = min(d, line(p, vec2(5.0, 3.75), vec2(4.5, 2.0)));
    d = min(d, line(p, vec2(4.5, 2.0), vec2(4.0, 1.5)));
    d = min(d, line(p, vec2(4.0, 1.5), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(1.0, 8.0)));
    return d;
}

float letterE(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(5.0, 1.5), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(1.0, 5.0)));
    d = min(d, line(p, vec2(1.0, 5.0), vec2(3.0, 5.0)));
    d = min(d, line(p, vec2(3.0, 5.0), vec2(1.0, 5.0)));
    d = min(d, line(p, vec2(1.0, 5.0), vec2(1.0, 8.0)));
    d = min(d, line(p, vec2(1.0, 8.0), vec2(5.0, 8.0)));
    return d;
}

float letterF(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(5.0, 1.5), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(1.0, 5.0)));
    d = min(d, line(p, vec2(1.0, 5.0), vec2(3.0, 5.0)));
    d = min(d, line(p, vec2(3.0, 5.0), vec2(1.0, 5.0)));
    d = min(d, line(p, vec2(1.0, 5.0), vec2(1.0, 8.0)));
    return d;
}

float letterG(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(5.0, 2.5), vec2(5.0, 1.5)));
    d = min(d, line(p, vec2(5.0, 1.5), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(1.0, 8.0)));
    d = min(d, line(p, vec2(1.0, 8.0), vec2(5.0, 8.0)));
    d = min(d, line(p, vec2(5.0, 8.0), vec2(5.0, 5.0)));
    d = min(d, line(p, vec2(5.0, 5.0), vec2(3.5, 5.0)));
    return d;
}

float letterH(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 1.5), vec2(1.0, 8.0)));
    d = min(d, line(p, vec2(1.0, 8.0), vec2(1.0, 5.0)));
    d = min(d, line(p, vec2(1.0, 5.0), vec2(5.0, 5.0)));
    d = min(d, line(p, vec2(5.0, 5.0), vec2(5.0, 1.5)));
    d = min(d, line(p, vec2(5.0, 1.5), vec2(5.0, 8.0)));
    return d;
}

float letterI(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.5, 1.5), vec2(4.5, 1.5)));
    d = min(d, line(p, vec2(4.5, 1.5), vec2(3.0, 1.5)));
    d = min(d, line(p, vec2(3.0, 1.5), vec2(3.0, 8.0)));
    d = min(d, line(p, vec2(3.0, 8.0), vec2(1.5, 8.0)));
    d = min(d, line(p, vec2(1.5, 8.0), vec2(4.5, 8.0)));
    return d;
}

float letterJ(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.5, 8.0), vec2(3.0, 8.0)));
    d = min(d, line(p, vec2(3.0, 8.0), vec2(4.0, 7.0)));
    d = min(d, line(p, vec2(4.0, 7.0), vec2(4.0, 1.5)));
    d = min(d, line(p, vec2(4.0, 1.5), vec2(1.5, 1.5)));
    return d;
}

float letterK(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 1.5), vec2(1.0, 8.0)));
    d = min(d, line(p, vec2(1.0, 8.0), vec2(1.0, 5.0)));
    d = min(d, line(p, vec2(1.0, 5.0), vec2(2.5, 5.0)));
    d = min(d, line(p, vec2(2.5, 5.0), vec2(5.0, 1.5)));
    d = min(d, line(p, vec2(5.0, 1.5), vec2(2.5, 5.0)));
    d = min(d, line(p, vec2(2.5, 5.0), vec2(5.0, 8.0)));
    return d;
}

float letterL(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 1.5), vec2(1.0, 8.0)));
    d = min(d, line(p, vec2(1.0, 8.0), vec2(5.0, 8.0)));
    return d;
}

float letterM(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 8.0), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(3.0, 4.0)));
    d = min(d, line(p, vec2(3.0, 4.0), vec2(5.0, 1.5)));
    d = min(d, line(p, vec2(5.0, 1.5), vec2(5.0, 8.0)));
    return d;
}

float letterN(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 8.0), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(5.0, 8.0)));
    d = min(d, line(p, vec2(5.0, 8.0), vec2(5.0, 1.5)));
    return d;
}

float letterO(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(5.0, 1.5), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(1.0, 8.0)));
    d = min(d, line(p, vec2(1.0, 8.0), vec2(5.0, 8.0)));
    d = min(d, line(p, vec2(5.0, 8.0), vec2(5.0, 1.5)));
    return d;
}

float letterP(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 8.0), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(5.0, 1.5)));
    d = min(d, line(p, vec2(5.0, 1.5), vec2(5.0, 5.0)));
    d = min(d, line(p, vec2(5.0, 5.0), vec2(1.0, 5.0)));
    return d;
}

float letterQ(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(5.0, 8.0), vec2(5.0, 1.5)));
    d = min(d, line(p, vec2(5.0, 1.5), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(1.0, 8.0)));
    d = min(d, line(p, vec2(1.0, 8.0), vec2(5.0, 8.0)));
    d = min(d, line(p, vec2(5.0, 8.0), vec2(3.5, 6.5)));
    return d;
}

float letterR(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 8.0), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(5.0, 1.5)));
    d = min(d, line(p, vec2(5.0, 1.5), vec2(5.0, 5.0)));
    d = min(d, line(p, vec2(5.0, 5.0), vec2(1.0, 5.0)));
    d = min(d, line(p, vec2(1.0, 5.0), vec2(3.5, 5.0)));
    d = min(d, line(p, vec2(3.5, 5.0), vec2(5.0, 8.0)));
    return d;
}

float letterS(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(5.0, 1.5), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(1.0, 5.0)));
    d = min(d, line(p, vec2(1.0, 5.0), vec2(5.0, 5.0)));
    d = min(d, line(p, vec2(5.0, 5.0), vec2(5.0, 8.0)));
    d = min(d, line(p, vec2(5.0, 8.0), vec2(1.0, 8.0)));
    return d;
}

float letterT(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(3.0, 8.0), vec2(3.0, 1.5)));
    d = min(d, line(p, vec2(3.0, 1.5), vec2(1.0, 1.5)));
    d = min(d, line(p, vec2(1.0, 1.5), vec2(5.0, 1.5)));
    return d;
}

float letterU(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 1.5), vec2(1.0, 8.0)));
    d = min(d, line(p, vec2(1.0, 8.0), vec2(5.0, 8.0)));
    d = min(d, line(p, vec2(5.0, 8.0), vec2(5.0, 1.5)));
    return d;
}

float letterV(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 1.5), vec2(3.0, 8.0)));
    d = min(d, line(p, vec2(3.0, 8.0), vec2(5.0, 1.5)));
    return d;
}

float letterW(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 1.5), vec2(1.0, 8.0)));
    d = min(d, line(p, vec2(1.0, 8.0), vec2(3.0, 6.0)));
    d = min(d, line(p, vec2(3.0, 6.0), vec2(5.0, 8.0)));
    d = min(d, line(p, vec2(5.0, 8.0), vec2(5.0, 1.5)));
    return d;
}

float letterX(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 1.5), vec2(5.0, 8.0)));
    d = min(d, line(p, vec2(5.0, 8.0), vec2(3.0, 4.75)));
    d = min(d, line(p, vec2(3.0, 4.75), vec2(5.0, 1.5)));
    d = min(d, line(p, vec2(5.0, 1.5), vec2(1.0, 8.0)));
    return d;
}

float letterY(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 1.5), vec2(3.0, 5.0)));
    d = min(d, line(p, vec2(3.0, 5.0), vec2(3.0, 8.0)));
    d = min(d, line(p, vec2(3.0, 8.0), vec2(3.0, 5.0)));
    d = min(d, line(p, vec2(3.0, 5.0), vec2(5.0, 1.5)));
    return d;
}

float letterZ(vec2 p)
{
    float d = 1.0;
    d = min(d, line(p, vec2(1.0, 1.5), vec2(5.0, 1.5)));
    d = min(d, line(p, vec2(5.0, 1.5), vec2(3.0, 5.0)));
    d = min(d, line(p, vec2(3.0, 5.0), vec2(1.5, 5.0)));
    d = min(d, line(p, vec2(1.5, 5.0), vec2(4.5, 5.0)));
    d = min(d, line(p, vec2(4.5, 5.0), vec2(3.0, 5.0)));
    d = min(d, line(p, vec2(3.0, 5.0), vec2(1.0, 8.0)));
    d = min(d, line(p, vec2(1.0, 8.0), vec2(5.0, 8.0)));
    return d;
}

void main()
{
    float t = y;
    lineWidth = -0.3 + 0.05 * cos(1.5 * y * (cos(0.01 * gl_FragCoord.x + y) + sin(0.001 * gl_FragCoord.y)));

    // Plane coordinates: the height spans -1..1, the width follows the target's proportions.
    vec2 uv = (2.0 * gl_FragCoord.xy - k) / k.y;
    uv.x *= abs(0.5 * cos(uv.x + 2.0 * t) + 1.0) + 1.0;
    uv.y *= abs(cos(uv.y + 2.0 * t) + 1.0) + 1.0;

    float d = 3.0;
    d = min(d, letterK(uv - vec2(-2.0, 0.5)));
    d = min(d, letterO(uv - vec2(-1.5, 0.5)));
    d = min(d, letterR(uv - vec2(-1.0, 0.5)));
    d = min(d, letterV(uv - vec2(-0.5, 0.5)));
    d = min(d, letterI(uv - vec2(0.0, 0.5)));
    d = min(d, letterD(uv - vec2(0.5, 0.5)));
    d = min(d, letterA(uv - vec2(1.0, 0.5)));
    d = min(d, letterL(uv - vec2(1.5, 0.5)));

    float g = abs(7.1 * d + 0.1 * cos(uv.y * uv.x * 0.07 * y * 1000.0) + 0.2 * tan(y));
    gl_FragColor = vec4(g, g, g, 1.0);
}
