#include "platform.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <SFML/Window/Keyboard.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

std::vector<Window> topLevelWindows(Display* display)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> windows;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0 &&
        children != nullptr) {
        windows.assign(children, children + count);
        XFree(children);
    }
    return windows;
}

// The box library shows its box from a forked child process. A child gets only the forking
// thread, and any lock another thread held at the fork stays locked in it for good (the
// sanitizers' allocator, for one), so the watcher below never forks mid-step: a fork waits
// until the watcher is between two looks at the screen.
std::mutex watcherStep;

void registerForkGuard()
{
    static const bool registered = [] {
        pthread_atfork([] { watcherStep.lock(); }, [] { watcherStep.unlock(); }, [] { watcherStep.unlock(); });
        return true;
    }();
    (void)registered;
}

// The full-screen show window holds the keyboard focus and confines the pointer, so a box
// shown over it would never see a key. This watches for the box's window to be mapped and
// gives it the keyboard focus (Return or Space then dismiss it); the focus falls back to the
// window under the pointer when the box goes away.
class BoxFocus {
public:
    BoxFocus()
    {
        registerForkGuard();
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        before_ = topLevelWindows(display_);
        watcher_ = std::thread([this] { watch(); });
    }
    ~BoxFocus()
    {
        done_ = true;
        if (watcher_.joinable()) watcher_.join();
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    BoxFocus(const BoxFocus&) = delete;
    BoxFocus& operator=(const BoxFocus&) = delete;

private:
    void watch()
    {
        // The box shows within moments; give up after a few seconds.
        for (int attempt = 0; attempt < 250 && !done_; ++attempt) {
            if (focusNewWindow()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Gives the focus to a top-level window that was not there before and is now shown;
    // true when it found one.
    bool focusNewWindow()
    {
        const std::lock_guard<std::mutex> step(watcherStep);
        for (const Window window : topLevelWindows(display_)) {
            if (std::find(before_.begin(), before_.end(), window) != before_.end()) continue;
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable) {
                XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
                XSync(display_, False);
                return true;
            }
        }
        return false;
    }

    Display* display_ = nullptr;
    std::vector<Window> before_;
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

}  // namespace

void showError(const char* format, ...)
{
    char message[4096];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (length < 0) message[0] = '\0';

    // The box needs no SDL subsystem of its own; the hint keeps SDL from ever taking over
    // SIGINT and SIGTERM should anything initialise it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char* display = std::getenv("DISPLAY");
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    const bool haveDisplay =
        (display != nullptr && display[0] != '\0') || (waylandDisplay != nullptr && waylandDisplay[0] != '\0');
    if (haveDisplay) {
        // Modal: returns once the user pressed OK (or Return, or closed the box).
        const BoxFocus focus;
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", message, nullptr) == 0) return;
    }
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
}

bool escapeHeld()
{
    return sf::Keyboard::isKeyPressed(sf::Keyboard::Escape);
}

void hideCursor(sf::Window& window)
{
    window.setMouseCursorVisible(false);
}

void exitProcess()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
