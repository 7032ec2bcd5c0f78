#include "sync.h"

// Not yet written: the track store and evaluation land with their own change.
TrackSet* openTrackSet(const char*) { return nullptr; }
Track* getTrack(TrackSet*, const char*) { return nullptr; }
void closeTrackSet(TrackSet*) {}
int32_t findTrack(const TrackSet*, const char*) { return -1; }
std::string trackFilePath(const char*, const char*) { return {}; }
int loadTrackFile(TrackSet*, Track*) { return -1; }
int32_t floorKeyIndex(const Track*, int32_t) { return -1; }
double trackValue(const Track*, double) { return 0.0; }
int32_t truncateToInt32(double) { return 0; }
