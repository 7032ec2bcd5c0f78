#pragma once

// Starting a child process of the capture tool or the studio (ffmpeg, a drawing process, the
// capture as the studio's render) on its own: in a process group of its own, with its signals as
// a freshly started program has them, none of the parent's descriptors but the three given, and,
// when asked, a nice value of its own and a signal that ends it when its parent ends.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// What a child's stdin, stdout or stderr is: a descriptor of the parent's, put in its place, or
// one of these.
inline constexpr int childKeepsDescriptor = -1;  // the parent's own, as it stands
inline constexpr int childGetsDevNull = -2;      // "/dev/null"

struct ChildSetup {
    int input = childKeepsDescriptor;
    int output = childKeepsDescriptor;
    int errors = childKeepsDescriptor;
    // The child's nice value; none: the calling thread's.
    std::optional<int> nice = std::nullopt;
    // The signal the child gets when the thread that started it ends (the system's parent-death
    // signal follows that thread, not the process): start such a child from a thread that lives
    // as long as the process, such as the main thread. 0: none. A child whose parent has ended
    // before the signal was set up never runs the program.
    int parentDeathSignal = 0;
};

// Starts `program` with `arguments` (the first is the child's argv[0]), looked for on PATH when
// `searchPath` and it holds no '/'. Returns 0 with `process` set once the child runs the
// program, else the error number (ENOENT for a program not found); no child is left behind then.
int spawnChild(pid_t& process, const std::string& program, const std::vector<std::string>& arguments,
               const ChildSetup& setup, bool searchPath);
