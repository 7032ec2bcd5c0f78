// A text in double quotes read as a shell user writes it, and where the reading stops.

#include "quoted_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row gives a text, the offset to start at and the expected outcome. In the second row the
// quote opens at offset 5 and closes at 9, so a good read leaves `at` on 10, one past the closing
// quote, whatever follows there.
TEST(QuotedText, ReadsUpToTheClosingQuoteWithItsTwoEscapes)
{
    const struct {
        std::string text;
        size_t at;
        bool good;
        std::string read;
        size_t after;  // where `at` stands after a good read
    } cases[] = {
        {R"("My show.png")", 0, true, "My show.png", 13},
        {R"(save "a b" 0 10)", 5, true, "a b", 10},
        {R"("")", 0, true, "", 2},
        {R"("say \"hi\"")", 0, true, R"(say "hi")", 12},
        {R"("a\\b")", 0, true, R"(a\b)", 6},
        {R"("a\\")", 0, true, R"(a\)", 5},
        {R"("C:\show\new\\")", 0, true, R"(C:\show\new\)", 15},
        {R"("\t\x41")", 0, true, R"(\t\x41)", 8},
        {R"("a"b")", 0, true, "a", 3},
        {std::string("\"\0\xff\"", 4), 0, true, std::string("\0\xff", 2), 4},
        {R"("C:\show\new\")", 0, false, "", 0},
        {R"("unclosed)", 0, false, "", 0},
        {R"(")", 0, false, "", 0},
        {R"(no quote)", 0, false, "", 0},
        {R"("a")", 3, false, "", 0},
    };
    for (const auto& c : cases) {
        size_t at = c.at;
        // No row expects this word, so a refused read that wrote to the output is caught.
        std::string out = "untouched";
        const char* problem = readQuotedText(c.text, at, out);
        if (!c.good) {
            EXPECT_NE(problem, nullptr) << c.text;
            EXPECT_EQ(at, c.at) << c.text;
            EXPECT_EQ(out, "untouched") << c.text;
            continue;
        }
        // The message streams `problem` when the assertion fails, and then the pointer is not
        // null.
        ASSERT_EQ(problem, nullptr) << c.text << ": " << problem;
        EXPECT_EQ(out, c.read) << c.text;
        EXPECT_EQ(at, c.after) << c.text;
    }
}

}  // namespace
