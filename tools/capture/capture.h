#pragma once

// Rendering the show frame by frame into PNG files, by row rather than by clock.

#include <cstdint>
#include <string>

struct CaptureOptions {
    std::string dataDirectory = ".";  // where the show's files are read from
    int width = 1280;
    int height = 720;
    double fps = 60.0;
    double fromRow = 0.0;
    double toRow = 0.0;
    std::string outDirectory;
    bool lastOnly = false;
};

// Parses the command line (without the program name). On failure returns false and
// puts the reason into `error`.
bool parseCaptureArguments(int argc, const char* const* argv, CaptureOptions& options, std::string& error);

// The number of frames from `fromRow` to `toRow` inclusive at `fps`: frame n is at row
// fromRow + n * 20 / fps. -1 when there are too many to render.
int64_t captureFrameCount(const CaptureOptions& options);
double captureFrameRow(const CaptureOptions& options, int64_t frame);

// "frame_NNNNNN.png": six digits, more when the number needs them.
std::string captureFrameName(int64_t frame);

extern const char* const captureUsage;
