#pragma once

// What a show tells: the caption texts that "textindex" chooses and where each stands, and the
// pictures that "pic" counts, read from the script's [captions] and [pictures] sections
// (show_settings.h). A script without them keeps the built-in show's. The sections read so:
//
//   [captions]
//   # index  place   text; a line holding only a quoted text is the next line of the caption above
//   6        bottom  "examine essential features of"
//                    "the latest must-have home kit."
//   [pictures]
//   # pic  file            filter (smooth, the default, or nearest)
//   1      gfx/pfizer.png  smooth
//
// Texts are UTF-8 in double quotes (quoted_text.h); indices run from 1 to captionIndexLimit,
// each named once; pictures are numbered 1, 2, 3, ... in order, at most maxPictures, each a
// relative path inside the show's folder. The writers give back lines the readers read.

#include <cstddef>
#include <string>
#include <vector>

#include "show_script.h"

struct ShowSettings;
struct SettingsField;

// "textindex" n from 1 to this chooses a caption.
inline constexpr int captionIndexLimit = 63;
// The pictures a show may have.
inline constexpr int maxPictures = 64;

enum class CaptionPlace { bottom, centre };

// A caption of the script: its index, its text (UTF-8, its lines joined by line feeds), its
// place, and the lines of the script it stands on (0 for one made elsewhere).
struct StoryCaption {
    int index = 0;
    std::string text;
    CaptionPlace place = CaptionPlace::bottom;
    int line = 0;
    int lastLine = 0;
};

// A picture of the script: its file, relative to the show's folder, and whether it is filtered
// linearly (smooth) or by the nearest texel.
struct StoryPicture {
    std::string file;
    bool smooth = true;
    int line = 0;
};

struct ShowStory {
    bool ownCaptions = false;            // the script has a [captions] section: an index it does not list is empty
    bool ownPictures = false;            // the script has a [pictures] section
    std::vector<StoryCaption> captions;  // in the script's order
    std::vector<StoryPicture> pictures;  // "pic" n shows pictures[n - 1]
};

// The caption of `index` the story lists, or nullptr.
const StoryCaption* storyCaption(const ShowStory& story, int index);

// The starts of the two sections (show_settings.h's table): the script has the section.
void startCaptions(ShowSettings& settings);
void startPictures(ShowSettings& settings);
// The readers of one line of [captions] and of [pictures] (show_settings.h's table).
bool readCaptionsLine(ShowSettings& settings, const std::vector<SettingsField>& fields, int line, std::string& error);
bool readPicturesLine(ShowSettings& settings, const std::vector<SettingsField>& fields, int line, std::string& error);
// After the script's last line.
bool finishStory(ShowStory& story, ScriptError& error);

// The UTF-8 character that starts at text[at] (at < text.size()): its length in bytes, its code in `code`; 0 when
// no valid one starts there (a stray or missing continuation byte, an overlong form, a
// surrogate, a code past U+10FFFF).
size_t utf8CharacterAt(const std::string& text, size_t at, char32_t& code);

// Why `text` cannot be a caption's text (not UTF-8, or a control character other than the line
// feed between its lines), or nullptr when it can.
const char* captionTextProblem(const std::string& text);
// Why `file` cannot name a picture: it must be a relative path that stays inside the show's
// folder (not empty, not starting with '/', no ".." part) and holds no control character.
// nullptr when it can.
const char* pictureFileProblem(const std::string& file);

// The lines of one caption as the script writes it: "INDEX  PLACE  "FIRST"", then one line of
// a quoted text for each further line, each ended by a line feed.
std::string captionLines(int index, CaptionPlace place, const std::string& text);
// A [captions] section holding `captions` (index order is theirs) and a [pictures] section
// holding `pictures`, each with its header and a comment saying how it reads.
std::string captionsSectionText(const std::vector<StoryCaption>& captions);
std::string picturesSectionText(const std::vector<StoryPicture>& pictures);
const char* captionPlaceName(CaptionPlace place);
