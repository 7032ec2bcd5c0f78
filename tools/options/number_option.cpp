/*
 * Turns option text into checked numbers. A text is first parsed as a whole, by one of two readers
 * chosen by the range, and only then tested for finiteness and bounds, so overflow to infinity and
 * NaN are caught in one place. An empty string means success and any other string is the refusal.
 * The CLI11 validator and the size reader both go through this same check.
 */
#include "number_option.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

constexpr double largest = std::numeric_limits<double>::max();

std::string numberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A sign and decimal digits, nothing else: strtod would also take "1e3" or "0x10", and
// strtol blanks before the number.
bool readWhole(const std::string& text, double& value)
{
    const char* first = text.c_str();
    const char* last = first + text.size();
    // from_chars takes a minus but no plus, so the plus is skipped here, and only before a digit:
    // "+5" reads as 5 while "+-5" is refused.
    if (last - first >= 2 && first[0] == '+' && std::isdigit(static_cast<unsigned char>(first[1]))) ++first;
    long long whole = 0;
    const auto [end, error] = std::from_chars(first, last, whole);
    if (error != std::errc() || end != last) return false;
    value = static_cast<double>(whole);
    return true;
}

bool readReal(const std::string& text, double& value)
{
    // strtod skips leading blanks by itself, so they have to be refused beforehand.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return false;
    value = read;
    return true;
}

}  // namespace

std::string numberRangeText(const NumberRange& range)
{
    const std::string kind = range.whole ? "a whole number" : "a number";
    // An exclusive lower bound is worth naming even when it is the lowest finite double.
    const bool low = range.lowest > -largest || range.aboveLowest;
    const bool high = range.highest < largest;
    const std::string lowest = numberText(range.lowest);
    const std::string highest = numberText(range.highest);
    if (!low && !high) return range.whole ? kind : "a finite number";
    if (!low) return kind + " up to " + highest;
    if (range.aboveLowest) return kind + " above " + lowest + (high ? " up to " + highest : "");
    if (!high) return kind + " of " + lowest + " or more";
    return kind + " from " + lowest + " to " + highest;
}

std::string readNumberOption(const std::string& text, const NumberRange& range, double& value)
{
    double read = 0.0;
    const bool number = range.whole ? readWhole(text, read) : readReal(text, read);
    // Written so that NaN, for which every comparison is false, fails each test.
    const bool inRange = std::isfinite(read) && (range.aboveLowest ? read > range.lowest : read >= range.lowest) &&
        read <= range.highest;
    // A failed parse leaves `read` at 0, which may lie inside the range, so `number` is tested
    // too.
    if (!number || !inRange) return "'" + text + "' is not " + numberRangeText(range);
    value = read;
    return "";
}

CLI::Validator numberOptionCheck(const NumberRange& range)
{
    // The range is captured by copy because the validator outlives this call.
    return CLI::Validator(
        [range](const std::string& text) {
            double value = 0.0;
            return readNumberOption(text, range, value);
        },
        numberRangeText(range));
}

std::string readSizeOption(const std::string& text, int& width, int& height)
{
    const NumberRange side{.lowest = 1.0, .highest = maxFrameSide, .whole = true};
    const size_t x = text.find('x');
    double w = 0.0, h = 0.0;
    // The split is at the first x: "640x480x2" leaves "480x2" for the height, which is refused.
    if (x == std::string::npos || !readNumberOption(text.substr(0, x), side, w).empty() ||
        !readNumberOption(text.substr(x + 1), side, h).empty())
        return "'" + text + "' is not WxH, each " + numberRangeText(side);
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return "";
}
