// tracktool, run as the real program.

#include "sync.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the tracktool binary through the shell and checks its exit status, its two output streams
// and the files it writes. Each test gets a temporary directory of its own, where it puts scripts
// or raw track bytes before calling run(). That method quotes the arguments, sends both streams to
// files in the same directory and reads them back into a ToolRun. Expected track bytes are
// assembled by hand with le32 and keyBytes, so an error shared by the tool's writer and reader can
// still show up.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Wraps text in single quotes so that the shell passes spaces, parentheses and # through
// untouched. A quote inside has to close the string, add an escaped quote and open it again: a'b
// becomes 'a'\''b'.
std::string quote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

class Tracktool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal. The result points into the array, which is why it is copied to dir before
        // SetUp returns.
        char pattern[] = "/tmp/planetshow_tracktool_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        dir = made;
    }
    void TearDown() override
    {
        // With an error code, remove_all reports a failed removal without throwing, so leftovers
        // do not change the result of a test.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Blocks until the tool has ended. Every call overwrites the same two capture files, so the
    // streams are copied into the result before the next run can replace them.
    ToolRun run(const std::vector<std::string>& args) const
    {
        std::string command = quote(TRACKTOOL_PATH);
        for (const std::string& arg : args) command += " " + quote(arg);
        // Input comes from /dev/null, so a tool that tried to read stdin would see end of file at
        // once and not hang the test.
        command += " >" + quote(dir + "/.out") + " 2>" + quote(dir + "/.err") + " </dev/null";
        ToolRun result;
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not an exit code. Death by a signal maps to 128 plus
        // its number, the shell's own convention: signal 11 gives 139, which cannot be mistaken
        // for the 0, 1 or 2 the tests expect.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        result.out = readFile(dir + "/.out");
        result.err = readFile(dir + "/.err");
        return result;
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

// Track file bytes written out by hand, independent of tracktool and the reader.
std::string le32(uint32_t v)
{
    std::string bytes;
    // Shifting puts the lowest byte first whatever the byte order of the host: 6 becomes 06 00 00
    // 00.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
    return bytes;
}
// One key is 9 bytes: row, value, interpolation, with no padding. The value is passed as its float
// bit pattern so that the expectation does not depend on any decimal conversion. The cast of the
// row keeps its two's complement bits, so -5 is stored as fb ff ff ff.
std::string keyBytes(int32_t row, uint32_t valueBits, uint8_t interpolation)
{
    return le32(static_cast<uint32_t>(row)) + le32(valueBits) + std::string(1, static_cast<char>(interpolation));
}

TEST_F(Tracktool, CompileWritesTheTrackFormat)
{
    // The script mixes spaces and tabs, trailing comments, upper and lower case, a hexadecimal
    // float, and interpolations given both by name and by number.
    writeFile(path("show.txt"),
              "# the camera\n"
              "[cam.rot]   # header comment\n"
              "\n"
              "  0\t0.0  linear\n"
              "160 1.5 SMOOTH   # case does not matter\n"
              "320 -2 3\n"
              "400 0x1.8p+1 Ramp\n"
              "500 -7 step\n"
              "600 1 255\n"
              "[empty]\n"
              "\t# nothing here\n");
    const ToolRun r = run({"compile", path("show.txt"), path("out")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The count of 6 comes first, then the keys in script order. For example 1.5 is 0x3fc00000,
    // and 0x1.8p+1 is 3.0, or 0x40400000. The number 3 and the name Ramp give the same byte, and
    // 255 is stored although it has no name.
    const std::string expected = le32(6) + keyBytes(0, 0x00000000, 1) + keyBytes(160, 0x3fc00000, 2) +
        keyBytes(320, 0xc0000000, 3) + keyBytes(400, 0x40400000, 3) + keyBytes(500, 0xc0e00000, 0) +
        keyBytes(600, 0x3f800000, 255);
    EXPECT_EQ(readFile(path("out/sync_cam.rot.track")), expected);
    // A header without keys still produces a file, holding just a count of zero.
    EXPECT_EQ(readFile(path("out/sync_empty.track")), le32(0));

    // --base changes the prefix of every file.
    ASSERT_EQ(run({"compile", path("show.txt"), path("out2"), "--base", "demo"}).status, 0);
    EXPECT_EQ(readFile(path("out2/demo_cam.rot.track")), expected);
}

TEST_F(Tracktool, DumpThenCompileGivesTheSameBytes)
{
    // Values that need care to print exactly: float-only decimals, subnormals, the extremes,
    // both zeros, infinities and NaNs with their payloads (a signalling one too).
    writeFile(path("show.txt"),
              "[values]\n"
              "-2147483648 0.1 linear\n"
              "-5 -0 smooth\n"
              "0 0 ramp\n"
              "1 1.40129846e-45 step\n"
              "2 3.40282347e+38 linear\n"
              "3 -1.17549435e-38 7\n"
              "4 inf linear\n"
              "5 -inf linear\n"
              "6 nan linear\n"
              "7 -nan linear\n"
              "8 nan(0x000001) linear\n"
              "9 -nan(0x7fffff) linear\n"
              "10 16777217 linear\n"
              "2147483647 0.333333343 linear\n"
              "[x_y]\n");
    ASSERT_EQ(run({"compile", path("show.txt"), path("a")}).status, 0);
    for (const std::string name : {"values", "x_y"}) {
        const ToolRun dumped = run({"dump", path("a/sync_" + name + ".track")});
        ASSERT_EQ(dumped.status, 0) << dumped.err;
        EXPECT_EQ(dumped.err, "");
        // The 3 covers the two brackets and the newline, so for x_y the first 6 characters are
        // compared.
        EXPECT_EQ(dumped.out.substr(0, name.size() + 3), "[" + name + "]\n");
        writeFile(path("dumped.txt"), dumped.out);
        const ToolRun again = run({"compile", path("dumped.txt"), path("b")});
        ASSERT_EQ(again.status, 0) << again.err << dumped.out;
        EXPECT_EQ(readFile(path("b/sync_" + name + ".track")), readFile(path("a/sync_" + name + ".track")))
            << dumped.out;
    }
    // The NaN payloads really are in the file, bit for bit.
    const std::string bytes = readFile(path("a/sync_values.track"));
    // 14 keys of 9 bytes after the 4-byte count make 130 bytes. This is an ASSERT because the
    // lambda below indexes into the string without a bounds check.
    ASSERT_EQ(bytes.size(), 4u + 14u * 9u);
    auto valueBitsOf = [&](int index) {
        uint32_t bits = 0;
        // Skips the count, the earlier keys and this key's row, then reads from the highest byte
        // down. For index 8 the value is at bytes 80 to 83. Without the unsigned cast, a byte of
        // 0x80 or more could be sign-extended and overwrite the higher bits.
        for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(bytes[4 + 9 * index + 4 + i]);
        return bits;
    };
    // The index is the position in the file, not the row: index 8 is the key at row 6.
    EXPECT_EQ(valueBitsOf(8), 0x7fc00000u);
    EXPECT_EQ(valueBitsOf(9), 0xffc00000u);
    // The quiet bit is clear here, so this is the signalling NaN. Passing it through a
    // floating-point conversion could set that bit, which comparing raw bits would reveal.
    EXPECT_EQ(valueBitsOf(10), 0x7f800001u);
    EXPECT_EQ(valueBitsOf(11), 0xffffffffu);
    // Negative zero compares equal to zero as a float; only the sign bit tells them apart.
    EXPECT_EQ(valueBitsOf(1), 0x80000000u);
}

TEST_F(Tracktool, DumpNamesTheTrackAfterTheFile)
{
    const std::string oneKey = le32(1) + keyBytes(4, 0x3f800000, 1);
    const struct {
        const char* file;
        const char* header;
    } cases[] = {
        {"sync_cam.rot.track", "[cam.rot]\n"},
        {"demo_my_track.track", "[my_track]\n"},
        {"plain.track", "[plain]\n"},
        {"other.bin", "[other]\n"},
    };
    // The prefix ends at the first underscore, so demo_my_track keeps my_track, and only the last
    // extension is dropped, so cam.rot keeps its dot.
    for (const auto& c : cases) {
        writeFile(path(c.file), oneKey);
        const ToolRun r = run({"dump", path(c.file)});
        EXPECT_EQ(r.status, 0) << c.file;
        // If the output had no newline, find would return npos, adding 1 would wrap to 0, and the
        // comparison would fail on an empty string.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.header) << c.file;
        EXPECT_NE(r.out.find("4 "), std::string::npos) << r.out;
    }
}

TEST_F(Tracktool, DumpShowsWhatTheReaderHoldsAndSaysWhy)
{
    const struct {
        const char* what;
        std::string bytes;
        int keysShown;
        const char* note;  // expected in the message on stderr; nullptr: none
    } cases[] = {
        {"empty", "", 0, "shorter than its 4-byte key count"},
        {"negative count", le32(0xffffffffu) + keyBytes(0, 0, 1), 0, "negative key count"},
        {"huge count", le32(0x7fffffffu) + keyBytes(0, 0, 1) + keyBytes(5, 0, 1), 2, "2 of the 2147483647 keys"},
        {"cut key", le32(2) + keyBytes(0, 0, 1) + "\x05\x00", 1, "1 of the 2 keys"},
        {"trailing bytes", le32(1) + keyBytes(0, 0, 1) + "abc", 1, "3 bytes after the last key"},
        {"rows not ascending", le32(3) + keyBytes(9, 0, 1) + keyBytes(9, 0, 1) + keyBytes(2, 0, 1), 1,
         "2 keys dropped"},
        {"clean", le32(1) + keyBytes(0, 0, 1), 1, nullptr},
    };
    // Damage is reported on stderr while the usable keys are still printed. With rows 9, 9 and 2,
    // the repeated 9 and the lower 2 are both dropped, leaving one key.
    for (const auto& c : cases) {
        // This name makes dump print the header [t], so compiling the dump gives sync_t.track
        // again, the file read back at the end of the loop.
        writeFile(path("sync_t.track"), c.bytes);
        const ToolRun r = run({"dump", path("sync_t.track")});
        EXPECT_EQ(r.status, 0) << c.what;
        int lines = 0;
        for (const char ch : r.out) lines += ch == '\n';
        // One header line plus one line per key.
        EXPECT_EQ(lines, 1 + c.keysShown) << c.what << ":\n" << r.out;
        if (c.note != nullptr) {
            EXPECT_NE(r.err.find(c.note), std::string::npos) << c.what << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, "") << c.what;
        }
        // What dump shows compiles back to a file the reader holds the same keys from.
        writeFile(path("d.txt"), r.out);
        ASSERT_EQ(run({"compile", path("d.txt"), path("re")}).status, 0) << c.what;
        EXPECT_EQ(run({"dump", path("re/sync_t.track")}).out, r.out) << c.what;
    }
}

TEST_F(Tracktool, EvalPrintsFullPrecisionValues)
{
    writeFile(path("s.txt"), "[t]\n10 1 linear\n20 3 smooth\n30 -1 ramp\n40 0 9\n50 2 step\n");
    ASSERT_EQ(run({"compile", path("s.txt"), path("o")}).status, 0);
    // Each key's interpolation governs the stretch up to the next key. Row 15.5 is 0.55 of the way
    // from 1 to 3, giving 2.1; row 32.5 is a quarter of the way along a ramp, which squares it to
    // 0.0625. Row 45 follows the unnamed interpolation 9 and holds 0. Rows outside the keys take
    // the first or last value.
    const ToolRun r = run({"eval", path("o/sync_t.track"), "-3", "15.5", "25", "32.5", "45", "50", "1e12", "-0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 17 significant digits identify a double uniquely, so comparing text here compares exact
    // values.
    auto g17 = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g\n", v);
        return std::string(text);
    };
    const std::string expected = g17(1.0) + g17(0.55 * 2.0 + 1.0) +
        g17(((3.0 - 2.0 * 0.5) * (0.5 * 0.5)) * -4.0 + 3.0) + g17(0.0625 * 1.0 + -1.0) + g17(0.0) + g17(2.0) +
        g17(2.0) + g17(1.0);
    EXPECT_EQ(r.out, expected);
    // The first line is "1" and its newline is at index 1, so searching from 2 finds the end of
    // the second line.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', 2) + 1), "1\n2.1000000000000001\n");

    const ToolRun missing = run({"eval", path("o/sync_missing.track"), "1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
}

// A row with a minus and a letter or a point looks like an option to the option parser; it is
// a row all the same: evaluated in its place among the others, or, when it is no finite
// number, refused with the words used for "inf". A "--" among the rows, where the user may put
// it, changes nothing.
TEST_F(Tracktool, EvalTakesRowsWithAMinus)
{
    // The value is the row from -16 to 16: exact in binary, whatever the order of operations.
    writeFile(path("s.txt"), "[t]\n-16 -16 linear\n0 0 linear\n16 16 step\n");
    ASSERT_EQ(run({"compile", path("s.txt"), path("o")}).status, 0);
    const std::string track = path("o/sync_t.track");
    const struct {
        std::vector<std::string> rows;
        const char* out;
    } evaluated[] = {
        {{"-.5"}, "-0.5\n"},
        {{"5", "-1e1", "-5"}, "5\n-10\n-5\n"},
        {{"5", "--", "-5", "2"}, "5\n-5\n2\n"},
        {{"--", "-10", "5"}, "-10\n5\n"},
    };
    for (const auto& c : evaluated) {
        std::vector<std::string> args{"eval", track};
        args.insert(args.end(), c.rows.begin(), c.rows.end());
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 0) << c.rows[0] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.rows[0];
    }
    // The last row in each list is the one refused. Where a valid 1 precedes it, the empty stdout
    // shows that rows are checked before any value is printed.
    for (const std::vector<std::string>& rows : std::vector<std::vector<std::string>>{
             {"inf"}, {"-inf"}, {"-nan"}, {"-Infinity"}, {"1", "-NAN"}, {"--", "-inf"}, {"1", "--", "-inf"}}) {
        const std::string& refused = rows.back();
        std::vector<std::string> args{"eval", track};
        args.insert(args.end(), rows.begin(), rows.end());
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 2) << refused;
        EXPECT_EQ(r.out, "") << refused;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "tracktool: row '" + refused + "' is not a finite number")
            << refused;
    }
}

// Status 2 means the command line was refused; status 1 means it was accepted but a file or
// directory failed. Compile creates a missing output directory but not its missing parents, and a
// regular file in its place is an error.
TEST_F(Tracktool, BadArgumentsAndFiles)
{
    writeFile(path("ok.txt"), "[a]\n0 1 step\n");
    writeFile(path("ok.track"), le32(0));
    const struct {
        std::vector<std::string> args;
        int status;
        const char* inErr;
    } cases[] = {
        {{}, 2, "A subcommand is required"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"compile"}, 2, "script is required"},
        {{"compile", path("ok.txt")}, 2, "outdir is required"},
        {{"compile", path("ok.txt"), path("o"), "--base"}, 2, "--base"},
        {{"compile", path("ok.txt"), path("o"), "--base", "a/b"}, 2, "must not contain '/'"},
        {{"compile", path("ok.txt"), path("o"), "--bogus"}, 2, "--bogus"},
        {{"compile", path("nope.txt"), path("o")}, 1, "cannot read"},
        {{"compile", dir, path("o")}, 1, "cannot read"},
        {{"compile", path("ok.txt"), path("no/such/dir")}, 1, "cannot create directory"},
        {{"compile", path("ok.txt"), path("ok.track")}, 1, "cannot create directory"},
        {{"dump"}, 2, "file is required"},
        {{"dump", path("nope.track")}, 1, "cannot open"},
        {{"dump", dir}, 1, ""},
        {{"dump", path("ok.track"), path("ok.track")}, 2, "not expected"},
        {{"eval", path("ok.track")}, 2, "rows is required"},
        {{"eval", path("ok.track"), "abc"}, 2, "row 'abc' is not a finite number"},
        {{"eval", path("ok.track"), "1.5x"}, 2, "row '1.5x' is not a finite number"},
        {{"eval", path("nope.track"), "1"}, 1, "cannot open"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << shown << r.err;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << shown << ": " << r.err;
        EXPECT_FALSE(r.err.empty()) << shown;
        // A refused command line: the reason after the program's name, then one hint line.
        if (c.status == 2) {
            const std::string hint = "Try 'tracktool --help' for more information.\n";
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(r.err.rfind("tracktool: ", 0), 0u) << shown << ": " << r.err;
            // The first newline must be followed by exactly the hint, which limits the message to
            // two lines.
            EXPECT_EQ(r.err.find('\n') + 1, r.err.size() - hint.size()) << shown << ": " << r.err;
            // The min keeps the subtraction from wrapping around when stderr is shorter than the
            // hint.
            EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), hint.size())), hint) << shown;
        }
    }
    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: tracktool"), std::string::npos);
}

TEST_F(Tracktool, MalformedScriptsNameTheLine)
{
    const struct {
        const char* script;
        const char* error;  // the whole first line on stderr, after "SHOW:"
    } cases[] = {
        {"0 1 step\n", "1: key before the first [track] header"},
        {"[a]\n\n0 1\n", "3: expected 3 fields (row value interpolation), found 2"},
        {"[a]\n0 1 step extra\n", "2: expected 3 fields (row value interpolation), found 4"},
        {"[a]\n1.5 1 step\n", "2: row \"1.5\" is not a 32-bit integer"},
        {"[a]\n2147483648 1 step\n", "2: row \"2147483648\" is not a 32-bit integer"},
        {"[a]\n0 abc step\n", "2: value is not a number: \"abc\""},
        {"[a]\n0 1.0f step\n", "2: value is not a number: \"1.0f\""},
        {"[a]\n0 1e39 step\n", "2: value out of range for a float: \"1e39\""},
        {"[a]\n0 nan(0x800000) step\n", "2: NaN payload must be 0x000001 to 0x7fffff: \"nan(0x800000)\""},
        {"[a]\n0 1 cubic\n", "2: interpolation \"cubic\" is not step, linear, smooth, ramp or a number 0..255"},
        {"[a]\n0 1 256\n", "2: interpolation \"256\" is not step, linear, smooth, ramp or a number 0..255"},
        {"[a]\n0 1 step\n10 1 step\n5 1 step\n", "4: row 5 does not come after the previous row 10"},
        {"[a]\n0 1 step\n0 2 step\n", "3: row 0 does not come after the previous row 0"},
        {"[a]\n[b]\n# x\n[a]\n", "4: track \"a\" already defined on line 1"},
        {"[a/b]\n", "1: track name must not contain '/'"},
        {"[../evil]\n0 1 step\n", "1: track name must not contain '/'"},
        {"[..]\n", "1: track name \".\" or \"..\" is not allowed"},
        {"[.]\n", "1: track name \".\" or \"..\" is not allowed"},
        {"[]\n", "1: empty track name"},
        {"[a b]\n", "1: malformed section header (expected [name])"},
        {"[a\n", "1: malformed section header (expected [name])"},
        {"[a]]\n", "1: track name must not contain '[', ']' or '#'"},
        {"[a\x01]\n", "1: track name must not contain blanks or control characters"},
    };
    for (const auto& c : cases) {
        const std::string script = path("show.txt");
        writeFile(script, c.script);
        const ToolRun r = run({"compile", script, path("out")});
        EXPECT_EQ(r.status, 1) << c.script;
        // Comparing all of stderr also proves that one error is reported per script, without the
        // program name or the usage hint.
        EXPECT_EQ(r.err, script + ":" + c.error + "\n") << c.script;
        // Nothing is written when the script has an error.
        EXPECT_FALSE(std::filesystem::exists(path("out/sync_a.track"))) << c.script;
    }
    EXPECT_FALSE(std::filesystem::exists(path("evil.track")));
    EXPECT_FALSE(std::filesystem::exists(path("sync_../evil.track")));

    // A name whose file name would be too long for the file system.
    writeFile(path("long.txt"), "[" + std::string(250, 'n') + "]\n");
    const ToolRun r = run({"compile", path("long.txt"), path("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(path("long.txt") + ":1: track name too long"), std::string::npos) << r.err;
}

}  // namespace
