#pragma once

// The music clock: one MP3 file decoded and played on the default audio device, and its
// playback position turned into the show's row.

#include <string>
#include <vector>

#include "rows.h"

// The row that currentRow reports for every frame when no stream could be opened.
constexpr double rowWithoutMusic = -1.0;

struct MusicStream;

// Opens the default output device at 44100 Hz. False when no device can be opened.
bool musicInit();
// Opens and prescans the file; nullptr when it is missing or not decodable MP3, or when
// musicInit did not succeed.
MusicStream* musicOpen(const char* path);
// Starts playback from the beginning. Does nothing for nullptr.
void musicStart(MusicStream* stream);
// Seconds played so far (what the device has played, not what was decoded) times the stream's
// rows a second (the built-in show's 20 until musicSetRowsPerSecond); rowWithoutMusic for
// nullptr.
double currentRow(MusicStream* stream);
// The show's tempo for this stream: the rows of one second (above 0) that currentRow,
// musicLengthRows and musicSeek count in from now on. Does nothing for nullptr.
void musicSetRowsPerSecond(MusicStream* stream, double rowsPerSecond);
// The music's length in rows (exact: the file is scanned when it is opened); 0 for nullptr.
double musicLengthRows(MusicStream* stream);
// Jumps to `row` (clamped to the music): playback goes on from the sample of that row, and
// currentRow counts from there, never below it. Does nothing for nullptr.
void musicSeek(MusicStream* stream, double row);
// Pauses (true) or resumes (false) playback; while paused currentRow holds. Does nothing
// for nullptr.
void musicPause(MusicStream* stream, bool paused);
// Called once per frame; playback is fed from its own thread, so this may do nothing.
void musicUpdate(MusicStream* stream);
// The length of the MP3 file at `path` in seconds, from a full scan as musicOpen makes it
// (needs no audio device); -1 when the file is missing or not decodable MP3.
double musicDurationSeconds(const std::string& path);
// The music's sound as a timeline draws it: for each bucket of 1/bucketsPerSecond second, the
// lowest and highest sample of its mono mix (-1 to 1). Bucket 0 starts at the first sample,
// row 0 of the clock, whatever the show's tempo.
struct MusicEnvelope {
    int bucketsPerSecond = 0;
    std::vector<float> low;
    std::vector<float> high;
};

// Decodes the whole MP3 file at `path` into its envelope (needs no audio device); any file
// that musicOpen plays gives one as long as the music (to a bucket), whatever its MPEG
// version, rate, channels, bit rate and tags. To be quick it decodes a mono mix at a quarter
// of the file's rate (half or all of it for rates of 24 kHz and below, which the decoder
// cannot quarter), which keeps the peaks of what can be seen at a pixel a column. A decoding
// error ends the envelope where it ends playback. False, with `reason` saying why in a few
// words, when the file is missing, not decodable MP3 or gives no sound; `envelope` is then
// empty.
bool musicEnvelope(const std::string& path, int bucketsPerSecond, MusicEnvelope& envelope, std::string& reason);

// Stops and frees the stream (nullptr allowed), then closes the device.
void musicFree(MusicStream* stream);
void musicShutdown();
