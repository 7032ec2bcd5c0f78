// The show's history: checkpoints taken during a release render of the default show, put back
// into a show whose history was scrambled, and drawn on from there give the bytes of the render
// that never stopped. The checkpoint store's spacing, bound and invalidation.

#include <SFML/Graphics/RenderWindow.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame.h"
#include "frame_history.h"
#include "gl.h"
#include "render_passes.h"
#include "show_tracks.h"
#include "sync.h"

namespace fs = std::filesystem;

namespace {

const char* const showData = PLANETSHOW_TEST_DATA_DIR;

std::vector<uint8_t> readOutput(const OffscreenOutput& out, int width, int height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, out.output.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return pixels;
}

// Other history than any checkpoint's: noise in both feedback images, the other image latest,
// and captions holding another text at other places.
void scrambleHistory(ShowResources& show, uint32_t seed)
{
    std::mt19937 random(seed);
    FeedbackTarget& feedback = show.gpu->feedbackTarget;
    for (const RenderTarget& image : feedback.images) {
        std::vector<uint8_t> noise(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        glBindTexture(GL_TEXTURE_2D, image.texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, noise.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    feedback.current = 1;
    CaptionState other;
    other.previousTextIndex = other.shownTextIndex = 5;
    other.blackPosition = other.whitePosition = {7.0f, 3.0f};
    restoreCaptionState(*show.captions, other);
}

// Frames of a release render at 20 frames a second (one a row) of the default show: checkpoints
// just before, inside, at the end of and after the first feedback clear (rows 860 to 889), at a
// caption change (row 832, and 1216 inside the logotype window), in the logotype window (1200 to
// 1360) and just after it; ten frames drawn on from each.
TEST(History, DrawingOnFromARestoredCheckpointGivesTheSameBytes)
{
    const int width = 64;
    const int height = 36;
    const double fps = 20.0;
    const std::vector<int64_t> checkpointFrames = {3, 832, 859, 860, 875, 889, 890, 1199, 1216, 1250, 1361};
    const int64_t drawnOn = 10;

    const fs::path previous = fs::current_path();
    fs::current_path(showData);
    // Kept to the end of the process, as the show keeps its window (see the capture tests).
    static OffscreenOutput& out = *new OffscreenOutput;
    static ShowResources& show = *new ShowResources;
    std::string error;
    ASSERT_TRUE(startOffscreenShow(show, out, width, height, error)) << error;
    fs::current_path(previous);

    std::map<int64_t, HistoryCheckpoint> checkpoints;
    std::map<int64_t, std::vector<uint8_t>> continuous;
    const int64_t last = checkpointFrames.back() + drawnOn;
    for (int64_t frame = 0; frame < last; ++frame) {
        const bool checkpoint =
            std::find(checkpointFrames.begin(), checkpointFrames.end(), frame) != checkpointFrames.end();
        if (checkpoint) checkpoints.emplace(frame, takeCheckpoint(show, frame));
        bool kept = false;
        for (int64_t at : checkpointFrames) kept = kept || (frame >= at && frame < at + drawnOn);
        if (kept) {
            drawOffscreenFrame(show, out, releaseRow(fps, frame), width, height);
            continuous[frame] = readOutput(out, width, height);
        } else {
            drawHistoryFrame(show, *out.window, releaseRow(fps, frame), width, height);
        }
    }

    uint32_t seed = 1;
    for (const auto& [at, checkpoint] : checkpoints) {
        scrambleHistory(show, seed++);
        ASSERT_TRUE(restoreCheckpoint(show, checkpoint));
        for (int64_t frame = at; frame < at + drawnOn; ++frame) {
            drawOffscreenFrame(show, out, releaseRow(fps, frame), width, height);
            EXPECT_TRUE(readOutput(out, width, height) == continuous[frame])
                << "frame " << frame << " drawn on from the checkpoint of frame " << at;
        }
    }
    // The scrambled history itself shows: without the checkpoint the frame differs (outside the
    // logotype window, whose frames show the logotype in place of the feedback image).
    scrambleHistory(show, 99);
    drawOffscreenFrame(show, out, releaseRow(fps, 836), width, height);
    EXPECT_FALSE(readOutput(out, width, height) == continuous[836]);
    closeTrackSet(show.trackSet);
    show.trackSet = nullptr;
}

TEST(History, ReleaseFramesAroundARow)
{
    struct Case {
        double fps;
        double row;
        int64_t atOrBefore;
        int64_t atOrAfter;
    };
    const Case cases[] = {
        {60.0, 0.0, 0, 0},       {60.0, 700.0, 2100, 2100}, {60.0, 700.1, 2100, 2101},
        {60.0, 1.0 / 3.0, 1, 1}, {60.0, 0.3, 0, 1},         {20.0, 860.0, 860, 860},
        {24.0, 5.0, 6, 6},       {24.0, 4.9, 5, 6},         {60.0, -0.5, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(releaseFrameAtOrBefore(c.fps, c.row), c.atOrBefore) << c.fps << " fps, row " << c.row;
        EXPECT_EQ(releaseFrameAtOrAfter(c.fps, c.row), c.atOrAfter) << c.fps << " fps, row " << c.row;
        // Each lies on its side of the row, by the row formula itself.
        if (c.atOrBefore >= 0) {
            EXPECT_LE(releaseRow(c.fps, c.atOrBefore), c.row);
        }
        EXPECT_GE(releaseRow(c.fps, c.atOrAfter), c.row);
    }
}

// An edit's first changed row: before it every value of the edited tracks is what it was, so
// the history of the frames before it stands.
TEST(History, FirstChangedRowOfAnEdit)
{
    const double none = std::numeric_limits<double>::infinity();
    const double all = -none;
    using Keys = std::vector<TrackKey>;
    const Keys base = {{0, 1.0f, Linear}, {100, 5.0f, Smooth}, {200, -2.0f, Step}, {300, 4.0f, Ramp}};
    struct Case {
        const char* what;
        Keys after;
        double row;
    };
    const Case cases[] = {
        {"nothing", base, none},
        {"a value", {{0, 1.0f, Linear}, {100, 5.0f, Smooth}, {200, -3.0f, Step}, {300, 4.0f, Ramp}}, 100.0},
        {"an interpolation", {{0, 1.0f, Linear}, {100, 5.0f, Linear}, {200, -2.0f, Step}, {300, 4.0f, Ramp}}, 0.0},
        {"a key moved", {{0, 1.0f, Linear}, {100, 5.0f, Smooth}, {200, -2.0f, Step}, {310, 4.0f, Ramp}}, 200.0},
        {"a key added after the last",
         {{0, 1.0f, Linear}, {100, 5.0f, Smooth}, {200, -2.0f, Step}, {300, 4.0f, Ramp}, {400, 0.0f, Step}},
         300.0},
        {"a key removed", {{0, 1.0f, Linear}, {200, -2.0f, Step}, {300, 4.0f, Ramp}}, 0.0},
        {"the first key", {{0, 2.0f, Linear}, {100, 5.0f, Smooth}, {200, -2.0f, Step}, {300, 4.0f, Ramp}}, all},
        {"a key before the first",
         {{-50, 0.0f, Step}, {0, 1.0f, Linear}, {100, 5.0f, Smooth}, {200, -2.0f, Step}, {300, 4.0f, Ramp}},
         all},
        {"every key gone", {}, all},
    };
    for (const Case& c : cases) {
        Track before{"zoomx", base, static_cast<int32_t>(base.size())};
        Track after{"zoomx", c.after, static_cast<int32_t>(c.after.size())};
        Track same{"waves", {{0, 3.0f, Linear}}, 1};
        ShowTracks tracksBefore{};
        ShowTracks tracksAfter{};
        tracksBefore.zoomx = &before;
        tracksAfter.zoomx = &after;
        tracksBefore.waves = tracksAfter.waves = &same;
        const double row = firstChangedRow(tracksBefore, tracksAfter);
        EXPECT_EQ(row, c.row) << c.what;
        // What the row promises: every value before it is the same.
        for (double r = -100.0; r < std::min(row, 500.0); r += 0.25)
            ASSERT_EQ(trackValue(&before, r), trackValue(&after, r)) << c.what << " at row " << r;
    }
}

}  // namespace
