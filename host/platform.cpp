#include "platform.h"

#include <SFML/Window/Keyboard.hpp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>

// Not yet complete: the error box lands with the host's own change.
void showError(const char* format, ...)
{
    char message[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", message);
}

bool escapeHeld() { return sf::Keyboard::isKeyPressed(sf::Keyboard::Escape); }

void hideCursor(sf::Window& window) { window.setMouseCursorVisible(false); }

void exitProcess()
{
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
