// A small OpenGL program for checking the ThreadSanitizer run itself: two threads of its own add
// to one counter while the main thread draws frames with OpenGL and reads them back, Mesa's
// raster workers running beside them, in a hidden context that it then destroys.
//
//   race_check_probe locked|unlocked
//
// `locked`: the threads take a lock for each addition; the run must pass, the driver's threads
// unreported and the driver, exempt by the run's suppressions, kept loaded after its last
// context (tests/support/keep_loaded.cpp: the sanitizer stops a program that unloads it). `unlocked`: they take none, and the race
// must be reported, with the driver drawing at the same time and the run's suppressions in force.

#include <GL/gl.h>

#include <SFML/Window/Context.hpp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::mutex counterLock;
long counter = 0;

void addToCounter(bool locked, int times)
{
    for (int i = 0; i < times; ++i) {
        if (locked) {
            const std::lock_guard<std::mutex> hold(counterLock);
            ++counter;
        } else {
            ++counter;
        }
    }
}

// Frames drawn in a hidden context of the windowing library's and read back (a square cleared
// into the frame, moving); false when one is not what was drawn.
bool drawFrames(int frames)
{
    const int size = 256;
    const sf::Context context(sf::ContextSettings(), size, size);
    std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 4);
    const auto at = [&](int x, int y) { return &pixels[(static_cast<size_t>(y) * size + x) * 4]; };
    glViewport(0, 0, size, size);
    for (int frame = 0; frame < frames; ++frame) {
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(frame, 20, 100, 100);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        if (at(frame + 50, 70)[1] != 255 || at(frame + 50, 70)[0] != 0 || at(250, 250)[1] != 0) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "locked") != 0 && std::strcmp(argv[1], "unlocked") != 0)) {
        std::fprintf(stderr, "usage: race_check_probe locked|unlocked\n");
        return 2;
    }
    const bool locked = std::strcmp(argv[1], "locked") == 0;
    const int times = 100000;
    std::thread first(addToCounter, locked, times);
    std::thread second(addToCounter, locked, times);
    const bool drawn = drawFrames(30);
    first.join();
    second.join();
    std::printf("counter %ld of %d\n", counter, 2 * times);
    if (!drawn) {
        std::fprintf(stderr, "race_check_probe: a frame read back is not the one drawn\n");
        return 1;
    }
    return 0;
}
