// The studio's command line (CLI11), a show of one's own made by --new, the rows of the
// transport as bars, beats and times at the show's tempo, and the shader compiler's line numbers.

#include "studio.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <vector>

#include "caption_edit.h"
#include "commands.h"
#include "edited_script.h"
#include "frame.h"
#include "gpu_resources.h"
#include "history/bake_worker.h"
#include "music.h"
#include "number_option.h"
#include "render_passes.h"
#include "show_script.h"
#include "time_edit.h"
#include "usage_error.h"

#ifndef PLANETSHOW_STUDIO_SOURCE_DIR
#define PLANETSHOW_STUDIO_SOURCE_DIR "."
#endif
#ifndef PLANETSHOW_STUDIO_DATA_DIR
#define PLANETSHOW_STUDIO_DATA_DIR "."
#endif

namespace {

// The build's generated show when the studio runs from its build tree, else the installed show
// beside the program (bin/../share/planetshow).
std::string defaultDataDirectory()
{
    // The std::error_code overloads keep a failed lookup from throwing, so a missing folder only
    // moves the search on to the next candidate.
    std::error_code ec;
    if (std::filesystem::is_directory(PLANETSHOW_STUDIO_DATA_DIR, ec)) return PLANETSHOW_STUDIO_DATA_DIR;
    // On Linux /proc/self/exe links to the running program, so the installed data is found
    // whatever the working directory is.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path installed = program.parent_path() / ".." / "share" / "planetshow";
        // Normalizing folds the ".." away: a program in /usr/bin gives /usr/share/planetshow.
        if (std::filesystem::is_directory(installed, ec)) return installed.lexically_normal().string();
    }
    // Neither folder was found. The build's path is returned all the same and nothing is reported
    // here, so a caller cannot take the result as proof that the folder exists.
    return PLANETSHOW_STUDIO_DATA_DIR;
}

// The built-in captions and pictures written into the new show's script, where the author
// sees them and makes them their own; a script that tells its own keeps them.
std::string writeStoryInto(const std::string& script)
{
    std::string text;
    if (!readWholeFile(script, text)) return "cannot read the new show's script '" + script + "'";
    std::vector<ScriptTrack> tracks;
    ScriptError error;
    ShowSettings settings;
    // The script is parsed only to learn from `settings` which sections it has; the text written
    // back below is the original one with sections added, not a rendering of the parsed script.
    if (!parseShowScript(text, trackSetName, tracks, error, &settings))
        return script + ":" + std::to_string(error.line) + ": " + error.message;
    const ShowStory builtIn = builtInStory();
    std::string sections;
    if (!settings.story.ownCaptions) sections += captionsSectionText(builtIn.captions);
    // The line break goes in only when a captions section stands before this one.
    if (!settings.story.ownPictures) sections += (sections.empty() ? "" : "\n") + picturesSectionText(builtIn.pictures);
    // A script with both sections of its own leaves `sections` empty, and its file is then not
    // written at all.
    if (!sections.empty() && !writeFileThroughRename(script, withStorySections(text, sections)))
        return "cannot write the new show's script '" + script + "'";
    return "";
}

}  // namespace

// Works in a fixed order: check and make the folder, copy the data, copy the script and shaders,
// then complete the script in place. `options` is changed only after every step that can return a
// problem, so a refused or failed call leaves it as it was.
std::string makeShowOfOwn(StudioOptions& options)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Made absolute first, because the paths derived from it end up in `options` and must not
    // depend on a later working directory.
    const fs::path dir = fs::absolute(options.newShow, ec);
    // A path that does not exist yet passes, and so does an empty folder; a plain file or a folder
    // with something in it is refused before anything is written.
    if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec)))
        return "'" + options.newShow + "' exists and is not an empty folder";
    // Makes the new folder and its "shaders" in one call; the shader copies below need the latter
    // to exist.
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
    // An installed show carries its sources in "source/", which the recursive copy brought along.
    // The new show keeps them as "show.txt" and "shaders/" instead, so this second set goes.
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
        // Once a copy has failed, `ec` stays set and the remaining entries are skipped, which
        // preserves that first error for the test after the loop. Files that are neither .frag nor
        // .vert are left out.
        if (ec || !(name.ends_with(".frag") || name.ends_with(".vert"))) continue;
        fs::copy_file(entry.path(), dir / "shaders" / name, ec);
    }
    if (ec) return "cannot copy the show into '" + options.newShow + "': " + ec.message();
    // This rewrites show.txt on disk, so it must come before the scenes and tempo step, which
    // reads the file again and thereby keeps the new sections.
    if (const std::string problem = writeStoryInto((dir / "show.txt").string()); !problem.empty()) return problem;
    // The show's scenes and tempo written out, so that the new show's own script says them.
    if (std::string script, problem; readWholeFile((dir / "show.txt").string(), script)) {
        std::string withTime = script;
        const ShowTime time;
        // Both writers work on the copy `withTime`; the file is replaced only if both succeed and
        // the text really changed.
        if (writeScriptScenes(withTime, time.scenes, problem) && writeScriptTempo(withTime, time.tempo, problem) &&
            withTime != script && !writeFileThroughRename((dir / "show.txt").string(), withTime))
            return "cannot write the show's scenes and tempo into '" + (dir / "show.txt").string() + "'";
    }
    options.dataDirectory = dir.string();
    options.scriptPath = (dir / "show.txt").string();
    options.shaderDirectory = (dir / "shaders").string();
    return "";
}

int parseStudioArguments(int argc, char** argv, StudioOptions& options)
{
    CLI::App app{"planetshow_studio: a live preview of the show for the people who make it", "planetshow_studio"};
    // Defaults must be in place before their option is added: capture_default_str() takes the
    // variable's value at that moment for the help text.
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
    // Set ahead of add_option for the same reason, so that --help shows this machine's thread
    // count.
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
    // Added after --script and --shaders because get_option throws for an option not yet
    // registered. The exclusion holds because makeShowOfOwn sets both of those paths itself.
    app.add_option("--new", options.newShow,
                   "copy the show's script, shaders and data into the new folder DIR and edit it there")
        ->excludes(app.get_option("--script"))
        ->excludes(app.get_option("--shaders"));
    app.set_version_flag("--version", std::string("planetshow_studio ") + PLANETSHOW_VERSION);
    try {
        app.parse(argc, argv);
        const std::string sizeProblem = readSizeOption(size, options.width, options.height);
        // Size and row are checked after the parse, but thrown as CLI11's own error type, so they
        // take the same way out as a bad option: the ParseError handler below.
        if (!sizeProblem.empty()) throw CLI::ValidationError("--size", sizeProblem);
        const std::string rowProblem = readStudioRow(row, options.row);
        if (!rowProblem.empty()) throw CLI::ValidationError("--row", rowProblem);
        // The IsMember check admits only "on" and "off", so anything but "on" here means off.
        options.bake = bake == "on";
    } catch (const CLI::Success& success) {
        // CLI11 throws Success for --help and --version. It derives from ParseError, so this
        // handler has to stand first or both would be reported as usage errors.
        return app.exit(success);
    } catch (const CLI::ParseError& error) {
        return reportUsageError("planetshow_studio", error.what());
    }
    return -1;
}

std::string barBeatText(double row, const Tempo& tempo)
{
    const long long rowsPerBar = rowsPerBarOf(tempo);
    // Floor rather than truncation, so that row -0.5 belongs to row -1 and not to row 0.
    const long long whole = static_cast<long long>(std::floor(row));
    // Negative rows round away from zero, so bars stay equally long across row 0. With 32 rows a
    // bar, row 35 is in bar 2, row -1 and row -32 are both in bar 0, and row -33 is in bar -1.
    const long long bar = (whole >= 0 ? whole / rowsPerBar : -((-whole + rowsPerBar - 1) / rowsPerBar)) + 1;
    // The remainder is brought into 0 to rowsPerBar - 1 even for negative rows: row -1 gives 31,
    // which at 8 rows a beat reads "0.4".
    const long long beatRows = ((whole % rowsPerBar) + rowsPerBar) % rowsPerBar;
    return std::to_string(bar) + "." + std::to_string(beatRows / tempo.rowsPerBeat + 1);
}

std::string timeText(double row, double rowsPerSecond)
{
    const double seconds = row / rowsPerSecond;
    // Rounded to whole hundredths before it is split, so that 59.996 seconds becomes 6000 and
    // reads "01:00.00", never "00:60.00".
    const long long centis = std::llround(std::fabs(seconds) * 100.0);
    char text[48];
    // The minus needs a rounded value above zero, so -0.004 seconds reads "00:00.00". Minutes are
    // not wrapped into hours.
    std::snprintf(text, sizeof text, "%s%02lld:%02lld.%02lld", seconds < 0 && centis > 0 ? "-" : "", centis / 6000,
                  centis / 100 % 60, centis % 100);
    return text;
}

double wrapIntoLoop(double row, double from, double to)
{
    // An empty or reversed loop leaves the row alone, which also keeps fmod from a zero divisor.
    // Rows before `from` play on into the loop.
    if (!(from < to) || row < to) return row;
    // What the row ran past the end is kept: in a loop from 4 to 12, row 21 becomes 4 + fmod(17,
    // 8) = 5. The result is always below `to`.
    return from + std::fmod(row - from, to - from);
}

int shaderLogLine(const std::string& log)
{
    static const std::regex mesa(R"((\d+):(\d+)\(\d+\))");
    static const std::regex other(R"(ERROR: (\d+):(\d+):)");
    std::smatch match;
    // The form with the column in brackets is tried over the whole log first, the "ERROR:" form
    // only if that is found nowhere. In both, the second group is the line: 12 in "0:12(3)".
    if (!std::regex_search(log, match, mesa) && !std::regex_search(log, match, other)) return 0;
    // A number too large for a line (the log quotes the shader's own #line) names none.
    const std::string digits = match[2].str();
    int line = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
    return error == std::errc() ? line : 0;
}
