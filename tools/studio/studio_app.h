#pragma once

// planetshow_studio's state: one record of named parts, each declared in the header of the
// file whose functions change it; other files read a part or call those functions. The
// transport and the warm-up (transport.h), the bake (bake.h), the script and its edits
// (editing.h), the render of a video (render.h), the selection of keys and its edits
// (selection.h), the captions the show tells (story.h), the watched files and reloads
// (reloads.h), the timeline and the HUD (view.h), the pointer and the commands (input.h),
// and here the events and errors (studio_app.cpp).
// The start-up and the frame loop (main.cpp) put them together.

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>

#include "bake.h"
#include "editing.h"
#include "frame.h"
#include "input.h"
#include "reloads.h"
#include "render.h"
#include "selection.h"
#include "story.h"
#include "studio.h"
#include "transport.h"
#include "view.h"

// The events sent and the errors shown.
struct Events {
    RequestId request;                          // the command being run: every event sent meanwhile carries its id
    std::map<std::string, std::string> errors;  // file -> message, shown until a good save
    Clock::time_point lastStatus;               // the last `status` sent of the studio's own
};

struct Studio {
    // Set at the start (main.cpp): the options with their paths made absolute, and the folder
    // relative screenshot paths are taken from.
    StudioOptions options;
    std::string startDirectory;
    // The studio's window (which SFML draws the captions, logo and HUD through), the output the
    // frame is drawn into before it is copied to the window, and the show's resources: made at
    // the start, drawn into by the transport and the bake, renewed by reloads and resizes.
    OffscreenOutput out;
    ShowResources show;

    Transport transport;
    Warmup warmup;
    Bake bake;
    Edits edits;
    Selection selection;
    Story story;
    Reloads reloads;
    Timeline timeline;
    Hud hud;
    Pointer pointer;
    Session session;
    Events events;
    Render render;
};

double millisecondsSince(Clock::time_point start);
// The time since `start` in milliseconds, rounded to `places` decimals, as events carry it.
double roundedMillisecondsSince(Clock::time_point start, int places);
// Writes one event as a line of JSON on standard output, with the id of the request being
// answered, if any.
void emit(const Studio& studio, nlohmann::json event);
// While it lives, the events sent answer `request` (none: they are the studio's own).
class Answering {
public:
    Answering(Events& events, RequestId request) : events_(events), outer_(events.request) { events.request = request; }
    ~Answering() { events_.request = outer_; }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;

private:
    Events& events_;
    RequestId outer_;
};
// A `warmed` event answering `request`: the frame at the row is ready, `fields` say how (exact
// or not, and what was drawn), drawn since `start`.
void reportWarmed(Studio& studio, RequestId request, nlohmann::json fields, Clock::time_point start);
// `path` made absolute from `base` (empty stays empty).
std::string resolveFrom(const std::string& base, const std::string& path);
// An error shown in the HUD (until cleared) and sent as an `error` event.
void reportError(Studio& studio, const char* what, const std::string& file, int line, const std::string& message);
void clearError(Studio& studio, const std::string& file);
// An `error` event about a command, with no file.
void commandError(Studio& studio, const std::string& message);
// Runs `work` (a command, a reload): an exception that escapes it is sent as an `error` event
// of kind `what` ("`doing` stopped on an exception: ..."), and the studio goes on, so that no
// text a command or a file holds can end it.
void guarded(Studio& studio, const char* what, const std::string& doing, const std::function<void()>& work);
// The picked track (the show's, or one of its own) and its name.
const Track* selectedTrack(const Studio& studio);
std::string selectedTrackName(const Studio& studio);
nlohmann::json statusEvent(const Studio& studio);
// While playing, a `status` event of the studio's own once a second.
void reportStatusEverySecond(Studio& studio);
