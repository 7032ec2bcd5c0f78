// The HUD's lines of text over the top of the frame, and the help panel of keys over the
// darkened frame: both drawn through SFML into the window, never into the show's images.

#include "hud.h"

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/Text.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render_passes.h"
#include "studio.h"
#include "sync.h"

// Turns a snapshot of the studio's state into lines of text, and paints lists of lines into an
// SFML target. `hudLines` draws nothing and keeps nothing between calls; its strings are made for
// `drawHud`, which knows an error only by the "ERROR" prefix that `hudLines` puts on it, so the
// two must agree on that word. Both drawing functions set a view of `width` by `height` units,
// measure their texts first, then size the dark shape behind them and draw it before the text.
// That view stays set on the target afterwards.
std::vector<std::string> hudLines(const HudState& state)
{
    const double row = state.row;
    std::vector<std::string> lines;
    char text[160];
    // Each kind brings its own two leading spaces, so an empty one leaves no gap at the end of the
    // line. A kind not listed here, such as "warm-up", ends in the last case.
    const std::string kind = state.frameKind == "release" ? "  release frame"
        : state.frameKind == "live"                       ? "  live frame"
        : state.frameKind == "baking"                     ? "  not exact: baking to this row"
        : state.frameKind.empty()                         ? ""
                                                          : "  not exact: warm-up frame";
    // Without a show time a default one stands in, because the tempo and the scene windows are
    // read below in any case.
    const ShowTime time = state.time != nullptr ? *state.time : ShowTime{};
    // Warming up is tested before playing, so a transport that is both shows as "warming up".
    std::snprintf(text, sizeof text, "row %.2f  bar %s  %s  %s%s%s", row, barBeatText(row, time.tempo).c_str(),
                  timeText(row, rowsPerSecondOf(time.tempo)).c_str(),
                  state.warming       ? "warming up"
                      : state.playing ? "playing"
                                      : "paused",
                  state.looping ? "  looping" : "", kind.c_str());
    lines.push_back(text);
    if (!state.bake.empty()) lines.push_back(state.bake);
    if (!state.render.empty()) lines.push_back(state.render);
    std::snprintf(text, sizeof text, "%.0f fps  %.1f ms/frame%s", state.framesPerSecond, state.frameMilliseconds,
                  state.music ? "" : "  (no music: own clock)");
    lines.push_back(text);
    if (state.tracks != nullptr) {
        const ShowTracks& tracks = *state.tracks;
        const bool logotype = inLogotype(time.scenes, row);
        const char* scene = logotype ? "logotype" : "tower";
        // Truncation drops the fraction: a value of 2.9 is picture 2, and 0.9 is picture 0, which
        // counts as no picture because they are numbered from 1.
        const int32_t caption = truncateToInt32(trackValue(tracks.textindex, row));
        const int32_t picture = truncateToInt32(trackValue(tracks.pic, row));
        const bool pictureShown = picture >= 1 && picture <= state.pictureCount;
        const char* blend =
            pictureBlendsByMinimum(static_cast<float>(trackValue(tracks.picalpha, row))) ? "min" : "add";
        // In the logotype window the copy and the picture are not drawn at all.
        const char* shown = !pictureShown ? "" : logotype ? "(not drawn)" : blend;
        std::snprintf(text, sizeof text, "scene %s%s  caption %d  picture %d%s%s", scene,
                      inFeedbackClear(time.scenes, row) ? " + feedback clear" : "", caption, picture,
                      pictureShown ? " " : "", shown);
        lines.push_back(text);
    }
    if (state.tracks != nullptr && state.trackValues) {
        const ShowTracks& tracks = *state.tracks;
        // A column of "name value" takes about 194 pixels in the HUD's font.
        const int columns = std::clamp((state.width - 6) / 194, 1, 4);
        // A width of 1280 would hold (1280 - 6) / 194 = 6 columns and is cut to 4; a width of 600
        // gives 3. With 4 columns, 10 tracks make lines of 4, 4 and 2, the last one added after
        // the loop.
        std::string values;
        int column = 0;
        for (int i = 0; i < trackCount(tracks); ++i) {
            std::snprintf(text, sizeof text, "%-10s %9.3f   ", trackNameAt(tracks, i).c_str(),
                          trackValue(trackAt(tracks, i), row));
            values += text;
            if (++column % columns == 0) {
                lines.push_back(values);
                values.clear();
            }
        }
        if (!values.empty()) lines.push_back(values);
    }
    if (!state.selection.empty()) lines.push_back(state.selection);
    if (!state.hint.empty()) lines.push_back(state.hint);
    // Only the message's first line is shown, so that one error takes one line; without a line
    // break `find` gives npos and the whole message stays.
    for (const std::string& error : state.errors) lines.push_back("ERROR " + error.substr(0, error.find('\n')));
    if (!state.recovery.empty())
        lines.push_back("RECOVERY " + state.recovery +
                        ": unsaved edits of a studio that ended early; 'recover' takes them in, 'recover discard' "
                        "drops them");
    return lines;
}

void drawHud(sf::RenderTarget& target, const sf::Font& font, const std::vector<std::string>& lines, int width,
             int height)
{
    constexpr unsigned characterSize = 14;
    constexpr float lineHeight = 17.0f;
    target.setView(sf::View(sf::FloatRect(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height))));
    // The texts are built before anything is drawn: the band must lie under them, yet its width is
    // known only once the widest is measured.
    std::vector<sf::Text> texts(lines.size());
    float widest = 0.0f;
    for (size_t i = 0; i < lines.size(); ++i) {
        sf::Text& text = texts[i];
        text.setFont(font);
        text.setCharacterSize(characterSize);
        text.setString(lines[i]);
        text.setFillColor(lines[i].rfind("ERROR", 0) == 0 ? sf::Color(255, 110, 90) : sf::Color(235, 235, 235));
        text.setPosition(6.0f, 4.0f + lineHeight * static_cast<float>(i));
        widest = std::max(widest, text.getLocalBounds().width);
    }
    // The band lies only behind the text: the software renderer pays for every blended pixel.
    sf::RectangleShape band(sf::Vector2f(widest + 12.0f, lineHeight * static_cast<float>(lines.size()) + 8.0f));
    band.setFillColor(sf::Color(0, 0, 0, 160));
    target.pushGLStates();
    target.draw(band);
    for (const sf::Text& text : texts) target.draw(text);
    target.popGLStates();
}

void drawHelp(sf::RenderTarget& target, const sf::Font& font, const std::vector<std::string>& lines, int width,
              int height)
{
    target.setView(sf::View(sf::FloatRect(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height))));
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    std::vector<sf::Text> texts(lines.size());
    // From the HUD's size down, the first at which every line fits inside the panel's margins.
    float widest = 0.0f;
    float lineHeight = 0.0f;
    // 30 lines at size 14 take 30 * 18 = 540 pixels and fit a height of 720, which allows 672; 40
    // lines first fit at size 12, at 16 pixels each. When no size fits, the loop ends with the
    // measures of size 7 and the panel is capped at the target's size.
    for (unsigned size = 14; size >= 7; --size) {
        lineHeight = std::round(static_cast<float>(size) * 1.3f);
        widest = 0.0f;
        for (size_t i = 0; i < lines.size(); ++i) {
            texts[i] = sf::Text(lines[i], font, size);
            widest = std::max(widest, texts[i].getLocalBounds().width);
        }
        if (widest <= w - 48.0f && lineHeight * static_cast<float>(lines.size()) <= h - 48.0f) break;
    }
    const float panelWidth = std::min(w, widest + 32.0f);
    const float panelHeight = std::min(h, lineHeight * static_cast<float>(lines.size()) + 24.0f);
    const float left = std::round((w - panelWidth) / 2.0f);
    const float top = std::round((h - panelHeight) / 2.0f);
    sf::RectangleShape backdrop(sf::Vector2f(w, h));
    backdrop.setFillColor(sf::Color(0, 0, 0, 170));
    // SFML draws a positive outline outside the shape, so the fill is 2 pixels smaller and starts
    // 1 pixel in; with its outline the panel then measures exactly `panelWidth` by `panelHeight`.
    sf::RectangleShape panel(sf::Vector2f(panelWidth - 2.0f, panelHeight - 2.0f));
    panel.setPosition(left + 1.0f, top + 1.0f);
    panel.setFillColor(sf::Color(18, 20, 28, 245));
    panel.setOutlineColor(sf::Color(110, 116, 134));
    panel.setOutlineThickness(1.0f);
    for (size_t i = 0; i < texts.size(); ++i) {
        // The first line is the title; the sections' first lines (no indent) in the HUD's white,
        // the lines under them a little dimmer.
        const bool under = !lines[i].empty() && lines[i][0] == ' ';
        // Colours are set only now because the size loop replaces each text with a new one.
        texts[i].setFillColor(i == 0      ? sf::Color(255, 220, 90)
                                  : under ? sf::Color(200, 204, 214)
                                          : sf::Color(240, 240, 244));
        texts[i].setPosition(left + 16.0f, top + 10.0f + lineHeight * static_cast<float>(i));
    }
    target.pushGLStates();
    target.draw(backdrop);
    target.draw(panel);
    for (const sf::Text& text : texts) target.draw(text);
    target.popGLStates();
}
