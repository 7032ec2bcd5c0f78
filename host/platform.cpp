#include "platform.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <SFML/Window/Keyboard.hpp>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>

namespace {

// The box library shows its box from a forked child process. A child gets only the forking
// thread, and any lock another thread held at the fork stays locked in it for good (the
// sanitizers' allocator, for one), so the watcher below never forks mid-step: a fork waits
// until the watcher is between two looks at its events.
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
//
// The box is known by the server's map event, which the watch asks for before the box exists.
// A list of the windows before and after cannot tell it: the server gives a new window the id
// of one destroyed moments before (a second box often gets the first one's id). And the watch
// lasts as long as the box, however long the box takes to appear on a loaded machine.
class BoxFocus {
public:
    BoxFocus()
    {
        registerForkGuard();
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        // The request reaches the server before the box is created: its map event is ours.
        XSync(display_, False);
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
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        while (!done_) {
            if (focusMappedWindow()) return;
            // Wakes for the next event, or to see whether the box has gone without one.
            poll(&connection, 1, 20);
        }
    }

    // Gives the focus to the first top-level window mapped since the watch began; true when
    // there was one.
    bool focusMappedWindow()
    {
        const std::lock_guard<std::mutex> step(watcherStep);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display_)) {
                XSetInputFocus(display_, event.xmap.window, RevertToPointerRoot, CurrentTime);
                XSync(display_, False);
                return true;
            }
        }
        return false;
    }

    Display* display_ = nullptr;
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
