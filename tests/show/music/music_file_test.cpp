// The music file that the build wrote into the data folder: decoded with libmpg123, it is long
// enough for the show, clean at its peaks, free of offset, and its first sample is row 0.

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int sampleRate = 44100;
constexpr int samplesPerRow = sampleRate / 20;

struct Decoded {
    bool ok = false;
    long rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

Decoded decodeMp3(const char* path)
{
    Decoded decoded;
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (handle == nullptr) return decoded;
    // drop the encoder's delay and padding, as a player does, so sample 0 is the music's start
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_format_none(handle);
    mpg123_format(handle, sampleRate, MPG123_STEREO | MPG123_MONO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle, path) != MPG123_OK) {
        mpg123_delete(handle);
        return decoded;
    }
    int encoding = 0;
    if (mpg123_getformat(handle, &decoded.rate, &decoded.channels, &encoding) != MPG123_OK) {
        mpg123_close(handle);
        mpg123_delete(handle);
        return decoded;
    }
    std::vector<unsigned char> buffer(1 << 16);
    int result = MPG123_OK;
    while (result == MPG123_OK || result == MPG123_NEW_FORMAT) {
        std::size_t done = 0;
        result = mpg123_read(handle, buffer.data(), buffer.size(), &done);
        std::size_t old = decoded.samples.size();
        decoded.samples.resize(old + done / 2);
        std::memcpy(decoded.samples.data() + old, buffer.data(), done / 2 * 2);
    }
    decoded.ok = result == MPG123_DONE;
    mpg123_close(handle);
    mpg123_delete(handle);
    return decoded;
}

// The 16-bit stereo WAV the synthesizer wrote (its own 44-byte header).
std::vector<int16_t> readWav(const char* path)
{
    std::vector<int16_t> samples;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return samples;
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, 44, SEEK_SET);
    if (size > 44) {
        samples.resize(static_cast<std::size_t>(size - 44) / 2);
        samples.resize(std::fread(samples.data(), 2, samples.size(), file));
    }
    std::fclose(file);
    return samples;
}

class MusicFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
#if MPG123_API_VERSION < 46
        mpg123_init();
#endif
        decoded = new Decoded(decodeMp3(SHOW_MUSIC_MP3));
    }
    static void TearDownTestSuite()
    {
        delete decoded;
        decoded = nullptr;
    }
    static Decoded* decoded;
};

Decoded* MusicFile::decoded = nullptr;

TEST_F(MusicFile, DecodesToLongEnoughStereo)
{
    ASSERT_TRUE(decoded->ok) << SHOW_MUSIC_MP3;
    EXPECT_EQ(decoded->rate, sampleRate);
    EXPECT_EQ(decoded->channels, 2);
    const double seconds = static_cast<double>(decoded->samples.size() / 2) / sampleRate;
    EXPECT_GE(seconds, 186.0);
    EXPECT_LE(seconds, 200.0);
}

TEST_F(MusicFile, PeaksStayBelowMinusOneDbAndThereIsNoOffset)
{
    ASSERT_TRUE(decoded->ok);
    ASSERT_FALSE(decoded->samples.empty());
    int peak = 0;
    double sum[2] = {0.0, 0.0};
    for (std::size_t i = 0; i < decoded->samples.size(); ++i) {
        int sample = decoded->samples[i];
        peak = std::max(peak, std::abs(sample));
        sum[i % 2] += sample / 32768.0;
    }
    const double frames = static_cast<double>(decoded->samples.size() / 2);
    EXPECT_LE(peak, static_cast<int>(32768.0 * std::pow(10.0, -1.0 / 20.0))) << "peak " << peak;
    EXPECT_LT(std::fabs(sum[0] / frames), 1e-3);
    EXPECT_LT(std::fabs(sum[1] / frames), 1e-3);
}

// The decoded sound lines up with the rendered one to the sample: no encoder delay is left in
// front, so the drop heard at row 860 is the drop the score placed there.
TEST_F(MusicFile, DecodedSoundIsAlignedWithTheRender)
{
    ASSERT_TRUE(decoded->ok);
    const std::vector<int16_t> wav = readWav(SHOW_MUSIC_WAV);
    ASSERT_FALSE(wav.empty()) << SHOW_MUSIC_WAV;
    EXPECT_EQ(decoded->samples.size(), wav.size());
    for (int row : {860, 1360, 3560}) {
        const long start = static_cast<long>(row) * samplesPerRow - 1024;
        const long window = 4096, reach = 2048;
        ASSERT_LT(static_cast<std::size_t>(start + window + reach) * 2, decoded->samples.size());
        long bestLag = 0;
        double best = -1e300;
        for (long lag = -reach; lag <= reach; ++lag) {
            double dot = 0.0;
            for (long i = start; i < start + window; ++i) {
                dot += static_cast<double>(wav[static_cast<std::size_t>(i) * 2]) *
                    decoded->samples[static_cast<std::size_t>(i + lag) * 2];
            }
            if (dot > best) {
                best = dot;
                bestLag = lag;
            }
        }
        EXPECT_EQ(bestLag, 0) << "around row " << row;
    }
}

}  // namespace
