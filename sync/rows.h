#pragma once

// The show's clock: everything is timed in rows. Tracks are keyed on rows, the music clock
// turns played seconds into rows, the score is written on rows, and the capture tool steps
// frames through them.

// 150 beats per minute, 8 rows per beat.
inline constexpr int rowsPerBeat = 8;
// Four beats to the bar.
inline constexpr int rowsPerBar = 4 * rowsPerBeat;
// 150 is a single-precision constant on purpose; the product is still exactly 20.0.
inline constexpr double rowsPerSecond = 150.0f / 60.0 * rowsPerBeat;
static_assert(rowsPerSecond == 20.0);
