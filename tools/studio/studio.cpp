#include "studio.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <vector>

#include "frame.h"
#include "gpu_resources.h"
#include "music.h"

#ifndef PLANETSHOW_VERSION
#define PLANETSHOW_VERSION "0"
#endif
#ifndef PLANETSHOW_STUDIO_DATA_DIR
#define PLANETSHOW_STUDIO_DATA_DIR "."
#endif

namespace {

constexpr int rowsPerBeat = 8;
constexpr int rowsPerBar = 32;

bool parseSize(const std::string& text, int& width, int& height)
{
    int w = 0, h = 0;
    char x = 0, rest = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x') return false;
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    width = w;
    height = h;
    return true;
}

// A row given on the command line or in a command: a finite number in the range the show's
// arithmetic steps through.
bool parseRowText(const std::string& text, double& row)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) return false;
    if (std::fabs(value) > 1e9) return false;
    row = value;
    return true;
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

}  // namespace

int parseStudioArguments(int argc, char** argv, StudioOptions& options)
{
    CLI::App app{"planetshow_studio: a live preview of the show for the people who make it", "planetshow_studio"};
    options.dataDirectory = PLANETSHOW_STUDIO_DATA_DIR;
    std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    std::string row = "0";
    app.add_option("--data", options.dataDirectory, "folder of the show's files")->capture_default_str();
    app.add_option("--script", options.scriptPath, "show script the tracks are compiled from (instead of .track files)");
    app.add_option("--shaders", options.shaderDirectory, "folder of the seven shader files (instead of the built-in texts)");
    app.add_option("--size", size, "window size WxH")->capture_default_str();
    app.add_option("--row", row, "row to start at")->capture_default_str();
    app.add_option("--lead", options.lead, "rows drawn ahead of every seek")->capture_default_str()->check(
        CLI::Range(0.0, 100000.0));
    app.add_option("--lead-fps", options.leadFps, "frames a second of the warm-up")->capture_default_str()->check(
        CLI::Range(0.001, 1000.0));
    app.set_version_flag("--version", std::string("planetshow_studio ") + PLANETSHOW_VERSION);
    try {
        app.parse(argc, argv);
        if (!parseSize(size, options.width, options.height)) throw CLI::ValidationError("--size", "expected WxH, each 1 to 16384");
        if (!parseRowText(row, options.row)) throw CLI::ValidationError("--row", "expected a row number");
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
        command.kind = name == "play"     ? StudioCommand::play
                       : name == "pause"  ? StudioCommand::pause
                       : name == "reload" ? StudioCommand::reload
                       : name == "status" ? StudioCommand::status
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
    } else if (name == "hud") {
        if (!arity(1)) return std::nullopt;
        if (w[1] != "on" && w[1] != "off") {
            error = "hud takes on or off";
            return std::nullopt;
        }
        command.kind = StudioCommand::hud;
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
    } else {
        error = "unknown command '" + name + "'";
        return std::nullopt;
    }
    return command;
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
