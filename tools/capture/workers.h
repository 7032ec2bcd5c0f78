#pragma once

// --jobs: the processes that draw a video's frames. Each is the capture tool itself, started
// with --worker and the show's options; it reads runs of release frames ("FROM TO", one a line)
// from its standard input and writes each run's frames, width x height x 4 bytes of RGBA each
// (top row first), to its standard output, in order. A process of its own draws with a
// windowing context of its own (the captions and the logo are drawn through it), and one that
// fails ends without harm to the others or to the encoder.

#include <sys/types.h>

#include <string>
#include <vector>

#include "capture.h"

struct CaptureWorker {
    pid_t process = -1;
    int commands = -1;  // the write end of its standard input
    int frames = -1;    // the read end of its standard output, not blocking
};

// The argument vector of a worker of `options` (its name `program` first): every path
// absolute, every number as it reads back exactly.
std::vector<std::string> captureWorkerArguments(const std::string& program, const CaptureOptions& options);

// Starts a worker, the running program itself (`arguments` front is only its name), in a
// process group of its own (a Ctrl-C at the terminal reaches only the capture, which ends its
// workers itself), and ended by SIGTERM when the calling thread ends: call it from the capture's
// main thread, so that the workers end with the capture however it ends. False with `error` set
// when it cannot be started.
bool startCaptureWorker(const std::vector<std::string>& arguments, CaptureWorker& worker, std::string& error);
// Hands the worker a run; false when it no longer reads.
bool sendCaptureRun(CaptureWorker& worker, const CaptureRun& run);
// Ends the worker (its input closed, SIGTERM) and waits for it; empty when it had ended with
// status 0 or by that SIGTERM, else how it ended.
std::string stopCaptureWorker(CaptureWorker& worker);
