#pragma once

// The show's clock: everything is timed in rows. Tracks are keyed on rows, the music clock
// turns played seconds into rows, the score is written on rows, and the capture tool steps
// frames through them. How many rows a second is the show's tempo (show_time.h); these are the
// built-in show's, which a show without a tempo of its own keeps.

// 150 beats per minute (a single-precision constant on purpose), 8 rows per beat.
inline constexpr float builtInBeatsPerMinute = 150.0f;
inline constexpr int builtInRowsPerBeat = 8;
// Four beats to the bar.
inline constexpr int builtInBeatsPerBar = 4;
inline constexpr int builtInRowsPerBar = builtInBeatsPerBar * builtInRowsPerBeat;
// The product is still exactly 20.0.
inline constexpr double builtInRowsPerSecond = builtInBeatsPerMinute / 60.0 * builtInRowsPerBeat;
static_assert(builtInRowsPerSecond == 20.0);
