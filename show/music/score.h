#pragma once

// The music's score: a plain text file of patterns and sections, read into plain records and
// expanded into a list of note events on the row grid (rows.h: 20 rows per second, 8 per beat).
//
// Text form (one statement per line, '#' starts a comment):
//
//   length 3800                  total rows of the piece (the last section ends there)
//   pattern NAME [step ROWS]     a pattern; ROWS per step, 2 (a sixteenth note) by default.
//     x . o X . . x .            one lane per line until "end"; every lane has the same number
//     A2 - - . C3 - . .          of steps. '|' is ignored (a bar line for the eye); a line
//                                ending in '\' goes on with the same lane on the next line.
//   end
//   section NAME ROW             a section starts at ROW and lasts until the next one starts
//     fade FROM TO               master gain ramp over the section (default 1 1)
//     play INSTRUMENT PATTERN [gain G] [pan P] [from ROW] [to ROW] [once]
//   end
//
// Step tokens: '.' rest; '-' holds the note before it one step longer; drum hits 'x' (normal),
// 'X' (accent), 'o' (ghost); pitched notes as a name and octave ("A2", "C#3", "Bb4"), with a
// trailing '!' for an accent. A pattern repeats from the play's first row ("from", by default
// the section's first row) until its last row ("to", by default the section's end); with
// "once" it plays a single time.

#include <cstdint>
#include <string>
#include <vector>

#include "rows.h"

constexpr int sampleRate = 44100;
constexpr int samplesPerRow = static_cast<int>(sampleRate / builtInRowsPerSecond);  // 2205: row r starts at r * 2205
static_assert(samplesPerRow * builtInRowsPerSecond == sampleRate, "a row must be a whole number of samples");

enum class InstrumentKind { Drum, Pitched };

struct StepCell {
    int note = -1;          // MIDI note number for pitched hits, -1 for a drum hit or nothing
    float velocity = 0.0f;  // 0 for a rest or a hold
    bool hold = false;      // '-': lengthens the note before it
};

struct Pattern {
    std::string name;
    int stepRows = 2;
    int steps = 0;
    std::vector<std::vector<StepCell>> lanes;  // each lane has `steps` cells
    int line = 0;                              // where it was defined
};

struct Play {
    std::string instrument;
    std::string pattern;
    double gain = 1.0;
    double pan = 0.0;  // -1 left .. 1 right
    int fromRow = -1;  // -1: the section's first row
    int toRow = -1;    // -1: the section's end
    bool once = false;
    int line = 0;
};

struct Section {
    std::string name;
    int startRow = 0;
    int endRow = 0;  // filled in once the whole score is read
    double fadeFrom = 1.0;
    double fadeTo = 1.0;
    std::vector<Play> plays;
    int line = 0;
};

struct Score {
    int lengthRows = 0;
    std::vector<Pattern> patterns;
    std::vector<Section> sections;  // in row order, without gaps from row 0
};

struct NoteEvent {
    int instrument = 0;  // index into instrumentNames()
    int row = 0;         // start row: the note starts at sample row * samplesPerRow
    int lengthRows = 0;  // gate length in rows
    int note = -1;       // MIDI note, -1 for drums
    float velocity = 0.0f;
    float gain = 1.0f;
    float pan = 0.0f;
};

// The instruments the synthesizer knows, in the order of its instrument table
// (synth_render.cpp); the score names them.
const std::vector<std::string>& instrumentNames();
InstrumentKind instrumentKind(int instrument);
int findInstrument(const std::string& name);  // -1 when unknown

// MIDI note number of a name like "A2", "C#3", "Bb-1"; -1 when it is not a note name.
int parseNoteName(const std::string& text);

// Reads a score. On failure returns false and sets `error` to "line N: what is wrong".
bool parseScore(const std::string& text, Score& score, std::string& error);
bool loadScoreFile(const std::string& path, Score& score, std::string& error);

// Every note of the score in start-row order (ties kept in score order).
std::vector<NoteEvent> expandScore(const Score& score);

// The section that holds `row`, or nullptr past the end.
const Section* sectionAt(const Score& score, int row);
