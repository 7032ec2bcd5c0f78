/*
 * Works out on the CPU what single pixels of the tower, logotype and hex-digit pictures should
 * hold. The tower path marches a ray cell by cell and classifies both the cell it is in and the
 * neighbours that rounding could put it in, while the two text pictures measure distances to
 * strokes parsed from string tables. Tower and hex results carry an ambiguous flag that, once set
 * for a pixel, is not cleared. The parsed tables are the only state kept between calls: they are
 * filled on first use and then only read.
 */
#include "scene_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace {

struct V3 {
    float x, y, z;
};

// Turns the camera position and the ray direction alike, so both stay in one frame. The second
// turn works on z1 from the first, and swapping the two would give another view. Lengths are kept,
// so a unit direction still steps one unit. With a = 90 degrees and r = 0, (0, 0, -1) becomes (-1,
// 0, 0).
V3 turnCamera(V3 v, float a, float r)
{
    // About the y axis by a, then about the x axis by r.
    const float x1 = v.x * std::cos(a) + v.z * std::sin(a);
    const float z1 = -v.x * std::sin(a) + v.z * std::cos(a);
    const float y2 = v.y * std::cos(r) + z1 * std::sin(r);
    const float z2 = -v.y * std::sin(r) + z1 * std::cos(r);
    return {x1, y2, z2};
}

// The slack covers just the tests reached before a solid was found; at 1e9 no real-valued test was
// noted.
struct CellResult {
    TowerHit hit = TowerHit::None;
    Colour colour{};
    float slack = 1e9f;  // smallest distance of a real-valued test from its threshold
};

// Tests the solids in a fixed order (origin, tower, terrain, cylinder) and returns the first that
// holds the cell, so the order decides where they overlap. The q values are whole cell indices; n
// and l are the same for every cell of a ray, so the caller works them out once.
CellResult classifyCell(const TowerInputs& in, float qx, float qy, float qz, const Colour& n, float l)
{
    CellResult out;
    // An exact tie of whole numbers (a radius of exactly 10 cells) is decided the same way by
    // both sides: the square root of a whole square is exact in IEEE arithmetic.
    auto note = [&](float a, float b) {
        if (a != b) out.slack = std::min(out.slack, std::fabs(a - b));
    };

    if (qx == 0 && qy == 0 && qz == 0) {
        out.hit = TowerHit::Origin;
        out.colour = {1, 1, 1, 1};
        return out;
    }
    const float dx = qx - in.tower[0];
    const float dz = qz - in.tower[1];
    const float d = std::sqrt(dx * dx + dz * dz);
    note(d, 300.0f);
    if (d < 300.0f) {
        // The tower's profile falls from 300 at the axis to 0 at radius 300, and y sets its shape.
        // At d = 150, y = 1 gives 150, y = 2 gives 225 and y = 0.5 about 88, a thin spike with a
        // low skirt. A negative y puts top at or below 0.
        const float top = 300.0f - std::pow(d / 300.0f, in.y) * 300.0f;
        note(qy, top);
        if (qy < top) {
            // Brightness grows with height, so the foot is hit but discarded: red is about 0.093
            // at qy = 10, under the 0.1 limit, and about 0.103 at qy = 11.
            const float s = qy / 300.0f * 4.0f;
            out.hit = TowerHit::Tower;
            out.colour = {0.7f * s, 0.3f * s, 0.2f * s, 1.0f * s};
            return out;
        }
    }
    const float y = in.y;
    const float qlen = std::sqrt(qx * qx + qy * qy + qz * qz);
    const float waves = std::sin(qx * 0.5523f) + std::sin(qx * 0.23f + y * 5.0f) + std::sin(qx * 0.0152f + y * 3.1f) +
        std::sin(qz * 0.7632f) + std::sin(qz * 0.25234f) + std::sin(qz * 0.45234f);
    // Six sines keep waves within -6..6, so without the radial wave the height lies between -23.4
    // and 11.4. The radial wave adds up to 15 * tower[2] either way.
    const float height = 2.9f * waves - 6.0f + std::sin(qlen * in.tower[3] + y) * 15.0f * in.tower[2];
    note(qy, height);
    if (qy < height) {
        // For moderate y the inner cosine is close to 1, so this is about 0.2 * 0.7 * |cos(qx)|, a
        // darkening between 0 and 0.14.
        const float stripe =
            1000.0f * std::fabs(std::sin(std::cos(y * 0.00001f) * 0.002f * 0.1f) * std::cos(qx) * 0.7f);
        out.hit = TowerHit::Terrain;
        // Lower cells are brighter. From qy = 4 up, red is at most 0.05, so such a cell stops the
        // ray and its pixel is discarded.
        out.colour = {0.4f - 0.1f * qy + 0.05f * std::cos(qx * 1000.05f + y * 100.0f) - stripe,
                      0.4f - 0.05f * qy - stripe, 0.4f - 0.03f * qy - stripe, 1.0f - stripe};
        return out;
    }
    // The cylinder runs along the x axis and exists only while |n| is above 0.6. This threshold is
    // not noted in slack, because it is the same for the whole ray and towerPixel checks it once.
    if (l > 1.2f) {
        const float radius = std::sqrt(qy * qy + qz * qz);
        note(radius, 10.0f);
        if (radius < 10.0f) {
            out.hit = TowerHit::Cylinder;
            out.colour = n;
        }
    }
    return out;
}

// Colours may differ by one step of an 8-bit channel. They are compared before clamping, so two
// values that would both clamp to white can still count as different.
bool sameOutcome(const CellResult& a, const CellResult& b)
{
    if (a.hit != b.hit) return false;
    for (int i = 0; i < 4; ++i)
        if (std::fabs(a.colour[i] - b.colour[i]) > 1.0f / 255) return false;
    return true;
}

}  // namespace

// Takes up to 200 unit steps from the camera and stops at the first solid. The first step comes
// before the first test, so the camera's own position is not tested. y must not be 0, since the
// cell size y / 10 is a divisor.
TowerPixel towerPixel(const TowerInputs& in, float fx, float fy)
{
    // Positions agree between GPU and CPU to roughly 1e-4 world units after 200 steps; a cell
    // floor within this of a boundary, or a test within minSlack of its threshold, is unsafe.
    constexpr float positionEps = 2e-3f;
    constexpr float minSlack = 1e-2f;
    constexpr float redEps = 3e-3f;

    const float y = in.y;
    const float sx = fx / in.kx;
    const float sy = fy / in.ky;
    const float f = 1.1f;
    const float a = 2.1f * std::sin(y * 0.432f * f);
    // With a nonzero warpfactor the pitch depends on sx, so each pixel column has its own camera
    // position as well as its own direction.
    const float r = std::sin(y * 1.21231f * f + sx * in.warpfactor) - 0.9f;

    V3 o = turnCamera({0.5f * std::sin(y * 1.9f), 0.3f, -14.5f + in.rot}, a, r);
    // The lift comes after the turn, so the camera swings about a point 10 units above the origin.
    o.y += 10.0f;
    V3 dir{(sx - 0.5f) * 1.6f, sy - 0.5f, 1.0f};
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    const V3 v = turnCamera({dir.x / len, dir.y / len, dir.z / len}, a, r);

    const float nv = y >= 30.0f ? 1.0f : std::cos(y * 1.9f);
    const Colour n{nv, nv, nv, nv};
    const float l = 2.0f * std::fabs(nv);
    const float cell = y * 0.1f;
    // Turns the world tolerance into cell units: 0.002 at y = 10, where a cell is 1 wide, and 0.02
    // at y = 1. The absolute value is needed because a negative y gives a negative cell size.
    const float eps = positionEps / std::fabs(cell);

    TowerPixel out;
    if (std::fabs(l - 1.2f) < 1e-4f) out.ambiguous = true;
    V3 p = o;
    for (int i = 0; i < 200; ++i) {
        // Adding step by step lets rounding errors build up along the ray, which is what
        // positionEps allows for.
        p = {p.x + v.x, p.y + v.y, p.z + v.z};
        const float t[3] = {p.x / cell, p.y / cell, p.z / cell};
        // Every cell the point could be in, allowing for the rounding differences.
        float options[3][2];
        int count[3];
        for (int c = 0; c < 3; ++c) {
            options[c][0] = std::floor(t[c]);
            count[c] = 1;
            const float nearest = std::round(t[c]);
            // Near a boundary both sides are candidates: with eps 0.002, t = 4.001 and t = 3.999
            // both give cells 3 and 4. One to eight cells are then tried per step.
            if (std::fabs(t[c] - nearest) < eps) {
                options[c][0] = nearest - 1;
                options[c][1] = nearest;
                count[c] = 2;
            }
        }
        const CellResult main = classifyCell(in, std::floor(t[0]), std::floor(t[1]), std::floor(t[2]), n, l);
        for (int ix = 0; ix < count[0]; ++ix)
            for (int iy = 0; iy < count[1]; ++iy)
                for (int iz = 0; iz < count[2]; ++iz) {
                    const CellResult other = classifyCell(in, options[0][ix], options[1][iy], options[2][iz], n, l);
                    // Checked on misses too: if a neighbouring cell would have stopped the ray
                    // here, the pixel stays ambiguous whatever the march meets later. The main
                    // cell is among the candidates, so its own slack is also checked.
                    if (!sameOutcome(main, other) || other.slack < minSlack) out.ambiguous = true;
                }
        if (main.hit != TowerHit::None) {
            out.hit = main.hit;
            out.colour = main.colour;
            out.steps = i + 1;
            out.discarded = main.colour[0] < 0.1f;
            // The discard is a threshold as well, so a red value within redEps of 0.1 could fall
            // on either side.
            if (std::fabs(main.colour[0] - 0.1f) < redEps) out.ambiguous = true;
            return out;
        }
    }
    out.steps = 200;
    out.discarded = true;
    return out;
}

namespace {

// Segments typed as "x0 y0 x1 y1, x0 y0 x1 y1, ...".
std::vector<Segment> parseSegments(const char* text)
{
    std::vector<Segment> segments;
    const char* at = text;
    while (*at != '\0') {
        Segment s{};
        char* end = nullptr;
        float* fields[4] = {&s.x0, &s.y0, &s.x1, &s.y1};
        for (float* field : fields) {
            *field = std::strtof(at, &end);
            // strtof leaves end at its start when it finds no number, so a segment cut short
            // throws instead of being stored half filled. An empty text gives an empty list.
            if (end == at) throw std::runtime_error(std::string("bad segment list: ") + text);
            at = end;
        }
        segments.push_back(s);
        while (*at == ',' || *at == ' ') ++at;
    }
    return segments;
}

// Glyph units: x 1..5 to the right, y 1.5 (top) .. 8 (bottom).
const char* const letterTexts[26] = {
    /* A */ "1 8 1 1.5, 1 1.5 5 1.5, 5 1.5 5 5, 5 5 1 5, 1 5 5 5, 5 5 5 8",
    /* B */ "4 5 4 1.5, 4 1.5 1 1.5, 1 1.5 1 8, 1 8 5 8, 5 8 5 5, 5 5 1 5",
    /* C */ "5 1.5 1 1.5, 1 1.5 1 8, 1 8 5 8",
    /* D */ "1 8 4 8, 4 8 4.5 7.5, 4.5 7.5 5 6.25, 5 6.25 5 3.75, 5 3.75 4.5 2, 4.5 2 4 1.5, 4 1.5 1 1.5, 1 1.5 1 8",
    /* E */ "5 1.5 1 1.5, 1 1.5 1 5, 1 5 3 5, 3 5 1 5, 1 5 1 8, 1 8 5 8",
    /* F */ "5 1.5 1 1.5, 1 1.5 1 5, 1 5 3 5, 3 5 1 5, 1 5 1 8",
    /* G */ "5 2.5 5 1.5, 5 1.5 1 1.5, 1 1.5 1 8, 1 8 5 8, 5 8 5 5, 5 5 3.5 5",
    /* H */ "1 1.5 1 8, 1 8 1 5, 1 5 5 5, 5 5 5 1.5, 5 1.5 5 8",
    /* I */ "1.5 1.5 4.5 1.5, 4.5 1.5 3 1.5, 3 1.5 3 8, 3 8 1.5 8, 1.5 8 4.5 8",
    /* J */ "1.5 8 3 8, 3 8 4 7, 4 7 4 1.5, 4 1.5 1.5 1.5",
    /* K */ "1 1.5 1 8, 1 8 1 5, 1 5 2.5 5, 2.5 5 5 1.5, 5 1.5 2.5 5, 2.5 5 5 8",
    /* L */ "1 1.5 1 8, 1 8 5 8",
    /* M */ "1 8 1 1.5, 1 1.5 3 4, 3 4 5 1.5, 5 1.5 5 8",
    /* N */ "1 8 1 1.5, 1 1.5 5 8, 5 8 5 1.5",
    /* O */ "5 1.5 1 1.5, 1 1.5 1 8, 1 8 5 8, 5 8 5 1.5",
    /* P */ "1 8 1 1.5, 1 1.5 5 1.5, 5 1.5 5 5, 5 5 1 5",
    /* Q */ "5 8 5 1.5, 5 1.5 1 1.5, 1 1.5 1 8, 1 8 5 8, 5 8 3.5 6.5",
    /* R */ "1 8 1 1.5, 1 1.5 5 1.5, 5 1.5 5 5, 5 5 1 5, 1 5 3.5 5, 3.5 5 5 8",
    /* S */ "5 1.5 1 1.5, 1 1.5 1 5, 1 5 5 5, 5 5 5 8, 5 8 1 8",
    /* T */ "3 8 3 1.5, 3 1.5 1 1.5, 1 1.5 5 1.5",
    /* U */ "1 1.5 1 8, 1 8 5 8, 5 8 5 1.5",
    /* V */ "1 1.5 3 8, 3 8 5 1.5",
    /* W */ "1 1.5 1 8, 1 8 3 6, 3 6 5 8, 5 8 5 1.5",
    /* X */ "1 1.5 5 8, 5 8 3 4.75, 3 4.75 5 1.5, 5 1.5 1 8",
    /* Y */ "1 1.5 3 5, 3 5 3 8, 3 8 3 5, 3 5 5 1.5",
    /* Z */ "1 1.5 5 1.5, 5 1.5 3 5, 3 5 1.5 5, 1.5 5 4.5 5, 4.5 5 3 5, 3 5 1 8, 1 8 5 8",
};

// Lattice units 0..8, y up.
const char* const digitTexts[16] = {
    /* 0 */ "1 2 1 6, 1 6 2 7, 2 7 6 7, 6 7 7 6, 7 6 7 2, 7 2 6 1, 6 1 2 1, 2 1 1 2, 1 2 7 6",
    /* 1 */ "1 1 7 1, 4 1 4 7, 1 7 4 7",
    /* 2 */ "1 6 2 7, 2 7 6 7, 6 7 7 6, 7 6 7 5, 7 5 6 4, 6 4 2 4, 2 4 1 3, 1 3 1 1, 1 1 7 1",
    /* 3 */ "1 6 2 7, 2 7 6 7, 6 7 7 6, 7 6 7 5, 7 5 6 4, 6 4 7 3, 6 4 3 4, 7 3 7 2, 7 2 6 1, 6 1 2 1, 2 1 1 2",
    /* 4 */ "1 7 1 5, 1 5 2 4, 2 4 7 4, 7 1 7 7",
    /* 5 */ "7 7 1 7, 1 7 1 4, 1 4 6 4, 6 4 7 3, 7 3 7 2, 7 2 6 1, 6 1 2 1, 2 1 1 2",
    /* 6 */ "7 6 6 7, 6 7 2 7, 2 7 1 6, 1 6 1 2, 1 4 6 4, 6 4 7 3, 7 3 7 2, 7 2 6 1, 6 1 2 1, 2 1 1 2",
    /* 7 */ "1 7 7 7, 7 7 4 4, 4 4 4 1",
    /* 8 */
    "2 7 1 6, 1 6 1 5, 1 5 2 4, 2 4 1 3, 1 3 1 2, 1 2 2 1, 2 1 6 1, 6 1 7 2, 7 2 7 3, 7 3 6 4, "
    "6 4 2 4, 6 4 7 5, 7 5 7 6, 7 6 6 7, 6 7 2 7",
    /* 9 */ "1 2 2 1, 2 1 6 1, 6 1 7 2, 7 2 7 6, 7 4 2 4, 2 4 1 5, 1 5 1 6, 1 6 2 7, 2 7 6 7, 6 7 7 6",
    /* A */ "1 1 1 5, 1 5 3 7, 3 7 5 7, 5 7 7 5, 7 5 7 1, 1 4 7 4",
    /* B */ "1 1 1 7, 1 7 6 7, 1 4 6 4, 1 1 6 1, 6 7 7 6, 7 6 7 5, 7 5 6 4, 6 4 7 3, 7 3 7 2, 7 2 6 1",
    /* C */ "7 6 6 7, 6 7 2 7, 2 7 1 6, 1 6 1 2, 1 2 2 1, 2 1 6 1, 6 1 7 2",
    /* D */ "1 7 1 1, 1 1 5 1, 5 1 7 3, 7 3 7 5, 7 5 5 7, 5 7 1 7",
    /* E */ "1 7 1 1, 1 7 7 7, 1 4 5 4, 1 1 7 1",
    /* F */ "1 7 1 1, 1 7 7 7, 1 4 5 4",
};

// Projects the point on the line through a and b, then clamps to the segment, so points past an
// end measure to that end. For a (0, 0), b (1, 0) and the point (2, 1), h goes from 2 to 1 and the
// distance is about 1.41. The ends must differ, or the division is 0 / 0.
float segmentDistance(float px, float py, float ax, float ay, float bx, float by)
{
    const float ex = bx - ax, ey = by - ay;
    const float wx = px - ax, wy = py - ay;
    float h = (wx * ex + wy * ey) / (ex * ex + ey * ey);
    h = std::clamp(h, 0.0f, 1.0f);
    const float dx = wx - h * ex, dy = wy - h * ey;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

const std::vector<Segment>& letterSegments(char letter)
{
    // Parsed once, on the first call, so the returned references stay valid for the rest of the
    // run.
    static const std::vector<std::vector<Segment>> table = [] {
        std::vector<std::vector<Segment>> t;
        for (const char* text : letterTexts) t.push_back(parseSegments(text));
        return t;
    }();
    if (letter < 'A' || letter > 'Z') throw std::out_of_range("letter");
    return table[static_cast<size_t>(letter - 'A')];
}

float glyphDistance(const std::vector<Segment>& glyph, float px, float py, float lineWidth)
{
    // A box around each stroke of half length l/2 and half thickness |lineWidth|/2, outside
    // part only, less the rounding border. The glyph's y axis points down.
    constexpr float segmentScale = 0.07f;
    constexpr float segmentBorder = 0.05f;
    // Starting at 1 caps the result: a point far from every stroke reads 1, not its true distance.
    float best = 1.0f;
    for (const Segment& s : glyph) {
        const float sx = s.x0 * segmentScale, sy = -s.y0 * segmentScale;
        const float ex = s.x1 * segmentScale, ey = -s.y1 * segmentScale;
        const float len = std::hypot(ex - sx, ey - sy);
        const float ux = (ex - sx) / len, uy = (ey - sy) / len;
        // The point in the stroke's own frame: along runs from 0 at the start to len at the end,
        // across is the signed offset to the side. A stroke of zero length would divide by zero
        // above.
        const float along = (px - sx) * ux + (py - sy) * uy;
        const float across = -(px - sx) * uy + (py - sy) * ux;
        const float ox = std::max(std::fabs(along - len / 2) - len / 2, 0.0f);
        // A negative lineWidth, which logotypeGrey passes, adds to the offset: at -0.3 a point on
        // the stroke's line gets 0.15 here and a distance of 0.10 after the border.
        const float oy = std::max(std::fabs(across) - lineWidth / 2, 0.0f);
        best = std::min(best, std::hypot(ox, oy) - segmentBorder);
    }
    return best;
}

float logotypeGrey(float y, float kx, float ky, float fx, float fy)
{
    const float lineWidth = -0.3f + 0.05f * std::cos(1.5f * y * (std::cos(0.01f * fx + y) + std::sin(0.001f * fy)));
    // Both axes are divided by ky, which keeps the letters' proportions: at 320 by 180, uy spans
    // -1..1 and ux about -1.78..1.78.
    float ux = (2 * fx - kx) / ky;
    float uy = (2 * fy - ky) / ky;
    // The factors, 1.5 to 2.5 here and 1 to 3 for uy, shrink the word and make it pulse with y.
    // Each is taken from its coordinate before scaling.
    ux *= std::fabs(0.5f * std::cos(ux + 2 * y) + 1.0f) + 1.0f;
    uy *= std::fabs(std::cos(uy + 2 * y) + 1.0f) + 1.0f;
    const char word[] = "KORVIDAL";
    float d = 3.0f;
    for (int i = 0; i < 8; ++i) {
        // Eight places 0.5 apart, from -2.0 to 1.5; a glyph reaches 0.35 to the right of its
        // place, so neighbours do not overlap.
        const float placeX = -2.0f + 0.5f * static_cast<float>(i);
        d = std::min(d, glyphDistance(letterSegments(word[i]), ux - placeX, uy - 0.5f, lineWidth));
    }
    // At y = 0 a point on a stroke's line has d = 0.075 and a grey of about 0.63, while one far
    // from the word has d = 1 and 7.2. Near odd multiples of pi / 2 the tangent outweighs the
    // rest.
    return std::fabs(7.1f * d + 0.1f * std::cos(uy * ux * 0.07f * y * 1000.0f) + 0.2f * std::tan(y));
}

const std::vector<Segment>& digitSegments(int digit)
{
    static const std::vector<std::vector<Segment>> table = [] {
        std::vector<std::vector<Segment>> t;
        for (const char* text : digitTexts) t.push_back(parseSegments(text));
        return t;
    }();
    if (digit < 0 || digit > 15) throw std::out_of_range("digit");
    return table[static_cast<size_t>(digit)];
}

float digitDistance(int digit, float px, float py)
{
    // Answers before digitSegments is asked, which would throw for these numbers.
    if (digit < 0 || digit > 15) return 1e9f;
    float best = 1e9f;
    for (const Segment& s : digitSegments(digit))
        best = std::min(best, segmentDistance(px, py, s.x0 / 8, s.y0 / 8, s.x1 / 8, s.y1 / 8));
    return best;
}

namespace {

// How far the jitter can move a digit's segment: each end moves by at most
// 8.2 * 0.008 times the lengths involved (see the segment test).
float maxJitterShift(int digit, float px, float py)
{
    constexpr float e = 8.2f * 0.008f;
    float best = 1e9f;
    for (const Segment& s : digitSegments(digit)) {
        const float ax = s.x0 / 8, ay = s.y0 / 8, bx = s.x1 / 8, by = s.y1 / 8;
        const float lenB = std::hypot(bx, by);
        const float lenAB = std::hypot(bx - ax, by - ay);
        const float lenB1 = lenAB + e * lenB;
        const float shift = e * lenB1 + e * lenB;  // the end moves most
        best = std::min(best, segmentDistance(px, py, ax, ay, bx, by) - shift);
    }
    return best;  // lower bound of the distance to any jittered segment
}

// Rounds down, unlike std::fmod, so a negative x still gives a result from 0 up for a positive m:
// mod(-3, 16) is 13. Cells left of or below zero need this to get a digit.
float mod(float x, float m)
{
    return x - m * std::floor(x / m);
}

}  // namespace

HexPixel hexPixel(float y, float kx, float ky, float fx, float fy)
{
    constexpr float nearEps = 1e-3f;
    HexPixel out;
    float ux = fx / kx;
    float uy = fy / ky;
    uy *= ky / kx;
    const float zoom = std::fabs(2.0f + 0.5f * std::cos(0.3f * y)) * 22.0f + 6.0f;
    ux *= zoom;
    uy *= zoom;
    ux -= 1.2f * y;
    uy -= 1.2f * y;
    // Taken from both coordinates before either is divided, so the two share one divisor. At y = 0
    // it is 2 and zoom is 61, which makes the picture 30.5 cells wide.
    const float bend = 0.1f * (ux * std::sin(0.34f * y) + uy * std::sin(0.53f * y)) + 2.0f;
    ux /= bend;
    uy /= bend;

    const float column = ux + y / uy;
    auto nearInteger = [&](float v) {
        // The tolerance grows with the value, as float spacing does: 0.001 up to |v| = 100, then
        // 0.005 at 500.
        return std::fabs(v - std::round(v)) < nearEps * std::max(1.0f, std::fabs(v) * 1e-2f);
    };
    if (nearInteger(column) || nearInteger(uy) || nearInteger(ux)) out.ambiguous = true;
    // Column 5 in row 7 gives 35, so digit 3. The digit comes from the shifted column but the
    // place inside the cell from plain ux, which is why all three values are checked for nearness
    // to a whole number.
    out.digit = static_cast<int>(mod(std::floor(column) * std::floor(uy), 16.0f));

    const float cx = ux - std::floor(ux);
    const float cy = uy - std::floor(uy);
    const float dist = digitDistance(out.digit, cx, cy);
    out.exactDistance = dist;
    if (y == 0.0f) {
        out.cover = dist < 0.1f ? Cover::Covered : Cover::Uncovered;
        if (std::fabs(dist - 0.1f) < 1e-4f) out.ambiguous = true;
    } else if (out.digit < 0 || out.digit > 15 || maxJitterShift(out.digit, cx, cy) > 0.1f + nearEps) {
        out.cover = Cover::Uncovered;
    } else {
        out.cover = Cover::Unknown;
    }

    // Pixel centres lie at .5, so rows 0, 2, 4 and so on are halved, with no rounding doubt. A
    // pixel that is also in a dark band ends at 0.325.
    if (mod(fy, 2.0f) < 1.0f) out.factor *= 0.5f;
    const float band = mod(ux, 4.0f) * std::cos(0.01f * fx + y);
    if (band < 2.0f) out.factor *= 0.65f;
    // Besides the threshold at 2, the remainder jumps between 4 and 0 at multiples of 4; the
    // second test catches both sides of that jump, such as 3.9995 and 0.0005.
    if (std::fabs(band - 2.0f) < nearEps || std::fabs(mod(ux, 4.0f) - 2.0f) > 2.0f - nearEps) out.ambiguous = true;
    return out;
}
