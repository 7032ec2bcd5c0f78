#pragma once

// planetshow_studio's command lines and event lines: a line of standard input split into its
// request id and its command, the command parsed, and an event written as one line of JSON.
// Nothing here needs a window, so the fuzz target and the unit tests take these alone.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "show_story.h"

#include "show_time.h"

// Reads a row given on the command line or in a command: empty when it is good, else what is
// wrong with it.
std::string readStudioRow(const std::string& text, double& row);

// One line of standard input.
struct StudioCommand {
    enum Kind {
        seek,
        play,
        pause,
        loop,
        loopOff,
        hud,
        help,
        timeline,
        graph,
        screenshot,
        reload,
        status,
        quit,
        keySet,
        keyDelete,
        undo,
        redo,
        save,
        recover,
        recoverDiscard,
        bake,
        select,
        selectAdd,
        selectNone,
        keysMove,
        keysSet,
        keysAdd,
        keysScale,
        keysInterpolation,
        keysDelete,
        keysCopy,
        keysPaste,
        rowsInsert,
        rowsRemove,
        render,
        renderCancel,
        trackAdd,
        trackRemove,
        trackRename,
        captionSet,
        captionPlace,
        captionAdd,
        captionsImport,
        clearAdd,
        clearRemove,
        clearMove,
        logotype,
        logotypeOff,
        tempo
    };
    Kind kind = status;
    std::string track;                // key set, key delete: one of the show's tracks; track add, remove, rename
    std::string newName;              // track rename
    int32_t keyRow = 0;               // key set, key delete; keys paste, rows insert, rows remove
    float value = 0.0f;               // key set, keys set, add, scale, track add: a finite number
    int32_t interpolation = -1;       // key set: -1 keeps the key's own, or linear for a new key; keys interpolation
    double row = 0.0;                 // seek
    double from = 0.0;                // loop; render, when `rowsGiven`
    double to = 0.0;                  // loop; render, when `rowsGiven`
    bool rowsGiven = false;           // render: FROM TO given
    bool on = false;                  // hud, help, timeline, graph, bake
    std::string path;                 // screenshot, save, render
    std::vector<std::string> tracks;  // select: the show's tracks named ("*" alone: every one)
    int32_t fromRow = 0;              // select, clear add, clear move, logotype: the rows, both included
    int32_t toRow = 0;                //   (clear remove, clear move: keyRow names the clear holding it)
    Tempo newTempo;                   // tempo: the settings given, the others the show's as they stand
    int tempoSettings = 0;            // tempo: how many were given (1 to 3)
    bool keepSeconds = false;         // tempo: keys and windows kept at their seconds
    int32_t count = 0;                // keys move: rows (negative too); rows insert, rows remove: at least 1
    int32_t caption = 0;              // caption set, caption place: the index, 1 to captionIndexLimit
    std::string text;                 // caption set, caption add: UTF-8, its lines joined by line feeds
    CaptionPlace place = CaptionPlace::bottom;  // caption place
};

// Parses one command; nullopt with the reason in `error` when it is unknown or malformed.
// A caption's text (caption set N TEXT, caption add TEXT) is one or more texts in double quotes
// (quoted_text.h), each a line of the caption, or the rest of the line as its one line; a path
// (captions import PATH) is a text in double quotes or the rest of the line. The
// line is bytes: whatever they are, it returns (a path holding a NUL byte is refused, as no
// file can be named so).
std::optional<StudioCommand> parseStudioCommand(const std::string& line, std::string& error);

// A client's number for one command line ("#17 seek 300"), echoed in every event that the
// command causes, so that a client pairs the events with the command that caused them.
using RequestId = std::optional<int64_t>;
// The largest id: every id is exact as a JSON number in any client.
constexpr int64_t largestRequestId = (int64_t{1} << 53) - 1;

// Splits a command line into its request id (none without a leading '#') and the command.
// False, with the reason in `error`, when the '#' is not followed by a whole number from 0 to
// largestRequestId and a blank.
bool splitRequestId(const std::string& line, RequestId& id, std::string& command, std::string& error);

// One event as a JSON object: {"event": NAME, ...fields}.
nlohmann::json studioEvent(const char* name, nlohmann::json fields = nlohmann::json::object());

// The event as one line of JSON (without the line end). Every event goes through here, so
// that this is the one place where the rule for text holds: the studio's texts are bytes (a
// script, a command, a file name, a compiler log), and a byte that is not part of valid UTF-8
// is written as U+FFFD; valid UTF-8 is written as it is, control characters escaped as JSON
// escapes them. The line is always valid UTF-8 and valid JSON.
std::string eventLine(const nlohmann::json& event);
