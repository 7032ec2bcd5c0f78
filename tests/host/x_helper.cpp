// Small X11 helper for the end-to-end tests of the show:
//   x_helper settings        - opens a window with the show's context request and prints
//                              what the driver granted, one "name:value" line each
//   x_helper box TEXT        - shows an error box with TEXT (to compare the show's box with)
//   x_helper close WINDOW_ID - asks the window to close, as a window manager would
//                              (a WM_DELETE_WINDOW client message)

#include <SDL2/SDL.h>
#include <SFML/Graphics/RenderWindow.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

int printGrantedSettings()
{
    sf::ContextSettings settings;
    settings.depthBits = 24;
    settings.stencilBits = 8;
    settings.antialiasingLevel = 2;
    settings.majorVersion = 3;
    settings.minorVersion = 0;
    sf::RenderWindow window(sf::VideoMode(64, 64, 32), "granted settings", sf::Style::None, settings);
    const sf::ContextSettings granted = window.getSettings();
    std::cout << "depth bits:" << granted.depthBits << "\n"
              << "stencil bits:" << granted.stencilBits << "\n"
              << "antialiasing level:" << granted.antialiasingLevel << "\n"
              << "version:" << granted.majorVersion << "." << granted.minorVersion << std::endl;
    return 0;
}

}  // namespace

// Xlib's macros (None, Status) clash with SFML's names: include it after the SFML code.
#include <X11/Xlib.h>

namespace {

int showBox(const char* text)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", text, nullptr) == 0 ? 0 : 1;
}

int askToClose(const char* windowId)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    const Window window = std::strtoul(windowId, nullptr, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "settings") == 0) return printGrantedSettings();
    if (argc == 3 && std::strcmp(argv[1], "box") == 0) return showBox(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) return askToClose(argv[2]);
    std::fprintf(stderr, "usage: x_helper settings | box TEXT | close WINDOW_ID\n");
    return 2;
}
