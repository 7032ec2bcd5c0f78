/*
 * Converts between plain text and its double-quoted form; the writer escapes exactly the two
 * characters that the reader unescapes.
 */
#include "quoted_text.h"

#include <utility>

const char* readQuotedText(const std::string& text, std::size_t& at, std::string& out)
{
    if (at >= text.size() || text[at] != '"') return "a quoted text starts with a double quote";
    // Gathered apart from `out`, which must stay untouched if no closing quote turns up.
    std::string read;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            out = std::move(read);
            at = i + 1;
            return nullptr;
        }
        // Only a quote and a backslash are escaped: "a\b" is the three letters a, \ and b.
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
        // Not `c`: after an escape `i` has moved on, so `\"` adds only the quote.
        read += text[i];
    }
    return "a quoted text has no closing double quote";
}

std::string quoteText(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}
