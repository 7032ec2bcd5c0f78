#pragma once

// Rendering the show frame by frame, by row rather than by clock: into PNG files, or into a
// video with the music.

#include <cstdint>
#include <string>
#include <vector>

#include "gl.h"
#include "history/checkpoint.h"

// What the frames are drawn after. `none`: nothing, from empty images, so that the first
// frames lack the history of the frames before them. `start`: the frames of the release render
// from row 0 before --from, drawn but not written, so that the frames are the release render's
// (row n x R / FPS, R the show's rows a second) and a range joins the render of what came before it.
enum class CaptureHistory { none, start };

struct CaptureOptions {
    std::string dataDirectory = ".";  // where the show's files are read from
    int width = 1280;
    int height = 720;
    double fps = 60.0;
    // The show's rows a second: its script's tempo (show_time.h), else the built-in show's.
    double rowsPerSecond = builtInRowsPerSecond;
    double fromRow = 0.0;
    double toRow = 0.0;
    bool toGiven = false;      // false: a video runs to the end of the music
    std::string outDirectory;  // the PNG folder, or the video file when `video` is set
    bool lastOnly = false;
    bool video = false;                             // --out names a file ending in ".mp4" or ".mkv"
    int crf = 18;                                   // H.264 constant-rate-factor quality: 0 (lossless luma) to 51
    CaptureHistory history = CaptureHistory::none;  // --history; a video's default is start
    int64_t firstFrame = 0;                         // with the history: the release frame of the first frame written
    std::string scriptPath;       // --script: the tracks compiled from this show script; empty: the track files
    std::string shaderDirectory;  // --shaders: the shader texts read from this folder; empty: built in
    int jobs = 1;                 // --jobs: the processes that draw a video's frames (the default follows the cores)
    bool worker = false;          // --worker: a process of another capture's, drawing the frames it is told
};

// The processes a video's frames are drawn by when --jobs is not given, from the cores this
// process may run on (see README).
int defaultCaptureJobs();

// What a command line asks for.
enum class CaptureRequest { Run, Help, Version, UsageError };

// Parses the whole command line, argv[0] included. Run: `options` hold what to capture. Help
// and Version: `text` is what to print on standard output. UsageError: `text` is the reason.
// PNG frames need --from, --to and --out; a video needs only --out, its --from defaults to 0
// and its --to is settled later by captureVideoEnd. The frames' rows follow the tempo of the
// --script's show (read here for that alone: a script that cannot be read or does not read
// leaves the built-in tempo, and the capture then fails on it when it starts the show).
CaptureRequest parseCaptureArguments(int argc, const char* const* argv, CaptureOptions& options, std::string& text);

// Rows are doubles: a row of this size or more (in either sign) lies where doubles are too far
// apart for the frames at `fps` of a show of `rowsPerSecond` to step through with room to
// spare, so that the rows FROM + n x rowsPerSecond / FPS would round onto each other.
// captureRowsCanStep is false when --from or --to reaches it; such options are refused.
double captureRowLimit(double fps, double rowsPerSecond);
bool captureRowsCanStep(const CaptureOptions& options);

// True when `path` ends in ".mp4" or ".mkv" (any letter case).
bool isVideoPath(const std::string& path);
// True when `text` ends in `suffix`, letters compared without their case.
bool endsWithIgnoringCase(const std::string& text, const std::string& suffix);

// The rate of the release render the options draw (frames and the show's rows a second).
ReleaseRate captureRate(const CaptureOptions& options);

// The number of frames from `fromRow` to `toRow` inclusive at `fps`: frame n is at row
// fromRow + n * rowsPerSecond / fps; with the history, at the row of release frame
// firstFrame + n (the first at or after fromRow). -1 when there are too many to render or the
// rows cannot step.
int64_t captureFrameCount(const CaptureOptions& options);
double captureFrameRow(const CaptureOptions& options, int64_t frame);

// The number of video frames: those whose row lies in [fromRow, toRow), so that the video
// lasts (toRow - fromRow) / rowsPerSecond seconds rounded up to whole frames. -1 when too many or when
// the rows cannot step.
int64_t captureVideoFrameCount(const CaptureOptions& options);

// The row where a video ends when --to is not given: the end of the music (at the show's
// `rowsPerSecond`), or videoEndWithoutMusic when the music cannot be read (`musicSeconds` below 0).
constexpr double videoEndWithoutMusic = 3800.0;
double captureVideoEnd(double musicSeconds, double rowsPerSecond);

// "frame_NNNNNN.png": six digits, more when the number needs them.
std::string captureFrameName(int64_t frame);

// "frame 12/300  24.5 fps  0:11 left": frames done, their rate over `elapsedSeconds`, and the
// time the rest takes at that rate.
std::string captureProgressLine(int64_t done, int64_t total, double elapsedSeconds);

extern const char* const captureUsage;

// With --jobs: a run of consecutive release frames [from, to) that one process draws, from a
// history at or before `from`.
struct CaptureRun {
    int64_t from = 0;
    int64_t to = 0;
    friend bool operator==(const CaptureRun&, const CaptureRun&) = default;
};
// The runs of frames [first, first + count): cut at every history start (`starts`, increasing)
// and at every `length`th frame after each, so that every run but the first begins at a start or
// at one of its checkpoints (`length` is a multiple of historySpacing).
std::vector<CaptureRun> captureRuns(const std::vector<int64_t>& starts, int64_t first, int64_t count, int64_t length);
// The bound on the frames drawn and waiting for the encoder: captureFrameMemory bytes of frames,
// and at least two runs of historySpacing frames for each process.
inline constexpr uint64_t captureFrameMemory = uint64_t{512} << 20;
int64_t captureWindowFrames(int jobs, int width, int height);
// The frames of a run: as many of the window as shares it among the processes, in whole
// checkpoint spacings, from one spacing to eight.
int64_t captureRunLength(int jobs, int64_t windowFrames);

// Reads a framebuffer's width x height pixels (GL rows run bottom to top) into `pixels` as
// RGBA with the top row first, leaving that framebuffer bound.
void readFrame(GLuint framebuffer, int width, int height, std::vector<uint8_t>& pixels);
// Writes top-row-first RGBA pixels as a PNG file.
bool writePng(const std::vector<uint8_t>& pixels, int width, int height, const std::string& path);
