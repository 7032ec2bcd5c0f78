// The studio's events on standard output and the errors it shows.

#include "studio_app.h"

#include <cmath>
#include <filesystem>
#include <iostream>

#include "screen.h"

namespace fs = std::filesystem;

namespace {

nlohmann::json rectJson(const sf::IntRect& r)
{
    return {r.left, r.top, r.width, r.height};
}

// Where the timeline's parts are (window pixels) and the rows they show, the track rows shown,
// and the picked track with the values at the graph's foot and top, so that a client can
// point at a row, a track's key or a key of the graph.
nlohmann::json timelineJson(const Studio& studio)
{
    // A hidden timeline is told as null, so a client never gets places that are not on screen.
    if (!studio.timeline.shown) return nullptr;
    const TimelineLayout layout = timelineLayoutNow(studio.timeline);
    const TimelineView& view = studio.timeline.view;
    // The scale is worked out for the picked track over the rows in view, so "values" below
    // changes with scrolling and zooming as well as with the pick.
    const CurveScale scale = curveScale(selectedTrack(studio), view, layout.graph);
    return {{"band", rectJson(layout.band)},
            {"ruler", rectJson(layout.ruler)},
            {"lanes", rectJson(layout.lanes)},
            {"captions", rectJson(layout.captions)},
            {"rows", rectJson(layout.rows)},
            {"rowHeight", layout.rowHeight},
            {"firstTrack", layout.firstTrack},
            {"graph", layout.graph.height > 0 ? rectJson(layout.graph) : nlohmann::json(nullptr)},
            {"from", view.from},
            {"to", view.to},
            {"track", selectedTrackName(studio)},
            {"values", {scale.low, scale.high}}};
}

// The reloads asked for by changed files and not yet run (each runs once its burst of saves
// is over).
nlohmann::json pendingReloads(const Studio& studio)
{
    // Begun as an array so that no pending reload gives [] and not null.
    nlohmann::json names = nlohmann::json::array();
    for (const auto& [reload, since] : studio.reloads.watcher.firstChange)
        names.push_back(reloadNames[static_cast<int>(reload)]);
    return names;
}

}  // namespace

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double roundedMillisecondsSince(Clock::time_point start, int places)
{
    const double scale = std::pow(10.0, places);
    // With `places` 1, 12.345 is scaled to 123.45, rounded to 123 and sent as 12.3.
    return std::round(millisecondsSince(start) * scale) / scale;
}

void emit(const Studio& studio, nlohmann::json event)
{
    // `event` is the function's own copy, so the id is added without touching the caller's object.
    // Without a request the event goes out with no "id" at all, which marks it as the studio's
    // own.
    if (studio.events.request) event["id"] = *studio.events.request;
    // std::endl flushes, which matters when standard output is a pipe: a client waiting for the
    // line gets it at once and not when a buffer fills.
    std::cout << eventLine(event) << std::endl;
}

void reportWarmed(Studio& studio, RequestId request, nlohmann::json fields, Clock::time_point start)
{
    // Lives until the function returns, so emit picks up `request`, and the request that was being
    // answered before is put back afterwards.
    const Answering answering(studio.events, request);
    fields["row"] = studio.transport.row;
    fields["ms"] = roundedMillisecondsSince(start, 1);
    emit(studio, studioEvent("warmed", fields));
}

std::string resolveFrom(const std::string& base, const std::string& path)
{
    if (path.empty()) return path;
    std::error_code ec;
    const fs::path absolute = fs::path(path).is_absolute() ? fs::path(path) : fs::path(base) / path;
    // weakly_canonical resolves links in the part of the path that exists and takes the rest as
    // written, so a file not yet made still gets a path. If it fails, the path is only tidied as
    // text.
    const fs::path normal = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute.lexically_normal() : normal).string();
}

void reportError(Studio& studio, const char* what, const std::string& file, int line, const std::string& message)
{
    // Errors are kept by file, so a newer one replaces the older one of the same file. The line is
    // worked into the kept text, while the event carries it as a field of its own; a `line` of 0
    // or less means none and is sent as null.
    studio.events.errors[file] = message + (line > 0 ? " (line " + std::to_string(line) + ")" : "");
    emit(studio,
         studioEvent("error",
                     {{"what", what},
                      {"file", file},
                      {"line", line > 0 ? nlohmann::json(line) : nlohmann::json(nullptr)},
                      {"message", message}}));
}

void clearError(Studio& studio, const std::string& file)
{
    // Takes the same key reportError stored under; a file without an error is no problem. No event
    // is sent, so a client sees the change in the status's "errors" count.
    studio.events.errors.erase(file);
}

void commandError(Studio& studio, const std::string& message)
{
    // Only sent, not put into events.errors: it does not count among the status's "errors" and
    // needs no clearError.
    emit(studio,
         studioEvent("error", {{"what", "command"}, {"file", nullptr}, {"line", nullptr}, {"message", message}}));
}

void guarded(Studio& studio, const char* what, const std::string& doing, const std::function<void()>& work)
{
    std::string message;
    try {
        work();
        // Success leaves here, so the emit at the end is reached only through one of the two
        // handlers. Whatever `work` changed before it threw stays changed.
        return;
    } catch (const std::exception& exception) {
        message = doing + " stopped on an exception: " + exception.what();
    } catch (...) {
        message = doing + " stopped on an exception of an unknown kind";
    }
    emit(studio, studioEvent("error", {{"what", what}, {"file", nullptr}, {"line", nullptr}, {"message", message}}));
}

const Track* selectedTrack(const Studio& studio)
{
    return trackAt(studio.show.tracks, studio.timeline.selected);
}

std::string selectedTrackName(const Studio& studio)
{
    return trackNameAt(studio.show.tracks, studio.timeline.selected);
}

namespace {

// The show's time as the status tells it: its tempo and its scene windows.
nlohmann::json timeJson(const ShowTime& time)
{
    nlohmann::json clears = nlohmann::json::array();
    // Each window becomes a pair [first, last].
    for (const RowWindow& clear : time.scenes.clears) clears.push_back({clear.first, clear.last});
    const auto& logotype = time.scenes.logotype;
    return {{"tempo",
             {{"bpm", time.tempo.beatsPerMinute},
              {"rowsPerBeat", time.tempo.rowsPerBeat},
              {"beatsPerBar", time.tempo.beatsPerBar},
              {"rowsPerSecond", rowsPerSecondOf(time.tempo)}}},
            {"clears", clears},
            {"logotype", logotype ? nlohmann::json{logotype->first, logotype->last} : nlohmann::json(nullptr)}};
}

}  // namespace

nlohmann::json statusEvent(const Studio& studio)
{
    const Transport& transport = studio.transport;
    // Simply the number of entries in frameTimes, which is a rate per second only as long as that
    // list is kept to the last second.
    double fps = static_cast<double>(studio.hud.frameTimes.size());
    // The whole state is gathered by reading alone, so a status may be asked for at any time. A
    // loop that is off, a recovery not found and a hidden timeline are sent as null under their
    // usual keys, so a client can rely on those keys being there.
    return studioEvent(
        "status",
        {{"row", transport.row},
         {"playing", transport.playing},
         {"loop", transport.looping ? nlohmann::json{transport.loopFrom, transport.loopTo} : nlohmann::json(nullptr)},
         {"fps", fps},
         {"frames", studio.hud.framesPresented},
         {"drawn", studio.transport.showFrames},
         {"warming", studio.warmup.on},
         {"frame", frameKind(studio)},
         {"exact", studio.bake.shown},
         {"bake", studio.bake.on},
         {"baked", rowSpansJson(bakedRows(studio.bake))},
         {"found", studio.bake.chain.foundLinks},
         {"checkpoints", bakedCheckpoints(studio.bake)},
         {"music", transport.music != nullptr},
         {"errors", studio.events.errors.size()},
         {"undo", {{"steps", studio.edits.script.undo.size()}, {"bytes", studio.edits.script.historyBytes}}},
         {"pending", pendingReloads(studio)},
         {"recovery",
          studio.edits.recoveryFound ? nlohmann::json(recoveryPathFor(studio.options.scriptPath))
                                     : nlohmann::json(nullptr)},
         {"selected", selectionJson(studio.selection)},
         {"entry", entryJson(studio.selection)},
         {"time", timeJson(studio.show.settings.time)},
         {"timeline", timelineJson(studio)}});
}

void reportStatusEverySecond(Studio& studio)
{
    const Clock::time_point now = Clock::now();
    // Pausing and warming up do not advance lastStatus, so the first call after a long pause sends
    // at once. While playing, a status sent at 10.0 s is followed by one on the first call from
    // 11.0 s on.
    if (!studio.transport.playing || studio.warmup.on || now - studio.events.lastStatus < std::chrono::seconds(1))
        return;
    emit(studio, statusEvent(studio));
    // Takes the time read at the top, so the time spent building and writing the event does not
    // stretch the interval.
    studio.events.lastStatus = now;
}
