#include "studio.h"

#include <CLI/CLI.hpp>
#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/Text.hpp>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <regex>
#include <sstream>
#include <vector>

#include "frame.h"
#include "gpu_resources.h"
#include "music.h"
#include "number_option.h"
#include "render_passes.h"
#include "show_script.h"

#ifndef PLANETSHOW_STUDIO_DATA_DIR
#define PLANETSHOW_STUDIO_DATA_DIR "."
#endif

namespace {

// Rows given on the command line or in a command: finite and in the range the show's
// arithmetic steps through.
constexpr NumberRange rowRange{.lowest = -1e9, .highest = 1e9};

bool parseRowText(const std::string& text, double& row)
{
    return readNumberOption(text, rowRange, row).empty();
}

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> result;
    std::string word;
    while (in >> word) result.push_back(word);
    return result;
}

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

// "key set TRACK ROW VALUE [INTERPOLATION]" or "key delete TRACK ROW".
bool parseKeyCommand(const std::vector<std::string>& w, StudioCommand& command, std::string& error)
{
    const bool set = w.size() >= 2 && w[1] == "set";
    const bool remove = w.size() >= 2 && w[1] == "delete";
    if (!(set && (w.size() == 5 || w.size() == 6)) && !(remove && w.size() == 4)) {
        error = "key takes: set TRACK ROW VALUE [INTERPOLATION], or delete TRACK ROW";
        return false;
    }
    command.kind = set ? StudioCommand::keySet : StudioCommand::keyDelete;
    command.track = w[2];
    const bool known = std::any_of(std::begin(showTrackTable), std::end(showTrackTable),
                                   [&](const ShowTrackEntry& entry) { return command.track == entry.name; });
    if (!known) {
        error = "key: '" + command.track + "' is not one of the show's tracks";
        return false;
    }
    if (!parseScriptRow(w[3], command.keyRow)) {
        error = "key: row '" + w[3] + "' is not a whole number in the 32-bit range";
        return false;
    }
    if (!set) return true;
    if (parseScriptValue(w[4], command.value) != nullptr || !std::isfinite(command.value)) {
        error = "key: value '" + w[4] + "' is not a finite number";
        return false;
    }
    if (w.size() == 6 && !parseInterpolation(w[5], command.interpolation)) {
        error = "key: interpolation '" + w[5] + "' is not step, linear, smooth, ramp or 0 to 255";
        return false;
    }
    return true;
}

}  // namespace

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
    app.set_version_flag("--version", std::string("planetshow_studio ") + PLANETSHOW_VERSION);
    try {
        app.parse(argc, argv);
        const std::string sizeProblem = readSizeOption(size, options.width, options.height);
        if (!sizeProblem.empty()) throw CLI::ValidationError("--size", sizeProblem);
        const std::string rowProblem = readNumberOption(row, rowRange, options.row);
        if (!rowProblem.empty()) throw CLI::ValidationError("--row", rowProblem);
    } catch (const CLI::Success& success) {
        return app.exit(success);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        std::fputs(app.help().c_str(), stderr);
        return 2;
    }
    return -1;
}

std::optional<StudioCommand> parseStudioCommand(const std::string& line, std::string& error)
{
    const std::vector<std::string> w = words(line);
    if (w.empty()) {
        error = "empty command";
        return std::nullopt;
    }
    const std::string& name = w[0];
    StudioCommand command;
    auto arity = [&](size_t count) {
        if (w.size() == count + 1) return true;
        error = "'" + name + "' takes " + std::to_string(count) + (count == 1 ? " argument" : " arguments");
        return false;
    };
    if (name == "seek") {
        if (!arity(1)) return std::nullopt;
        command.kind = StudioCommand::seek;
        if (!parseRowText(w[1], command.row)) {
            error = "seek: '" + w[1] + "' is not a row";
            return std::nullopt;
        }
    } else if (name == "play" || name == "pause" || name == "reload" || name == "status" || name == "quit") {
        if (!arity(0)) return std::nullopt;
        command.kind = name == "play" ? StudioCommand::play
            : name == "pause"         ? StudioCommand::pause
            : name == "reload"        ? StudioCommand::reload
            : name == "status"        ? StudioCommand::status
                                      : StudioCommand::quit;
    } else if (name == "loop") {
        if (w.size() == 2 && w[1] == "off") {
            command.kind = StudioCommand::loopOff;
        } else {
            if (w.size() != 3) {
                error = "loop takes FROM TO, or off";
                return std::nullopt;
            }
            command.kind = StudioCommand::loop;
            if (!parseRowText(w[1], command.from) || !parseRowText(w[2], command.to) || !(command.from < command.to)) {
                error = "loop: FROM and TO must be rows with FROM before TO";
                return std::nullopt;
            }
        }
    } else if (name == "hud" || name == "timeline") {
        if (!arity(1)) return std::nullopt;
        if (w[1] != "on" && w[1] != "off") {
            error = name + " takes on or off";
            return std::nullopt;
        }
        command.kind = name == "hud" ? StudioCommand::hud : StudioCommand::timeline;
        command.on = w[1] == "on";
    } else if (name == "screenshot") {
        // The path is the rest of the line, so that it may hold blanks.
        const size_t at = line.find("screenshot") + 10;
        const size_t first = line.find_first_not_of(" \t", at);
        const size_t last = line.find_last_not_of(" \t\r\n");
        if (first == std::string::npos || last < first) {
            error = "screenshot takes a PATH";
            return std::nullopt;
        }
        command.kind = StudioCommand::screenshot;
        command.path = line.substr(first, last - first + 1);
    } else if (name == "key") {
        if (!parseKeyCommand(w, command, error)) return std::nullopt;
    } else if (name == "undo" || name == "redo") {
        if (!arity(0)) return std::nullopt;
        command.kind = name == "undo" ? StudioCommand::undo : StudioCommand::redo;
    } else if (name == "save") {
        if (w.size() > 2) {
            error = "save takes at most a PATH";
            return std::nullopt;
        }
        command.kind = StudioCommand::save;
        if (w.size() == 2) command.path = w[1];
    } else {
        error = "unknown command '" + name + "'";
        return std::nullopt;
    }
    return command;
}

bool splitRequestId(const std::string& line, RequestId& id, std::string& command, std::string& error)
{
    id.reset();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] != '#') {
        command = line;
        return true;
    }
    const size_t digits = first + 1;
    const size_t end = line.find_first_not_of("0123456789", digits);
    const size_t length = (end == std::string::npos ? line.size() : end) - digits;
    const bool blankAfter = end == std::string::npos || line[end] == ' ' || line[end] == '\t' || line[end] == '\r';
    // 16 digits hold every id up to 2^53 - 1 without overflowing the sum below.
    if (length == 0 || length > 16 || !blankAfter) {
        error = "a request id is '#' and a whole number from 0 to " + std::to_string(largestRequestId) +
            ", then the command";
        return false;
    }
    int64_t value = 0;
    for (size_t i = digits; i < digits + length; ++i) value = value * 10 + (line[i] - '0');
    if (value > largestRequestId) {
        error = "request id " + line.substr(digits, length) + " is larger than " + std::to_string(largestRequestId);
        return false;
    }
    id = value;
    command = end == std::string::npos ? std::string() : line.substr(end);
    return true;
}

nlohmann::json studioEvent(const char* name, nlohmann::json fields)
{
    nlohmann::json event = {{"event", name}};
    for (auto& [key, value] : fields.items()) event[key] = value;
    return event;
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
    if (std::regex_search(log, match, mesa) || std::regex_search(log, match, other)) return std::stoi(match[2].str());
    return 0;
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
    std::snprintf(text, sizeof text, "row %.2f  bar %s  %s  %s%s", row, barBeatText(row).c_str(), timeText(row).c_str(),
                  state.warming       ? "warming up"
                      : state.playing ? "playing"
                                      : "paused",
                  state.looping ? "  looping" : "");
    lines.push_back(text);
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
        for (const ShowTrackEntry& entry : showTrackTable) {
            std::snprintf(text, sizeof text, "%-10s %9.3f   ", entry.name, trackValue(tracks.*entry.field, row));
            values += text;
            if (++column % columns == 0) {
                lines.push_back(values);
                values.clear();
            }
        }
        if (!values.empty()) lines.push_back(values);
    }
    for (const std::string& error : state.errors) lines.push_back("ERROR " + error.substr(0, error.find('\n')));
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
