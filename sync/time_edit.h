#pragma once

// Edits of a show script's [scenes] and [tempo] sections (show_time.h) as a person would make
// them: each changes only the lines of the windows or settings it changes. A window rewritten
// keeps its line's layout and its comment; a new clear goes in row order among the others; a
// removed window's line goes. A script without the section gets one at its end, holding the
// show's windows (or settings) as they were, with the change: so the first edit of a script
// that kept the built-in show's scenes writes them out. Every function checks that the script
// reads before and after the change: false, with the text unchanged and the reason in `error`,
// when either does not (a window that would overlap another, say).

#include <cstdint>
#include <string>

#include "show_time.h"

// The script's scene rows and tempo as the show reads them (the built-in show's where it has no
// section). False with the reason when the script does not read.
bool readScriptTime(const std::string& text, ShowTime& time, std::string& error);

// The scene windows of the script become `scenes`.
bool writeScriptScenes(std::string& text, const SceneRows& scenes, std::string& error);
// The tempo of the script becomes `tempo`. A setting with no line of its own gets one only when
// it differs from the built-in show's.
bool writeScriptTempo(std::string& text, const Tempo& tempo, std::string& error);

// The windows moved by `count` rows inserted at `row` (count above 0) or removed there (count
// below 0: the rows [row, row - count)), as keys move: a bound at or after `row` moves `count`
// rows later, a bound in the removed rows goes with them. A window inside the removed rows goes;
// a window the inserted rows cut in two stretches over them, and one the removed rows cut keeps
// its rows outside them, joined. `moved` is how many windows changed or went.
SceneRows scenesMovedByRows(const SceneRows& scenes, int32_t row, int64_t count, int& moved);

// A tempo edit that keeps every key and window at its second rather than on its row: each row r
// becomes the nearest whole row to r x newRowsPerSecond / oldRowsPerSecond. False, with the text
// unchanged, when two keys of a track would fall on one row, a row would leave the 32-bit rows,
// or two windows would meet.
bool retimeScript(std::string& text, const Tempo& tempo, std::string& error);
