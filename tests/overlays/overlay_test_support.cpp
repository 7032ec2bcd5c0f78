/*
 * Builds test fixtures: a throwaway working directory, whose returned path is what its later
 * removal needs, and step tracks in memory.
 */
#include "overlay_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

std::string enterFontDirectory()
{
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/planetshow_overlays_XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    if (made == nullptr) return {};
    const fs::path dir(made);
    fs::create_directories(dir / "gfx");
    const fs::path fonts = "/usr/share/fonts/truetype/dejavu";
    fs::copy_file(fonts / "DejaVuSansMono.ttf", dir / "gfx" / "CAMCORDER_INV.ttf");
    fs::copy_file(fonts / "DejaVuSansMono-Bold.ttf", dir / "gfx" / "CAMCORDER_REG.ttf");
    fs::current_path(dir);
    return dir.string();
}

void leaveFontDirectory(const std::string& directory)
{
    // An empty path comes from a failed mkdtemp, which leaves nothing to undo.
    if (directory.empty()) return;
    // Moves out first, so the process isn't left in a deleted directory.
    fs::current_path("/tmp");
    std::error_code ignored;
    fs::remove_all(directory, ignored);
}

Track constantTrack(const char* name, float value)
{
    return stepTrack(name, {value});
}

Track stepTrack(const char* name, const std::vector<float>& values)
{
    Track track;
    track.name = name;
    // Values {2, 5} give keys at rows 0 and 1.
    for (size_t i = 0; i < values.size(); ++i) track.keys.push_back(TrackKey{static_cast<int32_t>(i), values[i], Step});
    track.keyCount = static_cast<int32_t>(track.keys.size());
    return track;
}
