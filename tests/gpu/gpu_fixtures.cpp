/*
 * Builds inputs for the GPU tests and checks what the GPU drew against the same formula worked out
 * on the CPU in doubles. Images made from a seed or a flat colour are uploaded into a render
 * target, and the same Image then serves as the source for the CPU reference. The checker
 * evaluates that reference at each pixel centre, whose texture taps go through a nearest, wrapping
 * lookup, and reports components outside the expected range. Tracks are built in memory and owned
 * by their fixture.
 */
#include "gpu_fixtures.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

void fill(const RenderTarget& target, const Image& image)
{
    glBindTexture(GL_TEXTURE_2D, target.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Overwrites storage the texture must already have, at least as large as the image; rgba must
    // hold width * height * 4 bytes.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

int differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int n = 0;
    // Compares whole pixels over the shorter reading. Readings of 8 and 12 bytes whose first two
    // pixels match give 0 here and 1 in total, for the size.
    for (size_t i = 0; i + 4 <= std::min(a.size(), b.size()); i += 4) n += std::equal(&a[i], &a[i + 4], &b[i]) ? 0 : 1;
    return n + (a.size() == b.size() ? 0 : 1);
}

float uniformIn(std::mt19937& random, float lo, float hi)
{
    // The top 24 bits, 0 to 16777215, fit a float exactly, so unit stays below 1. The standard
    // distributions may differ between library implementations.
    const float unit = static_cast<float>(random() >> 8) * (1.0f / 16777216.0f);
    return lo + (hi - lo) * unit;
}

// GoogleTest finds this by name and prints the seed in place of the raw bytes.
void PrintTo(const SceneSeries& s, std::ostream* os)
{
    *os << "seed " << s.seed;
}

TrackFixture::TrackFixture() = default;

void TrackFixture::set(Track* ShowTracks::*member, float value)
{
    setKeys(member, {{0, value}});
}

void TrackFixture::setKeys(Track* ShowTracks::*member, const std::vector<std::pair<int32_t, float>>& keys)
{
    auto track = std::make_unique<Track>();
    track->name = "fixture";
    for (const auto& [row, value] : keys) track->keys.push_back(TrackKey{row, value, Linear});
    track->keyCount = static_cast<int32_t>(track->keys.size());
    // The raw pointer stays valid when the unique_ptr moves into owned, but only as long as the
    // fixture lives. Setting a member again leaves its earlier track in owned.
    tracks.*member = track.get();
    owned.push_back(std::move(track));
}

std::array<double, 4> Image::at(int x, int y) const
{
    // The remainder keeps the sign of x, hence the second step: with width 64, x = -1 gives -1,
    // then 63, and x = 64 gives 0.
    x = ((x % width) + width) % width;
    y = ((y % height) + height) % height;
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {rgba[i] / 255.0, rgba[i + 1] / 255.0, rgba[i + 2] / 255.0, rgba[i + 3] / 255.0};
}

Image randomImage(int width, int height, uint32_t seed, int maxComponent)
{
    Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4)};
    std::mt19937 random(seed);
    // Both bounds are inclusive, and alpha is drawn like the colours; maxComponent above 255 would
    // wrap in the cast.
    std::uniform_int_distribution<int> component(0, maxComponent);
    for (uint8_t& byte : image.rgba) byte = static_cast<uint8_t>(component(random));
    return image;
}

Image flatImage(int width, int height, std::array<uint8_t, 4> colour)
{
    Image image{width, height, {}};
    for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), colour.begin(), colour.end());
    return image;
}

namespace {

// Nearest-filtered, repeat-wrapped sample at a texture coordinate.
std::array<double, 4> sampleNearest(const Image& image, double s, double t)
{
    // Floor, not truncation: at width 64, s = -0.01 gives -0.64 and so texel -1, which wraps to
    // 63; a plain cast would give 0.
    const int x = static_cast<int>(std::floor(s * image.width));
    const int y = static_cast<int>(std::floor(t * image.height));
    return image.at(x, y);
}

}  // namespace

std::array<double, 4> feedbackReference(const Image& source, double fx, double fy, double y, double kx, double ky,
                                        double zoomx, double zoomy, double jitter)
{
    // Weights of the taps at distance 1..7 along the diagonal.
    const double weights[8] = {0,
                               0.147308056121,
                               0.115876621105,
                               0.0776744219933,
                               0.0443683338718,
                               0.0215963866053,
                               0.00895781211794,
                               0.0044299121055113265};
    const double u = (fx - kx) * zoomx / (2.0 * ky);
    const double v = (fy - kx) * zoomy / (2.0 * ky);
    // Runs from -2.3 to 2.7; a negative spread swaps the two sides of the diagonal.
    const double spread = 0.2 + std::cos(y * 0.005) * 2.5;

    std::array<double, 4> added;
    added.fill(0.04 * std::cos(y * 0.001 + fy * 4.001));
    std::array<double, 4> subtracted{};
    for (int j = 1; j <= 7; ++j) {
        // Jitter shifts both taps the same way. With y = 0, j = 1 and jitter 0.001 the offsets are
        // -0.0098 and 0.0118.
        const double before = -0.004 * j * spread + jitter;
        const double after = 0.004 * j * spread + jitter;
        const auto a = sampleNearest(source, u + before, v + before);
        const auto b = sampleNearest(source, u + after, v + after);
        for (int c = 0; c < 4; ++c) {
            added[c] += a[c] * weights[j];
            subtracted[c] += b[c] * weights[j];
        }
    }
    const auto centre = sampleNearest(source, u, v);
    const double flicker = std::fabs(std::cos(y * y * fy * 0.0001 + fx) * 1.2 * std::sin(y * 0.01));
    std::array<double, 4> result;
    // The centre texel scales only the added sum, so the result can fall below 0 or exceed 1.
    for (int c = 0; c < 4; ++c) result[c] = added[c] * (centre[c] * 4.259576912161 + flicker) - subtracted[c];
    return result;
}

double stepsFrom(uint8_t drawn, double exact)
{
    return std::fabs(drawn - std::clamp(exact, 0.0, 1.0) * 255.0);
}

std::string checkFeedback(const std::vector<uint8_t>& drawn, int width, int height, const Image& source, double y,
                          double kx, double ky, double zoomx, double zoomy, double jitterLow, double jitterHigh,
                          double tolerance)
{
    std::ostringstream failures;
    int failureCount = 0;
    // 160 steps give 161 evaluations per pixel; an interval of no width needs one, and the
    // division by the step count is skipped.
    const int jitterSteps = jitterHigh > jitterLow ? 160 : 0;
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            std::array<double, 4> low, high;
            low.fill(1e9);
            high.fill(-1e9);
            for (int step = 0; step <= jitterSteps; ++step) {
                const double jitter =
                    jitterSteps == 0 ? jitterLow : jitterLow + (jitterHigh - jitterLow) * step / jitterSteps;
                const auto r = feedbackReference(source, px + 0.5, py + 0.5, y, kx, ky, zoomx, zoomy, jitter);
                for (int c = 0; c < 4; ++c) {
                    // Clamped before the range is taken, as an 8-bit target stores it: values 0.9
                    // and 1.3 give 229.5 to 255.
                    const double clamped = std::clamp(r[c], 0.0, 1.0) * 255.0;
                    low[c] = std::min(low[c], clamped);
                    high[c] = std::max(high[c], clamped);
                }
            }
            const uint8_t* pixel =
                &drawn[(static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)) * 4];
            for (int c = 0; c < 4; ++c) {
                if (pixel[c] < low[c] - tolerance || pixel[c] > high[c] + tolerance) {
                    // Every mismatch is counted but only the first five are described, so twelve
                    // give five lines and the total.
                    if (failureCount++ < 5)
                        failures << "pixel (" << px << ", " << py << ") component " << c << ": drawn " << int(pixel[c])
                                 << ", expected " << low[c] << " .. " << high[c] << "\n";
                }
            }
        }
    }
    if (failureCount > 0) failures << failureCount << " mismatching components\n";
    return failures.str();
}
