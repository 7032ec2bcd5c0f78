#include "music.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int bufferCount = 8;  // buffers in flight: 8 rows of sound queued ahead
constexpr int outputRate = 44100;
constexpr auto feederPeriod = std::chrono::milliseconds(10);
// mpg123_read may keep answering "nothing yet, nothing wrong" on damaged input; this many
// empty answers in a row end the decoding instead of spinning.
constexpr int maxEmptyReads = 64;

// The output device and its context: opened by musicInit, closed by musicShutdown.
ALCdevice* outputDevice = nullptr;
ALCcontext* outputContext = nullptr;

}  // namespace

struct MusicStream {
    mpg123_handle* decoder = nullptr;
    long rate = 0;     // the file's own sample rate; OpenAL resamples to the device
    int channels = 0;  // 1 or 2
    ALenum format = AL_NONE;
    int framesPerBuffer = 0;  // one row of the built-in show's (50 ms) of sound at the file's rate
    // The show's tempo: the rows of one second. Written on the show's thread only, which is the
    // only one that turns positions into rows.
    double rowsPerSecond = builtInRowsPerSecond;
    ALuint source = 0;
    ALuint buffers[bufferCount] = {};

    // Everything below is shared with the feeder thread and guarded by `mutex`.
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<ALuint> freeBuffers;
    std::deque<int64_t> queuedFrames;  // sample frames of each queued buffer, oldest first
    int64_t unqueuedFrames = 0;        // frames of buffers the source finished and gave back
    int64_t startFrame = 0;            // the frame playback went on from at the start or the last seek
    bool decoderDone = false;
    bool started = false;
    bool paused = false;
    bool stopFeeder = false;
    std::vector<int16_t> pcm;
    std::thread feeder;
};

namespace {

LPALGETSOURCEI64VSOFT getSourceLatency = nullptr;

// Decodes up to one buffer's worth of sound into stream.pcm; returns the frames decoded.
// Sets decoderDone at the end of the file or on an error the decoder cannot get past.
int decodeBuffer(MusicStream& stream)
{
    const size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(stream.channels);
    const size_t wanted = frameBytes * static_cast<size_t>(stream.framesPerBuffer);
    auto* out = reinterpret_cast<unsigned char*>(stream.pcm.data());
    size_t filled = 0;
    int emptyReads = 0;
    while (filled < wanted && !stream.decoderDone) {
        size_t done = 0;
        const int result = mpg123_read(stream.decoder, out + filled, wanted - filled, &done);
        filled += done;
        if (result == MPG123_DONE || (result != MPG123_OK && result != MPG123_NEW_FORMAT)) {
            stream.decoderDone = true;
        } else if (done == 0 && ++emptyReads >= maxEmptyReads) {
            stream.decoderDone = true;
        } else if (done != 0) {
            emptyReads = 0;
        }
    }
    return static_cast<int>(filled / frameBytes);
}

// Takes back what the source finished, refills and queues every free buffer, and restarts
// the source if it ran dry while sound was still to come. Called with the mutex held.
void feedSource(MusicStream& stream)
{
    ALint state = AL_INITIAL;
    alGetSourcei(stream.source, AL_SOURCE_STATE, &state);
    ALint processed = 0;
    alGetSourcei(stream.source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && !stream.queuedFrames.empty(); --processed) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(stream.source, 1, &buffer);
        if (alGetError() != AL_NO_ERROR) break;
        stream.unqueuedFrames += stream.queuedFrames.front();
        stream.queuedFrames.pop_front();
        stream.freeBuffers.push_back(buffer);
    }
    while (!stream.freeBuffers.empty() && !stream.decoderDone) {
        const int frames = decodeBuffer(stream);
        if (frames == 0) break;
        const ALuint buffer = stream.freeBuffers.back();
        alBufferData(buffer, stream.format, stream.pcm.data(),
                     frames * stream.channels * static_cast<int>(sizeof(int16_t)), static_cast<ALsizei>(stream.rate));
        alSourceQueueBuffers(stream.source, 1, &buffer);
        if (alGetError() != AL_NO_ERROR) {
            stream.decoderDone = true;
            break;
        }
        stream.freeBuffers.pop_back();
        stream.queuedFrames.push_back(frames);
    }
    if (stream.started && !stream.paused && state != AL_PLAYING && !stream.queuedFrames.empty())
        alSourcePlay(stream.source);
}

void runFeeder(MusicStream* stream)
{
    std::unique_lock<std::mutex> lock(stream->mutex);
    while (!stream->stopFeeder) {
        feedSource(*stream);
        stream->wake.wait_for(lock, feederPeriod, [stream] { return stream->stopFeeder; });
    }
}

// A frame's sound may begin in the frames before it (the bit reservoir): up to 511 bytes back
// for MPEG-1, 255 for MPEG-2 and 2.5. After a seek the decoder reads this many frames before
// the wanted one and throws their sound away (the clock on every seek and loop, the envelope
// for its second half); too few, and the first frames after the seek come out silent (the
// decoder's default of 4 silences up to a tenth of a second, most of all after a quiet
// passage of small frames). The smallest frames carry 58 bytes of sound for
// MPEG-1 (32 kbit/s at 48 kHz), 1 for MPEG-2 (8 kbit/s at 24 kHz, stereo with a checksum) and
// 25 for MPEG-2.5 (8 kbit/s at 12 kHz).
long seekPreframes(int version)
{
    switch (version) {
        case MPG123_1_0: return 9;
        case MPG123_2_0: return 255;
        default: return 11;
    }
}

// Sets seekPreframes for the file `decoder` has opened, by the MPEG version of the frame it
// stands on (it has read one once mpg123_getformat answered). False when there is none.
bool readBackEnoughOnSeeks(mpg123_handle* decoder)
{
    mpg123_frameinfo frame{};
    return mpg123_info(decoder, &frame) == MPG123_OK &&
        mpg123_param(decoder, MPG123_PREFRAMES, seekPreframes(frame.version), 0.0) == MPG123_OK;
}

// Opens the file with the decoder and checks that it really is MPEG audio: the prescan must
// find frames, they must give a usable format and a length, and the first of them must decode.
// Random bytes can hold something that looks like a frame header; they then pass only if the
// decoder is able to make sound of them.
bool openDecoder(MusicStream& stream, const char* path)
{
    int error = MPG123_OK;
    stream.decoder = mpg123_new(nullptr, &error);
    if (stream.decoder == nullptr) return false;
    mpg123_param(stream.decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    if (mpg123_open(stream.decoder, path) != MPG123_OK) return false;
    // The whole file is scanned now so that the length, and with it every position, is exact.
    if (mpg123_scan(stream.decoder) != MPG123_OK) return false;

    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(stream.decoder, &stream.rate, &channels, &encoding) != MPG123_OK) return false;
    if (stream.rate <= 0 || (channels != 1 && channels != 2)) return false;
    if (mpg123_length(stream.decoder) <= 0 || !readBackEnoughOnSeeks(stream.decoder)) return false;
    stream.channels = channels;
    stream.format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;

    // Fix the output format to the first frame's, as 16-bit samples.
    mpg123_format_none(stream.decoder);
    if (mpg123_format(stream.decoder, stream.rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) return false;
    const long framesPerRow = static_cast<long>(static_cast<double>(stream.rate) / builtInRowsPerSecond);
    stream.framesPerBuffer = static_cast<int>(framesPerRow > 0 ? framesPerRow : 1);
    stream.pcm.resize(static_cast<size_t>(stream.framesPerBuffer) * static_cast<size_t>(channels));
    return true;
}

void closeStream(MusicStream* stream)
{
    if (stream->source != 0) {
        alSourceStop(stream->source);
        alSourcei(stream->source, AL_BUFFER, 0);
        alDeleteSources(1, &stream->source);
    }
    if (stream->buffers[0] != 0) alDeleteBuffers(bufferCount, stream->buffers);
    if (stream->decoder != nullptr) {
        mpg123_close(stream->decoder);
        mpg123_delete(stream->decoder);
    }
    delete stream;
}

}  // namespace

bool musicInit()
{
    if (outputDevice != nullptr) return true;
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    outputDevice = alcOpenDevice(nullptr);
    if (outputDevice == nullptr) return false;
    const ALCint attributes[] = {ALC_FREQUENCY, outputRate, 0};
    outputContext = alcCreateContext(outputDevice, attributes);
    if (outputContext == nullptr || alcMakeContextCurrent(outputContext) == ALC_FALSE) {
        musicShutdown();
        return false;
    }
    getSourceLatency = nullptr;
    if (alIsExtensionPresent("AL_SOFT_source_latency") == AL_TRUE) {
        getSourceLatency = reinterpret_cast<LPALGETSOURCEI64VSOFT>(alGetProcAddress("alGetSourcei64vSOFT"));
    }
    return true;
}

MusicStream* musicOpen(const char* path)
{
    if (outputContext == nullptr || path == nullptr) return nullptr;
    auto* stream = new MusicStream;
    if (!openDecoder(*stream, path)) {
        closeStream(stream);
        return nullptr;
    }

    alGetError();
    alGenSources(1, &stream->source);
    if (alGetError() != AL_NO_ERROR) {
        stream->source = 0;
        closeStream(stream);
        return nullptr;
    }
    alGenBuffers(bufferCount, stream->buffers);
    if (alGetError() != AL_NO_ERROR) {
        stream->buffers[0] = 0;
        closeStream(stream);
        return nullptr;
    }
    // Plain playback: no 3D placement or distance fading, and stereo channels go straight to
    // the speakers instead of being placed as two virtual sources.
    alSourcei(stream->source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(stream->source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(stream->source, AL_ROLLOFF_FACTOR, 0.0f);
    if (alIsExtensionPresent("AL_SOFT_direct_channels") == AL_TRUE) {
        alSourcei(stream->source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    alGetError();

    stream->freeBuffers.assign(stream->buffers, stream->buffers + bufferCount);
    // Fill the queue now so that playback starts at once; a file whose first frame does not
    // decode has no sound to play.
    bool hasSound = false;
    {
        std::lock_guard<std::mutex> lock(stream->mutex);
        feedSource(*stream);
        hasSound = !stream->queuedFrames.empty();
    }
    if (!hasSound) {
        closeStream(stream);
        return nullptr;
    }
    return stream;
}

void musicStart(MusicStream* stream)
{
    if (stream == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(stream->mutex);
        if (stream->started) return;
        stream->started = true;
        alSourcePlay(stream->source);
    }
    stream->feeder = std::thread(runFeeder, stream);
}

double currentRow(MusicStream* stream)
{
    if (stream == nullptr) return rowWithoutMusic;
    std::lock_guard<std::mutex> lock(stream->mutex);
    if (!stream->started) return 0.0;
    ALint state = AL_INITIAL;
    alGetSourcei(stream->source, AL_SOURCE_STATE, &state);

    double frames = static_cast<double>(stream->unqueuedFrames);
    if (state == AL_PLAYING || state == AL_PAUSED) {
        if (getSourceLatency != nullptr) {
            // Offset in 32.32 fixed point, latency in nanoseconds: what is still on its way to
            // the speakers has not been played yet.
            ALint64SOFT values[2] = {0, 0};
            getSourceLatency(stream->source, AL_SAMPLE_OFFSET_LATENCY_SOFT, values);
            frames += static_cast<double>(values[0]) / 4294967296.0;
            frames -= static_cast<double>(values[1]) * 1e-9 * static_cast<double>(stream->rate);
        } else {
            ALint offset = 0;
            alGetSourcei(stream->source, AL_SAMPLE_OFFSET, &offset);
            frames += offset;
        }
        // The sound on its way to the speakers, too, comes from the frame playback started
        // from: until it is out, the row holds there rather than running back before it.
        frames = std::max(frames, static_cast<double>(stream->startFrame));
    } else if (!stream->paused) {
        // A stopped source has played every buffer still queued: the end of the music, or a
        // moment where the feeder fell behind and is about to restart it. (A source rewound by
        // a seek while paused has played none of them.)
        for (const int64_t queued : stream->queuedFrames) frames += static_cast<double>(queued);
    }
    return frames / static_cast<double>(stream->rate) * stream->rowsPerSecond;
}

void musicSetRowsPerSecond(MusicStream* stream, double rowsPerSecond)
{
    if (stream != nullptr && rowsPerSecond > 0.0) stream->rowsPerSecond = rowsPerSecond;
}

double musicLengthRows(MusicStream* stream)
{
    if (stream == nullptr) return 0.0;
    std::lock_guard<std::mutex> lock(stream->mutex);
    const off_t frames = mpg123_length(stream->decoder);
    return frames > 0 ? static_cast<double>(frames) / static_cast<double>(stream->rate) * stream->rowsPerSecond : 0.0;
}

void musicSeek(MusicStream* stream, double row)
{
    if (stream == nullptr) return;
    std::lock_guard<std::mutex> lock(stream->mutex);
    const off_t length = mpg123_length(stream->decoder);
    const double wanted = row / stream->rowsPerSecond * static_cast<double>(stream->rate);
    const off_t frame = wanted <= 0.0 ? 0 : wanted >= static_cast<double>(length) ? length : static_cast<off_t>(wanted);

    // Everything queued belongs to the old position: stop, take every buffer back, and count
    // the position from the sample the decoder goes on from. Rewound, not only stopped: a
    // stopped source counts every buffer queued to it as played, and the feeder would take the
    // new row's sound back unplayed while paused; a rewound one has played none of them.
    alSourceRewind(stream->source);
    alSourcei(stream->source, AL_BUFFER, 0);
    alGetError();
    stream->freeBuffers.assign(stream->buffers, stream->buffers + bufferCount);
    stream->queuedFrames.clear();
    const off_t landed = mpg123_seek(stream->decoder, frame, SEEK_SET);
    stream->unqueuedFrames = landed >= 0 ? static_cast<int64_t>(landed) : 0;
    stream->startFrame = stream->unqueuedFrames;
    stream->decoderDone = landed < 0;
    feedSource(*stream);
    if (stream->started && !stream->paused && !stream->queuedFrames.empty()) alSourcePlay(stream->source);
}

void musicPause(MusicStream* stream, bool paused)
{
    if (stream == nullptr) return;
    std::lock_guard<std::mutex> lock(stream->mutex);
    if (stream->paused == paused) return;
    stream->paused = paused;
    if (paused)
        alSourcePause(stream->source);
    else if (stream->started && !stream->queuedFrames.empty())
        alSourcePlay(stream->source);
}

void musicUpdate(MusicStream*)
{
    // The feeder thread keeps the device supplied; nothing to do per frame.
}

double musicDurationSeconds(const std::string& path)
{
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    auto* stream = new MusicStream;
    double seconds = -1.0;
    if (openDecoder(*stream, path.c_str()))
        seconds = static_cast<double>(mpg123_length(stream->decoder)) / static_cast<double>(stream->rate);
    closeStream(stream);
    return seconds;
}

namespace {

// The decoder puts out only the rates of its own list (8 to 48 kHz). A quarter of an MPEG-1
// file's rate (32 to 48 kHz) is on it; a quarter of an MPEG-2 or MPEG-2.5 file's (16 to 24
// kHz, 8 to 12 kHz) falls below it, and the decoder then refuses to decode at all. Such a
// file is decoded at half its rate where that is on the list, else at its own rate: the
// synthesis costs by the sample put out, so none of them costs more than a quarter of 48 kHz.
int envelopeDownSampling(long fileRate)
{
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (int shift = 2; shift > 0; --shift) {
        if (std::find(rates, rates + count, fileRate >> shift) != rates + count) return shift;
    }
    return 0;
}

// A decoder for the envelope: a mono mix at a quarter of the file's rate where the decoder
// can put that out (the synthesis filter is its main cost), as 16-bit samples; `rate` is the
// rate it decodes at. nullptr, with the reason, when the file does not open as MPEG audio.
mpg123_handle* openEnvelopeDecoder(const std::string& path, long& rate, std::string& reason)
{
    int error = MPG123_OK;
    mpg123_handle* decoder = mpg123_new(nullptr, &error);
    if (decoder == nullptr) {
        reason = std::string("cannot make a decoder: ") + mpg123_plain_strerror(error);
        return nullptr;
    }
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_MONO, 0.0);
    // The first frame gives the file's MPEG version and rate, and with them how to decode it,
    // which is set before the file is opened again for decoding.
    long fileRate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_open(decoder, path.c_str()) != MPG123_OK) {
        reason = "cannot open the file";
    } else if (mpg123_getformat(decoder, &fileRate, &channels, &encoding) != MPG123_OK || fileRate <= 0 ||
               !readBackEnoughOnSeeks(decoder)) {
        reason = "no MPEG audio in the file";
    } else {
        const int shift = envelopeDownSampling(fileRate);
        mpg123_param(decoder, MPG123_DOWN_SAMPLE, shift, 0.0);
        if (mpg123_open(decoder, path.c_str()) == MPG123_OK &&
            mpg123_getformat(decoder, &rate, &channels, &encoding) == MPG123_OK && rate > 0) {
            mpg123_format_none(decoder);
            if (mpg123_format(decoder, rate, MPG123_MONO, MPG123_ENC_SIGNED_16) == MPG123_OK) return decoder;
        }
        reason = "the decoder cannot put out " + std::to_string(fileRate >> shift) + " Hz: " + mpg123_strerror(decoder);
    }
    mpg123_close(decoder);
    mpg123_delete(decoder);
    return nullptr;
}

// The buckets of the samples from `first` up to `last` (or to the end for -1), decoded from
// wherever `decoder` stands (at `first`). `low` and `high` start at the bucket of `first`.
// Not good, with the reason, when there is no decoder for it; cut, with the reason, when the
// decoder fails before `last` or the end (the buckets then hold what it decoded before).
struct EnvelopePart {
    int64_t first = 0;
    int64_t last = -1;
    std::vector<float> low;
    std::vector<float> high;
    bool good = false;
    bool cut = false;
    std::string reason;
};

std::string secondsText(int64_t sample, long rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(sample) / static_cast<double>(rate));
    return text;
}

void decodeEnvelopePart(mpg123_handle* decoder, long rate, double bucketsPerSample, EnvelopePart& part)
{
    const auto firstBucket = static_cast<size_t>(static_cast<double>(part.first) * bucketsPerSample);
    int64_t sample = part.first;
    int emptyReads = 0;
    std::vector<int16_t> pcm(16384);
    part.good = true;
    while (part.last < 0 || sample < part.last) {
        size_t done = 0;
        const int result = mpg123_read(decoder, pcm.data(), pcm.size() * sizeof(int16_t), &done);
        size_t samples = done / sizeof(int16_t);
        if (part.last >= 0)
            samples = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(samples), part.last - sample));
        for (size_t i = 0; i < samples; ++i, ++sample) {
            const size_t bucket = static_cast<size_t>(static_cast<double>(sample) * bucketsPerSample) - firstBucket;
            const float value = static_cast<float>(pcm[i]) / 32768.0f;
            if (bucket >= part.low.size()) {
                part.low.resize(bucket + 1, value);
                part.high.resize(bucket + 1, value);
            }
            part.low[bucket] = std::min(part.low[bucket], value);
            part.high[bucket] = std::max(part.high[bucket], value);
        }
        if (result == MPG123_DONE) break;
        if (result == MPG123_NEW_FORMAT) continue;
        if (result != MPG123_OK) {
            part.cut = true;
            part.reason = "cannot decode past " + secondsText(sample, rate) + ": " + mpg123_strerror(decoder);
            break;
        }
        if (samples == 0 && ++emptyReads > maxEmptyReads) {
            part.cut = true;
            part.reason = "the decoder gives no sound past " + secondsText(sample, rate);
            break;
        }
        if (samples > 0) emptyReads = 0;
    }
}

// The first half of a split file, on a decoder of its own.
void decodeFirstHalf(const std::string& path, long rate, double bucketsPerSample, EnvelopePart& part)
{
    long firstRate = 0;
    mpg123_handle* first = openEnvelopeDecoder(path, firstRate, part.reason);
    if (first == nullptr) return;
    if (firstRate == rate)
        decodeEnvelopePart(first, rate, bucketsPerSample, part);
    else
        part.reason = "the file changed while it was read";
    mpg123_close(first);
    mpg123_delete(first);
}

}  // namespace

bool musicEnvelope(const std::string& path, int bucketsPerSecond, MusicEnvelope& envelope, std::string& reason)
{
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    envelope = MusicEnvelope{};
    envelope.bucketsPerSecond = bucketsPerSecond;
    reason.clear();
    if (bucketsPerSecond <= 0) {
        reason = "no buckets to fill";
        return false;
    }
    long rate = 0;
    mpg123_handle* second = openEnvelopeDecoder(path, rate, reason);
    if (second == nullptr) return false;
    const double bucketsPerSample = static_cast<double>(bucketsPerSecond) / static_cast<double>(rate);

    // Two halves decoded side by side when the file's length and positions are known (a
    // full scan finds them); the second half starts at its exact sample. A file the scan
    // cannot measure is decoded in one go.
    EnvelopePart parts[2];
    const bool scanned = mpg123_scan(second) == MPG123_OK;
    const int64_t length = scanned ? mpg123_length(second) : -1;
    const int64_t middle = length / 2;
    const bool split = std::thread::hardware_concurrency() > 1 && length > 2 * rate &&
        mpg123_seek(second, static_cast<off_t>(middle), SEEK_SET) == middle;
    if (split) {
        parts[0].last = middle;
        parts[1].first = middle;
        std::thread firstHalf(decodeFirstHalf, std::cref(path), rate, bucketsPerSample, std::ref(parts[0]));
        decodeEnvelopePart(second, rate, bucketsPerSample, parts[1]);
        firstHalf.join();
    } else {
        if (mpg123_seek(second, 0, SEEK_SET) != 0)
            parts[1].reason = std::string("cannot go back to the start: ") + mpg123_strerror(second);
        else
            decodeEnvelopePart(second, rate, bucketsPerSample, parts[1]);
        parts[0].good = true;
    }
    mpg123_close(second);
    mpg123_delete(second);
    for (const EnvelopePart& part : parts) {
        if (!part.good) {
            reason = part.reason;
            return false;
        }
    }
    // A decoding error ends the sound where it happens, as it ends playback: of a first half
    // cut short the second half is never heard.
    if (parts[0].cut) parts[1] = EnvelopePart{};
    // A file that gave no sound at all is not music.
    if (parts[0].low.empty() && parts[1].low.empty()) {
        const EnvelopePart& cut = parts[0].cut ? parts[0] : parts[1];
        reason = cut.cut ? cut.reason : "the file holds no sound";
        return false;
    }

    // The halves meet inside a bucket that both may hold.
    envelope.low = std::move(parts[0].low);
    envelope.high = std::move(parts[0].high);
    const auto join = static_cast<size_t>(static_cast<double>(parts[1].first) * bucketsPerSample);
    for (size_t i = 0; i < parts[1].low.size(); ++i) {
        const size_t bucket = join + i;
        if (bucket < envelope.low.size()) {
            envelope.low[bucket] = std::min(envelope.low[bucket], parts[1].low[i]);
            envelope.high[bucket] = std::max(envelope.high[bucket], parts[1].high[i]);
        } else {
            envelope.low.resize(bucket, 0.0f);
            envelope.high.resize(bucket, 0.0f);
            envelope.low.push_back(parts[1].low[i]);
            envelope.high.push_back(parts[1].high[i]);
        }
    }
    return true;
}

void musicFree(MusicStream* stream)
{
    if (stream == nullptr) return;
    if (stream->feeder.joinable()) {
        {
            std::lock_guard<std::mutex> lock(stream->mutex);
            stream->stopFeeder = true;
        }
        stream->wake.notify_all();
        stream->feeder.join();
    }
    closeStream(stream);
}

void musicShutdown()
{
    alcMakeContextCurrent(nullptr);
    if (outputContext != nullptr) alcDestroyContext(outputContext);
    if (outputDevice != nullptr) alcCloseDevice(outputDevice);
    outputContext = nullptr;
    outputDevice = nullptr;
    getSourceLatency = nullptr;
}
