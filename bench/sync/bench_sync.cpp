// Track evaluation at rows spread over the whole track, and loading the show's 22 tracks.

#include "show_tracks.h"
#include "sync.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Keys stand 16 rows apart in rising order, with values cycling through seven steps from 0 to 3
// and types through 0 to 3. For i = 9 the key is at row 144 with value 1.0 and type 1.
Track makeTrack(int32_t keyCount)
{
    Track track;
    track.name = "bench";
    for (int32_t i = 0; i < keyCount; ++i) {
        track.keys.push_back(TrackKey{i * 16, static_cast<float>(i % 7) * 0.5f, i % 4});
    }
    // The count is a field of its own beside the vector, so it has to be set to match.
    track.keyCount = keyCount;
    return track;
}

// Rows in a fixed pseudo-random order, so that the search does not always take one path.
std::vector<double> spreadRows(int32_t keyCount)
{
    std::vector<double> rows(4096);
    uint32_t state = 12345;
    // Rows run from 16 before the first key to 32 past the last, so lookups outside the keys are
    // timed too. With 10 keys, the last at row 144, they lie from -16 up to 176.
    const double span = static_cast<double>(keyCount) * 16.0 + 32.0;
    for (double& row : rows) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state divided by 2^24 give a fraction from 0 to just under 1.
        row = (static_cast<double>(state >> 8) / 16777216.0) * span - 16.0;
    }
    return rows;
}

void TrackValue(benchmark::State& state)
{
    const int32_t keyCount = static_cast<int32_t>(state.range(0));
    const Track track = makeTrack(keyCount);
    const std::vector<double> rows = spreadRows(keyCount);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trackValue(&track, rows[next]));
        // The mask wraps the index only because there are 4096 rows, a power of two: 4095 + 1
        // comes back to 0.
        next = (next + 1) & (rows.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TrackValue)->Arg(10)->Arg(1000)->Arg(100000);

// Appends the lowest byte first, whatever the machine's own order: 800 in 4 bytes becomes 20 03 00
// 00 in hexadecimal. More than 4 bytes would shift a 32-bit value too far.
void putLittleEndian(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xffu);
}

// Opens, reads and closes the show's 22 track files, each with `range(0)` keys.
void LoadShowTracks(benchmark::State& state)
{
    const int32_t keyCount = static_cast<int32_t>(state.range(0));
    char pattern[] = "/tmp/planetshow_bench_sync_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and is
    // the directory's path from here on.
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string base = std::string(pattern) + "/sync";
    std::string bytes;
    putLittleEndian(bytes, static_cast<uint32_t>(keyCount), 4);
    // A key takes 9 bytes: 4 for the row, 4 for the bits of the float 1.0 and 1 for the type. With
    // the leading count, 50 keys make a file of 454 bytes.
    for (int32_t i = 0; i < keyCount; ++i) {
        putLittleEndian(bytes, static_cast<uint32_t>(i * 32), 4);
        putLittleEndian(bytes, 0x3f800000u, 4);
        putLittleEndian(bytes, 1, 1);
    }
    for (const ShowTrackEntry& track : showTrackTable) {
        std::FILE* file = std::fopen((base + "_" + track.name + ".track").c_str(), "wb");
        if (file == nullptr) {
            state.SkipWithError("cannot write track files");
            return;
        }
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    for (auto _ : state) {
        TrackSet* set = openTrackSet(base.c_str());
        for (const ShowTrackEntry& track : showTrackTable) benchmark::DoNotOptimize(getTrack(set, track.name));
        closeTrackSet(set);
    }
    state.counters["files"] = showTrackCount;
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
}
BENCHMARK(LoadShowTracks)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
