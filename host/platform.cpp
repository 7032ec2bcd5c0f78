#include "platform.h"

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <SFML/Window/Keyboard.hpp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

// The full-screen show window takes the keyboard focus and confines the pointer, so a box
// shown over it would never see a key. Hand the keyboard to whatever lies under the pointer
// and put the pointer where the box appears (the middle of the screen): Return then reaches
// the box, and once it is gone the show window below the pointer gets the keys again.
void letTheBoxHaveTheKeyboard()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const Window root = DefaultRootWindow(display);
    const Screen* screen = DefaultScreenOfDisplay(display);
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XWarpPointer(display, None, root, 0, 0, 0, 0, screen->width / 2, screen->height / 2);
    XCloseDisplay(display);
}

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
    const bool haveDisplay = (display != nullptr && display[0] != '\0') ||
                             (waylandDisplay != nullptr && waylandDisplay[0] != '\0');
    if (haveDisplay) letTheBoxHaveTheKeyboard();
    // Modal: returns once the user pressed OK (or Return, or closed the box).
    if (haveDisplay && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "", message, nullptr) == 0) return;
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
}

bool escapeHeld() { return sf::Keyboard::isKeyPressed(sf::Keyboard::Escape); }

void hideCursor(sf::Window& window) { window.setMouseCursorVisible(false); }

void exitProcess()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
