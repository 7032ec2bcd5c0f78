// tracktool: turns a plain-text show script into track files, prints track files back as
// script text, and evaluates a track file at given rows.
//
// Script:
//   # comment to end of line ('#' anywhere starts one); blank lines are ignored
//   [cam.rot]              a section header names a track
//   0    0.0   linear      row (int32), value (float), interpolation
// Interpolation is step, linear, smooth or ramp (any letter case) or a number 0..255.
// Values are anything strtof reads (decimal, exponent, hex float, inf), or nan, or
// nan(0xPAYLOAD) with the 23 mantissa bits of a NaN, so every float can be written exactly.

#include "sync.h"

#include <CLI/CLI.hpp>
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
    "       tracktool dump FILE.track\n"
    "       tracktool eval FILE.track ROW...\n";

// The exit statuses: 1 when a file cannot be read or written or a script is wrong, 2 when the
// command line is.
constexpr int failed = 1;
constexpr int usageError = 2;

int reportUsageError(const std::string& message)
{
    std::fprintf(stderr, "tracktool: %s\n%sTry 'tracktool --help' for more information.\n", message.c_str(),
                 usageText);
    return usageError;
}

const char* const interpolationNames[] = {"step", "linear", "smooth", "ramp"};

// The longest file name the system accepts for one path component.
constexpr std::size_t maxFileNameLength = 255;

struct Section {
    std::string name;
    int line = 0;
    std::vector<TrackKey> keys;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string lowerCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Why `name` cannot be a track name, or nullptr when it can. Names become file names, so
// path separators and the directory names "." and ".." are refused.
const char* trackNameProblem(const std::string& name)
{
    if (name.empty()) return "empty track name";
    if (name == "." || name == "..") return "track name \".\" or \"..\" is not allowed";
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/') return "track name must not contain '/'";
        if (c == '[' || c == ']' || c == '#') return "track name must not contain '[', ']' or '#'";
        if (isBlank(c) || u < 0x20 || u == 0x7f) return "track name must not contain blanks or control characters";
    }
    return nullptr;
}

bool parseRow(const std::string& token, int32_t& row)
{
    if (token.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(token.c_str(), &end, 10);
    if (end != token.c_str() + token.size() || errno == ERANGE) return false;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    row = static_cast<int32_t>(value);
    return true;
}

// Reads a float from the whole token; nullptr on success, else what is wrong.
const char* parseValue(const std::string& token, float& value)
{
    const std::string lower = lowerCase(token);
    std::size_t at = 0;
    bool negative = false;
    if (!lower.empty() && (lower[0] == '+' || lower[0] == '-')) {
        negative = lower[0] == '-';
        at = 1;
    }
    if (lower.compare(at, 3, "nan") == 0) {
        uint32_t payload = 0x400000;  // the quiet bit alone: the usual NaN
        const std::string rest = lower.substr(at + 3);
        if (!rest.empty()) {
            if (rest.size() < 5 || rest.compare(0, 3, "(0x") != 0 || rest.back() != ')') return "bad NaN payload (use nan(0xHHHHHH))";
            const std::string digits = rest.substr(3, rest.size() - 4);
            if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789abcdef") != std::string::npos) {
                return "bad NaN payload (use nan(0xHHHHHH))";
            }
            payload = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
            if (payload == 0 || payload > 0x7fffff) return "NaN payload must be 0x000001 to 0x7fffff";
        }
        const uint32_t bits = (negative ? 0x80000000u : 0u) | 0x7f800000u | payload;
        std::memcpy(&value, &bits, sizeof value);
        return nullptr;
    }
    if (token.empty()) return "missing value";
    errno = 0;
    char* end = nullptr;
    const float parsed = std::strtof(token.c_str(), &end);
    if (end != token.c_str() + token.size()) return "value is not a number";
    if (errno == ERANGE && std::isinf(parsed)) return "value out of range for a float";
    value = parsed;
    return nullptr;
}

bool parseInterpolation(const std::string& token, int32_t& interpolation)
{
    const std::string lower = lowerCase(token);
    for (int32_t i = 0; i < 4; ++i) {
        if (lower == interpolationNames[i]) {
            interpolation = i;
            return true;
        }
    }
    if (token.empty() || token.size() > 3 || token.find_first_not_of("0123456789") != std::string::npos) return false;
    const int number = std::atoi(token.c_str());
    if (number > 255) return false;
    interpolation = number;
    return true;
}

std::string formatValue(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const char* sign = (bits & 0x80000000u) != 0 ? "-" : "";
    char text[64];
    if (std::isnan(value)) {
        const uint32_t payload = bits & 0x7fffffu;
        if (payload == 0x400000) {
            std::snprintf(text, sizeof text, "%snan", sign);
        } else {
            std::snprintf(text, sizeof text, "%snan(0x%06x)", sign, static_cast<unsigned>(payload));
        }
        return text;
    }
    if (std::isinf(value)) return std::string(sign) + "inf";
    // The shortest decimal text that reads back as the same float; 9 digits always do.
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, static_cast<double>(value));
        const float back = std::strtof(text, nullptr);
        if (std::memcmp(&back, &value, sizeof back) == 0) break;
    }
    return text;
}

std::string formatInterpolation(int32_t interpolation)
{
    if (interpolation >= 0 && interpolation < 4) return interpolationNames[interpolation];
    return std::to_string(interpolation);
}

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

void putLittleEndian(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xffu);
}

std::string encodeTrack(const std::vector<TrackKey>& keys)
{
    std::string bytes;
    putLittleEndian(bytes, static_cast<uint32_t>(keys.size()), 4);
    for (const TrackKey& key : keys) {
        uint32_t valueBits = 0;
        std::memcpy(&valueBits, &key.value, sizeof valueBits);
        putLittleEndian(bytes, static_cast<uint32_t>(key.row), 4);
        putLittleEndian(bytes, valueBits, 4);
        putLittleEndian(bytes, static_cast<uint32_t>(key.interpolation), 1);
    }
    return bytes;
}

// Parses the script; on the first error prints "PATH:LINE: message" and returns false.
bool parseScript(const std::string& path, const std::string& text, const std::string& base, std::vector<Section>& sections)
{
    auto fail = [&](int line, const std::string& message) {
        std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), line, message.c_str());
        return false;
    };
    std::size_t start = 0;
    int line = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(start, end - start);
        start = end + 1;
        line += 1;

        if (content.find('\0') != std::string::npos) return fail(line, "NUL byte in the script");
        const std::size_t hash = content.find('#');
        if (hash != std::string::npos) content.resize(hash);
        std::vector<std::string> fields;
        std::size_t at = 0;
        while (at < content.size()) {
            while (at < content.size() && isBlank(content[at])) ++at;
            std::size_t fieldEnd = at;
            while (fieldEnd < content.size() && !isBlank(content[fieldEnd])) ++fieldEnd;
            if (fieldEnd > at) fields.push_back(content.substr(at, fieldEnd - at));
            at = fieldEnd;
        }
        if (fields.empty()) continue;

        if (fields[0][0] == '[') {
            const std::string& header = fields[0];
            if (fields.size() != 1 || header.size() < 2 || header.back() != ']') {
                return fail(line, "malformed section header (expected [name])");
            }
            const std::string name = header.substr(1, header.size() - 2);
            if (const char* problem = trackNameProblem(name)) return fail(line, problem);
            const std::string fileName = base + "_" + name + ".track";
            if (fileName.size() > maxFileNameLength) {
                return fail(line, "track name too long: the file name " + base + "_<name>.track would exceed " +
                                      std::to_string(maxFileNameLength) + " characters");
            }
            for (const Section& section : sections) {
                if (section.name == name) {
                    return fail(line, "track \"" + name + "\" already defined on line " + std::to_string(section.line));
                }
            }
            Section section;
            section.name = name;
            section.line = line;
            sections.push_back(section);
            continue;
        }

        if (sections.empty()) return fail(line, "key before the first [track] header");
        if (fields.size() != 3) {
            return fail(line, "expected 3 fields (row value interpolation), found " + std::to_string(fields.size()));
        }
        TrackKey key;
        if (!parseRow(fields[0], key.row)) return fail(line, "row \"" + fields[0] + "\" is not a 32-bit integer");
        if (const char* problem = parseValue(fields[1], key.value)) return fail(line, std::string(problem) + ": \"" + fields[1] + "\"");
        if (!parseInterpolation(fields[2], key.interpolation)) {
            return fail(line, "interpolation \"" + fields[2] + "\" is not step, linear, smooth, ramp or a number 0..255");
        }
        std::vector<TrackKey>& keys = sections.back().keys;
        if (!keys.empty() && key.row <= keys.back().row) {
            return fail(line, "row " + std::to_string(key.row) + " does not come after the previous row " +
                                  std::to_string(keys.back().row));
        }
        keys.push_back(key);
    }
    return true;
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
        return reportUsageError("the base name must be non-empty and must not contain '/'");
    }
    const std::string& scriptPath = arguments.scriptPath;
    const std::string& outDir = arguments.outDir;

    std::string text;
    if (!readWholeFile(scriptPath, text)) {
        std::fprintf(stderr, "tracktool: cannot read %s: %s\n", scriptPath.c_str(), std::strerror(errno));
        return failed;
    }
    std::vector<Section> sections;
    if (!parseScript(scriptPath, text, base, sections)) return failed;

    if (!isDirectory(outDir) && mkdir(outDir.c_str(), 0777) != 0) {
        std::fprintf(stderr, "tracktool: cannot create directory %s: %s\n", outDir.c_str(), std::strerror(errno));
        return failed;
    }
    for (const Section& section : sections) {
        const std::string outPath = outDir + "/" + base + "_" + section.name + ".track";
        const std::string bytes = encodeTrack(section.keys);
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

int runDump(const std::string& path)
{
    std::vector<TrackKey> keys;
    if (!loadForTool(path, keys)) return failed;
    const std::string name = trackNameOfFile(path);
    if (const char* problem = trackNameProblem(name)) {
        std::fprintf(stderr, "tracktool: %s: note: %s; the header below will not compile\n", path.c_str(), problem);
    }
    std::printf("[%s]\n", name.c_str());
    for (const TrackKey& key : keys) {
        std::printf("%-11d %-16s %s\n", key.row, formatValue(key.value).c_str(), formatInterpolation(key.interpolation).c_str());
    }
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
        char* end = nullptr;
        const double row = std::strtod(token.c_str(), &end);
        if (token.empty() || end != token.c_str() + token.size()) {
            return reportUsageError("row \"" + token + "\" is not a number");
        }
        rows.push_back(row);
    }
    Track track;
    if (!loadForTool(arguments.path, track.keys)) return failed;
    track.keyCount = static_cast<int32_t>(track.keys.size());
    for (const double row : rows) std::printf("%.17g\n", trackValue(&track, row));
    return std::fflush(stdout) == 0 ? 0 : failed;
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

    try {
        app.parse(argc, argv);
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
                return reportUsageError(std::string("unknown command \"") + argv[1] + "\"");
            }
        }
        return reportUsageError(problem.what());
    }
    if (compileCommand->parsed()) return runCompile(compile);
    if (dumpCommand->parsed()) return runDump(dumpPath);
    return runEval(eval);
}
