// planetshow_capture: renders the show from one row to another at a fixed frame rate into
// PNG files, offscreen, with the same passes, captions and logo as the show. No music.

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <unistd.h>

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

namespace {

int fail(const std::string& message)
{
    std::cerr << "planetshow_capture: " << message << "\n";
    return 1;
}

// The framebuffer the post pass and the logo draw into, in place of the window.
struct OutputTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;
};

bool createOutputTarget(OutputTarget& target, int width, int height)
{
    glGenTextures(1, &target.texture);
    glBindTexture(GL_TEXTURE_2D, target.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffersEXT(1, &target.framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target.texture, 0);
    const bool complete = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return complete;
}

// Reads the output (rows bottom to top) and writes it as a PNG (rows top to bottom).
bool writeFrame(GLuint framebuffer, int width, int height, const std::string& path)
{
    const size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> pixels(stride * static_cast<size_t>(height));
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::vector<uint8_t> flipped(pixels.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * stride), stride,
                    flipped.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(height - 1 - y) * stride));
    sf::Image image;
    image.create(static_cast<unsigned>(width), static_cast<unsigned>(height), flipped.data());
    return image.saveToFile(path);
}

}  // namespace

int main(int argc, char** argv)
{
    CaptureOptions options;
    std::string error;
    if (!parseCaptureArguments(argc - 1, argv + 1, options, error)) {
        std::cerr << "planetshow_capture: " << error << "\n" << captureUsage << "\n";
        return 1;
    }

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
    screenWidth = width;
    screenHeight = height;

    loadMesh("logo_draft1.obj", ".");

    // The window is never shown: it gives the context, and SFML's drawing of the captions
    // and the logo needs a render target of the output's size. Activated once here, so that
    // SFML does not switch back to the window's own framebuffer when it draws.
    sf::ContextSettings settings(24, 8, 0, 3, 0);
    sf::RenderWindow window(sf::VideoMode(static_cast<unsigned>(width), static_cast<unsigned>(height), 32),
                            "planetshow capture", sf::Style::None, settings);
    window.setVisible(false);
    if (!window.setActive(true)) return fail("no OpenGL context");

    auto captions = std::make_unique<Captions>();
    initCaptions(*captions, width, height);

    auto gpu = std::make_unique<GpuResources>();
    createPrograms(*gpu);
    if (!createRenderTargets(*gpu, width, height)) return fail("render targets are incomplete");
    loadPictures(*gpu);

    OutputTarget output;
    if (!createOutputTarget(output, width, height)) return fail("output framebuffer is incomplete");

    TrackSet* trackSet = openTrackSet("sync");
    if (trackSet == nullptr) return fail("out of memory");
    const ShowTracks tracks = fetchShowTracks(trackSet);
    logoTracks = {tracks.rotatex, tracks.rotatey, tracks.rotatez, tracks.logox,
                  tracks.logoy,   tracks.logoz,   tracks.logocolor};

    glEnable(GL_TEXTURE_2D);
    const int64_t frameCount = captureFrameCount(options);
    const FrameTargets targets{&window, output.framebuffer};
    int status = 0;
    const bool progressInPlace = isatty(STDOUT_FILENO) != 0;
    for (int64_t frame = 0; frame < frameCount; ++frame) {
        // As the show's window clear at the start of every frame.
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, output.framebuffer);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);

        drawFrame(*gpu, tracks, *captions, targets, captureFrameRow(options, frame), width, height);

        if (!options.lastOnly || frame == frameCount - 1) {
            const std::string path = (outDirectory / captureFrameName(frame)).string();
            if (!writeFrame(output.framebuffer, width, height, path)) {
                status = fail("cannot write '" + path + "'");
                break;
            }
        }
        // One line rewritten in place on a terminal, a line per frame in a log.
        if (progressInPlace)
            std::cout << "\rframe " << frame + 1 << "/" << frameCount << std::flush;
        else
            std::cout << "frame " << frame + 1 << "/" << frameCount << std::endl;
    }
    if (progressInPlace) std::cout << "\n";
    closeTrackSet(trackSet);
    return status;
}
