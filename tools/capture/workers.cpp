/*
 * Runs drawing processes for the capture, each joined to it by two pipes: runs go in as text
 * lines, frames come back. The argument vector is built first, then a worker is started with it,
 * is sent runs and is stopped. The CaptureWorker handed from call to call holds the process and
 * the capture's pipe ends, with -1 for what is not open.
 */
#include "workers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "child_process.h"

namespace {

// Seventeen significant digits are enough for a double to read back as the same value: 0.1 is
// written 0.10000000000000001.
std::string exactNumber(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

}  // namespace

std::vector<std::string> captureWorkerArguments(const std::string& program, const CaptureOptions& options)
{
    std::vector<std::string> arguments = {
        program,     "--worker",
        "--data",    options.dataDirectory,
        "--size",    std::to_string(options.width) + "x" + std::to_string(options.height),
        "--fps",     exactNumber(options.fps),
        "--from",    exactNumber(options.fromRow),
        "--to",      exactNumber(options.toRow),
        "--history", options.history == CaptureHistory::start ? "start" : "none",
        "--out",     options.outDirectory};
    if (!options.scriptPath.empty()) arguments.insert(arguments.end(), {"--script", options.scriptPath});
    if (!options.shaderDirectory.empty()) arguments.insert(arguments.end(), {"--shaders", options.shaderDirectory});
    return arguments;
}

bool startCaptureWorker(const std::vector<std::string>& arguments, CaptureWorker& worker, std::string& error)
{
    int commands[2];
    int frames[2];
    // Close-on-exec keeps these ends out of workers started later; one holding a copy of this
    // write end would keep this worker from seeing the end of its input.
    if (pipe2(commands, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(frames, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(commands[0]);
        close(commands[1]);
        return false;
    }
    // A frame passes in fewer writes through a larger pipe (the system may refuse; it is no fault).
    fcntl(frames[1], F_SETPIPE_SZ, 1 << 20);
    pid_t process = -1;
    // The program itself, even when its file has been replaced (a new build) since it started.
    // It ends with the capture that started it, however that ends (the capture starts it from its
    // main thread).
    const int result = spawnChild(process, "/proc/self/exe", arguments,
                                  {.input = commands[0], .output = frames[1], .parentDeathSignal = SIGTERM}, false);
    // The worker's ends are closed here whether or not it started. With its write end still open
    // in the capture, reading frames would never meet end of file once the worker ends.
    close(commands[0]);
    close(frames[1]);
    if (result != 0) {
        close(commands[1]);
        close(frames[0]);
        error = "cannot start a drawing process '" + arguments.front() + "': " + std::strerror(result);
        return false;
    }
    // Only the capture's read end stops blocking; the worker's writes still wait while the pipe is
    // full.
    fcntl(frames[0], F_SETFL, fcntl(frames[0], F_GETFL) | O_NONBLOCK);
    worker.process = process;
    worker.commands = commands[1];
    worker.frames = frames[0];
    return true;
}

bool sendCaptureRun(CaptureWorker& worker, const CaptureRun& run)
{
    const std::string line = std::to_string(run.from) + " " + std::to_string(run.to) + "\n";
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t result = write(worker.commands, line.data() + written, line.size() - written);
        if (result < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part of the line, so the next one goes on from there.
        written += static_cast<size_t>(result);
    }
    return true;
}

std::string stopCaptureWorker(CaptureWorker& worker)
{
    // Setting the ends and the process to -1 makes a second stop do nothing and return an empty
    // text.
    for (int* end : {&worker.commands, &worker.frames}) {
        if (*end >= 0) close(*end);
        *end = -1;
    }
    if (worker.process < 0) return "";
    // One that has ended already keeps its status; SIGTERM ends one still drawing at once.
    int status = 0;
    // With WNOHANG, 0 means it still runs.
    pid_t result = waitpid(worker.process, &status, WNOHANG);
    bool terminated = false;
    if (result == 0) {
        kill(worker.process, SIGTERM);
        terminated = true;
        do {
            result = waitpid(worker.process, &status, 0);
        } while (result < 0 && errno == EINTR);
    }
    worker.process = -1;
    if (result < 0) return std::string("cannot wait for a drawing process: ") + std::strerror(errno);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    // Only a SIGTERM sent here counts as a normal end; one from elsewhere, found by the first
    // waitpid, is reported as signal 15.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM && terminated) return "";
    if (WIFEXITED(status)) return "a drawing process failed with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "a drawing process was ended by signal " + std::to_string(WTERMSIG(status));
    return "a drawing process failed";
}
