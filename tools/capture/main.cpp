// planetshow_capture: renders the show from one row to another at a fixed frame rate,
// offscreen, with the same passes, captions and logo as the show: into PNG files, or into
// an H.264 video with the music through the ffmpeg program.

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <system_error>
#include <vector>

#include "capture.h"
#include "frame.h"
#include "history/checkpoint.h"
#include "history/chain.h"
#include "gl.h"
#include "gl_program.h"
#include "music.h"
#include "shader_sources.h"
#include "show_script.h"
#include "sync.h"
#include "usage_error.h"
#include "video.h"

namespace {

// The signal that asked a video capture to stop, 0 while none has.
volatile std::sig_atomic_t stopSignal = 0;

void requestStop(int signal)
{
    stopSignal = signal;
}

int fail(const std::string& message)
{
    std::cerr << "planetshow_capture: " << message << "\n";
    return 1;
}

// Everything the show draws with, started as the show starts, drawing into an offscreen
// output in place of the window.
struct ShowRenderer {
    OffscreenOutput out;  // first made, last destroyed: the show's objects need its context
    ShowResources show;
    // With the history: the release render's checkpoints, shared through the history cache.
    bool keepsHistory = false;
    HistoryChain history;
    // --shaders: the texts read from the folder, by source name; empty: the built-in texts.
    std::map<std::string, std::string> shaderTexts;
};

// The shader texts the show is drawn with, as the programs and the history's keys take them.
ShaderTextOf shaderTextOf(const ShowRenderer& renderer)
{
    if (renderer.shaderTexts.empty()) return [](const char* name) -> std::string { return builtInShaderText(name); };
    return [&renderer](const char* name) -> std::string {
        const auto text = renderer.shaderTexts.find(name);
        return text != renderer.shaderTexts.end() ? text->second : std::string();
    };
}

// --shaders: every text the programs are built from, "NAME.vert" or "NAME.frag" in the folder.
// Empty when all are read, else what is wrong.
std::string readShaderFolder(const std::string& folder, std::map<std::string, std::string>& texts)
{
    for (const ProgramEntry& entry : programTable) {
        for (const char* source : {entry.vertexSource, entry.fragmentSource}) {
            if (source == nullptr || texts.count(source) > 0) continue;
            const std::string path =
                folder + "/" + source + (std::string(source).rfind("vs_", 0) == 0 ? ".vert" : ".frag");
            if (!readWholeFile(path, texts[source])) return "cannot read the shader file '" + path + "'";
        }
    }
    return "";
}

// A program of --shaders that does not build: what the driver says of it, else empty.
std::string programProblem(const GpuResources& gpu)
{
    for (const ProgramEntry& entry : programTable) {
        const GLuint program = gpu.*entry.program;
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked == GL_TRUE) continue;
        GLuint shaders[2] = {0, 0};
        GLsizei count = 0;
        glGetAttachedShaders(program, 2, &count, shaders);
        std::string log;
        for (GLsizei i = 0; i < count; ++i)
            if (!shaderCompiled(shaders[i], log)) break;
        return std::string("the shader program of ") + entry.fragmentSource + " does not build" +
            (log.empty() ? std::string() : ": " + log);
    }
    return "";
}

// The show's start-up in the data folder, as the studio holds the show: the programs from the
// built-in texts or from --shaders, the tracks from the track files or compiled from --script.
// Empty when it is ready, else what is wrong.
std::string startCaptureShow(const CaptureOptions& options, ShowRenderer& renderer)
{
    std::vector<ScriptTrack> scriptTracks;
    if (!options.scriptPath.empty()) {
        std::string text;
        if (!readWholeFile(options.scriptPath, text)) return "cannot read the script '" + options.scriptPath + "'";
        ScriptError problem;
        if (!parseShowScript(text, trackSetName, scriptTracks, problem))
            return options.scriptPath + ":" + std::to_string(problem.line) + ": " + problem.message;
    }
    if (!options.shaderDirectory.empty()) {
        const std::string problem = readShaderFolder(options.shaderDirectory, renderer.shaderTexts);
        if (!problem.empty()) return problem;
    }
    std::string error;
    const ShaderTextOf textOf = renderer.shaderTexts.empty() ? nullptr : shaderTextOf(renderer);
    if (!startOffscreenShow(renderer.show, renderer.out, options.width, options.height, error, textOf)) return error;
    if (!renderer.shaderTexts.empty()) {
        const std::string problem = programProblem(*renderer.show.gpu);
        if (!problem.empty()) return problem;
    }
    if (!options.scriptPath.empty()) {
        TrackSet* set = trackSetFromScript(scriptTracks);
        if (set == nullptr) return "out of memory";
        useShowTracks(renderer.show, set);
    }
    return "";
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// With the history: the release frames before the first one written, drawn as far as the
// history needs and not written, with a progress line ("history frame 120/2100 ...") a second.
// They start from the latest of the last feedback clear before the first frame (the history
// starts again there) and the latest checkpoint after it that the history cache holds for this
// very render (the studio's bake, an earlier capture), and leave checkpoints for later ones, as
// the frames written do (see noteWrittenFrame).
void drawHistory(const CaptureOptions& options, ShowRenderer& renderer)
{
    // Without the history drawn first, a capture from row 0 is the release render all the same
    // (its frames lie at the same rows, with the same history), and keeps its checkpoints too.
    if (options.history != CaptureHistory::start && options.fromRow != 0.0) return;
    HistoryChain& chain = renderer.history;
    const std::string root = historyCacheRoot();
    pruneHistoryCache(root, historyCacheBound);
    startChain(chain, root, historyBase(shaderTextOf(renderer), options.width, options.height, options.fps),
               options.fps, options.width, options.height, size_t{256} << 20);
    extendChain(chain, renderer.show.tracks);
    renderer.keepsHistory = true;
    // Where the drawing starts from: nothing drawn yet, the history of the nearest frame the
    // chain holds at or before the first one.
    advanceHistory(chain, renderer.show, options.firstFrame, 0.0);
    const int64_t from = chain.head.frame;
    if (from > 0 && from == chain.stretches[stretchOf(chain, from)].start)
        std::cout << "history from the feedback clear of frame " << from << " (row " << releaseRow(options.fps, from)
                  << ")" << std::endl;
    else if (from > 0)
        std::cout << "history from the cached checkpoint of frame " << from << std::endl;
    const bool progressInPlace = isatty(STDOUT_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    while (chain.head.frame < options.firstFrame && stopSignal == 0) {
        advanceHistory(chain, renderer.show, options.firstFrame, 1000.0);
        const std::string line =
            "history " + captureProgressLine(chain.head.frame - from, options.firstFrame - from, secondsSince(start));
        if (progressInPlace)
            std::cout << "\r" << line << "\033[K" << std::flush;
        else
            std::cout << line << std::endl;
    }
    if (progressInPlace && options.firstFrame > from) std::cout << "\n";
    if (options.history == CaptureHistory::start)
        std::cout << "history frames drawn: " << chain.drawnFrames << std::endl;
}

// Before a frame written with the history: the show holds the history of release frame `frame`,
// kept as a checkpoint when one is due.
void noteWrittenFrame(const CaptureOptions& options, ShowRenderer& renderer, int64_t frame)
{
    if (renderer.keepsHistory) noteHistory(renderer.history, renderer.show, options.firstFrame + frame);
}

// Keeps the cache within its bound once the capture has written its checkpoints.
void endHistory(ShowRenderer& renderer)
{
    if (renderer.keepsHistory) pruneHistoryCache(renderer.history.root, historyCacheBound);
}

int capturePngs(const CaptureOptions& options, ShowRenderer& renderer)
{
    // Every file name of the show is relative to its working directory: resolve the output
    // first, then work from the data directory.
    std::error_code ec;
    const std::filesystem::path outDirectory = std::filesystem::absolute(options.outDirectory, ec);
    if (ec) return fail("cannot resolve --out '" + options.outDirectory + "': " + ec.message());
    std::filesystem::create_directories(outDirectory, ec);
    if (ec || !std::filesystem::is_directory(outDirectory))
        return fail("cannot create output directory '" + outDirectory.string() + "'");
    if (chdir(options.dataDirectory.c_str()) != 0)
        return fail("cannot enter data directory '" + options.dataDirectory + "'");

    const int width = options.width;
    const int height = options.height;
    if (std::string problem = startCaptureShow(options, renderer); !problem.empty()) return fail(problem);
    drawHistory(options, renderer);

    const int64_t frameCount = captureFrameCount(options);
    int status = 0;
    const bool progressInPlace = isatty(STDOUT_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> pixels;
    for (int64_t frame = 0; frame < frameCount; ++frame) {
        noteWrittenFrame(options, renderer, frame);
        drawOffscreenFrame(renderer.show, renderer.out, captureFrameRow(options, frame), width, height);
        if (!options.lastOnly || frame == frameCount - 1) {
            const std::string path = (outDirectory / captureFrameName(frame)).string();
            readFrame(renderer.out.output.framebuffer, width, height, pixels);
            if (!writePng(pixels, width, height, path)) {
                status = fail("cannot write '" + path + "'");
                break;
            }
        }
        // One line rewritten in place on a terminal, a line per frame in a log.
        const std::string line = captureProgressLine(frame + 1, frameCount, secondsSince(start));
        if (progressInPlace)
            std::cout << "\r" << line << "\033[K" << std::flush;
        else
            std::cout << line << std::endl;
    }
    if (progressInPlace) std::cout << "\n";
    endHistory(renderer);
    closeTrackSet(renderer.show.trackSet);
    return status;
}

int captureVideo(CaptureOptions options, ShowRenderer& renderer)
{
    std::error_code ec;
    const std::filesystem::path outPath = std::filesystem::absolute(options.outDirectory, ec);
    if (ec) return fail("cannot resolve --out '" + options.outDirectory + "': " + ec.message());
    if (!std::filesystem::is_directory(outPath.parent_path()))
        return fail("no directory '" + outPath.parent_path().string() + "' for the video");
    if (std::filesystem::is_directory(outPath)) return fail("'" + outPath.string() + "' is a directory");
    if (chdir(options.dataDirectory.c_str()) != 0)
        return fail("cannot enter data directory '" + options.dataDirectory + "'");

    const double musicSeconds = musicDurationSeconds(musicFile);
    std::string musicPath;
    if (musicSeconds >= 0.0) {
        musicPath = std::filesystem::absolute(musicFile, ec).string();
        if (ec) return fail(std::string("cannot resolve '") + musicFile + "': " + ec.message());
    } else {
        std::cerr << "planetshow_capture: no readable '" << musicFile << "': the video has no sound\n";
    }
    if (!options.toGiven) {
        options.toRow = captureVideoEnd(musicSeconds);
        if (options.toRow <= options.fromRow) return fail("--from lies at or after the end of the music");
    }
    const int64_t frameCount = captureVideoFrameCount(options);
    if (frameCount < 0) return fail("too many frames between --from and --to");
    if (frameCount == 0) return fail("no frame of the release render lies between --from and --to");

    const int width = options.width;
    const int height = options.height;
    if (std::string problem = startCaptureShow(options, renderer); !problem.empty()) return fail(problem);
    drawHistory(options, renderer);

    // Ctrl-C or SIGTERM stops the rendering; ffmpeg is then told that the input has ended
    // and writes out a playable file of what was done. A write to an ffmpeg that has gone
    // fails with EPIPE instead of ending the capture.
    struct sigaction stop = {};
    stop.sa_handler = requestStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    VideoSettings settings;
    settings.outputPath = outPath.string();
    settings.width = width;
    settings.height = height;
    settings.fps = options.fps;
    settings.crf = options.crf;
    settings.musicPath = musicPath;
    settings.musicStart = captureFrameRow(options, 0) / rowsPerSecond;
    VideoEncoder encoder;
    std::string error;
    if (!startVideoEncoder(settings, encoder, error)) {
        closeTrackSet(renderer.show.trackSet);
        return fail(error);
    }

    const bool progressInPlace = isatty(STDOUT_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    double lastReport = -1.0;
    bool encoderGone = false;
    int64_t done = 0;
    std::vector<uint8_t> pixels;
    while (done < frameCount && stopSignal == 0) {
        noteWrittenFrame(options, renderer, done);
        drawOffscreenFrame(renderer.show, renderer.out, captureFrameRow(options, done), width, height);
        readFrame(renderer.out.output.framebuffer, width, height, pixels);
        if (!writeVideoFrame(encoder, pixels.data(), pixels.size())) {
            encoderGone = true;
            break;
        }
        ++done;
        // Rewritten in place on a terminal; in a log, a line a second and the last one.
        const double elapsed = secondsSince(start);
        if (progressInPlace) {
            std::cout << "\r" << captureProgressLine(done, frameCount, elapsed) << "\033[K" << std::flush;
        } else if (elapsed - lastReport >= 1.0 || done == frameCount) {
            std::cout << captureProgressLine(done, frameCount, elapsed) << std::endl;
            lastReport = elapsed;
        }
    }
    if (progressInPlace) std::cout << "\n";
    endHistory(renderer);
    closeTrackSet(renderer.show.trackSet);

    const bool finished = finishVideoEncoder(encoder, error);
    if (!finished) return fail(error + "; '" + outPath.string() + "' may be incomplete");
    if (encoderGone) return fail("ffmpeg stopped reading frames");
    if (stopSignal != 0) {
        std::cerr << "planetshow_capture: stopped; '" << outPath.string() << "' holds the first " << done << " of "
                  << frameCount << " frames\n";
        return 128 + stopSignal;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    CaptureOptions options;
    std::string text;
    switch (parseCaptureArguments(argc, argv, options, text)) {
        case CaptureRequest::Help:
        case CaptureRequest::Version: std::cout << text << std::flush; return std::cout ? 0 : 1;
        case CaptureRequest::UsageError: return reportUsageError("planetshow_capture", text);
        case CaptureRequest::Run: break;
    }
    // The renderer is never destroyed: the software GL driver frees blocks of its own only when
    // the last context goes and it is unloaded, after which a leak checker would find them
    // orphaned. As the show does, the process ends with its window and context alive.
    ShowRenderer renderer;
    // The script and the shader folder are named from where the capture was started; the
    // capture works from the data folder.
    for (std::string* path : {&options.scriptPath, &options.shaderDirectory}) {
        std::error_code ec;
        if (!path->empty()) *path = std::filesystem::absolute(*path, ec).string();
    }
    const int status = options.video ? captureVideo(options, renderer) : capturePngs(options, renderer);
    std::cout.flush();
    std::exit(status);
}
