// The one check of every program's number options: what it takes, what it refuses (NaN and
// infinity above all, which a bare range check lets through) and how it says so.

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <cmath>

#include "number_option.h"

namespace {

// With no field set nothing bounds the value, so -12.5 and 1e300 pass, yet the cases below still
// expect NaN and infinities to be refused.
constexpr NumberRange anyNumber{};
constexpr NumberRange lead{.lowest = 0.0, .highest = 100000.0};
// The lower end itself is excluded: 1e-300 is taken, while "0" and "-0" are refused.
constexpr NumberRange aboveZero{.lowest = 0.0, .aboveLowest = true};
// `whole` limits the spelling as well as the value: "1e1" is refused although it equals 10, while
// "018" is read as decimal 18.
constexpr NumberRange crf{.lowest = 0.0, .highest = 51.0, .whole = true};

struct NumberCase {
    const char* text;
    NumberRange range;
    bool taken;
    double value;  // when taken
};

TEST(NumberOption, TakesNumbersOfTheRangeOnly)
{
    // Both ends of `lead` are rows of their own, since its bounds are inclusive. The texts with a
    // space or a trailing letter check that the whole text must be the number, not just its start.
    const NumberCase cases[] = {
        {"48", lead, true, 48.0},
        {"0", lead, true, 0.0},
        {"100000", lead, true, 100000.0},
        {"2.5e3", lead, true, 2500.0},
        {"-12.5", anyNumber, true, -12.5},
        {"1e300", anyNumber, true, 1e300},
        {"100000.5", lead, false, 0},
        {"-0.5", lead, false, 0},
        {"nan", lead, false, 0},
        {"-nan", lead, false, 0},
        {"NaN", anyNumber, false, 0},
        {"nan(0x1)", anyNumber, false, 0},
        {"inf", lead, false, 0},
        {"-inf", anyNumber, false, 0},
        {"infinity", anyNumber, false, 0},
        {"1e400", anyNumber, false, 0},  // overflows to infinity
        {"", anyNumber, false, 0},
        {" 5", anyNumber, false, 0},
        {"5 ", anyNumber, false, 0},
        {"5x", anyNumber, false, 0},
        {"1e-300", aboveZero, true, 1e-300},
        {"0", aboveZero, false, 0},
        {"-0", aboveZero, false, 0},
        {"18", crf, true, 18.0},
        {"018", crf, true, 18.0},
        {"+5", crf, true, 5.0},
        {"51", crf, true, 51.0},
        {"52", crf, false, 0},
        {"-1", crf, false, 0},
        {"1.5", crf, false, 0},
        {"1e1", crf, false, 0},
        {"0x10", crf, false, 0},
        {"+-5", crf, false, 0},
        {"+", crf, false, 0},
        {"-", crf, false, 0},
        {"nan", crf, false, 0},
        {"inf", crf, false, 0},
        {"99999999999999999999", crf, false, 0},
    };
    for (const NumberCase& c : cases) {
        // No row expects -7, so a refusal that still wrote something, even 0, would show in the
        // second expectation.
        double value = -7.0;
        const std::string problem = readNumberOption(c.text, c.range, value);
        EXPECT_EQ(problem.empty(), c.taken) << "'" << c.text << "': " << problem;
        // A refused text leaves the value as it was.
        EXPECT_EQ(value, c.taken ? c.value : -7.0) << "'" << c.text << "'";
    }
}

TEST(NumberOption, RefusalNamesWhatTheOptionTakes)
{
    // One row for each form of the wording: no bound, two bounds, an excluded or an upper bound
    // alone, and the whole-number variants. The texts are compared exactly, so a change of wording
    // must be made here too.
    const struct {
        NumberRange range;
        const char* text;
    } cases[] = {
        {anyNumber, "a finite number"},
        {lead, "a number from 0 to 100000"},
        {{.lowest = 0.001, .highest = 1000.0}, "a number from 0.001 to 1000"},
        {aboveZero, "a number above 0"},
        {{.highest = 5.0}, "a number up to 5"},
        {crf, "a whole number from 0 to 51"},
        {{.lowest = 1.0, .whole = true}, "a whole number of 1 or more"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberRangeText(c.range), c.text);
        double value = 0.0;
        // NaN lies in no range, so one text draws a refusal from each row, and the message must
        // end in the same words that numberRangeText gives.
        EXPECT_EQ(readNumberOption("nan", c.range, value), std::string("'nan' is not ") + c.text);
    }
}

// Through CLI11 as the studio uses it: the option keeps CLI11's own conversion of a good value
// and gets a usage error naming it for a bad one.
TEST(NumberOption, ChecksAnOptionOfCli11)
{
    const struct {
        const char* text;
        const char* error;  // empty: taken
        double value;
    } cases[] = {
        {"3.5", "", 3.5},
        {"0", "", 0.0},
        {"nan", "--lead: 'nan' is not a number from 0 to 100000", 0},
        {"inf", "--lead: 'inf' is not a number from 0 to 100000", 0},
        {"-1", "--lead: '-1' is not a number from 0 to 100000", 0},
    };
    for (const auto& c : cases) {
        // A new parser for each case, so that no count or result of the case before it carries
        // over.
        CLI::App app;
        // 48 is the value of no taken row: finding it after a refusal shows that the check stopped
        // the text before CLI11 stored it.
        double value = 48.0;
        app.add_option("--lead", value)->check(numberOptionCheck(lead));
        // The "-1" row also relies on CLI11 handing a text with a leading minus to --lead as its
        // value.
        const char* argv[] = {"program", "--lead", c.text};
        std::string error;
        try {
            // Another kind of exception is not caught here and fails the test, so a refusal has to
            // arrive as a ValidationError.
            app.parse(3, argv);
        } catch (const CLI::ValidationError& refused) {
            error = refused.what();
        }
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(value, c.error[0] == '\0' ? c.value : 48.0) << c.text;
    }
}

TEST(NumberOption, ReadsSizes)
{
    // "0x10" is a width of 0, not a hexadecimal number, and is refused because sizes start at 1.
    // 16384 and 16385 sit on either side of the upper end.
    const struct {
        const char* text;
        int width, height;  // 0: refused
    } cases[] = {
        {"32x18", 32, 18}, {"1x16384", 1, 16384}, {"0x10", 0, 0},    {"16385x1", 0, 0}, {"10", 0, 0},
        {"10x", 0, 0},     {"x10", 0, 0},         {"10x-3", 0, 0},   {"nanx10", 0, 0},  {"10xinf", 0, 0},
        {"1e1x5", 0, 0},   {"5x5x5", 0, 0},       {"10 x 10", 0, 0}, {"1.5x2", 0, 0},
    };
    for (const auto& c : cases) {
        // Starting at 0 lets the same two expectations serve refused rows: "10x-3" must not leave
        // the valid width 10 behind.
        int width = 0, height = 0;
        const std::string problem = readSizeOption(c.text, width, height);
        EXPECT_EQ(problem.empty(), c.width > 0) << c.text << ": " << problem;
        EXPECT_EQ(width, c.width) << c.text;
        EXPECT_EQ(height, c.height) << c.text;
        if (c.width == 0) {
            EXPECT_EQ(problem, "'" + std::string(c.text) + "' is not WxH, each a whole number from 1 to 16384");
        }
    }
}

}  // namespace
