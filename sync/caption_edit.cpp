#include "caption_edit.h"

#include <charconv>
#include <optional>

#include "quoted_text.h"
#include "show_script.h"
#include "show_settings.h"

namespace {

// One line of the script: where it starts and how long it is (without its line feed).
struct Line {
    size_t start = 0;
    size_t length = 0;
};

std::vector<Line> linesOf(const std::string& text)
{
    std::vector<Line> lines;
    size_t start = scriptTextStart(text);
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back({start, end - start});
        start = end + 1;
    }
    return lines;
}

// What a line of the [captions] section is.
enum class Kind { other, entry, continuation, header };

struct SectionLine {
    Kind kind = Kind::other;
    int index = 0;         // of an entry
    size_t fieldsEnd = 0;  // of an entry: where its fields end (a comment, and the blanks before it, may follow)
    bool comment = false;  // of an entry: it ends in a comment
};

// The [captions] section: the line of its header and the lines up to the next header (or the
// end), each classified.
struct CaptionsSection {
    size_t header = 0;
    size_t end = 0;                  // one past its last line
    std::vector<SectionLine> lines;  // lines[i] is line header + 1 + i
};

SectionLine classify(const std::string& content)
{
    SectionLine line;
    const size_t first = content.find_first_not_of(" \t\r\v\f");
    if (first == std::string::npos || content[first] == '#') return line;
    if (content[first] == '[') {
        line.kind = Kind::header;
        return line;
    }
    if (content[first] == '"') {
        line.kind = Kind::continuation;
        return line;
    }
    line.kind = Kind::entry;
    size_t end = first;
    while (end < content.size() && !isScriptBlank(content[end]) && content[end] != '#') ++end;
    const auto [at, problem] = std::from_chars(content.data() + first, content.data() + end, line.index);
    if (problem != std::errc() || at != content.data() + end) line.index = 0;
    // The fields run to the comment: words, and quoted texts that may hold '#'.
    size_t scan = first;
    while (scan < content.size()) {
        while (scan < content.size() && isScriptBlank(content[scan])) ++scan;
        if (scan >= content.size()) break;
        if (content[scan] == '#') {
            line.comment = true;
            break;
        }
        if (content[scan] == '"') {
            std::string ignored;
            if (readQuotedText(content, scan, ignored) != nullptr) break;
        } else {
            while (scan < content.size() && !isScriptBlank(content[scan]) && content[scan] != '#') ++scan;
        }
        line.fieldsEnd = scan;
    }
    return line;
}

std::optional<CaptionsSection> findCaptions(const std::string& text, const std::vector<Line>& lines)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string content = text.substr(lines[i].start, lines[i].length);
        const size_t hash = content.find('#');
        if (hash != std::string::npos) content.resize(hash);
        const size_t first = content.find_first_not_of(" \t\r\v\f");
        const size_t last = content.find_last_not_of(" \t\r\v\f");
        if (first == std::string::npos || content.compare(first, last - first + 1, "[captions]") != 0) continue;
        CaptionsSection section;
        section.header = i;
        section.end = lines.size();
        for (size_t j = i + 1; j < lines.size(); ++j) {
            const SectionLine line = classify(text.substr(lines[j].start, lines[j].length));
            if (line.kind == Kind::header) {
                section.end = j;
                break;
            }
            section.lines.push_back(line);
        }
        return section;
    }
    return std::nullopt;
}

// The text of the lines [from, to) replaced by `replacement` (whole lines, each ended).
std::string replaceLines(const std::string& text, const std::vector<Line>& lines, size_t from, size_t to,
                         const std::string& replacement)
{
    const size_t start = from < lines.size() ? lines[from].start : text.size();
    size_t end = to < lines.size() ? lines[to].start : text.size();
    std::string before = text.substr(0, start);
    // A last line without its line feed gets one before new lines follow it.
    if (!before.empty() && before.back() != '\n') before += '\n';
    return before + replacement + text.substr(end);
}

}  // namespace

std::string withStorySections(const std::string& text, const std::string& sections)
{
    const std::vector<Line> lines = linesOf(text);
    size_t after = 0;
    while (after < lines.size()) {
        const std::string content = text.substr(lines[after].start, lines[after].length);
        const size_t first = content.find_first_not_of(" \t\r\v\f");
        if (first == std::string::npos || content[first] != '#') break;
        ++after;
    }
    if (after == 0) return replaceLines(text, lines, 0, 0, sections + "\n");
    return replaceLines(text, lines, after, after, "\n" + sections);
}

bool scriptHasCaptions(const std::string& text)
{
    return findCaptions(text, linesOf(text)).has_value();
}

namespace {

bool writeCaptions(std::string& text, const std::vector<StoryCaption>& captions, bool replaceAll, std::string& error)
{
    for (const StoryCaption& caption : captions)
        if (const char* problem = captionTextProblem(caption.text)) {
            error = problem;
            return false;
        }
    const std::vector<Line> lines = linesOf(text);
    const std::optional<CaptionsSection> found = findCaptions(text, lines);
    if (!found) {
        error = "the script has no [captions] section";
        return false;
    }
    const CaptionsSection& section = *found;
    const auto lineAt = [&](size_t i) { return section.header + 1 + i; };
    const auto content = [&](size_t i) { return text.substr(lines[lineAt(i)].start, lines[lineAt(i)].length); };
    // The section's line after the comment lines that open it.
    const auto openingCommentsEnd = [&] {
        size_t after = 0;
        while (after < section.lines.size()) {
            const std::string line = content(after);
            const size_t first = line.find_first_not_of(" \t\r\v\f");
            if (first == std::string::npos || line[first] != '#') break;
            ++after;
        }
        return after;
    };

    // The lines that go (the entries edited and the continuations after them), where the new
    // lines go, and what they are.
    std::vector<bool> goes(section.lines.size(), false);
    std::optional<size_t> at;
    std::string written;
    if (replaceAll) {
        for (size_t i = 0; i < section.lines.size(); ++i) {
            if (section.lines[i].kind == Kind::other) continue;
            goes[i] = true;
            if (!at) at = i;
        }
        for (const StoryCaption& caption : captions)
            written += captionLines(caption.index, caption.place, caption.text);
    } else {
        const StoryCaption& caption = captions.front();
        std::optional<size_t> entry;
        std::optional<size_t> later;  // the first entry of a higher index
        for (size_t i = 0; i < section.lines.size(); ++i) {
            const SectionLine& line = section.lines[i];
            if (line.kind != Kind::entry) continue;
            if (line.index == caption.index && !entry) entry = i;
            if (line.index > caption.index && !later) later = i;
        }
        written = captionLines(caption.index, caption.place, caption.text);
        if (entry) {
            at = *entry;
            goes[*entry] = true;
            for (size_t i = *entry + 1; i < section.lines.size() && section.lines[i].kind != Kind::entry; ++i)
                if (section.lines[i].kind == Kind::continuation) goes[i] = true;
            // The entry's comment stays at the end of its first line.
            const SectionLine& old = section.lines[*entry];
            if (old.comment) written.insert(written.find('\n'), content(*entry).substr(old.fieldsEnd));
        } else if (later) {
            at = *later;
        } else {
            // After the last caption line, else after the comments that open the section.
            size_t after = 0;
            for (size_t i = 0; i < section.lines.size(); ++i)
                if (section.lines[i].kind != Kind::other) after = i + 1;
            at = after > 0 ? after : openingCommentsEnd();
        }
    }
    if (!at) at = openingCommentsEnd();
    // Rebuilt line by line from the section's first line: the kept lines as they are, the new
    // ones where `at` says.
    std::string rebuilt;
    bool endsWithKeptLine = false;
    for (size_t i = 0; i <= section.lines.size(); ++i) {
        if (i == *at) {
            rebuilt += written;
            endsWithKeptLine = false;
        }
        if (i == section.lines.size()) break;
        if (goes[i]) continue;
        rebuilt += content(i) + "\n";
        endsWithKeptLine = true;
    }
    std::string changed = replaceLines(text, lines, section.header + 1, section.end, rebuilt);
    // A script that ended without a line feed on a line kept as it was still does.
    if (section.end == lines.size() && !text.empty() && text.back() != '\n' && endsWithKeptLine) changed.pop_back();
    text = std::move(changed);
    return true;
}

}  // namespace

bool setScriptCaption(std::string& text, const StoryCaption& caption, std::string& error)
{
    return writeCaptions(text, {caption}, false, error);
}

bool replaceScriptCaptions(std::string& text, const std::vector<StoryCaption>& captions, std::string& error)
{
    return writeCaptions(text, captions, true, error);
}
