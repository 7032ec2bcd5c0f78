// planetshow_capture: renders the show from one row to another at a fixed frame rate,
// offscreen, with the same passes, captions and logo as the show: into PNG files, or into
// an H.264 video with the music through the ffmpeg program.

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>
#include <vector>

#include "capture.h"
#include "captions.h"
#include "frame.h"
#include "gl.h"
#include "gpu_resources.h"
#include "logo_mesh.h"
#include "screen.h"
#include "show_tracks.h"
#include "sync.h"
#include "video.h"

namespace {

const char* const musicFile = "halcyn-logo.mp3";

// The signal that asked a video capture to stop, 0 while none has.
volatile std::sig_atomic_t stopSignal = 0;

void requestStop(int signal)
{
    stopSignal = signal;
}

int fail(const std::string& message)
{
    std::cerr << "planetshow_capture: " << message << "\n";
    return 1;
}

// Reads the output (GL rows run bottom to top) into `pixels` with the top row first.
void readFrame(GLuint framebuffer, int width, int height, std::vector<uint8_t>& pixels)
{
    const size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> bottomUp(stride * static_cast<size_t>(height));
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    pixels.resize(bottomUp.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * stride), stride,
                    pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(height - 1 - y) * stride));
}

bool writePng(const std::vector<uint8_t>& pixels, int width, int height, const std::string& path)
{
    sf::Image image;
    image.create(static_cast<unsigned>(width), static_cast<unsigned>(height), pixels.data());
    return image.saveToFile(path);
}

// Everything the show draws with, set up as the show sets it up, in the working directory.
struct ShowRenderer {
    std::unique_ptr<sf::RenderWindow> window;
    std::unique_ptr<Captions> captions;
    std::unique_ptr<GpuResources> gpu;
    RenderTarget output;  // where the post pass and the logo draw, in place of the window
    TrackSet* trackSet = nullptr;
    ShowTracks tracks{};
};

bool setUpRenderer(ShowRenderer& renderer, int width, int height, std::string& error)
{
    screenWidth = width;
    screenHeight = height;
    loadMesh("logo_draft1.obj", ".");

    // The window is never shown: it gives the context, and SFML's drawing of the captions
    // and the logo needs a render target of the output's size. Activated once here, so that
    // SFML does not switch back to the window's own framebuffer when it draws.
    sf::ContextSettings settings(24, 8, 0, 3, 0);
    renderer.window = std::make_unique<sf::RenderWindow>(
        sf::VideoMode(static_cast<unsigned>(width), static_cast<unsigned>(height), 32), "planetshow capture",
        sf::Style::None, settings);
    renderer.window->setVisible(false);
    if (!renderer.window->setActive(true)) {
        error = "no OpenGL context";
        return false;
    }

    renderer.captions = std::make_unique<Captions>();
    initCaptions(*renderer.captions, width, height);

    renderer.gpu = std::make_unique<GpuResources>();
    createPrograms(*renderer.gpu);
    if (!createRenderTargets(*renderer.gpu, width, height)) {
        error = "render targets are incomplete";
        return false;
    }
    loadPictures(*renderer.gpu);

    if (!createRenderTarget(renderer.output, width, height)) {
        error = "output framebuffer is incomplete";
        return false;
    }

    renderer.trackSet = openTrackSet("sync");
    if (renderer.trackSet == nullptr) {
        error = "out of memory";
        return false;
    }
    renderer.tracks = fetchShowTracks(renderer.trackSet);
    const ShowTracks& tracks = renderer.tracks;
    logoTracks = {tracks.rotatex, tracks.rotatey, tracks.rotatez, tracks.logox,
                  tracks.logoy,   tracks.logoz,   tracks.logocolor};
    glEnable(GL_TEXTURE_2D);
    return true;
}

void renderFrame(ShowRenderer& renderer, double row, int width, int height)
{
    // As the show's window clear at the start of every frame.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, renderer.output.framebuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const FrameTargets targets{renderer.window.get(), renderer.output.framebuffer};
    drawFrame(*renderer.gpu, renderer.tracks, *renderer.captions, targets, row, width, height);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int capturePngs(const CaptureOptions& options)
{
    // Every file name of the show is relative to its working directory: resolve the output
    // first, then work from the data directory.
    std::error_code ec;
    const std::filesystem::path outDirectory = std::filesystem::absolute(options.outDirectory, ec);
    if (ec) return fail("cannot resolve --out '" + options.outDirectory + "': " + ec.message());
    std::filesystem::create_directories(outDirectory, ec);
    if (ec || !std::filesystem::is_directory(outDirectory))
        return fail("cannot create output directory '" + outDirectory.string() + "'");
    if (chdir(options.dataDirectory.c_str()) != 0)
        return fail("cannot enter data directory '" + options.dataDirectory + "'");

    const int width = options.width;
    const int height = options.height;
    ShowRenderer renderer;
    std::string error;
    if (!setUpRenderer(renderer, width, height, error)) return fail(error);

    const int64_t frameCount = captureFrameCount(options);
    int status = 0;
    const bool progressInPlace = isatty(STDOUT_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> pixels;
    for (int64_t frame = 0; frame < frameCount; ++frame) {
        renderFrame(renderer, captureFrameRow(options, frame), width, height);
        if (!options.lastOnly || frame == frameCount - 1) {
            const std::string path = (outDirectory / captureFrameName(frame)).string();
            readFrame(renderer.output.framebuffer, width, height, pixels);
            if (!writePng(pixels, width, height, path)) {
                status = fail("cannot write '" + path + "'");
                break;
            }
        }
        // One line rewritten in place on a terminal, a line per frame in a log.
        const std::string line = captureProgressLine(frame + 1, frameCount, secondsSince(start));
        if (progressInPlace)
            std::cout << "\r" << line << "\033[K" << std::flush;
        else
            std::cout << line << std::endl;
    }
    if (progressInPlace) std::cout << "\n";
    closeTrackSet(renderer.trackSet);
    return status;
}

int captureVideo(CaptureOptions options)
{
    std::error_code ec;
    const std::filesystem::path outPath = std::filesystem::absolute(options.outDirectory, ec);
    if (ec) return fail("cannot resolve --out '" + options.outDirectory + "': " + ec.message());
    if (!std::filesystem::is_directory(outPath.parent_path()))
        return fail("no directory '" + outPath.parent_path().string() + "' for the video");
    if (std::filesystem::is_directory(outPath)) return fail("'" + outPath.string() + "' is a directory");
    if (chdir(options.dataDirectory.c_str()) != 0)
        return fail("cannot enter data directory '" + options.dataDirectory + "'");

    const double musicSeconds = musicDurationSeconds(musicFile);
    std::string musicPath;
    if (musicSeconds >= 0.0) {
        musicPath = std::filesystem::absolute(musicFile, ec).string();
        if (ec) return fail(std::string("cannot resolve '") + musicFile + "': " + ec.message());
    } else {
        std::cerr << "planetshow_capture: no readable '" << musicFile << "': the video has no sound\n";
    }
    if (!options.toGiven) {
        options.toRow = captureVideoEnd(musicSeconds);
        if (options.toRow <= options.fromRow) return fail("--from lies at or after the end of the music");
    }
    const int64_t frameCount = captureVideoFrameCount(options);
    if (frameCount < 0) return fail("too many frames between --from and --to");

    const int width = options.width;
    const int height = options.height;
    ShowRenderer renderer;
    std::string error;
    if (!setUpRenderer(renderer, width, height, error)) return fail(error);

    // Ctrl-C or SIGTERM stops the rendering; ffmpeg is then told that the input has ended
    // and writes out a playable file of what was done. A write to an ffmpeg that has gone
    // fails with EPIPE instead of ending the capture.
    struct sigaction stop = {};
    stop.sa_handler = requestStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    VideoSettings settings;
    settings.outputPath = outPath.string();
    settings.width = width;
    settings.height = height;
    settings.fps = options.fps;
    settings.crf = options.crf;
    settings.musicPath = musicPath;
    settings.musicStart = options.fromRow / 20.0;
    VideoEncoder encoder;
    if (!startVideoEncoder(settings, encoder, error)) {
        closeTrackSet(renderer.trackSet);
        return fail(error);
    }

    const bool progressInPlace = isatty(STDOUT_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    double lastReport = -1.0;
    bool encoderGone = false;
    int64_t done = 0;
    std::vector<uint8_t> pixels;
    while (done < frameCount && stopSignal == 0) {
        renderFrame(renderer, captureFrameRow(options, done), width, height);
        readFrame(renderer.output.framebuffer, width, height, pixels);
        if (!writeVideoFrame(encoder, pixels.data(), pixels.size())) {
            encoderGone = true;
            break;
        }
        ++done;
        // Rewritten in place on a terminal; in a log, a line a second and the last one.
        const double elapsed = secondsSince(start);
        if (progressInPlace) {
            std::cout << "\r" << captureProgressLine(done, frameCount, elapsed) << "\033[K" << std::flush;
        } else if (elapsed - lastReport >= 1.0 || done == frameCount) {
            std::cout << captureProgressLine(done, frameCount, elapsed) << std::endl;
            lastReport = elapsed;
        }
    }
    if (progressInPlace) std::cout << "\n";
    closeTrackSet(renderer.trackSet);

    const bool finished = finishVideoEncoder(encoder, error);
    if (!finished) return fail(error + "; '" + outPath.string() + "' may be incomplete");
    if (encoderGone) return fail("ffmpeg stopped reading frames");
    if (stopSignal != 0) {
        std::cerr << "planetshow_capture: stopped; '" << outPath.string() << "' holds the first " << done << " of "
                  << frameCount << " frames\n";
        return 128 + stopSignal;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    CaptureOptions options;
    std::string text;
    switch (parseCaptureArguments(argc, argv, options, text)) {
    case CaptureRequest::Help:
    case CaptureRequest::Version:
        std::cout << text << std::flush;
        return std::cout ? 0 : 1;
    case CaptureRequest::UsageError:
        std::cerr << "planetshow_capture: " << text << "\n"
                  << captureUsage << "\nTry 'planetshow_capture --help' for more information.\n";
        return 2;
    case CaptureRequest::Run:
        break;
    }
    return options.video ? captureVideo(options) : capturePngs(options);
}
