#pragma once

// One whole frame of the show at a given row, without a window's events or music: what
// tools and tests render is exactly what the show draws.

#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Window/Event.hpp>

#include "captions.h"
#include "gpu_resources.h"
#include "show_tracks.h"

struct FrameTargets {
    sf::RenderTarget* sfmlTarget;  // the SFML target whose GL states bracket captions and logo
    GLuint outputFramebuffer;      // where the post pass and the logo draw; 0 is the window
};

// The three logo shapes (0 and 1 darker, 2 lighter), each inside the target's
// pushGLStates / popGLStates, into whatever framebuffer is bound.
void drawLogo(sf::RenderTarget& target, double row);

// Offscreen stage, captions, post pass and the three logo shapes, in the show's order.
void drawFrame(GpuResources& gpu, const ShowTracks& tracks, Captions& captions, const FrameTargets& targets,
               double row, int width, int height);

// One window event of the frame loop. A resize sets the viewport (0, 0, new width, new
// height) and screenWidth and screenHeight; the render targets keep their sizes. True when
// the event ends the show: the window was closed, or Escape was pressed.
bool handleWindowEvent(const sf::Event& event);
