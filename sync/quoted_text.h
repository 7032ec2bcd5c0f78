#pragma once

// A text in double quotes, as a shell reads one: what lies between the quotes, with `\"` read
// as a quote and `\\` as a backslash. Any other backslash stays as it is, so that a path such
// as C:\show or a caption holding "\n" is taken letter for letter. Whoever reads a line of
// words (a command, a line of the show script) calls it where a word starts with a quote.

#include <cstddef>
#include <string>

// Reads the quoted text whose opening quote is at `text[at]` into `out`. Returns nullptr with
// `at` just past the closing quote, or, with `at` and `out` as they were, what is wrong: no
// quote at `at`, or no closing quote before the text ends (a backslash before the last quote
// makes it part of the text). Any bytes may stand between the quotes; nothing after the
// closing quote is looked at.
const char* readQuotedText(const std::string& text, std::size_t& at, std::string& out);

// `text` in double quotes, so that readQuotedText gives it back: '"' and '\' escaped.
std::string quoteText(const std::string& text);
