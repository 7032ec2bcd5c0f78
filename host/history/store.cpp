/*
 * Turns a history checkpoint into one file and back, and keeps the folder of such files under a
 * size. A write packs the image with zstd and puts a checksummed header before it; the name comes
 * from frame and key, so a lookup opens one path and never searches the folder. A caller can first
 * ask for the digest, which costs only the header, and then for the whole entry with that digest,
 * which is computed again over the unpacked data. Both reads renew the file's write time, and
 * pruning removes entries in the order of that time.
 */
#include "history/store.h"

#include <unistd.h>
#include <xxhash.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Eight characters without a closing zero, so it is written and compared by sizeof and never as a
// C string. takeHeader refuses a file that starts otherwise, so a change to the header's layout
// needs another value here.
constexpr char entryMagic[8] = {'P', 'S', 'H', 'I', 'S', 'T', '0', '3'};
constexpr const char* entrySuffix = ".checkpoint";
constexpr size_t frameDigits = 12;
constexpr size_t keyDigits = 32;
constexpr int compressionLevel = 1;                     // fast: a checkpoint is written every few frames of the bake
constexpr auto abandonedAfter = std::chrono::hours(1);  // a temporary file this old lost its writer

bool readFile(const fs::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Written under a name no other writer uses and renamed over the target: a reader sees the
// whole file or none, and writers at once never write into one another's file.
bool writeFileAtomically(const fs::path& path, const std::string& bytes)
{
    // The process id tells programs apart and the atomic serial tells the threads and writes of
    // one program apart, so both are needed in the name.
    static std::atomic<uint64_t> serial{0};
    const fs::path temporary =
        path.string() + ".tmp" + std::to_string(getpid()) + "." + std::to_string(serial.fetch_add(1));
    {
        // The stream lives in a scope of its own so that the file is closed before the rename
        // gives it its final name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
            out.close();
            std::error_code ec;
            fs::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (!ec) return true;
    // Its own error: removing the temporary would clear the rename's.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
}

template <typename T>
void put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Moves `at` on only when the whole value was there. Testing in.size() < at first keeps the
// unsigned subtraction from wrapping; with 10 bytes and `at` at 8, an 8-byte value is refused
// because 2 are left.
template <typename T>
bool take(const std::string& in, size_t& at, T& value)
{
    if (in.size() < at || in.size() - at < sizeof value) return false;
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

bool takeCaptions(const std::string& in, size_t& at, CaptionState& c)
{
    return take(in, at, c.previousTextIndex) && take(in, at, c.shownTextIndex) && take(in, at, c.width) &&
        take(in, at, c.height);
}

// An entry's header: what it is (magic, key, frame, side), the digest of its history, its
// captions, the sizes of its image, and a checksum of all that.
struct EntryHeader {
    Digest key;
    int64_t frame = 0;
    int32_t side = 0;
    Digest bytes;
    CaptionState captions;
    uint64_t imageBytes = 0;
    uint64_t packedBytes = 0;
};

// The fields go out one by one and not as the struct, so no padding gets into the file. Their
// order is the one takeHeader reads, and the checksum comes last because it covers all the bytes
// before it.
std::string headerBytes(const EntryHeader& header)
{
    std::string out(entryMagic, sizeof entryMagic);
    put(out, header.key);
    put(out, header.frame);
    put(out, header.side);
    put(out, header.bytes);
    out += captionStateBytes(header.captions);
    put(out, header.imageBytes);
    put(out, header.packedBytes);
    put(out, XXH3_64bits(out.data(), out.size()));
    return out;
}

// Measured once from a default header; this relies on captionStateBytes giving the same length for
// every caption state.
const size_t headerSize = headerBytes({}).size();

// The header at the start of `in`, when it is whole, of this form and of the entry asked for.
std::optional<EntryHeader> takeHeader(const std::string& in, const Digest& key, int64_t frame, int side)
{
    // The size test must come first, as the magic and the checksum are read from the first
    // headerSize bytes. Below, imageBytes has to match the side asked for, so the size a reader
    // later allocates follows from its own request and not from the file.
    if (in.size() < headerSize || std::memcmp(in.data(), entryMagic, sizeof entryMagic) != 0) return std::nullopt;
    uint64_t checksum = 0;
    std::memcpy(&checksum, in.data() + headerSize - sizeof checksum, sizeof checksum);
    if (checksum != XXH3_64bits(in.data(), headerSize - sizeof checksum)) return std::nullopt;
    EntryHeader header;
    size_t at = sizeof entryMagic;
    const bool read = take(in, at, header.key) && take(in, at, header.frame) && take(in, at, header.side) &&
        take(in, at, header.bytes) && takeCaptions(in, at, header.captions) && take(in, at, header.imageBytes) &&
        take(in, at, header.packedBytes);
    if (!read || header.key != key || header.frame != frame || header.side != side ||
        header.imageBytes != checkpointBytes(side))
        return std::nullopt;
    return header;
}

// The zeros in front give the names one length: frame 42 gives "000000000042", then come a dash,
// the 32 digits of the key and the suffix, 56 characters in all.
std::string entryName(const Digest& key, int64_t frame)
{
    char digits[frameDigits + 1];
    std::snprintf(digits, sizeof digits, "%012lld", static_cast<long long>(frame));
    return std::string(digits) + "-" + digestText(key) + entrySuffix;
}

// True for the names entryName gives.
bool isEntryName(const std::string& name)
{
    const size_t size = frameDigits + 1 + keyDigits + std::strlen(entrySuffix);
    if (name.size() != size || name.compare(size - std::strlen(entrySuffix), std::string::npos, entrySuffix) != 0 ||
        name[frameDigits] != '-')
        return false;
    // The first character that is no decimal digit must be the dash at 12, and the first one after
    // it that is no lower-case hexadecimal digit must be the suffix's dot at 45.
    return name.find_first_not_of("0123456789") == frameDigits &&
        name.find_first_not_of("0123456789abcdef", frameDigits + 1) == size - std::strlen(entrySuffix);
}

// True for the names writeFileAtomically gives an entry's file while it is being written: an
// entry's name followed by ".tmp". Other files in the folder are not this cache's to remove.
bool isTemporaryName(const std::string& name)
{
    const size_t size = frameDigits + 1 + keyDigits + std::strlen(entrySuffix);
    return name.size() > size && isEntryName(name.substr(0, size)) && name.compare(size, 4, ".tmp") == 0;
}

// Used now: the last to be pruned.
void touch(const fs::path& path)
{
    // The error is dropped: the entry has been read by then, and only its place in the pruning
    // order depends on this.
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
}

}  // namespace

std::string historyCacheRoot()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative path is passed over and HOME is tried next. An empty result turns the cache off,
    // since the functions below return at once on an empty root.
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/planetshow/history";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/planetshow/history";
    return {};
}

bool writeCachedCheckpoint(const std::string& root, const Digest& key, const Digest& bytes,
                           const HistoryCheckpoint& checkpoint)
{
    if (root.empty() || checkpoint.latestImage.size() != checkpointBytes(checkpoint.side)) return false;
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return false;
    std::string packed(ZSTD_compressBound(checkpoint.latestImage.size()), '\0');
    const size_t packedBytes = ZSTD_compress(packed.data(), packed.size(), checkpoint.latestImage.data(),
                                             checkpoint.latestImage.size(), compressionLevel);
    if (ZSTD_isError(packedBytes) != 0) return false;
    packed.resize(packedBytes);
    EntryHeader header;
    header.key = key;
    header.frame = checkpoint.frame;
    header.side = checkpoint.side;
    header.bytes = bytes;
    header.captions = checkpoint.captions;
    header.imageBytes = checkpoint.latestImage.size();
    header.packedBytes = packedBytes;
    return writeFileAtomically(fs::path(root) / entryName(key, checkpoint.frame), headerBytes(header) + packed);
}

std::optional<Digest> cachedCheckpointBytes(const std::string& root, const Digest& key, int64_t frame, int side)
{
    if (root.empty()) return std::nullopt;
    const fs::path path = fs::path(root) / entryName(key, frame);
    std::ifstream in(path, std::ios::binary);
    std::string bytes(headerSize, '\0');
    // A file shorter than a header fails this read. The image is not looked at, so damage there
    // shows only in readCachedCheckpoint.
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    const auto header = takeHeader(bytes, key, frame, side);
    if (!header) return std::nullopt;
    touch(path);
    return header->bytes;
}

std::optional<HistoryCheckpoint> readCachedCheckpoint(const std::string& root, const Digest& key, const Digest& bytes,
                                                      int64_t frame, int side)
{
    if (root.empty()) return std::nullopt;
    const fs::path path = fs::path(root) / entryName(key, frame);
    std::string file;
    if (!readFile(path, file)) return std::nullopt;
    const auto header = takeHeader(file, key, frame, side);
    // What follows the header must be exactly the packed image, so a shortened or lengthened file
    // stops here. The subtraction cannot wrap, because takeHeader has already required headerSize
    // bytes.
    if (!header || header->bytes != bytes || file.size() - headerSize != header->packedBytes) return std::nullopt;
    HistoryCheckpoint checkpoint;
    checkpoint.frame = frame;
    checkpoint.side = side;
    checkpoint.captions = header->captions;
    checkpoint.latestImage.resize(header->imageBytes);
    const size_t unpacked = ZSTD_decompress(checkpoint.latestImage.data(), checkpoint.latestImage.size(),
                                            file.data() + headerSize, header->packedBytes);
    if (ZSTD_isError(unpacked) != 0 || unpacked != header->imageBytes || checkpointDigest(checkpoint) != bytes)
        return std::nullopt;
    touch(path);
    return checkpoint;
}

void pruneHistoryCache(const std::string& root, uint64_t bound)
{
    if (root.empty()) return;
    struct Entry {
        fs::path path;
        fs::file_time_type used;
        uint64_t bytes = 0;
    };
    std::vector<Entry> entries;
    uint64_t total = 0;
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (const fs::directory_entry& item : fs::directory_iterator(root, ec)) {
        const std::string name = item.path().filename().string();
        std::error_code itemError;
        if (name.size() == 16 && name.find_first_not_of("0123456789abcdef") == std::string::npos &&
            item.is_directory(itemError)) {
            // A render's folder of the cache's older form: nothing reads it any more.
            fs::remove_all(item.path(), itemError);
        } else if (isTemporaryName(name) && item.is_regular_file(itemError)) {
            const auto written = item.last_write_time(itemError);
            if (!itemError && now - written > abandonedAfter) fs::remove(item.path(), itemError);
        } else if (isEntryName(name) && item.is_regular_file(itemError)) {
            Entry entry{item.path(), item.last_write_time(itemError), item.file_size(itemError)};
            if (itemError) continue;  // gone meanwhile: another program prunes too
            total += entry.bytes;
            entries.push_back(entry);
        }
    }
    if (total <= bound) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    // Oldest first, and no further than needed: with a bound of 100 and entries of 60, 50 and 30
    // from old to new, the total of 140 falls to 80 after the first and the loop stops.
    for (const Entry& entry : entries) {
        if (total <= bound) break;
        fs::remove(entry.path, ec);
        total -= entry.bytes;
    }
}
