// planetshow_capture: renders the show from one row to another at a fixed frame rate,
// offscreen, with the same passes, captions and logo as the show: into PNG files, or into
// an H.264 video with the music through the ffmpeg program.

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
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
#include "show_folder.h"
#include "show_script.h"
#include "show_tracks.h"
#include "sync.h"
#include "usage_error.h"
#include "video.h"
#include "workers.h"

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
    // Compiled before anything is drawn; the set is the show's once the show has started.
    std::unique_ptr<TrackSet, void (*)(TrackSet*)> scriptSet(nullptr, closeTrackSet);
    if (!options.scriptPath.empty()) {
        std::string text;
        if (!readWholeFile(options.scriptPath, text)) return "cannot read the script '" + options.scriptPath + "'";
        ScriptError problem;
        scriptSet.reset(compileShowScript(text, problem, &renderer.show.settings));
        if (!scriptSet) return options.scriptPath + ":" + std::to_string(problem.line) + ": " + problem.message;
        // The frames' rows were counted at the tempo the script had when the options were read.
        if (rowsPerSecondOf(renderer.show.settings.time.tempo) != options.rowsPerSecond)
            return options.scriptPath + ": the script's tempo changed while the capture started";
    }
    if (std::string failed;
        !options.shaderDirectory.empty() && !readShaderFolder(options.shaderDirectory, renderer.shaderTexts, failed))
        return "cannot read the shader file '" + failed + "'";
    const ShowStory& story = renderer.show.settings.story;
    if (const std::string unread = story.ownPictures ? unreadablePicture(picturesOf(story)) : std::string();
        !unread.empty())
        return "cannot read the picture '" + unread + "' (named by " + options.scriptPath + ")";
    // Said once, by the capture and not by each of its workers.
    for (const ScriptError& note : options.worker ? std::vector<ScriptError>{} : captionGlyphNotes(story.captions))
        std::cerr << "planetshow_capture: " << options.scriptPath << ":" << note.line << ": " << note.message << "\n";
    std::string error;
    const ShaderTextOf textOf = renderer.shaderTexts.empty() ? nullptr : shaderTextOf(renderer);
    if (!startOffscreenShow(renderer.show, renderer.out, options.width, options.height, error, textOf)) return error;
    if (!renderer.shaderTexts.empty()) {
        const std::string problem = programProblem(*renderer.show.gpu);
        if (!problem.empty()) return problem;
    }
    if (!options.scriptPath.empty()) {
        useShowTracks(renderer.show, scriptSet.release());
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
    const ReleaseRate rate = captureRate(options);
    startChain(chain, root, historyBase(shaderTextOf(renderer), options.width, options.height, rate), rate,
               renderer.show.settings.time.scenes, options.width, options.height, size_t{256} << 20);
    chain.historyUniforms = historyUniformsOf(*renderer.show.gpu);
    extendChain(chain, renderer.show.tracks);
    renderer.keepsHistory = true;
    // Where the drawing starts from: nothing drawn yet, the history of the nearest frame the
    // chain holds at or before the first one.
    advanceHistory(chain, renderer.show, options.firstFrame, 0.0);
    const int64_t from = chain.head.frame;
    if (from > 0 && from == chain.stretches[stretchOf(chain, from)].start)
        std::cout << "history from the feedback clear of frame " << from << " (row " << releaseRow(rate, from) << ")"
                  << std::endl;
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

// The progress line of a video: rewritten in place on a terminal; in a log, a line a second and
// the last one.
struct Progress {
    bool inPlace = false;
    std::chrono::steady_clock::time_point start;
    double lastReport = -1.0;
    int64_t total = 0;
    int64_t reported = -1;  // the frames the last line said were done
};

void reportProgress(Progress& progress, int64_t done)
{
    if (done == progress.reported) return;
    const double elapsed = secondsSince(progress.start);
    if (progress.inPlace) {
        std::cout << "\r" << captureProgressLine(done, progress.total, elapsed) << "\033[K" << std::flush;
    } else if (elapsed - progress.lastReport >= 1.0 || done == progress.total) {
        std::cout << captureProgressLine(done, progress.total, elapsed) << std::endl;
        progress.lastReport = elapsed;
        progress.reported = done;
    }
}

// What one drawing process of drawOnJobs is at.
struct JobsWorker {
    CaptureWorker process;
    ptrdiff_t run = -1;            // the run it draws, -1 when idle
    int64_t frame = 0;             // the frame it sends next
    std::vector<uint8_t> partial;  // that frame as far as it has come
    size_t have = 0;
    int64_t endedAt = -1;  // where its last run ended: the history it holds
};

// Writes as much of `frame` from `offset` on as the encoder takes now; false when it has gone.
bool feedEncoder(VideoEncoder& encoder, const std::vector<uint8_t>& frame, size_t& offset)
{
    while (offset < frame.size()) {
        const ssize_t result = write(encoder.input, frame.data() + offset, frame.size() - offset);
        if (result < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        offset += static_cast<size_t>(result);
    }
    return true;
}

// --jobs: the video's frames drawn by options.jobs processes of the capture tool (workers.h),
// each a run of consecutive frames at a time, and handed to the one encoder in frame order, so
// that the video is byte for byte the one a single process writes. A run is handed out once the
// history at its start is at hand (the cache holds a checkpoint within a spacing before it, or
// it starts a stretch) or once nothing before it in its stretch is being drawn (then its process
// draws the history from the latest checkpoint, as a single process does), and only while its
// frames lie within captureWindowFrames of the next frame the encoder takes: no more frames ever
// wait. Returns the frames the encoder took; `failure` says why the drawing stopped, if it did.
int64_t drawOnJobs(const CaptureOptions& options, ShowRenderer& renderer, int64_t frameCount, VideoEncoder& encoder,
                   Progress& progress, bool& encoderGone, std::string& failure)
{
    HistoryChain& chain = renderer.history;
    const size_t frameBytes = static_cast<size_t>(options.width) * static_cast<size_t>(options.height) * 4;
    const int64_t first = options.firstFrame;
    const int64_t window = captureWindowFrames(options.jobs, options.width, options.height);
    const std::vector<CaptureRun> runs =
        captureRuns(historyStarts(captureRate(options), renderer.show.settings.time.scenes), first, frameCount,
                    captureRunLength(options.jobs, window));
    const auto stretchOfRun = [&](size_t run) { return stretchOf(chain, runs[run].from); };
    std::vector<int> runWorker(runs.size(), -1);
    std::vector<bool> runDone(runs.size(), false);

    const std::vector<std::string> arguments = captureWorkerArguments("planetshow_capture", options);
    std::vector<JobsWorker> workers(static_cast<size_t>(std::min<int64_t>(options.jobs, std::ssize(runs))));
    for (JobsWorker& worker : workers) {
        if (!startCaptureWorker(arguments, worker.process, failure)) break;
        worker.partial.resize(frameBytes);
    }
    fcntl(encoder.input, F_SETFL, fcntl(encoder.input, F_GETFL) | O_NONBLOCK);

    std::map<int64_t, std::vector<uint8_t>> waiting;  // drawn, not yet taken by the encoder
    std::vector<std::vector<uint8_t>> spare;
    std::vector<uint8_t> writing;  // the frame being written to the encoder
    size_t writingOffset = 0;
    bool haveWriting = false;
    int64_t written = 0;
    bool refresh = true;
    const auto takeBuffer = [&] {
        std::vector<uint8_t> buffer;
        if (!spare.empty()) {
            buffer = std::move(spare.back());
            spare.pop_back();
        }
        buffer.resize(frameBytes);
        return buffer;
    };
    // A run that nothing before it in its stretch is drawing toward.
    const auto drawnTowardByNone = [&](size_t run) {
        for (size_t before = 0; before < run; ++before)
            if (runWorker[before] >= 0 && !runDone[before] && stretchOfRun(before) == stretchOfRun(run)) return false;
        return true;
    };
    while (written < frameCount && stopSignal == 0 && failure.empty() && !encoderGone) {
        if (refresh) {
            extendChain(chain, renderer.show.tracks);
            refresh = false;
        }
        const int64_t limit = first + written + window;
        for (size_t w = 0; w < workers.size(); ++w) {
            JobsWorker& worker = workers[w];
            if (worker.run >= 0 || worker.process.process < 0) continue;
            ptrdiff_t pick = -1;
            // The run on from the history it holds, first; else the earliest one at hand.
            for (size_t r = 0; r < runs.size() && runs[r].to <= limit && pick < 0; ++r)
                if (runWorker[r] < 0 && runs[r].from == worker.endedAt) pick = static_cast<ptrdiff_t>(r);
            for (size_t r = 0; r < runs.size() && runs[r].to <= limit && pick < 0; ++r)
                if (runWorker[r] < 0 && (chainReaches(chain, runs[r].from) || drawnTowardByNone(r)))
                    pick = static_cast<ptrdiff_t>(r);
            if (pick < 0) break;
            const CaptureRun& run = runs[static_cast<size_t>(pick)];
            if (!sendCaptureRun(worker.process, run)) {
                failure = stopCaptureWorker(worker.process);
                if (failure.empty()) failure = "a drawing process stopped reading";
                break;
            }
            runWorker[static_cast<size_t>(pick)] = static_cast<int>(w);
            worker.run = pick;
            worker.frame = run.from;
            worker.have = 0;
        }
        if (!failure.empty()) break;

        if (!haveWriting) {
            const auto next = waiting.find(first + written);
            if (next != waiting.end()) {
                writing = std::move(next->second);
                waiting.erase(next);
                writingOffset = 0;
                haveWriting = true;
            }
        }
        std::vector<pollfd> watched;
        std::vector<size_t> watchedWorker;
        for (size_t w = 0; w < workers.size(); ++w) {
            if (workers[w].run < 0) continue;
            watched.push_back({workers[w].process.frames, POLLIN, 0});
            watchedWorker.push_back(w);
        }
        if (haveWriting) watched.push_back({encoder.input, POLLOUT, 0});
        if (poll(watched.data(), watched.size(), 200) < 0 && errno != EINTR) {
            failure = std::string("cannot wait for the drawing processes: ") + std::strerror(errno);
            break;
        }
        for (size_t i = 0; i < watchedWorker.size() && failure.empty(); ++i) {
            if (watched[i].revents == 0) continue;
            JobsWorker& worker = workers[watchedWorker[i]];
            for (;;) {
                const ssize_t got =
                    read(worker.process.frames, worker.partial.data() + worker.have, frameBytes - worker.have);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                if (got <= 0) {
                    failure = stopCaptureWorker(worker.process);
                    if (failure.empty()) failure = "a drawing process ended before its frames were drawn";
                    break;
                }
                worker.have += static_cast<size_t>(got);
                if (worker.have < frameBytes) continue;
                waiting.emplace(worker.frame, std::move(worker.partial));
                worker.partial = takeBuffer();
                worker.have = 0;
                ++worker.frame;
                const auto run = static_cast<size_t>(worker.run);
                if (worker.frame == runs[run].to) {
                    runDone[run] = true;
                    worker.endedAt = runs[run].to;
                    worker.run = -1;
                    refresh = true;
                    break;
                }
            }
        }
        while (haveWriting) {
            if (!feedEncoder(encoder, writing, writingOffset)) {
                encoderGone = true;
                break;
            }
            if (writingOffset < writing.size()) break;
            spare.push_back(std::move(writing));
            writing.clear();
            haveWriting = false;
            ++written;
            reportProgress(progress, written);
            const auto next = waiting.find(first + written);
            if (next == waiting.end()) break;
            writing = std::move(next->second);
            waiting.erase(next);
            writingOffset = 0;
            haveWriting = true;
        }
    }
    // Stopped or failed: the frame being written goes whole, and after a failure the frames drawn
    // after it in order too, so that the file holds every frame done.
    fcntl(encoder.input, F_SETFL, fcntl(encoder.input, F_GETFL) & ~O_NONBLOCK);
    if (haveWriting && !encoderGone) {
        if (feedEncoder(encoder, writing, writingOffset) && writingOffset == writing.size())
            ++written;
        else
            encoderGone = true;
    }
    // Stopped by a signal, it ends at once: the frames waiting are dropped.
    for (auto next = waiting.find(first + written); next != waiting.end() && !encoderGone && stopSignal == 0;
         next = waiting.find(first + written)) {
        if (!writeVideoFrame(encoder, next->second.data(), next->second.size())) {
            encoderGone = true;
            break;
        }
        waiting.erase(next);
        ++written;
    }
    if (written > 0) reportProgress(progress, written);
    for (JobsWorker& worker : workers) {
        const std::string ended = stopCaptureWorker(worker.process);
        if (failure.empty() && written < frameCount && stopSignal == 0 && !encoderGone) failure = ended;
    }
    return written;
}

// True when some run of the range after the first can start from a checkpoint the cache holds
// (not only from a feedback clear). Without one the processes could only draw the runs one
// after another, each from the history the one before it left, and one process draws them so
// without passing every frame through a pipe: drawing the history twice so that they could go
// side by side costs more than it gains on a software renderer whose process already keeps
// most cores busy.
bool historyAtHand(const CaptureOptions& options, const HistoryChain& chain, int64_t frameCount)
{
    const std::vector<int64_t> starts = historyStarts(chain.rate, chain.scenes);
    const std::vector<CaptureRun> runs =
        captureRuns(starts, options.firstFrame, frameCount,
                    captureRunLength(options.jobs, captureWindowFrames(options.jobs, options.width, options.height)));
    for (size_t run = 1; run < runs.size(); ++run)
        if (!std::binary_search(starts.begin(), starts.end(), runs[run].from) && chainReaches(chain, runs[run].from))
            return true;
    return false;
}

// With --jobs: the chain of the release render the processes draw, followed through the cache,
// so that the runs whose history is at hand are known; nothing is drawn here. The capture prunes
// the cache, its drawing processes leave that to it.
void startHistory(const CaptureOptions& options, ShowRenderer& renderer, bool prune)
{
    HistoryChain& chain = renderer.history;
    const std::string root = historyCacheRoot();
    if (prune) pruneHistoryCache(root, historyCacheBound);
    const ReleaseRate rate = captureRate(options);
    startChain(chain, root, historyBase(shaderTextOf(renderer), options.width, options.height, rate), rate,
               renderer.show.settings.time.scenes, options.width, options.height, size_t{32} << 20);
    chain.historyUniforms = historyUniformsOf(*renderer.show.gpu);
    extendChain(chain, renderer.show.tracks);
    renderer.keepsHistory = true;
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
        options.toRow = captureVideoEnd(musicSeconds, options.rowsPerSecond);
        if (options.toRow <= options.fromRow) return fail("--from lies at or after the end of the music");
    }
    const int64_t frameCount = captureVideoFrameCount(options);
    if (frameCount < 0) return fail("too many frames between --from and --to");
    if (frameCount == 0) return fail("no frame of the release render lies between --from and --to");

    const int width = options.width;
    const int height = options.height;
    if (std::string problem = startCaptureShow(options, renderer); !problem.empty()) return fail(problem);
    // On several processes only the release render: its frames can be drawn from its checkpoints.
    bool onJobs = options.jobs > 1 && options.history == CaptureHistory::start;
    if (onJobs) {
        startHistory(options, renderer, true);
        onJobs = historyAtHand(options, renderer.history, frameCount);
        if (onJobs)
            std::cout << "drawing on " << options.jobs << " processes" << std::endl;
        else
            std::cout << "no checkpoint of the history in the range: drawing on one process" << std::endl;
    }
    if (!onJobs) drawHistory(options, renderer);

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
    settings.musicStart = captureFrameRow(options, 0) / options.rowsPerSecond;
    VideoEncoder encoder;
    std::string error;
    if (!startVideoEncoder(settings, encoder, error)) {
        closeTrackSet(renderer.show.trackSet);
        return fail(error);
    }

    Progress progress;
    progress.inPlace = isatty(STDOUT_FILENO) != 0;
    progress.start = std::chrono::steady_clock::now();
    progress.total = frameCount;
    bool encoderGone = false;
    std::string jobsFailure;
    int64_t done = 0;
    if (onJobs) {
        done = drawOnJobs(options, renderer, frameCount, encoder, progress, encoderGone, jobsFailure);
    } else {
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
            reportProgress(progress, done);
        }
    }
    if (progress.inPlace) std::cout << "\n";
    endHistory(renderer);
    closeTrackSet(renderer.show.trackSet);

    const bool finished = finishVideoEncoder(encoder, error);
    if (!finished) return fail(error + "; '" + outPath.string() + "' may be incomplete");
    if (encoderGone) return fail("ffmpeg stopped reading frames");
    if (!jobsFailure.empty())
        return fail(jobsFailure + "; '" + outPath.string() + "' holds the first " + std::to_string(done) + " of " +
                    std::to_string(frameCount) + " frames");
    if (stopSignal != 0) {
        std::cerr << "planetshow_capture: stopped; '" << outPath.string() << "' holds the first " << done << " of "
                  << frameCount << " frames\n";
        return 128 + stopSignal;
    }
    return 0;
}

// --worker: draws the runs of release frames its capture hands it on standard input ("FROM TO"
// a line), each from the latest history the cache holds at or before it (another process's
// checkpoints among them) and leaving checkpoints for later ones, and writes their frames to
// what was its standard output.
int captureWorker(const CaptureOptions& options, ShowRenderer& renderer)
{
    // Only frames go down the pipe: the start-up's report goes nowhere, failures to standard error.
    const int frames = dup(STDOUT_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (frames < 0 || nowhere < 0 || dup2(nowhere, STDOUT_FILENO) < 0) return fail("cannot keep the frames' pipe");
    close(nowhere);
    signal(SIGPIPE, SIG_IGN);
    if (chdir(options.dataDirectory.c_str()) != 0)
        return fail("cannot enter data directory '" + options.dataDirectory + "'");
    if (std::string problem = startCaptureShow(options, renderer); !problem.empty()) return fail(problem);
    startHistory(options, renderer, false);
    renderer.keepsHistory = false;  // the capture prunes the cache at its end
    HistoryChain& chain = renderer.history;
    std::vector<uint8_t> pixels;
    std::string line;
    while (std::getline(std::cin, line)) {
        long long from = 0;
        long long to = 0;
        if (std::sscanf(line.c_str(), "%lld %lld", &from, &to) != 2 || from < 0 || to < from)
            return fail("a worker takes lines 'FROM TO', not '" + line + "'");
        // What the others have drawn meanwhile is in the cache.
        extendChain(chain, renderer.show.tracks);
        advanceHistory(chain, renderer.show, from, std::numeric_limits<double>::infinity());
        if (chain.head.frame != from) return fail("cannot draw the history of frame " + std::to_string(from));
        for (int64_t frame = from; frame < to; ++frame) {
            noteHistory(chain, renderer.show, frame);
            drawOffscreenFrame(renderer.show, renderer.out, releaseRow(captureRate(options), frame), options.width,
                               options.height);
            readFrame(renderer.out.output.framebuffer, options.width, options.height, pixels);
            VideoEncoder out;
            out.input = frames;
            if (!writeVideoFrame(out, pixels.data(), pixels.size())) return 1;  // the capture has gone
        }
        // The show holds the history of the run's end, the next run's start.
        noteHistory(chain, renderer.show, to);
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
    for (std::string* path : {&options.dataDirectory, &options.scriptPath, &options.shaderDirectory}) {
        std::error_code ec;
        if (!path->empty()) *path = std::filesystem::absolute(*path, ec).string();
    }
    const int status = options.worker ? captureWorker(options, renderer)
        : options.video               ? captureVideo(options, renderer)
                                      : capturePngs(options, renderer);
    std::cout.flush();
    std::exit(status);
}
