#pragma once

// The few operating-system services the show needs: an error box, the Escape key,
// the mouse cursor and ending the process.

#include <SFML/Window/Window.hpp>

// Formats the message (at most 4095 characters are kept) and shows it in a modal error
// box with one OK button; returns once the user dismissed it. Without a display the
// message goes to standard error instead.
void showError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True while the Escape key is held down.
bool escapeHeld();

// Hides the mouse pointer over the window.
void hideCursor(sf::Window& window);

// Flushes standard output and error and ends the process at once with status 0;
// no destructor runs.
[[noreturn]] void exitProcess();
