#pragma once

// The synthesizer: renders a score's note events into 44.1 kHz stereo, then masters the mix
// (DC blocker, soft-knee limiter, fixed gain to a peak ceiling) into 16-bit samples.

#include <cstdint>
#include <string>
#include <vector>

#include "score.h"

struct MixLevels {
    double peakDb = 0.0;    // highest |sample| in dBFS
    double rmsDb = 0.0;     // RMS of both channels over the whole piece, dBFS
    double meanLeft = 0.0;  // DC: mean sample value, full scale = 1
    double meanRight = 0.0;
};

struct Rendered {
    std::vector<int16_t> samples;  // interleaved left, right
    MixLevels levels;
};

// The ceiling the master gain brings the highest peak to, in dBFS: a decibel and a half below
// the -1 dBFS that the encoded file must keep, for the peaks the MP3 coder adds.
constexpr double peakCeilingDb = -2.5;

// Renders rows [0, rows) of the score (rows <= 0: the whole score).
Rendered renderScore(const Score& score, int rows);

// RMS in dBFS of the frames [first, last) of interleaved stereo 16-bit samples.
double rmsDb(const std::vector<int16_t>& samples, int64_t firstFrame, int64_t lastFrame);

// Writes a 16-bit stereo 44.1 kHz WAV file; false when it cannot be written.
bool writeWav(const std::string& path, const std::vector<int16_t>& samples);
