#pragma once

// The studio's timeline, docked at the bottom of the window over the finished frame: the
// track list with each track's value at the playhead, and over the rows in view a ruler, the
// music's waveform, the beat and bar grid, lanes of what the show does (captions, pictures,
// the logotype and feedback-clear windows, the script's markers), the selected track's curve
// with its keys, and the playhead. Everything here is plain arithmetic over the window size,
// the rows in view and the tracks, so that it can be tested without a window; drawTimeline
// puts it on the screen.

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Glyph.hpp>
#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RenderTarget.hpp>

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gpu_resources.h"
#include "music.h"
#include "script_edit.h"
#include "show_script.h"
#include "show_tracks.h"

// Where the timeline's parts lie in a window of the given size. The lanes share one span of
// x: `lanes` is the whole area right of the track list.
struct TimelineLayout {
    sf::IntRect band;  // the whole timeline
    sf::IntRect list;  // the track list, left
    sf::IntRect lanes;
    sf::IntRect ruler;
    sf::IntRect wave;
    sf::IntRect captions;
    sf::IntRect pictures;
    sf::IntRect windows;  // logotype and feedback-clear windows
    sf::IntRect markers;
    sf::IntRect curve;
    float listLineHeight = 0.0f;  // one track of the list
};

TimelineLayout timelineLayout(int width, int height);

// The rows at the left and right edge of the lanes.
struct TimelineView {
    double from = 0.0;
    double to = 0.0;
};

// The closest the timeline zooms in: four beats across the lanes.
constexpr double minimumViewRows = 32.0;

// The rows of the whole show: the music's length, or without music one bar past the last
// key of any track.
double showLengthRows(const ShowTracks& tracks, double musicRows);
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

// The picture at each column ("pic" 1 to 13), and how it is blended, as the picture pass
// decides it: "picalpha" below 665 blends by the minimum, else by adding; in the logotype
// window no picture is drawn. Spans of no picture are left out.
enum PictureKind { pictureMin, pictureAdd, pictureNotDrawn };
std::vector<LaneSpan> pictureSpans(const Track* pic, const Track* picalpha, const TimelineView& view,
                                   const sf::IntRect& lanes);

// The lowest and highest sample of the music under each pixel column of the lanes; a column
// past the music's end is silent (0, 0).
struct WaveColumn {
    float low = 0.0f;
    float high = 0.0f;
};
std::vector<WaveColumn> waveColumns(const MusicEnvelope& envelope, const TimelineView& view, const sf::IntRect& lanes);

// The grid lines a view can show readably: bars always when they are at least 6 pixels apart,
// beats too when they are.
struct GridLines {
    bool beats = false;
    bool bars = false;
};
GridLines gridLines(const TimelineView& view, const sf::IntRect& lanes);
// The step between labelled rows on the ruler: a beat when beats are at least 60 pixels
// apart, else a number of bars (1, 2, 4, ...) whose labels are at least 90 pixels apart.
double rulerStep(const TimelineView& view, const sf::IntRect& lanes);

// The values at the bottom and top of the curve box for a track: the range of its values over
// the columns in view and of its keys in view, with a margin; a flat track gets +-1 around
// its value.
struct CurveScale {
    double low = -1.0;
    double high = 1.0;
};
CurveScale curveScale(const Track* track, const TimelineView& view, const sf::IntRect& curve);
double yOfValue(const CurveScale& scale, const sf::IntRect& curve, double value);
double valueAtY(const CurveScale& scale, const sf::IntRect& curve, double y);

// Key editing at the playhead.
// The row a new key goes on: the nearest beat, or with `free` the nearest row.
int32_t snapRow(double row, bool free);
// The key at the playhead: the key nearest `row` within half a beat; -1 when there is none.
int32_t keyAtPlayhead(const Track* track, double row);
// The key whose point lies within 6 pixels of (x, y) in the curve box; -1 when none does.
int32_t keyAtPoint(const Track* track, const TimelineView& view, const TimelineLayout& layout, const CurveScale& scale,
                   double x, double y);
// The step of +/- for a track: the script's "# step", else a power of ten a tenth of the size
// of its values (1 for a track of whole numbers such as an index).
float trackStep(const Track* track, const ScriptNotes& notes, const std::string& name);
// The next interpolation of the cycle step, linear, smooth, ramp (any other goes to step).
int32_t nextInterpolation(int32_t interpolation);
// The track of the list under (x, y), or -1.
int trackAtPoint(const TimelineLayout& layout, double x, double y);

// The dope sheet: every track's keys as marks in its line of the track list, drawn across the
// lanes. The middle of a track's line, the track whose line holds `y` (or -1), the key whose
// mark lies within 4 pixels of (x, y), and every key whose mark lies in a rectangle.
double dopeLineY(const TimelineLayout& layout, int track);
int dopeTrackAt(const TimelineLayout& layout, double y);
std::optional<KeyRef> keyMarkAt(const ShowTracks& tracks, const TimelineView& view, const TimelineLayout& layout,
                                double x, double y);
KeySelection keysInRectangle(const ShowTracks& tracks, const TimelineView& view, const TimelineLayout& layout,
                             double x0, double y0, double x1, double y1);

// What one frame of the timeline shows.
struct TimelineState {
    TimelineLayout layout;
    TimelineView view;
    double row = 0.0;
    const ShowTracks* tracks = nullptr;
    int selected = 0;                         // index into showTrackTable
    const MusicEnvelope* envelope = nullptr;  // nullptr while it is being computed, or without music
    std::string waveformReason;               // why the music has no envelope: the lane says so
    const ScriptNotes* notes = nullptr;
    bool looping = false;
    double loopFrom = 0.0;
    double loopTo = 0.0;
    bool pointerIn = false;  // the pointer, for the caption under it
    double pointerX = 0.0;
    double pointerY = 0.0;
    bool dragging = false;  // a key point being dragged, drawn where it would go
    int32_t dragRow = 0;
    float dragValue = 0.0f;
    const KeySelection* selection = nullptr;  // marked in the dope sheet
    bool boxing = false;                      // a rectangle dragged over the dope sheet
    double boxX0 = 0.0;
    double boxY0 = 0.0;
    int32_t movingRows = 0;  // the selection dragged this many rows, drawn where it would go
    // The rows whose release frames are baked, [from, to] in order: bands along the ruler.
    std::vector<std::pair<double, double>> baked;
};

// The font's glyphs at one size, copied from its texture to be painted on the CPU.
struct TimelineGlyphs {
    const sf::Font* font = nullptr;
    unsigned size = 0;
    sf::Image image;
    sf::Glyph glyphs[256];
};

// The timeline's band, painted on the CPU and kept in a framebuffer of its own, from which
// each frame copies it: the software renderer pays for every line, rectangle and letter it
// draws, and a thousand of them a frame would cost milliseconds. The lanes are painted again
// when what they show changes, the track list when one of its lines does.
struct TimelineLayer {
    RenderTarget target;
    std::vector<sf::Uint8> pixels;  // the band, rows from the bottom as the framebuffer holds them
    TimelineGlyphs glyphs;
    // What the lanes were painted for.
    struct Shown {
        sf::IntRect band;
        TimelineView view;
        int selected = -1;
        std::vector<std::vector<TrackKey>> keys;  // every track's, in the order of the table
        KeySelection selection;
        const MusicEnvelope* envelope = nullptr;
        size_t buckets = 0;
        std::string waveformReason;
        std::vector<std::pair<std::string, int32_t>> markers;
        bool looping = false;
        double loopFrom = 0.0;
        double loopTo = 0.0;
    };
    Shown shown;
    bool painted = false;
    std::vector<std::string> listLines;
    int listSelected = -1;
    int paintings = 0;  // how often the lanes were painted
};

// Draws the timeline inside the target's pushGLStates / popGLStates, painting the band again
// where what it shows changed.
void drawTimeline(sf::RenderTarget& target, const sf::Font& font, const TimelineState& state, TimelineLayer& layer);
