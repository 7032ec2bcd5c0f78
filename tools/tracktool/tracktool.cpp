// tracktool: turns a plain-text show script (show_script.h) into track files, prints track
// files back as script text, and evaluates a track file at given rows.

#include "number_option.h"
#include "show_script.h"
#include "sync.h"
#include "usage_error.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The exit statuses: 1 when a file cannot be read or written or a script is wrong,
// usageErrorStatus (2) when the command line is.
constexpr int failed = 1;

int refuse(const std::string& message)
{
    return reportUsageError("tracktool", message);
}

bool isDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct CompileArguments {
    std::string scriptPath;
    std::string outDir;
    std::string base = "sync";
};

int runCompile(const CompileArguments& arguments)
{
    const std::string& base = arguments.base;
    if (base.empty() || base.find('/') != std::string::npos) {
        return refuse("the base name must be non-empty and must not contain '/'");
    }
    const std::string& scriptPath = arguments.scriptPath;
    const std::string& outDir = arguments.outDir;

    std::string text;
    if (!readWholeFile(scriptPath, text)) {
        std::fprintf(stderr, "tracktool: cannot read %s: %s\n", scriptPath.c_str(), std::strerror(errno));
        return failed;
    }
    std::vector<ScriptTrack> sections;
    ScriptError error;
    if (!parseShowScript(text, base, sections, error)) {
        std::fprintf(stderr, "%s:%d: %s\n", scriptPath.c_str(), error.line, error.message.c_str());
        return failed;
    }

    if (!isDirectory(outDir) && mkdir(outDir.c_str(), 0777) != 0) {
        std::fprintf(stderr, "tracktool: cannot create directory %s: %s\n", outDir.c_str(), std::strerror(errno));
        return failed;
    }
    for (const ScriptTrack& section : sections) {
        const std::string outPath = outDir + "/" + base + "_" + section.name + ".track";
        const std::string bytes = encodeTrackFile(section.keys);
        std::FILE* file = std::fopen(outPath.c_str(), "wb");
        if (file == nullptr) {
            std::fprintf(stderr, "tracktool: cannot write %s: %s\n", outPath.c_str(), std::strerror(errno));
            return failed;
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        const bool closed = std::fclose(file) == 0;
        if (!written || !closed) {
            std::fprintf(stderr, "tracktool: cannot write %s: %s\n", outPath.c_str(), std::strerror(errno));
            return failed;
        }
    }
    return 0;
}

// Reads a track file as the show would; false (with a message) when it cannot be opened.
bool loadForTool(const std::string& path, std::vector<TrackKey>& keys)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "tracktool: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat info;
    const bool sized = fstat(fileno(file), &info) == 0;
    if (sized && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        std::fprintf(stderr, "tracktool: %s is a directory\n", path.c_str());
        return false;
    }
    TrackFileReport report;
    const FileIo io = standardFileIo();
    const int result = readTrackKeys(io, file, keys, &report);
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (result != 0) {
        std::fprintf(stderr, "tracktool: %s: out of memory\n", path.c_str());
        return false;
    }
    if (readError) {
        std::fprintf(stderr, "tracktool: cannot read %s\n", path.c_str());
        return false;
    }
    const char* p = path.c_str();
    if (report.countMissing) {
        std::fprintf(stderr, "tracktool: %s: note: the file is shorter than its 4-byte key count; it holds no keys\n",
                     p);
    } else if (report.announcedCount < 0) {
        std::fprintf(stderr, "tracktool: %s: note: negative key count %d; it holds no keys\n", p,
                     report.announcedCount);
    } else if (report.endedEarly) {
        std::fprintf(
            stderr,
            "tracktool: %s: note: the file ends after %d of the %d keys its count announces; it holds those %d\n", p,
            report.keysRead, report.announcedCount, report.keysRead);
    } else if (sized && report.announcedCount >= 0) {
        const long long expected = 4 + 9LL * report.announcedCount;
        if (static_cast<long long>(info.st_size) > expected) {
            std::fprintf(stderr, "tracktool: %s: note: %lld bytes after the last key are ignored\n", p,
                         static_cast<long long>(info.st_size) - expected);
        }
    }
    if (report.keysDropped > 0) {
        std::fprintf(stderr,
                     "tracktool: %s: note: %d keys dropped because their row does not come after the previous key's\n",
                     p, report.keysDropped);
    }
    return true;
}

// The track name for a file: NAME in BASE_NAME.track, else the file name without its extension.
std::string trackNameOfFile(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string suffix = ".track";
    if (fileName.size() > suffix.size() &&
        fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0) {
        const std::string stem = fileName.substr(0, fileName.size() - suffix.size());
        const std::size_t underscore = stem.find('_');
        if (underscore != std::string::npos && underscore > 0 && underscore + 1 < stem.size())
            return stem.substr(underscore + 1);
        return stem;
    }
    const std::size_t dot = fileName.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

int runDump(const std::string& path)
{
    std::vector<TrackKey> keys;
    if (!loadForTool(path, keys)) return failed;
    const std::string name = trackNameOfFile(path);
    if (const char* problem = trackNameProblem(name)) {
        std::fprintf(stderr, "tracktool: %s: note: %s; the header below will not compile\n", path.c_str(), problem);
    }
    std::fputs(formatScriptTrack(name, keys).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : failed;
}

struct EvalArguments {
    std::string path;
    std::vector<std::string> rows;
};

int runEval(const EvalArguments& arguments)
{
    std::vector<double> rows;
    for (const std::string& token : arguments.rows) {
        // Any finite row: the track holds its first or last value beyond its keys.
        double row = 0.0;
        const std::string problem = readNumberOption(token, NumberRange{}, row);
        if (!problem.empty()) return refuse("row " + problem);
        rows.push_back(row);
    }
    Track track;
    if (!loadForTool(arguments.path, track.keys)) return failed;
    track.keyCount = static_cast<int32_t>(track.keys.size());
    for (const double row : rows) std::printf("%.17g\n", trackValue(&track, row));
    return std::fflush(stdout) == 0 ? 0 : failed;
}

// A word that strtod reads whole and that starts with a minus: "-1", "-.5", "-inf", "-nan".
bool isNegativeNumberWord(const std::string& word)
{
    if (word.size() < 2 || word[0] != '-' || word[1] == '-') return false;
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    return end == word.c_str() + word.size();
}

// The command line as CLI11 is to read it. CLI11 takes a word of a minus and a letter or a
// point for short options, so the rows "-inf", "-nan" or "-.5" of eval would be refused as
// options it does not know ("rows is required"); and it takes no "--" once a row is read. eval
// has no option of its own but --help: when its words hold a row with a minus or a "--", and no
// help is asked for before that "--", all of them are marked as arguments with one "--" before
// them.
std::vector<std::string> wordsToParse(int argc, char** argv)
{
    std::vector<std::string> words(argv, argv + argc);
    if (words.size() < 2 || words[1] != "eval") return words;
    const auto rows = words.begin() + 2;
    const auto marked = std::find(rows, words.end(), "--");
    const bool help =
        std::any_of(rows, marked, [](const std::string& word) { return word == "-h" || word == "--help"; });
    const bool minus = std::any_of(rows, words.end(), isNegativeNumberWord);
    if (help || (marked == words.end() && !minus)) return words;
    if (marked != words.end()) words.erase(marked);
    words.insert(words.begin() + 2, "--");
    return words;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app("Turns a plain-text show script into track files, prints track files back as script text, "
                 "and evaluates a track file at given rows.",
                 "tracktool");
    app.set_version_flag("--version", std::string("tracktool ") + PLANETSHOW_VERSION);
    app.require_subcommand(1);

    CompileArguments compile;
    CLI::App* compileCommand =
        app.add_subcommand("compile", "writes each [track] section of the script as OUTDIR/NAME_<track>.track");
    compileCommand->add_option("script", compile.scriptPath, "the show script")->type_name("SHOW.txt")->required();
    compileCommand->add_option("outdir", compile.outDir, "the folder for the track files, made if missing")
        ->type_name("OUTDIR")
        ->required();
    compileCommand->add_option("--base", compile.base, "the file names' first part (default \"sync\")")
        ->type_name("NAME");

    std::string dumpPath;
    CLI::App* dumpCommand = app.add_subcommand("dump", "prints the keys of a track file in script notation");
    dumpCommand->add_option("file", dumpPath, "the track file")->type_name("FILE.track")->required();

    EvalArguments eval;
    CLI::App* evalCommand = app.add_subcommand("eval", "prints the track's value at each row");
    evalCommand->add_option("file", eval.path, "the track file")->type_name("FILE.track")->required();
    evalCommand->add_option("rows", eval.rows, "rows, fractional ones too")->type_name("ROW")->required();

    std::vector<std::string> words = wordsToParse(argc, argv);
    std::vector<char*> wordPointers;
    for (std::string& word : words) wordPointers.push_back(word.data());
    try {
        app.parse(static_cast<int>(wordPointers.size()), wordPointers.data());
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : failed;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        return std::fflush(stdout) == 0 ? 0 : failed;
    } catch (const CLI::ParseError& problem) {
        // CLI11 would only say that a command is missing.
        if (argc > 1 && argv[1][0] != '-') {
            try {
                app.get_subcommand(argv[1]);
            } catch (const CLI::OptionNotFound&) {
                return refuse(std::string("unknown command \"") + argv[1] + "\"");
            }
        }
        return refuse(problem.what());
    }
    if (compileCommand->parsed()) return runCompile(compile);
    if (dumpCommand->parsed()) return runDump(dumpPath);
    return runEval(eval);
}
