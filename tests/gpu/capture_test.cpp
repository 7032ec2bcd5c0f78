// planetshow_capture: the frames it writes, its errors, and that a frame it renders is the
// frame drawFrame draws for the same rows in a process of its own.

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "captions.h"
#include "frame.h"
#include "gpu_resources.h"
#include "logo_mesh.h"
#include "screen.h"
#include "show_tracks.h"
#include "sync.h"

namespace fs = std::filesystem;

namespace {

const char* const capturePath = PLANETSHOW_CAPTURE_PATH;

void writeTrack(const fs::path& directory, const char* name, std::vector<std::pair<int32_t, float>> keys)
{
    std::ofstream file(directory / ("sync_" + std::string(name) + ".track"), std::ios::binary);
    const int32_t count = static_cast<int32_t>(keys.size());
    file.write(reinterpret_cast<const char*>(&count), 4);
    for (const auto& [row, value] : keys) {
        const char interpolation = Linear;
        file.write(reinterpret_cast<const char*>(&row), 4);
        file.write(reinterpret_cast<const char*>(&value), 4);
        file.write(&interpolation, 1);
    }
}

// A show in a folder: moving tracks, a picture over the copy, a caption (when a font is
// at hand) and a one-triangle logo.
fs::path makeShowData()
{
    const fs::path directory = fs::temp_directory_path() / ("planetshow_capture_data_" + std::to_string(getpid()));
    fs::create_directories(directory / "gfx");
    sf::Image picture;
    picture.create(16, 16, sf::Color(250, 40, 40));
    for (unsigned i = 0; i < 16; ++i) picture.setPixel(i, i, sf::Color(20, 0, 200));
    for (int slot = 0; slot < builtInPictureCount; ++slot)
        picture.saveToFile((directory / pictureFiles[slot]).string());
    const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (fs::exists(font)) {
        fs::copy_file(font, directory / "gfx/CAMCORDER_INV.ttf");
        fs::copy_file(font, directory / "gfx/CAMCORDER_REG.ttf");
    }
    std::ofstream(directory / "logo_draft1.obj") << "v -5 -5 0\nv 5 -5 0\nv 0 5 0\nf 1 2 3\n";

    writeTrack(directory, "cam.rot", {{0, 0.0f}, {200, 3.0f}});
    writeTrack(directory, "cam.dist", {{0, 2.0f}, {200, 4.0f}});
    writeTrack(directory, "zoomx", {{0, 1.9f}, {200, 2.1f}});
    writeTrack(directory, "zoomy", {{0, 2.0f}});
    writeTrack(directory, "pic", {{0, 1.0f}});
    writeTrack(directory, "picalpha", {{0, 0.6f}, {200, 0.9f}});
    writeTrack(directory, "textindex", {{0, 1.0f}});
    writeTrack(directory, "contrast", {{0, 1.0f}});
    writeTrack(directory, "multiple", {{0, 1.2f}});
    writeTrack(directory, "logocolor", {{0, 0.8f}});
    writeTrack(directory, "logoz", {{0, 0.1f}});
    writeTrack(directory, "towerx", {{0, 3.0f}});
    return directory;
}

struct RunResult {
    int status;
    std::string output;
};

RunResult runCapture(const std::string& arguments)
{
    const std::string command = std::string(capturePath) + " " + arguments + " 2>&1";
    RunResult result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::string> listFiles(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = makeShowData();
        // The history cache of the runs goes with the show's folder, not into the user's.
        setenv("XDG_CACHE_HOME", (data / "cache").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(data); }
    fs::path data;
};

TEST_F(Capture, WritesEveryFrameOrOnlyTheLast)
{
    const fs::path all = data / "all";
    const fs::path last = data / "last";
    // 20 fps: one frame per row, rows 100 to 105.
    const std::string common = "--data " + data.string() + " --size 40x24 --fps 20 --from 100 --to 105 ";
    RunResult run = runCapture(common + "--out " + all.string());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("6/6"), std::string::npos) << run.output;
    EXPECT_EQ(listFiles(all),
              (std::vector<std::string>{"frame_000000.png", "frame_000001.png", "frame_000002.png", "frame_000003.png",
                                        "frame_000004.png", "frame_000005.png"}));
    sf::Image frame;
    ASSERT_TRUE(frame.loadFromFile((all / "frame_000005.png").string()));
    EXPECT_EQ(frame.getSize(), sf::Vector2u(40, 24));

    run = runCapture(common + "--out " + last.string() + " --last-only");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(listFiles(last), std::vector<std::string>{"frame_000005.png"});
    sf::Image lastFrame;
    ASSERT_TRUE(lastFrame.loadFromFile((last / "frame_000005.png").string()));
    ASSERT_EQ(lastFrame.getSize(), frame.getSize());
    EXPECT_TRUE(std::equal(frame.getPixelsPtr(), frame.getPixelsPtr() + 40 * 24 * 4, lastFrame.getPixelsPtr()));

    // Frame n lies at row from + n * 20 / fps: 60 fps from 100 to 100.5 gives rows 100,
    // 100.33.. only; a relative --out is resolved against the caller's directory.
    const fs::path previous = fs::current_path();
    fs::current_path(data);
    run = runCapture("--size 8x8 --from 100 --to 100.5 --out relative");
    fs::current_path(previous);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(listFiles(data / "relative"), (std::vector<std::string>{"frame_000000.png", "frame_000001.png"}));
}

struct BadArguments {
    const char* arguments;
    const char* message;
    int status;  // 2 for a wrong command line, 1 for what fails when the tool runs
};

TEST_F(Capture, RejectsBadArguments)
{
    const BadArguments cases[] = {
        {"--from 1 --to 2", "required", 2},
        {"--from 1 --out x", "required", 2},
        {"--from 2 --to 1 --out x", "before", 2},
        {"--from a --to 1 --out x", "--from", 2},
        {"--from 1 --to 2 --out x --size 10", "--size", 2},
        {"--from 1 --to 2 --out x --size 0x10", "--size", 2},
        {"--from 1 --to 2 --out x --size 10x-3", "--size", 2},
        {"--from 1 --to 2 --out x --fps 0", "--fps", 2},
        {"--from 1 --to 2 --out x --fps nan", "--fps", 2},
        {"--from 1 --to 2 --out x --frames 3", "not expected", 2},
        {"--from 1 --to 2 --out", "--out", 2},
        {"--from 0 --to 1e12 --out x", "too many", 2},
        {"--from 1 --to 2 --out x --history some", "start or none", 2},
        {"--from -1 --to 2 --out x --history start", "negative", 2},
        {"--from 0.1 --to 0.2 --out x --history start", "no frame", 2},
        {"--from 1 --to 2 --out x --data /nonexistent/planetshow", "data directory", 1},
        {"--from 1 --to 2 --out x --jobs 2", "--jobs is for a video", 2},
        {"--out x.mp4 --jobs 0", "--jobs", 2},
        {"--out x.mp4 --jobs 1.5", "--jobs", 2},
    };
    for (const BadArguments& c : cases) {
        const RunResult run = runCapture(std::string(c.arguments));
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
    }
    EXPECT_FALSE(fs::exists(fs::current_path() / "x" / "frame_000000.png"));
}

std::string frameName(int frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", frame);
    return name;
}

bool sameImage(const fs::path& a, const fs::path& b)
{
    sf::Image first;
    sf::Image second;
    if (!first.loadFromFile(a.string()) || !second.loadFromFile(b.string())) return false;
    if (first.getSize() != second.getSize()) return false;
    const size_t bytes = static_cast<size_t>(first.getSize().x) * first.getSize().y * 4;
    return std::equal(first.getPixelsPtr(), first.getPixelsPtr() + bytes, second.getPixelsPtr());
}

// --script and --shaders: the tracks compiled from a script stand in for the track files (which
// are gone), the texts of a folder for the built-in ones; a changed text changes the frames, and
// a script, a picture it names or a shader that cannot be used stops the capture with what is
// wrong.
TEST_F(Capture, TheScriptAndTheShaderFolderStandInForTheTrackFilesAndTheBuiltInTexts)
{
    const std::string common = "--data " + data.string() + " --size 40x24 --fps 20 --from 150 --to 152 --last-only ";
    RunResult run = runCapture(common + "--out " + (data / "files").string());
    ASSERT_EQ(run.status, 0) << run.output;

    // The tracks of makeShowData as a script; the track files then go.
    const std::string script = "[cam.rot]\n0 0 linear\n200 3 linear\n[cam.dist]\n0 2 linear\n200 4 linear\n"
                               "[zoomx]\n0 1.9 linear\n200 2.1 linear\n[zoomy]\n0 2 linear\n[pic]\n0 1 linear\n"
                               "[picalpha]\n0 0.6 linear\n200 0.9 linear\n[textindex]\n0 1 linear\n"
                               "[contrast]\n0 1 linear\n[multiple]\n0 1.2 linear\n[logocolor]\n0 0.8 linear\n"
                               "[logoz]\n0 0.1 linear\n[towerx]\n0 3 linear\n";
    std::ofstream(data / "show.txt") << script;
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.path().extension() == ".track") fs::remove(entry.path());
    fs::copy(PLANETSHOW_SOURCE_DIR "/shaders", data / "shaders");
    run = runCapture(common + "--script " + (data / "show.txt").string() + " --shaders " + (data / "shaders").string() +
                     " --out " + (data / "script").string());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(sameImage(data / "files" / frameName(2), data / "script" / frameName(2)));

    // A post pass of plain red: the frame is another.
    std::ofstream(data / "shaders" / "fs_post.frag", std::ios::trunc)
        << "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
    run = runCapture(common + "--script " + (data / "show.txt").string() + " --shaders " + (data / "shaders").string() +
                     " --out " + (data / "red").string());
    ASSERT_EQ(run.status, 0) << run.output;
    sf::Image red;
    ASSERT_TRUE(red.loadFromFile((data / "red" / frameName(2)).string()));
    EXPECT_EQ(red.getPixel(1, 1), sf::Color(255, 0, 0));
    EXPECT_FALSE(sameImage(data / "files" / frameName(2), data / "red" / frameName(2)));

    std::ofstream(data / "broken.txt") << "[cam.rot]\n0 zero linear\n";
    std::ofstream(data / "unseen.txt") << script << "[pictures]\n1  gfx/pfizer.png\n2  mine/none.png  nearest\n";
    fs::copy(data / "shaders", data / "unbuilt");
    std::ofstream(data / "unbuilt" / "fs_tower.frag", std::ios::app) << "not glsl(\n";
    const BadArguments cases[] = {
        {"--script /nonexistent/show.txt", "cannot read the script", 1},
        {"--script broken.txt", "broken.txt:2:", 1},
        {"--script unseen.txt", "cannot read the picture 'mine/none.png'", 1},
        {"--shaders /nonexistent", "cannot read the shader file '/nonexistent/vs_fullscreen.vert'", 1},
        {"--shaders unbuilt", "the shader program of fs_tower does not build", 1},
        {"--script ''", "--script needs a path", 2},
    };
    const fs::path previous = fs::current_path();
    fs::current_path(data);
    for (const BadArguments& c : cases) {
        run = runCapture(common + c.arguments + " --out " + (data / "bad").string());
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
    }
    fs::current_path(previous);
}

// With the history drawn first, a range of the render is the same range of the render from row
// 0: frames 40 to 60 at 30 fps (rows 26.67 to 40) of both. Without it they differ.
TEST_F(Capture, ARangeWithItsHistoryEqualsTheSameFramesOfTheWholeRender)
{
    const std::string common = "--data " + data.string() + " --size 48x32 --fps 30 ";
    RunResult run = runCapture(common + "--from 0 --to 40 --out " + (data / "whole").string());
    ASSERT_EQ(run.status, 0) << run.output;
    // The whole render's checkpoints go: the range draws its history itself.
    fs::remove_all(data / "cache");
    run = runCapture(common + "--history start --from 26.6 --to 40 --out " + (data / "range").string());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("history frame 40/40"), std::string::npos) << run.output;
    run = runCapture(common + "--from 26.6 --to 40 --out " + (data / "bare").string());
    ASSERT_EQ(run.status, 0) << run.output;

    ASSERT_EQ(listFiles(data / "range").size(), 21u);
    int differingWithoutHistory = 0;
    for (int frame = 40; frame <= 60; ++frame) {
        const fs::path whole = data / "whole" / frameName(frame);
        EXPECT_TRUE(sameImage(data / "range" / frameName(frame - 40), whole)) << "frame " << frame;
        differingWithoutHistory += !sameImage(data / "bare" / frameName(frame - 40), whole);
    }
    EXPECT_GT(differingWithoutHistory, 0);
}

// The history cache: a capture leaves checkpoints of the history it draws and of the frames it
// writes, and a later one of the same render starts from the latest before its range; a damaged
// checkpoint is passed over and a render of another size finds none. The frames are the whole
// render's every time.
TEST_F(Capture, ARangeStartsFromTheCachedHistoryOfTheSameRender)
{
    const std::string common = "--data " + data.string() + " --fps 30 --to 40 ";
    RunResult run = runCapture(common + "--size 48x32 --from 0 --out " + (data / "whole").string());
    ASSERT_EQ(run.status, 0) << run.output;
    const auto sameFrames = [&](const fs::path& range, int first) {
        int differing = 0;
        for (int frame = first; frame <= 60; ++frame)
            differing += !sameImage(range / frameName(frame - first), data / "whole" / frameName(frame));
        return differing;
    };
    const auto capture = [&](const std::string& arguments, const char* out, const char* size = "48x32") {
        const std::string command = std::string(capturePath) + " " + common + "--size " + size + " " + arguments +
            " --out " + (data / out).string() + " 2>&1";
        RunResult result{-1, {}};
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[512];
        while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
        const int status = pipe != nullptr ? pclose(pipe) : -1;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    };

    // The whole render from frame 0 left checkpoints of frames 0, 16, 32 and 48.
    run = capture("--history start --from 33.3", "fromWhole");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("cached checkpoint of frame 48"), std::string::npos) << run.output;
    EXPECT_EQ(sameFrames(data / "fromWhole", 50), 0);
    fs::remove_all(data / "cache");

    // Frames 40 to 60 draw the history of frames 0 to 39, leaving checkpoints of frames 0, 16 and
    // 32, and of 48 on the way through the frames written.
    run = capture("--history start --from 26.6", "first");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("cached checkpoint"), std::string::npos) << run.output;
    EXPECT_EQ(sameFrames(data / "first", 40), 0);

    // Frames 50 to 60 start from the checkpoint of frame 48.
    run = capture("--history start --from 33.3", "second");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("cached checkpoint of frame 48"), std::string::npos) << run.output;
    EXPECT_EQ(sameFrames(data / "second", 50), 0);

    // A byte of the checkpoint of frame 48 changed: it is passed over for the one of frame 32.
    std::vector<fs::path> damaged;
    for (const auto& entry : fs::directory_iterator(data / "cache" / "planetshow" / "history"))
        if (entry.path().filename().string().starts_with("000000000048-")) damaged.push_back(entry.path());
    ASSERT_EQ(damaged.size(), 1u);
    {
        std::fstream file(damaged[0], std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(fs::file_size(damaged[0]) / 2));
        file.put('\x5a');
    }
    run = capture("--history start --from 33.3", "third");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("cached checkpoint of frame 32"), std::string::npos) << run.output;
    EXPECT_EQ(sameFrames(data / "third", 50), 0);

    // Another size is another render: nothing cached is used.
    run = capture("--history start --from 33.3", "other", "40x32");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("cached checkpoint"), std::string::npos) << run.output;
}

// The history starts again at the feedback clear of rows 860 to 889 (at 6 fps its last frame is
// 266, row 886.67): a range after it draws its history from the clear alone, and a range whose
// frames cross it draws from row 0; both are the frames of the whole render, from an empty
// cache each.
TEST_F(Capture, ARangeWhoseHistoryCrossesAClearJoinsTheWholeRender)
{
    const std::string common = "--data " + data.string() + " --size 48x32 --fps 6 --to 900 ";
    RunResult run = runCapture(common + "--from 0 --out " + (data / "whole").string());
    ASSERT_EQ(run.status, 0) << run.output;
    const struct {
        const char* from;
        int first;
        const char* start;
        const char* drawn;
    } cases[] = {
        {"895", 269, "history from the feedback clear of frame 266", "history frames drawn: 3\n"},
        {"880", 264, nullptr, "history frames drawn: 264\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        fs::remove_all(data / "cache");
        const fs::path range = data / (std::string("range") + c.from);
        run = runCapture(common + "--history start --from " + c.from + " --out " + range.string());
        ASSERT_EQ(run.status, 0) << run.output;
        if (c.start != nullptr) {
            EXPECT_NE(run.output.find(c.start), std::string::npos) << run.output;
        }
        EXPECT_NE(run.output.find(c.drawn), std::string::npos) << run.output;
        ASSERT_EQ(listFiles(range).size(), static_cast<size_t>(270 - c.first + 1));
        for (int frame = c.first; frame <= 270; ++frame)
            EXPECT_TRUE(sameImage(range / frameName(frame - c.first), data / "whole" / frameName(frame)))
                << "frame " << frame;
    }
}

// The same rows drawn here through the show's start-up and frame must give the frame
// the tool wrote: same passes, same history, same read-back.
TEST_F(Capture, FrameEqualsDrawFrameOfTheSameRows)
{
    const fs::path out = data / "out";
    const int w = 48, h = 32;
    RunResult run = runCapture("--data " + data.string() + " --size 48x32 --fps 30 --from 50 --to 53 --out " +
                               out.string() + " --last-only");
    ASSERT_EQ(run.status, 0) << run.output;
    sf::Image captured;
    ASSERT_TRUE(captured.loadFromFile((out / "frame_000004.png").string()));

    const fs::path previous = fs::current_path();
    fs::current_path(data);
    // Kept to the end of the process, as the show keeps its window: the software GL driver
    // frees blocks of its own only when its last context goes, after which the leak checker
    // would find them orphaned.
    static OffscreenOutput& offscreen = *new OffscreenOutput;
    static ShowResources& show = *new ShowResources;
    std::string error;
    ASSERT_TRUE(startOffscreenShow(show, offscreen, w, h, error)) << error;
    fs::current_path(previous);

    for (int frame = 0; frame <= 4; ++frame) drawOffscreenFrame(show, offscreen, 50.0 + frame * 20.0 / 30.0, w, h);
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 4));
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, offscreen.output.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    closeTrackSet(show.trackSet);

    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const sf::Color c = captured.getPixel(static_cast<unsigned>(x), static_cast<unsigned>(h - 1 - y));
            const uint8_t* p = &pixels[static_cast<size_t>((y * w + x) * 4)];
            if (c.r != p[0] || c.g != p[1] || c.b != p[2] || c.a != p[3]) ++differing;
        }
    EXPECT_EQ(differing, 0);
    // Not a blank frame: the tracks make a picture.
    int lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] + pixels[i + 1] + pixels[i + 2] > 60;
    EXPECT_GT(lit, 0);
}

}  // namespace
