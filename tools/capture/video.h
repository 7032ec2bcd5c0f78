#pragma once

// The video encoder: the ffmpeg program in a process of its own, fed raw RGBA frames
// (top row first) through a pipe, with the music muxed in from a given second.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct VideoSettings {
    std::string outputPath;  // absolute; ".mkv" gives Matroska, anything else MP4
    int width = 0;
    int height = 0;
    double fps = 0.0;
    int crf = 18;
    std::string musicPath;    // absolute; empty for a video without sound
    double musicStart = 0.0;  // seconds into the music where the video's sound begins
};

struct VideoEncoder {
    pid_t process = -1;
    int input = -1;  // the write end of ffmpeg's standard input
};

// The argument vector of the ffmpeg run, program name first.
std::vector<std::string> videoEncoderArguments(const VideoSettings& settings);

// Starts ffmpeg (found through PATH) in a process group of its own, so that a Ctrl-C at the
// terminal reaches only the capture, which then lets ffmpeg finish the file. False with
// `error` set when it cannot be started.
bool startVideoEncoder(const VideoSettings& settings, VideoEncoder& encoder, std::string& error);

// Writes one frame of width x height x 4 bytes. False when ffmpeg no longer reads (it has
// stopped or failed).
bool writeVideoFrame(VideoEncoder& encoder, const uint8_t* pixels, size_t size);

// Closes ffmpeg's input, so it writes out the file, and waits for it to end. False with
// `error` set when it did not end with status 0.
bool finishVideoEncoder(VideoEncoder& encoder, std::string& error);
