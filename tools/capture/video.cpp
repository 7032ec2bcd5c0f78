#include "video.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "capture.h"
#include "child_process.h"

namespace {

std::string formatNumber(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

}  // namespace

std::vector<std::string> videoEncoderArguments(const VideoSettings& settings)
{
    const bool matroska = endsWithIgnoringCase(settings.outputPath, ".mkv");
    // Paths go through the "file:" protocol, so that no part of a file name (a colon, a
    // leading dash) is read as a protocol or an option.
    std::vector<std::string> arguments = {
        "ffmpeg",     "-hide_banner",
        "-nostats",   "-loglevel",
        "error",      "-y",
        "-f",         "rawvideo",
        "-pix_fmt",   "rgba",
        "-s",         std::to_string(settings.width) + "x" + std::to_string(settings.height),
        "-framerate", formatNumber(settings.fps),
        "-i",         "pipe:0"};
    const bool withMusic = !settings.musicPath.empty();
    if (withMusic) {
        // Seeking on the input decodes up to the exact sample rather than cutting at a frame.
        arguments.insert(arguments.end(),
                         {"-ss", formatNumber(settings.musicStart), "-i", "file:" + settings.musicPath});
    }
    arguments.insert(arguments.end(), {"-map", "0:v:0"});
    if (withMusic) arguments.insert(arguments.end(), {"-map", "1:a:0"});
    // H.264 needs even sizes in 4:2:0: an odd width or height gets one black column or row.
    arguments.insert(arguments.end(),
                     {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf",
                      std::to_string(settings.crf), "-preset", "medium"});
    if (withMusic) {
        // The music is padded with silence and the output ends with the last frame: a show
        // longer than its music, or a capture stopped early, still gets picture and sound of
        // the same length.
        arguments.insert(arguments.end(), {"-c:a", "aac", "-b:a", "192k", "-af", "apad", "-shortest"});
    }
    if (matroska) {
        arguments.insert(arguments.end(), {"-f", "matroska"});
    } else {
        arguments.insert(arguments.end(), {"-movflags", "+faststart", "-f", "mp4"});
    }
    arguments.push_back("file:" + settings.outputPath);
    return arguments;
}

bool startVideoEncoder(const VideoSettings& settings, VideoEncoder& encoder, std::string& error)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    pid_t process = -1;
    // No parent-death signal: ffmpeg ends when its input closes, which happens however the capture
    // ends (no other process holds the pipe's end), after writing out the frames it was given
    // whole, where a signal would cut off those still in the pipe.
    const int result = spawnChild(process, "ffmpeg", videoEncoderArguments(settings), {.input = ends[0]}, true);
    close(ends[0]);
    if (result != 0) {
        close(ends[1]);
        error = std::string("cannot run ffmpeg: ") + std::strerror(result) +
            (result == ENOENT ? " (is ffmpeg installed and on PATH?)" : "");
        return false;
    }
    encoder.process = process;
    encoder.input = ends[1];
    return true;
}

bool writeVideoFrame(VideoEncoder& encoder, const uint8_t* pixels, size_t size)
{
    size_t written = 0;
    while (written < size) {
        const ssize_t result = write(encoder.input, pixels + written, size - written);
        if (result < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<size_t>(result);
    }
    return true;
}

bool finishVideoEncoder(VideoEncoder& encoder, std::string& error)
{
    if (encoder.input >= 0) {
        close(encoder.input);
        encoder.input = -1;
    }
    if (encoder.process < 0) return true;
    int status = 0;
    pid_t result;
    do {
        result = waitpid(encoder.process, &status, 0);
    } while (result < 0 && errno == EINTR);
    encoder.process = -1;
    if (result < 0) {
        error = std::string("cannot wait for ffmpeg: ") + std::strerror(errno);
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (WIFEXITED(status))
        error = "ffmpeg failed with status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        error = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
    else
        error = "ffmpeg failed";
    return false;
}
