#include "timeline.h"

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/VertexArray.hpp>
#include <SFML/Graphics/View.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "captions.h"
#include "gl.h"
#include "gpu_resources.h"
#include "render_passes.h"
#include "rows.h"
#include "sync.h"

namespace {

// The lane heights as shares of the band below the ruler; the curve takes what is left.
constexpr double rulerShare = 0.07;
constexpr double waveShare = 0.20;
constexpr double captionShare = 0.08;
constexpr double pictureShare = 0.08;
constexpr double windowShare = 0.05;
constexpr double markerShare = 0.07;

sf::IntRect below(const sf::IntRect& above, int height)
{
    return sf::IntRect(above.left, above.top + above.height, above.width, height);
}

int share(int height, double part)
{
    return std::max(1, static_cast<int>(std::lround(height * part)));
}

TimelineView clampView(TimelineView view, double showRows)
{
    const double span = std::clamp(view.to - view.from, std::min(minimumViewRows, showRows), showRows);
    view.from = std::clamp(view.from, 0.0, std::max(0.0, showRows - span));
    view.to = view.from + span;
    return view;
}

// The row of the left edge of column `x` of the lanes (x from 0).
double columnRow(const TimelineView& view, const sf::IntRect& lanes, int x)
{
    return rowAtX(view, lanes, lanes.left + x);
}

}  // namespace

TimelineLayout timelineLayout(int width, int height)
{
    TimelineLayout layout;
    const int bandHeight = std::clamp(height * 36 / 100, std::min(height, 60), height);
    layout.band = sf::IntRect(0, height - bandHeight, width, bandHeight);
    const int listWidth = std::min(200, width / 5);
    layout.list = sf::IntRect(0, layout.band.top, listWidth, bandHeight);
    layout.listLineHeight = static_cast<float>(bandHeight) / static_cast<float>(showTrackCount);
    layout.lanes = sf::IntRect(listWidth, layout.band.top, width - listWidth, bandHeight);
    const int x = layout.lanes.left;
    const int w = layout.lanes.width;
    layout.ruler = sf::IntRect(x, layout.band.top, w, share(bandHeight, rulerShare));
    layout.wave = below(layout.ruler, share(bandHeight, waveShare));
    layout.captions = below(layout.wave, share(bandHeight, captionShare));
    layout.pictures = below(layout.captions, share(bandHeight, pictureShare));
    layout.windows = below(layout.pictures, share(bandHeight, windowShare));
    layout.markers = below(layout.windows, share(bandHeight, markerShare));
    const int curveTop = layout.markers.top + layout.markers.height;
    layout.curve = sf::IntRect(x, curveTop, w, std::max(1, height - curveTop));
    return layout;
}

double showLengthRows(const ShowTracks& tracks, double musicRows)
{
    if (musicRows > 0.0) return musicRows;
    double last = 0.0;
    for (const ShowTrackEntry& entry : showTrackTable) {
        const Track* track = tracks.*entry.field;
        if (track != nullptr && !track->keys.empty())
            last = std::max(last, static_cast<double>(track->keys.back().row));
    }
    return last + rowsPerBar;
}

TimelineView wholeShowView(double showRows)
{
    return TimelineView{0.0, showRows};
}

double rowAtX(const TimelineView& view, const sf::IntRect& lanes, double x)
{
    return view.from + (x - lanes.left) * (view.to - view.from) / std::max(1, lanes.width);
}

double xOfRow(const TimelineView& view, const sf::IntRect& lanes, double row)
{
    return lanes.left + (row - view.from) * std::max(1, lanes.width) / (view.to - view.from);
}

TimelineView zoomTimeline(const TimelineView& view, const sf::IntRect& lanes, double x, double factor, double showRows)
{
    const double anchor = rowAtX(view, lanes, x);
    const double span = std::clamp((view.to - view.from) * factor, std::min(minimumViewRows, showRows), showRows);
    const double part = (x - lanes.left) / std::max(1, lanes.width);
    return clampView(TimelineView{anchor - part * span, anchor - part * span + span}, showRows);
}

TimelineView scrollTimeline(const TimelineView& view, double rows, double showRows)
{
    return clampView(TimelineView{view.from + rows, view.to + rows}, showRows);
}

TimelineView followRow(const TimelineView& view, double row, double showRows)
{
    if (row >= view.from && row <= view.to) return view;
    const double span = view.to - view.from;
    return clampView(TimelineView{row - span * 0.05, row + span * 0.95}, showRows);
}

std::vector<LaneSpan> captionSpans(const Track* textindex, const TimelineView& view, const sf::IntRect& lanes)
{
    std::vector<LaneSpan> spans;
    // What the caption step shows at the first column depends on the rows before it.
    int32_t shown = 0;
    const double first = columnRow(view, lanes, 0);
    if (textindex != nullptr) {
        const int32_t last = floorKeyIndex(textindex, static_cast<int32_t>(std::clamp(first, -2e9, 2e9)));
        for (int32_t k = 0; k <= last; ++k) {
            const int32_t index = truncateToInt32(textindex->keys[static_cast<size_t>(k)].value);
            if (index >= 0 && index < subtitleLineCount) shown = index;
        }
    }
    for (int x = 0; x < lanes.width; ++x) {
        const int32_t index = truncateToInt32(trackValue(textindex, columnRow(view, lanes, x)));
        if (index >= 0 && index < subtitleLineCount) shown = index;
        if (shown == 0) continue;
        if (!spans.empty() && spans.back().x1 == x && spans.back().value == shown)
            spans.back().x1 = x + 1;
        else
            spans.push_back(LaneSpan{x, x + 1, shown, 0});
    }
    return spans;
}

std::vector<LaneSpan> pictureSpans(const Track* pic, const Track* picalpha, const TimelineView& view,
                                   const sf::IntRect& lanes)
{
    std::vector<LaneSpan> spans;
    for (int x = 0; x < lanes.width; ++x) {
        const double row = columnRow(view, lanes, x);
        const int32_t number = truncateToInt32(trackValue(pic, row));
        if (number < 1 || number > pictureCount) continue;
        const int kind = inLogotypeWindow(row)                                      ? pictureNotDrawn
            : pictureBlendsByMinimum(static_cast<float>(trackValue(picalpha, row))) ? pictureMin
                                                                                    : pictureAdd;
        if (!spans.empty() && spans.back().x1 == x && spans.back().value == number && spans.back().kind == kind)
            spans.back().x1 = x + 1;
        else
            spans.push_back(LaneSpan{x, x + 1, number, kind});
    }
    return spans;
}

std::vector<WaveColumn> waveColumns(const MusicEnvelope& envelope, const TimelineView& view, const sf::IntRect& lanes)
{
    std::vector<WaveColumn> columns(static_cast<size_t>(std::max(0, lanes.width)));
    const double bucketsPerRow = envelope.bucketsPerRow;
    const auto buckets = static_cast<double>(envelope.low.size());
    for (int x = 0; x < lanes.width; ++x) {
        const double first = std::floor(columnRow(view, lanes, x) * bucketsPerRow);
        // At least the bucket under the column, however far the view is zoomed in.
        const double last = std::max(first + 1.0, std::floor(columnRow(view, lanes, x + 1) * bucketsPerRow));
        if (last <= 0.0 || first >= buckets) continue;
        const auto begin = static_cast<size_t>(std::max(0.0, first));
        const auto end = static_cast<size_t>(std::min(buckets, last));
        WaveColumn& column = columns[static_cast<size_t>(x)];
        column.low = *std::min_element(envelope.low.begin() + static_cast<std::ptrdiff_t>(begin),
                                       envelope.low.begin() + static_cast<std::ptrdiff_t>(end));
        column.high = *std::max_element(envelope.high.begin() + static_cast<std::ptrdiff_t>(begin),
                                        envelope.high.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return columns;
}

GridLines gridLines(const TimelineView& view, const sf::IntRect& lanes)
{
    const double pixelsPerRow = lanes.width / (view.to - view.from);
    return GridLines{pixelsPerRow * rowsPerBeat >= 6.0, pixelsPerRow * rowsPerBar >= 6.0};
}

double rulerStep(const TimelineView& view, const sf::IntRect& lanes)
{
    const double pixelsPerRow = lanes.width / (view.to - view.from);
    if (pixelsPerRow * rowsPerBeat >= 60.0) return rowsPerBeat;
    double step = rowsPerBar;
    while (step * pixelsPerRow < 90.0) step *= 2.0;
    return step;
}

CurveScale curveScale(const Track* track, const TimelineView& view, const sf::IntRect& curve)
{
    double low = INFINITY;
    double high = -INFINITY;
    auto take = [&](double value) {
        if (!std::isfinite(value)) return;
        low = std::min(low, value);
        high = std::max(high, value);
    };
    for (int x = 0; x <= curve.width; ++x) take(trackValue(track, columnRow(view, curve, x)));
    if (track != nullptr)
        for (const TrackKey& key : track->keys)
            if (key.row >= view.from && key.row <= view.to) take(key.value);
    if (!(low <= high)) return CurveScale{};
    if (high - low < 1e-6 * std::max(1.0, std::fabs(high))) return CurveScale{low - 1.0, high + 1.0};
    const double margin = (high - low) * 0.08;
    return CurveScale{low - margin, high + margin};
}

double yOfValue(const CurveScale& scale, const sf::IntRect& curve, double value)
{
    return curve.top + curve.height - (value - scale.low) / (scale.high - scale.low) * curve.height;
}

double valueAtY(const CurveScale& scale, const sf::IntRect& curve, double y)
{
    return scale.low + (curve.top + curve.height - y) / curve.height * (scale.high - scale.low);
}

int32_t snapRow(double row, bool free)
{
    const double snapped = free ? std::round(row) : std::round(row / rowsPerBeat) * rowsPerBeat;
    return static_cast<int32_t>(std::clamp(snapped, -2147483648.0, 2147483647.0));
}

int32_t keyAtPlayhead(const Track* track, double row)
{
    if (track == nullptr) return -1;
    int32_t nearest = -1;
    double distance = rowsPerBeat / 2.0;
    for (size_t k = 0; k < track->keys.size(); ++k) {
        const double d = std::fabs(track->keys[k].row - row);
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
    if (track == nullptr || !layout.curve.contains(static_cast<int>(x), static_cast<int>(y))) return -1;
    int32_t nearest = -1;
    double best = 6.0 * 6.0;
    for (size_t k = 0; k < track->keys.size(); ++k) {
        const double dx = xOfRow(view, layout.curve, track->keys[k].row) - x;
        const double dy = yOfValue(scale, layout.curve, track->keys[k].value) - y;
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
            if (!std::isfinite(key.value)) continue;
            size = std::max(size, static_cast<double>(std::fabs(key.value)));
            whole = whole && key.value == std::floor(key.value);
        }
    if (whole && size >= 1.0) return 1.0f;
    if (size == 0.0) return 0.1f;
    return static_cast<float>(std::pow(10.0, std::floor(std::log10(size)) - 1.0));
}

int32_t nextInterpolation(int32_t interpolation)
{
    return interpolation >= Step && interpolation < Ramp ? interpolation + 1 : Step;
}

int trackAtPoint(const TimelineLayout& layout, double x, double y)
{
    if (!layout.list.contains(static_cast<int>(x), static_cast<int>(y))) return -1;
    const int index = static_cast<int>((y - layout.list.top) / layout.listLineHeight);
    return index >= 0 && index < showTrackCount ? index : -1;
}

// ---------------------------------------------------------------------------------------------
// Drawing. Shapes are gathered into one vertex array of quads and one of lines, and every text
// into one array of glyph quads at one character size, so that the whole timeline is three
// draws: the software renderer pays for each draw as much as for many of its pixels.

namespace {

struct Painter {
    sf::VertexArray quads{sf::Quads};
    sf::VertexArray lines{sf::Lines};
    sf::VertexArray glyphs{sf::Quads};
    std::vector<std::pair<sf::IntRect, sf::Color>> clears;  // opaque rectangles, first
    const sf::Font* font = nullptr;
    unsigned size = 10;  // of every text

    void box(float x, float y, float w, float h, sf::Color colour)
    {
        quads.append(sf::Vertex({x, y}, colour));
        quads.append(sf::Vertex({x + w, y}, colour));
        quads.append(sf::Vertex({x + w, y + h}, colour));
        quads.append(sf::Vertex({x, y + h}, colour));
    }
    void box(const sf::IntRect& r, sf::Color colour)
    {
        box(static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.width),
            static_cast<float>(r.height), colour);
    }
    void line(float x0, float y0, float x1, float y1, sf::Color colour)
    {
        lines.append(sf::Vertex({x0, y0}, colour));
        lines.append(sf::Vertex({x1, y1}, colour));
    }
    void vertical(float x, const sf::IntRect& r, sf::Color colour)
    {
        line(x + 0.5f, static_cast<float>(r.top), x + 0.5f, static_cast<float>(r.top + r.height), colour);
    }
    // The width of a text (ISO 8859-1, as the captions are, one line).
    float advance(const std::string& string) const
    {
        float width = 0.0f;
        for (const char c : string) width += font->getGlyph(static_cast<unsigned char>(c), size, false).advance;
        return width;
    }
    // A text whose top left is at (x, y), cut to what fits in `width` pixels (0: not cut).
    void text(const std::string& string, float x, float y, sf::Color colour, float width = 0.0f)
    {
        float pen = std::round(x);
        const float baseline = std::round(y + 0.8f * static_cast<float>(size));
        for (const char c : string) {
            const sf::Glyph& glyph = font->getGlyph(static_cast<unsigned char>(c), size, false);
            if (width > 0.0f && pen + glyph.advance > x + width) return;
            const sf::FloatRect& b = glyph.bounds;
            const sf::IntRect& t = glyph.textureRect;
            const float left = pen + b.left;
            const float top = baseline + b.top;
            const auto u0 = static_cast<float>(t.left);
            const auto v0 = static_cast<float>(t.top);
            const auto u1 = static_cast<float>(t.left + t.width);
            const auto v1 = static_cast<float>(t.top + t.height);
            glyphs.append(sf::Vertex({left, top}, colour, {u0, v0}));
            glyphs.append(sf::Vertex({left + b.width, top}, colour, {u1, v0}));
            glyphs.append(sf::Vertex({left + b.width, top + b.height}, colour, {u1, v1}));
            glyphs.append(sf::Vertex({left, top + b.height}, colour, {u0, v1}));
            pen += glyph.advance;
        }
    }
};

// The band is opaque: it is cleared rather than blended over the frame, which costs the
// software renderer next to nothing, where blending a third of the window would cost
// milliseconds.
const sf::Color background(16, 18, 24);
const sf::Color laneBackground(28, 30, 37);
const sf::Color labelColour(220, 222, 230);
const sf::Color dimLabel(150, 154, 166);
const sf::Color captionColour(200, 170, 60);
const sf::Color pictureColours[] = {sf::Color(70, 120, 210), sf::Color(220, 120, 50), sf::Color(90, 90, 100)};
const sf::Color logotypeColour(150, 80, 200);
const sf::Color clearColour(235, 235, 235);
const sf::Color markerColour(90, 220, 150);
const sf::Color curveColour(255, 220, 90);
const sf::Color playheadColour(255, 70, 70);

std::string firstWords(const char* text, size_t count)
{
    std::string words;
    size_t taken = 0;
    for (const char* c = text; *c != '\0' && taken < count; ++c) {
        const bool blank = *c == ' ' || *c == '\n';
        if (blank && !words.empty() && words.back() != ' ') {
            ++taken;
            if (taken < count) words += ' ';
        } else if (!blank) {
            words += *c;
        }
    }
    return words;
}

void drawRuler(Painter& p, const TimelineState& s)
{
    const TimelineLayout& l = s.layout;
    const double step = rulerStep(s.view, l.lanes);
    for (double row = std::ceil(s.view.from / step) * step; row <= s.view.to; row += step) {
        const float x = static_cast<float>(std::floor(xOfRow(s.view, l.lanes, row)));
        p.vertical(x, l.ruler, dimLabel);
        // The row, as the script writes it, and the time.
        const auto seconds = static_cast<int>(row / rowsPerSecond);
        char label[64];
        std::snprintf(label, sizeof label, "%.0f  %d:%02d", row, seconds / 60, seconds % 60);
        p.text(label, x + 3.0f, static_cast<float>(l.ruler.top), dimLabel);
    }
}

void drawSpans(Painter& p, const sf::IntRect& r, const std::vector<LaneSpan>& spans, bool pictures)
{
    for (const LaneSpan& span : spans) {
        const sf::Color colour = pictures ? pictureColours[std::clamp(span.kind, 0, 2)] : captionColour;
        const float x = static_cast<float>(r.left + span.x0);
        const float w = static_cast<float>(span.x1 - span.x0);
        p.box(x, static_cast<float>(r.top + 1), std::max(1.0f, w - 1.0f), static_cast<float>(r.height - 2), colour);
        if (w >= 12.0f)
            p.text(std::to_string(span.value), x + 2.0f, static_cast<float>(r.top + 1), sf::Color::Black, w - 3.0f);
    }
}

void drawWindows(Painter& p, const TimelineState& s)
{
    const sf::IntRect& r = s.layout.windows;
    auto window = [&](const RowWindow& w, sf::Color colour) {
        const double x0 = xOfRow(s.view, r, w.first);
        const double x1 = std::max(x0 + 2.0, xOfRow(s.view, r, w.last));
        if (x1 < r.left || x0 > r.left + r.width) return;
        const double left = std::max<double>(x0, r.left);
        p.box(static_cast<float>(left), static_cast<float>(r.top + 1),
              static_cast<float>(std::min<double>(x1, r.left + r.width) - left), static_cast<float>(r.height - 2),
              colour);
    };
    window(logotypeWindow, logotypeColour);
    for (const RowWindow& clear : feedbackClearWindows) window(clear, clearColour);
}

void drawMarkers(Painter& p, const TimelineState& s)
{
    const sf::IntRect& r = s.layout.markers;
    if (s.notes == nullptr) return;
    const sf::IntRect reach(r.left, r.top, r.width, s.layout.lanes.top + s.layout.lanes.height - r.top);
    std::vector<ScriptMarker> markers = s.notes->markers;
    std::stable_sort(markers.begin(), markers.end(),
                     [](const ScriptMarker& a, const ScriptMarker& b) { return a.row < b.row; });
    for (size_t i = 0; i < markers.size(); ++i) {
        const ScriptMarker& marker = markers[i];
        if (marker.row < s.view.from || marker.row > s.view.to) continue;
        const float x = static_cast<float>(std::floor(xOfRow(s.view, r, marker.row)));
        p.vertical(x, reach, sf::Color(markerColour.r, markerColour.g, markerColour.b, 120));
        // A name stops short of the next marker's line.
        const float next = i + 1 < markers.size() ? static_cast<float>(xOfRow(s.view, r, markers[i + 1].row))
                                                  : static_cast<float>(r.left + r.width);
        if (next - x > 8.0f)
            p.text(marker.name, x + 3.0f, static_cast<float>(r.top + 1), markerColour, next - x - 5.0f);
    }
}

// The curve's label, its keys' points and a dragged point; the curve itself is in the layer.
void drawCurve(Painter& p, const TimelineState& s)
{
    const sf::IntRect& r = s.layout.curve;
    const Track* track = s.tracks->*showTrackTable[s.selected].field;
    const CurveScale scale = curveScale(track, s.view, r);
    char label[64];
    std::snprintf(label, sizeof label, "%s  %.4g .. %.4g", showTrackTable[s.selected].name, scale.low, scale.high);
    p.text(label, static_cast<float>(r.left + 4), static_cast<float>(r.top + 2), curveColour);
    if (track == nullptr) return;
    for (const TrackKey& key : track->keys) {
        if (key.row < s.view.from || key.row > s.view.to || !std::isfinite(key.value)) continue;
        const float x = static_cast<float>(xOfRow(s.view, r, key.row));
        const float y = static_cast<float>(yOfValue(scale, r, key.value));
        p.box(x - 3.0f, y - 3.0f, 7.0f, 7.0f, sf::Color::Black);
        p.box(x - 2.0f, y - 2.0f, 5.0f, 5.0f, curveColour);
    }
    if (s.dragging) {
        const float x = static_cast<float>(xOfRow(s.view, r, s.dragRow));
        const float y = static_cast<float>(yOfValue(scale, r, s.dragValue));
        p.box(x - 4.0f, y - 4.0f, 9.0f, 9.0f, sf::Color::White);
        std::snprintf(label, sizeof label, "%d  %.4g", s.dragRow, static_cast<double>(s.dragValue));
        p.text(label, x + 7.0f, y - 14.0f, sf::Color::White);
    }
}

void drawList(Painter& p, const TimelineState& s)
{
    const TimelineLayout& l = s.layout;
    const float width = static_cast<float>(l.list.width - 6);
    for (int i = 0; i < showTrackCount; ++i) {
        const float y = static_cast<float>(l.list.top) + l.listLineHeight * static_cast<float>(i);
        if (i == s.selected)
            p.box(static_cast<float>(l.list.left), y, static_cast<float>(l.list.width), l.listLineHeight,
                  sf::Color(255, 220, 90, 60));
        char line[64];
        std::snprintf(line, sizeof line, "%-10s %9.3f", showTrackTable[i].name,
                      trackValue(s.tracks->*showTrackTable[i].field, s.row));
        p.text(line, static_cast<float>(l.list.left + 3), y, i == s.selected ? curveColour : labelColour, width);
    }
}

// The caption under the pointer: its number and first words.
void drawCaptionHover(Painter& p, const TimelineState& s, const std::vector<LaneSpan>& spans)
{
    const sf::IntRect& r = s.layout.captions;
    if (!s.pointerIn || !r.contains(static_cast<int>(s.pointerX), static_cast<int>(s.pointerY))) return;
    const int x = static_cast<int>(s.pointerX) - r.left;
    for (const LaneSpan& span : spans) {
        if (x < span.x0 || x >= span.x1) continue;
        const std::string words = std::to_string(span.value) + ": " + firstWords(subtitleLines[span.value - 1], 6);
        const auto size = static_cast<float>(p.size);
        const float w = p.advance(words) + 8.0f;
        const float left = std::min(static_cast<float>(s.pointerX) + 10.0f, static_cast<float>(r.left + r.width) - w);
        const float top = static_cast<float>(r.top) - size - 8.0f;
        p.box(left, top, w, size + 6.0f, sf::Color(0, 0, 0, 230));
        p.text(words, left + 4.0f, top + 3.0f, captionColour);
        return;
    }
}

// Opaque rectangles (window pixels, y down) by clearing them with the scissor test.
void fillRectangles(const std::vector<std::pair<sf::IntRect, sf::Color>>& rectangles, int height)
{
    GLfloat clearColour[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    glEnable(GL_SCISSOR_TEST);
    for (const auto& [r, colour] : rectangles) {
        glScissor(r.left, height - r.top - r.height, r.width, r.height);
        glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
}

// An RGBA image of the layer, painted in window coordinates (y down from its top) into rows
// stored from the bottom, as the framebuffer holds them.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<sf::Uint8>* pixels = nullptr;

    sf::Uint8* at(int x, int y)
    {
        const auto row = static_cast<size_t>(height - 1 - y);
        return pixels->data() + (row * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }
    void fill(const sf::IntRect& r, sf::Color colour)
    {
        for (int y = std::max(0, r.top); y < std::min(height, r.top + r.height); ++y)
            for (int x = std::max(0, r.left); x < std::min(width, r.left + r.width); ++x) {
                sf::Uint8* pixel = at(x, y);
                pixel[0] = colour.r;
                pixel[1] = colour.g;
                pixel[2] = colour.b;
                pixel[3] = 255;
            }
    }
    // A vertical run from y0 to y1 (inclusive, either order) blended over what is there.
    void column(int x, int y0, int y1, sf::Color colour)
    {
        if (x < 0 || x >= width) return;
        const int a = colour.a;
        for (int y = std::max(0, std::min(y0, y1)); y <= std::min(height - 1, std::max(y0, y1)); ++y) {
            sf::Uint8* pixel = at(x, y);
            pixel[0] = static_cast<sf::Uint8>((colour.r * a + pixel[0] * (255 - a)) / 255);
            pixel[1] = static_cast<sf::Uint8>((colour.g * a + pixel[1] * (255 - a)) / 255);
            pixel[2] = static_cast<sf::Uint8>((colour.b * a + pixel[2] * (255 - a)) / 255);
        }
    }
};

sf::IntRect layerRect(const TimelineLayout& l)
{
    return sf::IntRect(l.lanes.left, l.wave.top, l.lanes.width, l.band.top + l.band.height - l.wave.top);
}

bool sameKeys(const std::vector<TrackKey>& a, const std::vector<TrackKey>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(TrackKey)) == 0);
}

void paintLayer(TimelineLayer& layer, const TimelineState& s, const std::vector<TrackKey>& keys)
{
    const TimelineLayout& l = s.layout;
    const sf::IntRect rect = layerRect(l);
    layer.pixels.assign(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height) * 4, 0);
    Raster raster{rect.width, rect.height, &layer.pixels};
    auto local = [&](const sf::IntRect& r) {
        return sf::IntRect(r.left - rect.left, r.top - rect.top, r.width, r.height);
    };
    raster.fill(sf::IntRect(0, 0, rect.width, rect.height), background);
    for (const sf::IntRect& lane : {l.wave, l.captions, l.pictures, l.windows, l.markers})
        raster.fill(local(lane), laneBackground);

    // The bar and beat grid, where it is readable.
    const GridLines grid = gridLines(s.view, l.lanes);
    if (grid.bars) {
        const double step = grid.beats ? rowsPerBeat : rowsPerBar;
        for (double row = std::ceil(s.view.from / step) * step; row <= s.view.to; row += step) {
            const bool bar = std::fmod(row, rowsPerBar) == 0.0;
            const int x = static_cast<int>(std::floor(xOfRow(s.view, l.lanes, row))) - rect.left;
            raster.column(x, 0, rect.height - 1, sf::Color(255, 255, 255, bar ? 34 : 16));
        }
    }

    // The waveform, a column a pixel.
    if (s.envelope != nullptr) {
        const sf::IntRect wave = local(l.wave);
        const double middle = wave.top + wave.height * 0.5;
        const double half = wave.height * 0.5;
        const std::vector<WaveColumn> columns = waveColumns(*s.envelope, s.view, l.lanes);
        for (size_t x = 0; x < columns.size(); ++x) {
            const auto top = static_cast<int>(std::floor(middle - columns[x].high * half));
            const auto bottom = static_cast<int>(std::floor(middle - columns[x].low * half));
            raster.column(static_cast<int>(x), std::max(top, wave.top), std::min(bottom, wave.top + wave.height - 1),
                          sf::Color(110, 170, 230, 220));
        }
    }

    // The picked track's curve, evaluated by the show's code at every column, and its zero.
    const Track* track = s.tracks->*showTrackTable[s.selected].field;
    const sf::IntRect curve = local(l.curve);
    const CurveScale scale = curveScale(track, s.view, l.curve);
    auto yOf = [&](double value) {
        return static_cast<int>(std::floor(std::clamp(yOfValue(scale, l.curve, value), static_cast<double>(l.curve.top),
                                                      static_cast<double>(l.curve.top + l.curve.height - 1)))) -
            rect.top;
    };
    if (scale.low < 0.0 && scale.high > 0.0) {
        const int y = yOf(0.0);
        for (int x = 0; x < curve.width; ++x) raster.column(x, y, y, sf::Color(255, 255, 255, 40));
    }
    int previous = yOf(trackValue(track, rowAtX(s.view, l.curve, l.curve.left)));
    for (int x = 0; x < curve.width; ++x) {
        const int y = yOf(trackValue(track, rowAtX(s.view, l.curve, l.curve.left + x + 0.5)));
        raster.column(x, previous, y, curveColour);
        previous = y;
    }

    if (layer.target.width != rect.width || layer.target.height != rect.height) {
        glDeleteFramebuffersEXT(1, &layer.target.framebuffer);
        glDeleteTextures(1, &layer.target.texture);
        layer.target = RenderTarget{};
        GLint framebuffer = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
        createRenderTarget(layer.target, rect.width, rect.height);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
    }
    glBindTexture(GL_TEXTURE_2D, layer.target.texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, rect.width, rect.height, GL_RGBA, GL_UNSIGNED_BYTE, layer.pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    layer.painted = true;
    layer.rect = rect;
    layer.view = s.view;
    layer.selected = s.selected;
    layer.keys = keys;
    layer.envelope = s.envelope;
    layer.buckets = s.envelope != nullptr ? s.envelope->low.size() : 0;
    ++layer.paintings;
}

// Copies the layer into the framebuffer being drawn.
void copyLayer(const TimelineLayer& layer, int height)
{
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    const sf::IntRect& r = layer.rect;
    glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, layer.target.framebuffer);
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
    const int bottom = height - r.top - r.height;
    glBlitFramebufferEXT(0, 0, r.width, r.height, r.left, bottom, r.left + r.width, bottom + r.height,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
}

// Paints the layer again when anything it shows changed.
void updateLayer(TimelineLayer& layer, const TimelineState& s)
{
    const Track* track = s.tracks->*showTrackTable[s.selected].field;
    static const std::vector<TrackKey> none;
    const std::vector<TrackKey>& keys = track != nullptr ? track->keys : none;
    const bool current = layer.painted && layer.rect == layerRect(s.layout) && layer.view.from == s.view.from &&
        layer.view.to == s.view.to && layer.selected == s.selected && sameKeys(layer.keys, keys) &&
        layer.envelope == s.envelope && layer.buckets == (s.envelope != nullptr ? s.envelope->low.size() : 0);
    if (!current) paintLayer(layer, s, keys);
}

}  // namespace

void drawTimeline(sf::RenderTarget& target, const sf::Font& font, const TimelineState& s, TimelineLayer& layer)
{
    updateLayer(layer, s);
    const TimelineLayout& l = s.layout;
    Painter p;
    p.font = &font;
    p.size = static_cast<unsigned>(std::clamp(static_cast<int>(l.listLineHeight) - 1, 6, 13));
    // The ruler's strip and the track list; the layer covers the rest.
    p.clears.push_back({sf::IntRect(l.band.left, l.band.top, l.band.width, l.wave.top - l.band.top), background});
    p.clears.push_back({l.list, background});
    drawRuler(p, s);
    const std::vector<LaneSpan> captions = captionSpans(s.tracks->textindex, s.view, l.lanes);
    drawSpans(p, l.captions, captions, false);
    drawSpans(p, l.pictures, pictureSpans(s.tracks->pic, s.tracks->picalpha, s.view, l.lanes), true);
    drawWindows(p, s);
    drawMarkers(p, s);
    if (s.looping) {
        const double x0 = std::max<double>(xOfRow(s.view, l.lanes, s.loopFrom), l.lanes.left);
        const double x1 = std::min<double>(xOfRow(s.view, l.lanes, s.loopTo), l.lanes.left + l.lanes.width);
        if (x1 > x0)
            p.box(static_cast<float>(x0), static_cast<float>(l.ruler.top), static_cast<float>(x1 - x0),
                  static_cast<float>(l.ruler.height), sf::Color(90, 220, 150, 70));
    }
    drawCurve(p, s);
    drawList(p, s);
    if (s.row >= s.view.from && s.row <= s.view.to)
        p.vertical(static_cast<float>(std::floor(xOfRow(s.view, l.lanes, s.row))), l.lanes, playheadColour);
    drawCaptionHover(p, s, captions);

    target.setView(sf::View(
        sf::FloatRect(0.0f, 0.0f, static_cast<float>(target.getSize().x), static_cast<float>(target.getSize().y))));
    target.pushGLStates();
    fillRectangles(p.clears, static_cast<int>(target.getSize().y));
    copyLayer(layer, static_cast<int>(target.getSize().y));
    target.draw(p.quads);
    target.draw(p.lines);
    // After every glyph was asked for: the texture holds them all.
    target.draw(p.glyphs, &font.getTexture(p.size));
    target.popGLStates();
}
