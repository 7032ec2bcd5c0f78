#pragma once

// When things happen in a show: the rows of its feedback clears and of its letter logotype,
// and its tempo (beats per minute, rows per beat, beats per bar), read from the script's
// [scenes] and [tempo] sections (show_settings.h). A script without them keeps the built-in
// show's.

#include <string>
#include <vector>

#include "show_script.h"

struct ShowSettings;
struct SettingsField;

struct ShowTime {
    bool ownScenes = false;  // the script has a [scenes] section
    bool ownTempo = false;   // the script has a [tempo] section
};

// The readers of one line of [scenes] and of [tempo] (show_settings.h's table).
bool readScenesLine(ShowSettings& settings, const std::vector<SettingsField>& fields, int line, std::string& error);
bool readTempoLine(ShowSettings& settings, const std::vector<SettingsField>& fields, int line, std::string& error);
// After the script's last line.
bool finishTime(ShowTime& time, ScriptError& error);
