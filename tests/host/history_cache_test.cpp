// The history cache's files: an entry written is read back whole; a damaged, foreign or stale
// entry is never read; writers at once (threads and another process) corrupt nothing while the
// cache is pruned; pruning removes the entries used longest ago and what an older form of the
// cache or an interrupted writer left, and nothing else.

#include "history/chain.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// --- helpers -------------------------------------------------------------------------------

// A folder of its own under /tmp, removed with everything in it at the end of the test.
struct TempFolder {
    std::string path;
    TempFolder()
    {
        char pattern[] = "/tmp/planetshow_history_cache_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made != nullptr) path = made;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

Digest keyOf(uint64_t n)
{
    return {n * 0x9e3779b97f4a7c15u + 1, ~n ^ 0x5bd1e995u};
}

// A history image with both smooth stretches (which compress well) and a patch of noise (which
// does not), and captions with every field set.
HistoryCheckpoint makeCheckpoint(int64_t frame, int side, uint32_t seed)
{
    HistoryCheckpoint checkpoint;
    checkpoint.frame = frame;
    checkpoint.side = side;
    checkpoint.latestImage.resize(checkpointBytes(side));
    std::mt19937 noise(seed);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uint8_t* pixel = &checkpoint.latestImage[(static_cast<size_t>(y) * side + x) * 4];
            const bool noisy = x < side / 3 && y < side / 3;
            pixel[0] = static_cast<uint8_t>(noisy ? noise() : x * 4 + seed);
            pixel[1] = static_cast<uint8_t>(noisy ? noise() : y * 4);
            pixel[2] = static_cast<uint8_t>(noisy ? noise() : (x ^ y) + seed * 7);
            pixel[3] = 255;
        }
    }
    checkpoint.captions.previousTextIndex = static_cast<int32_t>(seed % 7);
    checkpoint.captions.shownTextIndex = static_cast<int32_t>(seed % 5 + 1);
    checkpoint.captions.width = 640 + static_cast<int32_t>(seed);
    checkpoint.captions.height = 360 - static_cast<int32_t>(seed);
    return checkpoint;
}

bool sameCaptions(const CaptionState& a, const CaptionState& b)
{
    return a.previousTextIndex == b.previousTextIndex && a.shownTextIndex == b.shownTextIndex && a.width == b.width &&
        a.height == b.height;
}

bool sameCheckpoint(const HistoryCheckpoint& a, const HistoryCheckpoint& b)
{
    return a.frame == b.frame && a.side == b.side && a.latestImage == b.latestImage &&
        sameCaptions(a.captions, b.captions);
}

// Where an entry lives: "<12-digit frame>-<32 hex key>.checkpoint" in the cache's folder.
std::string entryPath(const std::string& root, const Digest& key, int64_t frame)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%012lld", static_cast<long long>(frame));
    return root + "/" + digits + "-" + digestText(key) + ".checkpoint";
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void putFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.flush()) << path;
}

std::string randomBytes(size_t size, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// What a reader asks for: an entry by key, frame and side, and the digest it expects it to hold.
struct Request {
    Digest key;
    Digest bytes;
    int64_t frame = 0;
    int side = 0;
};

std::optional<Digest> headerRead(const std::string& root, const Request& request)
{
    return cachedCheckpointBytes(root, request.key, request.frame, request.side);
}

std::optional<HistoryCheckpoint> wholeRead(const std::string& root, const Request& request)
{
    return readCachedCheckpoint(root, request.key, request.bytes, request.frame, request.side);
}

// Sets the byte at `at` of a file in place (no new file: what a damaged disk block gives).
void setByte(const std::string& path, size_t at, char value)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(at));
    ASSERT_TRUE(file.put(value).flush()) << path;
}

// The length of the shortest start of the entry's file from which on every longer start is
// accepted by the header read (0: not even the whole file is). Puts the file back as it was.
size_t headerLength(const std::string& root, const Request& request)
{
    const std::string path = entryPath(root, request.key, request.frame);
    const std::string whole = fileBytes(path);
    size_t length = whole.size() + 1;
    while (length > 0) {
        fs::resize_file(path, length - 1);
        if (!headerRead(root, request)) break;
        --length;
    }
    putFile(path, whole);
    return length > whole.size() ? 0 : length;
}

// --- digests -------------------------------------------------------------------------------

TEST(HistoryCacheDigest, TextIsTheHighHalfThenTheLowHalfIn32HexDigits)
{
    const struct {
        Digest digest;
        const char* text;
    } cases[] = {
        {{0, 0}, "00000000000000000000000000000000"},
        {{1, 0}, "00000000000000000000000000000001"},
        {{0, 1}, "00000000000000010000000000000000"},
        {{0x0123456789abcdefu, 0xfedcba9876543210u}, "fedcba98765432100123456789abcdef"},
        {{~uint64_t{0}, ~uint64_t{0}}, "ffffffffffffffffffffffffffffffff"},
    };
    for (const auto& c : cases) EXPECT_EQ(digestText(c.digest), c.text);
}

// The digest is what tells a stale or damaged history from the one a key was made from: every
// part of the history must move it.
TEST(HistoryCacheDigest, EveryPartOfTheHistoryChangesTheDigest)
{
    const HistoryCheckpoint original = makeCheckpoint(32, 24, 5);
    const Digest digest = checkpointDigest(original);
    EXPECT_EQ(checkpointDigest(makeCheckpoint(32, 24, 5)), digest);
    // The frame is not part of the history: the key says where it stands.
    HistoryCheckpoint moved = original;
    moved.frame = 48;
    EXPECT_EQ(checkpointDigest(moved), digest);

    const struct {
        const char* name;
        void (*change)(HistoryCheckpoint&);
    } changes[] = {
        {"first image byte", [](HistoryCheckpoint& c) { c.latestImage.front() ^= 1; }},
        {"middle image byte", [](HistoryCheckpoint& c) { c.latestImage[c.latestImage.size() / 2] ^= 0x80; }},
        {"last image byte", [](HistoryCheckpoint& c) { c.latestImage.back() ^= 1; }},
        {"two pixels swapped",
         [](HistoryCheckpoint& c) {
             std::swap_ranges(c.latestImage.begin(), c.latestImage.begin() + 4, c.latestImage.end() - 4);
         }},
        {"side", [](HistoryCheckpoint& c) { c.side = 25; }},
        {"previous text", [](HistoryCheckpoint& c) { ++c.captions.previousTextIndex; }},
        {"shown text", [](HistoryCheckpoint& c) { ++c.captions.shownTextIndex; }},
        {"caption width", [](HistoryCheckpoint& c) { ++c.captions.width; }},
        {"caption height", [](HistoryCheckpoint& c) { ++c.captions.height; }},
    };
    for (const auto& c : changes) {
        HistoryCheckpoint changed = original;
        c.change(changed);
        EXPECT_NE(checkpointDigest(changed), digest) << c.name;
    }
}

// --- round trip ----------------------------------------------------------------------------

TEST(HistoryCacheFiles, AnEntryWrittenIsReadBackWhole)
{
    const struct {
        int64_t frame;
        int side;
        uint32_t seed;
    } cases[] = {{0, 1, 1}, {16, 48, 2}, {4096, 97, 3}, {999999999984, 64, 4}};
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string root = folder.path + "/history";  // made by the first write
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << ", side " << c.side);
        const HistoryCheckpoint written = makeCheckpoint(c.frame, c.side, c.seed);
        const Digest key = keyOf(c.seed);
        const Digest bytes = checkpointDigest(written);
        ASSERT_TRUE(writeCachedCheckpoint(root, key, bytes, written));
        EXPECT_TRUE(fs::is_regular_file(entryPath(root, key, c.frame)));

        EXPECT_EQ(cachedCheckpointBytes(root, key, c.frame, c.side), bytes);
        const auto read = readCachedCheckpoint(root, key, bytes, c.frame, c.side);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->frame, written.frame);
        EXPECT_EQ(read->side, written.side);
        EXPECT_EQ(read->latestImage, written.latestImage);
        EXPECT_TRUE(sameCaptions(read->captions, written.captions));
    }
    // Every entry stays readable beside the others, and only entries were left in the folder.
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(root), fs::directory_iterator())),
              std::size(cases));
    for (const auto& c : cases) {
        const HistoryCheckpoint written = makeCheckpoint(c.frame, c.side, c.seed);
        const auto read = readCachedCheckpoint(root, keyOf(c.seed), checkpointDigest(written), c.frame, c.side);
        EXPECT_TRUE(read && sameCheckpoint(*read, written)) << "frame " << c.frame;
    }
}

// A write reports whether the entry is in place, and leaves nothing behind when it is not.
TEST(HistoryCacheFiles, WritingFailsWhenTheEntryCannotBePutInPlace)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string root = folder.path;
    const HistoryCheckpoint whole = makeCheckpoint(16, 8, 1);
    const Digest bytes = checkpointDigest(whole);

    // An image of another size than its side says.
    HistoryCheckpoint cut = whole;
    cut.latestImage.pop_back();
    EXPECT_FALSE(writeCachedCheckpoint(root, keyOf(1), bytes, cut));
    EXPECT_TRUE(fs::is_empty(root));

    // No cache folder, or a file where the cache folder would be.
    EXPECT_FALSE(writeCachedCheckpoint("", keyOf(1), bytes, whole));
    putFile(root + "/file", "x");
    EXPECT_FALSE(writeCachedCheckpoint(root + "/file", keyOf(1), bytes, whole));
    EXPECT_FALSE(writeCachedCheckpoint(root + "/file/history", keyOf(1), bytes, whole));
    EXPECT_EQ(fileBytes(root + "/file"), "x");

    // A folder under the entry's name: the entry cannot be renamed into place.
    const std::string taken = entryPath(root, keyOf(2), whole.frame);
    fs::create_directory(taken);
    EXPECT_FALSE(writeCachedCheckpoint(root, keyOf(2), bytes, whole));
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_TRUE(fs::is_empty(taken));
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);  // "file", the folder
}

// --- damaged, foreign and stale entries ----------------------------------------------------

// Two entries in a cache: A and B, of the same frame and side, of other keys and histories.
struct Entries {
    std::string root;
    HistoryCheckpoint a = makeCheckpoint(32, 48, 11);
    HistoryCheckpoint b = makeCheckpoint(32, 48, 12);
    Digest keyA = keyOf(11);
    Digest keyB = keyOf(12);
    Digest bytesA = checkpointDigest(a);
    Digest bytesB = checkpointDigest(b);
    std::string pathA() const { return entryPath(root, keyA, a.frame); }
    std::string pathB() const { return entryPath(root, keyB, b.frame); }
    Request requestA() const { return {keyA, bytesA, a.frame, a.side}; }
};

HistoryCheckpoint withOtherCaptions(HistoryCheckpoint checkpoint)
{
    checkpoint.captions.height += 1;
    return checkpoint;
}

struct DamageCase {
    const char* name;
    void (*damage)(const Entries&);                   // done to the cache after A and B are written
    Request (*request)(const Entries&);               // what is asked; nullptr: A as written
    std::optional<Digest> (*header)(const Entries&);  // what the header read gives; nullptr: nothing
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

const DamageCase damageCases[] = {
    {"EmptyFile", [](const Entries& e) { putFile(e.pathA(), ""); }, nullptr, nullptr},
    {"AnotherProgramsText", [](const Entries& e) { putFile(e.pathA(), "not a checkpoint at all\n"); }, nullptr,
     nullptr},
    {"AnotherProgramsBytes", [](const Entries& e) { putFile(e.pathA(), randomBytes(fileBytes(e.pathA()).size(), 1)); },
     nullptr, nullptr},
    {"AnEntrysFirstBytesThenJunk",
     [](const Entries& e) {
         const std::string file = fileBytes(e.pathA());
         putFile(e.pathA(), file.substr(0, 16) + randomBytes(file.size() - 16, 2));
     },
     nullptr, nullptr},
    {"EntryOfAnotherKey",
     [](const Entries& e) { fs::copy_file(e.pathB(), e.pathA(), fs::copy_options::overwrite_existing); }, nullptr,
     nullptr},
    {"EntryOfAnotherKeyAskedWithItsDigest",
     [](const Entries& e) { fs::copy_file(e.pathB(), e.pathA(), fs::copy_options::overwrite_existing); },
     [](const Entries& e) {
         return Request{e.keyA, e.bytesB, e.a.frame, e.a.side};
     },
     nullptr},
    {"EntryOfAnotherFrame",
     [](const Entries& e) {
         HistoryCheckpoint later = e.a;
         later.frame = 48;
         ASSERT_TRUE(writeCachedCheckpoint(e.root, e.keyA, e.bytesA, later));
         fs::rename(entryPath(e.root, e.keyA, 48), e.pathA());
     },
     nullptr, nullptr},
    {"AskedForASmallerSide", nullptr,
     [](const Entries& e) {
         return Request{e.keyA, e.bytesA, e.a.frame, 47};
     },
     nullptr},
    {"AskedForALargerSide", nullptr,
     [](const Entries& e) {
         return Request{e.keyA, e.bytesA, e.a.frame, 96};
     },
     nullptr},
    {"AskedForAnotherFrame", nullptr,
     [](const Entries& e) {
         return Request{e.keyA, e.bytesA, 48, e.a.side};
     },
     nullptr},
    {"AskedWithAnotherHistorysDigest", nullptr,
     [](const Entries& e) {
         return Request{e.keyA, e.bytesB, e.a.frame, e.a.side};
     },
     [](const Entries& e) { return std::optional<Digest>(e.bytesA); }},
    {"ImageOfAnotherHistoryThanItsDigest",
     [](const Entries& e) { ASSERT_TRUE(writeCachedCheckpoint(e.root, e.keyA, e.bytesB, e.a)); },
     [](const Entries& e) {
         return Request{e.keyA, e.bytesB, e.a.frame, e.a.side};
     },
     [](const Entries& e) { return std::optional<Digest>(e.bytesB); }},
    {"CaptionsOfAnotherHistoryThanItsDigest",
     [](const Entries& e) {
         ASSERT_TRUE(writeCachedCheckpoint(e.root, e.keyA, checkpointDigest(withOtherCaptions(e.a)), e.a));
     },
     [](const Entries& e) {
         return Request{e.keyA, checkpointDigest(withOtherCaptions(e.a)), e.a.frame, e.a.side};
     },
     [](const Entries& e) { return std::optional<Digest>(checkpointDigest(withOtherCaptions(e.a))); }},
    {"BodyOfAnotherEntry",
     [](const Entries& e) {
         const size_t header = headerLength(e.root, e.requestA());
         ASSERT_GT(header, 0u);
         putFile(e.pathA(), fileBytes(e.pathA()).substr(0, header) + fileBytes(e.pathB()).substr(header));
     },
     nullptr, [](const Entries& e) { return std::optional<Digest>(e.bytesA); }},
    {"OneByteMore", [](const Entries& e) { putFile(e.pathA(), fileBytes(e.pathA()) + '\0'); }, nullptr,
     [](const Entries& e) { return std::optional<Digest>(e.bytesA); }},
    {"AnotherEntryAfterIt", [](const Entries& e) { putFile(e.pathA(), fileBytes(e.pathA()) + fileBytes(e.pathB())); },
     nullptr, [](const Entries& e) { return std::optional<Digest>(e.bytesA); }},
};

class DamagedEntry : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedEntry, IsNeverRead)
{
    const DamageCase& c = GetParam();
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    Entries e;
    e.root = folder.path;
    ASSERT_TRUE(writeCachedCheckpoint(e.root, e.keyA, e.bytesA, e.a));
    ASSERT_TRUE(writeCachedCheckpoint(e.root, e.keyB, e.bytesB, e.b));
    if (c.damage != nullptr) c.damage(e);
    ASSERT_FALSE(HasFatalFailure());

    const Request request = c.request != nullptr ? c.request(e) : e.requestA();
    const std::optional<Digest> header = c.header != nullptr ? c.header(e) : std::nullopt;
    EXPECT_EQ(headerRead(e.root, request), header);
    EXPECT_FALSE(wholeRead(e.root, request).has_value());

    // B beside it is untouched, and writing A again puts a readable entry in place.
    const auto b = wholeRead(e.root, {e.keyB, e.bytesB, e.b.frame, e.b.side});
    EXPECT_TRUE(b && sameCheckpoint(*b, e.b));
    ASSERT_TRUE(writeCachedCheckpoint(e.root, e.keyA, e.bytesA, e.a));
    const auto a = wholeRead(e.root, e.requestA());
    EXPECT_TRUE(a && sameCheckpoint(*a, e.a));
}

INSTANTIATE_TEST_SUITE_P(HistoryCacheFiles, DamagedEntry, testing::ValuesIn(damageCases),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Every way of damaging an entry's bytes, one byte or one cut at a time.
class DamagedBytes : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.path.empty());
        e.root = folder.path;
        // Small, so that every byte can be tried in turn (the compressed image is some 1700
        // bytes: its patch of noise keeps it from shrinking to a few).
        e.a = makeCheckpoint(32, 24, 11);
        e.bytesA = checkpointDigest(e.a);
        ASSERT_TRUE(writeCachedCheckpoint(e.root, e.keyA, e.bytesA, e.a));
        whole = fileBytes(e.pathA());
        header = headerLength(e.root, e.requestA());
        // The header holds at least the key, the frame, the side and the history's digest, and
        // an image follows it.
        ASSERT_GE(header, 16u + 8u + 4u + 16u);
        ASSERT_LT(header, whole.size());
    }
    TempFolder folder;
    Entries e;
    std::string whole;
    size_t header = 0;
};

TEST_F(DamagedBytes, AnEntryCutShortAnywhereIsNotReadWhole)
{
    // Cut shorter and shorter, as a writer cut off in place at any point would have left it.
    for (size_t cut = whole.size(); cut-- > 0;) {
        fs::resize_file(e.pathA(), cut);
        // The header read needs the header whole (and no more: it is how the chain is followed
        // without reading images); the whole read needs every byte.
        const std::optional<Digest> expected = cut >= header ? std::optional<Digest>(e.bytesA) : std::nullopt;
        EXPECT_EQ(headerRead(e.root, e.requestA()), expected) << "cut at " << cut;
        EXPECT_FALSE(wholeRead(e.root, e.requestA()).has_value()) << "cut at " << cut;
    }
}

TEST_F(DamagedBytes, AnyByteChangedInTheHeaderMakesTheEntryUnreadable)
{
    for (size_t at = 0; at < header; ++at) {
        for (const unsigned mask : {0x01u, 0x80u, 0xffu}) {
            setByte(e.pathA(), at, static_cast<char>(whole[at] ^ mask));
            EXPECT_FALSE(headerRead(e.root, e.requestA()).has_value()) << "byte " << at << " ^ " << mask;
            EXPECT_FALSE(wholeRead(e.root, e.requestA()).has_value()) << "byte " << at << " ^ " << mask;
            setByte(e.pathA(), at, whole[at]);
        }
    }
}

// Most changes to the compressed image are refused: it does not decompress, or not to the bytes
// of the digest the header holds (which a stale reader would take for the history asked for). A
// few bits of a compressed stream do not change what it decompresses to: such an entry gives
// the very history written, which is all a reader relies on.
TEST_F(DamagedBytes, AnyByteChangedInTheImageGivesNoOtherHistory)
{
    int refused = 0;
    int same = 0;
    for (size_t at = header; at < whole.size(); ++at) {
        for (const unsigned mask : {1u << (at % 8), 0xffu}) {
            setByte(e.pathA(), at, static_cast<char>(whole[at] ^ mask));
            EXPECT_EQ(headerRead(e.root, e.requestA()), e.bytesA) << "byte " << at << " ^ " << mask;
            if (const auto read = wholeRead(e.root, e.requestA())) {
                EXPECT_TRUE(sameCheckpoint(*read, e.a)) << "byte " << at << " ^ " << mask;
                ++same;
            } else {
                ++refused;
            }
            setByte(e.pathA(), at, whole[at]);
        }
    }
    // The changes were made, and they are refused as a rule.
    EXPECT_LE(same * 100, refused + same) << same << " of " << refused + same << " changes gave the image back";
}

// --- writers at once -----------------------------------------------------------------------

struct PlannedEntry {
    Digest key;
    HistoryCheckpoint checkpoint;
    Digest bytes;
};

// Reads an entry others write too. It may find nothing (not written yet, or pruned), but what it
// finds must be what was written. Returns the number of failures.
int readBack(const std::string& root, const PlannedEntry& entry)
{
    const HistoryCheckpoint& checkpoint = entry.checkpoint;
    const auto bytes = cachedCheckpointBytes(root, entry.key, checkpoint.frame, checkpoint.side);
    const auto read = readCachedCheckpoint(root, entry.key, entry.bytes, checkpoint.frame, checkpoint.side);
    return (bytes && *bytes != entry.bytes ? 1 : 0) + (read && !sameCheckpoint(*read, checkpoint) ? 1 : 0);
}

// One writer's work, `rounds` times over: every shared entry written (each one, when `lockstep`
// is given, started together with the other writers that meet there, so that their writes of
// one entry overlap), then every entry of its own, each write followed by a read of a shared
// entry; `written`, when given, counts the writes. Returns the number of failures (a write
// refused, or a read of other bytes).
int writeAndRead(const std::string& root, const std::vector<PlannedEntry>& shared, const std::vector<PlannedEntry>& own,
                 int rounds, unsigned order, std::barrier<>* lockstep, std::atomic<int>* written)
{
    const auto put = [&](const PlannedEntry& entry) {
        const bool done = writeCachedCheckpoint(root, entry.key, entry.bytes, entry.checkpoint);
        if (written != nullptr) {
            ++*written;
            written->notify_all();
        }
        return done;
    };
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < shared.size(); ++i) {
            const PlannedEntry& entry = shared[(i + static_cast<size_t>(round)) % shared.size()];
            if (lockstep != nullptr) lockstep->arrive_and_wait();
            if (!put(entry)) ++failures;
            failures += readBack(root, shared[(i + order + 1) % shared.size()]);
        }
        for (size_t i = 0; i < own.size(); ++i) {
            const PlannedEntry& entry = own[(i * 7 + order + static_cast<size_t>(round)) % own.size()];
            if (!put(entry)) ++failures;
            failures += readBack(root, shared[(i + order) % shared.size()]);
        }
    }
    return failures;
}

TEST(HistoryCacheFiles, WritersAtOnceLeaveOnlyWholeEntriesWhileTheCacheIsPruned)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string root = folder.path + "/history";
    constexpr int threadWriters = 3;
    constexpr int writers = threadWriters + 1;  // the last one is another process
    constexpr int rounds = 8;

    // Entries every writer writes (same keys, same contents), and entries of each writer alone.
    std::vector<PlannedEntry> shared;
    for (uint32_t i = 0; i < 6; ++i) {
        HistoryCheckpoint checkpoint = makeCheckpoint(16 * i, 32 + 16 * static_cast<int>(i % 3), 100 + i);
        const Digest bytes = checkpointDigest(checkpoint);
        shared.push_back({keyOf(100 + i), std::move(checkpoint), bytes});
    }
    std::vector<std::vector<PlannedEntry>> own(writers);
    for (uint32_t w = 0; w < writers; ++w) {
        for (uint32_t j = 0; j < 10; ++j) {
            const uint32_t n = 1000 * (w + 1) + j;
            HistoryCheckpoint checkpoint = makeCheckpoint(16 * j, 16 + 8 * static_cast<int>(j % 3), n);
            const Digest bytes = checkpointDigest(checkpoint);
            own[w].push_back({keyOf(n), std::move(checkpoint), bytes});
        }
    }
    size_t largest = 0;
    std::map<std::string, const PlannedEntry*> byName;
    for (const auto* entries : {&shared, &own[0], &own[1], &own[2], &own[3]}) {
        for (const PlannedEntry& entry : *entries) {
            byName[fs::path(entryPath(root, entry.key, entry.checkpoint.frame)).filename().string()] = &entry;
            largest = std::max(largest, entry.checkpoint.latestImage.size());
        }
    }
    // Room for a few entries (an entry's file is at most its image and a header), far less than
    // all of them take.
    const uint64_t bound = 2 * (largest + 4096);

    // The other process is made before any thread, and starts when the threads are ready.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(start[1]);
        char go = 0;
        const bool started = read(start[0], &go, 1) == 1;
        const int failures =
            started ? writeAndRead(root, shared, own[threadWriters], rounds, threadWriters, nullptr, nullptr) : 1;
        _exit(failures == 0 ? 0 : 1);
    }
    close(start[0]);

    std::atomic<int> failures{0};
    std::atomic<int> written{0};
    std::atomic<bool> writing{true};
    int prunes = 0;
    // Prunes after every write of the threads (and the other process's between them).
    std::thread pruner([&] {
        for (;;) {
            const int seen = written.load();
            pruneHistoryCache(root, bound);
            ++prunes;
            if (!writing.load()) break;
            written.wait(seen);
        }
    });
    std::barrier lockstep(threadWriters);
    std::vector<std::thread> threads;
    for (int w = 0; w < threadWriters; ++w)
        threads.emplace_back([&, w] {
            failures += writeAndRead(root, shared, own[w], rounds, static_cast<unsigned>(w), &lockstep, &written);
        });
    const char go = 1;
    EXPECT_EQ(write(start[1], &go, 1), 1);
    close(start[1]);

    for (std::thread& thread : threads) thread.join();
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    writing = false;
    ++written;
    written.notify_all();
    pruner.join();
    // The pruner's last pass may have listed the folder before the last writes: one more.
    pruneHistoryCache(root, bound);

    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process's status: " << status;
    EXPECT_GE(prunes, 1);

    // Every file left is an entry that reads whole as written, and the last prune kept some.
    size_t entries = 0;
    uint64_t total = 0;
    for (const auto& item : fs::directory_iterator(root)) {
        const std::string name = item.path().filename().string();
        const auto planned = byName.find(name);
        if (planned == byName.end()) {
            ADD_FAILURE() << "a file that is no entry written: " << name;
            continue;
        }
        const PlannedEntry& entry = *planned->second;
        const auto read =
            readCachedCheckpoint(root, entry.key, entry.bytes, entry.checkpoint.frame, entry.checkpoint.side);
        EXPECT_TRUE(read && sameCheckpoint(*read, entry.checkpoint)) << name;
        ++entries;
        total += item.file_size();
    }
    EXPECT_GE(entries, 1u);
    EXPECT_LE(total, bound);
}

// --- pruning -------------------------------------------------------------------------------

// Five entries, E0 used longest ago and E4 most recently, then E0 used by a header read and E1 by
// a whole read: the order of use is E2, E3, E4, then E0 and E1.
struct PruneSetup {
    std::string root;
    std::vector<PlannedEntry> entries;
    std::vector<uint64_t> sizes;
};

void setUpPrune(PruneSetup& s, const std::string& root)
{
    s.root = root;
    const auto now = fs::file_time_type::clock::now();
    for (uint32_t i = 0; i < 5; ++i) {
        HistoryCheckpoint checkpoint = makeCheckpoint(16 * i, 32, 200 + i);
        const Digest bytes = checkpointDigest(checkpoint);
        s.entries.push_back({keyOf(200 + i), std::move(checkpoint), bytes});
        const PlannedEntry& entry = s.entries.back();
        ASSERT_TRUE(writeCachedCheckpoint(root, entry.key, entry.bytes, entry.checkpoint));
        const std::string path = entryPath(root, entry.key, entry.checkpoint.frame);
        fs::last_write_time(path, now - std::chrono::hours(5 - i));
        s.sizes.push_back(fs::file_size(path));
    }
    const PlannedEntry& e0 = s.entries[0];
    ASSERT_EQ(cachedCheckpointBytes(root, e0.key, e0.checkpoint.frame, e0.checkpoint.side), e0.bytes);
    const PlannedEntry& e1 = s.entries[1];
    ASSERT_TRUE(readCachedCheckpoint(root, e1.key, e1.bytes, e1.checkpoint.frame, e1.checkpoint.side));
}

TEST(HistoryCachePrune, RemovesTheEntriesUsedLongestAgoUntilWithinTheBound)
{
    const struct {
        const char* name;
        uint64_t (*bound)(const std::vector<uint64_t>& sizes);
        std::set<size_t> kept;
    } cases[] = {
        {"all fit", [](const std::vector<uint64_t>& s) { return s[0] + s[1] + s[2] + s[3] + s[4]; }, {0, 1, 2, 3, 4}},
        {"one byte short of all",
         [](const std::vector<uint64_t>& s) { return s[0] + s[1] + s[2] + s[3] + s[4] - 1; },
         {0, 1, 3, 4}},
        {"the three used last", [](const std::vector<uint64_t>& s) { return s[0] + s[1] + s[4]; }, {0, 1, 4}},
        {"one byte short of the three used last",
         [](const std::vector<uint64_t>& s) { return s[0] + s[1] + s[4] - 1; },
         {0, 1}},
        {"nothing", [](const std::vector<uint64_t>&) { return uint64_t{0}; }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ASSERT_FALSE(folder.path.empty());
        PruneSetup s;
        setUpPrune(s, folder.path);
        ASSERT_FALSE(HasFatalFailure());
        const uint64_t bound = c.bound(s.sizes);
        pruneHistoryCache(s.root, bound);

        uint64_t total = 0;
        for (size_t i = 0; i < s.entries.size(); ++i) {
            const PlannedEntry& entry = s.entries[i];
            const std::string path = entryPath(s.root, entry.key, entry.checkpoint.frame);
            EXPECT_EQ(fs::exists(path), c.kept.count(i) == 1) << "E" << i;
            if (!fs::exists(path)) continue;
            total += fs::file_size(path);
            const auto read =
                readCachedCheckpoint(s.root, entry.key, entry.bytes, entry.checkpoint.frame, entry.checkpoint.side);
            EXPECT_TRUE(read && sameCheckpoint(*read, entry.checkpoint)) << "E" << i;
        }
        EXPECT_LE(total, bound);
    }
}

TEST(HistoryCachePrune, RemovesWhatOlderFormsAndInterruptedWritersLeftAndNothingElse)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string root = folder.path;
    const auto now = fs::file_time_type::clock::now();
    const auto old = now - std::chrono::hours(3);
    const HistoryCheckpoint checkpoint = makeCheckpoint(16, 16, 300);
    const Digest key = keyOf(300);
    const std::string entry = entryPath(root, key, checkpoint.frame);
    ASSERT_TRUE(writeCachedCheckpoint(root, key, checkpointDigest(checkpoint), checkpoint));

    // A render's folder of the older form, with a file in it.
    fs::create_directory(root + "/0123456789abcdef");
    putFile(root + "/0123456789abcdef/000000000000.checkpoint", "old");
    // Temporary files as a writer names them: one being written now, one whose writer is gone.
    const std::string fresh = entry + ".tmp4242.0";
    const std::string abandoned = entryPath(root, keyOf(301), 32) + ".tmp4243.7";
    putFile(fresh, "being written");
    putFile(abandoned, "left by a writer that stopped");
    fs::last_write_time(fresh, now - std::chrono::minutes(55));
    fs::last_write_time(abandoned, now - std::chrono::minutes(65));
    // Files and folders that are no entries, however old: left alone.
    const std::vector<std::string> others = {
        root + "/notes.txt",
        root + "/notes.tmp",  // a temporary file, but no writer of this cache's
        root + "/0123456789abcdef.tmp4242.0",
        root + "/0123456789abcdef.checkpoint",
        root + "/fedcba9876543210",                                  // an older form's name, but a file
        root + "/00000000016-" + digestText(key) + ".checkpoint",    // 11 digits
        root + "/0000000000016-" + digestText(key) + ".checkpoint",  // 13 digits
        root + "/000000000016-" + digestText(key).substr(1) + ".checkpoint",
        root + "/000000000016_" + digestText(key) + ".checkpoint",
        root + "/000000000016-" + digestText(key) + ".checkpoin",
        root + "/000000000016-" + std::string(32, 'A') + ".checkpoint",  // not lower case
        root + "/0123456789abcde",                                       // 15 digits
        root + "/0123456789abcdeg",
    };
    for (const std::string& other : others) {
        putFile(other, "someone else's");
        fs::last_write_time(other, old);
    }
    const std::vector<std::string> otherFolders = {root + "/0123456789abcdefa", root + "/0123456789abcdeG"};
    for (const std::string& other : otherFolders) {
        fs::create_directory(other);
        fs::last_write_time(other, old);
    }

    // A bound all the entries fit under: only the leftovers go.
    pruneHistoryCache(root, uint64_t{1} << 30);
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(root + "/0123456789abcdef"));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(abandoned));
    for (const std::string& other : others) EXPECT_TRUE(fs::is_regular_file(other)) << other;
    for (const std::string& other : otherFolders) EXPECT_TRUE(fs::is_directory(other)) << other;

    // No room at all: the entries go, what is not an entry stays.
    pruneHistoryCache(root, 0);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(fs::exists(fresh));
    for (const std::string& other : others) EXPECT_TRUE(fs::is_regular_file(other)) << other;
    for (const std::string& other : otherFolders) EXPECT_TRUE(fs::is_directory(other)) << other;

    // A cache that is not there: nothing happens, nothing is made.
    pruneHistoryCache(root + "/missing", 0);
    EXPECT_FALSE(fs::exists(root + "/missing"));
    pruneHistoryCache("", 0);
}

}  // namespace
