/*
 * Sets up the graphics and tracks a show draws with, and draws its frames in a fixed order of
 * passes. State lives in ShowResources: start-up fills its captions and GPU objects from the
 * settings, and useShowTracks puts a track set beside them, so settings must be in place first and
 * tracks before any frame. A frame then goes from the offscreen stage through captions and post
 * pass to the logo. The logo's tracks and the screen size are globals outside ShowResources, so
 * they belong to one show at a time.
 */
#include "frame.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "logo_mesh.h"
#include "platform.h"
#include "render_passes.h"
#include "screen.h"
#include "show_folder.h"

bool startShowGraphics(ShowResources& show, sf::Window& window, Cursor cursor, int width, int height,
                       const ShaderTextOf& textOf)
{
    show.captions = std::make_unique<Captions>();
    initCaptions(*show.captions, width, height, captionTableOf(show.settings.story));
    if (cursor == Cursor::hidden) hideCursor(window);

    show.gpu = std::make_unique<GpuResources>();
    if (textOf)
        createPrograms(*show.gpu, textOf);
    else
        createPrograms(*show.gpu);
    // A failure here leaves the captions and programs already made in `show`, which owns them;
    // only the pictures have not been loaded.
    if (!createRenderTargets(*show.gpu, width, height)) return false;
    loadPictures(*show.gpu, picturesOf(show.settings.story));
    return true;
}

ShowStory builtInStory()
{
    ShowStory story;
    story.ownCaptions = story.ownPictures = true;
    const CaptionTable table = builtInCaptionTable();
    // Empty entries are skipped but still count towards the index, which starts at 1: text in
    // table[5] becomes caption 6 even if table[4] is empty.
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].text.isEmpty()) continue;
        const std::basic_string<sf::Uint8> utf8 = table[i].text.toUtf8();
        story.captions.push_back({static_cast<int>(i + 1), std::string(utf8.begin(), utf8.end()),
                                  table[i].centre ? CaptionPlace::centre : CaptionPlace::bottom});
    }
    // ShowStory{} asks for the pictures of a default story, not of `story`, whose ownPictures flag
    // is already set while its list is still empty. The entries pushed below carry no slot number,
    // so the sort is what keeps the slot order.
    std::vector<ShowPicture> pictures = picturesOf(ShowStory{});
    std::sort(pictures.begin(), pictures.end(),
              [](const ShowPicture& a, const ShowPicture& b) { return a.slot < b.slot; });
    for (const ShowPicture& picture : pictures) story.pictures.push_back({picture.file, picture.smooth});
    return story;
}

std::vector<ScriptError> captionGlyphNotes(const std::vector<StoryCaption>& captions)
{
    std::vector<sf::String> texts;
    for (const StoryCaption& caption : captions)
        texts.push_back(sf::String::fromUtf8(caption.text.begin(), caption.text.end()));
    // One list per text in the same order, so lacking[i] belongs to captions[i]; an empty list
    // means that caption needs no note.
    const std::vector<std::vector<char32_t>> lacking = charactersCaptionFontsLack(texts);
    std::vector<ScriptError> notes;
    for (size_t i = 0; i < captions.size(); ++i) {
        if (lacking[i].empty()) continue;
        std::string message = "caption " + std::to_string(captions[i].index) + ": the caption fonts have no glyph for";
        for (const char32_t code : lacking[i]) {
            char hex[16];
            // Four digits are a minimum: U+1F600 prints five. Even eight hex digits take 11
            // characters and the terminator, which fits in 16.
            std::snprintf(hex, sizeof hex, " U+%04X", static_cast<unsigned>(code));
            std::string character;
            sf::Utf8::encode(code, std::back_inserter(character));
            message += std::string(hex) + " '" + character + "'";
        }
        notes.push_back({captions[i].line, message + "; it is drawn as the fonts draw it"});
    }
    return notes;
}

void useShowTracks(ShowResources& show, TrackSet* set)
{
    // The old set is remembered and closed last, after show.tracks and logoTracks have both been
    // filled from the new one, so neither is left reading a freed set. Passing the set already in
    // use only fetches the tracks again and closes nothing.
    TrackSet* previous = show.trackSet;
    show.trackSet = set;
    const ShowTracks& tracks = show.tracks = fetchShowTracks(set);
    logoTracks = {tracks.rotatex, tracks.rotatey, tracks.rotatez,  tracks.logox,
                  tracks.logoy,   tracks.logoz,   tracks.logocolor};
    if (previous != set) closeTrackSet(previous);
}

void beginFrame(ShowResources& show, int height)
{
    beginOffscreenStage(*show.gpu, height);
}

void drawFrameOffscreen(ShowResources& show, double row, int width, int height, const AfterPass& afterPass)
{
    drawOffscreenStage(*show.gpu, show.tracks, frameSceneAt(show.settings.time.scenes, row), row, width, height,
                       afterPass);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void drawFrameOnscreen(ShowResources& show, const FrameTargets& targets, double row, int width, int height,
                       const AfterPass& afterPass)
{
    // Captions come before the post pass, which would otherwise draw the frame without them; the
    // logo follows it and so stays free of its effect.
    captionStep(*show.captions, *targets.sfmlTarget, show.tracks.textindex, row, width, height);
    if (afterPass) afterPass(Pass::captions);
    drawPostPass(*show.gpu, show.tracks, row, targets.outputFramebuffer, width, height);
    if (afterPass) afterPass(Pass::post);
    drawLogo(*targets.sfmlTarget, row);
    if (afterPass) afterPass(Pass::logo);
}

void drawFrame(ShowResources& show, const FrameTargets& targets, double row, int width, int height,
               const AfterPass& afterPass)
{
    beginFrame(show, height);
    drawFrameOffscreen(show, row, width, height, afterPass);
    drawFrameOnscreen(show, targets, row, width, height, afterPass);
}

bool startOffscreenShow(ShowResources& show, OffscreenOutput& out, int width, int height, std::string& error,
                        const ShaderTextOf& textOf)
{
    // The globals get the same size as the render targets and the hidden window, so code that
    // reads either sees one size.
    screenWidth = width;
    screenHeight = height;
    loadMesh(meshFile, ".");

    // Activated once here, so that SFML does not switch back to the window's own framebuffer
    // when it draws the captions and the logo.
    out.window = std::make_unique<sf::RenderWindow>(
        sf::VideoMode(static_cast<unsigned>(width), static_cast<unsigned>(height), 32), "planetshow offscreen",
        sf::Style::None, sf::ContextSettings(24, 8, 0, 3, 0));
    out.window->setVisible(false);
    if (!out.window->setActive(true)) {
        error = "no OpenGL context";
        return false;
    }
    if (!startShowGraphics(show, *out.window, Cursor::shown, width, height, textOf)) {
        error = "render targets are incomplete";
        return false;
    }
    if (!createRenderTarget(out.output, width, height)) {
        error = "output framebuffer is incomplete";
        return false;
    }
    // Tracks are opened last, so a failure in any earlier step returns with no track set to free.
    // What was made before a failure stays in `show` and `out`.
    TrackSet* set = openShowTrackSet();
    if (set == nullptr) {
        error = "out of memory";
        return false;
    }
    useShowTracks(show, set);
    glEnable(GL_TEXTURE_2D);
    return true;
}

void drawOffscreenFrame(ShowResources& show, OffscreenOutput& out, double row, int width, int height,
                        const AfterPass& afterPass)
{
    drawOffscreenFrame(show, *out.window, out.output, row, width, height, afterPass);
}

void drawOffscreenFrame(ShowResources& show, sf::RenderWindow& window, const RenderTarget& output, double row,
                        int width, int height, const AfterPass& afterPass)
{
    // glClear acts on whatever is bound, so the output is bound first. It is handed on in
    // FrameTargets as well, because drawFrame moves to other framebuffers before the post pass
    // returns to this one.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, output.framebuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    drawFrame(show, FrameTargets{&window, output.framebuffer}, row, width, height, afterPass);
}

void drawLogo(sf::RenderTarget& target, double row)
{
    // The logo goes wherever the post pass drew. The windowing library may bind the window's
    // own framebuffer when it first activates its target, so put the caller's binding back.
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    // Pairs of shape and shade: shapes 0 and 1 share shade 0, shape 2 takes shade 1.
    const int32_t shapes[3][2] = {{0, 0}, {1, 0}, {2, 1}};
    for (const auto& [shape, shade] : shapes) {
        target.pushGLStates();
        // Bound again after the push, which can activate the target and change the binding, and
        // once more after the pop, so that the next shape and the caller both find the framebuffer
        // that was bound on entry.
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
        drawLogoShape(shape, shade, row);
        target.popGLStates();
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer));
    }
}

bool handleWindowEvent(const sf::Event& event)
{
    if (event.type == sf::Event::Closed) return true;
    // A tap of Escape that began and ended between two tests of the key still ends the
    // show: its press waits in the queue.
    if (event.type == sf::Event::KeyPressed && event.key.code == sf::Keyboard::Escape) return true;
    // A resize is handled here but does not end the show, so it falls through to false like any
    // other event.
    if (event.type == sf::Event::Resized) {
        glViewport(0, 0, static_cast<GLsizei>(event.size.width), static_cast<GLsizei>(event.size.height));
        screenWidth = static_cast<int32_t>(event.size.width);
        screenHeight = static_cast<int32_t>(event.size.height);
    }
    return false;
}
