#pragma once

// What the studio shows (view.cpp): the frame copied to its window with the HUD and the
// timeline over it, screenshots, a new window size, and the timeline's waveform and extent.
// `Timeline` and `Hud` are changed only by the functions below.

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Rect.hpp>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "gl.h"
#include "music.h"
#include "hud.h"
#include "studio.h"
#include "timeline.h"

struct Studio;

// The music's waveform, computed on a thread of its own so that the window never waits for it.
struct WaveformJob {
    std::atomic<bool> done{false};
    bool good = false;
    MusicEnvelope envelope;
    std::string reason;  // why there is no envelope, when not good
    double milliseconds = 0.0;
};

// Fine enough for a column at the closest zoom: four beats of the built-in show across 1280
// pixels is 40 a row, 800 a second; 32 a row of it.
constexpr int waveformBucketsPerSecond = 640;

// The timeline: whether it is shown, its shape (height, graph, the first track row shown), the
// rows it shows, the track whose curve it draws, and the music's waveform.
struct Timeline {
    bool shown = true;
    TimelineShape shape;
    TimelineView view;
    TimelineLayer layer;
    double showRows = 0.0;
    int selected = 0;  // index into showTrackTable
    std::shared_ptr<WaveformJob> waveformJob;
    std::thread waveformThread;
    std::shared_ptr<const MusicEnvelope> waveform;
    std::string waveformReason;  // why the music has no waveform, once its job failed
};

// The HUD, and the frame rate it shows (over the last second).
struct Hud {
    bool shown = true;
    sf::Font font;
    bool fontLoaded = false;
    std::deque<Clock::time_point> frameTimes;
    int64_t framesPresented = 0;  // since the start
    double lastFrameMs = 0.0;
    std::string hint;   // a line of advice, such as how to start a script to edit
    bool help = false;  // the overlay listing the keys (F1)
};

void startWaveform(Studio& studio);
void takeWaveform(Studio& studio);
// Waits for the waveform's thread, at the end.
void stopWaveform(Timeline& timeline);
void updateShowRows(Studio& studio);
void showTimeline(Timeline& timeline, bool shown);
// Where the timeline's parts lie in the window now.
TimelineLayout timelineLayoutNow(const Timeline& timeline);
// The track picked for the graph, its row scrolled into view.
void selectTrack(Timeline& timeline, int track);
void showGraph(Timeline& timeline, bool shown);
// The band's top edge dragged to `y` (window pixels): its height, kept as the layout allows.
void dragBandEdge(Timeline& timeline, int y);
// The track rows scrolled by `rows` (later tracks when positive), as far as there are tracks.
void scrollTrackRows(Timeline& timeline, int rows);
// The rows in view moved by `rows` (later when positive), within the show.
void scrollView(Timeline& timeline, double rows);
// The rows in view narrowed by `factor` (below 1: closer) about the row at `x` in `lanes`.
void zoomView(Timeline& timeline, const sf::IntRect& lanes, double x, double factor);
// While playing (and no drag on the timeline), the view follows the playhead.
void followPlayhead(Studio& studio);
void showHud(Hud& hud, bool shown);
void showHint(Hud& hud, const std::string& hint);
void showHelp(Hud& hud, bool shown);
// The HUD's font: the first of a few that loads.
void loadHudFont(Hud& hud);
// A window frame that began at `start` is over: the frame rate and time counts it.
void countFrame(Hud& hud, Clock::time_point start);
// Copies a whole frame (the window's size) from one framebuffer to another (0: the window's),
// then binds the window's.
void copyFrame(GLuint from, GLuint to);
void present(Studio& studio);
void screenshot(Studio& studio, const std::string& requested);
void resize(Studio& studio, int width, int height);
