#include "sync.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t maxPathLength = 259;

// Binary search over the first `count` keys; see floorKeyIndex.
int32_t floorIndex(const TrackKey* keys, int32_t count, int32_t row)
{
    if (count <= 0) return -1;
    int32_t lo = 0;
    int32_t hi = count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (keys[mid].row < row) {
            lo = mid + 1;
        } else if (keys[mid].row > row) {
            hi = mid;
        } else {
            return mid;
        }
    }
    return lo - 1;
}

// The number of keys that may be read: keyCount, but never more than the array holds,
// so a hand-built track with a wrong count cannot make evaluation read outside it.
int32_t usableKeyCount(const Track* track)
{
    if (track == nullptr || track->keyCount <= 0) return 0;
    const std::size_t held = track->keys.size();
    return held < static_cast<std::size_t>(track->keyCount) ? static_cast<int32_t>(held) : track->keyCount;
}

// Reads one field of `size` bytes (at most 4) as a little-endian unsigned number.
bool readField(const FileIo& io, std::FILE* file, std::size_t size, uint32_t& out)
{
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (io.read(bytes, size, 1, file) != 1) return false;
    out = 0;
    for (std::size_t i = size; i-- > 0;) out = (out << 8) | bytes[i];
    return true;
}

void freeTrack(Track* track)
{
    delete track;
}

}  // namespace

FileIo standardFileIo()
{
    FileIo io;
    io.open = std::fopen;
    io.read = std::fread;
    io.close = std::fclose;
    return io;
}

TrackSet* openTrackSet(const char* base)
{
    TrackSet* set = new (std::nothrow) TrackSet;
    if (set == nullptr) return nullptr;
    try {
        set->basePath = base != nullptr ? base : "";
    } catch (const std::bad_alloc&) {
        delete set;
        return nullptr;
    }
    set->fileIo = standardFileIo();
    return set;
}

int32_t findTrack(const TrackSet* set, const char* name)
{
    if (set == nullptr || name == nullptr) return -1;
    for (int32_t i = 0; i < set->trackCount; ++i) {
        if (set->tracks[static_cast<std::size_t>(i)]->name == name) return i;
    }
    return -1;
}

Track* getTrack(TrackSet* set, const char* name)
{
    if (set == nullptr || name == nullptr) return nullptr;
    const int32_t found = findTrack(set, name);
    if (found >= 0) return set->tracks[static_cast<std::size_t>(found)];

    // Running out of memory here leaves the set as it was and yields no track.
    Track* track = new (std::nothrow) Track;
    if (track == nullptr) return nullptr;
    try {
        track->name = name;
        set->tracks.push_back(track);
    } catch (const std::bad_alloc&) {
        freeTrack(track);
        return nullptr;
    }
    set->trackCount += 1;
    // The track belongs to the set before its file is read; a failed read leaves it empty.
    loadTrackFile(set, track);
    return track;
}

void closeTrackSet(TrackSet* set)
{
    if (set == nullptr) return;
    for (Track* track : set->tracks) freeTrack(track);
    delete set;
}

std::string trackFilePath(const char* base, const char* name)
{
    std::string path;
    if (base != nullptr) path.assign(base, strnlen(base, maxPathLength));
    path += '_';
    if (name != nullptr) path += name;
    path += ".track";
    if (path.size() > maxPathLength) path.resize(maxPathLength);
    return path;
}

int readTrackKeys(const FileIo& io, std::FILE* file, std::vector<TrackKey>& keys, TrackFileReport* report)
{
    TrackFileReport found;
    keys.clear();
    uint32_t countBits = 0;
    if (!readField(io, file, 4, countBits)) {
        found.countMissing = true;
    } else {
        found.announcedCount = static_cast<int32_t>(countBits);
    }
    try {
        // Memory follows the keys the file really holds: a huge count in a short file
        // reserves nothing beyond a small first block.
        if (found.announcedCount > 0)
            keys.reserve(static_cast<std::size_t>(found.announcedCount < 1024 ? found.announcedCount : 1024));
        for (int32_t i = 0; i < found.announcedCount; ++i) {
            uint32_t rowBits = 0;
            uint32_t valueBits = 0;
            uint32_t interpolation = 0;
            if (!readField(io, file, 4, rowBits) || !readField(io, file, 4, valueBits) ||
                !readField(io, file, 1, interpolation)) {
                found.endedEarly = true;
                break;
            }
            found.keysRead += 1;
            TrackKey key;
            key.row = static_cast<int32_t>(rowBits);
            std::memcpy(&key.value, &valueBits, sizeof key.value);
            key.interpolation = static_cast<int32_t>(interpolation);
            // Evaluation needs rows in strictly ascending order (it divides by the distance
            // between neighbouring rows). A key whose row does not lie after the previous kept
            // key is dropped, so of two keys on one row the first one counts.
            if (!keys.empty() && key.row <= keys.back().row) {
                found.keysDropped += 1;
                continue;
            }
            keys.push_back(key);
        }
    } catch (const std::bad_alloc&) {
        std::vector<TrackKey>().swap(keys);
        if (report != nullptr) *report = found;
        return -1;
    }
    if (report != nullptr) *report = found;
    return 0;
}

int loadTrackFile(TrackSet* set, Track* track)
{
    if (set == nullptr || track == nullptr) return -1;
    const std::string path = trackFilePath(set->basePath.c_str(), track->name.c_str());
    std::FILE* file = set->fileIo.open(path.c_str(), "rb");
    if (file == nullptr) return -1;
    const int result = readTrackKeys(set->fileIo, file, track->keys, nullptr);
    track->keyCount = static_cast<int32_t>(track->keys.size());
    set->fileIo.close(file);
    return result;
}

int32_t floorKeyIndex(const Track* track, int32_t row)
{
    const int32_t count = usableKeyCount(track);
    return floorIndex(count > 0 ? track->keys.data() : nullptr, count, row);
}

double trackValue(const Track* track, double row)
{
    const int32_t count = usableKeyCount(track);
    if (count == 0) return 0.0;
    const TrackKey* keys = track->keys.data();

    // Rows outside the 32-bit range are held at its ends so that the floor below stays
    // defined; a NaN row is read as row 0.
    if (std::isnan(row)) row = 0.0;
    if (row < -2147483648.0) row = -2147483648.0;
    if (row > 2147483647.0) row = 2147483647.0;

    const int32_t r = static_cast<int32_t>(std::floor(row));
    const int32_t i = floorIndex(keys, count, r);
    if (i < 0) return static_cast<double>(keys[0].value);
    if (i > count - 2) return static_cast<double>(keys[count - 1].value);

    const TrackKey& k0 = keys[i];
    const TrackKey& k1 = keys[i + 1];
    // The distance is taken in 64 bits: rows far apart would overflow 32. Keys that do not
    // ascend never come from a file; in a hand-built track they hold k0's value.
    const int64_t span = static_cast<int64_t>(k1.row) - static_cast<int64_t>(k0.row);
    if (span <= 0) return static_cast<double>(k0.value);
    const double t = (row - static_cast<double>(k0.row)) / static_cast<double>(span);
    const float difference = k1.value - k0.value;  // single precision, then widened
    const double d = static_cast<double>(difference);
    const double v0 = static_cast<double>(k0.value);

    switch (k0.interpolation) {
        case Step: return v0;
        case Linear: return t * d + v0;
        case Smooth: return ((3.0 - 2.0 * t) * (t * t)) * d + v0;
        case Ramp: return std::pow(t, 2.0) * d + v0;
        default: return 0.0;
    }
}

int32_t truncateToInt32(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return INT32_MAX;
    if (value <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}
