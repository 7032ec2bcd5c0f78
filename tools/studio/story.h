#pragma once

// What the show tells, in the studio (story.cpp): the captions and pictures of the script in
// use (show_story.h) taken into the show, the caption commands and the import of a SubRip
// file, each one edit of the script (one step of undo, its lines rewritten as caption_edit.h
// does). A script without a [captions] section tells the built-in captions: the first caption
// edit writes them into one before it changes it. `Story` is changed only by the functions
// below.

#include <set>
#include <string>
#include <vector>

#include "commands.h"

struct Studio;

struct Story {
    // The caption texts (UTF-8), entry n - 1 for index n, as the timeline's lane shows them.
    std::vector<std::string> captionTexts;
    // The caption texts looked at for characters the caption fonts lack: each said once.
    std::set<std::string> glyphsChecked;
};

// The story of the script just taken (studio.show.settings.story) used: the captions take its
// texts and places at once (the frame shown too), the pictures are loaded again when it names
// others (reloads.h), and a caption text whose characters the fonts lack is said once, with an
// `error` of what "caption".
void useStory(Studio& studio);
// `caption set N TEXT`, `caption place N centre|bottom`, `caption add TEXT` (the next free index:
// one past the highest, else the lowest free; the `edited` event's `index` says which).
void editCaption(Studio& studio, const StudioCommand& command);
// `captions import FILE.srt`: the subtitles become the captions (the section's every caption
// replaced) and the keys of "textindex" (every key replaced), one edit. A file that cannot be
// read or does not read as SubRip gives an `error` of what "import" with its line.
void importCaptions(Studio& studio, const StudioCommand& command);
