#include "capture.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "music.h"

const char* const captureUsage =
    "usage: planetshow_capture [--data DIR] [--size WxH] [--fps N] --from ROW --to ROW --out DIR [--last-only]\n"
    "       planetshow_capture [--data DIR] [--size WxH] [--fps N] [--from ROW] [--to ROW] [--crf N] --out FILE.mp4|FILE.mkv";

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

bool parseCrf(const char* text, int& crf)
{
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || value > 51) return false;
    crf = static_cast<int>(value);
    return true;
}

}  // namespace

bool endsWithIgnoringCase(const std::string& text, const std::string& suffix)
{
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

bool isVideoPath(const std::string& path)
{
    return endsWithIgnoringCase(path, ".mp4") || endsWithIgnoringCase(path, ".mkv");
}

bool parseCaptureArguments(int argc, const char* const* argv, CaptureOptions& options, std::string& error)
{
    bool haveFrom = false;
    bool haveOut = false;
    bool haveCrf = false;
    for (int i = 0; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--last-only") {
            options.lastOnly = true;
            continue;
        }
        const bool takesValue = option == "--data" || option == "--size" || option == "--fps" ||
                                option == "--from" || option == "--to" || option == "--out" || option == "--crf";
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
            options.toGiven = true;
        } else if (option == "--crf") {
            if (!parseCrf(value, options.crf)) {
                error = "bad --crf '" + std::string(value) + "' (expected a whole number from 0 to 51)";
                return false;
            }
            haveCrf = true;
        } else {
            if (*value == '\0') {
                error = "--out needs a directory or a video file";
                return false;
            }
            options.outDirectory = value;
            haveOut = true;
        }
    }
    options.video = haveOut && isVideoPath(options.outDirectory);
    if (options.video) {
        if (options.lastOnly) {
            error = "--last-only writes PNG frames, not a video";
            return false;
        }
        // The music cannot start before its first sample: a video starts at row 0 or later.
        if (options.fromRow < 0.0) {
            error = "--from must not be negative for a video";
            return false;
        }
        if (options.toGiven && options.toRow <= options.fromRow) {
            error = "--to must lie after --from for a video";
            return false;
        }
        if (options.toGiven && captureVideoFrameCount(options) < 0) {
            error = "too many frames between --from and --to";
            return false;
        }
        return true;
    }
    if (haveCrf) {
        error = "--crf is for a video (--out FILE.mp4 or FILE.mkv)";
        return false;
    }
    if (!haveFrom || !options.toGiven || !haveOut) {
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
    return options.fromRow + static_cast<double>(frame) * rowsPerSecond / options.fps;
}

int64_t captureFrameCount(const CaptureOptions& options)
{
    const double span = std::floor((options.toRow - options.fromRow) * options.fps / rowsPerSecond);
    if (!(span >= 0.0)) return 0;
    if (span >= static_cast<double>(maxFrames)) return -1;
    // The estimate can be one off through rounding: settle it with the row formula itself.
    int64_t count = static_cast<int64_t>(span) + 1;
    while (count > 0 && captureFrameRow(options, count - 1) > options.toRow) --count;
    while (captureFrameRow(options, count) <= options.toRow) ++count;
    return count <= maxFrames ? count : -1;
}

int64_t captureVideoFrameCount(const CaptureOptions& options)
{
    const double span = std::ceil((options.toRow - options.fromRow) * options.fps / rowsPerSecond);
    if (!(span > 0.0)) return 0;
    if (span > static_cast<double>(maxFrames) + 1.0) return -1;
    // As above: the row formula decides which frames lie before toRow.
    int64_t count = static_cast<int64_t>(span);
    while (count > 0 && captureFrameRow(options, count - 1) >= options.toRow) --count;
    while (captureFrameRow(options, count) < options.toRow) ++count;
    return count <= maxFrames ? count : -1;
}

double captureVideoEnd(double musicSeconds)
{
    return musicSeconds >= 0.0 ? musicSeconds * rowsPerSecond : videoEndWithoutMusic;
}

std::string captureFrameName(int64_t frame)
{
    char name[40];
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(frame));
    return name;
}

std::string captureProgressLine(int64_t done, int64_t total, double elapsedSeconds)
{
    char line[160];
    const int written = std::snprintf(line, sizeof line, "frame %lld/%lld", static_cast<long long>(done),
                                      static_cast<long long>(total));
    std::string text(line, static_cast<size_t>(std::max(written, 0)));
    if (done <= 0 || !(elapsedSeconds > 0.0)) return text;
    const double rate = static_cast<double>(done) / elapsedSeconds;
    const double left = static_cast<double>(total - done) / rate;
    const long long leftSeconds = std::llround(std::min(left, 1e9));
    std::snprintf(line, sizeof line, "  %.1f fps  %lld:%02lld left", rate, leftSeconds / 60, leftSeconds % 60);
    return text + line;
}
