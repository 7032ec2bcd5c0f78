#include "history_cache.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "gl.h"

namespace fs = std::filesystem;

namespace {

constexpr char checkpointMagic[8] = {'P', 'S', 'H', 'I', 'S', 'T', '0', '1'};
constexpr const char* keyFileName = "key";
constexpr const char* checkpointSuffix = ".checkpoint";

// FNV-1a, 64 bits: a digest to name folders by and a checksum against damaged files (the key
// itself is compared whole).
uint64_t fnv1a(const void* data, size_t size, uint64_t hash = 14695981039346656037ull)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string hex(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

bool readFile(const fs::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Written beside the target and renamed over it: a reader sees the whole file or none.
bool writeFileAtomically(const fs::path& path, const std::string& bytes)
{
    const fs::path temporary = path.string() + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

template <typename T>
void put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
bool take(const std::string& in, size_t& at, T& value)
{
    if (in.size() - at < sizeof value) return false;
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

std::string checkpointFileName(int64_t frame)
{
    char name[40];
    std::snprintf(name, sizeof name, "%012lld%s", static_cast<long long>(frame), checkpointSuffix);
    return name;
}

// The frame a checkpoint file's name gives, or -1 for any other name.
int64_t frameOfFileName(const std::string& name)
{
    const size_t digits = 12;
    if (name.size() != digits + std::strlen(checkpointSuffix) ||
        name.compare(digits, std::string::npos, checkpointSuffix) != 0)
        return -1;
    int64_t frame = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        frame = frame * 10 + (name[i] - '0');
    }
    return frame;
}

std::optional<HistoryCheckpoint> readCheckpointFile(const fs::path& path, int64_t frame, int side)
{
    std::string bytes;
    if (!readFile(path, bytes) || bytes.size() < sizeof checkpointMagic + sizeof(uint64_t)) return std::nullopt;
    const size_t body = bytes.size() - sizeof(uint64_t);
    uint64_t checksum = 0;
    std::memcpy(&checksum, bytes.data() + body, sizeof checksum);
    if (checksum != fnv1a(bytes.data(), body) ||
        std::memcmp(bytes.data(), checkpointMagic, sizeof checkpointMagic) != 0)
        return std::nullopt;
    HistoryCheckpoint checkpoint;
    size_t at = sizeof checkpointMagic;
    CaptionState& c = checkpoint.captions;
    const bool read = take(bytes, at, checkpoint.frame) && take(bytes, at, checkpoint.side) &&
        take(bytes, at, c.previousTextIndex) && take(bytes, at, c.shownTextIndex) && take(bytes, at, c.blackOrigin) &&
        take(bytes, at, c.blackPosition) && take(bytes, at, c.whiteOrigin) && take(bytes, at, c.whitePosition);
    if (!read || checkpoint.frame != frame || checkpoint.side != side || body - at != checkpointBytes(side))
        return std::nullopt;
    checkpoint.latestImage.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(body));
    return checkpoint;
}

void appendText(std::string& key, const char* label, const std::string& text)
{
    key += label;
    key += ' ' + std::to_string(text.size()) + '\n';
    key += text;
    key += '\n';
}

}  // namespace

std::string historyCacheRoot()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/planetshow/history";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/planetshow/history";
    return {};
}

std::string historyKey(const ShowTracks& tracks, const ShaderTextOf& textOf, int width, int height, double fps)
{
    std::string key = "planetshow release render history\n";
    char line[128];
    std::snprintf(line, sizeof line, "version %s\nsize %dx%d\nfps %.17g\n", PLANETSHOW_VERSION, width, height, fps);
    key += line;
    for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION}) {
        const auto* text = reinterpret_cast<const char*>(glGetString(name));
        appendText(key, "gl", text != nullptr ? text : "");
    }
    for (const ShowTrackEntry& entry : showTrackTable) {
        const Track* track = tracks.*entry.field;
        const size_t count = track == nullptr || track->keyCount <= 0
            ? 0
            : std::min(track->keys.size(), static_cast<size_t>(track->keyCount));
        std::string keys;
        for (size_t i = 0; i < count; ++i) {
            uint32_t bits = 0;
            std::memcpy(&bits, &track->keys[i].value, sizeof bits);
            std::snprintf(line, sizeof line, "%d %08x %d\n", track->keys[i].row, bits, track->keys[i].interpolation);
            keys += line;
        }
        appendText(key, entry.name, keys);
    }
    for (const ProgramEntry& entry : programTable) {
        appendText(key, "definitions", entry.definitions != nullptr ? entry.definitions : "");
        appendText(key, "vertex", entry.vertexSource != nullptr ? textOf(entry.vertexSource) : "");
        appendText(key, "fragment", textOf(entry.fragmentSource));
    }
    for (const char* font : {"gfx/CAMCORDER_INV.ttf", "gfx/CAMCORDER_REG.ttf"}) {
        std::string bytes;
        const bool read = readFile(font, bytes);
        std::snprintf(line, sizeof line, "%s %zu %s\n", read ? "font" : "no font", bytes.size(),
                      hex(fnv1a(bytes.data(), bytes.size())).c_str());
        key += line;
    }
    return key;
}

std::string historyCacheFolder(const std::string& root, const std::string& key, bool forWriting)
{
    if (root.empty()) return {};
    const fs::path folder = fs::path(root) / hex(fnv1a(key.data(), key.size()));
    const fs::path keyFile = folder / keyFileName;
    std::string stored;
    std::error_code ec;
    if (readFile(keyFile, stored)) {
        if (stored != key) return {};
    } else {
        if (!forWriting) return {};
        fs::create_directories(folder, ec);
        if (ec || !writeFileAtomically(keyFile, key)) return {};
    }
    // Used now: the last to be pruned.
    fs::last_write_time(keyFile, fs::file_time_type::clock::now(), ec);
    return folder.string();
}

bool writeCachedCheckpoint(const std::string& folder, const HistoryCheckpoint& checkpoint)
{
    if (folder.empty()) return false;
    std::string bytes(checkpointMagic, sizeof checkpointMagic);
    const CaptionState& c = checkpoint.captions;
    put(bytes, checkpoint.frame);
    put(bytes, checkpoint.side);
    put(bytes, c.previousTextIndex);
    put(bytes, c.shownTextIndex);
    put(bytes, c.blackOrigin);
    put(bytes, c.blackPosition);
    put(bytes, c.whiteOrigin);
    put(bytes, c.whitePosition);
    bytes.append(reinterpret_cast<const char*>(checkpoint.latestImage.data()), checkpoint.latestImage.size());
    put(bytes, fnv1a(bytes.data(), bytes.size()));
    return writeFileAtomically(fs::path(folder) / checkpointFileName(checkpoint.frame), bytes);
}

std::optional<HistoryCheckpoint> readCachedCheckpoint(const std::string& folder, int64_t frame, int side)
{
    if (folder.empty()) return std::nullopt;
    std::vector<int64_t> frames;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const int64_t found = frameOfFileName(entry.path().filename().string());
        if (found >= 0 && found <= frame) frames.push_back(found);
    }
    std::sort(frames.rbegin(), frames.rend());
    for (int64_t found : frames)
        if (auto checkpoint = readCheckpointFile(fs::path(folder) / checkpointFileName(found), found, side))
            return checkpoint;
    return std::nullopt;
}

void pruneHistoryCache(const std::string& root, uint64_t bound)
{
    if (root.empty()) return;
    struct Render {
        fs::path folder;
        fs::file_time_type used;
        uint64_t bytes = 0;
    };
    std::vector<Render> renders;
    uint64_t total = 0;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, ec)) {
        const std::string name = entry.path().filename().string();
        // Only the folders this cache makes: sixteen hexadecimal digits.
        if (name.size() != 16 || name.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        if (!entry.is_directory(ec)) continue;
        Render render{entry.path(), fs::last_write_time(entry.path() / keyFileName, ec), 0};
        if (ec) render.used = fs::file_time_type::min();
        for (const fs::directory_entry& file : fs::directory_iterator(entry.path(), ec))
            render.bytes += file.is_regular_file(ec) ? file.file_size(ec) : 0;
        total += render.bytes;
        renders.push_back(render);
    }
    std::sort(renders.begin(), renders.end(), [](const Render& a, const Render& b) { return a.used < b.used; });
    for (const Render& render : renders) {
        if (total <= bound) break;
        fs::remove_all(render.folder, ec);
        total -= render.bytes;
    }
}
