#pragma once

// The settings of a show, read from its script beside the tracks: what the show tells (its
// caption texts and its pictures, show_story.h) and when things happen (its scenes' rows and
// its tempo, show_time.h). Each lives in a section of the script whose name no track may take:
//
//   [captions]   the caption texts "textindex" chooses, and where each stands
//   [pictures]   the picture files "pic" counts
//   [scenes]     the feedback clears and the logotype's rows
//   [tempo]      beats per minute, rows per beat, beats per bar
//
// A script without a section keeps the built-in show's settings for it, so that every script
// and track folder written before these sections existed draws what it drew.

#include <string>
#include <string_view>
#include <vector>

#include "show_script.h"
#include "show_story.h"
#include "show_time.h"

struct ShowSettings {
    ShowStory story;
    ShowTime time;
};

// One field of a settings line: a word, or a text that stood in double quotes (quoted_text.h).
struct SettingsField {
    std::string text;
    bool quoted = false;
};

// Reads one line of a settings section, `fields` as splitSettingsLine gave them (never empty).
// False with the fault in `error` (its line is filled in by the caller).
using SettingsLineReader = bool (*)(ShowSettings& settings, const std::vector<SettingsField>& fields, int line,
                                    std::string& error);
// What a section's header starts, before its first line (nullptr: nothing): a section that
// names things anew empties the built-in show's, so that a section without lines holds none.
using SettingsSectionStart = void (*)(ShowSettings& settings);
struct SettingsSection {
    const char* name;
    SettingsLineReader readLine;
    SettingsSectionStart start = nullptr;
};
extern const SettingsSection settingsSections[4];

// The settings section of that name, or nullptr when the name is no settings section's.
const SettingsSection* settingsSectionNamed(std::string_view name);

// Splits one line of a settings section into fields: blanks separate them, a field starting
// with '"' runs to its closing quote (and may hold blanks and '#'), and an unquoted '#' starts
// a comment that ends the line. False with the fault in `error` (an unclosed quote, a quote
// that runs straight into the next word).
bool splitSettingsLine(const std::string& line, std::vector<SettingsField>& fields, std::string& error);

// After the last line of the script: the checks that take more than one line (windows that
// overlap, say), and the settings of sections the script lacks. False with the fault.
bool finishSettings(ShowSettings& settings, ScriptError& error);
