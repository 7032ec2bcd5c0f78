// The timeline's arithmetic: layout, view, lanes, waveform columns, grid, curve scale and the
// helpers of key editing. What it draws is in timeline_paint.cpp.

#include "timeline.h"

#include <algorithm>
#include <cmath>

#include "captions.h"
#include "gpu_resources.h"
#include "render_passes.h"
#include "show_time.h"
#include "sync.h"

namespace {

// The height of a track row for a window's height: about sixty rows of the window, never
// below 9 pixels (names stay readable) nor above 16 (more rows fit on a large screen).
int rowHeightFor(int height)
{
    // A window of 720 pixels gives rows of 12, one of 1080 gives 18, held to 16. The result is
    // never zero, so the layout may divide by it.
    return std::clamp(height / 60, 9, 16);
}

// The default band: a share of the window.
constexpr int defaultBandPercent = 45;
// The top edge's strip, painted as a grip.
constexpr int edgeHeight = 3;

// Left and width are taken over unchanged, which keeps the stacked parts on one span of x.
sf::IntRect below(const sf::IntRect& above, int height)
{
    return sf::IntRect(above.left, above.top + above.height, above.width, height);
}

TimelineView clampView(TimelineView view, double showRows)
{
    // The lower bound gives way to a show shorter than minimumViewRows, as std::clamp needs its
    // bounds in order: a show of 20 rows gets a span of 20.
    const double span = std::clamp(view.to - view.from, std::min(minimumViewRows, showRows), showRows);
    // A view past an end is moved back whole instead of being cut: 900 to 1100 in a show of 1000
    // rows becomes 800 to 1000.
    view.from = std::clamp(view.from, 0.0, std::max(0.0, showRows - span));
    view.to = view.from + span;
    return view;
}

// The row of the left edge of column `x` of the lanes (x from 0).
double columnRow(const TimelineView& view, const sf::IntRect& lanes, int x)
{
    // Asked for x + 1 it gives the right edge of column x, which is how waveColumns finds where a
    // column ends.
    return rowAtX(view, lanes, lanes.left + x);
}

}  // namespace

TimelineLayout timelineLayout(int width, int height, const TimelineShape& shape)
{
    TimelineLayout layout;
    const int r = rowHeightFor(height);
    layout.rowHeight = r;
    // The ruler and the lanes (the waveform two rows high, the others one) take what they need; what the author gives the band beyond
    // them goes to the track rows and the graph.
    const int ruler = r + 2;
    // Two rows of waveform and four lanes of one row each; this must stay the sum of the heights
    // given to the lanes below.
    const int lanes = 6 * r;
    const int least = edgeHeight + ruler + lanes;
    const int wanted = shape.bandHeight > 0 ? shape.bandHeight : height * defaultBandPercent / 100;
    // The inner max keeps the clamp's bounds in order when two thirds of a low window is less than
    // the parts need, and the outer min lets the window win. At a height of 720 the least is 3 +
    // 14 + 72 = 89 and the default 324; at a height of 60 the least is 68, so the band gets 60.
    const int bandHeight = std::min(height, std::clamp(wanted, least, std::max(least, height * 2 / 3)));
    layout.band = sf::IntRect(0, height - bandHeight, width, bandHeight);
    // A fifth of the window until it is 1000 pixels wide, then a fixed 200.
    const int namesWidth = std::min(200, width / 5);
    layout.names = sf::IntRect(0, layout.band.top, namesWidth, bandHeight);
    layout.sheet = sf::IntRect(namesWidth, layout.band.top, width - namesWidth, bandHeight);
    const int x = layout.sheet.left;
    const int w = layout.sheet.width;
    layout.ruler = sf::IntRect(x, layout.band.top + edgeHeight, w, ruler);
    layout.wave = below(layout.ruler, 2 * r);
    layout.captions = below(layout.wave, r);
    layout.pictures = below(layout.captions, r);
    layout.windows = below(layout.pictures, r);
    layout.markers = below(layout.windows, r);
    layout.lanes = sf::IntRect(x, layout.wave.top, w, lanes);
    // In a window too short for the lanes the band is the window; the parts end at its foot.
    const int foot = layout.band.top + bandHeight;
    for (sf::IntRect* part : {&layout.ruler, &layout.wave, &layout.captions, &layout.pictures, &layout.windows,
                              &layout.markers, &layout.lanes}) {
        // The top is moved before the height is worked out from it; a part wholly below the foot
        // would otherwise get a negative height instead of zero.
        part->top = std::min(part->top, foot);
        part->height = std::min(foot - part->top, part->height);
    }
    const int rowsTop = layout.lanes.top + layout.lanes.height;
    const int room = std::max(0, foot - rowsTop);
    // With the graph, it is given a third of the room (from two rows to eight high) and the
    // rows what is left, the graph then what the rows leave; a graph thinner than two rows
    // would show no curve worth reading, and gives its room to the rows.
    const int graphWanted = std::clamp(room / 3, 2 * r, 8 * r);
    const int tracks = std::max(shape.trackCount, 0);
    // The clamp also catches a room smaller than the graph's share, where the quotient can be
    // negative. In the example above (235 - 78) / 12 gives 13 rows, if there are that many tracks.
    int rows = std::clamp(shape.graph ? (room - graphWanted) / r : room / r, 0, tracks);
    // The graph takes the remainder, so rows and graph fill the room exactly: 235 - 13 * 12 = 79,
    // or 175 when there are only 5 tracks.
    int graph = shape.graph ? room - rows * r : 0;
    // With a room of 20 and rows of 12 the graph would get 20, less than 24, so it is dropped and
    // one track row is shown instead. A hidden graph comes through here too, with the same row
    // count as before.
    if (graph < 2 * r) {
        graph = 0;
        rows = std::min(tracks, room / r);
    }
    layout.rowCount = rows;
    // Rows never exceed tracks, so the upper bound is not negative. With 20 tracks and 13 rows the
    // first track is at most 7.
    layout.firstTrack = std::clamp(shape.firstTrack, 0, tracks - rows);
    layout.rows = sf::IntRect(x, rowsTop, w, rows * r);
    if (graph > 0) layout.graph = sf::IntRect(x, foot - graph, w, graph);
    return layout;
}

bool onBandEdge(const TimelineLayout& layout, double x, double y)
{
    // The grip reaches to both sides of the edge, so part of it lies above the band, over the
    // frame.
    return x >= 0.0 && x < layout.band.width && std::fabs(y - layout.band.top) <= bandEdgeGrip;
}

int trackRowTop(const TimelineLayout& layout, int track)
{
    if (track < layout.firstTrack || track >= layout.firstTrack + layout.rowCount) return -1;
    // Rows count from the first one shown: with firstTrack 7 and rows of 12, track 9 starts 24
    // pixels below the top of the rows.
    return layout.rows.top + (track - layout.firstTrack) * layout.rowHeight;
}

int trackRowAt(const TimelineLayout& layout, double y)
{
    // The bottom edge is left out, since a y exactly on it would floor to one track past the last
    // row shown.
    if (layout.rowCount == 0 || y < layout.rows.top || y >= layout.rows.top + layout.rows.height) return -1;
    return layout.firstTrack + static_cast<int>(std::floor((y - layout.rows.top) / layout.rowHeight));
}

double showLengthRows(const ShowTracks& tracks, double musicRows, int rowsPerBar)
{
    // The music's length decides even when keys lie beyond its end.
    if (musicRows > 0.0) return musicRows;
    double last = 0.0;
    for (int index = 0; index < trackCount(tracks); ++index) {
        const Track* track = trackAt(tracks, index);
        // Only the last key is looked at, which relies on a track's keys being in order of their
        // rows.
        if (track != nullptr && !track->keys.empty())
            last = std::max(last, static_cast<double>(track->keys.back().row));
    }
    // The added bar gives a show without any keys a length, so that the view has a span for xOfRow
    // to divide by.
    return last + rowsPerBar;
}

TimelineView wholeShowView(double showRows)
{
    return TimelineView{0.0, showRows};
}

double rowAtX(const TimelineView& view, const sf::IntRect& lanes, double x)
{
    // With rows 0 to 800 over lanes 400 wide from x = 200, x = 300 is row 200. An x outside the
    // lanes is carried on along the same line, and the max avoids a division by a width of zero.
    return view.from + (x - lanes.left) * (view.to - view.from) / std::max(1, lanes.width);
}

double xOfRow(const TimelineView& view, const sf::IntRect& lanes, double row)
{
    // The inverse of rowAtX, with the same guard on the width so that the two agree. The view must
    // have a span other than zero.
    return lanes.left + (row - view.from) * std::max(1, lanes.width) / (view.to - view.from);
}

TimelineView zoomTimeline(const TimelineView& view, const sf::IntRect& lanes, double x, double factor, double showRows)
{
    const double anchor = rowAtX(view, lanes, x);
    // The span is limited before the view is placed. Left to clampView, the limit would change the
    // span while keeping the left edge, and the row under the pointer would slip away.
    const double span = std::clamp((view.to - view.from) * factor, std::min(minimumViewRows, showRows), showRows);
    const double part = (x - lanes.left) / std::max(1, lanes.width);
    // The anchor keeps its share of the width: in a view of 0 to 800 with the pointer a quarter
    // in, the anchor is row 200, and a factor of 0.5 gives 100 to 500, where row 200 is again a
    // quarter in.
    return clampView(TimelineView{anchor - part * span, anchor - part * span + span}, showRows);
}

TimelineView scrollTimeline(const TimelineView& view, double rows, double showRows)
{
    // Both ends move by the same amount, so a scroll against an end of the show stops there
    // without changing the zoom.
    return clampView(TimelineView{view.from + rows, view.to + rows}, showRows);
}

TimelineView followRow(const TimelineView& view, double row, double showRows)
{
    if (row >= view.from && row <= view.to) return view;
    const double span = view.to - view.from;
    // A twentieth of the span stays to the left of the row: with a span of 400, row 1000 gives 980
    // to 1380. Near the show's end clampView moves the view back, and the row then stands further
    // right.
    return clampView(TimelineView{row - span * 0.05, row + span * 0.95}, showRows);
}

std::vector<LaneSpan> captionSpans(const Track* textindex, const TimelineView& view, const sf::IntRect& lanes)
{
    std::vector<LaneSpan> spans;
    // What the caption step shows at the first column depends on the rows before it.
    int32_t shown = 0;
    const double first = columnRow(view, lanes, 0);
    if (textindex != nullptr) {
        // The row is limited before the cast, as converting a double outside the range of int32_t
        // is undefined.
        const int32_t last = floorKeyIndex(textindex, static_cast<int32_t>(std::clamp(first, -2e9, 2e9)));
        // The keys are replayed up to the first column, since an index out of range keeps the
        // caption before it: after keys of 5 and then 70, caption 5 is still shown.
        for (int32_t k = 0; k <= last; ++k) {
            const int32_t index = truncateToInt32(textindex->keys[static_cast<size_t>(k)].value);
            if (index >= 0 && index < subtitleLineCount) shown = index;
        }
    }
    for (int x = 0; x < lanes.width; ++x) {
        const int32_t index = truncateToInt32(trackValue(textindex, columnRow(view, lanes, x)));
        if (index >= 0 && index < subtitleLineCount) shown = index;
        // An index of 0 has passed the range test above and cleared the caption; here it only
        // leaves a gap between spans.
        if (shown == 0) continue;
        // The span must also end at this column. Without that test a caption shown again after a
        // gap would be stretched across the gap.
        if (!spans.empty() && spans.back().x1 == x && spans.back().value == shown)
            spans.back().x1 = x + 1;
        else
            spans.push_back(LaneSpan{x, x + 1, shown, 0});
    }
    return spans;
}

std::vector<LaneSpan> pictureSpans(const Track* pic, const Track* picalpha, int pictures, const SceneRows& scenes,
                                   const TimelineView& view, const sf::IntRect& lanes)
{
    std::vector<LaneSpan> spans;
    for (int x = 0; x < lanes.width; ++x) {
        const double row = columnRow(view, lanes, x);
        const int32_t number = truncateToInt32(trackValue(pic, row));
        if (number < 1 || number > pictures) continue;
        // The logotype's rows are tested first, because there the blend does not matter.
        const int kind = inLogotype(scenes, row)                                    ? pictureNotDrawn
            : pictureBlendsByMinimum(static_cast<float>(trackValue(picalpha, row))) ? pictureMin
                                                                                    : pictureAdd;
        // The kind must match as well, so one picture whose "picalpha" changes the blend halfway
        // gives two spans side by side.
        if (!spans.empty() && spans.back().x1 == x && spans.back().value == number && spans.back().kind == kind)
            spans.back().x1 = x + 1;
        else
            spans.push_back(LaneSpan{x, x + 1, number, kind});
    }
    return spans;
}

std::vector<WaveColumn> waveColumns(const MusicEnvelope& envelope, double rowsPerSecond, const TimelineView& view,
                                    const sf::IntRect& lanes)
{
    // Columns start at (0, 0), so those skipped below read as silence.
    std::vector<WaveColumn> columns(static_cast<size_t>(std::max(0, lanes.width)));
    // At 100 buckets and 50 rows a second, each row covers 2 buckets.
    const double bucketsPerRow = envelope.bucketsPerSecond / rowsPerSecond;
    const auto buckets = static_cast<double>(envelope.low.size());
    for (int x = 0; x < lanes.width; ++x) {
        const double first = std::floor(columnRow(view, lanes, x) * bucketsPerRow);
        // At least the bucket under the column, however far the view is zoomed in.
        const double last = std::max(first + 1.0, std::floor(columnRow(view, lanes, x + 1) * bucketsPerRow));
        // Columns wholly before or after the music are left out before the casts to size_t, which
        // could not hold a negative bucket.
        if (last <= 0.0 || first >= buckets) continue;
        const auto begin = static_cast<size_t>(std::max(0.0, first));
        const auto end = static_cast<size_t>(std::min(buckets, last));
        WaveColumn& column = columns[static_cast<size_t>(x)];
        column.low = *std::min_element(envelope.low.begin() + static_cast<std::ptrdiff_t>(begin),
                                       envelope.low.begin() + static_cast<std::ptrdiff_t>(end));
        // The range was limited by the size of envelope.low, so envelope.high must hold as many
        // buckets.
        column.high = *std::max_element(envelope.high.begin() + static_cast<std::ptrdiff_t>(begin),
                                        envelope.high.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return columns;
}

GridLines gridLines(const TimelineView& view, const sf::IntRect& lanes, const Tempo& tempo)
{
    const double pixelsPerRow = lanes.width / (view.to - view.from);
    // With 800 rows over 400 pixels a row is half a pixel: a beat of 8 rows takes 4 pixels and is
    // not drawn, a bar of 32 rows takes 16 and is.
    return GridLines{pixelsPerRow * tempo.rowsPerBeat >= 6.0, pixelsPerRow * rowsPerBarOf(tempo) >= 6.0};
}

double rulerStep(const TimelineView& view, const sf::IntRect& lanes, const Tempo& tempo)
{
    const double pixelsPerRow = lanes.width / (view.to - view.from);
    if (pixelsPerRow * tempo.rowsPerBeat >= 60.0) return tempo.rowsPerBeat;
    // Doubling keeps the labels on bar lines. At half a pixel a row, a bar of 32 rows grows from
    // 16 pixels to 32, 64 and 128, so every eighth bar is labelled.
    double step = rowsPerBarOf(tempo);
    while (step * pixelsPerRow < 90.0) step *= 2.0;
    return step;
}

CurveScale curveScale(const Track* track, const TimelineView& view, const sf::IntRect& curve)
{
    // The bounds start inside out, so the first finite value sets both, and low above high
    // afterwards means that none was found.
    double low = INFINITY;
    double high = -INFINITY;
    auto take = [&](double value) {
        // One infinite value would stretch the scale until no curve could be drawn on it.
        if (!std::isfinite(value)) return;
        low = std::min(low, value);
        high = std::max(high, value);
    };
    // The last column is included, so the value at the right edge of the view counts too.
    for (int x = 0; x <= curve.width; ++x) take(trackValue(track, columnRow(view, curve, x)));
    // Zoomed out, a short peak can fall between two sampled columns; taking the keys in view as
    // well keeps their points inside the graph.
    if (track != nullptr)
        for (const TrackKey& key : track->keys)
            if (key.row >= view.from && key.row <= view.to) take(key.value);
    if (!(low <= high)) return CurveScale{};
    // The limit grows with the values, as a tiny difference between large numbers is only
    // rounding. It also keeps yOfValue from dividing by zero.
    if (high - low < 1e-6 * std::max(1.0, std::fabs(high))) return CurveScale{low - 1.0, high + 1.0};
    // Values from 0 to 10 give a scale from -0.8 to 10.8.
    const double margin = (high - low) * 0.08;
    return CurveScale{low - margin, high + margin};
}

double yOfValue(const CurveScale& scale, const sf::IntRect& curve, double value)
{
    // Screen y grows downwards, so the height is taken off the foot: on a scale of 0 to 10 in a
    // graph 200 high with its top at 100, the value 2.5 lies at 300 - 50 = 250.
    return curve.top + curve.height - (value - scale.low) / (scale.high - scale.low) * curve.height;
}

double valueAtY(const CurveScale& scale, const sf::IntRect& curve, double y)
{
    // The inverse of yOfValue. The graph must have a height, and a y outside it gives a value
    // beyond the scale.
    return scale.low + (curve.top + curve.height - y) / curve.height * (scale.high - scale.low);
}

int32_t snapRow(double row, bool free, int rowsPerBeat)
{
    // On beats of 8 rows, row 13 goes to 16 and row 11 to 8; row 12, halfway, is rounded away from
    // zero to 16.
    const double snapped = free ? std::round(row) : std::round(row / rowsPerBeat) * rowsPerBeat;
    return static_cast<int32_t>(std::clamp(snapped, -2147483648.0, 2147483647.0));
}

int32_t keyAtPlayhead(const Track* track, double row, int rowsPerBeat)
{
    if (track == nullptr) return -1;
    int32_t nearest = -1;
    double distance = rowsPerBeat / 2.0;
    for (size_t k = 0; k < track->keys.size(); ++k) {
        const double d = std::fabs(track->keys[k].row - row);
        // A key exactly half a beat away still counts, and of two equally near the later one wins:
        // at row 12, with keys on 8 and 16, it is the one on 16.
        if (d <= distance) {
            nearest = static_cast<int32_t>(k);
            distance = d;
        }
    }
    return nearest;
}

int32_t keyAtPoint(const Track* track, const TimelineView& view, const TimelineLayout& layout, const CurveScale& scale,
                   double x, double y)
{
    // A hidden graph is an empty rectangle that contains no point, so the divisions by its size
    // further down are not reached.
    if (track == nullptr || !layout.graph.contains(static_cast<int>(x), static_cast<int>(y))) return -1;
    int32_t nearest = -1;
    double best = 6.0 * 6.0;
    for (size_t k = 0; k < track->keys.size(); ++k) {
        const double dx = xOfRow(view, layout.graph, track->keys[k].row) - x;
        const double dy = yOfValue(scale, layout.graph, track->keys[k].value) - y;
        // Squared distances are compared, which needs no root: a point 5 and 3 pixels off gives 34
        // and is hit, 5 and 4 gives 41 and is missed.
        if (dx * dx + dy * dy <= best) {
            best = dx * dx + dy * dy;
            nearest = static_cast<int32_t>(k);
        }
    }
    return nearest;
}

float trackStep(const Track* track, const ScriptNotes& notes, const std::string& name)
{
    for (const auto& [trackName, step] : notes.trackSteps)
        if (trackName == name) return step;
    double size = 0.0;
    bool whole = true;
    if (track != nullptr)
        for (const TrackKey& key : track->keys) {
            // Values that are not finite are passed over, as an infinite size would make the step
            // infinite.
            if (!std::isfinite(key.value)) continue;
            size = std::max(size, static_cast<double>(std::fabs(key.value)));
            whole = whole && key.value == std::floor(key.value);
        }
    if (whole && size >= 1.0) return 1.0f;
    // Reached by a track without keys or with zeros alone; it has to come before the logarithm,
    // which has no finite value at 0.
    if (size == 0.0) return 0.1f;
    // A largest value of 0.5 gives a step of 0.01, one of 250.5 a step of 10.
    return static_cast<float>(std::pow(10.0, std::floor(std::log10(size)) - 1.0));
}

int32_t nextInterpolation(int32_t interpolation)
{
    // Ramp is left out of the range, so it falls to Step along with values outside the cycle.
    return interpolation >= Step && interpolation < Ramp ? interpolation + 1 : Step;
}

int trackAtPoint(const TimelineLayout& layout, double x, double y)
{
    // The names column is as high as the band, so it is trackRowAt that turns away points beside
    // the ruler, the lanes and the graph.
    return layout.names.contains(static_cast<int>(x), static_cast<int>(y)) ? trackRowAt(layout, y) : -1;
}

int markSize(const TimelineLayout& layout)
{
    // Setting the lowest bit makes the size odd, which gives a mark a middle column: rows of 12
    // give 11, rows of 16 give 15.
    return std::max(7, (layout.rowHeight - 2) | 1);
}

std::vector<KeyMark> keyMarks(const Track* track, const TimelineView& view, const TimelineLayout& layout)
{
    std::vector<KeyMark> marks;
    if (track == nullptr) return marks;
    const int size = markSize(layout);
    for (size_t k = 0; k < track->keys.size(); ++k) {
        const double row = track->keys[k].row;
        if (row < view.from || row > view.to) continue;
        const double x = xOfRow(view, layout.sheet, row);
        // A key within a mark's width of the first key of the mark before joins it.
        if (!marks.empty() && x - marks.back().x0 < size) {
            // The distance is measured from x0, not from the last key joined, so a dense run does
            // not grow into one endless mark. At size 11, keys at 0, 8 and 12 give two marks, the
            // second starting at 12.
            marks.back().x1 = x;
            ++marks.back().count;
        } else {
            // Keys are visited in order, so those of a mark are neighbours, and the first index
            // with a count is enough to name them.
            marks.push_back(KeyMark{x, x, k, 1});
        }
    }
    return marks;
}

std::optional<MarkHit> keyMarkAt(const ShowTracks& tracks, const TimelineView& view, const TimelineLayout& layout,
                                 double x, double y)
{
    const int line = trackRowAt(layout, y);
    if (line < 0 || !layout.sheet.contains(static_cast<int>(x), static_cast<int>(y))) return std::nullopt;
    const Track* track = trackAt(tracks, line);
    if (track == nullptr) return std::nullopt;
    // Half a mark, and a pixel to spare: a press on its outline is on it.
    const double reach = markSize(layout) / 2 + 1.0;
    const std::vector<KeyMark> marks = keyMarks(track, view, layout);
    const KeyMark* nearest = nullptr;
    double best = reach;
    for (const KeyMark& mark : marks) {
        // Anywhere between the first and the last key of a joined mark the distance is zero.
        const double d = x < mark.x0 ? mark.x0 - x : x > mark.x1 ? x - mark.x1 : 0.0;
        if (d <= best) {
            best = d;
            nearest = &mark;
        }
    }
    if (nearest == nullptr) return std::nullopt;
    MarkHit hit;
    hit.row = track->keys[nearest->first].row;
    // Keys are handed on by track name and row rather than by index, the form a KeySelection
    // holds.
    for (size_t k = nearest->first; k < nearest->first + nearest->count; ++k)
        hit.keys.insert({trackNameAt(tracks, line), track->keys[k].row});
    return hit;
}

KeySelection keysInRectangle(const ShowTracks& tracks, const TimelineView& view, const TimelineLayout& layout,
                             double x0, double y0, double x1, double y1)
{
    KeySelection keys;
    const double half = markSize(layout) / 2;
    // Widening the rectangle by half a mark lets the test below use the key's column alone, and
    // min and max allow a drag in any direction.
    const double left = std::min(x0, x1) - half;
    const double right = std::max(x0, x1) + half;
    for (int line = layout.firstTrack; line < layout.firstTrack + layout.rowCount; ++line) {
        const double middle = trackRowTop(layout, line) + layout.rowHeight / 2;
        if (middle + half < std::min(y0, y1) || middle - half > std::max(y0, y1)) continue;
        const Track* track = trackAt(tracks, line);
        if (track == nullptr) continue;
        // Keys are tested one by one, not through keyMarks, so a rectangle may take just some of
        // the keys that are drawn as one mark.
        for (const TrackKey& key : track->keys) {
            if (key.row < view.from || key.row > view.to) continue;
            const double x = xOfRow(view, layout.sheet, key.row);
            if (x >= left && x <= right) keys.insert({trackNameAt(tracks, line), key.row});
        }
    }
    return keys;
}

namespace {

// Every window of the lane, with the reference that names it.
std::vector<std::pair<SceneWindowRef, RowWindow>> laneWindows(const SceneRows& scenes)
{
    std::vector<std::pair<SceneWindowRef, RowWindow>> windows;
    for (size_t i = 0; i < scenes.clears.size(); ++i)
        windows.push_back({SceneWindowRef{false, static_cast<int>(i), false}, scenes.clears[i]});
    if (scenes.logotype) windows.push_back({SceneWindowRef{true, 0, false}, *scenes.logotype});
    return windows;
}

}  // namespace

std::optional<SceneWindowRef> windowBoundAt(const SceneRows& scenes, const TimelineView& view,
                                            const TimelineLayout& layout, double x, double y)
{
    if (!layout.windows.contains(static_cast<int>(x), static_cast<int>(y))) return std::nullopt;
    std::optional<SceneWindowRef> nearest;
    double best = windowGrip;
    for (const auto& [ref, window] : laneWindows(scenes)) {
        for (const bool last : {false, true}) {
            const double bound = xOfRow(view, layout.windows, last ? window.last : window.first);
            // On equal distance the later bound wins: a window whose two bounds fall on the same
            // column is taken by its last one, and the logotype, listed last, goes before a clear.
            if (std::fabs(bound - x) <= best) {
                best = std::fabs(bound - x);
                nearest = SceneWindowRef{ref.logotype, ref.clear, last};
            }
        }
    }
    return nearest;
}

std::optional<SceneWindowRef> windowAt(const SceneRows& scenes, const TimelineView& view, const TimelineLayout& layout,
                                       double x, double y)
{
    if (!layout.windows.contains(static_cast<int>(x), static_cast<int>(y))) return std::nullopt;
    // As the lane draws them (from the first row to the last, two pixels at the least), and a
    // pixel to spare on either side: a clear of a beat is two pixels wide with the whole show
    // in view. The clears first, as a clear drawn over the logotype is the one the pointer is on.
    const auto under = [&](const RowWindow& window) {
        const double x0 = xOfRow(view, layout.windows, window.first);
        return x >= x0 - 1.0 && x <= std::max(x0 + 2.0, xOfRow(view, layout.windows, window.last)) + 1.0;
    };
    for (const auto& [ref, window] : laneWindows(scenes))
        if (!ref.logotype && under(window)) return ref;
    if (scenes.logotype && under(*scenes.logotype)) return SceneWindowRef{true, 0, false};
    return std::nullopt;
}

RowWindow windowWithBound(const SceneRows& scenes, const SceneWindowRef& ref, int32_t row)
{
    // The window is a copy, so the scenes stay as they are. A clear index outside the list makes
    // at() throw, while a missing logotype gives a default window.
    RowWindow window =
        ref.logotype ? scenes.logotype.value_or(RowWindow{}) : scenes.clears.at(static_cast<size_t>(ref.clear));
    // For a window from 100 to 200, moving the last row to 80 leaves it on 100, moving the first
    // to 250 leaves it on 200, and moving the first to -5 puts it on 0.
    if (ref.last)
        window.last = std::max<double>(row, window.first);
    else
        window.first = std::min<double>(std::max(row, 0), window.last);
    return window;
}
