// The music clock against a real OpenAL device. OpenAL Soft's wave backend plays in real
// time into a WAV file, so these tests hear what the device played and read the device's
// own clock to check the rows against it.

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>
#include <mpg123.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "music.h"
#include "show_time.h"

namespace fs = std::filesystem;

namespace {

constexpr double pi = 3.14159265358979323846;

// Samples as floats in -1..1, interleaved.
struct Sound {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
    size_t frames() const { return channels == 0 ? 0 : samples.size() / static_cast<size_t>(channels); }
    float at(size_t frame, int channel) const
    {
        return samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
    }
};

// One temp dir per test process; OpenAL reads its configuration once per process, so the
// wave file's path is fixed for the whole process.
struct TempDir {
    fs::path path;
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "planetshow-music-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& workDir()
{
    static const TempDir dir;
    return dir.path;
}

fs::path waveOutput()
{
    return workDir() / "played.wav";
}

void useWaveBackend()
{
    const fs::path config = workDir() / "alsoft.conf";
    std::ofstream(config) << "drivers=wave\nchannels=stereo\nsample-type=float32\nhrtf=false\n"
                             "output-limiter=false\n\n[wave]\nfile="
                          << waveOutput().string() << "\n";
    setenv("ALSOFT_CONF", config.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
}

void put16(std::ofstream& out, uint16_t v)
{
    out.put(static_cast<char>(v & 0xff)).put(static_cast<char>(v >> 8));
}
void put32(std::ofstream& out, uint32_t v)
{
    put16(out, static_cast<uint16_t>(v & 0xffff));
    put16(out, static_cast<uint16_t>(v >> 16));
}

void writeWav16(const fs::path& path, const Sound& sound)
{
    std::ofstream out(path, std::ios::binary);
    const auto dataBytes = static_cast<uint32_t>(sound.samples.size() * 2);
    out.write("RIFF", 4);
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, static_cast<uint16_t>(sound.channels));
    put32(out, static_cast<uint32_t>(sound.rate));
    put32(out, static_cast<uint32_t>(sound.rate * sound.channels * 2));
    put16(out, static_cast<uint16_t>(sound.channels * 2));
    put16(out, 16);
    out.write("data", 4);
    put32(out, dataBytes);
    for (const float s : sound.samples) {
        put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    }
}

uint32_t le32(const std::vector<unsigned char>& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
        static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<unsigned char>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Reads 16-bit or 32-bit float PCM, plain or extensible.
Sound readWav(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Sound sound;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return sound;
    int format = 0;
    int bits = 0;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t size = le32(b, at + 4);
        const size_t body = at + 8;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && body + 16 <= b.size()) {
            format = le16(b, body);
            sound.channels = le16(b, body + 2);
            sound.rate = static_cast<int>(le32(b, body + 4));
            bits = le16(b, body + 14);
            if (format == 0xfffe && body + 26 <= b.size()) format = le16(b, body + 24);
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            // The writer fixes the size when the device closes; take what is there otherwise.
            const size_t available = b.size() - body;
            const size_t bytes = size == 0 || size > available ? available : size;
            if (format == 1 && bits == 16) {
                for (size_t i = 0; i + 2 <= bytes; i += 2) {
                    sound.samples.push_back(static_cast<int16_t>(le16(b, body + i)) / 32768.0f);
                }
            } else if (format == 3 && bits == 32) {
                for (size_t i = 0; i + 4 <= bytes; i += 4) {
                    const uint32_t raw = le32(b, body + i);
                    float f = 0;
                    std::memcpy(&f, &raw, 4);
                    sound.samples.push_back(f);
                }
            }
            break;
        }
        at = body + size + (size & 1);
    }
    return sound;
}

// The reference: the MP3 decoded straight with the decoding library, apart from the player.
Sound decodeMp3(const fs::path& path)
{
    Sound sound;
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_open(h, path.c_str()) == MPG123_OK && mpg123_getformat(h, &rate, &channels, &encoding) == MPG123_OK) {
        mpg123_format_none(h);
        mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16);
        sound.rate = static_cast<int>(rate);
        sound.channels = channels;
        std::vector<int16_t> chunk(8192);
        for (;;) {
            size_t done = 0;
            const int r = mpg123_read(h, reinterpret_cast<unsigned char*>(chunk.data()), chunk.size() * 2, &done);
            for (size_t i = 0; i < done / 2; ++i) sound.samples.push_back(chunk[i] / 32768.0f);
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        }
    }
    mpg123_close(h);
    mpg123_delete(h);
    return sound;
}

// A test tune that is never periodic: rising and falling sweeps, so that an offset or a lost
// or repeated piece of sound cannot line up by accident.
Sound makeTune(int rate, int channels, double seconds)
{
    Sound sound;
    sound.rate = rate;
    sound.channels = channels;
    const auto frames = static_cast<size_t>(std::llround(seconds * rate));
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double left = 0.4 * std::sin(2 * pi * (200.0 * t + 700.0 * t * t / seconds));
        const double right =
            0.3 * std::sin(2 * pi * (2500.0 * t - 900.0 * t * t / seconds)) * (0.6 + 0.4 * std::sin(2 * pi * 3.0 * t));
        sound.samples.push_back(static_cast<float>(left));
        if (channels == 2) sound.samples.push_back(static_cast<float>(right));
    }
    return sound;
}

fs::path encodeTune(const Sound& tune, const std::string& name)
{
    const fs::path wav = workDir() / (name + ".wav");
    const fs::path mp3 = workDir() / (name + ".mp3");
    writeWav16(wav, tune);
    const std::string command = "lame --quiet -b 160 '" + wav.string() + "' '" + mp3.string() + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "lame failed: " << command;
    return mp3;
}

using AlcGetInteger64 = void (*)(ALCdevice*, ALCenum, ALCsizei, ALCint64SOFT*);

// Nanoseconds of sound the device has put out, less what it still holds back.
int64_t deviceClockNs()
{
    ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
    auto get = reinterpret_cast<AlcGetInteger64>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
    ALCint64SOFT values[2] = {0, 0};
    get(device, ALC_DEVICE_CLOCK_LATENCY_SOFT, 2, values);
    return values[0] - values[1];
}

// Waits until the stream has played to `endRow`: `limit` bounds the wait for a stream that
// never gets there.
void playOut(MusicStream* stream, double endRow, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (currentRow(stream) < endRow && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

double correlation(const Sound& out, size_t outStart, int outChannel, const Sound& ref, int refChannel)
{
    double xy = 0;
    double xx = 0;
    double yy = 0;
    for (size_t i = 0; i < ref.frames(); ++i) {
        const double x = out.at(outStart + i, outChannel);
        const double y = ref.at(i, refChannel);
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx == 0 || yy == 0 ? 0 : xy / std::sqrt(xx * yy);
}

size_t firstLoud(const Sound& s, int channel, float level)
{
    for (size_t i = 0; i < s.frames(); ++i) {
        if (std::fabs(s.at(i, channel)) > level) return i;
    }
    return s.frames();
}

class Music : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useWaveBackend(); }
    void SetUp() override { ASSERT_TRUE(musicInit()) << "no OpenAL device"; }
    void TearDown() override { musicShutdown(); }
};

struct PlaybackCase {
    const char* name;
    int channels;
};

void PrintTo(const PlaybackCase& c, std::ostream* out)
{
    *out << c.name;
}

class MusicPlayback : public Music, public ::testing::WithParamInterface<PlaybackCase> {};

// What the device wrote out is the decoded MP3, whole and in order, each channel on its own
// side: found at the lag where the tune starts, every channel correlates with its reference.
TEST_P(MusicPlayback, DevicePlaysTheDecodedFile)
{
    const PlaybackCase c = GetParam();
    const fs::path mp3 = encodeTune(makeTune(44100, c.channels, 1.5), c.name);
    const Sound ref = decodeMp3(mp3);
    ASSERT_EQ(ref.channels, c.channels);

    MusicStream* stream = musicOpen(mp3.c_str());
    ASSERT_NE(stream, nullptr);
    musicStart(stream);
    const double endRow = static_cast<double>(ref.frames()) / ref.rate * builtInRowsPerSecond;
    playOut(stream, endRow, std::chrono::milliseconds(20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    musicFree(stream);
    musicShutdown();  // closes the device: the wave file is complete now

    const Sound out = readWav(waveOutput());
    ASSERT_EQ(out.rate, 44100);
    ASSERT_EQ(out.channels, 2);
    const size_t outOnset = firstLoud(out, 0, 0.02f);
    const size_t refOnset = firstLoud(ref, 0, 0.02f / (c.channels == 1 ? 0.70f : 1.0f));
    ASSERT_LT(outOnset, out.frames());
    ASSERT_GE(outOnset + 64, refOnset);

    // Best lag near the onsets (the mono pan gain shifts the threshold crossing slightly).
    size_t bestLag = 0;
    double best = -2;
    const size_t estimate = outOnset - std::min(outOnset, refOnset);
    for (size_t lag = estimate > 64 ? estimate - 64 : 0; lag <= estimate + 64; ++lag) {
        if (lag + ref.frames() > out.frames()) break;
        const double r = correlation(out, lag, 0, ref, 0);
        if (r > best) {
            best = r;
            bestLag = lag;
        }
    }
    ASSERT_LE(bestLag + ref.frames(), out.frames()) << "the device did not play the whole tune";
    for (int channel = 0; channel < 2; ++channel) {
        const int refChannel = c.channels == 1 ? 0 : channel;
        EXPECT_GT(correlation(out, bestLag, channel, ref, refChannel), 0.995) << "output channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, MusicPlayback, ::testing::Values(PlaybackCase{"mono", 1}, PlaybackCase{"stereo", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

class MusicClock : public Music, public ::testing::WithParamInterface<int> {};

// The row is the played sound in seconds times 20: while playing it keeps within one row
// (one buffer) of the device's own clock, whatever the file's rate, and at the end it stops
// at exactly the tune's length and stays there.
TEST_P(MusicClock, RowFollowsTheSoundThatWasPlayed)
{
    const int rate = GetParam();
    const double seconds = 1.2;
    const Sound tune = makeTune(rate, 2, seconds);
    const fs::path mp3 = encodeTune(tune, "clock" + std::to_string(rate));
    MusicStream* stream = musicOpen(mp3.c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(currentRow(stream), 0.0) << "before the start";

    const int64_t start = deviceClockNs();
    musicStart(stream);
    double previous = 0;
    const auto deviceRow = [start](int64_t ns) { return static_cast<double>(ns - start) * 1e-9 * 20.0; };
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(110));
        // The device's clock read on both sides of the row: however long this thread waits
        // between the reads on a busy machine, the row lies between them, give or take a row.
        const int64_t before = deviceClockNs();
        const double row = currentRow(stream);
        const int64_t after = deviceClockNs();
        EXPECT_GE(row, deviceRow(before) - 1.0) << "sample " << i;
        EXPECT_LE(row, deviceRow(after) + 1.0) << "sample " << i;
        EXPECT_GE(row, previous);
        previous = row;
    }

    const double endRow = static_cast<double>(tune.frames()) / rate * 20.0;
    playOut(stream, endRow, std::chrono::milliseconds(20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_DOUBLE_EQ(currentRow(stream), endRow);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_DOUBLE_EQ(currentRow(stream), endRow) << "the row stays at the end";
    musicFree(stream);
}

INSTANTIATE_TEST_SUITE_P(Rates, MusicClock, ::testing::Values(22050, 44100, 48000));

// After a seek the row starts at the sought row: the sound still on its way to the speakers
// comes from there too, so the row does not dip below it for the device's latency (a looping
// studio would report, and draw, a row before its loop). Read as often as it can be over the
// first tenth of a second, which the device's latency lies within; playing, and resumed after
// a seek while paused.
TEST_P(MusicClock, AfterASeekTheRowStartsAtTheSoughtRow)
{
    const int rate = GetParam();
    const Sound tune = makeTune(rate, 2, 3.0);
    const fs::path mp3 = encodeTune(tune, "seek" + std::to_string(rate));
    MusicStream* stream = musicOpen(mp3.c_str());
    ASSERT_NE(stream, nullptr);
    musicStart(stream);
    for (const bool pausedFirst : {false, true}) {
        const double sought = pausedFirst ? 30.0 : 20.0;
        if (pausedFirst) musicPause(stream, true);
        musicSeek(stream, sought);
        if (pausedFirst) {
            // Paused, nothing is to happen: a while without a change is the check. The feeder
            // looks at the source every 10 ms; it must not take the sound queued at the new
            // row for played.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_DOUBLE_EQ(currentRow(stream), sought) << "paused after a seek";
            musicPause(stream, false);
        }
        double lowest = sought;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (std::chrono::steady_clock::now() < end) lowest = std::min(lowest, currentRow(stream));
        EXPECT_GE(lowest, sought) << (pausedFirst ? "resumed" : "playing") << " after a seek";
        playOut(stream, sought + 1.0, std::chrono::milliseconds(20000));
        EXPECT_GE(currentRow(stream), sought + 1.0) << "the row moves on once the sound is out";
    }
    musicFree(stream);
}

// The clock counts the show's rows at its own tempo: the same second is another row, the
// music's length in rows follows, and a seek goes to the second of the row at that tempo.
TEST_P(MusicClock, RowsFollowTheShowsTempo)
{
    const int rate = GetParam();
    const Sound tune = makeTune(rate, 2, 3.0);
    const fs::path mp3 = encodeTune(tune, "tempo" + std::to_string(rate));
    MusicStream* stream = musicOpen(mp3.c_str());
    ASSERT_NE(stream, nullptr);
    const double builtInLength = musicLengthRows(stream);
    EXPECT_NEAR(builtInLength, 3.0 * builtInRowsPerSecond, 0.1);
    const double rowsPerSecond = rowsPerSecondOf(Tempo{96.0, 8, 4});  // 12.8
    musicSetRowsPerSecond(stream, rowsPerSecond);
    EXPECT_DOUBLE_EQ(musicLengthRows(stream), builtInLength / builtInRowsPerSecond * rowsPerSecond);
    musicStart(stream);
    musicPause(stream, true);
    musicSeek(stream, rowsPerSecond);  // one second in
    EXPECT_DOUBLE_EQ(currentRow(stream), rowsPerSecond);
    musicSetRowsPerSecond(stream, builtInRowsPerSecond);
    EXPECT_DOUBLE_EQ(currentRow(stream), builtInRowsPerSecond) << "the same second at the built-in tempo";
    musicFree(stream);
}

struct BadFile {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool opens;  // false: no stream; true: plays what decodes
};

std::vector<unsigned char> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    return bytes;
}

void writeBytes(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path goodMp3()
{
    static const fs::path mp3 = encodeTune(makeTune(44100, 2, 1.0), "good");
    return mp3;
}

void PrintTo(const BadFile& c, std::ostream* out)
{
    *out << c.name;
}

class MusicBadFile : public Music, public ::testing::WithParamInterface<BadFile> {};

// Damaged or foreign files give no stream and no envelope (with its reason), or a stream
// that plays what decodes and then rests at its end, and an envelope of as much; never a
// crash or a hang.
TEST_P(MusicBadFile, GivesNoStreamOrPlaysWhatDecodes)
{
    const BadFile c = GetParam();
    const fs::path path = workDir() / (std::string(c.name) + ".mp3");
    c.make(path);
    MusicEnvelope envelope;
    std::string reason;
    ASSERT_EQ(musicEnvelope(path.string(), 4, envelope, reason), c.opens) << reason;  // 4 buckets a second
    if (c.opens)
        EXPECT_NEAR(static_cast<double>(envelope.low.size()), musicDurationSeconds(path.string()) * 4.0, 1.0);
    else
        EXPECT_FALSE(reason.empty());
    EXPECT_EQ(envelope.low.empty(), !c.opens);

    MusicStream* stream = musicOpen(path.c_str());
    ASSERT_EQ(stream != nullptr, c.opens);
    if (stream == nullptr) return;
    musicStart(stream);
    // Played to the end of what decodes (the length the scan found when it opened).
    const double length = musicLengthRows(stream);
    playOut(stream, length, std::chrono::milliseconds(20000));
    const double row = currentRow(stream);
    EXPECT_EQ(row, length);
    EXPECT_GT(row, 0.0);
    EXPECT_LT(row, 20.0 + 1e-9) << "no more than the one second the file held";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(currentRow(stream), row) << "finished: the row rests";
    musicFree(stream);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MusicBadFile,
    ::testing::Values(BadFile{"missing", [](const fs::path&) {}, false},
                      BadFile{"empty", [](const fs::path& p) { writeBytes(p, {}); }, false},
                      BadFile{"random", [](const fs::path& p) { writeBytes(p, randomBytes(200000, 7)); }, false},
                      BadFile{"text", [](const fs::path& p) { std::ofstream(p) << "halcyn logo\n"; }, false},
                      BadFile{"wave_renamed", [](const fs::path& p) { writeWav16(p, makeTune(44100, 2, 1.0)); }, false},
                      BadFile{"first_hundred_bytes",
                              [](const fs::path& p) {
                                  auto b = readBytes(goodMp3());
                                  b.resize(100);
                                  writeBytes(p, b);
                              },
                              false},
                      BadFile{"truncated_half",
                              [](const fs::path& p) {
                                  auto b = readBytes(goodMp3());
                                  b.resize(b.size() / 2);
                                  writeBytes(p, b);
                              },
                              true},
                      BadFile{"random_tail",
                              [](const fs::path& p) {
                                  auto b = readBytes(goodMp3());
                                  b.resize(b.size() / 2);
                                  const auto junk = randomBytes(50000, 3);
                                  b.insert(b.end(), junk.begin(), junk.end());
                                  writeBytes(p, b);
                              },
                              true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Music, WithoutAStreamTheRowIsConstantAndBelowZero)
{
    EXPECT_LT(rowWithoutMusic, 0.0);
    musicStart(nullptr);
    for (int i = 0; i < 3; ++i) {
        musicUpdate(nullptr);
        EXPECT_EQ(currentRow(nullptr), rowWithoutMusic);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    musicFree(nullptr);
}

TEST(MusicWithoutDevice, OpenGivesNoStream)
{
    EXPECT_EQ(musicOpen(goodMp3().c_str()), nullptr);
}

// The timeline's waveform, for a file of each MPEG version at each of its rates, in mono,
// stereo and joint stereo, at a constant and a variable bit rate, with and without a large
// ID3v2 tag before the first frame.
struct EnvelopeCase {
    const char* name;
    int rate;
    int version;          // mpg123_version
    char mode;            // lame's -m: m(ono), s(tereo), j(oint stereo)
    const char* bitRate;  // lame's options
    int vbr;              // mpg123_vbr: what the file says its bit rate is
    bool tagged;
};

void PrintTo(const EnvelopeCase& c, std::ostream* out)
{
    *out << c.name;
}

// Bursts of a 440 Hz tone at half scale in silence, in seconds; the file lasts 3 s. The
// envelope splits it in two halves at 1.5 s, so that the second burst starts where the second
// half does, right after a quiet passage: the hardest place for a decoder that seeks there.
struct Burst {
    double from;
    double to;
};
constexpr Burst toneBursts[] = {{0.5, 1.0}, {1.5, 2.5}};

Sound toneInSilence(int rate)
{
    Sound tune;
    tune.rate = rate;
    tune.channels = 2;
    for (int i = 0; i < 3 * rate; ++i) {
        const double t = static_cast<double>(i) / rate;
        bool tone = false;
        for (const Burst& burst : toneBursts) tone = tone || (t >= burst.from && t < burst.to);
        const auto sample = static_cast<float>(tone ? 0.5 * std::sin(2 * pi * 440.0 * t) : 0.0);
        tune.samples.push_back(sample);
        tune.samples.push_back(sample);
    }
    return tune;
}

// A picture for the ID3v2 tag: a PNG signature and 256 KiB of noise, in which the decoder
// finds many false frame headers if it does not skip the tag whole.
fs::path tagPicture()
{
    static const fs::path picture = [] {
        const fs::path path = workDir() / "cover.png";
        auto bytes = randomBytes(256 * 1024, 11);
        const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        std::copy(std::begin(signature), std::end(signature), bytes.begin());
        writeBytes(path, bytes);
        return path;
    }();
    return picture;
}

fs::path encodeEnvelopeCase(const EnvelopeCase& c)
{
    const fs::path wav = workDir() / (std::string(c.name) + ".wav");
    const fs::path mp3 = workDir() / (std::string(c.name) + ".mp3");
    writeWav16(wav, toneInSilence(c.rate));
    char resample[32];
    std::snprintf(resample, sizeof resample, "%g", c.rate / 1000.0);
    const std::string command = std::string("lame --quiet --resample ") + resample + " -m " + c.mode + " " + c.bitRate +
        (c.tagged ? " --ti '" + tagPicture().string() + "'" : "") + " '" + wav.string() + "' '" + mp3.string() + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "lame failed: " << command;
    return mp3;
}

// What the first frame says the file is, and the size of the ID3v2 tag before it (0 for none).
struct Mp3Kind {
    long rate = 0;
    int version = -1;
    int mode = -1;
    int vbr = -1;
    size_t tagBytes = 0;
};

Mp3Kind mp3Kind(const fs::path& path)
{
    Mp3Kind kind;
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_frameinfo info{};
    if (mpg123_open(h, path.c_str()) == MPG123_OK && mpg123_info(h, &info) == MPG123_OK) {
        kind.rate = info.rate;
        kind.version = info.version;
        kind.mode = info.mode;
        kind.vbr = info.vbr;
    }
    mpg123_close(h);
    mpg123_delete(h);
    const auto b = readBytes(path);
    if (b.size() >= 10 && std::memcmp(b.data(), "ID3", 3) == 0)
        kind.tagBytes = 10 +
            (static_cast<size_t>(b[6] & 0x7f) << 21 | static_cast<size_t>(b[7] & 0x7f) << 14 |
             static_cast<size_t>(b[8] & 0x7f) << 7 | static_cast<size_t>(b[9] & 0x7f));
    return kind;
}

// Each MPEG version in mono, stereo and joint stereo, at both kinds of bit rate, with and
// without the tag, and each of its rates at least once. The constant bit rates are ones whose
// frames hold lame's header frame with the encoder's delay: without it a file starts later by
// that delay (for the clock as much as for the envelope), and the tone is not at its rows.
// The lowest quality with frames down to 8 kbit/s leaves the quiet passage in frames of a few
// bytes, from far back in which the second burst's first frames take their sound.
const EnvelopeCase envelopeCases[] = {
    {"mpeg1_32k_mono_cbr", 32000, MPG123_1_0, 'm', "-b 128", MPG123_CBR, false},
    {"mpeg1_44k_joint_vbr_tag", 44100, MPG123_1_0, 'j', "-V 4", MPG123_VBR, true},
    {"mpeg1_48k_stereo_cbr_tag", 48000, MPG123_1_0, 's', "-b 128", MPG123_CBR, true},
    {"mpeg1_44k_stereo_vbr", 44100, MPG123_1_0, 's', "-V 4", MPG123_VBR, false},
    {"mpeg2_16k_stereo_vbr_tag", 16000, MPG123_2_0, 's', "-V 4", MPG123_VBR, true},
    {"mpeg2_22k_mono_cbr_tag", 22050, MPG123_2_0, 'm', "-b 64", MPG123_CBR, true},
    {"mpeg2_24k_joint_cbr", 24000, MPG123_2_0, 'j', "-b 64", MPG123_CBR, false},
    {"mpeg2_22k_joint_vbr", 22050, MPG123_2_0, 'j', "-V 4", MPG123_VBR, false},
    {"mpeg2_24k_joint_vbr_low", 24000, MPG123_2_0, 'j', "-V 9 -b 8", MPG123_VBR, false},
    {"mpeg25_8k_joint_cbr_tag", 8000, MPG123_2_5, 'j', "-b 64", MPG123_CBR, true},
    {"mpeg25_11k_stereo_cbr", 11025, MPG123_2_5, 's', "-b 64", MPG123_CBR, false},
    {"mpeg25_12k_mono_vbr_tag", 12000, MPG123_2_5, 'm', "-V 4", MPG123_VBR, true},
    {"mpeg25_11k_joint_vbr", 11025, MPG123_2_5, 'j', "-V 4", MPG123_VBR, false},
};

class MusicEnvelopeOf : public ::testing::TestWithParam<EnvelopeCase> {};

// The envelope is as long as the clock's music (to a bucket), each burst of the tone starts
// and ends at its rows (to a bucket), and each bucket holds the tone's peaks or silence.
TEST_P(MusicEnvelopeOf, PeaksOfEachBucketAtTheirRows)
{
    const EnvelopeCase c = GetParam();
    const fs::path mp3 = encodeEnvelopeCase(c);
    const Mp3Kind kind = mp3Kind(mp3);
    ASSERT_EQ(kind.rate, c.rate);
    ASSERT_EQ(kind.version, c.version);
    const int mode = c.mode == 'm' ? MPG123_M_MONO : c.mode == 's' ? MPG123_M_STEREO : MPG123_M_JOINT;
    ASSERT_EQ(kind.mode, mode);
    ASSERT_EQ(kind.vbr, c.vbr);
    if (c.tagged)
        ASSERT_GT(kind.tagBytes, 256u * 1024u);
    else
        ASSERT_EQ(kind.tagBytes, 0u);

    constexpr int bucketsPerSecond = 80;
    MusicEnvelope envelope;
    std::string reason;
    ASSERT_TRUE(musicEnvelope(mp3.string(), bucketsPerSecond, envelope, reason)) << reason;
    EXPECT_TRUE(reason.empty()) << reason;
    ASSERT_EQ(envelope.low.size(), envelope.high.size());
    const double clockBuckets = musicDurationSeconds(mp3.string()) * bucketsPerSecond;
    EXPECT_NEAR(clockBuckets, 3.0 * bucketsPerSecond, 0.5);
    ASSERT_NEAR(static_cast<double>(envelope.low.size()), clockBuckets, 1.0);

    auto peak = [&](size_t bucket) { return std::max(-envelope.low[bucket], envelope.high[bucket]); };
    size_t bucket = 0;
    for (const Burst& burst : toneBursts) {
        // The bucket a burst starts on holds it whole (the second half's first bucket too).
        const auto first = static_cast<size_t>(burst.from * bucketsPerSecond);
        EXPECT_NEAR(peak(first), 0.5f, 0.06f) << "the first bucket of the burst at " << burst.from << " s";
        while (bucket < envelope.high.size() && peak(bucket) < 0.25f) ++bucket;
        EXPECT_NEAR(static_cast<double>(bucket), burst.from * bucketsPerSecond, 1.0) << "onset";
        while (bucket < envelope.high.size() && peak(bucket) >= 0.25f) ++bucket;
        EXPECT_NEAR(static_cast<double>(bucket), burst.to * bucketsPerSecond, 1.0) << "end";
    }
    // Away from the edges of the bursts (and from the file's start), the tone or silence.
    for (size_t b = 8; b < envelope.high.size() - 8; ++b) {
        const double second = static_cast<double>(b) / bucketsPerSecond;
        bool near = false;
        bool tone = false;
        for (const Burst& burst : toneBursts) {
            near = near || std::fabs(second - burst.from) < 0.1 || std::fabs(second - burst.to) < 0.1;
            tone = tone || (second >= burst.from && second < burst.to);
        }
        if (near) continue;
        if (tone) {
            EXPECT_NEAR(envelope.high[b], 0.5f, 0.06f) << b;
            EXPECT_NEAR(envelope.low[b], -0.5f, 0.06f) << b;
        } else {
            EXPECT_LT(peak(b), 0.02f) << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, MusicEnvelopeOf, ::testing::ValuesIn(envelopeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The last stretch of sound in `s` (channel 0), where gaps below 0.1 shorter than 10 ms (four
// periods of the test tone) do not end it: its length in seconds, and the highest level of
// its first millisecond as a share of the highest in it (a mono file is played on both sides
// at a lower level).
struct Stretch {
    double seconds = 0.0;
    double onset = 0.0;
};

Stretch lastStretch(const Sound& s)
{
    constexpr float level = 0.1f;
    const auto gap = static_cast<size_t>(s.rate / 100);
    size_t last = s.frames();
    while (last > 0 && std::fabs(s.at(last - 1, 0)) <= level) --last;
    if (last == 0) return {};
    size_t first = --last;
    for (size_t i = last, quiet = 0; i > 0 && quiet < gap; --i) {
        quiet = std::fabs(s.at(i - 1, 0)) > level ? 0 : quiet + 1;
        if (quiet == 0) first = i - 1;
    }
    float peak = 0.0f;
    float onset = 0.0f;
    for (size_t i = first; i <= last; ++i) {
        peak = std::max(peak, std::fabs(s.at(i, 0)));
        if (i < first + static_cast<size_t>(s.rate / 1000)) onset = peak;
    }
    return {static_cast<double>(last - first) / s.rate, onset / peak};
}

class MusicSeekInto : public Music, public ::testing::WithParamInterface<EnvelopeCase> {};

// A seek to the second burst's first sample, right after the quiet passage whose small frames
// hold the start of its sound: the device plays the burst as the file holds it, from its first
// samples at full level to its end, not a stretch of silence first (what frames whose bit
// reservoir the decoder did not read back far enough for come out as).
TEST_P(MusicSeekInto, SoundStartsWithTheMusicAtTheSoughtRow)
{
    const EnvelopeCase c = GetParam();
    const fs::path mp3 = encodeEnvelopeCase(c);
    MusicStream* stream = musicOpen(mp3.c_str());
    ASSERT_NE(stream, nullptr);
    const Burst burst = toneBursts[1];
    // The file starts with half a second of silence: what of it plays before the seek adds
    // nothing to the last stretch of sound.
    musicStart(stream);
    musicSeek(stream, burst.from * builtInRowsPerSecond);
    playOut(stream, (burst.to + 0.05) * builtInRowsPerSecond, std::chrono::milliseconds(20000));
    musicFree(stream);
    musicShutdown();  // closes the device: the wave file is complete now

    // The burst as the music holds it: the file decoded straight from its start.
    const Stretch music = lastStretch(decodeMp3(mp3));
    const Sound out = readWav(waveOutput());
    ASSERT_EQ(out.rate, 44100);
    const Stretch played = lastStretch(out);
    EXPECT_NEAR(played.seconds, music.seconds, 0.003) << "the burst played from its first sample to its end";
    EXPECT_NEAR(played.onset, music.onset, 0.05) << "the first millisecond after the seek";
}

// The files whose frames differ in size: every VBR file of the table, the lowest bit rate too.
std::vector<EnvelopeCase> variableRateCases()
{
    std::vector<EnvelopeCase> cases;
    std::copy_if(std::begin(envelopeCases), std::end(envelopeCases), std::back_inserter(cases),
                 [](const EnvelopeCase& c) { return c.vbr != MPG123_CBR; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, MusicSeekInto, ::testing::ValuesIn(variableRateCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
