// The timeline's arithmetic without a window: where its parts lie, how the view zooms and
// scrolls, what the lanes say the show does at each column, the waveform's columns, the
// curve's scale and the key editing helpers. Expected values are worked out by hand from
// small tracks, not from the code.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "timeline.h"

namespace {

std::unique_ptr<Track> makeTrack(std::vector<TrackKey> keys)
{
    auto track = std::make_unique<Track>();
    track->keys = std::move(keys);
    track->keyCount = static_cast<int32_t>(track->keys.size());
    return track;
}

// Lanes one pixel a row: column x shows row from + x.
const sf::IntRect onePixelARow(100, 0, 64, 20);

struct Span {
    int x0, x1, value, kind;
    bool operator==(const Span&) const = default;
};

std::vector<Span> plain(const std::vector<LaneSpan>& spans)
{
    std::vector<Span> out;
    for (const LaneSpan& s : spans) out.push_back({s.x0, s.x1, s.value, s.kind});
    return out;
}

bool inside(const sf::IntRect& inner, const sf::IntRect& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.left + inner.width <= outer.left + outer.width &&
        inner.top + inner.height <= outer.top + outer.height;
}

TEST(TimelineLayout, PartsStackInsideTheBandAtTheBottom)
{
    for (const auto& [width, height] : {std::pair{1280, 720}, {160, 90}, {640, 360}, {1920, 1080}}) {
        const TimelineLayout l = timelineLayout(width, height);
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        EXPECT_EQ(l.band.top + l.band.height, height);
        EXPECT_EQ(l.band.width, width);
        EXPECT_EQ(l.list.width + l.lanes.width, width);
        const sf::IntRect parts[] = {l.ruler, l.wave, l.captions, l.pictures, l.windows, l.markers, l.curve};
        int top = l.band.top;
        for (const sf::IntRect& part : parts) {
            EXPECT_EQ(part.left, l.lanes.left);
            EXPECT_EQ(part.width, l.lanes.width);
            EXPECT_EQ(part.top, top) << "parts follow each other without gaps";
            EXPECT_GT(part.height, 0);
            EXPECT_TRUE(inside(part, l.band));
            top += part.height;
        }
        EXPECT_EQ(top, height);
        EXPECT_FLOAT_EQ(l.listLineHeight * showTrackCount, static_cast<float>(l.band.height));
    }
}

TEST(TimelineView, ZoomKeepsTheRowUnderThePointer)
{
    const sf::IntRect lanes(200, 0, 1000, 50);
    const double show = 3800.0;
    const struct {
        TimelineView view;
        double x, factor;
        TimelineView expected;
    } cases[] = {
        // Row under x = 450 is 950 (a quarter of the way); half the span keeps it there.
        {{0.0, 3800.0}, 450.0, 0.5, {475.0, 2375.0}},
        {{1000.0, 1400.0}, 700.0, 0.25, {1150.0, 1250.0}},
        // Not closer than four beats.
        {{1000.0, 1064.0}, 700.0, 0.1, {1016.0, 1048.0}},
        // Out to the whole show and no further; the view stays inside the show.
        {{1000.0, 1400.0}, 700.0, 100.0, {0.0, 3800.0}},
        {{3000.0, 3800.0}, 1100.0, 2.0, {2200.0, 3800.0}},
    };
    for (const auto& c : cases) {
        const TimelineView zoomed = zoomTimeline(c.view, lanes, c.x, c.factor, show);
        EXPECT_DOUBLE_EQ(zoomed.from, c.expected.from) << c.view.from << " x" << c.factor;
        EXPECT_DOUBLE_EQ(zoomed.to, c.expected.to) << c.view.from << " x" << c.factor;
    }
    // Round trip of the pixel arithmetic.
    const TimelineView view{123.0, 456.0};
    for (const double x : {200.0, 333.3, 1199.0}) EXPECT_NEAR(xOfRow(view, lanes, rowAtX(view, lanes, x)), x, 1e-9);
}

TEST(TimelineView, ScrollAndFollowStayInsideTheShow)
{
    const double show = 1000.0;
    EXPECT_DOUBLE_EQ(scrollTimeline({100.0, 300.0}, 50.0, show).from, 150.0);
    EXPECT_DOUBLE_EQ(scrollTimeline({100.0, 300.0}, -500.0, show).from, 0.0);
    EXPECT_DOUBLE_EQ(scrollTimeline({100.0, 300.0}, 5000.0, show).to, 1000.0);
    EXPECT_DOUBLE_EQ(scrollTimeline({100.0, 300.0}, 5000.0, show).from, 800.0);
    // A row in view leaves the view alone; one past it turns a page to just before it.
    EXPECT_DOUBLE_EQ(followRow({100.0, 300.0}, 250.0, show).from, 100.0);
    EXPECT_DOUBLE_EQ(followRow({100.0, 300.0}, 310.0, show).from, 300.0);
    EXPECT_DOUBLE_EQ(followRow({100.0, 300.0}, 310.0, show).to, 500.0);
}

TEST(TimelineView, ShowLengthIsTheMusicsOrABarPastTheLastKey)
{
    ShowTracks tracks;
    auto a = makeTrack({{0, 1.0f, Step}, {900, 1.0f, Step}});
    auto b = makeTrack({{1200, 0.0f, Linear}});
    tracks.contrast = a.get();
    tracks.pic = b.get();
    EXPECT_DOUBLE_EQ(showLengthRows(tracks, 3800.0), 3800.0);
    EXPECT_DOUBLE_EQ(showLengthRows(tracks, 0.0), 1232.0);
}

TEST(TimelineLanes, CaptionsFollowTheCaptionStep)
{
    // 0 hides, 1 to 63 show, anything else keeps what was shown.
    auto textindex = makeTrack({{0, 0.0f, Step},
                                {10, 3.0f, Step},
                                {20, 99.0f, Step},
                                {30, 0.0f, Step},
                                {40, 5.9f, Step},
                                {50, -2.0f, Step},
                                {55, 7.0f, Step}});
    EXPECT_EQ(plain(captionSpans(textindex.get(), {0.0, 64.0}, onePixelARow)),
              (std::vector<Span>{{10, 30, 3, 0}, {40, 55, 5, 0}, {55, 64, 7, 0}}));
    // A view that starts inside a caption kept by an out-of-range index still shows it.
    EXPECT_EQ(plain(captionSpans(textindex.get(), {22.0, 86.0}, onePixelARow)),
              (std::vector<Span>{{0, 8, 3, 0}, {18, 33, 5, 0}, {33, 64, 7, 0}}));
    EXPECT_TRUE(captionSpans(nullptr, {0.0, 64.0}, onePixelARow).empty());
}

TEST(TimelineLanes, PicturesByNumberAndBlend)
{
    auto pic = makeTrack({{0, 0.0f, Step}, {8, 2.0f, Step}, {24, 14.0f, Step}, {32, 13.0f, Step}});
    // Below 665 blends by the minimum, from 665 by adding.
    auto picalpha = makeTrack({{0, 0.5f, Step}, {16, 665.0f, Step}});
    EXPECT_EQ(plain(pictureSpans(pic.get(), picalpha.get(), {0.0, 64.0}, onePixelARow)),
              (std::vector<Span>{{8, 16, 2, pictureMin}, {16, 24, 2, pictureAdd}, {32, 64, 13, pictureAdd}}));
    // In the logotype window (1200 to 1360) no picture is drawn.
    EXPECT_EQ(plain(pictureSpans(pic.get(), picalpha.get(), {1180.0, 1244.0}, onePixelARow)),
              (std::vector<Span>{{0, 20, 13, pictureAdd}, {20, 64, 13, pictureNotDrawn}}));
}

TEST(TimelineWave, ColumnsTakeTheLowestAndHighestOfTheirBuckets)
{
    MusicEnvelope envelope;
    envelope.bucketsPerRow = 2;
    // Rows 0 to 4 in buckets of half a row.
    envelope.low = {-0.1f, -0.5f, -0.2f, 0.0f, -0.3f, -0.9f, -0.1f, -0.2f};
    envelope.high = {0.1f, 0.2f, 0.6f, 0.1f, 0.3f, 0.4f, 0.8f, 0.2f};
    const sf::IntRect lanes(0, 0, 5, 10);
    // One column a row: two buckets each; the fifth column is past the music.
    const std::vector<WaveColumn> columns = waveColumns(envelope, {0.0, 5.0}, lanes);
    const float expected[5][2] = {{-0.5f, 0.2f}, {-0.2f, 0.6f}, {-0.9f, 0.4f}, {-0.2f, 0.8f}, {0.0f, 0.0f}};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(columns[x].low, expected[x][0]) << x;
        EXPECT_EQ(columns[x].high, expected[x][1]) << x;
    }
    // Zoomed in past the buckets: each column shows the bucket under it.
    const std::vector<WaveColumn> close = waveColumns(envelope, {1.0, 1.5}, lanes);
    for (const WaveColumn& column : close) {
        EXPECT_EQ(column.low, -0.2f);
        EXPECT_EQ(column.high, 0.6f);
    }
}

TEST(TimelineGrid, LinesAndLabelsOnlyWhereReadable)
{
    const sf::IntRect lanes(0, 0, 1000, 10);
    // Whole show (3800 rows): a bar is 8.4 px, a beat 2.1 px.
    EXPECT_TRUE(gridLines({0.0, 3800.0}, lanes).bars);
    EXPECT_FALSE(gridLines({0.0, 3800.0}, lanes).beats);
    EXPECT_TRUE(gridLines({0.0, 320.0}, lanes).beats);
    EXPECT_FALSE(gridLines({0.0, 20000.0}, lanes).bars);
    // Labels at least 90 px apart in whole bars, or every beat when a beat is 60 px.
    EXPECT_DOUBLE_EQ(rulerStep({0.0, 3800.0}, lanes), 512.0);
    EXPECT_DOUBLE_EQ(rulerStep({0.0, 320.0}, lanes), 32.0);
    EXPECT_DOUBLE_EQ(rulerStep({0.0, 128.0}, lanes), 8.0);
}

TEST(TimelineCurve, ScaleCoversTheValuesInViewAndMapsBothWays)
{
    auto ramp = makeTrack({{0, 0.0f, Linear}, {100, 10.0f, Step}, {200, 50.0f, Step}});
    const sf::IntRect curve(0, 100, 100, 50);
    const CurveScale scale = curveScale(ramp.get(), {0.0, 100.0}, curve);
    // 0 to 10 with 8% of margin; the key at 200 is out of view.
    EXPECT_NEAR(scale.low, -0.8, 1e-9);
    EXPECT_NEAR(scale.high, 10.8, 1e-9);
    EXPECT_NEAR(yOfValue(scale, curve, scale.low), 150.0, 1e-9);
    EXPECT_NEAR(yOfValue(scale, curve, scale.high), 100.0, 1e-9);
    EXPECT_NEAR(valueAtY(scale, curve, yOfValue(scale, curve, 3.25)), 3.25, 1e-9);
    // A flat track and no track.
    auto flat = makeTrack({{0, 2.0f, Step}});
    EXPECT_DOUBLE_EQ(curveScale(flat.get(), {0.0, 100.0}, curve).low, 1.0);
    EXPECT_DOUBLE_EQ(curveScale(flat.get(), {0.0, 100.0}, curve).high, 3.0);
    EXPECT_DOUBLE_EQ(curveScale(nullptr, {0.0, 100.0}, curve).low, -1.0);
}

TEST(TimelineKeys, SnapFindAndStep)
{
    const struct {
        double row;
        bool free;
        int32_t expected;
    } snaps[] = {{100.0, false, 104}, {99.9, false, 96},  {3.0, false, 0},          {-5.0, false, -8},
                 {100.4, true, 100},  {100.5, true, 101}, {1e12, false, 2147483647}};
    for (const auto& c : snaps) EXPECT_EQ(snapRow(c.row, c.free), c.expected) << c.row;

    auto track = makeTrack({{0, 1.0f, Step}, {16, 2.0f, Linear}, {20, 3.0f, Linear}});
    const struct {
        double row;
        int32_t key;
    } near[] = {{0.0, 0}, {4.0, 0}, {4.1, -1}, {15.0, 1}, {18.5, 2}, {17.9, 1}, {30.0, -1}};
    for (const auto& c : near) EXPECT_EQ(keyAtPlayhead(track.get(), c.row), c.key) << c.row;
    EXPECT_EQ(keyAtPlayhead(nullptr, 0.0), -1);

    ScriptNotes notes;
    notes.trackSteps = {{"contrast", 0.25f}};
    auto index = makeTrack({{0, 0.0f, Step}, {8, 12.0f, Step}});
    auto fraction = makeTrack({{0, 0.5f, Step}, {8, 1.6f, Step}});
    auto large = makeTrack({{0, 500.0f, Step}, {8, 650.5f, Step}});
    auto empty = makeTrack({});
    EXPECT_EQ(trackStep(fraction.get(), notes, "contrast"), 0.25f);
    EXPECT_EQ(trackStep(index.get(), notes, "textindex"), 1.0f);
    EXPECT_EQ(trackStep(fraction.get(), notes, "zoomx"), 0.1f);
    EXPECT_EQ(trackStep(large.get(), notes, "picalpha"), 10.0f);
    EXPECT_EQ(trackStep(empty.get(), notes, "waves"), 0.1f);

    EXPECT_EQ(nextInterpolation(Step), Linear);
    EXPECT_EQ(nextInterpolation(Smooth), Ramp);
    EXPECT_EQ(nextInterpolation(Ramp), Step);
    EXPECT_EQ(nextInterpolation(200), Step);
}

TEST(TimelineKeys, PointsAndListUnderThePointer)
{
    const TimelineLayout layout = timelineLayout(1280, 720);
    auto track = makeTrack({{100, 0.0f, Linear}, {200, 1.0f, Linear}});
    const TimelineView view{0.0, 400.0};
    const CurveScale scale = curveScale(track.get(), view, layout.curve);
    const double x = xOfRow(view, layout.curve, 200.0);
    const double y = yOfValue(scale, layout.curve, 1.0);
    EXPECT_EQ(keyAtPoint(track.get(), view, layout, scale, x + 3.0, y - 4.0), 1);
    EXPECT_EQ(keyAtPoint(track.get(), view, layout, scale, x + 5.0, y - 5.0), -1);
    EXPECT_EQ(keyAtPoint(track.get(), view, layout, scale, xOfRow(view, layout.curve, 100.0),
                         yOfValue(scale, layout.curve, 0.0)),
              0);

    EXPECT_EQ(trackAtPoint(layout, 10.0, layout.list.top + 0.5), 0);
    EXPECT_EQ(trackAtPoint(layout, 10.0, layout.list.top + layout.listLineHeight * 4.5), 4);
    EXPECT_EQ(trackAtPoint(layout, 10.0, 719.0), showTrackCount - 1);
    EXPECT_EQ(trackAtPoint(layout, 10.0, layout.list.top - 1.0), -1);
    EXPECT_EQ(trackAtPoint(layout, layout.lanes.left + 1.0, layout.list.top + 10.0), -1);
}

}  // namespace
