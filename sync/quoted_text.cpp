#include "quoted_text.h"

const char* readQuotedText(const std::string& text, std::size_t& at, std::string& out)
{
    if (at >= text.size() || text[at] != '"') return "expected a text in double quotes";
    out.clear();
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            at = i + 1;
            return nullptr;
        }
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
            out += text[++i];
            continue;
        }
        out += c;
    }
    return "a text in double quotes is not closed";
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
