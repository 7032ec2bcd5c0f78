#pragma once

// CPU references of the three scene pictures, written from their formulas in single precision,
// for comparison with what the GPU draws. Each also says whether a pixel is ill-conditioned:
// whether a tiny change of its inputs (of the size that separates float32 GPU maths from the
// CPU's) could change a floor, a comparison or a discard, so that the pixel cannot be compared.

#include <array>
#include <string>
#include <vector>

using Colour = std::array<float, 4>;

// ---- Tower landscape ----

struct TowerInputs {
    float y = 10;
    float rot = 0;
    float warpfactor = 0;
    std::array<float, 4> tower = {1000, 1000, 0, 0};
    float kx = 64;
    float ky = 64;
};

enum class TowerHit { None, Origin, Tower, Terrain, Cylinder };

struct TowerPixel {
    TowerHit hit = TowerHit::None;
    Colour colour{};        // before clamping
    bool discarded = true;  // red below 0.1 (also every ray that meets nothing)
    bool ambiguous = false;
    int steps = 0;  // march steps taken (200 when nothing is met)
};

// The pixel whose centre is at window position (fx, fy).
TowerPixel towerPixel(const TowerInputs& in, float fx, float fy);

// ---- Letter logotype ----

struct Segment {
    float x0, y0, x1, y1;
};

// The glyph of a letter 'A'..'Z' as segments in glyph units (x right, y down).
const std::vector<Segment>& letterSegments(char letter);

// Distance of plane point (px, py), relative to the glyph's placement point, to a glyph, for
// a given stroke thickness term.
float glyphDistance(const std::vector<Segment>& glyph, float px, float py, float lineWidth);

// The logotype's grey level g (unclamped) at window position (fx, fy).
float logotypeGrey(float y, float kx, float ky, float fx, float fy);

// ---- Hex-digit rain ----

// The segments of hexadecimal digit 0..15 in lattice units (0..8, y up).
const std::vector<Segment>& digitSegments(int digit);

// Distance of cell point (px, py) to the nearest exact (unjittered) segment of a digit, in
// cell units; a very large value for numbers outside 0..15.
float digitDistance(int digit, float px, float py);

enum class Cover { Covered, Uncovered, Unknown };

struct HexPixel {
    int digit = 0;
    Cover cover = Cover::Unknown;  // Unknown where the jitter (y != 0) could change it
    float factor = 1;              // product of the row halving and the band darkening
    bool ambiguous = false;
    float exactDistance = 1e9f;  // distance to the digit's unjittered strokes, in cell units
};

HexPixel hexPixel(float y, float kx, float ky, float fx, float fy);
