#include "music.h"

// Not yet written: playback lands with the host's own change.
const double rowsPerSecond = 150.0f / 60.0 * 8.0;

struct MusicStream {};

bool musicInit() { return false; }
MusicStream* musicOpen(const char*) { return nullptr; }
void musicStart(MusicStream*) {}
double currentRow(MusicStream*) { return rowWithoutMusic; }
void musicUpdate(MusicStream*) {}
void musicFree(MusicStream*) {}
void musicShutdown() {}
