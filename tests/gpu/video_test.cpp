// planetshow_capture writing a video: frames, duration and sound of the file (read back with
// ffprobe and ffmpeg), a frame against the PNG of the same row, stopping with Ctrl-C, file
// names that a shell would misread, and a missing or failing ffmpeg.

#include <SFML/Graphics/Image.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* const capturePath = PLANETSHOW_CAPTURE_PATH;

constexpr int sampleRate = 44100;

// A started program whose standard output and error come through `output`.
struct Child {
    pid_t pid = -1;
    int output = -1;
};

// Starts a program from an argument vector (no shell), optionally in a process group of its
// own and with PATH replaced.
Child startProgram(const std::vector<std::string>& arguments, bool ownGroup = false, const char* path = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (path == nullptr || std::strncmp(*entry, "PATH=", 5) != 0) environment.emplace_back(*entry);
    if (path != nullptr) environment.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    Child child;
    const int result = posix_spawn(&child.pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (result != 0) {
        close(ends[0]);
        return {};
    }
    child.output = ends[0];
    return child;
}

// Reads what is left of the output and waits; the exit status, or -1 for a death by signal.
int finishProgram(Child& child, std::string& output)
{
    char buffer[4096];
    ssize_t got;
    while ((got = read(child.output, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) output.append(buffer, static_cast<size_t>(got));
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct RunResult {
    int status = -1;
    std::string output;
};

RunResult run(const std::vector<std::string>& arguments, const char* path = nullptr)
{
    RunResult result;
    Child child = startProgram(arguments, false, path);
    if (child.pid < 0) {
        result.output = "cannot start " + arguments[0];
        return result;
    }
    result.status = finishProgram(child, result.output);
    return result;
}

std::vector<std::string> captureArguments(const fs::path& data, std::vector<std::string> more)
{
    std::vector<std::string> arguments = {capturePath, "--data", data.string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

void writeTrack(const fs::path& directory, const char* name, std::vector<std::pair<int32_t, float>> keys)
{
    std::ofstream file(directory / ("sync_" + std::string(name) + ".track"), std::ios::binary);
    const int32_t count = static_cast<int32_t>(keys.size());
    file.write(reinterpret_cast<const char*>(&count), 4);
    for (const auto& [row, value] : keys) {
        const char linear = 1;
        file.write(reinterpret_cast<const char*>(&row), 4);
        file.write(reinterpret_cast<const char*>(&value), 4);
        file.write(&linear, 1);
    }
}

void put16(std::ofstream& file, uint16_t value)
{
    const char bytes[2] = {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
    file.write(bytes, 2);
}

void put32(std::ofstream& file, uint32_t value)
{
    put16(file, static_cast<uint16_t>(value & 0xffff));
    put16(file, static_cast<uint16_t>(value >> 16));
}

// Three seconds of mono sound: silence, a 440 Hz tone from 1.0 s to 2.5 s, silence again.
// Where the tone starts and stops in the video shows where its sound was cut.
void writeToneWav(const fs::path& path)
{
    const uint32_t samples = 3 * sampleRate;
    std::ofstream file(path, std::ios::binary);
    file.write("RIFF", 4);
    put32(file, 36 + samples * 2);
    file.write("WAVEfmt ", 8);
    put32(file, 16);
    put16(file, 1);
    put16(file, 1);
    put32(file, sampleRate);
    put32(file, sampleRate * 2);
    put16(file, 2);
    put16(file, 16);
    file.write("data", 4);
    put32(file, samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double value = t >= 1.0 && t < 2.5 ? 0.5 * std::sin(2.0 * M_PI * 440.0 * t) : 0.0;
        put16(file, static_cast<uint16_t>(static_cast<int16_t>(std::lround(value * 32767.0))));
    }
}

// A test show: a tower landscape smeared by the feedback, the camera moving and a fade from
// white over rows 0 to 80, so every frame differs from the next; the tone is its music. No
// pictures, fonts or mesh.
fs::path makeShow(const std::string& name)
{
    const fs::path directory = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
    writeTrack(directory, "cam.rot", {{0, 0.0f}, {80, 4.0f}});
    writeTrack(directory, "cam.dist", {{0, 0.5f}, {80, 1.6f}});
    writeTrack(directory, "zoomx", {{0, 1.98f}});
    writeTrack(directory, "zoomy", {{0, 2.0f}});
    writeTrack(directory, "contrast", {{0, 0.0f}, {80, 1.0f}});
    writeTrack(directory, "multiple", {{0, 1.0f}});
    writeTrack(directory, "towery", {{0, 450.0f}});
    writeTrack(directory, "waves", {{0, 0.15f}});
    writeTrack(directory, "wavelen", {{0, 0.08f}});
    writeTrack(directory, "warpfactor", {{0, 0.3f}});
    writeToneWav(directory / "tone.wav");
    const RunResult lame = run({"/usr/bin/lame", "--silent", "-b", "128", (directory / "tone.wav").string(),
                                (directory / "halcyn-logo.mp3").string()});
    EXPECT_EQ(lame.status, 0) << lame.output;
    return directory;
}

// ffprobe's view of a file: "video_frames", "audio_streams", "duration" (-1 when missing).
std::map<std::string, double> probe(const fs::path& file)
{
    const RunResult result =
        run({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-show_entries",
             "stream=codec_type,nb_read_frames:format=duration", "-of", "compact=p=0:nk=0", "file:" + file.string()});
    std::map<std::string, double> facts{{"video_frames", -1.0}, {"audio_streams", 0.0}, {"duration", -1.0}};
    if (result.status != 0) return facts;
    size_t start = 0;
    while (start < result.output.size()) {
        size_t end = result.output.find('\n', start);
        if (end == std::string::npos) end = result.output.size();
        const std::string line = result.output.substr(start, end - start);
        start = end + 1;
        if (line.find("codec_type=video") != std::string::npos) {
            const size_t at = line.find("nb_read_frames=");
            if (at != std::string::npos) facts["video_frames"] = std::atof(line.c_str() + at + 15);
        } else if (line.find("codec_type=audio") != std::string::npos) {
            facts["audio_streams"] += 1.0;
        } else if (line.rfind("duration=", 0) == 0) {
            facts["duration"] = std::atof(line.c_str() + 9);
        }
    }
    return facts;
}

// Frame `index` of a video as a PNG, decoded by ffmpeg.
bool extractFrame(const fs::path& video, int index, const fs::path& png, sf::Image& image)
{
    const RunResult result =
        run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", "file:" + video.string(), "-vf",
             "select=eq(n\\," + std::to_string(index) + ")", "-vsync", "0", "-frames:v", "1", png.string()});
    return result.status == 0 && image.loadFromFile(png.string());
}

// The video's sound as mono floats at 44.1 kHz.
std::vector<float> decodeSound(const fs::path& video)
{
    Child child = startProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", "file:" + video.string(), "-vn", "-ac", "1",
                                "-ar", std::to_string(sampleRate), "-f", "f32le", "pipe:1"});
    std::string bytes;
    if (child.pid < 0 || finishProgram(child, bytes) != 0) return {};
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

double rms(const std::vector<float>& samples, double from, double to)
{
    const size_t first = static_cast<size_t>(from * sampleRate);
    const size_t last = std::min(samples.size(), static_cast<size_t>(to * sampleRate));
    if (last <= first) return -1.0;
    double sum = 0.0;
    for (size_t i = first; i < last; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(last - first));
}

class Video : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = makeShow("planetshow_video");
        // The history cache of the runs goes with the show's folder, not into the user's.
        setenv("XDG_CACHE_HOME", (data / "cache").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(data); }
    fs::path data;
};

// From row 20 (second 1 of the music) to the end of the music (3 s): 2 s at 10 fps. Frame k
// shows row 20 + 2k, and the sound is the music from its second 1.
TEST_F(Video, WholeRestOfTheMusicWithItsSoundInStep)
{
    const fs::path video = data / "show.mp4";
    RunResult result = run(captureArguments(
        data, {"--size", "160x90", "--fps", "10", "--from", "20", "--crf", "0", "--out", video.string()}));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("frame 20/20"), std::string::npos) << result.output;

    const auto facts = probe(video);
    EXPECT_EQ(facts.at("video_frames"), 20.0);
    EXPECT_EQ(facts.at("audio_streams"), 1.0);
    // The sound ends with the last frame, give or take one AAC frame (1024 samples).
    EXPECT_NEAR(facts.at("duration"), 2.0, 0.05);

    // The tone runs from 1.0 s to 2.5 s of the music: from the start of the video to 1.5 s.
    const std::vector<float> sound = decodeSound(video);
    ASSERT_GT(sound.size(), static_cast<size_t>(sampleRate));
    EXPECT_GT(rms(sound, 0.05, 0.4), 0.25);
    EXPECT_GT(rms(sound, 1.05, 1.45), 0.25);
    EXPECT_LT(rms(sound, 1.55, 1.95), 0.02);

    // Frame 13 against the PNG of row 46, rendered with the same history (the release render's,
    // which a video draws by default and PNG frames with --history start). With
    // --crf 0 only the YUV 4:2:0 round trip separates them: mean absolute difference per
    // channel under 4/255.
    const int frame = 13;
    const fs::path pngs = data / "pngs";
    result = run(captureArguments(data,
                                  {"--size", "160x90", "--fps", "10", "--history", "start", "--from", "20", "--to",
                                   "46", "--last-only", "--out", pngs.string()}));
    ASSERT_EQ(result.status, 0) << result.output;
    sf::Image expected;
    ASSERT_TRUE(expected.loadFromFile((pngs / "frame_000013.png").string()));
    sf::Image decoded;
    ASSERT_TRUE(extractFrame(video, frame, data / "decoded.png", decoded));
    ASSERT_EQ(decoded.getSize(), expected.getSize());
    double difference = 0.0;
    double neighbourDifference = 0.0;
    sf::Image neighbour;
    ASSERT_TRUE(extractFrame(video, frame + 1, data / "neighbour.png", neighbour));
    const size_t bytes = 160 * 90 * 4;
    for (size_t i = 0; i < bytes; ++i) {
        if (i % 4 == 3) continue;
        difference += std::abs(decoded.getPixelsPtr()[i] - expected.getPixelsPtr()[i]);
        neighbourDifference += std::abs(neighbour.getPixelsPtr()[i] - expected.getPixelsPtr()[i]);
    }
    difference /= 160.0 * 90.0 * 3.0;
    neighbourDifference /= 160.0 * 90.0 * 3.0;
    EXPECT_LT(difference, 4.0);
    // The frames differ from one to the next by more than that, so the match is at frame 13.
    EXPECT_GT(neighbourDifference, 2.0 * difference);
}

// File names reach ffmpeg as they are: spaces, quotes, $(...), ;, &, a leading dash and a
// colon; in a data folder whose name has spaces too.
TEST_F(Video, FileNamesAreNotInterpretedByAShell)
{
    const fs::path data2 = data / "my show $HOME";
    fs::create_directories(data2);
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), data2 / entry.path().filename());
    const fs::path folder = data / "out; dir";
    fs::create_directories(folder);
    const std::string names[] = {
        "-a b $(touch pwned) `touch pwned2`; 'q' \"d\" & | > x.mkv",
        "proto:name * ?.mp4",
    };
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    for (const std::string& name : names) {
        // A relative --out, as typed at a prompt, is resolved against the caller's folder.
        const RunResult result = run(
            captureArguments(data2, {"--size", "32x18", "--fps", "20", "--from", "0", "--to", "10", "--out", name}));
        EXPECT_EQ(result.status, 0) << name << "\n" << result.output;
        const auto facts = probe(folder / name);
        EXPECT_EQ(facts.at("video_frames"), 10.0) << name;
        EXPECT_EQ(facts.at("audio_streams"), 1.0) << name;
    }
    fs::current_path(previous);
    EXPECT_FALSE(fs::exists(folder / "pwned"));
    EXPECT_FALSE(fs::exists(folder / "pwned2"));
    EXPECT_FALSE(fs::exists(folder / "x.mkv"));
}

// Ctrl-C at a terminal reaches the whole foreground process group. The capture stops,
// ffmpeg (kept out of that group) finishes the file, and the exit status is 130.
TEST_F(Video, InterruptLeavesAPlayableFile)
{
    const fs::path video = data / "stopped.mp4";
    Child child = startProgram(
        captureArguments(data,
                         {"--size", "64x36", "--fps", "20", "--from", "0", "--to", "100000", "--out", video.string()}),
        true);
    ASSERT_GT(child.pid, 0);
    // Wait for the first progress line: it is written once a frame has gone to ffmpeg.
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (output.find("fps") == std::string::npos || output.find('\n', output.find("fps")) == std::string::npos) {
        pollfd ready{child.output, POLLIN, 0};
        if (poll(&ready, 1, 200) > 0) {
            char buffer[512];
            const ssize_t got = read(child.output, buffer, sizeof buffer);
            if (got <= 0) break;
            output.append(buffer, static_cast<size_t>(got));
        }
        if (std::chrono::steady_clock::now() > deadline) break;
    }
    ASSERT_NE(output.find("fps"), std::string::npos) << "no progress line: " << output;
    kill(-child.pid, SIGINT);
    const int status = finishProgram(child, output);
    ASSERT_EQ(status, 130) << output;
    EXPECT_NE(output.find("stopped"), std::string::npos) << output;

    const auto facts = probe(video);
    EXPECT_GT(facts.at("video_frames"), 0.0) << output;
    EXPECT_LT(facts.at("video_frames"), 100000.0 * 20.0 / 20.0);
    EXPECT_EQ(facts.at("audio_streams"), 1.0);
    // The sound stops with the last frame that was done.
    EXPECT_NEAR(facts.at("duration"), facts.at("video_frames") / 20.0, 0.05);
}

std::string fileBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// --jobs: across the feedback clear of rows 860 to 889 (a stretch of the history ends inside the
// range and the next begins), three processes make the very video one process makes: on an
// empty history cache (where one process draws it), on a cache that holds the history of the
// range's first rows only (the processes draw the rest of that stretch one after another, each
// from the history the one before it left, and the next stretch beside it) and on the cache
// the first run filled (each starts from a checkpoint).
TEST_F(Video, OnSeveralProcessesTheVideoIsTheSameByteForByte)
{
    const auto capture = [&](const char* jobs, const char* from, const char* to, const char* name) {
        return run(captureArguments(data,
                                    {"--size", "48x28", "--fps", "60", "--from", from, "--to", to, "--jobs", jobs,
                                     "--out", (data / name).string()}));
    };
    const RunResult one = capture("1", "850", "900", "one.mp4");
    ASSERT_EQ(one.status, 0) << one.output;
    fs::remove_all(data / "cache");
    const RunResult empty = capture("3", "850", "900", "empty.mp4");
    ASSERT_EQ(empty.status, 0) << empty.output;
    EXPECT_NE(empty.output.find("drawing on one process"), std::string::npos) << empty.output;
    fs::remove_all(data / "cache");
    // Frames 2550 to 2573: checkpoints up to frame 2560, where the second run of 128 frames begins.
    const RunResult start = capture("1", "850", "858", "start.mp4");
    ASSERT_EQ(start.status, 0) << start.output;
    const RunResult part = capture("3", "850", "900", "part.mp4");
    ASSERT_EQ(part.status, 0) << part.output;
    EXPECT_NE(part.output.find("drawing on 3 processes"), std::string::npos) << part.output;
    const RunResult filled = capture("3", "850", "900", "filled.mp4");
    ASSERT_EQ(filled.status, 0) << filled.output;
    EXPECT_NE(filled.output.find("drawing on 3 processes"), std::string::npos) << filled.output;

    const std::string video = fileBytes(data / "one.mp4");
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(probe(data / "one.mp4").at("video_frames"), 150.0);
    EXPECT_TRUE(fileBytes(data / "empty.mp4") == video) << "--jobs 3 on an empty cache made another video";
    EXPECT_TRUE(fileBytes(data / "part.mp4") == video) << "--jobs 3 on a cache of the first rows made another video";
    EXPECT_TRUE(fileBytes(data / "filled.mp4") == video) << "--jobs 3 on a filled cache made another video";
}

// The drawing processes of a capture, by their parent.
std::vector<pid_t> workersOf(pid_t capture)
{
    std::vector<pid_t> workers;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid ...": the command name may hold blanks, the last ')' ends it.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != capture) continue;
        const std::string command = fileBytes(entry.path() / "cmdline");
        if (command.find("--worker") != std::string::npos) workers.push_back(std::stoi(name));
    }
    return workers;
}

// A drawing process that dies ends the capture with a message and status 1, and the file holds
// the frames done, playable.
TEST_F(Video, ADrawingProcessThatDiesEndsTheCaptureWithAPlayableFile)
{
    const fs::path video = data / "broken.mp4";
    // The history of the first 130 frames in the cache, past the start of the second run of 128
    // frames: the capture then draws on its processes.
    const RunResult first = run(captureArguments(
        data,
        {"--size", "64x36", "--fps", "20", "--from", "0", "--to", "130", "--out", (data / "first.mp4").string()}));
    ASSERT_EQ(first.status, 0) << first.output;
    Child child = startProgram(captureArguments(
        data,
        {"--size", "64x36", "--fps", "20", "--from", "0", "--to", "100000", "--jobs", "2", "--out", video.string()}));
    ASSERT_GT(child.pid, 0);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (output.find(" fps") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{child.output, POLLIN, 0};
        if (poll(&ready, 1, 200) > 0) {
            char buffer[512];
            const ssize_t got = read(child.output, buffer, sizeof buffer);
            if (got <= 0) break;
            output.append(buffer, static_cast<size_t>(got));
        }
    }
    ASSERT_NE(output.find(" fps"), std::string::npos) << "no progress line: " << output;
    const std::vector<pid_t> workers = workersOf(child.pid);
    ASSERT_EQ(workers.size(), 2u) << output;
    kill(workers.front(), SIGKILL);
    const int status = finishProgram(child, output);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("a drawing process was ended by signal 9"), std::string::npos) << output;
    EXPECT_GT(probe(video).at("video_frames"), 0.0) << output;
    // Its other process has ended with it.
    EXPECT_TRUE(workersOf(child.pid).empty());
}

struct Failure {
    std::vector<std::string> arguments;
    const char* path;  // PATH for the run; nullptr keeps the test's own
    const char* message;
    int status;  // 2 for a wrong command line, 1 for what fails when the tool runs
};

TEST_F(Video, ReportsWhatKeepsAVideoFromBeingMade)
{
    // An ffmpeg that fails at once, without reading its input.
    const fs::path fakeBin = data / "fake bin";
    fs::create_directories(fakeBin);
    std::ofstream(fakeBin / "ffmpeg") << "#!/bin/sh\necho 'fake encoder failure' >&2\nexit 3\n";
    fs::permissions(fakeBin / "ffmpeg", fs::perms::owner_all);
    const std::string fakePath = fakeBin.string();
    const std::string out = (data / "v.mp4").string();

    const Failure cases[] = {
        {{"--fps", "20", "--from", "0", "--to", "10"}, "/nonexistent/planetshow", "cannot run ffmpeg", 1},
        {{"--fps", "20", "--from", "0", "--to", "10"}, fakePath.c_str(), "ffmpeg failed with status 3", 1},
        {{"--crf", "52"}, nullptr, "--crf", 2},
        {{"--crf", "-1"}, nullptr, "--crf", 2},
        {{"--last-only"}, nullptr, "--last-only", 2},
        {{"--from", "-5"}, nullptr, "negative", 2},
        {{"--from", "10", "--to", "10"}, nullptr, "after --from", 2},
        {{"--from", "60"}, nullptr, "end of the music", 1},
    };
    for (const Failure& c : cases) {
        std::vector<std::string> arguments = {"--size", "32x18"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.insert(arguments.end(), {"--out", out});
        const RunResult result = run(captureArguments(data, arguments), c.path);
        EXPECT_EQ(result.status, c.status) << c.message << "\n" << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
    // A folder that does not exist, and --crf with PNG frames.
    RunResult result = run(captureArguments(data, {"--from", "0", "--to", "1", "--out", (data / "no/v.mkv").string()}));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("no directory"), std::string::npos) << result.output;
    result =
        run(captureArguments(data, {"--from", "0", "--to", "1", "--crf", "10", "--out", (data / "pngs").string()}));
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("--crf is for a video"), std::string::npos) << result.output;
}

// Without music the video runs to row 3800 (190 s) and has no sound.
TEST_F(Video, WithoutMusicRunsTheWholeShowSilently)
{
    fs::remove(data / "halcyn-logo.mp3");
    const fs::path video = data / "silent.mkv";
    const RunResult result = run(captureArguments(data, {"--size", "16x16", "--fps", "0.5", "--out", video.string()}));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("no sound"), std::string::npos) << result.output;
    const auto facts = probe(video);
    EXPECT_EQ(facts.at("video_frames"), 95.0);
    EXPECT_EQ(facts.at("audio_streams"), 0.0);
    EXPECT_NEAR(facts.at("duration"), 190.0, 0.1);
}

}  // namespace
