#pragma once

// SubRip subtitle files (.srt), as subtitle editors write them, read into subtitles, and the
// subtitles turned into the show's captions and the "textindex" keys that choose them:
//
//   1
//   00:00:01,600 --> 00:00:06,400
//   *** accessing kpr instructional presentation archive ***
//
//   2
//   ...
//
// Nothing here needs a window, so the unit tests take it alone.

#include <cstdint>
#include <string>
#include <vector>

#include "show_story.h"
#include "sync.h"

// One subtitle: when it shows, [from, to) in milliseconds from the start, and its text (UTF-8,
// its lines joined by line feeds).
struct Subtitle {
    int64_t from = 0;
    int64_t to = 0;
    std::string text;
};

// Reads a SubRip file: blocks of a number, a timing line "HH:MM:SS,mmm --> HH:MM:SS,mmm" (a '.'
// for the ',' too; what follows the end time, such as a position, is left out) and the text's
// lines, ended by a blank line. A UTF-8 byte order mark is skipped, CR LF reads as LF, tabs as
// blanks, and the styling tags <i> <b> <u> <font ...> and their ends are dropped. False, with
// the line of the fault (from 1) and what is wrong: bytes that are not UTF-8, a block without
// its number or timing, a time that does not read, an end before its start, a control
// character in a text.
bool readSubRip(const std::string& bytes, std::vector<Subtitle>& subtitles, int& errorLine, std::string& error);

// The subtitles as the show tells them: subtitle i as caption i + 1 at the bottom, and the
// "textindex" keys (step) that show each from its first row to its last (rows are
// milliseconds x rowsPerSecond / 1000, rounded to the nearest), the latest begun where they overlap, 0
// between them (and at row 0 before the first). At most captionIndexLimit subtitles: false with
// the reason otherwise.
bool captionsOfSubtitles(const std::vector<Subtitle>& subtitles, double rowsPerSecond,
                         std::vector<StoryCaption>& captions, std::vector<TrackKey>& keys, std::string& error);
