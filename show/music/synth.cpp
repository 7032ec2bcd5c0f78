// show_synth: renders the score into a 16-bit stereo 44.1 kHz WAV file and reports its levels.
//
//   show_synth SCORE OUT.wav [ROWS]     ROWS: render only the first ROWS rows

#include <cmath>
#include <cstdio>
#include <string>

#include "number_option.h"
#include "score.h"
#include "synth.h"
#include "usage_error.h"

namespace {

const char* const synopsis = "usage: show_synth SCORE OUT.wav [ROWS]";

}  // namespace

int main(int argc, char** argv)
{
    // argc counts the program name, so 3 means no ROWS and 4 means ROWS was given.
    if (argc != 3 && argc != 4) return reportUsageError("show_synth", "a score and a WAV file are needed", synopsis);
    Score score;
    std::string error;
    if (!loadScoreFile(argv[1], score, error)) {
        std::fprintf(stderr, "show_synth: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Stays 0 without the argument, which renderScore takes as the whole score.
    int rows = 0;
    if (argc == 4) {
        // The upper limit is the score's own length, so the score has to be loaded before ROWS can
        // be checked.
        const NumberRange rowRange{.lowest = 1.0, .highest = static_cast<double>(score.lengthRows), .whole = true};
        double value = 0.0;
        const std::string problem = readNumberOption(argv[3], rowRange, value);
        if (!problem.empty()) return reportUsageError("show_synth", "ROWS: " + problem, synopsis);
        rows = static_cast<int>(value);
    }
    Rendered rendered = renderScore(score, rows);
    if (!writeWav(argv[2], rendered.samples)) {
        std::fprintf(stderr, "show_synth: cannot write %s\n", argv[2]);
        return 1;
    }
    const MixLevels& levels = rendered.levels;
    std::printf("%s: %.2f s, peak %.2f dBFS, RMS %.2f dBFS, mean %.2e / %.2e\n", argv[2],
                static_cast<double>(rendered.samples.size() / 2) / sampleRate, levels.peakDb, levels.rmsDb,
                levels.meanLeft, levels.meanRight);
    for (const Section& section : score.sections) {
        // Widened before multiplying: at the largest allowed row, 1,048,576 * 2205 is about 2.31
        // billion, more than a 32-bit int holds.
        int64_t first = static_cast<int64_t>(section.startRow) * samplesPerRow;
        int64_t last = static_cast<int64_t>(section.endRow) * samplesPerRow;
        // With ROWS the audio may stop early. Samples are interleaved, so half their number is the
        // frame count, and since sections are in row order, the ones after this start even later.
        if (first >= static_cast<int64_t>(rendered.samples.size() / 2)) break;
        std::printf("  %-12s rows %4d..%4d  RMS %6.2f dBFS\n", section.name.c_str(), section.startRow, section.endRow,
                    rmsDb(rendered.samples, first, last));
    }
    return 0;
}
