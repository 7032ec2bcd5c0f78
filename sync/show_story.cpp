/*
 * Reads the caption and picture lines of a script into a ShowStory, and writes such lists back as
 * script text. The readers take fields already split, check them and append to the story only when
 * the whole line is good, so a refused line leaves the lists as they were. A continuation line
 * extends the last caption, which makes the order of the lines matter. The text and file checks
 * return a fixed message or nullptr, and the readers pass that message on as their error.
 */
#include "show_story.h"

#include <charconv>

#include "quoted_text.h"
#include "show_settings.h"

// The lead byte gives the length and the first bits of the code, and each continuation byte adds
// six more. C3 A9 starts with 3, then (3 << 6) | 0x29 makes 0xE9, a character of length 2. `code`
// may hold a partial value when 0 is returned.
size_t utf8CharacterAt(const std::string& text, size_t at, char32_t& code)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, so that a character cut off by the end of the text is never read
    // past it.
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // The lead byte alone does not rule out every overlong form: E0 80 80 decodes to 0, which is
    // below the 0x800 that three bytes must reach.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

namespace {

// The number must fill the word: "6x" stops early and fails, and so do an empty word, a leading
// '+' and a number too large for int.
bool readWholeNumber(const std::string& word, int& value)
{
    const char* end = word.data() + word.size();
    const auto [at, problem] = std::from_chars(word.data(), end, value);
    return problem == std::errc() && at == end;
}

std::string padded(const std::string& word, size_t width)
{
    // A word that fills or exceeds the width still gets one blank, so the next field never runs
    // into it.
    return word.size() + 1 >= width ? word + " " : word + std::string(width - word.size(), ' ');
}

// The column a caption's text starts in: after the index and the place, as the written lines
// align them.
constexpr size_t captionIndexWidth = 9;
constexpr size_t captionPlaceWidth = 8;

}  // namespace

// The pointer leads into the story's vector, so adding a caption may invalidate it.
const StoryCaption* storyCaption(const ShowStory& story, int index)
{
    for (const StoryCaption& caption : story.captions)
        if (caption.index == index) return &caption;
    return nullptr;
}

void startCaptions(ShowSettings& settings)
{
    settings.story.ownCaptions = true;
}

void startPictures(ShowSettings& settings)
{
    settings.story.ownPictures = true;
}

const char* captionTextProblem(const std::string& text)
{
    // Steps by whole characters, since a continuation byte looked at on its own would be refused.
    for (size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const size_t length = utf8CharacterAt(text, at, code);
        if (length == 0) return "the caption's text is not UTF-8";
        if ((code < 0x20 && code != '\n') || code == 0x7F) return "the caption's text holds a control character";
        at += length;
    }
    return nullptr;
}

const char* pictureFileProblem(const std::string& file)
{
    if (file.empty()) return "a picture needs a file";
    for (const char c : file)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a picture's file holds a control character";
    if (file[0] == '/') return "a picture's file must be a path relative to the show's folder, not an absolute one";
    // Compares whole parts between slashes, so "a/../b" is refused while "a..b" passes. The <=
    // lets the empty part after a trailing slash be looked at before the loop ends.
    for (size_t at = 0; at <= file.size();) {
        size_t end = file.find('/', at);
        if (end == std::string::npos) end = file.size();
        if (file.compare(at, end - at, "..") == 0)
            return "a picture's file must stay inside the show's folder (no \"..\" in its path)";
        at = end + 1;
    }
    return nullptr;
}

bool readCaptionsLine(ShowSettings& settings, const std::vector<SettingsField>& fields, int line, std::string& error)
{
    ShowStory& story = settings.story;
    // A quoted text alone: the next line of the caption read last.
    if (fields.size() == 1 && fields[0].quoted) {
        if (story.captions.empty()) {
            error = "a line of a caption's text with no caption above it (INDEX PLACE \"TEXT\" comes first)";
            return false;
        }
        if (const char* problem = captionTextProblem(fields[0].text)) {
            error = problem;
            return false;
        }
        // The line feed keeps the script's lines apart within one text; captionLines splits at the
        // same character when it writes them back.
        story.captions.back().text += "\n" + fields[0].text;
        story.captions.back().lastLine = line;
        return true;
    }
    if (fields.size() != 3 || fields[0].quoted || fields[1].quoted || !fields[2].quoted) {
        error = "a caption is INDEX PLACE \"TEXT\" (a line of a quoted text alone continues the caption above)";
        return false;
    }
    StoryCaption caption;
    // The number is read first, so the range is tested only on a value that was really read.
    if (!readWholeNumber(fields[0].text, caption.index) || caption.index < 1 || caption.index > captionIndexLimit) {
        error = "caption index '" + fields[0].text + "' is not a whole number from 1 to " +
            std::to_string(captionIndexLimit);
        return false;
    }
    // Refusing a second caption of the same index keeps the lookup in storyCaption unambiguous.
    if (const StoryCaption* named = storyCaption(story, caption.index)) {
        error = "caption " + fields[0].text + " already stands on line " + std::to_string(named->line);
        return false;
    }
    if (fields[1].text == "bottom") {
        caption.place = CaptionPlace::bottom;
    } else if (fields[1].text == "centre") {
        caption.place = CaptionPlace::centre;
    } else {
        error = "caption place '" + fields[1].text + "' is not bottom or centre";
        return false;
    }
    if (const char* problem = captionTextProblem(fields[2].text)) {
        error = problem;
        return false;
    }
    caption.text = fields[2].text;
    // A caption starts and ends on the same line until a continuation moves lastLine down.
    caption.line = caption.lastLine = line;
    story.captions.push_back(std::move(caption));
    return true;
}

bool readPicturesLine(ShowSettings& settings, const std::vector<SettingsField>& fields, int line, std::string& error)
{
    ShowStory& story = settings.story;
    if ((fields.size() != 2 && fields.size() != 3) || fields[0].quoted || (fields.size() == 3 && fields[2].quoted)) {
        error = "a picture is NUMBER FILE [smooth|nearest]";
        return false;
    }
    // The number must equal the place in the list, which keeps picture n at pictures[n - 1]. A
    // gap, a repeat or a swapped pair therefore fails here: after two pictures only 3 is taken.
    const int next = static_cast<int>(story.pictures.size()) + 1;
    int number = 0;
    if (!readWholeNumber(fields[0].text, number) || number != next) {
        error = "pictures are numbered 1, 2, 3, ... in order: picture " + std::to_string(next) + " comes here, not '" +
            fields[0].text + "'";
        return false;
    }
    // Tested after the order, so the first picture beyond the limit, correctly numbered, gets the
    // message about the limit.
    if (number > maxPictures) {
        error = "a show has at most " + std::to_string(maxPictures) + " pictures";
        return false;
    }
    StoryPicture picture;
    picture.file = fields[1].text;
    if (const char* problem = pictureFileProblem(picture.file)) {
        error = problem;
        return false;
    }
    // Without a third field the picture keeps its default, smooth.
    if (fields.size() == 3) {
        if (fields[2].text != "smooth" && fields[2].text != "nearest") {
            error = "picture filter '" + fields[2].text + "' is not smooth or nearest";
            return false;
        }
        picture.smooth = fields[2].text == "smooth";
    }
    picture.line = line;
    story.pictures.push_back(std::move(picture));
    return true;
}

// Nothing is left to check here, because the readers test each line against the ones before it.
bool finishStory(ShowStory&, ScriptError&)
{
    return true;
}

const char* captionPlaceName(CaptionPlace place)
{
    return place == CaptionPlace::centre ? "centre" : "bottom";
}

// Index 6 at the bottom with the text "a", line feed, "b" gives two lines: 6 and bottom padded to
// 9 and 8 columns before "a", then 17 blanks before "b", so that the quoted texts line up.
std::string captionLines(int index, CaptionPlace place, const std::string& text)
{
    std::string lines =
        padded(std::to_string(index), captionIndexWidth) + padded(captionPlaceName(place), captionPlaceWidth);
    size_t at = 0;
    // Runs at least once, so an empty text still writes one quoted line and the caption keeps its
    // place in the section.
    for (;;) {
        const size_t end = text.find('\n', at);
        lines += quoteText(text.substr(at, end == std::string::npos ? std::string::npos : end - at)) + "\n";
        if (end == std::string::npos) return lines;
        at = end + 1;
        lines += std::string(captionIndexWidth + captionPlaceWidth, ' ');
    }
}

std::string captionsSectionText(const std::vector<StoryCaption>& captions)
{
    std::string text = "[captions]\n"
                       "# index  place   text in double quotes; a line holding only a quoted text is the next\n"
                       "#                line of the caption above. \"textindex\" chooses the caption by its index.\n";
    for (const StoryCaption& caption : captions) text += captionLines(caption.index, caption.place, caption.text);
    return text;
}

std::string picturesSectionText(const std::vector<StoryPicture>& pictures)
{
    std::string text =
        "[pictures]\n"
        "# pic  file (inside the show's folder)   filter: smooth or nearest. \"pic\" N shows picture N.\n";
    for (size_t i = 0; i < pictures.size(); ++i) {
        const StoryPicture& picture = pictures[i];
        // A blank or '#' would end an unquoted field early, so a name holding one is written in
        // quotes, as is one with a quote or a backslash.
        const bool plain = picture.file.find_first_of(" \t\r\v\f\"#\\") == std::string::npos;
        // The number comes from the place in the list, which gives the unbroken 1, 2, 3 that
        // readPicturesLine demands.
        text += padded(std::to_string(i + 1), 7) + padded(plain ? picture.file : quoteText(picture.file), 35) +
            (picture.smooth ? "smooth" : "nearest") + "\n";
    }
    return text;
}
