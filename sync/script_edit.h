#pragma once

// Edits of a show script's text (show_script.h) as a person would make them: setting or
// deleting one key changes only that key's line. Every other line, comment, blank line and the
// order of the sections stay byte for byte. A new key goes in row order into its track's
// section, in the column layout of the section's other keys; a key of a track the script does
// not hold yet goes into a new section at the end.

#include <cstdint>
#include <string>

#include "sync.h"

// Sets the key on `key.row` of `track`: the line of the key already on that row is rewritten
// (its comment kept), or a new line is added. False, with the text unchanged and the reason in
// `error`, when the script does not read as a script or the track name cannot be one.
bool setScriptKey(std::string& text, const std::string& track, const TrackKey& key, std::string& error);

// Deletes the line of the key on `row` of `track`. False, with the text unchanged and the
// reason in `error`, when there is no such key or the script does not read.
bool deleteScriptKey(std::string& text, const std::string& track, int32_t row, std::string& error);
