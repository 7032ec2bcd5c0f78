#pragma once

// Keyframe tracks: a set of named tracks, each read from its own binary ".track" file,
// evaluated at a fractional row.
//
// Track file: little-endian, no header. An int32 key count N, then N keys of 9 bytes each:
// int32 row, float32 value, one unsigned byte of interpolation.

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
    int32_t interpolation;  // an Interpolation, or whatever byte (0..255) the file held
};

struct Track {
    std::string name;
    std::vector<TrackKey> keys;  // file order, rows strictly ascending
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

// Creates an empty set for the base name, reading with fopen/fread/fclose;
// nullptr when it cannot be allocated.
TrackSet* openTrackSet(const char* base);
// The track of that name, created and read from its file on the first request. A missing
// or unreadable file gives a track with no keys. nullptr only when the track itself cannot
// be allocated (or set/name is nullptr).
Track* getTrack(TrackSet* set, const char* name);
// Frees the set and every track of it. nullptr is ignored.
void closeTrackSet(TrackSet* set);

// Index of the track with exactly that name, or -1.
int32_t findTrack(const TrackSet* set, const char* name);
// "<base>_<name>.track", cut to at most 259 characters.
std::string trackFilePath(const char* base, const char* name);
// Fills a fresh track from its file: 0, or -1 when the file cannot be opened or the keys
// cannot be allocated (the track is then left with no keys).
int loadTrackFile(TrackSet* set, Track* track);

// The standard file functions: fopen, fread, fclose.
FileIo standardFileIo();

// What reading one track file found, for tools that report on a file.
struct TrackFileReport {
    bool countMissing = false;   // the file ended inside the 4-byte count
    int32_t announcedCount = 0;  // the count the file states (0 when missing)
    int32_t keysRead = 0;        // whole keys the file supplied (at most the count)
    int32_t keysDropped = 0;     // of those, keys dropped because their row did not ascend
    bool endedEarly = false;     // the file ended before the count's last key
};

// Reads the count and keys from an open file into `keys` (replacing its contents).
// Only whole keys that the file supplies are kept, and only those whose row is greater than
// the row of the previous kept key. Memory grows with the keys actually read, never with the
// count alone. Returns 0, or -1 when memory runs out (keys is then empty).
int readTrackKeys(const FileIo& io, std::FILE* file, std::vector<TrackKey>& keys, TrackFileReport* report);

// Index of the key on `row`, else of the last key before it; -1 when there is none.
int32_t floorKeyIndex(const Track* track, int32_t row);
// The track's value at a fractional row; 0.0 for a track with no keys.
double trackValue(const Track* track, double row);

// Truncates toward zero to a signed 32-bit integer, defined for every double:
// out-of-range values saturate, NaN gives 0.
int32_t truncateToInt32(double value);
