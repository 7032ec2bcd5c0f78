/*
 * Turns the capture tool's command line into checked options and does the arithmetic of its
 * frames: the row each lies at, how many fit a range, and how a video is cut into runs for several
 * processes. parseCaptureArguments lets CLI11 collect the options as text, and checkArguments then
 * settles them in an order that matters: the script's tempo first, then the row limit, then the
 * frame counts. Both counting functions estimate by division and let captureFrameRow decide, so a
 * count agrees with the rows of its frames. The functions at the end read a drawn frame back from
 * OpenGL and write it as a PNG.
 */
#include "capture.h"

#include "history/checkpoint.h"
#include "gl.h"
#include "music.h"
#include "number_option.h"
#include "show_folder.h"
#include "show_script.h"
#include "show_settings.h"

#include <CLI/CLI.hpp>
#include <SFML/Graphics/Image.hpp>

#include <algorithm>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <tuple>

#include <sched.h>

// The first form is for PNG frames, where the range must be given, and the second for a video,
// where it has defaults. checkArguments enforces the difference, so a change to what is required
// belongs in both places. The help request prints this text ahead of CLI11's own list.
const char* const captureUsage =
    "usage: planetshow_capture [--data DIR] [--size WxH] [--fps N] [--history start|none] --from ROW --to ROW\n"
    "                          --out DIR [--last-only]\n"
    "       planetshow_capture [--data DIR] [--size WxH] [--fps N] [--history start|none] [--from ROW] [--to ROW]\n"
    "                          [--crf N] [--jobs N] --out FILE.mp4|FILE.mkv\n"
    "       either form also takes [--script SHOW.txt] [--shaders DIR], or [--show DIR] for both and --data";

namespace {

// Also keeps the estimated counts far inside int64_t, so that they can be converted from double. A
// range with more frames is answered with -1.
constexpr int64_t maxFrames = 10'000'000;

// Rows are doubles: past some magnitude the spacing of doubles comes near the step between two
// frames, the rows FROM + n x R / FPS round onto each other and the frame count would follow
// the rounding. A step must span at least this many of those spacings.
constexpr double minSpacingsPerStep = 1024.0;

// 0 itself is left out because the step between frames is rowsPerSecond / fps.
constexpr NumberRange fpsRange{.lowest = 0.0, .aboveLowest = true};
// Whole, like the jobs below, as both values are read as doubles and then cast to int.
constexpr NumberRange crfRange{.lowest = 0.0, .highest = 51.0, .whole = true};
constexpr NumberRange jobsRange{.lowest = 1.0, .highest = 64.0, .whole = true};

// The rows a second of the show the script at `path` holds (its tempo, or the built-in one), or
// the built-in show's when there is no script, or it cannot be read or does not read: the
// capture then fails on it when it starts the show.
double scriptRowsPerSecond(const std::string& path)
{
    // Holds the built-in tempo from the start, so each way of failing below ends with that one.
    ShowTime time;
    std::string text;
    if (!path.empty() && readWholeFile(path, text)) {
        std::vector<ScriptTrack> tracks;
        ScriptError error;
        ShowSettings settings;
        // Taken over on success alone, so a script refused halfway leaves no half-read tempo
        // behind.
        if (parseShowScript(text, "sync", tracks, error, &settings)) time = settings.time;
    }
    return rowsPerSecondOf(time.tempo);
}

// The option values as typed; CLI11 finds them, the checks below read them.
struct CaptureArguments {
    // Numbers stay text too, so that readNumberOption and readSizeOption judge them and word the
    // refusal, not CLI11.
    std::string data, size, fps, from, to, out, crf, history, script, shaders, jobs, show;
    bool lastOnly = false;
    // Set by an option in CLI11's empty group, which keeps it out of the help text.
    bool worker = false;
};

// Binds each option to its field of `arguments`. CLI11 keeps references to these fields and fills
// them during parse, so `arguments` must still be alive then.
void describeOptions(CLI::App& app, CaptureArguments& arguments)
{
    app.add_option("--data", arguments.data, "the show's folder (default: the working directory)")->type_name("DIR");
    app.add_option("--size", arguments.size, "frame size in pixels, each 1 to 16384 (default 1280x720)")
        ->type_name("WxH");
    app.add_option("--fps", arguments.fps, "frames per second, above 0 (default 60)")->type_name("N");
    app.add_option("--from", arguments.from, "row of the first frame (a video: default 0)")->type_name("ROW");
    app.add_option("--to", arguments.to,
                   "last row: PNG frames up to it inclusive, a video up to it "
                   "(default: the end of the music)")
        ->type_name("ROW");
    app.add_option("--out", arguments.out, "folder for PNG frames, or a video file ending in .mp4 or .mkv")
        ->type_name("DIR|FILE");
    app.add_option("--crf", arguments.crf, "video quality, 0 to 51 (default 18)")->type_name("N");
    app.add_flag("--last-only", arguments.lastOnly, "write only the last PNG frame");
    app.add_option("--history", arguments.history,
                   "start: draw the frames from row 0 before --from without writing them, so that every frame "
                   "is the release render's (the default for a video); none: start from empty images (the "
                   "default for PNG frames)")
        ->type_name("start|none");
    app.add_option("--script", arguments.script,
                   "compile the tracks from this show script in memory instead of reading the track files")
        ->type_name("SHOW.txt");
    app.add_option("--shaders", arguments.shaders,
                   "read the shader texts from this folder instead of the built-in ones")
        ->type_name("DIR");
    CLI::Option* show = app.add_option("--show", arguments.show,
                                       "a show folder (planetshow_studio --new DIR): --data DIR --script "
                                       "DIR/show.txt --shaders DIR/shaders")
                            ->type_name("DIR");
    // get_option throws for a name that is not registered yet, so these three options must be
    // added before this statement. The exclusion also means that --show never has to be merged
    // with a folder or path given on its own.
    show->excludes(app.get_option("--data"))
        ->excludes(app.get_option("--script"))
        ->excludes(app.get_option("--shaders"));
    app.add_option("--jobs", arguments.jobs,
                   "processes that draw a video's frames, 1 to 64 (default: from the cores it may run on); the "
                   "video is the same byte for byte")
        ->type_name("N");
    // A process of another capture's: it reads what to draw from standard input (main.cpp).
    app.add_flag("--worker", arguments.worker)->group("");
}

// Settles the options from what was typed; false with the reason when they do not fit.
bool checkArguments(const CLI::App& app, const CaptureArguments& arguments, CaptureOptions& options, std::string& error)
{
    // Asks CLI11 whether the option was typed instead of testing its text for emptiness: an empty
    // value, as in --data "", is then refused and not taken for a missing option.
    const auto given = [&app](const char* name) { return app.count(name) > 0; };
    if (given("--data")) {
        if (arguments.data.empty()) {
            error = "--data needs a directory";
            return false;
        }
        options.dataDirectory = arguments.data;
    }
    // A number option that is given must be a number of its range; `error` names it otherwise.
    const auto readNumber = [&](const char* name, const std::string& text, const NumberRange& range, double& value) {
        const std::string problem = readNumberOption(text, range, value);
        // `error` is written on a problem alone; on success the value is stored and the message
        // stays untouched.
        if (!problem.empty()) error = std::string(name) + ": " + problem;
        return problem.empty();
    };
    if (given("--size")) {
        const std::string problem = readSizeOption(arguments.size, options.width, options.height);
        if (!problem.empty()) {
            error = "--size: " + problem;
            return false;
        }
    }
    if (given("--fps") && !readNumber("--fps", arguments.fps, fpsRange, options.fps)) return false;
    // Each entry pairs the typed text with the option field it goes to, so the two paths share one
    // check.
    for (const auto& [name, text, path] : {std::tuple{"--script", &arguments.script, &options.scriptPath},
                                           std::tuple{"--shaders", &arguments.shaders, &options.shaderDirectory}}) {
        if (!given(name)) continue;
        if (text->empty()) {
            error = std::string(name) + " needs a path";
            return false;
        }
        *path = *text;
    }
    if (given("--show")) {
        if (arguments.show.empty()) {
            error = "--show needs a show folder";
            return false;
        }
        options.dataDirectory = arguments.show;
        options.scriptPath = arguments.show + "/" + showFolderScript;
        options.shaderDirectory = arguments.show + "/" + showFolderShaders;
    }
    // Needs the script path settled by --script or --show above, and must come before the row
    // limit, the first frame and the counts below, which all depend on it. A script at 120 bpm
    // with 8 rows a beat gives 16 rows a second instead of 20.
    options.rowsPerSecond = scriptRowsPerSecond(options.scriptPath);
    const bool haveJobs = given("--jobs");
    double jobs = 1.0;
    if (haveJobs && !readNumber("--jobs", arguments.jobs, jobsRange, jobs)) return false;
    // Set for PNG frames as well at this point; their branch below puts it back to 1.
    options.jobs = haveJobs ? static_cast<int>(jobs) : defaultCaptureJobs();
    options.worker = arguments.worker;
    const bool haveFrom = given("--from");
    if (haveFrom && !readNumber("--from", arguments.from, NumberRange{}, options.fromRow)) return false;
    // Kept as a flag because a video without --to ends with the music, whose length is not known
    // here.
    options.toGiven = given("--to");
    if (options.toGiven && !readNumber("--to", arguments.to, NumberRange{}, options.toRow)) return false;
    const bool haveCrf = given("--crf");
    // Starts from the value already in the options, so the cast below changes nothing when --crf
    // is not given.
    double crf = options.crf;
    if (haveCrf && !readNumber("--crf", arguments.crf, crfRange, crf)) return false;
    options.crf = static_cast<int>(crf);
    const bool haveOut = given("--out");
    if (haveOut && arguments.out.empty()) {
        error = "--out needs a directory or a video file";
        return false;
    }
    options.outDirectory = arguments.out;
    options.lastOnly = arguments.lastOnly;
    options.video = haveOut && isVideoPath(options.outDirectory);
    if (given("--history")) {
        if (arguments.history != "start" && arguments.history != "none") {
            error = "--history must be start or none";
            return false;
        }
        options.history = arguments.history == "start" ? CaptureHistory::start : CaptureHistory::none;
    } else {
        // The default depends on the kind of output, so options.video must be settled before this.
        options.history = options.video ? CaptureHistory::start : CaptureHistory::none;
    }
    if (options.history == CaptureHistory::start) {
        // The release render starts at row 0.
        if (options.fromRow < 0.0) {
            error = "--from must not be negative with --history start";
            return false;
        }
    }

    // Comes before the first frame is looked up and the frames are counted, as both would
    // otherwise follow the rounding of the rows.
    if (!captureRowsCanStep(options)) {
        char limit[160];
        std::snprintf(limit, sizeof limit, "%.17g in magnitude at %g fps",
                      captureRowLimit(options.fps, options.rowsPerSecond), options.fps);
        error = std::string("--from and --to must stay below ") + limit +
            ": beyond that the frame rows FROM + n x R / FPS (R the show's rows a second) round onto each other";
        return false;
    }
    if (options.history == CaptureHistory::start)
        options.firstFrame = releaseFrameAtOrAfter(captureRate(options), options.fromRow);
    if (options.video) {
        // A video is settled in this block and returns from it; the rules after it are for PNG
        // frames.
        if (options.lastOnly) {
            error = "--last-only writes PNG frames, not a video";
            return false;
        }
        // The music cannot start before its first sample: a video starts at row 0 or later.
        if (options.fromRow < 0.0) {
            error = "--from must not be negative for a video";
            return false;
        }
        // Equal rows are refused too: a video leaves out the row of --to, so such a range would be
        // empty. For PNG frames the same range is one frame.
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
    if (haveCrf || haveJobs) {
        error = std::string(haveCrf ? "--crf" : "--jobs") + " is for a video (--out FILE.mp4 or FILE.mkv)";
        return false;
    }
    // Replaces the default taken from the cores: PNG frames are drawn by one process.
    options.jobs = 1;
    if (!haveFrom || !options.toGiven || !haveOut) {
        error = "--from, --to and --out are required";
        return false;
    }
    if (options.toRow < options.fromRow) {
        error = "--to lies before --from";
        return false;
    }
    const int64_t count = captureFrameCount(options);
    if (count < 0) {
        error = "too many frames between --from and --to";
        return false;
    }
    // Comes up with --history start, where frames keep to the release render's rows. At 20 rows a
    // second and 60 fps these lie a third of a row apart, so 10.1 to 10.2 falls between 10 and
    // 10.33 and holds none. Without that history the first frame is at --from itself and the count
    // is at least 1.
    if (count == 0) {
        error = "no frame of the release render lies between --from and --to";
        return false;
    }
    return true;
}

}  // namespace

int defaultCaptureJobs()
{
    // The cores this process may run on (a container's or taskset's share of the machine).
    // Each process's software renderer already draws on several cores, so one process for
    // every three cores, at most six (see README for what each adds).
    cpu_set_t usable;
    CPU_ZERO(&usable);
    // If the mask cannot be read, the machine's whole count stands in. hardware_concurrency may
    // answer 0 when it does not know, which the clamp below turns into one process.
    const int cores = sched_getaffinity(0, sizeof usable, &usable) == 0
        ? CPU_COUNT(&usable)
        : static_cast<int>(std::thread::hardware_concurrency());
    // 2 cores give 0 and are raised to 1, 8 give 2, and 32 give 10 and are held at 6.
    return std::clamp(cores / 3, 1, 6);
}

bool endsWithIgnoringCase(const std::string& text, const std::string& suffix)
{
    // Without this the subtraction below would step in front of the text's beginning.
    if (text.size() < suffix.size()) return false;
    // The characters are taken as unsigned char because tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

// The ending alone decides between the two kinds of output: "Show.MP4" is a video, while
// "show.avi" is taken as a folder for PNG frames.
bool isVideoPath(const std::string& path)
{
    return endsWithIgnoringCase(path, ".mp4") || endsWithIgnoringCase(path, ".mkv");
}

// `text` receives the help, the version or the reason for a usage error, depending on the result.
// The options should hold their defaults on entry, since those not typed keep their value. After a
// usage error they may be partly filled and are not meant for a capture.
CaptureRequest parseCaptureArguments(int argc, const char* const* argv, CaptureOptions& options, std::string& text)
{
    CLI::App app("Renders the show offscreen, frame by frame, into PNG files or a video with the music.\n"
                 "Frame n lies at row FROM + n x R / FPS, R the show's rows a second (20, unless the script\n"
                 "sets a tempo of its own).",
                 "planetshow_capture");
    app.set_version_flag("--version", std::string("planetshow_capture ") + PLANETSHOW_VERSION);
    CaptureArguments arguments;
    describeOptions(app, arguments);
    // CLI11 reports help and version by exceptions that derive from ParseError, so their handlers
    // must stand before the general one or both requests would end as usage errors.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        text = std::string(captureUsage) + "\n\n" + app.help();
        return CaptureRequest::Help;
    } catch (const CLI::CallForVersion& version) {
        text = std::string(version.what()) + "\n";
        return CaptureRequest::Version;
    } catch (const CLI::ParseError& problem) {
        text = problem.what();
        return CaptureRequest::UsageError;
    }
    if (!checkArguments(app, arguments, options, text)) return CaptureRequest::UsageError;
    return CaptureRequest::Run;
}

double captureRowLimit(double fps, double rowsPerSecond)
{
    // Between 2^k and 2^(k+1) doubles lie 2^(k-52) apart, so every row below 2^(k+1) steps
    // finely enough while 2^(k-52) x minSpacingsPerStep <= rowsPerSecond / fps.
    const int k = std::ilogb(rowsPerSecond / fps / minSpacingsPerStep) + 52;
    // At 20 rows a second and 60 fps the step is 1/3, and 1/3 / 1024 lies between 2^-12 and 2^-11,
    // so k = -12 + 52 = 40 and the limit is 2^41. Just below it doubles lie 2^-12 apart, and 1024
    // of those make 0.25, still under the step.
    return std::ldexp(1.0, k + 1);
}

bool captureRowsCanStep(const CaptureOptions& options)
{
    const double step = options.rowsPerSecond / options.fps;
    if (!std::isfinite(step)) return true;  // at most one frame: nothing to step through
    // The end with the larger magnitude has the coarsest doubles, and a negative --from counts
    // like a positive one.
    const double magnitude = std::max(std::fabs(options.fromRow), std::fabs(options.toRow));
    return magnitude < captureRowLimit(options.fps, options.rowsPerSecond);
}

ReleaseRate captureRate(const CaptureOptions& options)
{
    return ReleaseRate{options.fps, options.rowsPerSecond};
}

double captureFrameRow(const CaptureOptions& options, int64_t frame)
{
    // The index counts on from firstFrame along the release render's rows, so frame 0 may lie a
    // little after fromRow.
    if (options.history == CaptureHistory::start) return releaseRow(captureRate(options), options.firstFrame + frame);
    // Computed from the index and not by adding steps, so rounding does not build up. Multiplying
    // before dividing keeps frame 0 at fromRow even when rowsPerSecond / fps overflows: 0 / fps is
    // 0, but 0 x infinity would be NaN.
    return options.fromRow + static_cast<double>(frame) * options.rowsPerSecond / options.fps;
}

// Counts the frames from fromRow up to toRow inclusive; 0 when there is none and -1 when there are
// too many. Rows 0 to 10 at 20 rows a second and 60 fps: the span is 30, so 31 frames, the last
// exactly on row 10.
int64_t captureFrameCount(const CaptureOptions& options)
{
    const double span = std::floor((options.toRow - options.fromRow) * options.fps / options.rowsPerSecond);
    // Written as a negation so that NaN ends here too.
    if (!(span >= 0.0)) return 0;
    // Must come before the cast below, as converting a double that does not fit int64_t is
    // undefined.
    if (span >= static_cast<double>(maxFrames)) return -1;
    // The estimate can be one off through rounding: settle it with the row formula itself.
    int64_t count = static_cast<int64_t>(span) + 1;
    // The two loops after this rely on rows that grow with the index. Where rows round onto each
    // other, the second one could go on for a very long time.
    if (!captureRowsCanStep(options)) return -1;
    while (count > 0 && captureFrameRow(options, count - 1) > options.toRow) --count;
    while (captureFrameRow(options, count) <= options.toRow) ++count;
    return count <= maxFrames ? count : -1;
}

// Like captureFrameCount but without toRow itself, hence ceil and no added 1: rows 0 to 10 at 20
// rows a second and 60 fps give 30 frames, and 0 to 10.1 give 31, as frame 30 at row 10 then lies
// before the end.
int64_t captureVideoFrameCount(const CaptureOptions& options)
{
    const double span = std::ceil((options.toRow - options.fromRow) * options.fps / options.rowsPerSecond);
    if (!(span > 0.0)) return 0;
    // One frame of slack, because the estimate may be one too high; the last line applies the
    // exact bound.
    if (span > static_cast<double>(maxFrames) + 1.0) return -1;
    // As above: the row formula decides which frames lie before toRow.
    int64_t count = static_cast<int64_t>(span);
    if (!captureRowsCanStep(options)) return -1;
    while (count > 0 && captureFrameRow(options, count - 1) >= options.toRow) --count;
    while (captureFrameRow(options, count) < options.toRow) ++count;
    return count <= maxFrames ? count : -1;
}

// A negative length stands for having no music and selects the fixed end. 180 seconds at 20 rows a
// second end at row 3600.
double captureVideoEnd(double musicSeconds, double rowsPerSecond)
{
    return musicSeconds >= 0.0 ? musicSeconds * rowsPerSecond : videoEndWithoutMusic;
}

// Padding to six digits makes names sort in frame order up to frame 999999; later numbers simply
// get longer.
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
    // snprintf returns a negative value on failure, which would become a huge length as size_t.
    std::string text(line, static_cast<size_t>(std::max(written, 0)));
    // There is no rate before a frame is done and some time has passed; stopping here also avoids
    // dividing by zero.
    if (done <= 0 || !(elapsedSeconds > 0.0)) return text;
    const double rate = static_cast<double>(done) / elapsedSeconds;
    const double left = static_cast<double>(total - done) / rate;
    // Capped before rounding so that a tiny rate cannot exceed the integer's range. 300 of 900
    // frames in 10 seconds make 30 fps and 0:20 left. Minutes do not turn into hours: 3700 seconds
    // read 61:40.
    const long long leftSeconds = std::llround(std::min(left, 1e9));
    std::snprintf(line, sizeof line, "  %.1f fps  %lld:%02lld left", rate, leftSeconds / 60, leftSeconds % 60);
    return text + line;
}

// Cuts the frames from `first` to first + count into half-open runs that follow on each other
// without a gap. `starts` must ascend, as the search stops at the first one past the current
// frame, and `length` must be above 0. A count of 0 gives no runs.
std::vector<CaptureRun> captureRuns(const std::vector<int64_t>& starts, int64_t first, int64_t count, int64_t length)
{
    std::vector<CaptureRun> runs;
    const int64_t end = first + count;
    int64_t from = first;
    while (from < end) {
        // The start of `from`'s stretch and the next one after it.
        int64_t stretch = 0;
        int64_t next = INT64_MAX;
        for (const int64_t start : starts) {
            if (start <= from) {
                stretch = start;
            } else {
                next = start;
                break;
            }
        }
        // The next whole length after `from`, counted from its stretch's start. It lies beyond
        // `from` even when `from` is on a cut, so each turn advances and the loop ends. With
        // starts 0 and 20 and length 16, frame 16 gives 32, but the start at 20 comes first; from
        // 20 the next cut is 36.
        const int64_t cut = stretch + ((from - stretch) / length + 1) * length;
        const int64_t to = std::min({cut, next, end});
        runs.push_back({from, to});
        from = to;
    }
    return runs;
}

// How many frames may wait for the encoder at once. The memory figure is a goal and not a hard
// limit: with large frames or many jobs the minimum of two spacings a process wins. Width and
// height must be above 0, or the division fails.
int64_t captureWindowFrames(int jobs, int width, int height)
{
    const uint64_t frameBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    const auto byMemory = static_cast<int64_t>(captureFrameMemory / frameBytes);
    return std::max<int64_t>(byMemory, int64_t{2} * jobs * historySpacing);
}

// Shares the window among the processes and rounds down to whole spacings, so that cuts counted
// from a start fall on multiples of historySpacing. The lower bound of one keeps the length above
// 0, which captureRuns divides by. Windows from captureWindowFrames leave room for at least two
// spacings a process.
int64_t captureRunLength(int jobs, int64_t windowFrames)
{
    const int64_t spacings = windowFrames / std::max(jobs, 1) / historySpacing;
    return std::clamp<int64_t>(spacings, 1, 8) * historySpacing;
}

// Reads the output (GL rows run bottom to top) into `pixels` with the top row first.
void readFrame(GLuint framebuffer, int width, int height, std::vector<uint8_t>& pixels)
{
    // Four bytes a pixel, as GL_RGBA with unsigned bytes delivers them.
    const size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> bottomUp(stride * static_cast<size_t>(height));
    // Needs the OpenGL context to be current. The framebuffer binding and the pack alignment are
    // left changed on return.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    // Asks for rows without padding, which is the layout that `stride` and the buffer's size
    // assume.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    // Keeps the vector's storage when it already has the size, so a caller can pass the same one
    // for frame after frame.
    pixels.resize(bottomUp.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * stride), stride,
                    pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(height - 1 - y) * stride));
}

// `pixels` must hold width x height x 4 bytes with the top row first, as readFrame leaves them:
// SFML gets a bare pointer and cannot check the length. The format follows from the path's ending,
// so that has to be .png. False means the file could not be written.
bool writePng(const std::vector<uint8_t>& pixels, int width, int height, const std::string& path)
{
    sf::Image image;
    image.create(static_cast<unsigned>(width), static_cast<unsigned>(height), pixels.data());
    return image.saveToFile(path);
}
