#pragma once

// How every program refuses a command line, as GNU tools do: its name and the reason on the
// first line of standard error, then one line on where to read how it is used, and status 2.
//
//   planetshow_capture: --fps: 'nan' is not a number above 0
//   Try 'planetshow_capture --help' for more information.
//
// The reason is one line; the whole description is for --help, on standard output.

#include <string>

// The exit status of a refused command line.
inline constexpr int usageErrorStatus = 2;

// Writes "PROGRAM: MESSAGE" and the hint line to standard error and returns usageErrorStatus.
// The hint is "Try 'PROGRAM --help' for more information." unless `hint` is given: a program
// that does not answer --help (the show's generators) gives its one-line synopsis instead.
int reportUsageError(const std::string& program, const std::string& message, const std::string& hint = "");
