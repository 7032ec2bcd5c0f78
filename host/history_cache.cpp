/*
 * Keeps, for a release render, a chain of checkpoints from which the history of a frame can be
 * restored with few frames to draw. The frames are split into stretches, each beginning at a start
 * whose history is computed and going on through links one spacing apart; a link's key covers the
 * digest of the link before it and the track values between. After startChain, keyStarts builds
 * the stretches on first use, extendStretch follows links found in memory or on disk, and
 * advanceHistory draws on from there within a time budget. rekeyChain must follow a change of the
 * tracks, since links, head and pin are only as valid as their keys.
 */
#include "history_cache.h"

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

#include "gl.h"

namespace fs = std::filesystem;

namespace {

// The array has no closing zero, hence sizeof wherever it is used. An entry beginning with other
// bytes is refused by takeHeader and drawn anew.
constexpr char entryMagic[8] = {'P', 'S', 'H', 'I', 'S', 'T', '0', '2'};
constexpr const char* entrySuffix = ".checkpoint";
constexpr size_t frameDigits = 12;
constexpr size_t keyDigits = 32;
constexpr int compressionLevel = 1;                     // fast: a checkpoint is written every few frames of the bake
constexpr auto abandonedAfter = std::chrono::hours(1);  // a temporary file this old lost its writer

// XXH3-128 over a run of pieces.
struct Hasher {
    // The hasher owns this state and frees it in the destructor; copying is deleted because two
    // owners would free it twice.
    XXH3_state_t* state = XXH3_createState();
    Hasher() { XXH3_128bits_reset(state); }
    ~Hasher() { XXH3_freeState(state); }
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    void add(const void* data, size_t size) { XXH3_128bits_update(state, data, size); }
    // Hashes the object's own bytes, so it suits only types without padding or pointers. The
    // argument's type counts too: the same number as int and as int64_t gives different digests.
    template <typename T>
    void add(const T& value)
    {
        add(&value, sizeof value);
    }
    // A text with its length, so that no two runs of texts hash alike.
    void addText(const std::string& text)
    {
        // Without the length, "ab" then "c" would feed the same bytes as "a" then "bc"; with it
        // the runs begin with 2 and 1.
        add(static_cast<uint64_t>(text.size()));
        add(text.data(), text.size());
    }
    Digest digest() const
    {
        const XXH128_hash_t hash = XXH3_128bits_digest(state);
        return {hash.low64, hash.high64};
    }
};

// An empty file counts as read and gives empty bytes. historyBase uses the result to tell a font
// that is missing from one that is empty.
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
    static std::atomic<uint64_t> serial{0};
    const fs::path temporary =
        path.string() + ".tmp" + std::to_string(getpid()) + "." + std::to_string(serial.fetch_add(1));
    {
        // The inner scope closes the stream before the rename below, so the final name never
        // stands for a file still open for writing here.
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

// The first comparison guards the unsigned subtraction in the second. On failure both `at` and
// `value` are left as they were, so a chain of calls joined by && stops cleanly at the first
// missing field.
template <typename T>
bool take(const std::string& in, size_t& at, T& value)
{
    if (in.size() < at || in.size() - at < sizeof value) return false;
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

// These bytes go both into the entry's header and into checkpointDigest. A field added or moved
// here must be changed the same way in takeCaptions, and it changes the digests and so the keys
// built on them.
void putCaptions(std::string& out, const CaptionState& c)
{
    put(out, c.previousTextIndex);
    put(out, c.shownTextIndex);
    put(out, c.blackOrigin);
    put(out, c.blackPosition);
    put(out, c.whiteOrigin);
    put(out, c.whitePosition);
}

bool takeCaptions(const std::string& in, size_t& at, CaptionState& c)
{
    return take(in, at, c.previousTextIndex) && take(in, at, c.shownTextIndex) && take(in, at, c.blackOrigin) &&
        take(in, at, c.blackPosition) && take(in, at, c.whiteOrigin) && take(in, at, c.whitePosition);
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

// Written field by field so that the padding after the 4-byte side stays out of the file. The
// checksum is taken over `out` as it stands, so it has to be the last thing put.
std::string headerBytes(const EntryHeader& header)
{
    std::string out(entryMagic, sizeof entryMagic);
    put(out, header.key);
    put(out, header.frame);
    put(out, header.side);
    put(out, header.bytes);
    putCaptions(out, header.captions);
    put(out, header.imageBytes);
    put(out, header.packedBytes);
    put(out, XXH3_64bits(out.data(), out.size()));
    return out;
}

// Every field has a fixed width, so the length of a default header is the length of each one.
// cachedCheckpointBytes relies on this to read just the header.
const size_t headerSize = headerBytes({}).size();

// The header at the start of `in`, when it is whole, of this form and of the entry asked for.
std::optional<EntryHeader> takeHeader(const std::string& in, const Digest& key, int64_t frame, int side)
{
    // Nothing is read before the length is known to suffice, and no field is used before the
    // checksum agrees. The key, frame and side are then compared with the request, which catches
    // an entry that is whole but lies under another entry's name.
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
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
}

// Link 0 is the start itself. With a start of 100 and a spacing of 30, link 2 would be frame 160.
int64_t linkFrame(const ChainStretch& stretch, size_t link)
{
    return stretch.start + static_cast<int64_t>(link) * historySpacing;
}

// The start's own history, and its digest.
HistoryCheckpoint startOf(const HistoryChain& chain, const ChainStretch& stretch)
{
    return startCheckpoint(stretch.start, chain.height, stretch.captions);
}

// With `from` equal to `to`, historyKey's loop over the frames runs zero times, so the tracks are
// not read and empty ones do. What tells starts apart is the digest of their history and their
// frame.
ChainLink startLink(const HistoryChain& chain, const ChainStretch& stretch)
{
    const Digest bytes = checkpointDigest(startOf(chain, stretch));
    return {historyKey(chain.base, bytes, ShowTracks{}, chain.fps, stretch.start, stretch.start), bytes};
}

// The key under `tracks` of the history of `frame` (in `stretch`, after its start), drawn on
// from the stretch's link `from`.
Digest keyDrawnFrom(const HistoryChain& chain, const ChainStretch& stretch, const ShowTracks& tracks, size_t from,
                    int64_t frame)
{
    return historyKey(chain.base, stretch.links[from].bytes, tracks, chain.fps, linkFrame(stretch, from), frame);
}

// The key under `tracks` of link `link` (after the start) of `stretch`, drawn on from the link
// before it.
Digest linkKey(const HistoryChain& chain, const ChainStretch& stretch, const ShowTracks& tracks, size_t link)
{
    return keyDrawnFrom(chain, stretch, tracks, link - 1, linkFrame(stretch, link));
}

// The key under `tracks` of the history of `frame`, drawn on from the link before it in its
// stretch (for a link's own frame, the one before that; for a start, the start's key). Empty
// when the chain does not reach that link.
Digest keyOfFrame(const HistoryChain& chain, const ShowTracks& tracks, int64_t frame)
{
    // The default digest returned here and below means that the frame has no key; pinHistory tests
    // for it.
    if (chain.stretches.empty() || frame < 0) return {};
    const ChainStretch& stretch = chain.stretches[stretchOf(chain, frame)];
    if (frame == stretch.start) return stretch.links.front().key;
    // The 1 taken off makes a link's own frame count from the link before, as in linkKey. With a
    // start of 0 and a spacing of 30, frame 30 gives 29 / 30 = 0 and frame 31 gives 30 / 30 = 1.
    const auto from = static_cast<size_t>((frame - 1 - stretch.start) / historySpacing);
    if (from >= stretch.links.size()) return {};
    return keyDrawnFrom(chain, stretch, tracks, from, frame);
}

// True when `checkpoint` is a history of `stretch`'s frames.
bool inStretch(const ChainStretch& stretch, int64_t frame)
{
    // The end is the next stretch's start and belongs to that stretch, so a frame is in one
    // stretch at most.
    return frame >= stretch.start && frame < stretch.end;
}

// The caption state at every start under `tracks`, stepped without drawing from frame 0; a
// stretch whose start's key changes keeps only its start.
void keyStarts(HistoryChain& chain, const ShowTracks& tracks)
{
    const auto began = std::chrono::steady_clock::now();
    // The starts depend on the rate and not on the tracks, so the stretches are laid out once
    // after startChain and only keyed again later. The last one has no end, marked by INT64_MAX.
    if (chain.stretches.empty()) {
        const std::vector<int64_t> starts = historyStarts(chain.fps);
        for (size_t i = 0; i < starts.size(); ++i) {
            ChainStretch stretch;
            stretch.start = starts[i];
            stretch.end = i + 1 < starts.size() ? starts[i + 1] : INT64_MAX;
            chain.stretches.push_back(stretch);
        }
    }
    Captions& logic = *chain.captionLogic;
    // The one caption object is reused, so it is first put back to its state before any frame;
    // otherwise the captions of the previous keying would leak into this one.
    restoreCaptionState(logic, chain.freshCaptions);
    int64_t stepped = 0;
    for (ChainStretch& stretch : chain.stretches) {
        // Steps on from the previous start, not from frame 0 each time, so the whole pass costs
        // one run up to the last start. It needs the stretches in ascending order.
        stepCaptionsTo(logic, tracks.textindex, chain.fps, stepped, stretch.start, chain.width, chain.height);
        stepped = stretch.start;
        stretch.captions = captionState(logic);
        const ChainLink start = startLink(chain, stretch);
        // After this each stretch has at least its start link, which the code below relies on when
        // it takes links.front() or links.size() - 1. Under an unchanged start key the later links
        // stay, and rekeyChain checks them.
        if (stretch.links.empty() || stretch.links.front().key != start.key) stretch.links = {start};
    }
    chain.captionSteppingMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
}

void hold(HistoryChain& chain, const Digest& key, const Digest& bytes, const HistoryCheckpoint& checkpoint)
{
    // A key already held only gets a newer use number; its checkpoint is kept and not counted
    // again in heldBytes.
    auto [it, added] = chain.held.try_emplace(key);
    it->second.used = ++chain.uses;
    if (!added) return;
    it->second.checkpoint = checkpoint;
    it->second.bytes = bytes;
    chain.heldBytes += checkpoint.latestImage.size();
    // Drops the entry with the lowest use number until the images fit. The newcomer has the
    // highest number, so it goes last, and one entry stays even if it alone exceeds the bound.
    // With a bound of 100, adding 60 to a held 60 gives 120 and drops the older one.
    while (chain.heldBytes > chain.memoryBound && chain.held.size() > 1) {
        auto oldest = std::min_element(chain.held.begin(), chain.held.end(),
                                       [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        chain.heldBytes -= oldest->second.checkpoint.latestImage.size();
        chain.held.erase(oldest);
    }
}

// The digest of the history under `key` at `frame`, from memory or from the cache's header.
std::optional<Digest> knownBytes(const HistoryChain& chain, const Digest& key, int64_t frame)
{
    // Memory is asked first, as it saves opening a file. A hit here does not renew the use number,
    // because only the digest is wanted and not the image.
    const auto held = chain.held.find(key);
    if (held != chain.held.end() && held->second.checkpoint.frame == frame) return held->second.bytes;
    if (chain.root.empty()) return std::nullopt;
    return cachedCheckpointBytes(chain.root, key, frame, chain.height);
}

// A link's checkpoint: a start's own, or from memory or from disk (then held).
std::optional<HistoryCheckpoint> linkCheckpoint(HistoryChain& chain, const ChainStretch& stretch, size_t link)
{
    // A start is computed from its frame, the height and the stretch's captions, so link 0 always
    // succeeds, even with nothing held and no cache folder.
    if (link == 0) return startOf(chain, stretch);
    const ChainLink& wanted = stretch.links[link];
    const int64_t frame = linkFrame(stretch, link);
    const auto held = chain.held.find(wanted.key);
    if (held != chain.held.end() && held->second.checkpoint.frame == frame) {
        held->second.used = ++chain.uses;
        return held->second.checkpoint;
    }
    if (chain.root.empty()) return std::nullopt;
    auto read = readCachedCheckpoint(chain.root, wanted.key, wanted.bytes, frame, chain.height);
    // Held under its key, so that the next request for this link needs neither the disk nor the
    // unpacking.
    if (read) hold(chain, wanted.key, wanted.bytes, *read);
    return read;
}

// Follows one stretch through what is held or cached, as far as it goes.
void extendStretch(HistoryChain& chain, ChainStretch& stretch, const ShowTracks& tracks)
{
    // Goes link by link because each key needs the digest of the link before. The first link that
    // is neither held nor cached ends it, even if later ones exist, since their keys cannot be
    // formed yet.
    for (;;) {
        const size_t link = stretch.links.size();
        const int64_t frame = linkFrame(stretch, link);
        if (frame >= stretch.end) return;
        const Digest key = linkKey(chain, stretch, tracks, link);
        const auto bytes = knownBytes(chain, key, frame);
        if (!bytes) return;
        stretch.links.push_back({key, *bytes});
        ++chain.foundLinks;
        // A head or a pin at or before the new link, in its stretch, is behind the chain.
        if (chain.headValid && inStretch(stretch, chain.head.frame) && chain.head.frame <= frame)
            chain.headValid = false;
    }
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The high half comes first, and each half is padded to 16 digits, so the text always has the 32
// digits that isEntryName expects.
std::string digestText(const Digest& digest)
{
    char text[keyDigits + 1];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(digest.high),
                  static_cast<unsigned long long>(digest.low));
    return text;
}

std::string historyCacheRoot()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/planetshow/history";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/planetshow/history";
    return {};
}

// Needs a current GL context, because the driver's strings are part of the base: another driver
// may draw other pixels. The order and the types of the pieces count as much as their values, so a
// change to either leaves the entries on disk under keys no longer asked for.
Digest historyBase(const ShaderTextOf& textOf, int width, int height, double fps)
{
    Hasher hasher;
    hasher.addText("planetshow release render history 3");
    hasher.addText(PLANETSHOW_VERSION);
    for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION}) {
        const auto* text = reinterpret_cast<const char*>(glGetString(name));
        hasher.addText(text != nullptr ? text : "");
    }
    hasher.add(width);
    hasher.add(height);
    hasher.add(fps);
    hasher.add(historySpacing);
    for (const ProgramEntry& entry : programTable) {
        // Only programs that draw the history count, so an edit to another program's text keeps
        // the checkpoints usable.
        if (!entry.drawsHistory) continue;
        hasher.addText(entry.definitions != nullptr ? entry.definitions : "");
        hasher.addText(entry.vertexSource != nullptr ? textOf(entry.vertexSource) : "");
        hasher.addText(textOf(entry.fragmentSource));
    }
    for (const char* font : {"gfx/CAMCORDER_INV.ttf", "gfx/CAMCORDER_REG.ttf"}) {
        std::string bytes;
        // The flag goes in beside the bytes, so a font that cannot be read gives another base than
        // an empty one.
        hasher.add(readFile(font, bytes));
        hasher.addText(bytes);
    }
    return hasher.digest();
}

// The frame is left out, so equal images with equal captions have equal digests wherever they lie.
// The frame enters through historyKey. An edit that leaves a link's bytes as they were therefore
// leaves the keys of the links after it alone, as long as the values there are the same.
Digest checkpointDigest(const HistoryCheckpoint& checkpoint)
{
    Hasher hasher;
    hasher.add(checkpoint.side);
    hasher.add(checkpoint.latestImage.data(), checkpoint.latestImage.size());
    std::string captions;
    putCaptions(captions, checkpoint.captions);
    hasher.addText(captions);
    return hasher.digest();
}

Digest historyKey(const Digest& base, const Digest& fromBytes, const ShowTracks& tracks, double fps, int64_t from,
                  int64_t to)
{
    Hasher hasher;
    hasher.add(base);
    hasher.add(to);
    hasher.add(from);
    hasher.add(fromBytes);
    // Frame `to` is not included, because its history is what the frames before it leave behind.
    // From 30 to 60 the rows of frames 30 to 59 are hashed, so an edit that shows first at frame
    // 60 keeps this key.
    for (int64_t frame = from; frame < to; ++frame) {
        // The row itself is read too (the feedback pass's turn, the clears and the scenes).
        const double row = releaseRow(fps, frame);
        hasher.add(row);
        for (const ShowTrackEntry& entry : showTrackTable)
            if (entry.readByHistory) hasher.add(trackValue(tracks.*entry.field, row));
    }
    return hasher.digest();
}

bool writeCachedCheckpoint(const std::string& root, const Digest& key, const Digest& bytes,
                           const HistoryCheckpoint& checkpoint)
{
    // An image of another size than its side calls for is not written, as takeHeader would refuse
    // the entry at each later read.
    if (root.empty() || checkpoint.latestImage.size() != checkpointBytes(checkpoint.side)) return false;
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return false;
    // ZSTD_compressBound gives the most the packed image can take, so the room always suffices;
    // the string is cut to the real length afterwards.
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
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    const auto header = takeHeader(bytes, key, frame, side);
    if (!header) return std::nullopt;
    // Looking up the digest counts as a use, so the links a chain is following are renewed and the
    // pruning turns to others first.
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
    if (!header || header->bytes != bytes || file.size() - headerSize != header->packedBytes) return std::nullopt;
    HistoryCheckpoint checkpoint;
    checkpoint.frame = frame;
    checkpoint.side = side;
    checkpoint.captions = header->captions;
    checkpoint.latestImage.resize(header->imageBytes);
    const size_t unpacked = ZSTD_decompress(checkpoint.latestImage.data(), checkpoint.latestImage.size(),
                                            file.data() + headerSize, header->packedBytes);
    // The unpacked image and the captions are hashed again, so damage that the header's checksum
    // does not cover ends in a miss. The digest compared with is the one the chain builds its next
    // key on.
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
            // A younger temporary file may still belong to a running writer, whose rename would
            // fail if it were removed.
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
    for (const Entry& entry : entries) {
        if (total <= bound) break;
        fs::remove(entry.path, ec);
        total -= entry.bytes;
    }
}

void startChain(HistoryChain& chain, const std::string& root, const Digest& base, double fps, int width, int height,
                size_t memoryBound)
{
    // What is held stays: it is found by key, and another render's keys are other keys.
    chain.root = root;
    chain.base = base;
    chain.fps = fps;
    chain.width = width;
    chain.height = height;
    chain.memoryBound = memoryBound;
    chain.stretches.clear();
    // A fresh object, whose state right after initCaptions is kept: keyStarts goes back to it
    // before each pass. Both must be done before any call that keys the starts.
    chain.captionLogic = std::make_unique<Captions>();
    initCaptions(*chain.captionLogic, width, height);
    chain.freshCaptions = captionState(*chain.captionLogic);
    chain.head = HistoryCheckpoint{};
    chain.headKey = Digest{};
    chain.headValid = false;
    chain.pinned = HistoryCheckpoint{};
    chain.pinnedKey = Digest{};
    chain.pinnedValid = false;
    chain.drawnFrames = 0;
    chain.drawingMs = 0.0;
    chain.foundLinks = 0;
    clearDrawnMark(chain);
}

size_t stretchOf(const HistoryChain& chain, int64_t frame)
{
    // Finds the first start after `frame` and takes the one before it. With starts at 0, 100 and
    // 250, frame 99 gives 0, frame 100 gives 1 and frame 300 gives 2; a frame before the first
    // start gives 0. The caller makes sure that there is a stretch.
    const auto after = std::upper_bound(chain.stretches.begin(), chain.stretches.end(), frame,
                                        [](int64_t f, const ChainStretch& stretch) { return f < stretch.start; });
    return after == chain.stretches.begin() ? 0 : static_cast<size_t>(after - chain.stretches.begin() - 1);
}

int64_t knownFrameAtOrBefore(const HistoryChain& chain, int64_t frame)
{
    if (chain.stretches.empty() || frame < 0) return -1;
    const ChainStretch& stretch = chain.stretches[stretchOf(chain, frame)];
    // The nearest link at or before the frame, or the last one made. With a start of 0, a spacing
    // of 30 and links up to 60, frame 100 asks for link 3 and gets link 2; a valid head at 85 then
    // raises the answer from 60 to 85.
    const size_t link =
        std::min(stretch.links.size() - 1, static_cast<size_t>((frame - stretch.start) / historySpacing));
    int64_t known = linkFrame(stretch, link);
    for (const auto& [valid, checkpoint] :
         {std::pair{chain.headValid, &chain.head}, std::pair{chain.pinnedValid, &chain.pinned}})
        if (valid && inStretch(stretch, checkpoint->frame) && checkpoint->frame <= frame)
            known = std::max(known, checkpoint->frame);
    return known;
}

bool chainReaches(const HistoryChain& chain, int64_t frame)
{
    const int64_t known = knownFrameAtOrBefore(chain, frame);
    // True when fewer frames than one spacing are left to draw: with a spacing of 30 and 60 known,
    // frame 89 is reached and frame 90 is not.
    return known >= 0 && frame - known < historySpacing;
}

int64_t lastDueLink(const HistoryChain& chain, size_t stretch, int64_t last, bool& complete)
{
    const ChainStretch& s = chain.stretches[stretch];
    // The stretch's last own frame is the one before its end. For a stretch from 0 to 100 with a
    // spacing of 30 and `last` at 200 this gives 99, so link 3 at frame 90 is due and four links
    // make it complete. A `last` before the start leaves only the start due.
    const int64_t until = std::min(s.end - 1, last);
    const auto due = static_cast<size_t>(std::max<int64_t>(until - s.start, 0) / historySpacing);
    complete = s.links.size() > due;
    return linkFrame(s, due);
}

std::vector<FrameSpan> chainSpans(const HistoryChain& chain)
{
    std::vector<FrameSpan> spans;
    for (const ChainStretch& stretch : chain.stretches) {
        int64_t to = linkFrame(stretch, stretch.links.size() - 1);
        if (chain.headValid && inStretch(stretch, chain.head.frame)) to = std::max(to, chain.head.frame);
        // Every link up to the end: the frames up to the next start are at hand.
        if (stretch.end != INT64_MAX && linkFrame(stretch, stretch.links.size()) >= stretch.end) to = stretch.end;
        // A complete stretch reaches up to its end, which is the next start, so the two join into
        // one span; a gap begins a new one.
        if (!spans.empty() && spans.back().to >= stretch.start)
            spans.back().to = std::max(spans.back().to, to);
        else
            spans.push_back({stretch.start, to});
    }
    return spans;
}

void extendChain(HistoryChain& chain, const ShowTracks& tracks)
{
    if (chain.stretches.empty()) keyStarts(chain, tracks);
    // Stretches are followed independently, as each begins from its own start, so a missing link
    // in one does not hold back the next.
    for (ChainStretch& stretch : chain.stretches) extendStretch(chain, stretch, tracks);
}

void rekeyChain(HistoryChain& chain, const ShowTracks& tracks)
{
    keyStarts(chain, tracks);
    for (ChainStretch& stretch : chain.stretches) {
        for (size_t link = 1; link < stretch.links.size(); ++link) {
            // The first key that differs cuts the stretch there, because the links after it were
            // drawn on from a history that no longer holds.
            if (linkKey(chain, stretch, tracks, link) != stretch.links[link].key) {
                stretch.links.resize(link);
                break;
            }
        }
    }
    // Comes after the cut: keyOfFrame builds on the links left, so a head whose link is gone or
    // whose values changed gets another key and is dropped. A head on frames before the edit keeps
    // its key and stays.
    if (chain.headValid && keyOfFrame(chain, tracks, chain.head.frame) != chain.headKey) chain.headValid = false;
    if (chain.pinnedValid && keyOfFrame(chain, tracks, chain.pinned.frame) != chain.pinnedKey)
        chain.pinnedValid = false;
    // Links cut above may be found again under their new keys, for instance when an edit is undone
    // and the old checkpoints are still held or cached.
    extendChain(chain, tracks);
}

std::optional<HistoryCheckpoint> historyAtOrBefore(HistoryChain& chain, int64_t frame)
{
    if (chain.stretches.empty() || frame < 0) return std::nullopt;
    ChainStretch& stretch = chain.stretches[stretchOf(chain, frame)];
    const int64_t known = knownFrameAtOrBefore(chain, frame);
    // Head and pin are copied from memory, so they are preferred when they lie at the known frame,
    // even if a link lies there too.
    for (const auto& [valid, checkpoint] :
         {std::pair{chain.headValid, &chain.head}, std::pair{chain.pinnedValid, &chain.pinned}})
        if (valid && checkpoint->frame == known && inStretch(stretch, known)) return *checkpoint;
    // A link whose bytes cannot be had (gone from memory with no cache, or damaged on disk):
    // the one before serves, with more frames to draw, and the chain ends before it.
    for (auto link = static_cast<ptrdiff_t>((known - stretch.start) / historySpacing); link >= 0; --link) {
        if (auto checkpoint = linkCheckpoint(chain, stretch, static_cast<size_t>(link))) return checkpoint;
        stretch.links.resize(static_cast<size_t>(link));
    }
    return startOf(chain, stretch);
}

void noteHistory(HistoryChain& chain, const ShowResources& show, int64_t frame)
{
    if (chain.stretches.empty()) keyStarts(chain, show.tracks);
    ChainStretch& stretch = chain.stretches[stretchOf(chain, frame)];
    const size_t link = stretch.links.size();
    // Takes a checkpoint only at the very next link of the stretch; at other frames this returns
    // before the show is read. `show` must hold the history of `frame` at the call, as its image
    // is filed under that frame's key.
    if (frame != linkFrame(stretch, link) || frame >= stretch.end) return;
    const HistoryCheckpoint checkpoint = takeCheckpoint(show, frame);
    const ChainLink made{linkKey(chain, stretch, show.tracks, link), checkpointDigest(checkpoint)};
    stretch.links.push_back(made);
    // The result is not needed: if the file cannot be written, the link still stands and its
    // checkpoint is held in memory.
    writeCachedCheckpoint(chain.root, made.key, made.bytes, checkpoint);
    hold(chain, made.key, made.bytes, checkpoint);
}

void noteDrawn(HistoryChain& chain, int64_t frame)
{
    // Keeps the lowest frame drawn since clearDrawnMark; INT64_MAX stands for none, so the first
    // frame noted always replaces it.
    chain.lowestDrawn = std::min(chain.lowestDrawn, frame);
}

void clearDrawnMark(HistoryChain& chain)
{
    chain.lowestDrawn = INT64_MAX;
}

void pinHistory(HistoryChain& chain, const ShowResources& show, int64_t frame)
{
    if (chain.stretches.empty()) keyStarts(chain, show.tracks);
    chain.pinnedKey = keyOfFrame(chain, show.tracks, frame);
    // A frame beyond the chain's links has no key to be checked by after an edit, so it is not
    // pinned, and an earlier pin is given up as well.
    chain.pinnedValid = chain.pinnedKey != Digest{};
    if (chain.pinnedValid) chain.pinned = takeCheckpoint(show, frame);
}

void advanceHistory(HistoryChain& chain, ShowResources& show, sf::RenderTarget& target, int64_t to, double budgetMs)
{
    const auto start = std::chrono::steady_clock::now();
    if (chain.stretches.empty()) keyStarts(chain, show.tracks);
    // A negative `to` is drawn from frame 0. The checkpoint comes from the stretch that holds
    // `to`, so the loop never draws on across a start.
    std::optional<HistoryCheckpoint> from = historyAtOrBefore(chain, std::max<int64_t>(to, 0));
    if (!from || !restoreCheckpoint(show, *from)) {
        // A show of another size than the chain's: nothing to draw from.
        return;
    }
    int64_t frame = from->frame;
    // The show holds the history from here on; the head is taken again at the end.
    chain.headValid = false;
    double frameMs = 0.0;
    for (;;) {
        const size_t stretchIndex = stretchOf(chain, frame);
        const size_t links = chain.stretches[stretchIndex].links.size();
        // Before the tests that leave the loop, so that a link lying exactly at `to`, or at the
        // frame where the budget runs out, is still recorded.
        noteHistory(chain, show, frame);
        if (chain.stretches[stretchIndex].links.size() > links) {
            // Past a link just made, the chain may go on through checkpoints drawn before.
            const size_t made = chain.stretches[stretchIndex].links.size();
            extendStretch(chain, chain.stretches[stretchIndex], show.tracks);
            const bool extended = chain.stretches[stretchIndex].links.size() > made;
            // Jumps only forward. If the extension found nothing usable beyond `frame`, drawing
            // goes on from the history the show already holds.
            if (auto found = extended ? historyAtOrBefore(chain, to) : std::nullopt; found && found->frame > frame) {
                restoreCheckpoint(show, *found);
                frame = found->frame;
                continue;
            }
        }
        if (frame >= to) break;
        // Takes the last frame's time as the guess for the next: with a budget of 10 ms, 7 spent
        // and 4 for the last frame, 11 is too much and it stops. A budget of zero or less draws
        // nothing but still restores and sets the head.
        if (budgetMs <= 0.0 || millisecondsSince(start) + frameMs > budgetMs) break;
        const auto began = std::chrono::steady_clock::now();
        // Drawing the row of `frame` gives the history of the frame after it, hence the step up
        // only after noteDrawn has recorded the frame drawn.
        drawHistoryFrame(show, target, releaseRow(chain.fps, frame), chain.width, chain.height);
        noteDrawn(chain, frame);
        ++frame;
        ++chain.drawnFrames;
        frameMs = millisecondsSince(began);
        chain.drawingMs += frameMs;
    }
    // Taken even when `to` was not reached, so the next call goes on from here instead of from the
    // last link. The key is stored with it for rekeyChain to compare.
    chain.head = takeCheckpoint(show, frame);
    chain.headValid = true;
    chain.headKey = keyOfFrame(chain, show.tracks, chain.head.frame);
}
