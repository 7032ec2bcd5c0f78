// The feedback, picture and post shaders against CPU references of their formulas, drawn
// with real OpenGL into small targets.

#include <SFML/Graphics/Image.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "gl_test_support.h"
#include "gpu_fixtures.h"
#include "gpu_resources.h"
#include "render_passes.h"
#include "shader_sources.h"

namespace {

// Works only while `program` is the one in use, because glUniform writes to the current program;
// drawPass calls its setUniforms callback at that point. A name the linked program does not have
// gives location -1, which glUniform ignores silently, so a misspelt uniform shows up only as
// wrong pixels.
void uniform1f(GLuint program, const char* name, float x)
{
    glUniform1f(glGetUniformLocation(program, name), x);
}

void uniform2f(GLuint program, const char* name, float x, float y)
{
    glUniform2f(glGetUniformLocation(program, name), x, y);
}

// Draws one full-target rectangle with `program`, sampling `texture` on unit 0.
template <typename SetUniforms>
std::vector<uint8_t> drawPass(GLuint program, const OffscreenTarget& target, GLuint texture, SetUniforms setUniforms)
{
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer);
    glViewport(0, 0, target.width, target.height);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The sampler takes the number of the texture unit, not the texture's id, so 0 goes with
    // GL_TEXTURE0 above.
    glUniform1i(glGetUniformLocation(program, "tex"), 0);
    // Has to stay between glUseProgram and the draw: the callback's values go to the program in
    // use, and the rectangle must be drawn with them already set.
    setUniforms();
    // The corners 1 and -1 are the limits of clip space, so the rectangle covers the viewport set
    // above and every pixel of the target gets a fragment.
    glRecti(1, 1, -1, -1);
    glUseProgram(0);
    return readPixels(target.framebuffer, target.width, target.height);
}

// ---------------------------------------------------------------- feedback smear

struct FeedbackCase {
    const char* name;
    int width, height;  // target
    // Handed to the shader as `k` and to the reference as the same two numbers. They equal the
    // target size in every case below.
    float kx, ky;
    float zoomx, zoomy;
    float y;
    bool flatSource;  // a flat colour instead of random texels
    double jitterLow, jitterHigh;
};
// GoogleTest finds this by argument type and prints the case's name in its messages; without it a
// failing parameter would be shown as raw bytes.
void PrintTo(const FeedbackCase& c, std::ostream* os)
{
    *os << c.name;
}

// Empty on purpose: it only ties the TEST_P body to the list of cases instantiated under the same
// name.
class FeedbackShader : public ::testing::TestWithParam<FeedbackCase> {};

TEST_P(FeedbackShader, MatchesReference)
{
    const FeedbackCase& c = GetParam();
    // Comes before anything that touches OpenGL, since those calls need a current context.
    testWindow();
    const GLuint program = buildTestProgram(nullptr, fs_feedback);
    const Image source = c.flatSource ? flatImage(32, 32, {128, 100, 60, 200}) : randomImage(32, 32, 7);
    const GLuint texture = makeTexture(source.width, source.height, source.rgba);
    OffscreenTarget target = makeOffscreenTarget(c.width, c.height);

    const auto drawn = drawPass(program, target, texture, [&] {
        uniform1f(program, "y", c.y);
        // The reference below is not given this value, so the case passes only if the smear does
        // not depend on `rot`.
        uniform1f(program, "rot", 123.0f);
        uniform2f(program, "k", c.kx, c.ky);
        uniform2f(program, "zoom", c.zoomx, c.zoomy);
    });
    // Written before the comparison, so the picture is there to look at when the check fails.
    savePng(std::string("feedback_") + c.name + ".png", c.width, c.height, drawn);
    // checkFeedback reports through its returned text, and an empty one means a match. EXPECT
    // rather than ASSERT lets the function go on to release the GL objects below.
    EXPECT_EQ(checkFeedback(drawn, c.width, c.height, source, c.y, c.kx, c.ky, c.zoomx, c.zoomy, c.jitterLow,
                            c.jitterHigh, 2.0),
              "");

    destroyOffscreenTarget(target);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
}

// The jitter shifts every tap along the diagonal by up to 0.008: over a random source, many
// pixels must differ from the smear with no jitter at all.
TEST(FeedbackJitter, JitterMovesTheTaps)
{
    testWindow();
    const GLuint program = buildTestProgram(nullptr, fs_feedback);
    const Image source = randomImage(32, 32, 11);
    const GLuint texture = makeTexture(source.width, source.height, source.rgba);
    constexpr int size = 64;
    OffscreenTarget target = makeOffscreenTarget(size, size);
    const float y = 37.0f;
    const auto drawn = drawPass(program, target, texture, [&] {
        uniform1f(program, "y", y);
        uniform2f(program, "k", size, size);
        uniform2f(program, "zoom", 2.0f, 2.0f);
    });
    int moved = 0;
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            // Fragments are evaluated at pixel centres, hence the added 0.5. The last argument is
            // the jitter, here held at 0.
            const auto still = feedbackReference(source, px + 0.5, py + 0.5, y, size, size, 2.0, 2.0, 0.0);
            // Four bytes per pixel, row after row: px 3, py 2 starts at byte (2 * 64 + 3) * 4 =
            // 524. The size_t cast comes before the multiplication by 4.
            const uint8_t* pixel = &drawn[static_cast<size_t>(py * size + px) * 4];
            bool differs = false;
            // One channel off by more than 3 steps is enough. The limit is wider than the 2 steps
            // allowed as error in the other tests, so plain rounding does not count as movement.
            for (int c = 0; c < 4; ++c) differs = differs || stepsFrom(pixel[c], still[c]) > 3.0;
            moved += differs;
        }
    // 64 * 64 / 10 is 409 in whole numbers, so at least 410 of the 4096 pixels must have moved.
    EXPECT_GT(moved, size * size / 10) << "the smear is the one without jitter";
    destroyOffscreenTarget(target);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
}

// The jitter comes from a hash that no CPU can reproduce bit for bit; where it is not
// exactly 0 the reference covers its whole range 0..0.008.
INSTANTIATE_TEST_SUITE_P(Cases, FeedbackShader,
                         ::testing::Values(
                             // uv = F/H - 1: the centre tap is each pixel's own previous value.
                             FeedbackCase{"zoom2_y0", 32, 32, 32, 32, 2, 2, 0, false, 0.0, 0.008},
                             // Every pixel reads the same texels; at y 0 the hash is tan(0), so the jitter is 0.
                             FeedbackCase{"zoom0_y0", 32, 32, 32, 32, 0, 0, 0, false, 0.0, 0.0},
                             // Row stripes and flicker with a flat source, where the taps cannot matter.
                             FeedbackCase{"flat_y157", 32, 32, 32, 32, 2, 2, 157, true, 0.0, 0.008},
                             // A negative spread puts the added taps on the positive side.
                             FeedbackCase{"negative_spread_y600", 32, 32, 32, 32, 2, 2, 600, false, 0.0, 0.008},
                             // The copy's geometry: k.x is taken off both coordinates, k.y divides both.
                             FeedbackCase{"wide_target", 48, 32, 48, 32, 2, 2, 0, false, 0.0, 0.008},
                             FeedbackCase{"zoom1_3", 32, 32, 32, 32, 1, 3, 40, false, 0.0, 0.008}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- picture overlay

struct PictureCase {
    const char* name;
    // Selects the blend as well as the opacity. Below 665 the overlay is a minimum with the value
    // as alpha; above 665 it is a sum whose alpha is the value less 665, so 665.5 means 0.5.
    float picalpha;
};
void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.name;
}

class PictureShader : public ::testing::TestWithParam<PictureCase> {};

// The picture: every red level 0..255 occurs, green has zeros and small values, so both
// discard rules meet their thresholds. Rows top to bottom, as the image library has them.
sf::Image pictureImage()
{
    sf::Image image;
    // 1024 texels walk through the 256 red levels four times. The picture itself is opaque; the
    // alpha expected in the test comes from `picalpha` alone.
    image.create(32, 32);
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 32; ++x)
            image.setPixel(x, y,
                           sf::Color(static_cast<sf::Uint8>((x + 32 * y) % 256),
                                     static_cast<sf::Uint8>((x * 7 + y * 13) % 64),
                                     static_cast<sf::Uint8>((x * 29 + y * 3) % 256), 255));
    return image;
}

// Goes through createPrograms and drawPictureOverlay instead of drawPass, so the blend state set
// for the overlay is tested together with its shader.
TEST_P(PictureShader, BlendsAsReference)
{
    const PictureCase& c = GetParam();
    testWindow();
    auto gpu = std::make_unique<GpuResources>();
    createPrograms(*gpu);
    const sf::Image picture = pictureImage();
    ASSERT_TRUE(gpu->pictures[0].loadFromImage(picture));

    TrackFixture fixture;
    // The reference reads the image loaded into pictures[0], so a `pic` of 1 has to select that
    // slot.
    fixture.set(&ShowTracks::pic, 1.0f);
    fixture.set(&ShowTracks::picalpha, c.picalpha);

    // What the copy pass left: random colours and alphas.
    const Image destination = randomImage(32, 32, 11);
    OffscreenTarget target = makeOffscreenTarget(32, 32);
    glBindTexture(GL_TEXTURE_2D, target.texture);
    // Rows lie in memory without padding, which alignment 1 states. At 32 * 4 = 128 bytes a row
    // they would also fit the default alignment of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Fills the target before the draw, because both blends read what is already there; the same
    // image serves as `dst` in the reference.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, destination.rgba.data());
    // Unbound so that the target's own texture is not left as a possible source while it is being
    // drawn into.
    glBindTexture(GL_TEXTURE_2D, 0);

    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer);
    glViewport(0, 0, 32, 32);
    drawPictureOverlay(*gpu, fixture.tracks, 100.0, 32, 32);
    glUseProgram(0);
    const auto drawn = readPixels(target.framebuffer, 32, 32);
    savePng(std::string("picture_") + c.name + ".png", 32, 32, drawn);

    // Exactly 665 falls between the two tests: nothing is subtracted and the blend is not the
    // minimum. Alpha stays 665 and the colour factor becomes 2 - 665 = -663, so a green of 1 gives
    // -2.6 and is dropped, while a green of 0 is kept and leaves dst * dst.
    const float alpha = c.picalpha > 665.0f ? c.picalpha - 665.0f : c.picalpha;
    const bool minimum = c.picalpha < 665.0f;
    int failures = 0;
    for (int py = 0; py < 32; ++py) {
        for (int px = 0; px < 32; ++px) {
            // The first row of the picture is at the top of the target.
            const sf::Color p = picture.getPixel(static_cast<unsigned>(px), static_cast<unsigned>(31 - py));
            // Kept unclamped, since the discard rules look at these values and alpha may lie far
            // outside 0..1. At alpha 0 the colours are doubled, at 1 they are unchanged, and above
            // 2 they turn negative.
            const double colour[4] = {p.r / 255.0 * (2.0 - alpha), p.g / 255.0 * (2.0 - alpha),
                                      p.b / 255.0 * (2.0 - alpha), alpha};
            const auto dst = destination.at(px, py);
            // At alpha 1 this drops reds from 253 up (253 / 255 = 0.992); at alpha 0 the doubled
            // red passes 0.99 from 127 up. The green rule can only take effect once alpha exceeds
            // 2.
            const bool dropped = colour[0] > 0.99 || colour[1] <= -0.2;
            double expected[4];
            for (int i = 0; i < 4; ++i) {
                // A target with 8 bits per channel clamps the fragment's colour to 0..1 before
                // blending, so the clamp belongs after the discard test and before the blend
                // formulas.
                const double src = std::clamp(colour[i], 0.0, 1.0);
                const double srcAlpha = std::clamp(colour[3], 0.0, 1.0);
                if (dropped)
                    expected[i] = dst[i];
                else if (minimum)
                    expected[i] = std::min(src, dst[i]);
                else
                    expected[i] = src * srcAlpha + dst[i] * dst[i];
            }
            const uint8_t* pixel = &drawn[static_cast<size_t>(py * 32 + px) * 4];
            // The counter goes up on mismatches only, and the first five are printed. The rest
            // still count towards the check after the loops.
            for (int i = 0; i < 4; ++i)
                if (stepsFrom(pixel[i], expected[i]) > 2.0 && failures++ < 5)
                    ADD_FAILURE() << "pixel (" << px << ", " << py << ") component " << i << ": drawn " << int(pixel[i])
                                  << ", expected " << expected[i] * 255.0;
        }
    }
    EXPECT_EQ(failures, 0);
    destroyOffscreenTarget(target);
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureShader,
                         ::testing::Values(PictureCase{"alpha1", 1.0f}, PictureCase{"alpha0", 0.0f},
                                           PictureCase{"at665", 665.0f}, PictureCase{"above665", 665.5f},
                                           PictureCase{"alpha300", 300.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- post-process

struct Rgb {
    double r, g, b;
};

// The weights add up to 1, so a grey keeps its own value. The flat test colour 200, 120, 40 gives
// 134.8 / 255 = 0.529.
double luma(const Rgb& a)
{
    return a.r * 0.299 + a.g * 0.587 + a.b * 0.114;
}

// The post-process at pixel centre P, before the window's clamp. Nearest sampling makes
// the result jump where a sample lands on a texel edge, and the branch flips where lumaB
// meets lumaMin or lumaMax: the result lists every outcome that such a spot allows, and
// is empty where a sample lies too close to an edge to say.
std::vector<Rgb> postReference(const Image& image, double px, double py, double contrast, double multiple)
{
    const double w = image.width, h = image.height;
    bool ambiguous = false;
    // Looks up the nearest texel: coordinate 5.5 is texel 5. One within 0.001 of a whole number
    // could round either way on the GPU, so it sets the flag shared by all samples. At the border
    // the index leaves the image (-0.5 becomes -1), so Image::at has to treat it as the texture's
    // wrap mode does.
    auto sample = [&](double s, double t) {
        for (double coordinate : {s * w, t * h})
            if (std::fabs(coordinate - std::round(coordinate)) < 1e-3) ambiguous = true;
        const auto v = image.at(static_cast<int>(std::floor(s * w)), static_cast<int>(std::floor(t * h)));
        return Rgb{v[0], v[1], v[2]};
    };
    const double ix = 1.0 / w, iy = 1.0 / h;
    const Rgb nw = sample((px - 1) * ix, (py - 1) * iy), ne = sample((px + 1) * ix, (py - 1) * iy);
    const Rgb sw = sample((px - 1) * ix, (py + 1) * iy), se = sample((px + 1) * ix, (py + 1) * iy);
    const Rgb m = sample(px * ix, py * iy);
    const double lNW = luma(nw), lNE = luma(ne), lSW = luma(sw), lSE = luma(se), lM = luma(m);
    const double lMin = std::min({lNW, lNE, lSW, lSE, lM});
    const double lMax = std::max({lNW, lNE, lSW, lSE, lM});
    // The direction runs along the edge, across the luma gradient. With the upper pair (py - 1) at
    // 0 and the lower pair at 1, dx is 2 and dy is 0: a horizontal edge gives a horizontal search.
    double dx = -((lNW + lNE) - (lSW + lSE));
    double dy = (lNW + lSW) - (lNE + lSE);
    // One 32nd of the corner sum, but at least 1/128, which keeps the division below finite on
    // black or flat areas where dx and dy are 0.
    const double reduce = std::max((lNW + lNE + lSW + lSE) * (0.25 / 8.0), 1.0 / 128.0);
    const double rcpDirMin = 1.0 / (std::min(std::fabs(dx), std::fabs(dy)) + reduce);
    // In the example above reduce is 2 / 32 = 0.0625, so dx becomes 2 * 16 = 32 and is cut to 8
    // texels. The factor ix then turns texels into texture coordinates.
    dx = std::clamp(dx * rcpDirMin, -8.0, 8.0) * ix;
    dy = std::clamp(dy * rcpDirMin, -8.0, 8.0) * iy;
    auto along = [&](double f) { return sample(px * ix + dx * f, py * iy + dy * f); };
    // The inner pair sits a sixth of the way to either side of the centre, the pair for rgbB at
    // half. For a span of 8 texels that is 1.33 and 4 texels out.
    const Rgb a1 = along(1.0 / 3.0 - 0.5), a2 = along(2.0 / 3.0 - 0.5);
    const Rgb rgbA{0.5 * (a1.r + a2.r), 0.5 * (a1.g + a2.g), 0.5 * (a1.b + a2.b)};
    const Rgb b1 = along(-0.5), b2 = along(0.5);
    // Half of rgbA plus a quarter of each end sample amounts to the plain average of all four
    // samples.
    const Rgb rgbB{rgbA.r * 0.5 + 0.25 * (b1.r + b2.r), rgbA.g * 0.5 + 0.25 * (b1.g + b2.g),
                   rgbA.b * 0.5 + 0.25 * (b1.b + b2.b)};
    // Tested only after the last sample, since any of them may have set the flag.
    if (ambiguous) return {};
    const double lB = luma(rgbB);
    // Lies between 0.04 and 0.08, and `line` between 0 and 1. Both depend on the row, which gives
    // the horizontal stripes.
    const double inten = 0.04 + std::fabs(0.04 * std::cos(py * lM * lB + lMin));
    const double line = std::fabs(std::cos(py * 1.1));

    auto finish = [&](Rgb c) {
        // Contrast fades from white: at 0 the result is 1 whatever the colour. With contrast 0.6,
        // multiple 1.7 and a value of 0.5 it is 0.4 + 0.6 * 0.85 = 0.91.
        for (double* v : {&c.r, &c.g, &c.b}) *v = (1.0 - contrast) + contrast * (*v * multiple);
        return c;
    };
    // Blue differs from the other two: its luma term is not multiplied by lMax. The inside colour
    // and the closed form below keep the same difference.
    const Rgb outside{rgbA.r - (lMax * lM + line) * inten, rgbA.g - (lMax * lM + line) * inten,
                      rgbA.b - (lM + line) * inten};
    const Rgb inside{rgbB.r - (lMax * lB + line) * inten, rgbB.g - (lMax * lB + line) * inten,
                     rgbB.b - (lB + line) * inten};
    const double edge = 1e-5;
    std::vector<Rgb> outcomes;
    // The two ranges overlap by the margin around lMin and lMax, so at least one outcome is always
    // listed. With limits 0.2 and 0.8, a luma of 0.5 gives only the inside result, 0.9 only the
    // outside one, and 0.2 both.
    if (lB < lMin + edge || lB > lMax - edge) outcomes.push_back(finish(outside));
    if (lB > lMin - edge && lB < lMax + edge) outcomes.push_back(finish(inside));
    return outcomes;
}

struct PostCase {
    const char* name;
    int image;  // 0 random, 1 random with a hard diagonal edge, 2 flat, 3 black
    float contrast, multiple;
};
void PrintTo(const PostCase& c, std::ostream* os)
{
    *os << c.name;
}

Image postImage(int kind)
{
    switch (kind) {
        case 0: return randomImage(32, 32, 5);
        case 1: {
            Image image = randomImage(32, 32, 9, 40);
            // Sets red, green and blue to 230 on and right of the diagonal: all of row 0, but only
            // the last pixel of row 31. Alpha is left as it was.
            for (int y = 0; y < 32; ++y)
                for (int x = y; x < 32; ++x)
                    for (int c = 0; c < 3; ++c) image.rgba[static_cast<size_t>(y * 32 + x) * 4 + c] = 230;
            return image;
        }
        case 2: return flatImage(32, 32, {200, 120, 40, 255});
        default: return flatImage(32, 32, {0, 0, 0, 255});
    }
}

class PostShader : public ::testing::TestWithParam<PostCase> {};

TEST_P(PostShader, MatchesReference)
{
    const PostCase& c = GetParam();
    testWindow();
    const GLuint program = buildTestProgram(nullptr, fs_post);
    const Image image = postImage(c.image);
    const GLuint texture = makeTexture(32, 32, image.rgba);
    OffscreenTarget target = makeOffscreenTarget(32, 32);
    const auto drawn = drawPass(program, target, texture, [&] {
        uniform2f(program, "k", 32.0f, 32.0f);
        uniform2f(program, "zoom", 1.0f, 1.0f);
        uniform1f(program, "contrast", c.contrast);
        // postReference takes neither brightness nor zoom, so a pass also shows that these two do
        // not affect the picture.
        uniform1f(program, "brightness", 0.3f);
        uniform1f(program, "multiple", c.multiple);
    });
    savePng(std::string("post_") + c.name + ".png", 32, 32, drawn);

    int checked = 0, failures = 0;
    for (int py = 0; py < 32; ++py) {
        for (int px = 0; px < 32; ++px) {
            const auto outcomes = postReference(image, px + 0.5, py + 0.5, c.contrast, c.multiple);
            if (outcomes.empty()) continue;
            ++checked;
            const uint8_t* pixel = &drawn[static_cast<size_t>(py * 32 + px) * 4];
            // All three channels have to agree with the same outcome; red from one branch and blue
            // from the other is no match.
            const bool matches = std::any_of(outcomes.begin(), outcomes.end(), [&](const Rgb& o) {
                return stepsFrom(pixel[0], o.r) <= 2.0 && stepsFrom(pixel[1], o.g) <= 2.0 &&
                    stepsFrom(pixel[2], o.b) <= 2.0;
            });
            EXPECT_EQ(pixel[3], 255);
            if (!matches && failures++ < 5)
                ADD_FAILURE() << "pixel (" << px << ", " << py << "): drawn " << int(pixel[0]) << " " << int(pixel[1])
                              << " " << int(pixel[2]) << ", expected " << outcomes[0].r * 255 << " "
                              << outcomes[0].g * 255 << " " << outcomes[0].b * 255;
        }
    }
    EXPECT_EQ(failures, 0);
    // Only pixels whose samples sit on texel edges may be left out.
    EXPECT_GT(checked, 32 * 32 / 2);
    destroyOffscreenTarget(target);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
}

INSTANTIATE_TEST_SUITE_P(Cases, PostShader,
                         ::testing::Values(PostCase{"random", 0, 1.0f, 1.0f}, PostCase{"edge", 1, 1.0f, 1.0f},
                                           PostCase{"random_gain_fade", 0, 0.6f, 1.7f},
                                           PostCase{"high_contrast", 1, 1.5f, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Closed forms for simple images, worked out by hand from the formula rather than through
// the sampling chain.
struct ClosedFormCase {
    const char* name;
    // The image number that postImage takes. Every case except contrast0 and multiple0 needs a
    // flat one, because the general formula below assumes equal neighbours.
    int image;
    float contrast, multiple;
};
void PrintTo(const ClosedFormCase& c, std::ostream* os)
{
    *os << c.name;
}

class PostClosedForm : public ::testing::TestWithParam<ClosedFormCase> {};

TEST_P(PostClosedForm, MatchesFormula)
{
    const ClosedFormCase& c = GetParam();
    testWindow();
    const GLuint program = buildTestProgram(nullptr, fs_post);
    const Image image = postImage(c.image);
    const GLuint texture = makeTexture(32, 32, image.rgba);
    OffscreenTarget target = makeOffscreenTarget(32, 32);
    const auto drawn = drawPass(program, target, texture, [&] {
        uniform2f(program, "k", 32.0f, 32.0f);
        uniform1f(program, "contrast", c.contrast);
        uniform1f(program, "multiple", c.multiple);
    });
    // The name picks the formula, so renaming contrast0 or multiple0 would send their random image
    // into the branch for flat areas.
    const std::string name = c.name;
    for (int py = 0; py < 32; ++py) {
        const double fy = py + 0.5;
        const double line = std::fabs(std::cos(fy * 1.1));
        for (int px = 0; px < 32; ++px) {
            const auto a = image.at(px, py);
            double expected[3];
            if (name == "contrast0") {
                expected[0] = expected[1] = expected[2] = 1.0;
            } else if (name == "multiple0") {
                // With multiple 0 the colour term vanishes and only the white share is left: 1 -
                // 0.3 = 0.7 for every pixel.
                expected[0] = expected[1] = expected[2] = 1.0 - c.contrast;
            } else {
                // A flat area: rgbA = rgbB = a, the inside branch, lumaMax = lumaB = luma.
                const double l = a[0] * 0.299 + a[1] * 0.587 + a[2] * 0.114;
                // For black l is 0, so this is 0.04 + 0.04 = 0.08. In row 0 `line` is cos(0.55) =
                // 0.853, the colour is -0.068, and at contrast 0.5 the result is 0.5 - 0.034 =
                // 0.466, about 119 of 255.
                const double inten = 0.04 + std::fabs(0.04 * std::cos(fy * l * l + l));
                const double fxaa[3] = {a[0] - (l * l + line) * inten, a[1] - (l * l + line) * inten,
                                        a[2] - (l + line) * inten};
                for (int i = 0; i < 3; ++i) expected[i] = (1.0 - c.contrast) + c.contrast * fxaa[i] * c.multiple;
            }
            const uint8_t* pixel = &drawn[static_cast<size_t>(py * 32 + px) * 4];
            for (int i = 0; i < 3; ++i)
                ASSERT_LE(stepsFrom(pixel[i], expected[i]), 2.0)
                    << "pixel (" << px << ", " << py << ") component " << i << ": drawn " << int(pixel[i])
                    << ", expected " << expected[i] * 255.0;
        }
    }
    destroyOffscreenTarget(target);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PostClosedForm,
    ::testing::Values(ClosedFormCase{"flat", 2, 1.0f, 1.0f}, ClosedFormCase{"flat_faded", 2, 0.7f, 1.2f},
                      ClosedFormCase{"black", 3, 1.0f, 1.0f}, ClosedFormCase{"black_faded", 3, 0.5f, 1.0f},
                      ClosedFormCase{"contrast0", 0, 0.0f, 1.0f}, ClosedFormCase{"multiple0", 0, 0.3f, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
