// tracktool: turns a plain-text show script (show_script.h) into track files, prints track
// files back as script text, and evaluates a track file at given rows.

#include "show_script.h"
#include "sync.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const usageText =
    "usage: tracktool compile SHOW.txt OUTDIR [--base NAME]\n"
    "           writes each [track] section of the script as OUTDIR/NAME_<track>.track\n"
    "           (NAME defaults to \"sync\")\n"
    "       tracktool dump FILE.track\n"
    "           prints the keys of a track file in script notation\n"
    "       tracktool eval FILE.track ROW...\n"
    "           prints the track's value at each row\n";

bool readWholeFile(const std::string& path, std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool isDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int runCompile(const std::vector<std::string>& args)
{
    std::vector<std::string> positional;
    std::string base = "sync";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--base") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "tracktool: --base needs a name\n");
                return 1;
            }
            base = args[++i];
        } else if (args[i].rfind("--base=", 0) == 0) {
            base = args[i].substr(7);
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            std::fprintf(stderr, "tracktool: unknown option %s\n%s", args[i].c_str(), usageText);
            return 1;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "tracktool: compile takes SHOW.txt and OUTDIR\n%s", usageText);
        return 1;
    }
    if (base.empty() || base.find('/') != std::string::npos) {
        std::fprintf(stderr, "tracktool: the base name must be non-empty and must not contain '/'\n");
        return 1;
    }
    const std::string& scriptPath = positional[0];
    const std::string& outDir = positional[1];

    std::string text;
    if (!readWholeFile(scriptPath, text)) {
        std::fprintf(stderr, "tracktool: cannot read %s: %s\n", scriptPath.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<ScriptTrack> sections;
    ScriptError error;
    if (!parseShowScript(text, base, sections, error)) {
        std::fprintf(stderr, "%s:%d: %s\n", scriptPath.c_str(), error.line, error.message.c_str());
        return 1;
    }

    if (!isDirectory(outDir) && mkdir(outDir.c_str(), 0777) != 0) {
        std::fprintf(stderr, "tracktool: cannot create directory %s: %s\n", outDir.c_str(), std::strerror(errno));
        return 1;
    }
    for (const ScriptTrack& section : sections) {
        const std::string outPath = outDir + "/" + base + "_" + section.name + ".track";
        const std::string bytes = encodeTrackFile(section.keys);
        std::FILE* file = std::fopen(outPath.c_str(), "wb");
        if (file == nullptr) {
            std::fprintf(stderr, "tracktool: cannot write %s: %s\n", outPath.c_str(), std::strerror(errno));
            return 1;
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        const bool closed = std::fclose(file) == 0;
        if (!written || !closed) {
            std::fprintf(stderr, "tracktool: cannot write %s: %s\n", outPath.c_str(), std::strerror(errno));
            return 1;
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
        std::fprintf(stderr, "tracktool: %s: note: the file is shorter than its 4-byte key count; it holds no keys\n", p);
    } else if (report.announcedCount < 0) {
        std::fprintf(stderr, "tracktool: %s: note: negative key count %d; it holds no keys\n", p, report.announcedCount);
    } else if (report.endedEarly) {
        std::fprintf(stderr, "tracktool: %s: note: the file ends after %d of the %d keys its count announces; it holds those %d\n",
                     p, report.keysRead, report.announcedCount, report.keysRead);
    } else if (sized && report.announcedCount >= 0) {
        const long long expected = 4 + 9LL * report.announcedCount;
        if (static_cast<long long>(info.st_size) > expected) {
            std::fprintf(stderr, "tracktool: %s: note: %lld bytes after the last key are ignored\n", p,
                         static_cast<long long>(info.st_size) - expected);
        }
    }
    if (report.keysDropped > 0) {
        std::fprintf(stderr, "tracktool: %s: note: %d keys dropped because their row does not come after the previous key's\n",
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
    if (fileName.size() > suffix.size() && fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0) {
        const std::string stem = fileName.substr(0, fileName.size() - suffix.size());
        const std::size_t underscore = stem.find('_');
        if (underscore != std::string::npos && underscore > 0 && underscore + 1 < stem.size()) return stem.substr(underscore + 1);
        return stem;
    }
    const std::size_t dot = fileName.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

int runDump(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "tracktool: dump takes one FILE.track\n%s", usageText);
        return 1;
    }
    std::vector<TrackKey> keys;
    if (!loadForTool(args[0], keys)) return 1;
    const std::string name = trackNameOfFile(args[0]);
    if (const char* problem = trackNameProblem(name)) {
        std::fprintf(stderr, "tracktool: %s: note: %s; the header below will not compile\n", args[0].c_str(), problem);
    }
    std::fputs(formatScriptTrack(name, keys).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int runEval(const std::vector<std::string>& args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "tracktool: eval takes FILE.track and at least one ROW\n%s", usageText);
        return 1;
    }
    std::vector<double> rows;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& token = args[i];
        char* end = nullptr;
        const double row = std::strtod(token.c_str(), &end);
        if (token.empty() || end != token.c_str() + token.size()) {
            std::fprintf(stderr, "tracktool: row \"%s\" is not a number\n", token.c_str());
            return 1;
        }
        rows.push_back(row);
    }
    Track track;
    if (!loadForTool(args[0], track.keys)) return 1;
    track.keyCount = static_cast<int32_t>(track.keys.size());
    for (const double row : rows) std::printf("%.17g\n", trackValue(&track, row));
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) {
        std::fputs(usageText, stderr);
        return 1;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(usageText, stdout);
        return 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "compile") return runCompile(args);
    if (command == "dump") return runDump(args);
    if (command == "eval") return runEval(args);
    std::fprintf(stderr, "tracktool: unknown command \"%s\"\n%s", command.c_str(), usageText);
    return 1;
}
