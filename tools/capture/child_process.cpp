#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace {

// The signals a parent (the studio, the capture tool) catches or ignores: a caught one goes back
// to its default at exec by itself, an ignored one (SIGPIPE) would stay ignored in the child.
constexpr int signalsToDefault[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD};

// The file `program` names: itself when it holds a '/' or PATH is not searched, else the first
// executable file of that name in a folder of PATH. Empty when there is none.
std::string programFile(const std::string& program, bool searchPath)
{
    if (!searchPath || program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t from = 0; from <= folders.size();) {
        size_t to = folders.find(':', from);
        if (to == std::string::npos) to = folders.size();
        // An empty entry is the working folder, as the shell takes it.
        const std::string folder = to > from ? folders.substr(from, to - from) : ".";
        const std::string candidate = folder + "/" + program;
        struct stat status;
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = to + 1;
    }
    return "";
}

// In the child, before the program runs: `descriptor` put at `target`. False on failure.
bool placeDescriptor(int descriptor, int target, int devNullFlags)
{
    if (descriptor == childKeepsDescriptor) return true;
    if (descriptor == childGetsDevNull) {
        const int opened = open("/dev/null", devNullFlags);
        if (opened < 0) return false;
        if (opened == target) return true;
        const bool placed = dup2(opened, target) == target;
        close(opened);
        return placed;
    }
    // A descriptor already in its place keeps it across exec.
    if (descriptor == target) return fcntl(target, F_SETFD, 0) == 0;
    return dup2(descriptor, target) == target;
}

// The child that cannot become the program: errno goes to the parent through `report`.
[[noreturn]] void failInChild(int report)
{
    const int error = errno;
    ssize_t written;
    do {
        written = write(report, &error, sizeof error);
    } while (written < 0 && errno == EINTR);
    _exit(127);
}

// The child between fork and exec: only calls that are safe in the child of a process with
// threads. Never returns: the program runs, or the error number goes to `report` and it ends.
[[noreturn]] void becomeChild(const char* file, char* const* argv, const ChildSetup& setup, pid_t parent, int report,
                              int openLimit)
{
    if (setup.parentDeathSignal != 0) {
        if (prctl(PR_SET_PDEATHSIG, setup.parentDeathSignal) != 0) failInChild(report);
        // The parent may have ended between the fork and the line above, and then no signal comes.
        if (getppid() != parent) {
            errno = ESRCH;
            failInChild(report);
        }
    }
    // Its own process group keeps the terminal's SIGINT away from the child: a Ctrl-C at the
    // terminal is the parent's to answer.
    if (setpgid(0, 0) != 0) failInChild(report);
    if (setup.nice && setpriority(PRIO_PROCESS, 0, *setup.nice) != 0) failInChild(report);
    if (!placeDescriptor(setup.input, STDIN_FILENO, O_RDONLY) ||
        !placeDescriptor(setup.output, STDOUT_FILENO, O_WRONLY) ||
        !placeDescriptor(setup.errors, STDERR_FILENO, O_WRONLY))
        failInChild(report);
    // Nothing else of the parent (the X connection, the music file, the other children's pipes)
    // stays open in the program; `report` stays open until the exec, which closes it.
    if (close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int descriptor = STDERR_FILENO + 1; descriptor < openLimit; ++descriptor)
            fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (const int number : signalsToDefault) sigaction(number, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(file, argv, environ);
    failInChild(report);
}

}  // namespace

int spawnChild(pid_t& process, const std::string& program, const std::vector<std::string>& arguments,
               const ChildSetup& setup, bool searchPath)
{
    // Everything the child needs is made here: between fork and exec it may not allocate.
    const std::string file = programFile(program, searchPath);
    if (file.empty()) return ENOENT;
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    rlimit limit = {};
    const int openLimit =
        getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? static_cast<int>(limit.rlim_cur) : 65536;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;

    // No handler of the parent's runs in the child before its signals are set to their defaults.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) becomeChild(file.c_str(), argv.data(), setup, parent, report[1], openLimit);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return forkError;
    }
    // The report pipe closes at the exec: nothing read is success; an error number is a failure,
    // after which the child has ended.
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return error != 0 ? error : ECHILD;
    }
    process = child;
    return 0;
}
