#pragma once

// What a show tells: the caption texts that "textindex" chooses and where each stands, and the
// pictures that "pic" counts, read from the script's [captions] and [pictures] sections
// (show_settings.h). A script without them keeps the built-in show's.

#include <string>
#include <vector>

#include "show_script.h"

struct ShowSettings;
struct SettingsField;

struct ShowStory {
    bool ownCaptions = false;  // the script has a [captions] section
    bool ownPictures = false;  // the script has a [pictures] section
};

// The readers of one line of [captions] and of [pictures] (show_settings.h's table).
bool readCaptionsLine(ShowSettings& settings, const std::vector<SettingsField>& fields, int line, std::string& error);
bool readPicturesLine(ShowSettings& settings, const std::vector<SettingsField>& fields, int line, std::string& error);
// After the script's last line.
bool finishStory(ShowStory& story, ScriptError& error);
