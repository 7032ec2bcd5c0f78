#pragma once

// Edits of a show script's [captions] section (show_story.h) as a person would make them: a
// caption set, placed or added changes only its own lines (its entry line, keeping the comment
// at its end, and the lines of a quoted text alone that continue it); every other line stays
// byte for byte. A new caption goes in index order among the others. The script's other
// sections are edited by script_edit.h.

#include <string>
#include <vector>

#include "show_story.h"

// `sections` (whole sections, each ending in a line feed) put into `text` after the comment
// lines that open the script, a blank line before and after them; at the start when the script
// opens with no comment.
std::string withStorySections(const std::string& text, const std::string& sections);

// True when the script has a [captions] section.
bool scriptHasCaptions(const std::string& text);

// Writes `caption` (its index, text and place) into the [captions] section: over the lines of
// the caption of that index, or as new lines in index order. False, with the text unchanged
// and the reason in `error`, when the script has no [captions] section or the caption's text
// cannot be one.
bool setScriptCaption(std::string& text, const StoryCaption& caption, std::string& error);

// Replaces every caption of the [captions] section by `captions` (in their order), written
// where the first one stood (else after the section's opening comments); comments and blank
// lines among the old ones stay. False as setScriptCaption is.
bool replaceScriptCaptions(std::string& text, const std::vector<StoryCaption>& captions, std::string& error);
