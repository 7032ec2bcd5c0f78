// The timeline drawn. The band is painted on the CPU into an image kept in a framebuffer of
// its own and copied to the window each frame: the sheet (ruler, lanes, track rows, graph)
// when the view, the tracks it shows, the rows shown, the markers, the loop or the music
// change, the column of names when a line it shows changes. Only the playhead, a dragged key
// or selection, a rectangle being drawn and the caption under the pointer are drawn each
// frame. The software renderer pays for every primitive and every shaded pixel; a copy, a few
// shapes and no text a frame keep the timeline within a couple of milliseconds.

#include "timeline.h"

#include <SFML/Graphics/Text.hpp>
#include <SFML/Graphics/VertexArray.hpp>
#include <SFML/Graphics/View.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "captions.h"
#include "show_story.h"
#include "gl.h"
#include "render_passes.h"
#include "sync.h"

namespace {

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
const sf::Color bakedColour(90, 170, 255);
const sf::Color renderedColour(120, 220, 120);
const sf::Color waveColour(110, 170, 230, 220);
// Track rows are shaded in turn; a mark is a light outline round a grey fill, or an orange
// one when selected: the outline stands out on either shade, the fill tells the selection.
const sf::Color rowShades[] = {sf::Color(30, 33, 41), sf::Color(40, 43, 53)};
const sf::Color pickedRowTint(255, 220, 90, 34);
const sf::Color edgeColour(66, 70, 84);
const sf::Color markOutline(236, 238, 244);
const sf::Color markFill(100, 106, 122);
const sf::Color selectedColour(255, 150, 40);

// The show's time the timeline is drawn with: the built-in show's when the state names none.
const ShowTime& timeOf(const TimelineState& s)
{
    static const ShowTime builtIn;
    return s.time != nullptr ? *s.time : builtIn;
}

unsigned textSizeFor(const TimelineLayout& l)
{
    return static_cast<unsigned>(std::clamp(l.rowHeight - 1, 6, 13));
}

std::string firstWords(const std::string& text, size_t count)
{
    std::string words;
    size_t taken = 0;
    for (auto c = text.begin(); c != text.end() && taken < count; ++c) {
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

// The font's glyphs at the timeline's size, copied once from its texture to be painted on
// the CPU: printable ISO 8859-1.
void prepareGlyphs(TimelineGlyphs& glyphs, const sf::Font& font, unsigned size)
{
    if (glyphs.font == &font && glyphs.size == size) return;
    for (unsigned c = 0; c < 256; ++c)
        if ((c >= 32 && c < 127) || c >= 160) glyphs.glyphs[c] = font.getGlyph(c, size, false);
    glyphs.more.clear();
    glyphs.image = font.getTexture(size).copyToImage();
    glyphs.font = &font;
    glyphs.size = size;
}

// The character of a text painted at text[at] and its length: UTF-8, or a byte that starts no
// UTF-8 character read as ISO 8859-1.
size_t paintedCharacterAt(const std::string& text, size_t at, char32_t& code)
{
    const size_t length = utf8CharacterAt(text, at, code);
    if (length > 0) return length;
    code = static_cast<unsigned char>(text[at]);
    return 1;
}

// The glyphs of the characters of `texts` past ISO 8859-1 taken from the font too; its texture
// copied again when it gained some.
void prepareGlyphsOf(TimelineGlyphs& glyphs, const std::vector<std::string>& texts)
{
    bool gained = false;
    for (const std::string& text : texts)
        for (size_t at = 0; at < text.size();) {
            char32_t code = 0;
            at += paintedCharacterAt(text, at, code);
            if (code < 256 || glyphs.more.count(code) != 0) continue;
            glyphs.more[code] = glyphs.font->getGlyph(code, glyphs.size, false);
            gained = true;
        }
    if (gained) glyphs.image = glyphs.font->getTexture(glyphs.size).copyToImage();
}

// An RGBA image of the band, painted in window coordinates relative to the band (y down)
// into rows stored from the bottom, as the framebuffer holds them.
struct Raster {
    int width = 0;
    int height = 0;
    // Borrowed, like the glyphs: both must outlive the raster, and the vector must hold width *
    // height * 4 bytes.
    std::vector<sf::Uint8>* pixels = nullptr;
    const TimelineGlyphs* glyphs = nullptr;

    sf::Uint8* at(int x, int y)
    {
        const auto row = static_cast<size_t>(height - 1 - y);
        return pixels->data() + (row * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }
    void blend(int x, int y, sf::Color colour, int alpha)
    {
        sf::Uint8* pixel = at(x, y);
        pixel[0] = static_cast<sf::Uint8>((colour.r * alpha + pixel[0] * (255 - alpha)) / 255);
        pixel[1] = static_cast<sf::Uint8>((colour.g * alpha + pixel[1] * (255 - alpha)) / 255);
        pixel[2] = static_cast<sf::Uint8>((colour.b * alpha + pixel[2] * (255 - alpha)) / 255);
    }
    // A rectangle, blended by the colour's alpha, cut to `clip`.
    void box(const sf::IntRect& r, sf::Color colour, const sf::IntRect& clip)
    {
        const int x0 = std::max({0, r.left, clip.left});
        const int x1 = std::min({width, r.left + r.width, clip.left + clip.width});
        const int y0 = std::max({0, r.top, clip.top});
        const int y1 = std::min({height, r.top + r.height, clip.top + clip.height});
        for (int y = y0; y < y1; ++y) {
            if (colour.a == 255) {
                const sf::Uint8 rgba[4] = {colour.r, colour.g, colour.b, 255};
                for (sf::Uint8* pixel = at(x0, y); pixel < at(x1, y); pixel += 4) std::memcpy(pixel, rgba, 4);
            } else {
                for (int x = x0; x < x1; ++x) blend(x, y, colour, colour.a);
            }
        }
    }
    // A vertical run from y0 to y1 (inclusive, either order).
    void column(int x, int y0, int y1, sf::Color colour)
    {
        if (x < 0 || x >= width) return;
        for (int y = std::max(0, std::min(y0, y1)); y <= std::min(height - 1, std::max(y0, y1)); ++y)
            blend(x, y, colour, colour.a);
    }
    // A mark of 2 * half + 1 pixels across centred on (x, y), cut to `clip`: its outline a
    // pixel wide in `outline`, inside it `fill`. The shape tells the interpolation: a square
    // steps, a diamond is linear, a disc smooth, and a rising wedge a ramp.
    void mark(int x, int y, int half, int32_t interpolation, sf::Color outline, sf::Color fill, const sf::IntRect& clip)
    {
        auto inside = [interpolation, half](int dx, int dy, int h) {
            if (std::max(std::abs(dx), std::abs(dy)) > h) return false;
            switch (interpolation) {
                case Linear: return std::abs(dx) + std::abs(dy) <= h;
                case Smooth: return dx * dx + dy * dy <= h * h + h;
                case Ramp: return dx + dy >= half - h;
                default: return true;
            }
        };
        for (int dy = -half; dy <= half; ++dy)
            for (int dx = -half; dx <= half; ++dx) {
                if (!clip.contains(x + dx, y + dy) || x + dx < 0 || x + dx >= width || y + dy < 0 || y + dy >= height ||
                    !inside(dx, dy, half))
                    continue;
                blend(x + dx, y + dy, inside(dx, dy, half - 1) ? fill : outline, 255);
            }
    }
    // A line of text whose top left is at (x, y), as far as it fits before `right`.
    void text(const std::string& string, int x, int y, sf::Color colour, int right)
    {
        const sf::Uint8* atlas = glyphs->image.getPixelsPtr();
        const auto atlasWidth = static_cast<int>(glyphs->image.getSize().x);
        const int baseline = y + static_cast<int>(std::lround(0.8 * glyphs->size));
        float pen = static_cast<float>(x);
        for (size_t at = 0; at < string.size();) {
            char32_t code = 0;
            at += paintedCharacterAt(string, at, code);
            const auto more = glyphs->more.find(code);
            if (code >= 256 && more == glyphs->more.end()) continue;
            const sf::Glyph& glyph = code < 256 ? glyphs->glyphs[code] : more->second;
            if (pen + glyph.advance > static_cast<float>(std::min(right, width))) return;
            const int left = static_cast<int>(std::lround(pen + glyph.bounds.left));
            const int top = baseline + static_cast<int>(std::lround(glyph.bounds.top));
            const sf::IntRect& t = glyph.textureRect;
            for (int j = 0; j < t.height; ++j) {
                if (top + j < 0 || top + j >= height) continue;
                for (int i = 0; i < t.width; ++i) {
                    if (left + i < 0 || left + i >= width) continue;
                    const int alpha = atlas[(static_cast<size_t>(t.top + j) * static_cast<size_t>(atlasWidth) +
                                             static_cast<size_t>(t.left + i)) *
                                                4 +
                                            3];
                    if (alpha != 0) blend(left + i, top + j, colour, alpha * colour.a / 255);
                }
            }
            pen += glyph.advance;
        }
    }
};

// A rectangle of the layout in the band's coordinates.
sf::IntRect local(const TimelineLayout& l, const sf::IntRect& r)
{
    // The painters work in these coordinates, with y 0 at the top of the band, because the raster
    // holds nothing but the band.
    return sf::IntRect(r.left - l.band.left, r.top - l.band.top, r.width, r.height);
}

// The strip along the band's top edge, its handle: a grip of three dots in the middle of
// each column painted.
void paintEdge(Raster& raster, const sf::IntRect& column)
{
    raster.box(sf::IntRect(column.left, 0, column.width, 3), edgeColour, column);
    raster.box(sf::IntRect(column.left, 0, column.width, 1), sf::Color(110, 116, 134), column);
    const int middle = column.left + column.width / 2;
    for (const int dx : {-6, 0, 6}) raster.box(sf::IntRect(middle + dx - 1, 1, 3, 1), labelColour, column);
}

void paintRuler(Raster& raster, const TimelineState& s)
{
    const TimelineLayout& l = s.layout;
    const sf::IntRect ruler = local(l, l.ruler);
    if (s.looping) {
        const double x0 = std::max<double>(xOfRow(s.view, ruler, s.loopFrom), ruler.left);
        const double x1 = std::min<double>(xOfRow(s.view, ruler, s.loopTo), ruler.left + ruler.width);
        if (x1 > x0) {
            const int left = static_cast<int>(x0);
            const int width = static_cast<int>(x1 - x0);
            raster.box(sf::IntRect(left, ruler.top, width, ruler.height), sf::Color(90, 220, 150, 70), ruler);
            // Across the track rows too: the keys in the loop range are the ones Ctrl+A selects.
            const sf::IntRect rows = local(l, l.rows);
            raster.box(sf::IntRect(left, rows.top, width, rows.height), sf::Color(90, 220, 150, 22), rows);
        }
    }
    const double step = rulerStep(s.view, l.sheet, timeOf(s).tempo);
    const double rowsPerSecond = rowsPerSecondOf(timeOf(s).tempo);
    for (double row = std::ceil(s.view.from / step) * step; row <= s.view.to; row += step) {
        const int x = static_cast<int>(std::floor(xOfRow(s.view, ruler, row)));
        raster.column(x, ruler.top, ruler.top + ruler.height - 1, dimLabel);
        // The row, as the script writes it, and the time.
        const auto seconds = static_cast<int>(row / rowsPerSecond);
        char label[64];
        std::snprintf(label, sizeof label, "%.0f  %d:%02d", row, seconds / 60, seconds % 60);
        raster.text(label, x + 3, ruler.top + 1, dimLabel, ruler.left + ruler.width);
    }
}

// Beats and bars from the lanes down to the band's foot, across the track rows and the graph.
void paintGrid(Raster& raster, const TimelineState& s)
{
    const TimelineLayout& l = s.layout;
    const Tempo& tempo = timeOf(s).tempo;
    const GridLines grid = gridLines(s.view, l.sheet, tempo);
    if (!grid.bars) return;
    const sf::IntRect sheet = local(l, l.sheet);
    const int top = local(l, l.lanes).top;
    const double rowsPerBar = rowsPerBarOf(tempo);
    const double step = grid.beats ? tempo.rowsPerBeat : rowsPerBar;
    for (double row = std::ceil(s.view.from / step) * step; row <= s.view.to; row += step) {
        const bool bar = std::fmod(row, rowsPerBar) == 0.0;
        raster.column(static_cast<int>(std::floor(xOfRow(s.view, sheet, row))), top, raster.height - 1,
                      sf::Color(255, 255, 255, bar ? 34 : 16));
    }
}

void paintWave(Raster& raster, const TimelineState& s)
{
    const sf::IntRect wave = local(s.layout, s.layout.wave);
    if (s.envelope == nullptr) {
        // Music that plays without a waveform says so where the waveform would be.
        if (!s.waveformReason.empty())
            raster.text("no waveform: " + s.waveformReason, wave.left + 4,
                        wave.top + (wave.height - static_cast<int>(raster.glyphs->size)) / 2, dimLabel,
                        wave.left + wave.width);
        return;
    }
    const double middle = wave.top + wave.height * 0.5;
    const double half = wave.height * 0.5;
    const std::vector<WaveColumn> columns =
        waveColumns(*s.envelope, rowsPerSecondOf(timeOf(s).tempo), s.view, s.layout.sheet);
    for (size_t x = 0; x < columns.size(); ++x) {
        const auto top = static_cast<int>(std::floor(middle - columns[x].high * half));
        const auto bottom = static_cast<int>(std::floor(middle - columns[x].low * half));
        raster.column(wave.left + static_cast<int>(x), std::max(top, wave.top),
                      std::min(bottom, wave.top + wave.height - 1), waveColour);
    }
}

// The text of the caption of `index`, empty when there is none.
std::string captionTextOf(const std::vector<std::string>* texts, int32_t index)
{
    if (texts == nullptr || index < 1 || index > static_cast<int32_t>(texts->size())) return "";
    return (*texts)[static_cast<size_t>(index - 1)];
}

// The caption of `index` as the lane shows it: its lines one after another.
std::string laneCaptionText(const std::vector<std::string>* texts, int32_t index)
{
    std::string text = captionTextOf(texts, index);
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, " / ");
    return text;
}

// Spans of the lane, each with its value, and a caption's text after its index as far as it
// fits (`texts`: the caption texts, nullptr for a lane of pictures).
void paintSpans(Raster& raster, const sf::IntRect& lane, const std::vector<LaneSpan>& spans, bool pictures,
                const std::vector<std::string>* texts = nullptr)
{
    for (const LaneSpan& span : spans) {
        const sf::Color colour = pictures ? pictureColours[std::clamp(span.kind, 0, 2)] : captionColour;
        const int x = lane.left + span.x0;
        const int w = span.x1 - span.x0;
        raster.box(sf::IntRect(x, lane.top + 1, std::max(1, w - 1), lane.height - 2), colour, lane);
        if (w < 12) continue;
        const std::string caption = pictures ? "" : laneCaptionText(texts, span.value);
        raster.text(std::to_string(span.value) + (caption.empty() ? "" : "  " + caption), x + 2, lane.top,
                    sf::Color::Black, x + w - 1);
    }
}

void paintWindows(Raster& raster, const TimelineState& s)
{
    const sf::IntRect lane = local(s.layout, s.layout.windows);
    auto window = [&](const RowWindow& w, sf::Color colour) {
        const double x0 = xOfRow(s.view, lane, w.first);
        const double x1 = std::max(x0 + 2.0, xOfRow(s.view, lane, w.last));
        if (x1 < lane.left || x0 > lane.left + lane.width) return;
        const double left = std::max<double>(x0, lane.left);
        const double right = std::min<double>(x1, lane.left + lane.width);
        raster.box(sf::IntRect(static_cast<int>(left), lane.top + 2, static_cast<int>(right - left), lane.height - 4),
                   colour, lane);
    };
    if (timeOf(s).scenes.logotype) window(*timeOf(s).scenes.logotype, logotypeColour);
    for (const RowWindow& clear : timeOf(s).scenes.clears) window(clear, clearColour);
}

void paintMarkers(Raster& raster, const TimelineState& s)
{
    if (s.notes == nullptr) return;
    const sf::IntRect lane = local(s.layout, s.layout.markers);
    std::vector<ScriptMarker> markers = s.notes->markers;
    std::stable_sort(markers.begin(), markers.end(),
                     [](const ScriptMarker& a, const ScriptMarker& b) { return a.row < b.row; });
    for (size_t i = 0; i < markers.size(); ++i) {
        const ScriptMarker& marker = markers[i];
        if (marker.row < s.view.from || marker.row > s.view.to) continue;
        const int x = static_cast<int>(std::floor(xOfRow(s.view, lane, marker.row)));
        raster.column(x, lane.top, lane.top + lane.height - 1, markerColour);
        // A name stops short of the next marker's line.
        const int next = i + 1 < markers.size() ? static_cast<int>(std::floor(xOfRow(s.view, lane, markers[i + 1].row)))
                                                : lane.left + lane.width;
        raster.text(marker.name, x + 3, lane.top, markerColour, next - 2);
    }
}

void paintGraph(Raster& raster, const TimelineState& s)
{
    const TimelineLayout& l = s.layout;
    if (l.graph.height == 0) return;
    const sf::IntRect curve = local(l, l.graph);
    raster.box(sf::IntRect(curve.left, curve.top, curve.width, 1), edgeColour, curve);
    const Track* track = trackAt(*s.tracks, s.selected);
    const CurveScale scale = curveScale(track, s.view, curve);
    auto yOf = [&](double value) {
        return static_cast<int>(std::floor(std::clamp(yOfValue(scale, curve, value), static_cast<double>(curve.top),
                                                      static_cast<double>(curve.top + curve.height - 1))));
    };
    if (scale.low < 0.0 && scale.high > 0.0) {
        const int y = yOf(0.0);
        for (int x = 0; x < curve.width; ++x) raster.column(curve.left + x, y, y, sf::Color(255, 255, 255, 40));
    }
    // Evaluated by the show's own code at every column.
    int previous = yOf(trackValue(track, rowAtX(s.view, curve, curve.left)));
    for (int x = 0; x < curve.width; ++x) {
        const int y = yOf(trackValue(track, rowAtX(s.view, curve, curve.left + x + 0.5)));
        raster.column(curve.left + x, previous, y, curveColour);
        previous = y;
    }
    if (track != nullptr)
        for (const TrackKey& key : track->keys) {
            if (key.row < s.view.from || key.row > s.view.to || !std::isfinite(key.value)) continue;
            const auto x = static_cast<int>(std::floor(xOfRow(s.view, curve, key.row)));
            const auto y = static_cast<int>(std::floor(yOfValue(scale, curve, key.value)));
            const bool selected =
                s.selection != nullptr && s.selection->count(KeyRef{trackNameAt(*s.tracks, s.selected), key.row}) > 0;
            raster.box(sf::IntRect(x - 3, y - 3, 7, 7), sf::Color::Black, curve);
            raster.box(sf::IntRect(x - 2, y - 2, 5, 5), selected ? selectedColour : curveColour, curve);
        }
}

// The track rows, shaded in turn, the picked track's tinted.
void paintTrackRows(Raster& raster, const TimelineState& s)
{
    const TimelineLayout& l = s.layout;
    const sf::IntRect rows = local(l, l.rows);
    for (int line = l.firstTrack; line < l.firstTrack + l.rowCount; ++line) {
        const sf::IntRect row(rows.left, trackRowTop(l, line) - l.band.top, rows.width, l.rowHeight);
        raster.box(row, rowShades[line % 2], rows);
        if (line == s.selected) raster.box(row, pickedRowTint, rows);
    }
}

// Each track's keys as marks in its row; a mark of several keys says how many.
void paintMarks(Raster& raster, const TimelineState& s)
{
    const TimelineLayout& l = s.layout;
    const sf::IntRect rows = local(l, l.rows);
    const int half = markSize(l) / 2;
    for (int line = l.firstTrack; line < l.firstTrack + l.rowCount; ++line) {
        const Track* track = trackAt(*s.tracks, line);
        const int y = trackRowTop(l, line) - l.band.top + l.rowHeight / 2;
        const std::string name = trackNameAt(*s.tracks, line);
        auto selected = [&](size_t k) {
            return s.selection != nullptr && s.selection->count(KeyRef{name, track->keys[k].row}) > 0;
        };
        for (const KeyMark& mark : keyMarks(track, s.view, l)) {
            const int x0 = static_cast<int>(std::floor(mark.x0));
            const int x1 = static_cast<int>(std::floor(mark.x1));
            if (mark.count == 1) {
                raster.mark(x0, y, half, track->keys[mark.first].interpolation, markOutline,
                            selected(mark.first) ? selectedColour : markFill, rows);
                continue;
            }
            // Several keys in one mark: a box over them all with their number in it, filled
            // as selected when every one of them is.
            size_t chosen = 0;
            for (size_t k = mark.first; k < mark.first + mark.count; ++k) chosen += selected(k) ? 1 : 0;
            const std::string count = std::to_string(mark.count);
            const int textWidth = static_cast<int>(count.size()) * static_cast<int>(raster.glyphs->size) * 6 / 10;
            const int left = std::min(x0 - half, (x0 + x1) / 2 - textWidth / 2 - 2);
            const int right = std::max(x1 + half, (x0 + x1) / 2 + (textWidth + 1) / 2 + 2);
            const sf::IntRect outer(left, y - half, right - left + 1, 2 * half + 1);
            raster.box(outer, chosen > 0 && chosen < mark.count ? selectedColour : markOutline, rows);
            raster.box(sf::IntRect(left + 1, y - half + 1, right - left - 1, 2 * half - 1),
                       chosen == mark.count ? selectedColour : markFill, rows);
            raster.text(count, (left + right + 1) / 2 - textWidth / 2,
                        y - static_cast<int>(std::lround(0.45 * raster.glyphs->size)) - 1,
                        chosen == mark.count ? sf::Color::Black : sf::Color::White, right);
        }
    }
}
// The column of names, line by line: what the ruler's cell says, each track row's name and
// value at the playhead, and the graph's track with the values at its top and foot.
struct NameLine {
    std::string text;
    int top = 0;  // in window pixels
    sf::Color colour;
};

std::vector<NameLine> nameLines(const TimelineState& s)
{
    const TimelineLayout& l = s.layout;
    std::vector<NameLine> lines;
    char line[96];
    if (l.rowCount == 0)
        std::snprintf(line, sizeof line, "tracks: drag the edge up");
    else
        std::snprintf(line, sizeof line, "tracks %d-%d of %d", l.firstTrack + 1, l.firstTrack + l.rowCount,
                      trackCount(*s.tracks));
    lines.push_back({line, l.ruler.top, dimLabel});
    for (int i = l.firstTrack; i < l.firstTrack + l.rowCount; ++i) {
        std::snprintf(line, sizeof line, "%-10s %9.3f", trackNameAt(*s.tracks, i).c_str(),
                      trackValue(trackAt(*s.tracks, i), s.row));
        lines.push_back({line, trackRowTop(l, i), i == s.selected ? curveColour : labelColour});
    }
    if (l.graph.height > 0) {
        const Track* track = trackAt(*s.tracks, s.selected);
        const CurveScale scale = curveScale(track, s.view, l.graph);
        const int size = static_cast<int>(textSizeFor(l));
        lines.push_back({trackNameAt(*s.tracks, s.selected), l.graph.top + 2, curveColour});
        std::snprintf(line, sizeof line, "%10.4g", scale.high);
        lines.push_back({line, l.graph.top + 2 + size + 2, dimLabel});
        std::snprintf(line, sizeof line, "%10.4g", scale.low);
        lines.push_back({line, l.graph.top + l.graph.height - size - 3, dimLabel});
    }
    return lines;
}

// The lanes' names, level with them.
void paintLaneNames(Raster& raster, const TimelineLayout& l, const sf::IntRect& names)
{
    const struct {
        const sf::IntRect* lane;
        const char* name;
    } lanes[] = {{&l.wave, "waveform"},
                 {&l.captions, "captions"},
                 {&l.pictures, "pictures"},
                 {&l.windows, "logotype, clears"},
                 {&l.markers, "markers"}};
    for (const auto& lane : lanes) {
        const sf::IntRect r = local(l, *lane.lane);
        if (r.height == 0) continue;
        raster.box(sf::IntRect(names.left, r.top, names.width, r.height), laneBackground, names);
        raster.text(lane.name, names.left + 3, r.top + (r.height - l.rowHeight) / 2, dimLabel,
                    names.left + names.width - 3);
    }
}

void paintNames(Raster& raster, const TimelineState& s, const std::vector<NameLine>& lines)
{
    const TimelineLayout& l = s.layout;
    const sf::IntRect names = local(l, l.names);
    raster.box(names, background, names);
    paintEdge(raster, names);
    paintLaneNames(raster, l, names);
    for (int i = l.firstTrack; i < l.firstTrack + l.rowCount; ++i) {
        const sf::IntRect row(names.left, trackRowTop(l, i) - l.band.top, names.width, l.rowHeight);
        raster.box(row, rowShades[i % 2], names);
        if (i == s.selected) raster.box(row, sf::Color(255, 220, 90, 60), names);
    }
    for (const NameLine& line : lines)
        raster.text(line.text, names.left + 3, line.top - l.band.top, line.colour, names.left + names.width - 3);
}

bool sameKeys(const std::vector<TrackKey>& a, const std::vector<TrackKey>& b)
{
    // Comparing bytes lets a NaN key equal itself; with == it would differ in every frame and the
    // lanes would always be painted again. Empty vectors are handled first because their data()
    // may be null.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(TrackKey)) == 0);
}

const std::vector<TrackKey>& keysOf(const Track* track)
{
    // Static because a reference to it is returned; a track that is missing then compares like one
    // without keys.
    static const std::vector<TrackKey> none;
    return track != nullptr ? track->keys : none;
}

// What the lanes show, to know when to paint them again.
TimelineLayer::Shown shownBy(const TimelineState& s)
{
    TimelineLayer::Shown shown;
    shown.band = s.layout.band;
    shown.rows = s.layout.rows;
    shown.graph = s.layout.graph;
    shown.firstTrack = s.layout.firstTrack;
    shown.view = s.view;
    shown.selected = s.selected;
    for (int i = 0; i < trackCount(*s.tracks); ++i) shown.keys.push_back(keysOf(trackAt(*s.tracks, i)));
    if (s.selection != nullptr) shown.selection = *s.selection;
    shown.envelope = s.envelope;
    shown.buckets = s.envelope != nullptr ? s.envelope->low.size() : 0;
    shown.scenes = timeOf(s).scenes;
    shown.tempo = timeOf(s).tempo;
    shown.waveformReason = s.waveformReason;
    if (s.notes != nullptr)
        for (const ScriptMarker& marker : s.notes->markers) shown.markers.emplace_back(marker.name, marker.row);
    if (s.captionTexts != nullptr) shown.captionTexts = *s.captionTexts;
    shown.pictureCount = s.pictureCount;
    shown.looping = s.looping;
    shown.loopFrom = s.loopFrom;
    shown.loopTo = s.loopTo;
    return shown;
}

bool sameShown(const TimelineLayer::Shown& a, const TimelineLayer::Shown& b)
{
    if (a.keys.size() != b.keys.size()) return false;
    for (size_t i = 0; i < a.keys.size(); ++i)
        if (!sameKeys(a.keys[i], b.keys[i])) return false;
    return a.selection == b.selection && a.band == b.band && a.rows == b.rows && a.graph == b.graph &&
        a.firstTrack == b.firstTrack && a.view.from == b.view.from && a.view.to == b.view.to &&
        a.selected == b.selected && a.envelope == b.envelope && a.buckets == b.buckets && a.scenes == b.scenes &&
        a.tempo == b.tempo && a.waveformReason == b.waveformReason && a.markers == b.markers &&
        a.captionTexts == b.captionTexts && a.pictureCount == b.pictureCount && a.looping == b.looping &&
        a.loopFrom == b.loopFrom && a.loopTo == b.loopTo;
}

void paintSheet(Raster& raster, const TimelineState& s)
{
    const TimelineLayout& l = s.layout;
    const sf::IntRect sheet = local(l, l.sheet);
    raster.box(sheet, background, sheet);
    paintEdge(raster, sheet);
    for (const sf::IntRect& lane : {l.wave, l.captions, l.pictures, l.windows, l.markers})
        raster.box(local(l, lane), laneBackground, sheet);
    paintTrackRows(raster, s);
    paintGrid(raster, s);
    paintRuler(raster, s);
    paintWave(raster, s);
    paintSpans(raster, local(l, l.captions), captionSpans(s.tracks->textindex, s.view, l.sheet), false, s.captionTexts);
    paintSpans(raster, local(l, l.pictures),
               pictureSpans(s.tracks->pic, s.tracks->picalpha, s.pictureCount, timeOf(s).scenes, s.view, l.sheet),
               true);
    paintWindows(raster, s);
    paintMarkers(raster, s);
    paintGraph(raster, s);
    paintMarks(raster, s);
}

// Uploads the rectangle `r` (band coordinates) of the band's image into its texture.
void upload(const TimelineLayer& layer, const sf::IntRect& r)
{
    const int height = layer.target.height;
    glBindTexture(GL_TEXTURE_2D, layer.target.texture);
    // The rectangle is narrower than the rows it is read from, so OpenGL must be told the full row
    // length to step from one row to the next.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, layer.target.width);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.left);
    // OpenGL counts rows from the bottom: in a band 100 high, a rectangle at top 10, 20 high,
    // starts at row 70. The same number is the target row in the texture.
    glPixelStorei(GL_UNPACK_SKIP_ROWS, height - r.top - r.height);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, height - r.top - r.height, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    layer.pixels.data());
    // These settings apply to every later upload, including SFML's own, so they go back to their
    // defaults. drawTimeline calls this before pushGLStates, which therefore does not save them.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Paints again what changed and uploads it.
void updateLayer(TimelineLayer& layer, const TimelineState& s, const sf::Font& font)
{
    const TimelineLayout& l = s.layout;
    const sf::IntRect& band = l.band;
    prepareGlyphs(layer.glyphs, font, textSizeFor(l));
    bool fresh = false;
    if (layer.target.width != band.width || layer.target.height != band.height) {
        deleteRenderTarget(layer.target);
        GLint framebuffer = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
        createRenderTarget(layer.target, band.width, band.height);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
        layer.pixels.assign(static_cast<size_t>(band.width) * static_cast<size_t>(band.height) * 4, 0);
        fresh = true;
    }
    Raster raster{band.width, band.height, &layer.pixels, &layer.glyphs};
    TimelineLayer::Shown shown = shownBy(s);
    if (fresh || !layer.painted || !sameShown(shown, layer.shown)) {
        std::vector<std::string> texts = shown.captionTexts;
        for (const auto& [name, row] : shown.markers) texts.push_back(name);
        prepareGlyphsOf(layer.glyphs, texts);
        paintSheet(raster, s);
        upload(layer, local(l, l.sheet));
        layer.shown = std::move(shown);
        layer.painted = true;
        ++layer.paintings;
    }
    const std::vector<NameLine> lines = nameLines(s);
    std::vector<std::string> texts;
    for (const NameLine& line : lines) texts.push_back(std::to_string(line.top) + " " + line.text);
    if (fresh || texts != layer.nameLines || s.selected != layer.namesSelected) {
        paintNames(raster, s, lines);
        upload(layer, local(l, l.names));
        layer.nameLines = std::move(texts);
        layer.namesSelected = s.selected;
    }
}

// Copies the band into the framebuffer being drawn.
void copyLayer(const TimelineLayer& layer, const sf::IntRect& band, int height)
{
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    // A blit reads from one framebuffer and writes to another, so the band is bound for reading
    // and the caller's framebuffer for drawing.
    glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, layer.target.framebuffer);
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
    // The window's y is turned to count from the bottom: a band at top 640, 360 high, in a window
    // of 1000 starts at 0.
    const int bottom = height - band.top - band.height;
    // Both rectangles have the same size, so pixels are copied one to one without scaling. The
    // image needs no flip, because the raster already stores its rows from the bottom.
    glBlitFramebufferEXT(0, 0, band.width, band.height, band.left, bottom, band.left + band.width, bottom + band.height,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Binding GL_FRAMEBUFFER_EXT sets both the reading and the drawing side, which ends the split
    // made above.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
}

// What changes every frame or under the pointer, drawn over the band: the playhead, a key
// being dragged with its row and value, the caption under the pointer.
void drawOverlay(sf::RenderTarget& target, const sf::Font& font, const TimelineState& s,
                 const std::vector<LaneSpan>& captions)
{
    const TimelineLayout& l = s.layout;
    const unsigned size = textSizeFor(l);
    sf::VertexArray quads(sf::Quads);
    std::vector<sf::Text> texts;
    auto box = [&](float x, float y, float w, float h, sf::Color colour) {
        quads.append(sf::Vertex({x, y}, colour));
        quads.append(sf::Vertex({x + w, y}, colour));
        quads.append(sf::Vertex({x + w, y + h}, colour));
        quads.append(sf::Vertex({x, y + h}, colour));
    };
    auto text = [&](const std::string& string, float x, float y, sf::Color colour) {
        texts.emplace_back(sf::String::fromUtf8(string.begin(), string.end()), font, size);
        texts.back().setFillColor(colour);
        texts.back().setPosition(std::round(x), std::round(y - 0.2f * static_cast<float>(size)));
    };
    // The baked ranges: bands along the foot of the ruler, as video editors mark what is rendered.
    for (const auto& [from, to] : s.baked) {
        if (to <= s.view.from || from >= s.view.to) continue;
        const double x0 = std::max<double>(xOfRow(s.view, l.ruler, from), l.ruler.left);
        const double x1 = std::min<double>(xOfRow(s.view, l.ruler, to), l.ruler.left + l.ruler.width);
        box(static_cast<float>(std::floor(x0)), static_cast<float>(l.ruler.top + l.ruler.height - 3),
            static_cast<float>(std::max(std::ceil(x1 - x0), 1.0)), 3.0f, bakedColour);
    }
    // The rows a running render has written: a green band just above the baked ones.
    if (s.rendered && s.rendered->second > s.view.from && s.rendered->first < s.view.to) {
        const double x0 = std::max<double>(xOfRow(s.view, l.ruler, s.rendered->first), l.ruler.left);
        const double x1 = std::min<double>(xOfRow(s.view, l.ruler, s.rendered->second), l.ruler.left + l.ruler.width);
        box(static_cast<float>(std::floor(x0)), static_cast<float>(l.ruler.top + l.ruler.height - 7),
            static_cast<float>(std::max(std::ceil(x1 - x0), 1.0)), 3.0f, renderedColour);
    }
    if (s.row >= s.view.from && s.row <= s.view.to)
        box(static_cast<float>(std::floor(xOfRow(s.view, l.sheet, s.row))), static_cast<float>(l.ruler.top), 1.0f,
            static_cast<float>(l.band.top + l.band.height - l.ruler.top), playheadColour);
    if (s.dragging) {
        const Track* track = trackAt(*s.tracks, s.selected);
        const CurveScale scale = curveScale(track, s.view, l.graph);
        const auto x = static_cast<float>(xOfRow(s.view, l.graph, s.dragRow));
        const auto y = static_cast<float>(yOfValue(scale, l.graph, s.dragValue));
        box(x - 4.0f, y - 4.0f, 9.0f, 9.0f, sf::Color::White);
        char label[64];
        std::snprintf(label, sizeof label, "%d  %.4g", s.dragRow, static_cast<double>(s.dragValue));
        text(label, x + 7.0f, y - 14.0f, sf::Color::White);
    }
    // A rectangle being dragged over the track rows, and the selection being dragged along.
    if (s.boxing) {
        const auto x0 = static_cast<float>(std::min(s.boxX0, s.pointerX));
        const auto y0 = static_cast<float>(std::min(s.boxY0, s.pointerY));
        box(x0, y0, static_cast<float>(std::fabs(s.pointerX - s.boxX0)),
            static_cast<float>(std::fabs(s.pointerY - s.boxY0)),
            sf::Color(selectedColour.r, selectedColour.g, selectedColour.b, 50));
    }
    if (s.movingRows != 0 && s.selection != nullptr) {
        for (const KeyRef& key : *s.selection) {
            const int line = trackIndexNamed(*s.tracks, key.track);
            const double row = static_cast<double>(key.row) + s.movingRows;
            if (line < 0 || row < s.view.from || row > s.view.to) continue;
            const int top = trackRowTop(l, line);
            if (top < 0) continue;
            const auto half = static_cast<float>(markSize(l) / 2);
            box(static_cast<float>(std::floor(xOfRow(s.view, l.sheet, row))) - half,
                static_cast<float>(top + l.rowHeight / 2) - half, 2.0f * half + 1.0f, 2.0f * half + 1.0f,
                sf::Color::White);
        }
        char label[32];
        std::snprintf(label, sizeof label, "%+d rows", s.movingRows);
        text(label, static_cast<float>(s.pointerX) + 10.0f, static_cast<float>(s.pointerY) - 14.0f, sf::Color::White);
    }
    // A bound of a scene window being dragged: the window where it would go, and its rows.
    if (s.windowDrag) {
        const RowWindow window = windowWithBound(timeOf(s).scenes, *s.windowDrag, s.windowDragRow);
        const double x0 = xOfRow(s.view, l.windows, window.first);
        const double x1 = std::max(x0 + 2.0, xOfRow(s.view, l.windows, window.last));
        box(static_cast<float>(x0), static_cast<float>(l.windows.top), static_cast<float>(x1 - x0), 2.0f,
            sf::Color::White);
        box(static_cast<float>(x0), static_cast<float>(l.windows.top + l.windows.height - 2),
            static_cast<float>(x1 - x0), 2.0f, sf::Color::White);
        char label[64];
        std::snprintf(label, sizeof label, "%s %.0f %.0f", s.windowDrag->logotype ? "logotype" : "clear", window.first,
                      window.last);
        text(label, static_cast<float>(s.pointerX) + 10.0f, static_cast<float>(l.windows.top) - 14.0f,
             sf::Color::White);
    }
    const sf::IntRect& lane = l.captions;
    if (s.pointerIn && lane.contains(static_cast<int>(s.pointerX), static_cast<int>(s.pointerY))) {
        const int x = static_cast<int>(s.pointerX) - lane.left;
        for (const LaneSpan& span : captions) {
            if (x < span.x0 || x >= span.x1) continue;
            const std::string first = firstWords(captionTextOf(s.captionTexts, span.value), 6);
            const std::string words = std::to_string(span.value) + ": " + first;
            sf::Text probe(sf::String::fromUtf8(words.begin(), words.end()), font, size);
            const float w = probe.getLocalBounds().width + 8.0f;
            const float h = static_cast<float>(size) + 6.0f;
            const float left =
                std::min(static_cast<float>(s.pointerX) + 10.0f, static_cast<float>(lane.left + lane.width) - w);
            const float top = static_cast<float>(lane.top) - h - 2.0f;
            box(left, top, w, h, sf::Color(0, 0, 0, 230));
            text(words, left + 4.0f, top + 3.0f, captionColour);
            break;
        }
    }
    target.draw(quads);
    for (const sf::Text& t : texts) target.draw(t);
}

}  // namespace

void drawTimeline(sf::RenderTarget& target, const sf::Font& font, const TimelineState& s, TimelineLayer& layer)
{
    updateLayer(layer, s, font);
    target.setView(sf::View(
        sf::FloatRect(0.0f, 0.0f, static_cast<float>(target.getSize().x), static_cast<float>(target.getSize().y))));
    target.pushGLStates();
    copyLayer(layer, s.layout.band, static_cast<int>(target.getSize().y));
    const bool pointerOnCaptions =
        s.pointerIn && s.layout.captions.contains(static_cast<int>(s.pointerX), static_cast<int>(s.pointerY));
    drawOverlay(target, font, s,
                pointerOnCaptions ? captionSpans(s.tracks->textindex, s.view, s.layout.sheet)
                                  : std::vector<LaneSpan>{});
    target.popGLStates();
}
