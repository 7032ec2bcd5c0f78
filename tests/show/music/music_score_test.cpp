// The score reader, the expansion of patterns into notes on the row grid, and the synthesizer's
// placement and determinism, on small scores written here and on the show's own score.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "score.h"
#include "synth.h"

namespace {

Score parseOrFail(const std::string& text)
{
    Score score;
    std::string error;
    EXPECT_TRUE(parseScore(text, score, error)) << error;
    return score;
}

std::vector<NoteEvent> eventsOf(const std::vector<NoteEvent>& events, const std::string& instrument)
{
    std::vector<NoteEvent> result;
    int wanted = findInstrument(instrument);
    for (const NoteEvent& event : events) {
        if (event.instrument == wanted) result.push_back(event);
    }
    return result;
}

bool hasHitAt(const std::vector<NoteEvent>& events, const std::string& instrument, int row)
{
    for (const NoteEvent& event : eventsOf(events, instrument)) {
        if (event.row == row) return true;
    }
    return false;
}

TEST(MusicScore, NoteNames)
{
    struct Case {
        const char* text;
        int note;
    };
    const Case cases[] = {
        {"A4", 69}, {"C4", 60},  {"C#3", 49}, {"Db3", 49}, {"B3", 59},   {"Cb4", 59},
        {"C-1", 0}, {"G9", 127}, {"A1", 33},  {"G#9", -1}, {"Cb-1", -1}, {"H2", -1},
        {"A", -1},  {"a4", -1},  {"A4x", -1}, {"A10", -1}, {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(parseNoteName(c.text), c.note) << c.text;
}

TEST(MusicScore, RejectsBrokenScoresWithTheLine)
{
    const std::string kick = "pattern k\n  x . . .\nend\n";
    struct Case {
        std::string text;
        std::string expected;  // a part of the error message
    };
    const Case cases[] = {
        {"", "no \"length\""},
        {"length 64\n", "no section"},
        {"length 0\n", "line 1"},
        {"length 99999999999\n", "line 1"},
        {"length 64\nsection a 8\nend\n", "line 2: the first section must start at row 0"},
        {"length 64\nsection a 0\nend\nsection b 0\nend\n", "line 4"},
        {"length 64\nsection a 0\nend\nsection b 64\nend\n", "line 4"},
        {"length 64\n" + kick + "section a 0\n  play tuba k\nend\n", "line 6: unknown instrument \"tuba\""},
        {"length 64\nsection a 0\n  play kick nothing\nend\n", "line 3: unknown pattern \"nothing\""},
        {"length 64\n" + kick + "section a 0\n  play bass k\nend\n", "line 6: pattern \"k\" has drum hits"},
        {"length 64\npattern n\n  A2 . . .\nend\nsection a 0\n  play kick n\nend\n", "line 6: pattern \"n\" has notes"},
        {"length 64\npattern k\n  x . . .\n  x . .\nend\n", "line 4: this lane has 3 steps"},
        {"length 64\npattern k\n  x . q .\nend\n", "line 3: \"q\" is not a step"},
        {"length 64\npattern k\n  - x . .\nend\n", "line 3: \"-\" holds nothing"},
        {"length 64\npattern k\n  x . - .\nend\n", "line 3: \"-\" holds nothing"},
        {"length 64\npattern k\nend\n", "line 3: pattern \"k\" has no steps"},
        {"length 64\npattern k\n  x . \\\nend\n", "line 4"},
        {"length 64\npattern k\n  x\nend\npattern k\n  x\nend\n", "line 5: pattern \"k\" is defined twice"},
        {"length 64\npattern k step 0\n  x\nend\n", "line 2"},
        {"length 64\npattern k\n  x . . .\n", "missing \"end\""},
        {"length 64\n" + kick + "section a 0\n  play kick k gain -1\nend\n", "line 6: bad play option \"gain\""},
        {"length 64\n" + kick + "section a 0\n  play kick k pan 2\nend\n", "line 6"},
        {"length 64\n" + kick + "section a 0\n  play kick k from\nend\n", "line 6"},
        {"length 64\n" + kick + "section a 0\n  play kick k loud\nend\n", "line 6"},
        {"length 64\n" + kick + "section a 0\n  play kick k from 40 to 20\nend\n", "line 6"},
        {"length 64\n" + kick + "section a 0\n  play kick k to 65\nend\n", "line 6"},
        {"length 64\n" + kick + "section a 0\nend\nsection b 32\n  play kick k from 16\nend\n", "line 8"},
        {"length 64\nsection a 0\n  fade 1\nend\n", "line 3"},
        {"length 64\nsection a 0\n  tempo 120\nend\n", "line 3: \"tempo\" does not belong"},
        {"length 64\nbpm 150\n", "line 2: unknown statement \"bpm\""},
        {"length 64\nsection a zero\nend\n", "line 2"},
    };
    for (const Case& c : cases) {
        Score score;
        std::string error;
        EXPECT_FALSE(parseScore(c.text, score, error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << "error \"" << error << "\" for:\n" << c.text;
    }
}

TEST(MusicScore, ExpandsPatternsOntoTheRowGrid)
{
    // Comments and bar lines are ignored; a '#' inside a word is a sharp.
    const Score score = parseOrFail("length 100   # rows\n"
                                    "pattern beat step 4\n"
                                    "  X . x o | \\\n"
                                    "  . . x .\n"
                                    "end\n"
                                    "pattern line\n"
                                    "  C#3 - - . E3! - . .\n"
                                    "end\n"
                                    "section one 0\n"
                                    "  play kick beat\n"
                                    "  play bass line gain 0.5 pan -0.5 from 6 to 17\n"
                                    "end\n"
                                    "section two 40\n"
                                    "  fade 1 0\n"
                                    "  play crash beat once from 50\n"
                                    "end\n");
    ASSERT_EQ(score.sections.size(), 2u);
    EXPECT_EQ(score.sections[0].endRow, 40);
    EXPECT_EQ(score.sections[1].endRow, 100);
    EXPECT_EQ(score.patterns[0].steps, 8);
    const std::vector<NoteEvent> events = expandScore(score);
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                               [](const NoteEvent& a, const NoteEvent& b) { return a.row < b.row; }));

    // The beat repeats every 32 rows from the section's start and stops at its end (row 40).
    std::vector<int> kickRows;
    std::vector<float> kickVelocities;
    for (const NoteEvent& event : eventsOf(events, "kick")) {
        kickRows.push_back(event.row);
        kickVelocities.push_back(event.velocity);
    }
    EXPECT_EQ(kickRows, (std::vector<int>{0, 8, 12, 24, 32}));
    EXPECT_EQ(kickVelocities, (std::vector<float>{1.0f, 0.8f, 0.45f, 0.8f, 1.0f}));

    // Held notes last their steps; the play from row 6 to 17 is cut there, gate and all.
    const std::vector<NoteEvent> bass = eventsOf(events, "bass");
    ASSERT_EQ(bass.size(), 2u);
    EXPECT_EQ(bass[0].row, 6);
    EXPECT_EQ(bass[0].lengthRows, 6);
    EXPECT_EQ(bass[0].note, 49);
    EXPECT_FLOAT_EQ(bass[0].velocity, 0.8f);
    EXPECT_FLOAT_EQ(bass[0].gain, 0.5f);
    EXPECT_FLOAT_EQ(bass[0].pan, -0.5f);
    EXPECT_EQ(bass[1].row, 14);
    EXPECT_EQ(bass[1].lengthRows, 3);
    EXPECT_EQ(bass[1].note, 52);
    EXPECT_FLOAT_EQ(bass[1].velocity, 1.0f);

    // "once" plays the pattern a single time from its first row.
    std::vector<int> crashRows;
    for (const NoteEvent& event : eventsOf(events, "crash")) crashRows.push_back(event.row);
    EXPECT_EQ(crashRows, (std::vector<int>{50, 58, 62, 74}));
}

// The show's own score: its sections turn where the picture does.
class MusicShowScore : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(loadScoreFile(SHOW_MUSIC_SCORE, score, error)) << error;
        events = expandScore(score);
    }
    Score score;
    std::vector<NoteEvent> events;
};

TEST_F(MusicShowScore, SectionsStartOnTheShowsRows)
{
    std::vector<int> starts;
    for (const Section& section : score.sections) starts.push_back(section.startRow);
    // the feedback clears, the logotype window and its end
    for (int row : {860, 1200, 1360, 3560}) {
        EXPECT_NE(std::find(starts.begin(), starts.end(), row), starts.end()) << "no section starts at " << row;
    }
    // an ending from row 3720 on, at least 186 s long in all
    EXPECT_GE(score.lengthRows, 186 * builtInRowsPerSecond);
    EXPECT_GE(score.sections.back().startRow, 3720);
    // the piece fades in and fades out to silence
    EXPECT_EQ(score.sections.front().fadeFrom, 0.0);
    EXPECT_EQ(score.sections.back().fadeTo, 0.0);
}

TEST_F(MusicShowScore, HitsMarkTheTurns)
{
    // a crash and a kick on the drop, the return and the finale; a crash opens the logotype
    for (int row : {860, 1360, 3560}) {
        EXPECT_TRUE(hasHitAt(events, "crash", row)) << row;
        EXPECT_TRUE(hasHitAt(events, "kick", row)) << row;
    }
    EXPECT_TRUE(hasHitAt(events, "crash", 1200));
    EXPECT_TRUE(hasHitAt(events, "kick", 3720));
}

TEST_F(MusicShowScore, LogotypeWindowHasNoDrums)
{
    for (const std::string drum : {"kick", "snare", "clap", "hat", "openhat"}) {
        for (const NoteEvent& event : eventsOf(events, drum)) {
            EXPECT_FALSE(event.row >= 1200 && event.row < 1360) << drum << " at row " << event.row;
        }
    }
    // ... but it is not silent: pads and a voice carry it
    EXPECT_TRUE(hasHitAt(events, "pad", 1200));
    EXPECT_TRUE(hasHitAt(events, "vox", 1200));
}

// A score with one kick at `row` and nothing else.
Score singleKick(int row)
{
    return parseOrFail("length " + std::to_string(row + 8) +
                       "\npattern k step 1\n  X\nend\nsection a 0\n  play kick k once from " + std::to_string(row) +
                       "\nend\n");
}

TEST(MusicRender, NotesStartOnTheirRowsFirstSample)
{
    for (int row : {0, 1, 8, 37}) {
        const Rendered rendered = renderScore(singleKick(row), 0);
        ASSERT_EQ(rendered.samples.size(), static_cast<std::size_t>(row + 8) * samplesPerRow * 2);
        std::size_t first = 0;
        while (first < rendered.samples.size() && rendered.samples[first] == 0) ++first;
        EXPECT_EQ(first / 2, static_cast<std::size_t>(row) * 2205) << "kick at row " << row;
    }
}

TEST(MusicRender, PeakSitsAtTheCeilingWithoutOffset)
{
    // 16 s of a kick on every beat and a rolling bass: lopsided waveforms, bent by the limiter
    const Rendered rendered = renderScore(parseOrFail("length 320\n"
                                                      "pattern k\n  X . . . x . . .\nend\n"
                                                      "pattern b\n  . A1 A1 A1 . E2 E2 A1\nend\n"
                                                      "section a 0\n  play kick k\n  play bass b\nend\n"),
                                          0);
    EXPECT_NEAR(rendered.levels.peakDb, peakCeilingDb, 0.01);
    int peak = 0;
    double sum[2] = {0.0, 0.0};
    for (std::size_t i = 0; i < rendered.samples.size(); ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(rendered.samples[i])));
        sum[i % 2] += rendered.samples[i] / 32768.0;
    }
    EXPECT_NEAR(20.0 * std::log10(peak / 32768.0), peakCeilingDb, 0.01);
    const double frames = static_cast<double>(rendered.samples.size() / 2);
    EXPECT_LT(std::abs(sum[0] / frames), 1e-4);
    EXPECT_LT(std::abs(sum[1] / frames), 1e-4);
    EXPECT_NEAR(rendered.levels.meanLeft, sum[0] / frames, 1e-9);
}

TEST(MusicRender, IsDeterministic)
{
    // every instrument, with its noise and its effect sends
    std::string text = "length 96\n"
                       "pattern hits step 8\n  X . x o\nend\n"
                       "pattern tune step 8\n  A2 - C3 E3!\nend\n"
                       "section a 0\n";
    for (const std::string& name : instrumentNames()) {
        bool drum = instrumentKind(findInstrument(name)) == InstrumentKind::Drum;
        text += "  play " + name + (drum ? " hits" : " tune") + " gain 0.5\n";
    }
    text += "end\n";
    const Score score = parseOrFail(text);
    const Rendered first = renderScore(score, 0);
    const Rendered second = renderScore(score, 0);
    ASSERT_EQ(first.samples.size(), std::size_t{96} * samplesPerRow * 2);
    EXPECT_TRUE(first.samples == second.samples);
    EXPECT_GT(first.levels.rmsDb, -30.0);  // and it is not silence
}

// Each row of the synthesizer's instrument table, played alone, makes sound: a row whose
// render function draws nothing (or draws into no bus that reaches the master) fails here.
TEST(MusicRender, EveryInstrumentAloneIsAudible)
{
    for (const std::string& name : instrumentNames()) {
        const bool drum = instrumentKind(findInstrument(name)) == InstrumentKind::Drum;
        const Score score =
            parseOrFail("length 64\npattern p step 8\n  " + std::string(drum ? "X . x ." : "A3 - C4 .") +
                        "\nend\nsection a 0\n  play " + name + " p\nend\n");
        const Rendered rendered = renderScore(score, 0);
        // The master gain lifts any sound to the ceiling; silence stays at the floor.
        EXPECT_NEAR(rendered.levels.peakDb, peakCeilingDb, 0.01) << name;
        EXPECT_GT(rendered.levels.rmsDb, -45.0) << name;
    }
}

}  // namespace
