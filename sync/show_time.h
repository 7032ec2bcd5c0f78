#pragma once

// When things happen in a show: the rows of its feedback clears and of its letter logotype,
// and its tempo (beats per minute, rows per beat, beats per bar), read from the script's
// [scenes] and [tempo] sections (show_settings.h). A script without them keeps the built-in
// show's, compared exactly as the built-in show compares them:
//
//   [scenes]
//   clear     0     0      # the feedback image emptied at rows FROM to TO, both included
//   clear     860   889    #   (0 0: the frame at row 0.0 exactly)
//   logotype  1200  1360   # the letter logotype drawn in place of the tower
//   [tempo]
//   bpm            150     # beats per minute: above 0, at most 1000
//   rows_per_beat  8       # a whole number from 1 to 64
//   beats_per_bar  4       # a whole number from 1 to 64
//
// A [scenes] section names every window of the show (one without a clear line has none, one
// without a logotype line no logotype); its rows are whole numbers from 0 to 2^31 - 1, FROM at
// or before TO, the clears in row order and none overlapping another, and one logotype at
// most. A [tempo] section sets the settings it names; the others keep the built-in show's.
// Rows are the show's time: the music clock gives rowsPerSecondOf(tempo) of them a second.

#include <optional>
#include <string>
#include <vector>

#include "rows.h"
#include "show_script.h"

struct ShowSettings;
struct SettingsField;

// Rows of the show where a frame does something else, bounds inclusive, compared in double
// precision.
struct RowWindow {
    double first = 0.0;
    double last = 0.0;
    friend bool operator==(const RowWindow&, const RowWindow&) = default;
};
bool inRowWindow(const RowWindow& window, double row);

// The built-in show's windows.
inline constexpr RowWindow builtInClears[] = {{0.0, 0.0}, {860.0, 889.0}, {3560.0, 3589.0}};
inline constexpr RowWindow builtInLogotype{1200.0, 1360.0};

// Where a frame's feedback image is emptied before its pass, and where the logotype is drawn
// instead of the tower.
struct SceneRows {
    std::vector<RowWindow> clears{std::begin(builtInClears), std::end(builtInClears)};  // in row order
    std::optional<RowWindow> logotype = builtInLogotype;
    friend bool operator==(const SceneRows&, const SceneRows&) = default;
};
bool inFeedbackClear(const SceneRows& scenes, double row);
bool inLogotype(const SceneRows& scenes, double row);
// The index of the clear whose rows hold `row`, or -1.
int clearHolding(const SceneRows& scenes, double row);

// Why `scenes` cannot be a show's (a window reversed or outside the rows 0 to 2^31 - 1, the
// clears out of row order or overlapping), or empty when they can.
std::string sceneRowsProblem(const SceneRows& scenes);

// What the scene rows make of one frame's row: the data the passes of that frame draw by.
struct FrameScene {
    bool clearsFeedback = false;
    bool logotype = false;
};
FrameScene frameSceneAt(const SceneRows& scenes, double row);

struct Tempo {
    double beatsPerMinute = builtInBeatsPerMinute;
    int rowsPerBeat = builtInRowsPerBeat;
    int beatsPerBar = builtInBeatsPerBar;
    friend bool operator==(const Tempo&, const Tempo&) = default;
};
// Beats per minute / 60 x rows per beat: the built-in tempo gives exactly 20.0.
double rowsPerSecondOf(const Tempo& tempo);
int rowsPerBarOf(const Tempo& tempo);
// The bounds a tempo's settings keep to (the reader and the studio's command refuse others).
inline constexpr double highestBeatsPerMinute = 1000.0;
inline constexpr int highestRowsPerBeat = 64;
inline constexpr int highestBeatsPerBar = 64;
// Why `tempo` cannot be a show's, or nullptr when it can.
const char* tempoProblem(const Tempo& tempo);

struct ShowTime {
    SceneRows scenes;
    Tempo tempo;
    bool ownScenes = false;  // the script has a [scenes] section
    bool ownTempo = false;   // the script has a [tempo] section
    // While the script is read: the line each tempo setting stood on (0: not yet), so that
    // none is set twice; bpm, rows_per_beat, beats_per_bar.
    int tempoLines[3] = {};
};

// The readers of one line of [scenes] and of [tempo] (show_settings.h's table), and what the
// sections' headers start: a [scenes] section names every window anew, a [tempo] section the
// settings it holds.
bool readScenesLine(ShowSettings& settings, const std::vector<SettingsField>& fields, int line, std::string& error);
bool readTempoLine(ShowSettings& settings, const std::vector<SettingsField>& fields, int line, std::string& error);
void startScenes(ShowSettings& settings);
void startTempo(ShowSettings& settings);
// After the script's last line.
bool finishTime(ShowTime& time, ScriptError& error);

// The lines of the sections as the studio and `--new` write them: "clear 860 889",
// "logotype 1200 1360"; "bpm 150", "rows_per_beat 8", "beats_per_bar 4". The sections in full,
// each with its header and a line ending each line.
std::string clearLine(const RowWindow& clear);
std::string logotypeLine(const RowWindow& logotype);
// A line of the tempo: its name (bpm, rows_per_beat, beats_per_bar) and its value.
std::string tempoLine(const std::string& name, const std::string& value);
std::string scenesSection(const SceneRows& scenes);
std::string tempoSection(const Tempo& tempo);
// A number as the script writes it: the shortest text that reads back as the same double.
std::string formatTimeNumber(double value);
