// Tracks of one's own: the names a show may give them, the data folder's files of them, the
// uniforms they set in the programs that declare them (against a CPU reference of the shader's
// formula), and the history's keys that hold those the history's programs read.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gl_test_support.h"
#include "gpu_fixtures.h"
#include "gpu_resources.h"
#include "history/keys.h"
#include "render_passes.h"
#include "shader_sources.h"
#include "show_folder.h"
#include "show_script.h"
#include "show_tracks.h"

namespace fs = std::filesystem;

namespace {

constexpr int width = 40;
constexpr int height = 24;

struct Refusal {
    const char* what;
    std::string script;
    int line;  // of the fault; 0: the script compiles
};

// Own sections whose names break one rule each, after a show track and a good own track.
TEST(OwnTrackNames, EachBadNameIsRefusedWithItsLine)
{
    const std::string head = "[contrast]\n0 1 step\n[glow]\n0 0.5 linear\n";
    std::string many;
    for (int i = 0; i < maxOwnTracks; ++i) many += "[t" + std::to_string(i) + "]\n0 1 step\n";
    const Refusal cases[] = {
        {"a show track and one of one's own", head, 0},
        {"a digit first", head + "[9lives]\n0 1 step\n", 5},
        {"gl_ first", head + "[gl_x]\n", 5},
        {"a reserved word", head + "\n[float]\n0 1 step\n", 6},
        {"a word kept for later", head + "[filter]\n", 5},
        {"a double underscore", head + "[a__b]\n", 5},
        {"a built-in uniform", head + "[zoom]\n0 1 step\n", 5},
        {"a dot, as only the show's own track names have", head + "[my.track]\n", 5},
        {"64 of one's own", many, 0},
        {"a 65th", many + "[last]\n0 2 step\n", 2 * maxOwnTracks + 1},
        {"a 65th after show tracks", head + many, 4 + 2 * maxOwnTracks - 1},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptError error;
        TrackSet* set = compileShowScript(c.script, error);
        if (c.line == 0) {
            EXPECT_NE(set, nullptr) << error.line << ": " << error.message;
        } else {
            EXPECT_EQ(set, nullptr);
            EXPECT_EQ(error.line, c.line) << error.message;
            EXPECT_FALSE(error.message.empty());
        }
        closeTrackSet(set);
    }
}

TEST(OwnTrackNames, ShowUniformsAndShaderWordsAreRefusedAndIdentifiersTaken)
{
    for (const char* uniform : showUniformNames) EXPECT_NE(ownTrackNameProblem(uniform), nullptr) << uniform;
    for (const char* name : {"glow", "Glow2", "_x", "a_b", "towerGlow"})
        EXPECT_EQ(ownTrackNameProblem(name), nullptr) << name;
    for (const char* name : {"", "2x", "gl_Color", "x-y", "sampler2D", "main", "uniform", "a b"})
        EXPECT_NE(ownTrackNameProblem(name), nullptr) << name;
}

// The data folder's own track files, in name order; files whose names cannot be ones are left.
TEST(OwnTrackFiles, TheDataFolderGivesItsOwnTracksInNameOrder)
{
    const fs::path folder = fs::temp_directory_path() / ("planetshow_own_tracks_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::vector<TrackKey> keys = {{0, 0.25f, Linear}, {20, 0.75f, Linear}};
    for (const char* name : {"zeta", "glow", "cam.rot", "gl_x", "9", "float"}) {
        std::ofstream(folder / (std::string("sync_") + name + ".track"), std::ios::binary) << encodeTrackFile(keys);
    }
    std::ofstream(folder / "other_glow.track") << "x";
    EXPECT_EQ(ownTrackFileNames(folder.string(), "sync"), (std::vector<std::string>{"glow", "zeta"}));

    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    TrackSet* set = openShowTrackSet();
    ASSERT_NE(set, nullptr);
    const ShowTracks tracks = fetchShowTracks(set);
    fs::current_path(previous);
    ASSERT_EQ(tracks.own.size(), 2u);
    EXPECT_EQ(tracks.own[0]->name, "glow");
    EXPECT_EQ(tracks.own[1]->name, "zeta");
    EXPECT_EQ(trackValue(tracks.own[0], 10.0), 0.5);
    EXPECT_EQ(trackValue(tracks.camRot, 10.0), 0.5);  // the show's own, read by its table
    EXPECT_EQ(trackIndexNamed(tracks, "zeta"), showTrackCount + 1);
    closeTrackSet(set);
    fs::remove_all(folder);
}

// The post program made to show its uniforms: "glow" scaled across the image in red, "glow" in
// green, and "spare" (which the show's tracks below may or may not have) plus a quarter in blue.
constexpr const char* postWithOwnUniforms = R"(
uniform sampler2D tex;
uniform vec2 k;
uniform float glow;
uniform float spare;
void main()
{
    float x = gl_FragCoord.x / k.x;
    gl_FragColor = vec4(glow * x, glow, spare + 0.25, 1.0);
}
)";

// The feedback program with a uniform of its own: a history program that reads "glow".
std::string feedbackWithGlow()
{
    return std::string("uniform float glow;\n#define main feedbackMain\n") + builtInShaderText("fs_feedback") +
        "\n#undef main\nvoid main()\n{\n    feedbackMain();\n    gl_FragColor.rgb += vec3(glow);\n}\n";
}

std::unique_ptr<GpuResources> gpuWith(const std::map<std::string, std::string>& replaced)
{
    testWindow();
    auto gpu = std::make_unique<GpuResources>();
    createPrograms(*gpu, [&replaced](const char* name) {
        const auto text = replaced.find(name);
        return text != replaced.end() ? text->second : std::string(builtInShaderText(name));
    });
    EXPECT_TRUE(createRenderTargets(*gpu, width, height));
    return gpu;
}

uint8_t expectedByte(double value)
{
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

TEST(OwnTrackUniforms, ATrackOfOnesOwnSetsTheUniformOfTheProgramsThatDeclareIt)
{
    auto gpu = gpuWith({{"fs_post", postWithOwnUniforms}});
    // Only the post program declares uniforms of its own, and no history program does.
    std::vector<std::string> declared;
    for (const OwnUniform& uniform : gpu->ownUniforms) {
        EXPECT_EQ(uniform.program, gpu->postProgram) << uniform.name;
        declared.push_back(uniform.name);
    }
    std::sort(declared.begin(), declared.end());
    EXPECT_EQ(declared, (std::vector<std::string>{"glow", "spare"}));
    EXPECT_TRUE(historyUniformsOf(*gpu).empty());

    TrackFixture fixture;
    Track glow;
    glow.name = "glow";
    glow.keys = {{0, 0.2f, Linear}, {100, 0.9f, Smooth}, {200, 0.1f, Step}};
    glow.keyCount = 3;
    fixture.tracks.own = {&glow};
    Track spare;
    spare.name = "spare";
    spare.keys = {{0, 0.5f, Step}};
    spare.keyCount = 1;

    OffscreenTarget target = makeOffscreenTarget(width, height);
    struct Case {
        double row;
        bool withSpare;
    };
    for (const Case& c : {Case{37.5, false}, Case{150.25, true}, Case{150.25, false}, Case{260.0, false}}) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << (c.withSpare ? " with spare" : ""));
        fixture.tracks.own = c.withSpare ? std::vector<Track*>{&glow, &spare} : std::vector<Track*>{&glow};
        glViewport(0, 0, width, height);
        drawPostPass(*gpu, fixture.tracks, c.row, target.framebuffer, width, height);
        // The value as every track is evaluated, in single precision as the uniform takes it.
        const double value = static_cast<float>(trackValue(&glow, c.row));
        const double blue = (c.withSpare ? 0.5 : 0.0) + 0.25;  // no track: the uniform reads 0
        for (int x : {0, 7, 20, width - 1})
            for (int y : {0, height / 2, height - 1}) {
                const Rgba8 pixel = pixelAt(target.framebuffer, x, y);
                EXPECT_NEAR(pixel.r, expectedByte(value * (x + 0.5) / width), 1) << x << "," << y;
                EXPECT_NEAR(pixel.g, expectedByte(value), 1) << x << "," << y;
                EXPECT_NEAR(pixel.b, expectedByte(blue), 1) << x << "," << y;
            }
    }
    destroyOffscreenTarget(target);
}

// The built-in programs declare only uniforms that the passes set: none of one's own, so a show
// with tracks of its own but the built-in shaders draws as the default show.
TEST(OwnTrackUniforms, TheBuiltInProgramsDeclareNoneOfOnesOwn)
{
    auto gpu = makeTestGpu(width, height);
    EXPECT_TRUE(gpu->ownUniforms.empty());
    for (const ProgramEntry& entry : programTable) {
        const GLuint program = gpu.get()->*entry.program;
        GLint count = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i) {
            char name[64];
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
            const std::string uniform(name, static_cast<size_t>(length));
            EXPECT_TRUE(std::find(std::begin(showUniformNames), std::end(showUniformNames), uniform) !=
                        std::end(showUniformNames))
                << entry.fragmentSource << " declares '" << uniform << "', which is not in showUniformNames";
        }
    }
}

// A history program that declares a uniform of its own puts its track into the history's keys:
// a change of its values changes the key; a track of one's own the history does not read does not.
TEST(OwnTrackUniforms, TheHistoryKeysHoldTheTracksItsProgramsDeclare)
{
    auto gpu = gpuWith({{"fs_feedback", feedbackWithGlow()}, {"fs_post", postWithOwnUniforms}});
    EXPECT_EQ(historyUniformsOf(*gpu), std::vector<std::string>{"glow"});
    for (const OwnUniform& uniform : gpu->ownUniforms)
        EXPECT_EQ(uniform.history, uniform.program == gpu->feedbackProgram) << uniform.name;

    TrackFixture fixture;
    Track glow;
    glow.name = "glow";
    glow.keys = {{0, 0.2f, Step}};
    glow.keyCount = 1;
    Track spare;
    spare.name = "spare";
    spare.keys = {{0, 0.5f, Step}};
    spare.keyCount = 1;
    fixture.tracks.own = {&glow, &spare};
    const Digest base{1, 2};
    const std::vector<std::string> read = {"glow"};
    const Digest before = historyKey(base, Digest{3, 4}, fixture.tracks, SceneRows{},
                                     ReleaseRate{20.0, builtInRowsPerSecond}, 16, 32, read);
    // No uniforms of one's own in the history: the keys the show always had.
    EXPECT_EQ(
        historyKey(base, Digest{3, 4}, fixture.tracks, SceneRows{}, ReleaseRate{20.0, builtInRowsPerSecond}, 16, 32),
        historyKey(base, Digest{3, 4}, TrackFixture().tracks, SceneRows{}, ReleaseRate{20.0, builtInRowsPerSecond}, 16,
                   32));
    spare.keys[0].value = 0.75f;
    EXPECT_EQ(historyKey(base, Digest{3, 4}, fixture.tracks, SceneRows{}, ReleaseRate{20.0, builtInRowsPerSecond}, 16,
                         32, read),
              before);
    glow.keys.push_back({24, 0.5f, Step});
    glow.keyCount = 2;
    EXPECT_NE(historyKey(base, Digest{3, 4}, fixture.tracks, SceneRows{}, ReleaseRate{20.0, builtInRowsPerSecond}, 16,
                         32, read),
              before);
    // A key after the frames between changes nothing.
    glow.keys.back().row = 40;
    EXPECT_EQ(historyKey(base, Digest{3, 4}, fixture.tracks, SceneRows{}, ReleaseRate{20.0, builtInRowsPerSecond}, 16,
                         32, read),
              before);
}

}  // namespace
