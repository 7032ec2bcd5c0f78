#pragma once

// One start-up and one frame for every program that draws the show: the show itself, the
// capture tool, the studio, the benchmarks and the tests. Start-up makes what a frame draws
// with (startShowGraphics, then useShowTracks); a frame is drawn at any row and any size,
// either whole (drawFrame) or in its two halves, between which the show's loop reads its
// events (beginFrame, drawFrameOffscreen, then drawFrameOnscreen).

#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Window/Event.hpp>
#include <SFML/Window/Window.hpp>
#include <memory>
#include <string>
#include <vector>

#include "captions.h"
#include "gpu_resources.h"
#include "render_passes.h"
#include "show_settings.h"
#include "show_tracks.h"

// The files the show reads from its working directory, besides the pictures and fonts.
inline constexpr const char* meshFile = "logo_draft1.obj";
inline constexpr const char* musicFile = "halcyn-logo.mp3";
inline constexpr const char* trackSetName = "sync";

// Everything a frame draws with; made once at start-up. The tracks come from `trackSet`,
// which the program opened (or compiled) and owns; the settings from the same script (the
// built-in show's when it has none, or when the tracks come from track files): the frame draws
// its scenes by their rows (settings.time).
struct ShowResources {
    std::unique_ptr<Captions> captions;
    std::unique_ptr<GpuResources> gpu;
    TrackSet* trackSet = nullptr;
    ShowTracks tracks{};
    ShowSettings settings;
};

struct FrameTargets {
    sf::RenderTarget* sfmlTarget;  // the SFML target whose GL states bracket captions and logo
    GLuint outputFramebuffer;      // where the post pass and the logo draw; 0 is the window
};

enum class Cursor { hidden, shown };

// In the window's context, in the show's order: the caption fonts and texts, the cursor
// (hidden or left as it is), the six programs (from the built-in texts, or from `textOf`),
// the two render targets, the pictures. The captions' texts and the pictures are those of
// show.settings' story. False, with nothing more made, when a render target is incomplete.
bool startShowGraphics(ShowResources& show, sf::Window& window, Cursor cursor, int width, int height,
                       const ShaderTextOf& textOf = nullptr);

// The built-in show's story as a script of one's own tells it: its 24 captions in UTF-8 (15
// and 24 in the centre) and its 13 pictures with their filters, in slot order.
ShowStory builtInStory();

// For each of `captions` whose text holds characters the caption fonts (in the working
// directory) lack, the caption's line of the script and what to say of it ("caption 6: the
// caption fonts have no glyph for U+4E2D '中'; it is drawn as the fonts draw it").
std::vector<ScriptError> captionGlyphNotes(const std::vector<StoryCaption>& captions);

// Fetches the show's tracks from `set` (which becomes show.trackSet) and hands the logo its
// seven. A set the show had before is freed once the new one is in use (the studio replaces
// its tracks this way). A null set gives tracks that all read 0.
void useShowTracks(ShowResources& show, TrackSet* set);

// First half of a frame, before the row is read: binds the feedback image drawn next.
void beginFrame(ShowResources& show, int height);
// The offscreen stage at `row`: feedback and tower (or logotype), copy and picture, into
// compositeTarget, by the scene rows of the show's settings; leaves no texture bound. `afterPass`, when set, is called after each step.
void drawFrameOffscreen(ShowResources& show, double row, int width, int height, const AfterPass& afterPass = nullptr);
// Second half: captions into compositeTarget, the post pass and the three logo shapes into
// the output framebuffer.
void drawFrameOnscreen(ShowResources& show, const FrameTargets& targets, double row, int width, int height,
                       const AfterPass& afterPass = nullptr);
// A whole frame at `row`, in the show's order.
void drawFrame(ShowResources& show, const FrameTargets& targets, double row, int width, int height,
               const AfterPass& afterPass = nullptr);

// For programs that draw the show without showing it (capture, studio warm-up, benchmarks,
// tests): a hidden window that gives the context and SFML's target of the right size, and an
// output framebuffer that stands in for the window.
struct OffscreenOutput {
    std::unique_ptr<sf::RenderWindow> window;
    RenderTarget output;
};

// The whole start-up of an offscreen show from the files in the working directory, as the
// show starts (mesh, captions, programs, render targets, pictures, tracks), at width x
// height: sets screenWidth and screenHeight, opens and activates the hidden window, creates
// the output. The programs come from the built-in texts, or from `textOf`. False with the
// reason in `error` when something the frame needs is missing.
bool startOffscreenShow(ShowResources& show, OffscreenOutput& out, int width, int height, std::string& error,
                        const ShaderTextOf& textOf = nullptr);

// A whole frame into the output, which is cleared to opaque black first as the show clears
// its window at the start of every frame.
void drawOffscreenFrame(ShowResources& show, OffscreenOutput& out, double row, int width, int height,
                        const AfterPass& afterPass = nullptr);
// The same into another render target of that size (the window draws the captions and logo).
void drawOffscreenFrame(ShowResources& show, sf::RenderWindow& window, const RenderTarget& output, double row,
                        int width, int height, const AfterPass& afterPass = nullptr);

// The three logo shapes (0 and 1 darker, 2 lighter), each inside the target's
// pushGLStates / popGLStates, into whatever framebuffer is bound.
void drawLogo(sf::RenderTarget& target, double row);

// One window event of the frame loop. A resize sets the viewport (0, 0, new width, new
// height) and screenWidth and screenHeight; the render targets keep their sizes. True when
// the event ends the show: the window was closed, or Escape was pressed.
bool handleWindowEvent(const sf::Event& event);
