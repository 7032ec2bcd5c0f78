#pragma once

// The HUD and the help panel (hud.cpp): the lines the HUD shows of the studio's state, drawn
// over the top of the finished frame, and the help's keys on a panel over the darkened frame.
// view.cpp fills the state and draws them into the window.

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/RenderTarget.hpp>

#include <string>
#include <vector>

#include "gpu_resources.h"
#include "show_time.h"
#include "show_tracks.h"

// What the HUD shows.
struct HudState {
    double row = 0.0;
    const ShowTracks* tracks = nullptr;
    int pictureCount = builtInPictureCount;  // how many pictures "pic" can show
    const ShowTime* time = nullptr;          // the show's scenes and tempo
    bool playing = false;
    bool warming = false;
    bool looping = false;
    std::string frameKind;  // what the frame shown is: "release", "live", "warm-up" or "baking"
    std::string bake;       // how far the bake has come, or empty
    std::string render;     // what is being rendered, how far, the time left; or empty
    double framesPerSecond = 0.0;
    double frameMilliseconds = 0.0;
    bool music = false;
    std::vector<std::string> errors;  // "file: message", shown until a good save
    std::string recovery;             // a recovery file waiting to be taken in or discarded
    int width = 1280;                 // the window's width: the track values fill it in columns
    bool trackValues = true;          // off while the timeline lists them
    std::string selection;            // what is selected and copied, and the value being typed
    std::string hint;                 // a line of advice
};

// The HUD's lines: row, bar.beat, time and transport; frame rate; the scene, caption and
// picture; every track's value at the row (unless `trackValues` is off); the errors; a
// recovery file waiting, and the commands that settle it.
std::vector<std::string> hudLines(const HudState& state);
// Draws the lines over the top of the target on a dark band, inside the target's
// pushGLStates / popGLStates.
void drawHud(sf::RenderTarget& target, const sf::Font& font, const std::vector<std::string>& lines, int width,
             int height);
// Draws the help's lines on a panel in the middle of the target, over the frame darkened
// behind it so that they read over any frame, their letters made smaller until they fit
// the target; inside its pushGLStates / popGLStates.
void drawHelp(sf::RenderTarget& target, const sf::Font& font, const std::vector<std::string>& lines, int width,
              int height);
