#pragma once

// Starting a child process of the capture tool or the studio (ffmpeg, a drawing process, the
// capture as the studio's render) on its own: in a process group of its own, with its signals as
// a freshly started program has them, and none of the parent's descriptors but the three given.

#include <sys/types.h>

#include <string>
#include <vector>

// What a child's stdin, stdout or stderr is: a descriptor of the parent's, put in its place, or
// one of these.
inline constexpr int childKeepsDescriptor = -1;  // the parent's own, as it stands
inline constexpr int childGetsDevNull = -2;      // "/dev/null"

struct ChildDescriptors {
    int input = childKeepsDescriptor;
    int output = childKeepsDescriptor;
    int errors = childKeepsDescriptor;
};

// Starts `program` with `arguments` (the first is the child's argv[0]), looked for on PATH when
// `searchPath`; the child inherits the calling thread's nice value. Returns 0 with `process` set,
// else the error number.
int spawnChild(pid_t& process, const std::string& program, const std::vector<std::string>& arguments,
               const ChildDescriptors& descriptors, bool searchPath);
