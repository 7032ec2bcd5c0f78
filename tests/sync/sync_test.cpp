// Track store, track file reader and evaluation.

#include "sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

// --- helpers -------------------------------------------------------------------------------

uint32_t bitsOf(float value)
{
    // Copying the bytes is the defined way to see a float's bits. Comparing them tells -0 from 0
    // and one NaN from another, which == cannot do.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatFromBits(uint32_t bits)
{
    // The inverse of bitsOf, for values such as a particular NaN that no ordinary literal gives.
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Track file bytes, built independently of the reader.
struct FileBytes {
    // The file so far. The methods append to it and return the object, so a file is written as one
    // chain in the order of its bytes.
    std::string bytes;
    FileBytes& u32(uint32_t v)
    {
        // Lowest byte first, whatever the machine's own order: 0x0102 becomes 02 01 00 00.
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
        return *this;
    }
    // The conversion to unsigned wraps, so -1 is stored as four ff bytes.
    FileBytes& count(int32_t n) { return u32(static_cast<uint32_t>(n)); }
    // One key is nine bytes: the row in four, the value's bits in four, the interpolation in one.
    // Nothing checks the order of rows, so files with repeated or descending rows can be built.
    FileBytes& key(int32_t row, float value, uint8_t interpolation)
    {
        u32(static_cast<uint32_t>(row));
        u32(bitsOf(value));
        bytes += static_cast<char>(interpolation);
        return *this;
    }
    // Adds bytes as they are, for a count cut short, a partial key or a tail after the last key.
    FileBytes& raw(const std::string& extra)
    {
        bytes += extra;
        return *this;
    }
};

class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/planetshow_sync_XXXXXX";
        const char* made = mkdtemp(pattern);
        // When no directory could be made the path stays empty; a test can check for that, and the
        // destructor then removes nothing.
        if (made != nullptr) path_ = made;
    }
    ~TempDir()
    {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    // Writes `bytes` as the file of track `name` under the base "<dir>/sync".
    void writeTrack(const std::string& name, const std::string& bytes) const
    {
        writeFile(base() + "_" + name + ".track", bytes);
    }
    // Returns void because the ASSERT macros leave the function with a plain return. They leave
    // only this helper: the calling test goes on after a failed write.
    static void writeFile(const std::string& file, const std::string& bytes)
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr) << file;
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    // The prefix handed to openTrackSet. With "_", the track's name and ".track" it gives the file
    // name that trackFilePath composes, so writeTrack and the store meet on the same file.
    std::string base() const { return path_ + "/sync"; }

private:
    std::string path_;
};

TrackKey key(int32_t row, float value, int32_t interpolation)
{
    return TrackKey{row, value, interpolation};
}

Track makeTrack(std::vector<TrackKey> keys)
{
    Track track;
    track.name = "test";
    track.keys = std::move(keys);
    // Counted from the track's own array, because `keys` has been moved from by now.
    track.keyCount = static_cast<int32_t>(track.keys.size());
    return track;
}

void expectSameKeys(const std::vector<TrackKey>& expected, const Track& track)
{
    // The two size checks come first and end the helper when they fail, so the loop cannot index
    // past either array.
    ASSERT_EQ(track.keyCount, static_cast<int32_t>(track.keys.size()));
    ASSERT_EQ(expected.size(), track.keys.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].row, track.keys[i].row) << "key " << i;
        // Compared as bits: a NaN is unequal to itself as a float, and -0 would pass for 0.
        EXPECT_EQ(bitsOf(expected[i].value), bitsOf(track.keys[i].value)) << "key " << i;
        EXPECT_EQ(expected[i].interpolation, track.keys[i].interpolation) << "key " << i;
    }
}

// --- evaluation ----------------------------------------------------------------------------

struct ValueCase {
    const char* what;
    std::vector<TrackKey> keys;
    double row;
    // Compared for exact equality, so it has to be worked out with the same rounding as the
    // evaluation.
    double expected;
};

// A rise of 2 over 10 rows. Row 15.5 gives t = (15.5 - 10) / 10 = 0.55 and the value 0.55 * 2 + 1
// = 2.1.
const std::vector<TrackKey> tenToTwenty = {key(10, 1.0f, Linear), key(20, 3.0f, Linear)};
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Expected values are the exact results of the documented arithmetic, worked out here by
// hand: t in double from the fractional row, d as a float difference.
const ValueCase valueCases[] = {
    {"before first key 5.5", tenToTwenty, 5.5, 1.0},
    {"before first key 0", tenToTwenty, 0.0, 1.0},
    {"before first key -3", tenToTwenty, -3.0, 1.0},
    {"on the first key", tenToTwenty, 10.0, 1.0},
    {"search uses 15, t uses 15.5", tenToTwenty, 15.5, 0.55 * 2.0 + 1.0},
    {"row 19.75", tenToTwenty, 19.75, 0.975 * 2.0 + 1.0},
    {"on the last key", tenToTwenty, 20.0, 3.0},
    {"after the last key", tenToTwenty, 1000.0, 3.0},
    {"no keys", {}, 12.0, 0.0},
    {"no keys, negative row", {}, -7.5, 0.0},
    {"one key, before", {key(7, -2.5f, Ramp)}, -1e6, -2.5},
    {"one key, on", {key(7, -2.5f, Ramp)}, 7.0, -2.5},
    {"one key, after", {key(7, -2.5f, Ramp)}, 1e6, -2.5},
    {"smooth midpoint", {key(0, 0.0f, Smooth), key(10, 4.0f, Step)}, 5.0, 2.0},
    {"smooth quarter", {key(0, 0.0f, Smooth), key(10, 4.0f, Step)}, 2.5, ((3.0 - 2.0 * 0.25) * (0.25 * 0.25)) * 4.0},
    {"ramp midpoint", {key(0, 0.0f, Ramp), key(10, 4.0f, Step)}, 5.0, 1.0},
    {"ramp 0.3", {key(0, 0.0f, Ramp), key(10, 4.0f, Step)}, 3.0, std::pow(0.3, 2.0) * 4.0},
    {"step start", {key(0, 0.0f, Step), key(10, 4.0f, Step)}, 0.0, 0.0},
    {"step just before next", {key(0, 0.0f, Step), key(10, 4.0f, Step)}, 9.99, 0.0},
    {"step on next", {key(0, 0.0f, Step), key(10, 4.0f, Step)}, 10.0, 4.0},
    {"negative rows are floored", {key(-4, 0.0f, Linear), key(4, 8.0f, Linear)}, -0.5, 3.5},
    {"row -0.5 searches from -1, not 0", {key(-4, 0.0f, Linear), key(0, 8.0f, Step), key(4, 0.0f, Step)}, -0.5, 7.0},
    {"unknown interpolation before", {key(10, 1.0f, 5), key(20, 3.0f, Linear)}, 9.5, 1.0},
    {"unknown interpolation on its key", {key(10, 1.0f, 5), key(20, 3.0f, Linear)}, 10.0, 0.0},
    {"unknown interpolation inside", {key(10, 1.0f, 5), key(20, 3.0f, Linear)}, 19.99, 0.0},
    {"unknown interpolation at next key", {key(10, 1.0f, 5), key(20, 3.0f, Linear)}, 20.0, 3.0},
    {"last key's interpolation unused, inside", {key(0, 0.0f, Linear), key(10, 4.0f, 200)}, 5.0, 2.0},
    {"last key's interpolation unused, after", {key(0, 0.0f, Linear), key(10, 4.0f, 200)}, 50.0, 4.0},
    // The difference is rounded to float: 1 - 1e8 is -1e8 in single precision (-99999999
    // in double), so the midpoint is 5e7, not 50000000.5.
    {"difference in single precision", {key(0, 1e8f, Linear), key(2, 1.0f, Linear)}, 1.0, 0.5 * -1e8 + 1e8},
    // Values are widened from float: 0.1f is not 0.1.
    {"values widened from float", {key(0, 0.1f, Step), key(2, 1.0f, Linear)}, 1.0, static_cast<double>(0.1f)},
    // Rows at both ends of the 32-bit range: the distance does not fit 32 bits.
    {"widest span", {key(INT32_MIN, 0.0f, Linear), key(INT32_MAX, 1.0f, Linear)}, 0.0, 2147483648.0 / 4294967295.0},
    {"row far below the 32-bit range", {key(INT32_MIN, 5.0f, Linear), key(0, 6.0f, Linear)}, -1e300, 5.0},
    {"row far above the 32-bit range", {key(0, 5.0f, Linear), key(INT32_MAX, 6.0f, Linear)}, 1e300, 6.0},
    {"row +inf", tenToTwenty, inf, 3.0},
    {"row -inf", tenToTwenty, -inf, 1.0},
    {"NaN row reads as row 0", {key(-10, 0.0f, Linear), key(10, 2.0f, Linear)}, nan, 1.0},
    {"NaN row, no keys", {}, nan, 0.0},
};

TEST(TrackValue, CasesTable)
{
    // Between two keys the first one's interpolation shapes t. Linear uses t itself: row -0.5
    // between -4 and 0 gives 3.5 / 4 = 0.875, times 8 is 7. Ramp squares it: 0.5 becomes 0.25,
    // times 4 is 1. Smooth takes (3 - 2t) * t * t: 0.25 becomes 0.15625, times 4 is 0.625. Step
    // holds the first value, and an unknown kind gives 0 from its own key up to the next.
    for (const ValueCase& c : valueCases) {
        const Track track = makeTrack(c.keys);
        const double got = trackValue(&track, c.row);
        EXPECT_EQ(got, c.expected) << c.what << " (row " << c.row << ")";
    }
}

TEST(TrackValue, SpecialValuesPassThrough)
{
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    const Track nanFirst = makeTrack({key(0, fnan, Linear), key(10, 1.0f, Linear)});
    // Before the first key its value is returned as it is; on row 5 the NaN comes in through the
    // blend.
    EXPECT_TRUE(std::isnan(trackValue(&nanFirst, -5.0)));
    EXPECT_TRUE(std::isnan(trackValue(&nanFirst, 5.0)));
    // Exactly on the second key the first no longer takes part, so its NaN is gone.
    EXPECT_EQ(trackValue(&nanFirst, 10.0), 1.0);
    const Track infLast = makeTrack({key(0, 0.0f, Linear), key(10, finf, Linear)});
    // Halfway the difference is infinite, and 0.5 times infinity plus 0 is still infinite.
    EXPECT_EQ(trackValue(&infLast, 5.0), inf);
    EXPECT_EQ(trackValue(&infLast, 20.0), inf);
}

TEST(TrackValue, HandBuiltTracksNeverDivideByZeroOrReadPastTheKeys)
{
    // Keys on one row and descending rows never come from a file; built by hand they hold
    // the first key's value between them instead of dividing by zero.
    const Track sameRow = makeTrack({key(0, 1.0f, Linear), key(10, 2.0f, Linear), key(10, 5.0f, Linear)});
    // Two keys share row 10. The earlier one's 2 is held on the row and beyond it, although the 5
    // comes last in the array.
    EXPECT_EQ(trackValue(&sameRow, 10.0), 2.0);
    EXPECT_EQ(trackValue(&sameRow, 10.5), 2.0);
    const Track descending = makeTrack({key(0, 1.0f, Linear), key(10, 2.0f, Linear), key(5, 3.0f, Linear)});
    // Row 10.5 lies past both the key on 10 and the misplaced one on 5; the value comes from the
    // key on 10.
    EXPECT_EQ(trackValue(&descending, 10.5), 2.0);
    // A keyCount larger than the array: only the keys that exist are used.
    Track overCounted = makeTrack({key(0, 0.0f, Linear), key(10, 4.0f, Linear)});
    // The count now promises 1000 keys where two exist. The search has to be limited by the array
    // as well, so row 500 ends on index 1, the last real key.
    overCounted.keyCount = 1000;
    EXPECT_EQ(trackValue(&overCounted, 5.0), 2.0);
    EXPECT_EQ(trackValue(&overCounted, 500.0), 4.0);
    EXPECT_EQ(floorKeyIndex(&overCounted, 500), 1);
    // A null track behaves like one without keys: the value is 0 and the index -1.
    EXPECT_EQ(trackValue(nullptr, 3.0), 0.0);
    EXPECT_EQ(floorKeyIndex(nullptr, 3), -1);
}

TEST(FloorKeyIndex, Table)
{
    const Track track =
        makeTrack({key(-5, 0, Step), key(0, 0, Step), key(10, 0, Step), key(20, 0, Step), key(21, 0, Step)});
    // The expected index is that of the last key whose row is not above the one asked for, or -1
    // when the row lies before the first key. Row 9 still belongs to the key on 0 (index 1), and
    // row 10 moves on to index 2.
    const struct {
        int32_t row;
        int32_t expected;
    } cases[] = {
        {INT32_MIN, -1}, {-6, -1}, {-5, 0}, {-1, 0}, {0, 1},  {9, 1},         {10, 2},
        {15, 2},         {19, 2},  {20, 3}, {21, 4}, {22, 4}, {INT32_MAX, 4},
    };
    // Rows 20 and 21 are neighbours, so a search that is off by one at either end shows here.
    for (const auto& c : cases) EXPECT_EQ(floorKeyIndex(&track, c.row), c.expected) << "row " << c.row;
    const Track empty = makeTrack({});
    EXPECT_EQ(floorKeyIndex(&empty, 0), -1);
    // Every index of a larger track is found on its own row and between it and the next.
    std::vector<TrackKey> many;
    // Rows run from -1500 to 1497 in steps of 3. Adding 2 gives the last row before the next key,
    // so both edges of each key's stretch are tested.
    for (int32_t i = 0; i < 1000; ++i) many.push_back(key(i * 3 - 1500, 0, Step));
    const Track large = makeTrack(many);
    for (int32_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(floorKeyIndex(&large, i * 3 - 1500), i);
        ASSERT_EQ(floorKeyIndex(&large, i * 3 - 1500 + 2), i);
    }
}

TEST(TruncateToInt32, Table)
{
    // Fractions are cut toward zero, values outside the 32-bit range stop at its nearest end, and
    // NaN gives 0. A plain cast would be undefined for the last two. -2147483648.9 still fits once
    // its fraction is cut, while -2147483649 is past the end and gives the same result by the
    // limit.
    const struct {
        double value;
        int32_t expected;
    } cases[] = {
        {0.0, 0},
        {0.9, 0},
        {-0.9, 0},
        {2.5, 2},
        {-2.5, -2},
        {12.99999, 12},
        {2147483647.0, INT32_MAX},
        {2147483647.9, INT32_MAX},
        {2147483648.0, INT32_MAX},
        {1e300, INT32_MAX},
        {inf, INT32_MAX},
        {-2147483648.0, INT32_MIN},
        {-2147483648.9, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {-1e300, INT32_MIN},
        {-inf, INT32_MIN},
        {nan, 0},
        {-nan, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(truncateToInt32(c.value), c.expected) << "value " << c.value;
}

// --- file names ----------------------------------------------------------------------------

TEST(TrackFilePath, ComposesAndCutsAt259Characters)
{
    // The whole composed name is cut, not the base or the track name by itself. With a base of 300
    // characters nothing of the track name is left; with 250, "_xyz.track" adds 10 and makes 260,
    // so just the final "k" is lost.
    EXPECT_EQ(trackFilePath("sync", "cam.rot"), "sync_cam.rot.track");
    EXPECT_EQ(trackFilePath("sync", "Zoom"), "sync_Zoom.track");
    EXPECT_EQ(trackFilePath("dir/base", "x"), "dir/base_x.track");
    const std::string longBase(300, 'a');
    EXPECT_EQ(trackFilePath(longBase.c_str(), "x"), std::string(259, 'a'));
    const std::string base250(250, 'b');
    EXPECT_EQ(trackFilePath(base250.c_str(), "xyz"), base250 + "_xyz.trac");
    const std::string base251(251, 'c');
    EXPECT_EQ(trackFilePath(base251.c_str(), "x"), base251 + "_x.track");  // exactly 259
    const std::string longName(400, 'n');
    // "sync_" takes 5 of the 259 characters and leaves 254 for the name, so the extension is gone
    // altogether.
    EXPECT_EQ(trackFilePath("sync", longName.c_str()), "sync_" + std::string(254, 'n'));
}

// --- reading files -------------------------------------------------------------------------

struct FileCase {
    const char* what;
    std::string bytes;
    // The keys that should be left after reading, compared bit for bit by expectSameKeys.
    std::vector<TrackKey> expected;
};

// The announced count is an upper limit and the bytes present are another; the reader stops at
// whichever comes first. A key counts only when all nine of its bytes are there.
std::vector<FileCase> fileCases()
{
    // Built from bits so that the file and the expected keys hold the same NaN, sign and payload
    // included.
    const float fnan = floatFromBits(0x7fc00000u);
    const float signalling = floatFromBits(0xff800001u);
    const float finf = floatFromBits(0x7f800000u);
    // In "key cut inside its value" the third key has six of its nine bytes and is left out. Rows
    // are compared with the last key that was kept: after 0 and 10 the 5 is dropped, and 20 is
    // then measured against 10. In "descending", 20 and 10 both fail against the 30 that was kept
    // first.
    return {
        {"empty file", "", {}},
        {"3 bytes", FileBytes().raw(std::string("\x02\x00\x00", 3)).bytes, {}},
        {"count 0", FileBytes().count(0).bytes, {}},
        {"count 0, bytes after it", FileBytes().count(0).key(1, 2.0f, Linear).bytes, {}},
        {"negative count", FileBytes().count(-1).key(1, 2.0f, Linear).bytes, {}},
        {"most negative count", FileBytes().count(INT32_MIN).key(1, 2.0f, Linear).bytes, {}},
        {"two keys",
         FileBytes().count(2).key(0, 1.5f, Linear).key(16, -2.0f, Smooth).bytes,
         {key(0, 1.5f, Linear), key(16, -2.0f, Smooth)}},
        {"count 2^31-1 with 2 keys present",
         FileBytes().count(INT32_MAX).key(0, 1.0f, Linear).key(8, 2.0f, Ramp).bytes,
         {key(0, 1.0f, Linear), key(8, 2.0f, Ramp)}},
        {"key cut inside its value",
         FileBytes().count(3).key(0, 1.0f, Step).key(4, 2.0f, Step).u32(9).raw("\x01\x02").bytes,
         {key(0, 1.0f, Step), key(4, 2.0f, Step)}},
        {"key cut before its interpolation byte",
         FileBytes().count(2).key(0, 1.0f, Step).u32(9).u32(bitsOf(3.0f)).bytes,
         {key(0, 1.0f, Step)}},
        {"trailing bytes", FileBytes().count(1).key(5, 7.0f, Linear).raw("garbage").bytes, {key(5, 7.0f, Linear)}},
        {"interpolation bytes above 3",
         FileBytes().count(3).key(0, 1.0f, 7).key(1, 1.0f, 128).key(2, 1.0f, 255).bytes,
         {key(0, 1.0f, 7), key(1, 1.0f, 128), key(2, 1.0f, 255)}},
        {"negative rows",
         FileBytes().count(2).key(INT32_MIN, 1.0f, Linear).key(-3, 2.0f, Linear).bytes,
         {key(INT32_MIN, 1.0f, Linear), key(-3, 2.0f, Linear)}},
        {"NaN and inf stored bit for bit",
         FileBytes()
             .count(4)
             .key(0, fnan, Linear)
             .key(1, signalling, Linear)
             .key(2, finf, Linear)
             .key(3, -0.0f, Linear)
             .bytes,
         {key(0, fnan, Linear), key(1, signalling, Linear), key(2, finf, Linear), key(3, -0.0f, Linear)}},
        // Rows must ascend: keys that do not come after the previous kept key are dropped.
        {"row going back",
         FileBytes()
             .count(4)
             .key(0, 1.0f, Linear)
             .key(10, 2.0f, Linear)
             .key(5, 3.0f, Linear)
             .key(20, 4.0f, Linear)
             .bytes,
         {key(0, 1.0f, Linear), key(10, 2.0f, Linear), key(20, 4.0f, Linear)}},
        {"two keys on one row: the first counts",
         FileBytes()
             .count(4)
             .key(0, 1.0f, Linear)
             .key(10, 2.0f, Smooth)
             .key(10, 3.0f, Step)
             .key(20, 4.0f, Linear)
             .bytes,
         {key(0, 1.0f, Linear), key(10, 2.0f, Smooth), key(20, 4.0f, Linear)}},
        {"all on one row",
         FileBytes().count(3).key(7, 1.0f, Linear).key(7, 2.0f, Linear).key(7, 3.0f, Linear).bytes,
         {key(7, 1.0f, Linear)}},
        {"descending",
         FileBytes().count(3).key(30, 1.0f, Linear).key(20, 2.0f, Linear).key(10, 3.0f, Linear).bytes,
         {key(30, 1.0f, Linear)}},
    };
}

TEST(TrackFile, ReadsWhatTheFileSupplies)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::vector<FileCase> cases = fileCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A name for each case gives it a file of its own in the shared directory.
        const std::string name = "case" + std::to_string(i);
        dir.writeTrack(name, cases[i].bytes);
        TrackSet* set = openTrackSet(dir.base().c_str());
        ASSERT_NE(set, nullptr);
        Track* track = getTrack(set, name.c_str());
        ASSERT_NE(track, nullptr);
        // The checks in expectSameKeys report lines of the helper; the trace adds which case was
        // running.
        SCOPED_TRACE(cases[i].what);
        expectSameKeys(cases[i].expected, *track);
        // Memory follows the keys that are there, not a count that promises more.
        EXPECT_LE(track->keys.capacity(), 1024u);
        closeTrackSet(set);
    }
}

TEST(TrackFile, ReportSaysWhatWasMissing)
{
    TempDir dir;
    const std::string path = dir.path() + "/t.track";
    const struct {
        std::string bytes;
        // Set when the file is too short to hold even the count.
        bool countMissing;
        int32_t announced;
        // Whole keys taken from the file, including those then dropped for their row.
        int32_t read;
        int32_t dropped;
        // The file stopped before the announced number of keys; a negative or missing count does
        // not set it.
        bool endedEarly;
    } cases[] = {
        {"", true, 0, 0, 0, false},
        {FileBytes().count(-4).bytes, false, -4, 0, 0, false},
        {FileBytes().count(INT32_MAX).key(0, 1, 1).key(1, 1, 1).bytes, false, INT32_MAX, 2, 0, true},
        {FileBytes().count(3).key(0, 1, 1).key(0, 1, 1).key(1, 1, 1).raw("xx").bytes, false, 3, 3, 1, false},
    };
    // In the last case rows 0, 0 and 1 are all read, the second 0 is dropped and two keys remain.
    // The bytes "xx" lie past the announced three and change nothing in the report.
    for (const auto& c : cases) {
        // Opened for writing with truncation, so a shorter case leaves no bytes of a longer one
        // behind it.
        TempDir::writeFile(path, c.bytes);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::vector<TrackKey> keys = {key(99, 9.0f, 9)};  // replaced, not appended to
        TrackFileReport report;
        // Zero even for the file without a count: what is missing goes into the report, not the
        // return value.
        EXPECT_EQ(readTrackKeys(standardFileIo(), file, keys, &report), 0);
        std::fclose(file);
        EXPECT_EQ(report.countMissing, c.countMissing);
        EXPECT_EQ(report.announcedCount, c.announced);
        EXPECT_EQ(report.keysRead, c.read);
        EXPECT_EQ(report.keysDropped, c.dropped);
        EXPECT_EQ(report.endedEarly, c.endedEarly);
        // Keys read less keys dropped are the ones kept. The key on row 99 would make this one too
        // many if it had survived.
        EXPECT_EQ(static_cast<int32_t>(keys.size()), c.read - c.dropped);
    }
}

TEST(TrackFile, LoadedKeysEvaluate)
{
    // From file to value: the keys as stored give the documented values.
    TempDir dir;
    dir.writeTrack("cam.rot", FileBytes().count(2).key(10, 1.0f, Linear).key(20, 3.0f, Step).bytes);
    TrackSet* set = openTrackSet(dir.base().c_str());
    Track* track = getTrack(set, "cam.rot");
    ASSERT_EQ(track->keyCount, 2);
    // The same keys and row as the table's 15.5 case, this time by way of a file.
    EXPECT_EQ(trackValue(track, 15.5), 0.55 * 2.0 + 1.0);
    closeTrackSet(set);
}

// --- the store -----------------------------------------------------------------------------

TEST(TrackSetStore, MissingFileGivesAnEmptyTrackThatStays)
{
    TempDir dir;
    TrackSet* set = openTrackSet(dir.base().c_str());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->trackCount, 0);
    // findTrack only searches. The count of 1 further down shows that this failed look-up added
    // nothing.
    EXPECT_EQ(findTrack(set, "missing"), -1);
    // A request for a track without a file still adds one, with its name and no keys, so the
    // caller can evaluate it like any other and gets 0.
    Track* track = getTrack(set, "missing");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->name, "missing");
    EXPECT_EQ(track->keyCount, 0);
    EXPECT_TRUE(track->keys.empty());
    EXPECT_EQ(set->trackCount, 1);
    EXPECT_EQ(trackValue(track, -4.0), 0.0);
    EXPECT_EQ(trackValue(track, 100.0), 0.0);
    // The file appearing later changes nothing: the track is not read again.
    dir.writeTrack("missing", FileBytes().count(1).key(0, 5.0f, Step).bytes);
    EXPECT_EQ(getTrack(set, "missing"), track);
    EXPECT_EQ(track->keyCount, 0);
    EXPECT_EQ(set->trackCount, 1);
    Track loose;
    loose.name = "missing";
    // Loading into a track outside the set reads the file at once and finds its key. The file is
    // therefore readable by now, and the empty track above is empty because the store did not look
    // again.
    EXPECT_EQ(loadTrackFile(set, &loose), 0);
    EXPECT_EQ(loose.keyCount, 1);
    closeTrackSet(set);
}

TEST(TrackSetStore, NamesAreExactAndCaseSensitive)
{
    TempDir dir;
    // Two names that differ only in case need two files, so the temporary directory must be on a
    // case-sensitive file system.
    dir.writeTrack("zoom", FileBytes().count(1).key(0, 1.0f, Step).bytes);
    dir.writeTrack("Zoom", FileBytes().count(1).key(0, 2.0f, Step).bytes);
    dir.writeTrack("cam.rot", FileBytes().count(1).key(0, 3.0f, Step).bytes);
    TrackSet* set = openTrackSet(dir.base().c_str());
    Track* lower = getTrack(set, "zoom");
    Track* upper = getTrack(set, "Zoom");
    Track* dotted = getTrack(set, "cam.rot");
    ASSERT_NE(lower, upper);
    EXPECT_EQ(trackValue(lower, 0.0), 1.0);
    EXPECT_EQ(trackValue(upper, 0.0), 2.0);
    EXPECT_EQ(trackValue(dotted, 0.0), 3.0);
    EXPECT_EQ(set->trackCount, 3);
    EXPECT_EQ(getTrack(set, "Zoom"), upper);
    EXPECT_EQ(set->trackCount, 3);
    // A track's index is its place in the order of first requests; asking for "Zoom" again moved
    // nothing.
    EXPECT_EQ(findTrack(set, "zoom"), 0);
    EXPECT_EQ(findTrack(set, "Zoom"), 1);
    EXPECT_EQ(findTrack(set, "cam.rot"), 2);
    EXPECT_EQ(findTrack(set, "cam"), -1);       // a prefix is no match
    EXPECT_EQ(findTrack(set, "cam.rot2"), -1);  // nor a longer name
    EXPECT_EQ(findTrack(set, ""), -1);
    closeTrackSet(set);
}

TEST(TrackSetStore, KeepsItsOwnCopyOfTheBase)
{
    TempDir dir;
    dir.writeTrack("a", FileBytes().count(1).key(0, 6.0f, Step).bytes);
    std::string base = dir.base();
    // A writable copy of the base, ended with a zero, that the test can spoil after handing it
    // over.
    std::vector<char> buffer(base.begin(), base.end());
    buffer.push_back('\0');
    TrackSet* set = openTrackSet(buffer.data());
    // Done after the set is opened and before its first track is read. A set that had kept the
    // pointer would now look for a path made of x's. The terminator is spared, so the buffer is
    // still a valid string.
    std::fill(buffer.begin(), buffer.end() - 1, 'x');
    EXPECT_EQ(set->basePath, base);
    EXPECT_EQ(trackValue(getTrack(set, "a"), 0.0), 6.0);
    closeTrackSet(set);
    // Closing a null set is allowed and does nothing.
    closeTrackSet(nullptr);
}

// A FileIo that records every call and then does what the standard functions do.
struct IoLog {
    std::vector<std::string> opened;
    std::vector<std::string> modes;
    // Bytes asked for in each read, not bytes received.
    std::vector<std::size_t> readSizes;
    int closes = 0;
};
// Global because the three functions below take no argument through which a log could reach them.
// A test has to clear it before use.
IoLog ioLog;

std::FILE* countingOpen(const char* path, const char* mode)
{
    // Logged before the attempt, so an open that fails counts as well.
    ioLog.opened.push_back(path);
    ioLog.modes.push_back(mode);
    return std::fopen(path, mode);
}
std::size_t countingRead(void* destination, std::size_t size, std::size_t count, std::FILE* file)
{
    ioLog.readSizes.push_back(size * count);
    return std::fread(destination, size, count, file);
}
int countingClose(std::FILE* file)
{
    // Counts the calls, which have to match the files that did open.
    ioLog.closes += 1;
    return std::fclose(file);
}

TEST(TrackSetStore, ShowTracksOpenOnceEachInOrder)
{
    const char* const names[22] = {
        "cam.rot",  "cam.dist",   "zoomx",    "zoomy",   "pic",     "picalpha", "textindex", "warpfactor",
        "contrast", "brightness", "multiple", "rotatex", "rotatey", "rotatez",  "logox",     "logoy",
        "logoz",    "logocolor",  "towerx",   "towery",  "waves",   "wavelen",
    };
    TempDir dir;
    // Every other track has a file; the rest are missing and still opened once.
    for (int i = 0; i < 22; i += 2)
        dir.writeTrack(names[i], FileBytes().count(2).key(0, 1.0f, Linear).key(8, 2.0f, Linear).bytes);

    // Starts from an empty log, whatever ran before.
    ioLog = IoLog();
    TrackSet* set = openTrackSet(dir.base().c_str());
    // Must be in place before the first getTrack, because a track's file is read when the track is
    // first requested.
    set->fileIo = FileIo{countingOpen, countingRead, countingClose};
    Track* tracks[22];
    for (int i = 0; i < 22; ++i) tracks[i] = getTrack(set, names[i]);
    ASSERT_EQ(ioLog.opened.size(), 22u);
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(ioLog.opened[static_cast<std::size_t>(i)], dir.base() + "_" + names[i] + ".track");
        EXPECT_EQ(ioLog.modes[static_cast<std::size_t>(i)], "rb");
        // The even places have files with two keys and the odd ones have none, and a missing file
        // must not disturb the tracks after it.
        EXPECT_EQ(tracks[i]->keyCount, i % 2 == 0 ? 2 : 0) << names[i];
    }
    // Places 0, 2 and so on up to 20 make 11 files; a failed open has nothing to close.
    EXPECT_EQ(ioLog.closes, 11);  // one for each file that opened
    // The count, then each key field by field.
    const std::vector<std::size_t> oneFile = {4, 4, 4, 1, 4, 4, 1};
    ASSERT_GE(ioLog.readSizes.size(), oneFile.size());
    // The first seven reads belong to "cam.rot", which has a file: four bytes for the count, then
    // 4, 4 and 1 for each of its two keys.
    EXPECT_EQ(std::vector<std::size_t>(ioLog.readSizes.begin(), ioLog.readSizes.begin() + 7), oneFile);
    EXPECT_EQ(set->trackCount, 22);

    // Asking again returns the same tracks, and the open count below stays at 22 even for those
    // whose file was missing.
    for (int i = 0; i < 22; ++i) EXPECT_EQ(getTrack(set, names[i]), tracks[i]);
    EXPECT_EQ(ioLog.opened.size(), 22u);
    EXPECT_EQ(set->trackCount, 22);
    closeTrackSet(set);
}

}  // namespace
