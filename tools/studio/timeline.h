#pragma once

// The studio's timeline, docked at the bottom of the window over the finished frame. From the
// top: a ruler; lanes of what the show does, each in a row of its own (the music's waveform,
// captions, pictures, the logotype and feedback-clear windows, the script's markers); one row
// per track with its keys as marks, the track's name and value at the playhead level with it
// on the left; and, when shown, the graph: the picked track's curve with its keys. The beat and
// bar grid, the loop range and the playhead run across them. Everything here is plain
// arithmetic over the window size, the band's shape, the rows in view and the tracks, so that
// it can be tested without a window; drawTimeline puts it on the screen.

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Glyph.hpp>
#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RenderTarget.hpp>

#include <array>
#include <map>
#include <optional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gpu_resources.h"
#include "music.h"
#include "script_edit.h"
#include "show_script.h"
#include "show_time.h"
#include "show_tracks.h"

// What the author has made of the band: its height in pixels (0: the default share of the
// window), whether the graph is shown, and the first track row shown when not all fit.
struct TimelineShape {
    int bandHeight = 0;
    bool graph = true;
    int firstTrack = 0;
    int trackCount = showTrackCount;  // the track rows there are: the show's, then its own
};

// Where the timeline's parts lie in a window of the given size. Every part right of the names
// shares one span of x, the sheet's, which maps rows to columns.
struct TimelineLayout {
    sf::IntRect band;   // the whole timeline; its top edge is the handle its height is dragged by
    sf::IntRect names;  // the column of names on the left, the band's height
    sf::IntRect sheet;  // right of the names, the band's height
    sf::IntRect ruler;
    sf::IntRect lanes;  // the lanes below, each a row of its own:
    sf::IntRect wave;
    sf::IntRect captions;
    sf::IntRect pictures;
    sf::IntRect windows;  // logotype and feedback-clear windows
    sf::IntRect markers;
    sf::IntRect rows;   // the track rows shown: rowCount rows of rowHeight, from firstTrack on
    sf::IntRect graph;  // the picked track's curve; empty when hidden or without room
    int rowHeight = 0;
    int firstTrack = 0;  // index into the show's tracks (trackAt)
    int rowCount = 0;
};

// The grip at the band's top edge: a press within this many pixels of it drags the height.
constexpr int bandEdgeGrip = 4;

// The layout for `shape` in a window of `width` x `height`. The band's height is kept between
// the ruler and the lanes alone and two thirds of the window (and inside the window); the
// first track is kept where the rows shown end at or before the last track. Rows are at least
// 9 pixels high.
TimelineLayout timelineLayout(int width, int height, const TimelineShape& shape = {});
// Whether (x, y) is on the grip of the band's top edge.
bool onBandEdge(const TimelineLayout& layout, double x, double y);
// The top of the row of `track` (an index into showTrackTable), rowHeight high; -1 when it is
// not shown.
int trackRowTop(const TimelineLayout& layout, int track);
// The track whose row holds y, or -1.
int trackRowAt(const TimelineLayout& layout, double y);

// The rows at the left and right edge of the sheet.
struct TimelineView {
    double from = 0.0;
    double to = 0.0;
};

// The closest the timeline zooms in: four beats across the lanes.
constexpr double minimumViewRows = 32.0;

// The rows of the whole show: the music's length, or without music one bar (`rowsPerBar`) past
// the last key of any track.
double showLengthRows(const ShowTracks& tracks, double musicRows, int rowsPerBar);
// The whole show in view.
TimelineView wholeShowView(double showRows);

double rowAtX(const TimelineView& view, const sf::IntRect& lanes, double x);
double xOfRow(const TimelineView& view, const sf::IntRect& lanes, double row);

// Zooms by `factor` (below 1 zooms in) around the row under `x`, which stays under it unless
// the view meets an end of the show. Scrolling moves the view by `rows`. Both keep the view
// between four beats and the whole show, and inside the show.
TimelineView zoomTimeline(const TimelineView& view, const sf::IntRect& lanes, double x, double factor, double showRows);
TimelineView scrollTimeline(const TimelineView& view, double rows, double showRows);
// A view that shows `row`: unchanged when it does, else turned a page so that `row` is near
// its left edge.
TimelineView followRow(const TimelineView& view, double row, double showRows);

// A stretch of pixel columns [x0, x1) of the lanes with one value.
struct LaneSpan {
    int x0 = 0;
    int x1 = 0;
    int32_t value = 0;
    int kind = 0;  // pictures: a PictureKind
};

// The caption shown at each column: "textindex" truncated to a whole number; 0 shows no
// caption, 1 to 63 a line, anything else keeps the line before (as the caption step does).
// Spans of no caption are left out.
std::vector<LaneSpan> captionSpans(const Track* textindex, const TimelineView& view, const sf::IntRect& lanes);

// The picture at each column ("pic" 1 to the show's `pictures`), and how it is blended, as the
// picture pass decides it: "picalpha" below 665 blends by the minimum, else by adding; in the
// logotype's rows of `scenes` no picture is drawn. Spans of no picture are left out.
enum PictureKind { pictureMin, pictureAdd, pictureNotDrawn };
std::vector<LaneSpan> pictureSpans(const Track* pic, const Track* picalpha, int pictures, const SceneRows& scenes,
                                   const TimelineView& view, const sf::IntRect& lanes);

// The lowest and highest sample of the music under each pixel column of the lanes, its seconds
// on the rows of a show of `rowsPerSecond`; a column past the music's end is silent (0, 0).
struct WaveColumn {
    float low = 0.0f;
    float high = 0.0f;
};
std::vector<WaveColumn> waveColumns(const MusicEnvelope& envelope, double rowsPerSecond, const TimelineView& view,
                                    const sf::IntRect& lanes);

// The grid lines of `tempo` a view can show readably: bars always when they are at least 6
// pixels apart, beats too when they are. Beats lie on every rowsPerBeat'th row from row 0, bars
// on every beatsPerBar'th beat.
struct GridLines {
    bool beats = false;
    bool bars = false;
};
GridLines gridLines(const TimelineView& view, const sf::IntRect& lanes, const Tempo& tempo);
// The step between labelled rows on the ruler: a beat when beats are at least 60 pixels
// apart, else a number of bars (1, 2, 4, ...) whose labels are at least 90 pixels apart.
double rulerStep(const TimelineView& view, const sf::IntRect& lanes, const Tempo& tempo);

// The values at the foot and top of the graph for a track: the range of its values over
// the columns in view and of its keys in view, with a margin; a flat track gets +-1 around
// its value.
struct CurveScale {
    double low = -1.0;
    double high = 1.0;
};
CurveScale curveScale(const Track* track, const TimelineView& view, const sf::IntRect& curve);
double yOfValue(const CurveScale& scale, const sf::IntRect& curve, double value);
double valueAtY(const CurveScale& scale, const sf::IntRect& curve, double y);

// Key editing at the playhead, on the beats of `rowsPerBeat` rows.
// The row a new key goes on: the nearest beat, or with `free` the nearest row.
int32_t snapRow(double row, bool free, int rowsPerBeat);
// The key at the playhead: the key nearest `row` within half a beat; -1 when there is none.
int32_t keyAtPlayhead(const Track* track, double row, int rowsPerBeat);
// The key whose point lies within 6 pixels of (x, y) in the graph; -1 when none does.
int32_t keyAtPoint(const Track* track, const TimelineView& view, const TimelineLayout& layout, const CurveScale& scale,
                   double x, double y);
// The step of +/- for a track: the script's "# step", else a power of ten a tenth of the size
// of its values (1 for a track of whole numbers such as an index).
float trackStep(const Track* track, const ScriptNotes& notes, const std::string& name);
// The next interpolation of the cycle step, linear, smooth, ramp (any other goes to step).
int32_t nextInterpolation(int32_t interpolation);
// The track whose name is under (x, y), or -1.
int trackAtPoint(const TimelineLayout& layout, double x, double y);

// The dope sheet: every track's keys as marks in its row. A mark is markSize pixels across
// (odd, at least 7, at every zoom); keys of a track closer together than that are one mark,
// which says how many it holds.
int markSize(const TimelineLayout& layout);
struct KeyMark {
    double x0 = 0.0;  // the column of its first key and of its last
    double x1 = 0.0;
    size_t first = 0;  // its keys: track->keys[first .. first + count)
    size_t count = 0;
};
// The marks of a track's keys in view, from the left.
std::vector<KeyMark> keyMarks(const Track* track, const TimelineView& view, const TimelineLayout& layout);
// The keys of the mark under (x, y) in a track row, and the row of its first key; nullopt off
// every mark.
struct MarkHit {
    KeySelection keys;
    int32_t row = 0;
};
std::optional<MarkHit> keyMarkAt(const ShowTracks& tracks, const TimelineView& view, const TimelineLayout& layout,
                                 double x, double y);
// Every key of the rows shown whose own mark the rectangle touches.
KeySelection keysInRectangle(const ShowTracks& tracks, const TimelineView& view, const TimelineLayout& layout,
                             double x0, double y0, double x1, double y1);

// The scene windows in the lane of the logotype and the clears: a bound under the pointer (within
// windowGrip pixels of it), to drag; and the window under a column.
constexpr int windowGrip = 4;
struct SceneWindowRef {
    bool logotype = false;  // the logotype's window, else the clear `clear`
    int clear = 0;
    bool last = false;  // which bound: its last row, else its first
    friend bool operator==(const SceneWindowRef&, const SceneWindowRef&) = default;
};
std::optional<SceneWindowRef> windowBoundAt(const SceneRows& scenes, const TimelineView& view,
                                            const TimelineLayout& layout, double x, double y);
std::optional<SceneWindowRef> windowAt(const SceneRows& scenes, const TimelineView& view, const TimelineLayout& layout,
                                       double x, double y);
// The window `ref` names, with the bound it names moved to `row` (the other bound stays; a
// bound dragged past the other one stops on it).
RowWindow windowWithBound(const SceneRows& scenes, const SceneWindowRef& ref, int32_t row);

// What one frame of the timeline shows.
struct TimelineState {
    TimelineLayout layout;
    TimelineView view;
    double row = 0.0;
    const ShowTracks* tracks = nullptr;
    // The scene windows of the lane, the tempo of the grid and the ruler (nullptr: the built-in
    // show's).
    const ShowTime* time = nullptr;
    int selected = 0;                         // index into the show's tracks (trackAt)
    const MusicEnvelope* envelope = nullptr;  // nullptr while it is being computed, or without music
    std::string waveformReason;               // why the music has no envelope: the lane says so
    const ScriptNotes* notes = nullptr;
    // The caption texts (UTF-8), entry n - 1 for index n, shown in the caption lane where they
    // fit (nullptr: the indices alone), and how many pictures "pic" can show.
    const std::vector<std::string>* captionTexts = nullptr;
    int pictureCount = builtInPictureCount;
    bool looping = false;
    double loopFrom = 0.0;
    double loopTo = 0.0;
    bool pointerIn = false;  // the pointer, for the caption under it
    double pointerX = 0.0;
    double pointerY = 0.0;
    bool dragging = false;  // a key point being dragged, drawn where it would go
    int32_t dragRow = 0;
    float dragValue = 0.0f;
    const KeySelection* selection = nullptr;  // marked in the track rows and the graph
    bool boxing = false;                      // a rectangle dragged over the track rows
    double boxX0 = 0.0;
    double boxY0 = 0.0;
    int32_t movingRows = 0;  // the selection dragged this many rows, drawn where it would go
    // A bound of a scene window being dragged, drawn where it would go.
    std::optional<SceneWindowRef> windowDrag;
    int32_t windowDragRow = 0;
    // The rows whose release frames are baked, [from, to] in order: bands along the ruler.
    std::vector<std::pair<double, double>> baked;
    // The rows a running render has written to its video, [from, to): a band of its own above them.
    std::optional<std::pair<double, double>> rendered;
};

// The font's glyphs at one size, copied from its texture to be painted on the CPU: those of
// ISO 8859-1, and of the other characters the texts painted have needed.
struct TimelineGlyphs {
    const sf::Font* font = nullptr;
    unsigned size = 0;
    sf::Image image;
    sf::Glyph glyphs[256];
    std::map<char32_t, sf::Glyph> more;
};

// The timeline's band, painted on the CPU and kept in a framebuffer of its own, from which
// each frame copies it: the software renderer pays for every line, rectangle and letter it
// draws, and a thousand of them a frame would cost milliseconds. The sheet is painted again
// when what it shows changes, the column of names when one of its lines does.
struct TimelineLayer {
    RenderTarget target;
    std::vector<sf::Uint8> pixels;  // the band, rows from the bottom as the framebuffer holds them
    TimelineGlyphs glyphs;
    // What the sheet was painted for.
    struct Shown {
        sf::IntRect band;
        sf::IntRect rows;
        sf::IntRect graph;
        int firstTrack = 0;
        TimelineView view;
        int selected = -1;
        std::vector<std::vector<TrackKey>> keys;  // every track's, in the order of the table
        KeySelection selection;
        const MusicEnvelope* envelope = nullptr;
        size_t buckets = 0;
        SceneRows scenes;
        Tempo tempo;
        std::string waveformReason;
        std::vector<std::pair<std::string, int32_t>> markers;
        std::vector<std::string> captionTexts;
        int pictureCount = 0;
        bool looping = false;
        double loopFrom = 0.0;
        double loopTo = 0.0;
    };
    Shown shown;
    bool painted = false;
    std::vector<std::string> nameLines;  // each with where it stands
    int namesSelected = -1;
    int paintings = 0;  // how often the sheet was painted
};

// Draws the timeline inside the target's pushGLStates / popGLStates, painting the band again
// where what it shows changed.
void drawTimeline(sf::RenderTarget& target, const sf::Font& font, const TimelineState& state, TimelineLayer& layer);
