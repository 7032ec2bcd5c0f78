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
#include "history/checkpoint.h"
#include "history/chain.h"
#include "gl.h"
#include "gl_program.h"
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
    other.width = 14;
    other.height = 56;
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
    const ReleaseRate fps{20.0, builtInRowsPerSecond};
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
            drawHistoryFrame(show, releaseRow(fps, frame), width, height);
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

// A frame drawn only for its history (the feedback image and the caption step, no composite
// image and no output) hands the next frame what a whole frame hands it: over the default
// show's first feedback clear, a caption change, the logotype window and the pictures, the
// checkpoints of the two renders are the same bytes.
TEST(History, FramesDrawnForTheirHistoryHandOnWhatWholeFramesDo)
{
    const int width = 64;
    const int height = 36;
    const ReleaseRate fps{20.0, builtInRowsPerSecond};
    const std::vector<int64_t> checkpointFrames = {1, 100, 832, 860, 870, 890, 1199, 1216, 1361, 1500};

    const fs::path previous = fs::current_path();
    fs::current_path(showData);
    static OffscreenOutput& out = *new OffscreenOutput;
    static ShowResources& show = *new ShowResources;
    std::string error;
    ASSERT_TRUE(startOffscreenShow(show, out, width, height, error)) << error;

    std::map<int64_t, HistoryCheckpoint> whole;
    for (int64_t frame = 0; frame <= checkpointFrames.back(); ++frame) {
        if (std::count(checkpointFrames.begin(), checkpointFrames.end(), frame))
            whole.emplace(frame, takeCheckpoint(show, frame));
        drawOffscreenFrame(show, out, releaseRow(fps, frame), width, height);
    }
    resetHistory(show, width, height);
    for (int64_t frame = 0; frame <= checkpointFrames.back(); ++frame) {
        if (std::count(checkpointFrames.begin(), checkpointFrames.end(), frame)) {
            const HistoryCheckpoint drawn = takeCheckpoint(show, frame);
            EXPECT_TRUE(drawn.latestImage == whole[frame].latestImage) << "the feedback image of frame " << frame;
            EXPECT_EQ(checkpointDigest(drawn), checkpointDigest(whole[frame])) << "the history of frame " << frame;
        }
        drawHistoryFrame(show, releaseRow(fps, frame), width, height);
    }
    fs::current_path(previous);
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
        EXPECT_EQ(releaseFrameAtOrBefore(ReleaseRate{c.fps, builtInRowsPerSecond}, c.row), c.atOrBefore)
            << c.fps << " fps, row " << c.row;
        EXPECT_EQ(releaseFrameAtOrAfter(ReleaseRate{c.fps, builtInRowsPerSecond}, c.row), c.atOrAfter)
            << c.fps << " fps, row " << c.row;
        // Each lies on its side of the row, by the row formula itself.
        if (c.atOrBefore >= 0) {
            EXPECT_LE(releaseRow(ReleaseRate{c.fps, builtInRowsPerSecond}, c.atOrBefore), c.row);
        }
        EXPECT_GE(releaseRow(ReleaseRate{c.fps, builtInRowsPerSecond}, c.atOrAfter), c.row);
    }
}

// The key of a stretch of history frames: an edit changes it exactly where some track the
// history reads takes another value at one of its frames, whatever the edit is; an edit of a
// track the history does not read changes none. Stretches of 16 frames at 20 frames a second
// (a frame a row).
TEST(History, KeysOfAStretchChangeWhereTheValuesTheHistoryReadsChange)
{
    using Keys = std::vector<TrackKey>;
    const Keys base = {{0, 1.0f, Linear}, {100, 5.0f, Smooth}, {200, -2.0f, Step}, {300, 4.0f, Ramp}};
    struct Case {
        const char* what;
        Keys after;
    };
    const Case cases[] = {
        {"nothing", base},
        {"a value", {{0, 1.0f, Linear}, {100, 5.0f, Smooth}, {200, -3.0f, Step}, {300, 4.0f, Ramp}}},
        {"an interpolation", {{0, 1.0f, Linear}, {100, 5.0f, Linear}, {200, -2.0f, Step}, {300, 4.0f, Ramp}}},
        {"a key moved", {{0, 1.0f, Linear}, {100, 5.0f, Smooth}, {200, -2.0f, Step}, {310, 4.0f, Ramp}}},
        {"a key added after the last",
         {{0, 1.0f, Linear}, {100, 5.0f, Smooth}, {200, -2.0f, Step}, {300, 4.0f, Ramp}, {400, 0.0f, Step}}},
        {"a key added with the value already there",
         {{0, 1.0f, Linear}, {100, 5.0f, Smooth}, {200, -2.0f, Step}, {250, -2.0f, Step}, {300, 4.0f, Ramp}}},
        {"a key removed", {{0, 1.0f, Linear}, {200, -2.0f, Step}, {300, 4.0f, Ramp}}},
        {"a key before the first",
         {{-50, 0.0f, Step}, {0, 1.0f, Linear}, {100, 5.0f, Smooth}, {200, -2.0f, Step}, {300, 4.0f, Ramp}}},
        {"every key gone", {}},
    };
    constexpr ReleaseRate fps{20.0, builtInRowsPerSecond};
    const Digest showBase{1, 2};
    const Digest before{3, 4};
    for (const ShowTrackEntry& edited : showTrackTable) {
        for (const Case& c : cases) {
            Track unchanged{edited.name, base, static_cast<int32_t>(base.size())};
            Track changed{edited.name, c.after, static_cast<int32_t>(c.after.size())};
            ShowTracks tracksBefore{};
            ShowTracks tracksAfter{};
            tracksBefore.*edited.field = &unchanged;
            tracksAfter.*edited.field = &changed;
            for (int64_t from = 0; from < 480; from += historySpacing) {
                const int64_t to = from + historySpacing;
                bool valuesDiffer = false;
                for (int64_t frame = from; frame < to; ++frame)
                    valuesDiffer |=
                        trackValue(&unchanged, releaseRow(fps, frame)) != trackValue(&changed, releaseRow(fps, frame));
                const bool keysDiffer = historyKey(showBase, before, tracksBefore, SceneRows{}, fps, from, to) !=
                    historyKey(showBase, before, tracksAfter, SceneRows{}, fps, from, to);
                EXPECT_EQ(keysDiffer, edited.readByHistory && valuesDiffer)
                    << edited.name << ", " << c.what << ", frames " << from << " to " << to;
            }
        }
    }
    // The history a stretch starts from and the stretch itself are in the key too.
    ShowTracks none{};
    EXPECT_NE(historyKey(showBase, before, none, SceneRows{}, fps, 16, 32),
              historyKey(showBase, Digest{3, 5}, none, SceneRows{}, fps, 16, 32));
    EXPECT_NE(historyKey(showBase, before, none, SceneRows{}, fps, 16, 32),
              historyKey(showBase, before, none, SceneRows{}, fps, 32, 48));
    EXPECT_NE(historyKey(showBase, before, none, SceneRows{}, fps, 16, 32),
              historyKey(Digest{1, 3}, before, none, SceneRows{}, fps, 16, 32));
    EXPECT_NE(historyKey(showBase, before, none, SceneRows{}, fps, 16, 32),
              historyKey(showBase, before, none, SceneRows{}, ReleaseRate{30.0, builtInRowsPerSecond}, 16, 32));
}

// The scenes are in the keys frame by frame: moving a window changes the key of exactly the
// stretches holding a frame whose scene (a clear, the logotype) it changes, and another tempo
// (rows a second) changes every key of frames after 0.
TEST(History, KeysOfAStretchChangeWhereTheScenesChange)
{
    constexpr ReleaseRate fps{20.0, builtInRowsPerSecond};
    const SceneRows base{{{0, 0}, {100, 131}}, RowWindow{200, 260}};
    const struct {
        const char* what;
        SceneRows after;
    } cases[] = {
        {"nothing", base},
        {"a clear moved later", SceneRows{{{0, 0}, {120, 151}}, RowWindow{200, 260}}},
        {"a clear added", SceneRows{{{0, 0}, {100, 131}, {400, 400}}, RowWindow{200, 260}}},
        {"the clear at 0 gone", SceneRows{{{100, 131}}, RowWindow{200, 260}}},
        {"the logotype's end moved", SceneRows{{{0, 0}, {100, 131}}, RowWindow{200, 270}}},
        {"no logotype", SceneRows{{{0, 0}, {100, 131}}, std::nullopt}},
    };
    const ShowTracks none{};
    const Digest showBase{1, 2};
    const Digest before{3, 4};
    for (const auto& c : cases) {
        for (int64_t from = 0; from < 480; from += historySpacing) {
            const int64_t to = from + historySpacing;
            bool scenesDiffer = false;
            for (int64_t frame = from; frame < to; ++frame) {
                const FrameScene x = frameSceneAt(base, releaseRow(fps, frame));
                const FrameScene y = frameSceneAt(c.after, releaseRow(fps, frame));
                scenesDiffer |= x.clearsFeedback != y.clearsFeedback || x.logotype != y.logotype;
            }
            EXPECT_EQ(historyKey(showBase, before, none, base, fps, from, to) !=
                          historyKey(showBase, before, none, c.after, fps, from, to),
                      scenesDiffer)
                << c.what << ", frames " << from << " to " << to;
        }
    }
    const ReleaseRate faster{20.0, 128.0 / 60.0 * 8.0};
    EXPECT_NE(historyKey(showBase, before, none, base, fps, 16, 32),
              historyKey(showBase, before, none, base, faster, 16, 32));
    // The starts follow the clears: the last frame in each, at the render's own rows.
    EXPECT_EQ(historyStarts(fps, base), (std::vector<int64_t>{0, 131}));
    EXPECT_EQ(historyStarts(ReleaseRate{60.0, 128.0 / 60.0 * 8.0}, base), (std::vector<int64_t>{0, 460}));
    // A clear no frame's row falls in starts nothing; without clears only frame 0 starts.
    EXPECT_EQ(historyStarts(ReleaseRate{7.0, builtInRowsPerSecond}, SceneRows{{{0, 0}, {100, 101}}, std::nullopt}),
              (std::vector<int64_t>{0, 35}));
    EXPECT_EQ(historyStarts(ReleaseRate{3.0, builtInRowsPerSecond}, SceneRows{{{0, 0}, {101, 102}}, std::nullopt}),
              (std::vector<int64_t>{0}));
    EXPECT_EQ(historyStarts(fps, SceneRows{{}, std::nullopt}), (std::vector<int64_t>{0}));
}

// What the history depends on, as the track and program tables say: the default show started
// once, small, and its history drawn over runs of frames that cover every kind of scene.
class HistoryDependence : public ::testing::Test {
protected:
    static constexpr int width = 64;
    static constexpr int height = 36;

    // Kept to the end of the process, as the show keeps its window (see the capture tests).
    static inline OffscreenOutput* out = nullptr;
    static inline ShowResources* show = nullptr;
    static inline fs::path previousFolder;
    static inline std::string error;

    // The show's folder stays the working directory: a reset history loads the caption fonts
    // from it.
    static void SetUpTestSuite()
    {
        previousFolder = fs::current_path();
        fs::current_path(showData);
        out = new OffscreenOutput;
        show = new ShowResources;
        if (!startOffscreenShow(*show, *out, width, height, error)) show = nullptr;
    }

    static void TearDownTestSuite()
    {
        if (show != nullptr) {
            closeTrackSet(show->trackSet);
            show->trackSet = nullptr;
        }
        fs::current_path(previousFolder);
    }

    void SetUp() override { ASSERT_NE(show, nullptr) << error; }
};

// Where a run of frames starts, from a reset history; each run draws the rows from there on,
// one a frame. Together they cover every kind of scene of the default show.
const double sampledRows[] = {
    0.0,    30.0,                    // the clear at row 0, the logo spinning in, the first caption
    166.0,  300.0,                   // the title card by the minimum, then added; the logo flying out
    392.0,  570.0,  712.0,  830.0,   // pictures and captions over the tower computing its terrain
    858.0,  875.0,  888.0,           // into, inside and out of the clear at 860 to 889 (the table from 860)
    962.0,  1030.0,                  // a picture by the minimum and one added over the zooming feedback
    1198.0, 1214.0, 1358.0,          // into, inside (caption change at 1216) and out of the logotype
    1380.0, 1762.0, 2100.0, 2600.0,  // pictures, captions (15 in the centre), tower moving, waves growing
    3300.0,                          // no picture, no caption
    3558.0,                          // into the clear at 3560 to 3589
    3600.0, 3650.0,                  // the finale's picture both ways, the logo back
    3730.0,                          // the end: the centre caption 24 under the logo
};
constexpr int runFrames = 4;

double rowOfRunFrame(size_t frame)
{
    return sampledRows[frame / runFrames] + static_cast<double>(frame % runFrames);
}

// The history after each frame of every run. The frames of a run alternate between whole
// frames and frames drawn only as far as the history needs, as a capture draws them, so that
// whatever the output's passes leave behind reaches the history's passes of the next frame.
std::vector<HistoryCheckpoint> drawSampledHistory(ShowResources& show, OffscreenOutput& out, int width, int height)
{
    std::vector<HistoryCheckpoint> history;
    for (size_t run = 0; run < std::size(sampledRows); ++run) {
        resetHistory(show, width, height);
        for (int i = 0; i < runFrames; ++i) {
            const double row = sampledRows[run] + i;
            if (i % 2 == 0)
                drawOffscreenFrame(show, out, row, width, height);
            else
                drawHistoryFrame(show, row, width, height);
            history.push_back(takeCheckpoint(show, static_cast<int64_t>(history.size())));
        }
    }
    return history;
}

bool sameHistory(const HistoryCheckpoint& a, const HistoryCheckpoint& b)
{
    const CaptionState& x = a.captions;
    const CaptionState& y = b.captions;
    return a.side == b.side && a.latestImage == b.latestImage && x.previousTextIndex == y.previousTextIndex &&
        x.shownTextIndex == y.shownTextIndex && x.width == y.width && x.height == y.height;
}

// The rows of the run frames whose history differs between the two drawings.
std::vector<double> differingRows(const std::vector<HistoryCheckpoint>& a, const std::vector<HistoryCheckpoint>& b)
{
    std::vector<double> rows;
    for (size_t frame = 0; frame < a.size() && frame < b.size(); ++frame)
        if (!sameHistory(a[frame], b[frame])) rows.push_back(rowOfRunFrame(frame));
    return rows;
}

std::string listed(const std::vector<double>& rows)
{
    std::string text;
    for (double row : rows) text += (text.empty() ? "" : ", ") + std::to_string(static_cast<int64_t>(row));
    return text;
}

// A track edit that shows wherever the track is read: every key's value 1 higher (another
// caption, another picture, a zoom that drags the image, a shifted tower, a tilted logo), and
// a key of value 1 for a track without keys.
void changeTrack(Track& track)
{
    if (track.keys.empty()) track.keys.push_back({0, 0.0f, Step});
    for (TrackKey& key : track.keys) key.value += 1.0f;
    track.keyCount = static_cast<int32_t>(track.keys.size());
}

// A track the history does not read must change no byte of it: a checkpoint cache keeps its
// history across an edit of such a track. One it reads must change some: else the runs do not
// reach the scenes that read it, or the table marks too much and the cache throws away good
// checkpoints.
TEST_F(HistoryDependence, TracksChangeTheHistoryAsTheTrackTableSays)
{
    const std::vector<HistoryCheckpoint> unchanged = drawSampledHistory(*show, *out, width, height);
    for (const ShowTrackEntry& entry : showTrackTable) {
        SCOPED_TRACE(entry.name);
        Track& track = *(show->tracks.*entry.field);
        const std::vector<TrackKey> keys = track.keys;
        changeTrack(track);
        const std::vector<HistoryCheckpoint> changed = drawSampledHistory(*show, *out, width, height);
        track.keys = keys;
        track.keyCount = static_cast<int32_t>(keys.size());
        const std::vector<double> rows = differingRows(unchanged, changed);
        if (entry.readByHistory)
            EXPECT_FALSE(rows.empty()) << "marked as read by the history, but changing it changes no history byte";
        else
            EXPECT_TRUE(rows.empty())
                << "marked as not read by the history, but changing it changes the history at rows " << listed(rows);
    }
}

// A program that draws something else: a solid colour whose red is far below 0 (no red in an
// 8-bit image; in the terrain's tables, a sum below every sine sum, so that the march finds no
// terrain). The read of "terrain", whose test no texture passes (no component lies below -1),
// keeps that uniform active, so that the tower pass still picks this program where it picked
// the tower's.
const char* const solidColourText = R"(
uniform sampler2D terrain;

void main()
{
    gl_FragColor = vec4(-100.0, 0.25, 0.75, 1.0);
    if (texture2D(terrain, vec2(0.5, 0.5)).a < -1.0)
        discard;
}
)";

// A program's fragment source, and the first line of the definitions put before it.
std::string programName(const ProgramEntry& entry)
{
    std::string name = entry.fragmentSource;
    if (entry.definitions != nullptr) {
        const std::string definitions = entry.definitions;
        name += " with " + definitions.substr(0, definitions.find('\n'));
    }
    return name;
}

// A program that does not draw the history must change no byte of it when it draws something
// else; one that draws it must.
TEST_F(HistoryDependence, ProgramsChangeTheHistoryAsTheProgramTableSays)
{
    std::string buildError;
    const GLuint solidColour = buildProgram(nullptr, solidColourText, buildError);
    ASSERT_NE(solidColour, 0u) << buildError;
    ASSERT_GE(glGetUniformLocation(solidColour, "terrain"), 0);
    GpuResources& gpu = *show->gpu;
    const std::vector<HistoryCheckpoint> unchanged = drawSampledHistory(*show, *out, width, height);
    for (const ProgramEntry& entry : programTable) {
        SCOPED_TRACE(programName(entry));
        const GLuint original = gpu.*entry.program;
        gpu.*entry.program = solidColour;
        const std::vector<HistoryCheckpoint> changed = drawSampledHistory(*show, *out, width, height);
        gpu.*entry.program = original;
        const std::vector<double> rows = differingRows(unchanged, changed);
        if (entry.drawsHistory)
            EXPECT_FALSE(rows.empty())
                << "marked as drawing the history, but another program in its place changes no history byte";
        else
            EXPECT_TRUE(rows.empty())
                << "marked as not drawing the history, but another program in its place changes the history at rows "
                << listed(rows);
    }
    glDeleteProgram(solidColour);
}

// The release render of the default show at 20 frames a second (a frame a row), drawn once from
// row 0 to its end: at every frame the caption state stepped without drawing is the one the
// drawn caption steps left; and a frame after each feedback clear, drawn cold from a new chain
// (from the clear, with another history in the show), is the render's frame, byte for byte.
TEST_F(HistoryDependence, TheHistoryStartsAgainAtEveryClearWithTheCaptionsSteppedThere)
{
    constexpr ReleaseRate fps{20.0, builtInRowsPerSecond};
    constexpr int64_t end = 3800;
    const std::vector<int64_t> starts = historyStarts(fps, SceneRows{});
    ASSERT_EQ(starts, (std::vector<int64_t>{0, 889, 3589}));
    // Just after each clear, and further on (a caption change at 960; past the first link).
    std::map<int64_t, std::vector<uint8_t>> expected = {{890, {}}, {960, {}}, {3590, {}}, {3625, {}}};

    Captions stepped;
    initCaptions(stepped, width, height);
    resetHistory(*show, width, height);
    int64_t differing = 0;
    for (int64_t frame = 0; frame < end; ++frame) {
        // Compared as the histories of a start, which hold the captions alone.
        differing += sameHistory(startCheckpoint(frame, height, captionState(stepped)),
                                 startCheckpoint(frame, height, captionState(*show->captions)))
            ? 0
            : 1;
        const double row = releaseRow(fps, frame);
        if (expected.count(frame) != 0) {
            drawOffscreenFrame(*show, *out, row, width, height);
            expected[frame] = readOutput(*out, width, height);
        } else {
            drawHistoryFrame(*show, row, width, height);
        }
        stepCaptions(stepped, show->tracks.textindex, row, width, height);
    }
    EXPECT_EQ(differing, 0) << "frames whose caption state stepped without drawing differs from the drawn one";

    uint32_t seed = 7;
    for (const auto& [frame, pixels] : expected) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        HistoryChain chain;
        startChain(chain, "", Digest{1, 2}, fps, SceneRows{}, width, height, size_t{64} << 20);
        extendChain(chain, show->tracks);
        scrambleHistory(*show, seed++);
        advanceHistory(chain, *show, frame, 1e12);
        const int64_t start = *std::prev(std::upper_bound(starts.begin(), starts.end(), frame));
        EXPECT_EQ(chain.drawnFrames, frame - start);
        EXPECT_EQ(chain.lowestDrawn, start);
        drawOffscreenFrame(*show, *out, releaseRow(fps, frame), width, height);
        EXPECT_TRUE(readOutput(*out, width, height) == pixels);
    }
}

// A key put into a track (kept in row order), and taken out again by the returned keys.
std::vector<TrackKey> putKey(Track& track, int32_t row, float value)
{
    std::vector<TrackKey> before = track.keys;
    auto at = std::find_if(track.keys.begin(), track.keys.end(), [row](const TrackKey& k) { return k.row >= row; });
    if (at != track.keys.end() && at->row == row)
        at->value = value;
    else
        track.keys.insert(at, TrackKey{row, value, Step});
    track.keyCount = static_cast<int32_t>(track.keys.size());
    return before;
}

void putBack(Track& track, const std::vector<TrackKey>& keys)
{
    track.keys = keys;
    track.keyCount = static_cast<int32_t>(keys.size());
}

std::vector<Digest> stretchKeys(const ChainStretch& stretch)
{
    std::vector<Digest> keys;
    for (const ChainLink& link : stretch.links) keys.push_back(link.key);
    return keys;
}

// Edits before the clear at 860 to 889 (whose last frame at 20 frames a second is 889): the
// checkpoints after it keep their keys unless the captions standing at 889 change. The default
// show's caption 8 stands from 832 to 960.
TEST_F(HistoryDependence, AnEditBeforeAClearKeepsTheKeysAfterItUnlessTheCaptionsThereChange)
{
    constexpr ReleaseRate fps{20.0, builtInRowsPerSecond};
    HistoryChain chain;
    startChain(chain, "", Digest{1, 2}, fps, SceneRows{}, width, height, size_t{64} << 20);
    extendChain(chain, show->tracks);
    ASSERT_GE(chain.stretches.size(), 2u);
    ASSERT_EQ(chain.stretches[1].start, 889);
    advanceHistory(chain, *show, 64, 1e12);
    advanceHistory(chain, *show, 889 + 4 * historySpacing, 1e12);
    const std::vector<Digest> before = stretchKeys(chain.stretches[1]);
    ASSERT_EQ(before.size(), 5u);
    ASSERT_EQ(chain.stretches[0].links.size(), 5u);

    struct Case {
        const char* what;
        Track* ShowTracks::*track;
        int32_t row;
        float value;
        bool keysAfterChange;
    };
    const Case cases[] = {
        {"zoomx at 430", &ShowTracks::zoomx, 430, 2.5f, false},
        {"cam.rot at 40", &ShowTracks::camRot, 40, 7.5f, false},
        {"textindex at 500, a caption gone again by 704", &ShowTracks::textindex, 500, 3.0f, false},
        {"textindex at 840, another caption at 889", &ShowTracks::textindex, 840, 5.0f, true},
        {"textindex at 888, no caption at 889", &ShowTracks::textindex, 888, 0.0f, true},
        {"zoomx at 900, after the clear", &ShowTracks::zoomx, 900, 2.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Track& track = *(show->tracks.*c.track);
        const std::vector<TrackKey> keys = putKey(track, c.row, c.value);
        rekeyChain(chain, show->tracks, SceneRows{});
        const std::vector<Digest> after = stretchKeys(chain.stretches[1]);
        if (c.keysAfterChange) {
            EXPECT_NE(after, before);
        } else {
            EXPECT_EQ(after, before);
        }
        putBack(track, keys);
        rekeyChain(chain, show->tracks, SceneRows{});
        EXPECT_EQ(stretchKeys(chain.stretches[1]), before) << "after the undo";
    }
}

// A clear moved: the stretches start at the new clears, the links before the first frame whose
// scene changed keep their keys, the rest go; moved back, the chain has them all again.
TEST_F(HistoryDependence, AMovedClearKeepsTheCheckpointsBeforeItsFirstChangedRow)
{
    constexpr ReleaseRate fps{20.0, builtInRowsPerSecond};
    const SceneRows builtIn;
    HistoryChain chain;
    startChain(chain, "", Digest{1, 2}, fps, builtIn, width, height, size_t{64} << 20);
    extendChain(chain, show->tracks);
    advanceHistory(chain, *show, 860, 1e12);
    advanceHistory(chain, *show, 889 + 4 * historySpacing, 1e12);
    const std::vector<Digest> first = stretchKeys(chain.stretches[0]);
    ASSERT_EQ(first.size(), 54u);  // frames 0 to 848, the last link before 860
    ASSERT_EQ(chain.stretches[1].links.size(), 5u);

    // 860-889 to 700-729: stretch 0 ends at 729, with its links up to 688 (frames below 700).
    SceneRows moved = builtIn;
    moved.clears[1] = RowWindow{700, 729};
    show->settings.time.scenes = moved;
    rekeyChain(chain, show->tracks, moved);
    ASSERT_EQ(chain.stretches.size(), 3u);
    EXPECT_EQ(chain.stretches[1].start, 729);
    EXPECT_EQ(stretchKeys(chain.stretches[0]), std::vector<Digest>(first.begin(), first.begin() + 44));
    EXPECT_EQ(chain.stretches[1].links.size(), 1u);

    // Later, 880-909: every link of stretch 0 before 860 stands, found again in memory (their
    // frames' scenes are the built-in show's), and the stretch after the clear starts anew.
    moved.clears[1] = RowWindow{880, 909};
    show->settings.time.scenes = moved;
    rekeyChain(chain, show->tracks, moved);
    EXPECT_EQ(stretchKeys(chain.stretches[0]), first);
    EXPECT_EQ(chain.stretches[1].start, 909);
    EXPECT_EQ(chain.stretches[1].links.size(), 1u);

    show->settings.time.scenes = builtIn;
    rekeyChain(chain, show->tracks, builtIn);
    EXPECT_EQ(stretchKeys(chain.stretches[0]), first);
    EXPECT_EQ(chain.stretches[1].start, 889);
    EXPECT_EQ(chain.stretches[1].links.size(), 5u) << "held in memory under their keys";
}

}  // namespace
