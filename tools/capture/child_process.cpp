#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace {

void placeDescriptor(posix_spawn_file_actions_t& actions, int descriptor, int target, int devNullFlags)
{
    if (descriptor == childGetsDevNull) {
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", devNullFlags, 0);
    } else if (descriptor != childKeepsDescriptor) {
        posix_spawn_file_actions_adddup2(&actions, descriptor, target);
    }
}

}  // namespace

int spawnChild(pid_t& process, const std::string& program, const std::vector<std::string>& arguments,
               const ChildDescriptors& descriptors, bool searchPath)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    placeDescriptor(actions, descriptors.input, STDIN_FILENO, O_RDONLY);
    placeDescriptor(actions, descriptors.output, STDOUT_FILENO, O_WRONLY);
    placeDescriptor(actions, descriptors.errors, STDERR_FILENO, O_WRONLY);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Nothing else of the parent (the X connection, the music file, the other children's pipes)
    // stays open in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group keeps the terminal's SIGINT away from the child: a Ctrl-C at the
    // terminal is the parent's to answer. The signals the parent catches or ignores go back to
    // their defaults, and none is blocked.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const int result = searchPath ? posix_spawnp(&process, program.c_str(), &actions, &attributes, argv.data(), environ)
                                  : posix_spawn(&process, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return result;
}
