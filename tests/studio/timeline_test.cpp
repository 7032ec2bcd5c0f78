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

bool overlap(const sf::IntRect& a, const sf::IntRect& b)
{
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
        b.top < a.top + a.height;
}

// Every window size from the smallest the studio is made for to the largest, every kind of
// band height (the default, the least, a middle one, more than allowed) and the graph shown
// or hidden, the rows scrolled to the start or asked to scroll past the end: every part is
// inside the window and the band, no part lies over another, rows are at least 8 pixels high,
// and the rows shown are level with their names and end at or before the last track.
TEST(TimelineLayout, EveryPartInsideTheWindowAndNoneOverAnother)
{
    const std::pair<int, int> windows[] = {{640, 360},  {800, 450},   {800, 600},  {1024, 576}, {1280, 720},
                                           {1366, 768}, {1920, 1080}, {1920, 360}, {640, 1080}};
    for (const auto& [width, height] : windows)
        for (const int band : {0, 1, height / 2, height})
            for (const bool graph : {false, true})
                for (const int first : {0, 100}) {
                    const TimelineLayout l = timelineLayout(width, height, TimelineShape{band, graph, first});
                    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " band " +
                                 std::to_string(band) + (graph ? " graph" : "") + " first " + std::to_string(first));
                    const sf::IntRect window(0, 0, width, height);
                    EXPECT_EQ(l.band.top + l.band.height, height) << "the band lies at the window's foot";
                    EXPECT_EQ(l.band.width, width);
                    EXPECT_LE(l.band.height, std::max(height * 2 / 3, l.rows.top - l.band.top));
                    EXPECT_GE(l.rowHeight, 8);
                    EXPECT_EQ(l.names.width + l.sheet.width, width);
                    EXPECT_TRUE(inside(l.band, window));
                    const sf::IntRect parts[] = {l.ruler,   l.wave,    l.captions, l.pictures,
                                                 l.windows, l.markers, l.rows,     l.graph};
                    for (size_t i = 0; i < std::size(parts); ++i) {
                        const sf::IntRect& part = parts[i];
                        if (part.height == 0) continue;  // no rows or no graph
                        EXPECT_TRUE(inside(part, l.sheet)) << "part " << i;
                        EXPECT_EQ(part.left, l.sheet.left) << "part " << i;
                        EXPECT_EQ(part.width, l.sheet.width) << "part " << i;
                        EXPECT_GE(part.height, 8) << "part " << i;
                        for (size_t j = i + 1; j < std::size(parts); ++j)
                            EXPECT_FALSE(overlap(part, parts[j])) << "part " << i << " over part " << j;
                    }
                    EXPECT_TRUE(inside(l.lanes, l.sheet));
                    EXPECT_EQ(l.lanes.top, l.wave.top);
                    EXPECT_EQ(l.lanes.top + l.lanes.height, l.markers.top + l.markers.height);
                    if (!graph) {
                        EXPECT_EQ(l.graph.height, 0);
                    }
                    if (graph && band >= height / 2) {
                        EXPECT_GT(l.graph.height, 0);
                    }
                    EXPECT_EQ(l.rows.height, l.rowCount * l.rowHeight);
                    EXPECT_GE(l.firstTrack, 0);
                    EXPECT_LE(l.firstTrack + l.rowCount, showTrackCount);
                    for (int track = l.firstTrack; track < l.firstTrack + l.rowCount; ++track) {
                        const int top = trackRowTop(l, track);
                        EXPECT_EQ(trackRowAt(l, top), track);
                        EXPECT_EQ(trackRowAt(l, top + l.rowHeight - 1), track);
                        EXPECT_EQ(trackAtPoint(l, 1.0, top + l.rowHeight / 2.0), track) << "the name is level";
                    }
                }
}

TEST(TimelineLayout, BandHeightRowsAndGraphShareTheRoom)
{
    // 1280 x 720: rows of 12 pixels; the edge, the ruler and the lanes take 89.
    const struct {
        int band;
        bool graph;
        int first;
        int expectedBand, rows, graphHeight, firstShown;
    } cases[] = {
        // The default: 45 % of the window; a third of the room below the lanes to the graph,
        // the rest to whole rows, and what the rows leave to the graph.
        {0, true, 0, 324, 13, 79, 0},
        {0, false, 0, 324, 19, 0, 0},
        // The least: the ruler and the lanes alone.
        {10, true, 0, 89, 0, 0, 0},
        // Room for one row but not for a graph two rows high: the row takes it.
        {89 + 20, true, 0, 109, 1, 0, 0},
        // At most two thirds of the window; every track fits, the graph takes the rest.
        {5000, true, 0, 480, 22, 127, 0},
        // Scrolled past the end: the last rows are shown.
        {0, true, 50, 324, 13, 79, showTrackCount - 13},
        {0, true, -3, 324, 13, 79, 0},
    };
    for (const auto& c : cases) {
        const TimelineLayout l = timelineLayout(1280, 720, TimelineShape{c.band, c.graph, c.first});
        SCOPED_TRACE("band " + std::to_string(c.band) + (c.graph ? " graph" : "") + " first " +
                     std::to_string(c.first));
        EXPECT_EQ(l.rowHeight, 12);
        EXPECT_EQ(l.band.height, c.expectedBand);
        EXPECT_EQ(l.rowCount, c.rows);
        EXPECT_EQ(l.graph.height, c.graphHeight);
        EXPECT_EQ(l.firstTrack, c.firstShown);
    }
    // The grip: a few pixels either side of the band's top edge.
    const TimelineLayout l = timelineLayout(1280, 720);
    EXPECT_TRUE(onBandEdge(l, 640.0, l.band.top - 3.0));
    EXPECT_TRUE(onBandEdge(l, 5.0, l.band.top + 3.0));
    EXPECT_FALSE(onBandEdge(l, 640.0, l.band.top + 6.0));
    EXPECT_FALSE(onBandEdge(l, 640.0, l.band.top - 6.0));
    // A window too short for the lanes: the band is the window, and nothing leaves it.
    const TimelineLayout tiny = timelineLayout(160, 50);
    EXPECT_EQ(tiny.band.top, 0);
    for (const sf::IntRect& part : {tiny.ruler, tiny.wave, tiny.captions, tiny.pictures, tiny.windows, tiny.markers})
        EXPECT_LE(part.top + part.height, 50);
    EXPECT_EQ(tiny.rowCount, 0);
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
    EXPECT_DOUBLE_EQ(showLengthRows(tracks, 3800.0, builtInRowsPerBar), 3800.0);
    EXPECT_DOUBLE_EQ(showLengthRows(tracks, 0.0, builtInRowsPerBar), 1232.0);
    // A bar of the show's own tempo: 6 rows a beat, 3 beats a bar.
    EXPECT_DOUBLE_EQ(showLengthRows(tracks, 0.0, 18), 1218.0);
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
    const SceneRows builtIn;
    EXPECT_EQ(plain(pictureSpans(pic.get(), picalpha.get(), builtInPictureCount, builtIn, {0.0, 64.0}, onePixelARow)),
              (std::vector<Span>{{8, 16, 2, pictureMin}, {16, 24, 2, pictureAdd}, {32, 64, 13, pictureAdd}}));
    // A show of 14 pictures or more has a 14th to show.
    EXPECT_EQ(
        plain(pictureSpans(pic.get(), picalpha.get(), 14, builtIn, {0.0, 64.0}, onePixelARow)),
        (std::vector<Span>{
            {8, 16, 2, pictureMin}, {16, 24, 2, pictureAdd}, {24, 32, 14, pictureAdd}, {32, 64, 13, pictureAdd}}));
    // In the logotype window (1200 to 1360) no picture is drawn.
    EXPECT_EQ(
        plain(pictureSpans(pic.get(), picalpha.get(), builtInPictureCount, builtIn, {1180.0, 1244.0}, onePixelARow)),
        (std::vector<Span>{{0, 20, 13, pictureAdd}, {20, 64, 13, pictureNotDrawn}}));
    // The show's own logotype rows hide it where they lie, and nowhere else.
    SceneRows own;
    own.logotype = RowWindow{1220.0, 1230.0};
    EXPECT_EQ(plain(pictureSpans(pic.get(), picalpha.get(), builtInPictureCount, own, {1180.0, 1244.0}, onePixelARow)),
              (std::vector<Span>{{0, 40, 13, pictureAdd}, {40, 51, 13, pictureNotDrawn}, {51, 64, 13, pictureAdd}}));
}

TEST(TimelineWave, ColumnsTakeTheLowestAndHighestOfTheirBuckets)
{
    MusicEnvelope envelope;
    envelope.bucketsPerSecond = 40;
    // Rows 0 to 4 in buckets of half a row, at 20 rows a second.
    envelope.low = {-0.1f, -0.5f, -0.2f, 0.0f, -0.3f, -0.9f, -0.1f, -0.2f};
    envelope.high = {0.1f, 0.2f, 0.6f, 0.1f, 0.3f, 0.4f, 0.8f, 0.2f};
    const sf::IntRect lanes(0, 0, 5, 10);
    // One column a row: two buckets each; the fifth column is past the music.
    const std::vector<WaveColumn> columns = waveColumns(envelope, 20.0, {0.0, 5.0}, lanes);
    const float expected[5][2] = {{-0.5f, 0.2f}, {-0.2f, 0.6f}, {-0.9f, 0.4f}, {-0.2f, 0.8f}, {0.0f, 0.0f}};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(columns[x].low, expected[x][0]) << x;
        EXPECT_EQ(columns[x].high, expected[x][1]) << x;
    }
    // Zoomed in past the buckets: each column shows the bucket under it.
    const std::vector<WaveColumn> close = waveColumns(envelope, 20.0, {1.0, 1.5}, lanes);
    for (const WaveColumn& column : close) {
        EXPECT_EQ(column.low, -0.2f);
        EXPECT_EQ(column.high, 0.6f);
    }
    // At 10 rows a second a row holds four buckets: the same sound under half the rows.
    const std::vector<WaveColumn> slower = waveColumns(envelope, 10.0, {0.0, 5.0}, lanes);
    const float halves[3][2] = {{-0.5f, 0.6f}, {-0.9f, 0.8f}, {0.0f, 0.0f}};
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(slower[x].low, halves[x][0]) << x;
        EXPECT_EQ(slower[x].high, halves[x][1]) << x;
    }
}

TEST(TimelineGrid, LinesAndLabelsOnlyWhereReadable)
{
    const sf::IntRect lanes(0, 0, 1000, 10);
    // Whole show (3800 rows): a bar is 8.4 px, a beat 2.1 px.
    const Tempo builtIn;
    EXPECT_TRUE(gridLines({0.0, 3800.0}, lanes, builtIn).bars);
    EXPECT_FALSE(gridLines({0.0, 3800.0}, lanes, builtIn).beats);
    EXPECT_TRUE(gridLines({0.0, 320.0}, lanes, builtIn).beats);
    EXPECT_FALSE(gridLines({0.0, 20000.0}, lanes, builtIn).bars);
    // Labels at least 90 px apart in whole bars, or every beat when a beat is 60 px.
    EXPECT_DOUBLE_EQ(rulerStep({0.0, 3800.0}, lanes, builtIn), 512.0);
    EXPECT_DOUBLE_EQ(rulerStep({0.0, 320.0}, lanes, builtIn), 32.0);
    EXPECT_DOUBLE_EQ(rulerStep({0.0, 128.0}, lanes, builtIn), 8.0);
    // A tempo of the show's own: 6 rows a beat, 3 beats a bar (18 rows).
    const Tempo waltz{128.0, 6, 3};
    EXPECT_TRUE(gridLines({0.0, 1000.0}, lanes, waltz).beats);  // a beat is 6 px: still readable
    EXPECT_FALSE(gridLines({0.0, 1001.0}, lanes, waltz).beats);
    EXPECT_DOUBLE_EQ(rulerStep({0.0, 96.0}, lanes, waltz), 6.0);
    EXPECT_DOUBLE_EQ(rulerStep({0.0, 320.0}, lanes, waltz), 36.0);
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
    for (const auto& c : snaps) EXPECT_EQ(snapRow(c.row, c.free, builtInRowsPerBeat), c.expected) << c.row;
    // On the beats of another tempo: 6 rows a beat.
    EXPECT_EQ(snapRow(100.0, false, 6), 102);
    EXPECT_EQ(snapRow(98.9, false, 6), 96);

    auto track = makeTrack({{0, 1.0f, Step}, {16, 2.0f, Linear}, {20, 3.0f, Linear}});
    const struct {
        double row;
        int32_t key;
    } near[] = {{0.0, 0}, {4.0, 0}, {4.1, -1}, {15.0, 1}, {18.5, 2}, {17.9, 1}, {30.0, -1}};
    for (const auto& c : near) EXPECT_EQ(keyAtPlayhead(track.get(), c.row, builtInRowsPerBeat), c.key) << c.row;
    EXPECT_EQ(keyAtPlayhead(nullptr, 0.0, builtInRowsPerBeat), -1);
    // Half a beat of 6 rows: 3.
    EXPECT_EQ(keyAtPlayhead(track.get(), 3.0, 6), 0);
    EXPECT_EQ(keyAtPlayhead(track.get(), 3.5, 6), -1);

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

TEST(TimelineKeys, PointsAndNamesUnderThePointer)
{
    const TimelineLayout layout = timelineLayout(1280, 720);
    auto track = makeTrack({{100, 0.0f, Linear}, {200, 1.0f, Linear}});
    const TimelineView view{0.0, 400.0};
    const CurveScale scale = curveScale(track.get(), view, layout.graph);
    const double x = xOfRow(view, layout.graph, 200.0);
    const double y = yOfValue(scale, layout.graph, 1.0);
    EXPECT_EQ(keyAtPoint(track.get(), view, layout, scale, x + 3.0, y - 4.0), 1);
    EXPECT_EQ(keyAtPoint(track.get(), view, layout, scale, x + 5.0, y - 5.0), -1);
    EXPECT_EQ(keyAtPoint(track.get(), view, layout, scale, xOfRow(view, layout.graph, 100.0),
                         yOfValue(scale, layout.graph, 0.0)),
              0);
    // With the graph hidden no point is under the pointer.
    const TimelineLayout hidden = timelineLayout(1280, 720, TimelineShape{0, false, 0});
    EXPECT_EQ(keyAtPoint(track.get(), view, hidden, scale, x, y), -1);

    // Names: 12-pixel rows from the rows' top, the fifth row the fifth track; scrolled by
    // three, the first row is the fourth track.
    EXPECT_EQ(trackAtPoint(layout, 10.0, layout.rows.top + 0.5), 0);
    EXPECT_EQ(trackAtPoint(layout, 10.0, layout.rows.top + 12 * 4 + 11.5), 4);
    EXPECT_EQ(trackAtPoint(layout, 10.0, layout.rows.top - 1.0), -1) << "the markers' name";
    EXPECT_EQ(trackAtPoint(layout, 10.0, layout.rows.top + layout.rows.height), -1) << "the graph's";
    EXPECT_EQ(trackAtPoint(layout, layout.sheet.left + 1.0, layout.rows.top + 1.0), -1);
    const TimelineLayout scrolled = timelineLayout(1280, 720, TimelineShape{0, true, 3});
    EXPECT_EQ(trackAtPoint(scrolled, 10.0, scrolled.rows.top + 0.5), 3);
    EXPECT_EQ(trackRowTop(scrolled, 2), -1);
    EXPECT_EQ(trackRowTop(scrolled, 3), scrolled.rows.top);
}

// The dope sheet's marks: one key a mark, at least 7 pixels across at every zoom; keys nearer
// than a mark's width one mark that counts them; a press finds the mark, a rectangle the
// keys whose marks it touches, in the rows shown only.
TEST(TimelineKeys, MarksCountCloseKeysAndAreFoundByPointAndRectangle)
{
    for (const int height : {360, 720, 1080}) EXPECT_GE(markSize(timelineLayout(1280, height)), 7);
    const TimelineLayout layout = timelineLayout(1280, 720);  // the sheet 1080 wide, marks 11 across
    ASSERT_EQ(markSize(layout), 11);
    ASSERT_EQ(layout.sheet.width, 1080);
    // 1080 rows in view: a pixel a row, x = 200 + row.
    const TimelineView view{0.0, 1080.0};
    auto close = makeTrack({{100, 0.0f, Step},
                            {104, 1.0f, Linear},
                            {108, 2.0f, Smooth},
                            {116, 0.0f, Ramp},
                            {300, 1.0f, Step},
                            {2000, 1.0f, Step}});
    const std::vector<KeyMark> marks = keyMarks(close.get(), view, layout);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].count, 3u) << "100, 104 and 108 are within 11 pixels of 100";
    EXPECT_DOUBLE_EQ(marks[0].x0, 300.0);
    EXPECT_DOUBLE_EQ(marks[0].x1, 308.0);
    EXPECT_EQ(marks[1].first, 3u);
    EXPECT_EQ(marks[1].count, 1u) << "116 is 16 pixels from 100: a mark of its own";
    EXPECT_EQ(marks[2].first, 4u) << "2000 is out of view";
    // Zoomed out far: every key within 11 pixels of the first falls into one mark.
    EXPECT_EQ(keyMarks(close.get(), {0.0, 300000.0}, layout).size(), 1u);
    EXPECT_EQ(keyMarks(close.get(), {0.0, 300000.0}, layout)[0].count, 6u);

    ShowTracks tracks;
    auto other = makeTrack({{104, 5.0f, Step}});
    tracks.camRot = close.get();  // the first track
    tracks.camDist = other.get();
    const double row0 = layout.rows.top + 6.0;  // the middles of the first two rows
    const double row1 = row0 + 12.0;
    const std::optional<MarkHit> three = keyMarkAt(tracks, view, layout, 311.0, row0);
    ASSERT_TRUE(three.has_value()) << "a pixel past the group's last key and half a mark";
    EXPECT_EQ(three->row, 100);
    EXPECT_EQ(three->keys, (KeySelection{{"cam.rot", 100}, {"cam.rot", 104}, {"cam.rot", 108}}));
    EXPECT_FALSE(keyMarkAt(tracks, view, layout, 323.0, row0).has_value()) << "between the marks";
    EXPECT_EQ(keyMarkAt(tracks, view, layout, 320.0, row0)->row, 116);
    EXPECT_EQ(keyMarkAt(tracks, view, layout, 304.0, row1)->keys, (KeySelection{{"cam.dist", 104}}));
    EXPECT_FALSE(keyMarkAt(tracks, view, layout, 304.0, row1 + 12.0).has_value()) << "a row with no keys";

    // A rectangle from x 302 to 310 in the first row touches 100 (its mark reaches 305), 104
    // and 108, not 116 (from 311); it reaches the second row's marks only past their top.
    EXPECT_EQ(keysInRectangle(tracks, view, layout, 302.0, row0 - 2.0, 310.0, row0 + 2.0),
              (KeySelection{{"cam.rot", 100}, {"cam.rot", 104}, {"cam.rot", 108}}));
    EXPECT_EQ(keysInRectangle(tracks, view, layout, 310.0, row0 + 2.0, 302.0, row1 - 6.0),
              (KeySelection{{"cam.rot", 100}, {"cam.rot", 104}, {"cam.rot", 108}}));
    EXPECT_EQ(keysInRectangle(tracks, view, layout, 310.0, row0 + 2.0, 302.0, row1 - 5.0).size(), 4u);
    EXPECT_TRUE(keysInRectangle(tracks, view, layout, 330.0, row0 - 6.0, 480.0, row1 + 6.0).empty());
    // Scrolled past the first row, its keys are not in any rectangle.
    const TimelineLayout scrolled = timelineLayout(1280, 720, TimelineShape{0, true, 1});
    EXPECT_EQ(keysInRectangle(tracks, view, scrolled, 290.0, 0.0, 330.0, 720.0), (KeySelection{{"cam.dist", 104}}));
}

}  // namespace

namespace {

// The lane of the logotype and the clears under the pointer: a bound within its grip, the
// window under a column (a pixel to spare), and a bound moved.
TEST(TimelineScenes, BoundsAndWindowsUnderThePointer)
{
    const TimelineLayout layout = timelineLayout(1280, 720);
    // A row a pixel: row r lies at x = 200 + r.
    const TimelineView view{0.0, static_cast<double>(layout.sheet.width)};
    const SceneRows scenes{{{0, 0}, {100, 131}, {500, 501}}, RowWindow{300, 400}};
    const double y = layout.windows.top + 1;
    const auto x = [&](double row) { return xOfRow(view, layout.sheet, row); };
    const struct {
        double x;
        std::optional<SceneWindowRef> bound;
        std::optional<SceneWindowRef> window;
    } cases[] = {
        {x(100), SceneWindowRef{false, 1, false}, SceneWindowRef{false, 1, false}},
        {x(103), SceneWindowRef{false, 1, false}, SceneWindowRef{false, 1, false}},
        {x(105), std::nullopt, SceneWindowRef{false, 1, false}},
        {x(129), SceneWindowRef{false, 1, true}, SceneWindowRef{false, 1, false}},
        {x(131.9), SceneWindowRef{false, 1, true}, SceneWindowRef{false, 1, false}},  // a pixel to spare
        {x(136), std::nullopt, std::nullopt},
        {x(350), std::nullopt, SceneWindowRef{true, 0, false}},
        {x(398), SceneWindowRef{true, 0, true}, SceneWindowRef{true, 0, false}},
        {x(499.2), SceneWindowRef{false, 2, false}, SceneWindowRef{false, 2, false}},
        {x(700), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windowBoundAt(scenes, view, layout, c.x, y), c.bound) << c.x;
        EXPECT_EQ(windowAt(scenes, view, layout, c.x, y), c.window) << c.x;
    }
    // Off the lane, nothing.
    EXPECT_EQ(windowAt(scenes, view, layout, x(350), layout.windows.top - 1), std::nullopt);
    // A bound moved stops at the other one; a first row stays at 0 or later.
    EXPECT_EQ(windowWithBound(scenes, {false, 1, false}, 90), (RowWindow{90, 131}));
    EXPECT_EQ(windowWithBound(scenes, {false, 1, false}, 200), (RowWindow{131, 131}));
    EXPECT_EQ(windowWithBound(scenes, {false, 1, true}, 99), (RowWindow{100, 100}));
    EXPECT_EQ(windowWithBound(scenes, {true, 0, false}, -20), (RowWindow{0, 400}));
}

}  // namespace
