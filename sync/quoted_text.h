#pragma once

// Text in double quotes, as a shell user writes it: `"My show.mp4"`. Inside the quotes `\"`
// stands for a quote and `\\` for a backslash; any other backslash is itself. The studio's
// commands read the paths they take this way, and the show script its caption texts.

#include <cstddef>
#include <string>

// Reads the quoted text that starts at text[at] (a '"') into `out`, and moves `at` just past
// the closing quote. nullptr on success, else what is wrong (no opening quote, or none
// closing it before the end of the text); `out` and `at` are then unspecified.
const char* readQuotedText(const std::string& text, std::size_t& at, std::string& out);

// `text` in double quotes, so that readQuotedText gives it back: '"' and '\' escaped.
std::string quoteText(const std::string& text);
