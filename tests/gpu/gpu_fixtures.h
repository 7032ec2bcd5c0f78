#pragma once

// Fixtures shared by the GPU tests: in-memory tracks, test images, CPU references of the
// shader formulas, and pixel comparison.

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "gpu_resources.h"

#include "show_tracks.h"
#include "sync.h"

// A set of in-memory tracks for ShowTracks; every track not set reads 0 (no keys).
struct TrackFixture {
    std::vector<std::unique_ptr<Track>> owned;
    ShowTracks tracks;

    TrackFixture();
    // A track holding `value` at every row.
    void set(Track* ShowTracks::*member, float value);
    // A track with linear keys (row, value), in ascending rows.
    void setKeys(Track* ShowTracks::*member, const std::vector<std::pair<int32_t, float>>& keys);
};

// RGBA8 images, rows bottom to top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    std::array<double, 4> at(int x, int y) const;  // components in 0..1, repeat wrapping
};
Image randomImage(int width, int height, uint32_t seed, int maxComponent = 255);
Image flatImage(int width, int height, std::array<uint8_t, 4> colour);
// Puts an image of the target's size into the target's texture.
void fill(const RenderTarget& target, const Image& image);
// The pixels (RGBA8) that differ between two readings, plus one when their sizes differ.
int differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Uniform in [lo, hi), from 24 bits of the generator, so that each seed gives the same
// series on every machine.
float uniformIn(std::mt19937& random, float lo, float hi);
// A series of random scenes: its seed and how many.
struct SceneSeries {
    uint32_t seed;
    int scenes;
};
void PrintTo(const SceneSeries& s, std::ostream* os);

// The feedback smear at window pixel centre (fx, fy) for a given jitter, unclamped.
std::array<double, 4> feedbackReference(const Image& source, double fx, double fy, double y, double kx, double ky,
                                        double zoomx, double zoomy, double jitter);

// Checks a drawn feedback image against the reference over every jitter in
// [jitterLow, jitterHigh]: the hash behind the jitter is too ill-conditioned to
// reproduce, so each component must lie within the range the reference takes over that
// interval, widened by `tolerance` (in 8-bit steps). Returns a description of the first
// few mismatches, empty when all pixels match.
std::string checkFeedback(const std::vector<uint8_t>& drawn, int width, int height, const Image& source, double y,
                          double kx, double ky, double zoomx, double zoomy, double jitterLow, double jitterHigh,
                          double tolerance);

// The distance, in 8-bit steps, of an 8-bit value from an exact value clamped to 0..1.
double stepsFrom(uint8_t drawn, double exact);
