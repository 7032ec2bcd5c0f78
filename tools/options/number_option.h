#pragma once

// The numbers of every program's command line, checked one way: the whole text one number,
// finite (NaN and infinity are refused: every comparison with NaN is false, so a bare range
// check would let it through) and inside the option's range. readNumberOption does the check
// and gives the value; numberOptionCheck wraps it as a CLI11 validator; readSizeOption reads
// "WxH" with it. A refusal is one message for all causes, naming what the option takes.

#include <limits>
#include <string>

namespace CLI {
class Validator;
}

// The values an option takes, both ends included unless `aboveLowest` is set. `whole` takes
// only a sign and decimal digits; otherwise anything strtod reads (points, exponents, hex).
struct NumberRange {
    double lowest = -std::numeric_limits<double>::max();
    double highest = std::numeric_limits<double>::max();
    bool whole = false;
    bool aboveLowest = false;
};

// The side of a frame or window the programs make, in pixels.
inline constexpr int maxFrameSide = 16384;

// What `range` takes, for messages and help: "a finite number", "a number above 0",
// "a number from 0 to 100000", "a whole number from 0 to 51".
std::string numberRangeText(const NumberRange& range);

// Reads `text` as a number of `range` into `value` and returns "". Otherwise returns
// "'TEXT' is not " followed by numberRangeText and leaves `value` alone. Leading or trailing
// blanks, an empty text, "nan", "inf", a value that overflows and one outside the range are
// all refused.
std::string readNumberOption(const std::string& text, const NumberRange& range, double& value);

// The same check for an option of CLI11 (add_option(...)->check(numberOptionCheck(range))):
// CLI11 refuses the value with its option's name and readNumberOption's message. The option
// may bind a double; the validator only reads the text.
CLI::Validator numberOptionCheck(const NumberRange& range);

// Reads "WxH", each side a whole number from 1 to maxFrameSide, and returns ""; otherwise
// returns "'TEXT' is not WxH, ..." and leaves width and height alone.
std::string readSizeOption(const std::string& text, int& width, int& height);
