#include "render.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "capture.h"
#include "child_process.h"
#include "history/bake_worker.h"
#include "music.h"
#include "screen.h"
#include "show_script.h"
#include "studio_app.h"

namespace fs = std::filesystem;

namespace {

// While the studio plays, the capture draws this share of each second, as the bake's threads do.
constexpr double playingShare = 1.0 / 20.0;

std::string exactNumber(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

void sendRenderError(Studio& studio, const std::string& file, const std::string& message)
{
    const Answering answering(studio.events, studio.render.request);
    reportError(studio, "render", file, 0, message);
}

// The show as it stands, written into a new private folder: "show.txt" (the script's text
// with its edits) and "shaders/" (the texts the studio draws with). Empty with `error` set
// when it cannot be written.
std::string writeSnapshot(const Studio& studio, std::string& error)
{
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp") + "/planetshow-render-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a folder for the show's snapshot: " + std::string(std::strerror(errno));
        return "";
    }
    const std::string folder = pattern;
    bool written = true;
    if (!studio.options.scriptPath.empty())
        written = writeFileThroughRename(folder + "/show.txt", studio.edits.script.text);
    if (written && !studio.options.shaderDirectory.empty()) {
        std::error_code ec;
        fs::create_directory(folder + "/shaders", ec);
        for (const ProgramEntry& entry : programTable) {
            for (const char* source : {entry.vertexSource, entry.fragmentSource}) {
                if (source == nullptr) continue;
                const auto text = studio.reloads.shaderTexts.find(source);
                const std::string name =
                    std::string(source) + (std::string(source).rfind("vs_", 0) == 0 ? ".vert" : ".frag");
                written = written &&
                    writeFileThroughRename(folder + "/shaders/" + name,
                                           text != studio.reloads.shaderTexts.end() ? text->second : std::string());
            }
        }
    }
    if (!written) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        error = "cannot write the show's snapshot into '" + folder + "'";
        return "";
    }
    return folder;
}

// Starts the capture at the bake's nice value `nice`, which its drawing processes and ffmpeg take
// from it. It is killed when the studio ends in any way (a SIGKILL, a crash): it then ends at once,
// its drawing processes with it, and ffmpeg writes out the frames it was given, which makes the
// file a render cancelled there. SIGKILL rather than SIGTERM: a capture held with SIGSTOP (the
// studio playing) would take a SIGTERM only once something continued it, and one drawing a
// large frame at nice 19 would take it only after that frame. The signal follows the thread
// that starts the child: this runs on the studio's main thread, which lives as long as the
// studio.
int spawnCapture(pid_t& process, const std::vector<std::string>& arguments, int nice, int output, int errors)
{
    return spawnChild(
        process, arguments.front(), arguments,
        {.input = childGetsDevNull, .output = output, .errors = errors, .nice = nice, .parentDeathSignal = SIGKILL},
        false);
}

// Takes what the capture has written; whole lines go to `line`.
template <typename Line>
void drain(int& end, std::string& pending, const Line& line)
{
    if (end < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(end, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            close(end);
            end = -1;
            if (!pending.empty()) line(pending);
            pending.clear();
            return;
        }
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t at = pending.find_first_of("\r\n"); at != std::string::npos; at = pending.find_first_of("\r\n")) {
            if (at > 0) line(pending.substr(0, at));
            pending.erase(0, at + 1);
        }
    }
}

// "frame 12/300  24.5 fps  0:11 left": the frames done and their rate.
void takeProgressLine(Render& render, const std::string& line)
{
    long long done = 0;
    long long total = 0;
    if (std::sscanf(line.c_str(), "frame %lld/%lld", &done, &total) != 2) return;
    render.frames = done;
    const size_t fps = line.find(" fps");
    const size_t from = line.find_last_of(' ', fps == std::string::npos ? 0 : fps - 1);
    if (fps != std::string::npos && from != std::string::npos)
        render.rate = std::strtod(line.c_str() + from + 1, nullptr);
}

void takeErrorLine(Render& render, const std::string& line)
{
    render.lastError = line;
    // "...' holds the first N of M frames": the frames a stopped capture left in the file.
    const size_t at = line.find("holds the first ");
    long long done = 0;
    if (at != std::string::npos && std::sscanf(line.c_str() + at, "holds the first %lld", &done) == 1)
        render.frames = done;
}

void takeOutput(Render& render)
{
    drain(render.output, render.outputText, [&render](const std::string& line) { takeProgressLine(render, line); });
    drain(render.errors, render.errorText, [&render](const std::string& line) { takeErrorLine(render, line); });
}

nlohmann::json leftSeconds(const Render& render)
{
    if (!(render.rate > 0.0)) return nullptr;
    return std::round(static_cast<double>(render.of - render.frames) / render.rate * 10.0) / 10.0;
}

void sendProgress(Studio& studio)
{
    Render& render = studio.render;
    const Answering answering(studio.events, render.request);
    emit(studio,
         studioEvent("render",
                     {{"path", render.path},
                      {"frames", render.frames},
                      {"of", render.of},
                      {"fps", std::round(render.rate * 10.0) / 10.0},
                      {"left", leftSeconds(render)}}));
    render.lastEvent = Clock::now();
}

void closeRender(Render& render)
{
    for (int* end : {&render.output, &render.errors}) {
        if (*end >= 0) close(*end);
        *end = -1;
    }
    if (!render.folder.empty()) {
        std::error_code ec;
        fs::remove_all(render.folder, ec);
    }
    render.folder.clear();
    render.process = -1;
}

// The capture has ended with `status`: `rendered`, or the error it gave.
void finishRender(Studio& studio, int status)
{
    Render& render = studio.render;
    takeOutput(render);
    // Stopped by the SIGTERM of a cancel: through the capture tool's handler, or by the signal
    // itself when it came before the tool had set its handler up.
    const bool stopped = (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) ||
        (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    const auto rendered = [&](bool cancelled) {
        const Answering answering(studio.events, render.request);
        emit(studio,
             studioEvent("rendered",
                         {{"path", render.path},
                          {"frames", render.frames},
                          {"ms", roundedMillisecondsSince(render.started, 1)},
                          {"cancelled", cancelled}}));
    };
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        render.frames = render.of;
        rendered(false);
    } else if (render.cancelled && (stopped || !WIFSIGNALED(status))) {
        // Stopped as asked (a capture stopped before its first frame may find ffmpeg refusing
        // an empty video: it was asked to stop all the same).
        rendered(true);
    } else {
        std::string message = render.lastError;
        const std::string prefix = "planetshow_capture: ";
        if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
        if (message.empty())
            message = WIFSIGNALED(status)
                ? "the capture tool was ended by signal " + std::to_string(WTERMSIG(status))
                : "the capture tool failed with status " + std::to_string(WEXITSTATUS(status));
        sendRenderError(studio, render.path, message);
    }
    closeRender(render);
}

void signalRender(const Render& render, int signal)
{
    if (render.process > 0) kill(render.process, signal);
}

}  // namespace

std::string captureProgram()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    const fs::path folder = self.parent_path();
    // Installed, the tools share a folder; in the build tree each has its own under tools/.
    for (const fs::path& candidate :
         {folder / "planetshow_capture", folder.parent_path() / "capture" / "planetshow_capture"})
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    return "";
}

void startRender(Studio& studio, const StudioCommand& command)
{
    Render& render = studio.render;
    const std::string path = resolveFrom(studio.startDirectory, command.path);
    if (render.process > 0) {
        // Refused, not queued; the running render and its line in the HUD stay as they are.
        emit(studio,
             studioEvent("error",
                         {{"what", "render"},
                          {"file", path},
                          {"line", nullptr},
                          {"message", "a render of '" + render.path + "' runs: cancel it first"}}));
        return;
    }
    render = Render{};
    render.request = studio.events.request;
    render.path = path;
    clearError(studio, path);
    if (!isVideoPath(path)) {
        sendRenderError(studio, path, "a video is written to a file ending in .mp4 or .mkv");
        return;
    }
    const std::string program = captureProgram();
    if (program.empty()) {
        sendRenderError(studio, path, "no planetshow_capture beside the studio's program");
        return;
    }

    // The rows and the frames, as the capture tool counts them.
    CaptureOptions options;
    options.width = screenWidth;
    options.height = screenHeight;
    options.fps = studio.options.releaseFps;
    options.rowsPerSecond = rowsPerSecondOf(studio.show.settings.time.tempo);
    options.history = CaptureHistory::start;
    options.fromRow = command.rowsGiven ? command.from : 0.0;
    options.toRow =
        command.rowsGiven ? command.to : captureVideoEnd(musicDurationSeconds(musicFile), options.rowsPerSecond);
    if (!(options.toRow > options.fromRow)) {
        sendRenderError(studio, path, "the range holds no rows");
        return;
    }
    options.firstFrame = releaseFrameAtOrAfter(captureRate(options), options.fromRow);
    render.releaseRate = captureRate(options);
    render.firstFrame = options.firstFrame;
    render.of = captureVideoFrameCount(options);
    if (render.of <= 0) {
        sendRenderError(studio, path, "no frame of the release render lies in the range");
        return;
    }

    std::string error;
    render.folder = writeSnapshot(studio, error);
    if (render.folder.empty()) {
        sendRenderError(studio, path, error);
        return;
    }
    std::vector<std::string> arguments = {program,
                                          "--data",
                                          studio.options.dataDirectory,
                                          "--size",
                                          std::to_string(options.width) + "x" + std::to_string(options.height),
                                          "--fps",
                                          exactNumber(options.fps),
                                          "--from",
                                          exactNumber(options.fromRow),
                                          "--to",
                                          exactNumber(options.toRow),
                                          "--out",
                                          path};
    if (!studio.options.scriptPath.empty())
        arguments.insert(arguments.end(), {"--script", render.folder + "/show.txt"});
    if (!studio.options.shaderDirectory.empty())
        arguments.insert(arguments.end(), {"--shaders", render.folder + "/shaders"});

    int output[2];
    int errors[2];
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) {
        closeRender(render);
        sendRenderError(studio, path, std::string("cannot make a pipe: ") + std::strerror(errno));
        return;
    }
    pid_t process = -1;
    const int result = spawnCapture(process, arguments, studio.options.bakeNice, output[1], errors[1]);
    close(output[1]);
    close(errors[1]);
    render.output = output[0];
    render.errors = errors[0];
    if (result != 0) {
        closeRender(render);
        sendRenderError(studio, path, "cannot run '" + program + "': " + std::strerror(result));
        return;
    }
    for (const int end : {render.output, render.errors}) fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    render.process = process;
    render.started = Clock::now();
    sendProgress(studio);
}

void cancelRender(Studio& studio)
{
    Render& render = studio.render;
    if (render.process <= 0) {
        commandError(studio, "render cancel: no render runs");
        return;
    }
    render.cancelled = true;
    render.request = studio.events.request;
    signalRender(render, SIGTERM);
    // A capture held while playing takes the signal once it goes on.
    signalRender(render, SIGCONT);
    render.held = false;
}

void serviceRender(Studio& studio)
{
    Render& render = studio.render;
    if (render.process <= 0) return;
    takeOutput(render);
    int status = 0;
    if (waitpid(render.process, &status, WNOHANG) == render.process) {
        finishRender(studio, status);
        return;
    }
    // Playing, the capture draws a twentieth of each second; paused, all of it.
    const bool playing = studio.transport.playing && !render.cancelled;
    const double phase = std::fmod(millisecondsSince(render.started), 1000.0) / 1000.0;
    const bool hold = playing && phase >= playingShare;
    if (hold != render.held) {
        signalRender(render, hold ? SIGSTOP : SIGCONT);
        render.held = hold;
    }
    if (millisecondsSince(render.lastEvent) >= 1000.0) sendProgress(studio);
}

void stopRender(Studio& studio)
{
    Render& render = studio.render;
    if (render.process <= 0) return;
    render.cancelled = true;
    signalRender(render, SIGTERM);
    signalRender(render, SIGCONT);
    // It stops within a frame and lets ffmpeg finish the file; past a second it is ended (ffmpeg,
    // in a process group of its own, still finishes the file once its input closes).
    const Clock::time_point asked = Clock::now();
    int status = 0;
    while (waitpid(render.process, &status, WNOHANG) == 0) {
        if (millisecondsSince(asked) > 900.0) {
            signalRender(render, SIGKILL);
            waitpid(render.process, &status, 0);
            break;
        }
        takeOutput(render);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    finishRender(studio, status);
}

std::string renderLine(const Studio& studio)
{
    const Render& render = studio.render;
    if (render.process <= 0) return "";
    std::string line = "render " + fs::path(render.path).filename().string() + ": frame " +
        std::to_string(render.frames) + " of " + std::to_string(render.of);
    char text[80];
    if (render.rate > 0.0) {
        const long long left = std::llround(static_cast<double>(render.of - render.frames) / render.rate);
        std::snprintf(text, sizeof text, ", %.1f fps, %lld:%02lld left", render.rate, left / 60, left % 60);
        line += text;
    }
    if (render.cancelled)
        line += " (stopping)";
    else if (studio.transport.playing)
        line += " (slowed while playing)";
    return line;
}

std::optional<std::pair<double, double>> renderedRows(const Studio& studio)
{
    const Render& render = studio.render;
    if (render.process <= 0) return std::nullopt;
    const double from = releaseRow(render.releaseRate, render.firstFrame);
    return std::pair{from, releaseRow(render.releaseRate, render.firstFrame + render.frames)};
}
