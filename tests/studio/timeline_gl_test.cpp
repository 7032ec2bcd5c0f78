// The timeline drawn into a real window: each thing it shows lands on the pixels the layout
// gives for its row, the band is opaque, nothing above the band is touched, and the marks of
// the track rows are shaped, outlined and filled as they should be.

#include <SFML/Graphics/RenderWindow.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "gl.h"
#include "timeline.h"

namespace {

constexpr int W = 640;
constexpr int H = 360;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

std::unique_ptr<Track> makeTrack(std::vector<TrackKey> keys)
{
    auto track = std::make_unique<Track>();
    track->keys = std::move(keys);
    track->keyCount = static_cast<int32_t>(track->keys.size());
    return track;
}

class TimelinePixels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Never destroyed: its context keeps the OpenGL driver loaded until the process ends,
        // so that what the driver allocated for itself is still reachable when the leak
        // checker looks at exit.
        static sf::RenderWindow* shared = nullptr;
        if (shared == nullptr) {
            shared = new sf::RenderWindow(sf::VideoMode(W, H, 32), "timeline test", sf::Style::None,
                                          sf::ContextSettings(24, 8, 0, 3, 0));
            shared->setVisible(false);
        }
        window = shared;
        ASSERT_TRUE(window->setActive(true));
        ASSERT_TRUE(font.loadFromFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    }

    // The window's pixel at (x, y), y down from the top.
    Rgb at(int x, int y)
    {
        unsigned char pixel[4] = {};
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return {pixel[0], pixel[1], pixel[2]};
    }

    // The pixels of `r`, rows from its top.
    std::vector<Rgb> pixelsOf(const sf::IntRect& r)
    {
        std::vector<unsigned char> rgba(static_cast<size_t>(r.width) * static_cast<size_t>(r.height) * 4);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(r.left, H - r.top - r.height, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<Rgb> pixels;
        for (int y = r.height - 1; y >= 0; --y)
            for (int x = 0; x < r.width; ++x) {
                const unsigned char* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(r.width) + x) * 4];
                pixels.push_back({p[0], p[1], p[2]});
            }
        return pixels;
    }

    sf::RenderWindow* window = nullptr;
    sf::Font font;
};

TEST_F(TimelinePixels, EachLaneShowsItsRowsWhereTheLayoutPutsThem)
{
    // Caption 5 from row 100 to 300; picture 2 from 100, blended by the minimum up to 200 and
    // added after; contrast 0.5 up to 400 and 1 after, picked for the curve.
    auto textindex = makeTrack({{0, 0.0f, Step}, {100, 5.0f, Step}, {300, 0.0f, Step}});
    auto pic = makeTrack({{0, 0.0f, Step}, {100, 2.0f, Step}});
    auto picalpha = makeTrack({{0, 0.5f, Step}, {200, 700.0f, Step}});
    auto contrast = makeTrack({{0, 0.5f, Step}, {400, 1.0f, Step}});
    ShowTracks tracks;
    tracks.textindex = textindex.get();
    tracks.pic = pic.get();
    tracks.picalpha = picalpha.get();
    tracks.contrast = contrast.get();
    ScriptNotes notes;
    notes.markers = {{"drop", 1000, 1}};

    TimelineState state;
    state.layout = timelineLayout(W, H);
    state.view = {0.0, 1600.0};
    state.row = 500.0;
    state.tracks = &tracks;
    state.notes = &notes;
    for (int i = 0; i < showTrackCount; ++i)
        if (showTrackTable[i].field == &ShowTracks::contrast) state.selected = i;

    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glClearColor(10 / 255.0f, 200 / 255.0f, 30 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    TimelineLayer layer;
    drawTimeline(*window, font, state, layer);
    glFinish();

    const TimelineLayout& l = state.layout;
    auto x = [&](double row) { return static_cast<int>(std::floor(xOfRow(state.view, l.lanes, row))); };
    auto middle = [](const sf::IntRect& r) { return r.top + r.height / 2; };
    // Away from the grid of bars (every 10.24 pixels here) and from the spans' labels.
    const CurveScale scale = curveScale(contrast.get(), state.view, l.graph);
    const int curveY = static_cast<int>(std::floor(yOfValue(scale, l.graph, 0.5)));
    const struct {
        const char* what;
        int x, y;
        Rgb colour;
    } cases[] = {
        {"above the band: the frame", 300, 20, {10, 200, 30}},
        {"above the band: its last row", 300, l.band.top - 1, {10, 200, 30}},
        {"playhead", x(500.0), middle(l.wave), {255, 70, 70}},
        {"caption 5", x(250.0), middle(l.captions) + 3, {200, 170, 60}},
        {"no caption: the lane", x(340.0), middle(l.captions), {28, 30, 37}},
        {"picture by the minimum", x(150.0) + 1, l.pictures.top + l.pictures.height - 2, {70, 120, 210}},
        {"picture added", x(250.0), l.pictures.top + l.pictures.height - 2, {220, 120, 50}},
        {"logotype window", x(1280.0), middle(l.windows), {150, 80, 200}},
        {"curve at 0.5", x(200.0), curveY, {255, 220, 90}},
        {"graph above the curve", x(200.0), curveY - 10, {16, 18, 24}},
    };
    for (const auto& c : cases) EXPECT_EQ(at(c.x, c.y), c.colour) << c.what << " at " << c.x << ", " << c.y;

    // The marker's line, green in its lane and not in the track rows below it.
    EXPECT_EQ(at(x(1000.0), l.markers.top + l.markers.height - 1), (Rgb{90, 220, 150}));
    const Rgb belowMarker = at(x(1000.0), l.rows.top + 1);
    EXPECT_LT(belowMarker.g, 80) << belowMarker;
    // The track rows and their names are shaded in turn, the same shade level with each other.
    const int namesX = l.names.left + l.names.width - 2;
    const auto rowY = [&](int track) { return trackRowTop(l, track) + 1; };
    const int rowX = l.sheet.left + l.sheet.width - 2;
    EXPECT_NE(at(rowX, rowY(0)), at(rowX, rowY(1)));
    EXPECT_EQ(at(rowX, rowY(0)), at(rowX, rowY(2)));
    EXPECT_EQ(at(namesX, rowY(0)), at(rowX, rowY(0)));
    EXPECT_EQ(at(namesX, rowY(1)), at(rowX, rowY(1)));

    // Drawn again with nothing changed but the row, the lanes are not painted again.
    state.row = 600.0;
    drawTimeline(*window, font, state, layer);
    glFinish();
    EXPECT_EQ(layer.paintings, 1);
    EXPECT_EQ(at(x(600.0), middle(l.wave)), (Rgb{255, 70, 70}));
    EXPECT_NE(at(x(500.0), middle(l.wave)), (Rgb{255, 70, 70}));
    // A key changed on a track a lane shows: painted again, and the caption is gone.
    textindex->keys[1].value = 0.0f;
    drawTimeline(*window, font, state, layer);
    glFinish();
    EXPECT_EQ(layer.paintings, 2);
    EXPECT_EQ(at(x(250.0), middle(l.captions) + 3), (Rgb{28, 30, 37}));
}

// A mark's shape tells its key's interpolation, its outline is light on either shade of row,
// its fill grey or, when selected, orange; keys closer than a mark are one mark with their
// number in it.
TEST_F(TimelinePixels, MarksAreShapedOutlinedAndFilled)
{
    // Half a pixel a row, the sheet from x 128 and bars every 16 pixels from there: the keys lie
    // 8 pixels from the nearest bar, clear of the grid. Marks are 7 pixels across.
    auto shapes = makeTrack({{208, 1.0f, Step}, {368, 1.0f, Linear}, {528, 1.0f, Smooth}, {688, 1.0f, Ramp}});
    auto close = makeTrack({{848, 1.0f, Step}, {849, 1.0f, Step}, {850, 1.0f, Step}});
    ShowTracks tracks;
    tracks.camRot = shapes.get();
    tracks.camDist = close.get();
    const KeySelection selection{{"cam.rot", 528}};
    TimelineState state;
    state.layout = timelineLayout(W, H);
    state.view = {0.0, 1024.0};
    state.row = 2000.0;
    state.tracks = &tracks;
    state.selected = 2;  // neither row tinted
    state.selection = &selection;
    const TimelineLayout& l = state.layout;
    ASSERT_EQ(l.sheet.left, 128);
    ASSERT_EQ(markSize(l), 7);
    TimelineLayer layer;
    drawTimeline(*window, font, state, layer);
    glFinish();

    const Rgb outline{236, 238, 244};
    const Rgb fill{100, 106, 122};
    const Rgb selected{255, 150, 40};
    const int y = trackRowTop(l, 0) + l.rowHeight / 2;
    const Rgb row = at(128 + 40, y);  // the row's own shade, between marks and bars
    EXPECT_NE(row, outline);
    const struct {
        const char* what;
        int x;
        Rgb inside, left, topLeft, bottomLeft, inset;  // inside: a pixel down and right; inset: two up and left
    } cases[] = {
        {"step: a square", 232, fill, outline, outline, outline, fill},
        {"linear: a diamond", 312, fill, outline, row, row, row},
        {"smooth: a disc, selected", 392, selected, outline, row, row, outline},
        {"ramp: a rising wedge", 472, fill, row, row, outline, row},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(at(c.x + 1, y + 1), c.inside);
        EXPECT_EQ(at(c.x - 3, y), c.left);
        EXPECT_EQ(at(c.x - 3, y - 3), c.topLeft);
        EXPECT_EQ(at(c.x - 3, y + 3), c.bottomLeft);
        EXPECT_EQ(at(c.x - 2, y - 2), c.inset);
        EXPECT_EQ(at(c.x + 5, y), row) << "no wider than 7 pixels";
    }
    // Three keys within a pixel: one mark, outlined, whose inside holds grey fill and the light
    // strokes of its number.
    const int groupY = trackRowTop(l, 1) + l.rowHeight / 2;
    EXPECT_EQ(at(548, groupY), outline);
    EXPECT_EQ(at(556, groupY), outline);
    int light = 0;
    int grey = 0;
    for (const Rgb& p : pixelsOf(sf::IntRect(549, groupY - 2, 7, 5))) {
        light += p.r > 180 && p.g > 180 && p.b > 180 ? 1 : 0;
        grey += p == fill ? 1 : 0;
    }
    EXPECT_GE(light, 4) << "the number";
    EXPECT_GE(grey, 8) << "the fill";
}

// Music without a waveform: its lane says so, in grey letters from its left end, and is
// painted again when the reason comes.
TEST_F(TimelinePixels, MusicWithoutAWaveformSaysWhyInItsLane)
{
    ShowTracks tracks;
    TimelineState state;
    state.layout = timelineLayout(W, H);
    state.view = {0.0, 1600.0};
    state.row = 2000.0;  // the playhead out of view
    state.tracks = &tracks;
    const sf::IntRect& wave = state.layout.wave;

    TimelineLayer layer;
    drawTimeline(*window, font, state, layer);
    glFinish();
    const std::vector<Rgb> waiting = pixelsOf(wave);
    for (const Rgb& p : waiting) ASSERT_LT(p.r, 70) << "a lane waiting for its waveform holds its grid only: " << p;

    state.waveformReason = "no MPEG audio in the file";
    drawTimeline(*window, font, state, layer);
    glFinish();
    EXPECT_EQ(layer.paintings, 2);
    const std::vector<Rgb> told = pixelsOf(wave);
    int left = 0;
    int right = 0;
    for (size_t i = 0; i < told.size(); ++i) {
        if (told[i] == waiting[i]) continue;
        const auto x = static_cast<int>(i % static_cast<size_t>(wave.width));
        (x < wave.width / 2 ? left : right) += 1;
        EXPECT_LE(std::abs(told[i].r - told[i].b), 24) << "not grey: " << told[i];
        EXPECT_GT(told[i].r + told[i].g + told[i].b, waiting[i].r + waiting[i].g + waiting[i].b)
            << "letters are lighter than the lane";
    }
    EXPECT_GT(left, 150) << "the reason is written from the lane's left end";
    EXPECT_EQ(right, 0) << "a short reason ends well before the lane does";
}

}  // namespace
