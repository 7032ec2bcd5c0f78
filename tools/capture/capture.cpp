#include "capture.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const captureUsage =
    "usage: planetshow_capture [--data DIR] [--size WxH] [--fps N] --from ROW --to ROW --out DIR [--last-only]";

namespace {

constexpr int maxSize = 16384;
constexpr int64_t maxFrames = 10'000'000;

bool parseDouble(const char* text, double& result)
{
    if (*text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) return false;
    result = value;
    return true;
}

bool parsePositiveInt(const char* text, const char** rest, int& result)
{
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno == ERANGE || value <= 0 || value > maxSize) return false;
    result = static_cast<int>(value);
    *rest = end;
    return true;
}

bool parseSize(const char* text, int& width, int& height)
{
    const char* rest = nullptr;
    if (!parsePositiveInt(text, &rest, width) || *rest != 'x') return false;
    const char* after = nullptr;
    return parsePositiveInt(rest + 1, &after, height) && *after == '\0';
}

}  // namespace

bool parseCaptureArguments(int argc, const char* const* argv, CaptureOptions& options, std::string& error)
{
    bool haveFrom = false;
    bool haveTo = false;
    bool haveOut = false;
    for (int i = 0; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--last-only") {
            options.lastOnly = true;
            continue;
        }
        const bool takesValue = option == "--data" || option == "--size" || option == "--fps" ||
                                option == "--from" || option == "--to" || option == "--out";
        if (!takesValue) {
            error = "unknown argument '" + option + "'";
            return false;
        }
        if (i + 1 >= argc) {
            error = option + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        if (option == "--data") {
            if (*value == '\0') {
                error = "--data needs a directory";
                return false;
            }
            options.dataDirectory = value;
        } else if (option == "--size") {
            if (!parseSize(value, options.width, options.height)) {
                error = "bad --size '" + std::string(value) + "' (expected WxH, each 1 to 16384)";
                return false;
            }
        } else if (option == "--fps") {
            if (!parseDouble(value, options.fps) || options.fps <= 0.0) {
                error = "bad --fps '" + std::string(value) + "' (expected a number above 0)";
                return false;
            }
        } else if (option == "--from") {
            if (!parseDouble(value, options.fromRow)) {
                error = "bad --from '" + std::string(value) + "'";
                return false;
            }
            haveFrom = true;
        } else if (option == "--to") {
            if (!parseDouble(value, options.toRow)) {
                error = "bad --to '" + std::string(value) + "'";
                return false;
            }
            haveTo = true;
        } else {
            if (*value == '\0') {
                error = "--out needs a directory";
                return false;
            }
            options.outDirectory = value;
            haveOut = true;
        }
    }
    if (!haveFrom || !haveTo || !haveOut) {
        error = "--from, --to and --out are required";
        return false;
    }
    if (options.toRow < options.fromRow) {
        error = "--to lies before --from";
        return false;
    }
    if (captureFrameCount(options) < 0) {
        error = "too many frames between --from and --to";
        return false;
    }
    return true;
}

double captureFrameRow(const CaptureOptions& options, int64_t frame)
{
    return options.fromRow + static_cast<double>(frame) * 20.0 / options.fps;
}

int64_t captureFrameCount(const CaptureOptions& options)
{
    const double span = std::floor((options.toRow - options.fromRow) * options.fps / 20.0);
    if (!(span >= 0.0)) return 0;
    if (span >= static_cast<double>(maxFrames)) return -1;
    // The estimate can be one off through rounding: settle it with the row formula itself.
    int64_t count = static_cast<int64_t>(span) + 1;
    while (count > 0 && captureFrameRow(options, count - 1) > options.toRow) --count;
    while (captureFrameRow(options, count) <= options.toRow) ++count;
    return count <= maxFrames ? count : -1;
}

std::string captureFrameName(int64_t frame)
{
    char name[40];
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(frame));
    return name;
}
