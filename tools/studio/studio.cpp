#include "studio.h"

#include <CLI/CLI.hpp>
#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/Text.hpp>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <regex>
#include <vector>

#include "frame.h"
#include "gpu_resources.h"
#include "history/bake_worker.h"
#include "music.h"
#include "number_option.h"
#include "render_passes.h"
#include "show_script.h"
#include "usage_error.h"

#ifndef PLANETSHOW_STUDIO_SOURCE_DIR
#define PLANETSHOW_STUDIO_SOURCE_DIR "."
#endif
#ifndef PLANETSHOW_STUDIO_DATA_DIR
#define PLANETSHOW_STUDIO_DATA_DIR "."
#endif

namespace {

std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The build's generated show when the studio runs from its build tree, else the installed show
// beside the program (bin/../share/planetshow).
std::string defaultDataDirectory()
{
    std::error_code ec;
    if (std::filesystem::is_directory(PLANETSHOW_STUDIO_DATA_DIR, ec)) return PLANETSHOW_STUDIO_DATA_DIR;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path installed = program.parent_path() / ".." / "share" / "planetshow";
        if (std::filesystem::is_directory(installed, ec)) return installed.lexically_normal().string();
    }
    return PLANETSHOW_STUDIO_DATA_DIR;
}

}  // namespace

std::string makeShowOfOwn(StudioOptions& options)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = fs::absolute(options.newShow, ec);
    if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec)))
        return "'" + options.newShow + "' exists and is not an empty folder";
    fs::create_directories(dir / "shaders", ec);
    if (ec) return "cannot make '" + options.newShow + "': " + ec.message();
    // The data's links (fonts shared with the system) are copied as files: the new show is the
    // user's own, and stands without the installed one.
    fs::copy(options.dataDirectory, dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec)
        for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
            if (entry.is_symlink()) {
                const fs::path target = fs::canonical(entry.path(), ec);
                fs::remove(entry.path(), ec);
                if (!ec) fs::copy_file(target, entry.path(), ec);
                if (ec) break;
            }
    fs::remove_all(dir / "source", ec);
    ec.clear();
    // The show's sources: beside an installed show in "source/", else in the source tree the
    // studio was built from.
    const fs::path installed = fs::path(options.dataDirectory) / "source";
    const bool beside = fs::is_directory(installed, ec);
    const fs::path tree = PLANETSHOW_STUDIO_SOURCE_DIR;
    fs::copy_file(beside ? installed / "show.txt" : tree / "show" / "art" / "show.txt", dir / "show.txt", ec);
    const fs::path shaders = beside ? installed : tree / "shaders";
    for (const auto& entry : fs::directory_iterator(shaders, ec)) {
        const std::string name = entry.path().filename().string();
        if (ec || !(endsWith(name, ".frag") || endsWith(name, ".vert"))) continue;
        fs::copy_file(entry.path(), dir / "shaders" / name, ec);
    }
    if (ec) return "cannot copy the show into '" + options.newShow + "': " + ec.message();
    options.dataDirectory = dir.string();
    options.scriptPath = (dir / "show.txt").string();
    options.shaderDirectory = (dir / "shaders").string();
    return "";
}

int parseStudioArguments(int argc, char** argv, StudioOptions& options)
{
    CLI::App app{"planetshow_studio: a live preview of the show for the people who make it", "planetshow_studio"};
    options.dataDirectory = defaultDataDirectory();
    std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    std::string row = "0";
    app.add_option("--data", options.dataDirectory, "folder of the show's files")->capture_default_str();
    app.add_option("--script", options.scriptPath,
                   "show script the tracks are compiled from (instead of .track files)");
    app.add_option("--shaders", options.shaderDirectory,
                   "folder of the eight shader files (instead of the built-in texts)");
    app.add_option("--size", size, "window size WxH")->capture_default_str();
    // Read as text, by the same reader as the seek command's row.
    app.add_option("--row", row, "row to start at")->capture_default_str();
    app.add_option("--lead", options.lead, "rows drawn ahead of every seek")
        ->capture_default_str()
        ->check(numberOptionCheck({.lowest = 0.0, .highest = 100000.0}));
    app.add_option("--lead-fps", options.leadFps, "frames a second of the warm-up")
        ->capture_default_str()
        ->check(numberOptionCheck({.lowest = 0.001, .highest = 1000.0}));
    std::string bake = "on";
    app.add_option("--bake", bake, "bake the release render in the background (on or off)")
        ->capture_default_str()
        ->check(CLI::IsMember({"on", "off"}));
    app.add_option("--release-fps", options.releaseFps, "frames a second of the release render")
        ->capture_default_str()
        ->check(numberOptionCheck({.lowest = 1.0, .highest = 1000.0}));
    app.add_option("--bake-memory", options.bakeMemoryMiB, "MiB the baked checkpoints may take")
        ->capture_default_str()
        ->check(numberOptionCheck({.lowest = 1.0, .highest = 1048576.0}));
    options.bakeThreads = defaultBakeThreads();
    app.add_option("--bake-threads", options.bakeThreads,
                   "threads the bake draws on, each a stretch between feedback clears (default: one for every four "
                   "cores, 1 to 3)")
        ->capture_default_str()
        ->check(CLI::Range(1, 16));
    app.add_option("--bake-nice", options.bakeNice,
                   "nice value of the bake's threads and of a render (0 to 19; the warm-up's thread runs one above "
                   "it)")
        ->capture_default_str()
        ->check(numberOptionCheck({.lowest = 0.0, .highest = 19.0, .whole = true}));
    app.add_option("--new", options.newShow,
                   "copy the show's script, shaders and data into the new folder DIR and edit it there")
        ->excludes(app.get_option("--script"))
        ->excludes(app.get_option("--shaders"));
    app.set_version_flag("--version", std::string("planetshow_studio ") + PLANETSHOW_VERSION);
    try {
        app.parse(argc, argv);
        const std::string sizeProblem = readSizeOption(size, options.width, options.height);
        if (!sizeProblem.empty()) throw CLI::ValidationError("--size", sizeProblem);
        const std::string rowProblem = readStudioRow(row, options.row);
        if (!rowProblem.empty()) throw CLI::ValidationError("--row", rowProblem);
        options.bake = bake == "on";
    } catch (const CLI::Success& success) {
        return app.exit(success);
    } catch (const CLI::ParseError& error) {
        return reportUsageError("planetshow_studio", error.what());
    }
    return -1;
}

std::string barBeatText(double row)
{
    const long long whole = static_cast<long long>(std::floor(row));
    const long long bar = (whole >= 0 ? whole / rowsPerBar : -((-whole + rowsPerBar - 1) / rowsPerBar)) + 1;
    const long long beatRows = ((whole % rowsPerBar) + rowsPerBar) % rowsPerBar;
    return std::to_string(bar) + "." + std::to_string(beatRows / rowsPerBeat + 1);
}

std::string timeText(double row)
{
    const double seconds = row / rowsPerSecond;
    const long long centis = std::llround(std::fabs(seconds) * 100.0);
    char text[48];
    std::snprintf(text, sizeof text, "%s%02lld:%02lld.%02lld", seconds < 0 && centis > 0 ? "-" : "", centis / 6000,
                  centis / 100 % 60, centis % 100);
    return text;
}

double wrapIntoLoop(double row, double from, double to)
{
    if (!(from < to) || row < to) return row;
    return from + std::fmod(row - from, to - from);
}

Reload reloadFor(const std::string& directory, const std::string& fileName, const StudioOptions& options)
{
    if (!options.scriptPath.empty() && directory == directoryOf(options.scriptPath) &&
        fileName == baseName(options.scriptPath))
        return Reload::script;
    if (!options.shaderDirectory.empty() && directory == options.shaderDirectory &&
        (endsWith(fileName, ".frag") || endsWith(fileName, ".vert")))
        return Reload::shaders;
    const std::string& data = options.dataDirectory;
    if (directory == data + "/gfx") {
        for (const PictureEntry& picture : pictureTable)
            if ("gfx/" + fileName == picture.file) return Reload::pictures;
        if (endsWith(fileName, ".ttf")) return Reload::fonts;
        return Reload::none;
    }
    if (directory != data) return Reload::none;
    if (fileName == meshFile) return Reload::mesh;
    if (fileName == musicFile) return Reload::music;
    if (options.scriptPath.empty() && fileName.rfind(std::string(trackSetName) + "_", 0) == 0 &&
        endsWith(fileName, ".track"))
        return Reload::tracks;
    return Reload::none;
}

int shaderLogLine(const std::string& log)
{
    static const std::regex mesa(R"((\d+):(\d+)\(\d+\))");
    static const std::regex other(R"(ERROR: (\d+):(\d+):)");
    std::smatch match;
    if (!std::regex_search(log, match, mesa) && !std::regex_search(log, match, other)) return 0;
    // A number too large for a line (the log quotes the shader's own #line) names none.
    const std::string digits = match[2].str();
    int line = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
    return error == std::errc() ? line : 0;
}

bool openWatcher(Watcher& watcher)
{
    watcher.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return watcher.fd >= 0;
}

void closeWatcher(Watcher& watcher)
{
    if (watcher.fd >= 0) close(watcher.fd);
    watcher = Watcher{};
}

void watchDirectory(Watcher& watcher, const std::string& directory)
{
    if (watcher.fd < 0 || directory.empty()) return;
    for (const auto& [wd, path] : watcher.directories)
        if (path == directory) return;
    const int wd = inotify_add_watch(watcher.fd, directory.c_str(),
                                     IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM);
    if (wd >= 0) watcher.directories[wd] = directory;
}

void pollWatcher(Watcher& watcher, const StudioOptions& options)
{
    if (watcher.fd < 0) return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = read(watcher.fd, buffer, sizeof buffer);
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const auto directory = watcher.directories.find(event->wd);
            if (event->len == 0 || directory == watcher.directories.end()) continue;
            // A file being written is reloaded when it is closed or renamed into place.
            if (event->mask & IN_CREATE) continue;
            const Reload reload = reloadFor(directory->second, event->name, options);
            if (reload == Reload::none) continue;
            const Watcher::Clock::time_point now = Watcher::Clock::now();
            if (!watcher.firstChange.count(reload)) watcher.firstChange[reload] = now;
            watcher.lastChange[reload] = now;
        }
    }
}

// The reloads whose burst of changes is over.
std::vector<Reload> dueReloads(Watcher& watcher)
{
    using namespace std::chrono_literals;
    std::vector<Reload> due;
    const Watcher::Clock::time_point now = Watcher::Clock::now();
    for (auto it = watcher.firstChange.begin(); it != watcher.firstChange.end();) {
        const Reload reload = it->first;
        if (now - watcher.lastChange[reload] >= 100ms || now - it->second >= 1s) {
            due.push_back(reload);
            watcher.lastChange.erase(reload);
            it = watcher.firstChange.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

std::vector<std::string> hudLines(const HudState& state)
{
    const double row = state.row;
    std::vector<std::string> lines;
    char text[160];
    const std::string kind = state.frameKind == "release" ? "  release frame"
        : state.frameKind == "live"                       ? "  live frame"
        : state.frameKind == "baking"                     ? "  not exact: baking to this row"
        : state.frameKind.empty()                         ? ""
                                                          : "  not exact: warm-up frame";
    std::snprintf(text, sizeof text, "row %.2f  bar %s  %s  %s%s%s", row, barBeatText(row).c_str(),
                  timeText(row).c_str(),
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
        const char* scene = inLogotypeWindow(row) ? "logotype" : "tower";
        const int32_t caption = truncateToInt32(trackValue(tracks.textindex, row));
        const int32_t picture = truncateToInt32(trackValue(tracks.pic, row));
        const bool pictureShown = picture >= 1 && picture <= pictureCount;
        const char* blend =
            pictureBlendsByMinimum(static_cast<float>(trackValue(tracks.picalpha, row))) ? "min" : "add";
        // In the logotype window the copy and the picture are not drawn at all.
        const char* shown = !pictureShown ? "" : inLogotypeWindow(row) ? "(not drawn)" : blend;
        std::snprintf(text, sizeof text, "scene %s%s  caption %d  picture %d%s%s", scene,
                      inFeedbackClearWindow(row) ? " + feedback clear" : "", caption, picture, pictureShown ? " " : "",
                      shown);
        lines.push_back(text);
    }
    if (state.tracks != nullptr && state.trackValues) {
        const ShowTracks& tracks = *state.tracks;
        // A column of "name value" takes about 194 pixels in the HUD's font.
        const int columns = std::clamp((state.width - 6) / 194, 1, 4);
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
    sf::RectangleShape panel(sf::Vector2f(panelWidth - 2.0f, panelHeight - 2.0f));
    panel.setPosition(left + 1.0f, top + 1.0f);
    panel.setFillColor(sf::Color(18, 20, 28, 245));
    panel.setOutlineColor(sf::Color(110, 116, 134));
    panel.setOutlineThickness(1.0f);
    for (size_t i = 0; i < texts.size(); ++i) {
        // The first line is the title; the sections' first lines (no indent) in the HUD's white,
        // the lines under them a little dimmer.
        const bool under = !lines[i].empty() && lines[i][0] == ' ';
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
