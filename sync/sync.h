#pragma once

// Keyframe tracks: a set of named tracks, each read from its own binary ".track" file,
// evaluated at a fractional row.

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

enum Interpolation : int32_t {
    Step = 0,
    Linear = 1,
    Smooth = 2,
    Ramp = 3,
};

struct TrackKey {
    int32_t row;
    float value;
    int32_t interpolation;  // an Interpolation, or whatever byte the file held
};

struct Track {
    std::string name;
    std::vector<TrackKey> keys;  // file order
    int32_t keyCount = 0;        // always equals keys.size()
};

// The file operations a set reads its track files with.
struct FileIo {
    std::FILE* (*open)(const char* path, const char* mode);
    std::size_t (*read)(void* destination, std::size_t size, std::size_t count, std::FILE* file);
    int (*close)(std::FILE* file);
};

struct TrackSet {
    std::string basePath;
    std::vector<Track*> tracks;  // owned; creation order
    int32_t trackCount = 0;
    FileIo fileIo;
};

// Creates an empty set for the base name; nullptr when it cannot be allocated.
TrackSet* openTrackSet(const char* base);
// The track of that name, created and read from its file on the first request.
Track* getTrack(TrackSet* set, const char* name);
// Frees the set and every track of it.
void closeTrackSet(TrackSet* set);

int32_t findTrack(const TrackSet* set, const char* name);
// "<base>_<name>.track", cut to at most 259 characters.
std::string trackFilePath(const char* base, const char* name);
int loadTrackFile(TrackSet* set, Track* track);

int32_t floorKeyIndex(const Track* track, int32_t row);
double trackValue(const Track* track, double row);

// Truncates toward zero to a signed 32-bit integer, defined for every double:
// out-of-range values saturate, NaN gives 0.
int32_t truncateToInt32(double value);
