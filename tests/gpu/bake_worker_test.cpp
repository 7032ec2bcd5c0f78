// The bake's threads and the warm-up's: what a bake thread draws in its own context is the
// history the chain draws on the window's thread, key for key and byte for byte, and it is in
// the store as it comes; a job is cancelled within a frame and the threads join; a thread that
// cannot make its context, or whose programs do not build there, says so and ends. The warm-up's
// thread draws what the window would from fresh images.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frame.h"
#include "gl.h"
#include "history/bake_worker.h"
#include "history/chain.h"
#include "history/warmup_worker.h"
#include "shader_sources.h"

namespace fs = std::filesystem;

namespace {

const char* const showData = PLANETSHOW_TEST_DATA_DIR;
constexpr int width = 64;
constexpr int height = 36;
constexpr ReleaseRate fps{20.0, builtInRowsPerSecond};

// An offscreen show on this thread (the window's part), a chain of its release render in a
// scratch store, and the version a bake thread draws it by.
struct BakeFixture : ::testing::Test {
    static inline OffscreenOutput* out = nullptr;
    static inline ShowResources* show = nullptr;
    std::string root;
    HistoryChain chain;
    std::shared_ptr<BakeVersion> version;

    void SetUp() override
    {
        const fs::path previous = fs::current_path();
        fs::current_path(showData);
        if (show == nullptr) {
            // Kept to the end of the process, as the show keeps its window.
            out = new OffscreenOutput;
            show = new ShowResources;
            std::string error;
            ASSERT_TRUE(startOffscreenShow(*show, *out, width, height, error)) << error;
        }
        char pattern[] = "/tmp/planetshow_bake_worker_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        const ShaderTextOf textOf = [](const char* name) { return std::string(builtInShaderText(name)); };
        startChain(chain, root, historyBase(textOf, width, height, fps), fps, SceneRows{}, width, height,
                   size_t{1} << 30);
        extendChain(chain, show->tracks);
        version = std::make_shared<BakeVersion>(*makeBakeVersion(chain, 1, *show->gpu, textOf, show->tracks, 2000));
        fs::current_path(previous);
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A job of stretch 0 from its start.
    BakeJob fromStart(uint64_t id, int64_t to, int64_t wanted) const
    {
        const ChainStretch& stretch = chain.stretches.front();
        return {id,
                version,
                stretch.start,
                stretch.end,
                0,
                startCheckpoint(stretch.start, height, stretch.captions),
                stretch.links.front(),
                to,
                wanted};
    }
};

// Takes the crew's results until one for which `last` holds (or a minute has passed).
template <typename Last>
std::vector<BakeResult> resultsUntil(BakeCrew& crew, Last last)
{
    std::vector<BakeResult> all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        for (BakeResult& result : takeBakeResults(crew)) {
            all.push_back(std::move(result));
            if (last(all.back())) return all;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "no such result within a minute";
    return all;
}

bool finishes(const BakeResult& result)
{
    return result.kind == BakeResultKind::finished || result.kind == BakeResultKind::failed;
}

TEST_F(BakeFixture, AThreadDrawsTheChainsOwnLinksAndTheWantedHistory)
{
    BakeCrew crew;
    startBakeCrew(crew, 1);
    const int64_t to = 4 * historySpacing;
    const int64_t wanted = 2 * historySpacing + 7;
    handBakeJob(crew, 0, fromStart(1, to, wanted));
    const std::vector<BakeResult> results = resultsUntil(crew, finishes);
    stopBakeCrew(crew);

    // The same frames drawn here, by the chain, from a chain that holds nothing yet.
    HistoryChain here;
    startChain(here, "", chain.base, fps, SceneRows{}, width, height, size_t{1} << 30);
    const fs::path previous = fs::current_path();
    fs::current_path(showData);
    advanceHistory(here, *show, wanted, 1e12);
    const HistoryCheckpoint wantedHere = here.head;
    const Digest wantedKey = here.headKey;
    advanceHistory(here, *show, to, 1e12);
    fs::current_path(previous);
    const std::vector<ChainLink>& links = here.stretches.front().links;
    ASSERT_EQ(links.size(), 5u);

    size_t linksMade = 0;
    bool wantedCame = false;
    for (const BakeResult& result : results) {
        EXPECT_EQ(result.job, 1u);
        if (result.kind == BakeResultKind::link) {
            ++linksMade;
            ASSERT_LT(result.link, links.size());
            EXPECT_EQ(result.checkpoint.frame, static_cast<int64_t>(result.link) * historySpacing);
            EXPECT_EQ(result.keys.key, links[result.link].key) << "link " << result.link;
            EXPECT_EQ(result.keys.bytes, links[result.link].bytes) << "link " << result.link;
            EXPECT_EQ(cachedCheckpointBytes(root, result.keys.key, result.checkpoint.frame, height),
                      std::optional<Digest>(result.keys.bytes))
                << "link " << result.link << " in the store";
        } else if (result.kind == BakeResultKind::wanted) {
            wantedCame = true;
            EXPECT_EQ(result.checkpoint.frame, wanted);
            EXPECT_TRUE(result.checkpoint.latestImage == wantedHere.latestImage);
            EXPECT_EQ(result.keys.bytes, checkpointDigest(wantedHere));
            EXPECT_EQ(result.keys.key, wantedKey);
        } else {
            EXPECT_EQ(result.kind, BakeResultKind::finished) << result.message;
            EXPECT_EQ(result.framesDrawn, to);
        }
    }
    EXPECT_EQ(linksMade, 4u);
    EXPECT_TRUE(wantedCame);
}

TEST_F(BakeFixture, ACancelledJobStopsAtOnceAndTheNextOneIsDrawn)
{
    BakeCrew crew;
    startBakeCrew(crew, 1);
    handBakeJob(crew, 0, fromStart(1, 1999, -1));
    // Cancelled once its first link is made, in place of a job of a few frames.
    resultsUntil(crew, [](const BakeResult& r) { return r.kind == BakeResultKind::link; });
    handBakeJob(crew, 0, fromStart(2, 3, 3));
    int64_t drawnByFirst = -1;
    bool secondWanted = false;
    for (const BakeResult& result : resultsUntil(crew, [](const BakeResult& r) { return finishes(r) && r.job == 2; })) {
        if (result.job == 1 && result.kind == BakeResultKind::finished) drawnByFirst = result.framesDrawn;
        if (result.job == 2 && result.kind == BakeResultKind::wanted) secondWanted = result.checkpoint.frame == 3;
    }
    // What the thread drew between the link and the cancel: a few frames, far from the job's end.
    EXPECT_GE(drawnByFirst, historySpacing);
    EXPECT_LT(drawnByFirst, 1000);
    EXPECT_TRUE(secondWanted);
    // Stopped in the middle of a long job, every thread is joined.
    handBakeJob(crew, 0, fromStart(3, 1999, -1));
    stopBakeCrew(crew);
    EXPECT_TRUE(crew.threads.empty());
}

TEST_F(BakeFixture, AThreadWhoseProgramsDoNotBuildThereSaysSoAndEnds)
{
    auto broken = std::make_shared<BakeVersion>(*version);
    broken->shaderTexts["fs_feedback"] = "void main() { this does not compile }";
    version = broken;
    BakeCrew crew;
    startBakeCrew(crew, 1);
    handBakeJob(crew, 0, fromStart(1, 64, -1));
    const std::vector<BakeResult> results = resultsUntil(crew, finishes);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back().kind, BakeResultKind::failed);
    EXPECT_NE(results.back().message.find("fs_feedback"), std::string::npos) << results.back().message;
    EXPECT_TRUE(bakeThreadStates(crew).front().ended);
    stopBakeCrew(crew);
}

// Takes the warm-up's results until one for which `last` holds (or a minute has passed).
template <typename Last>
std::vector<WarmupResult> warmupResultsUntil(WarmupWorker& worker, Last last)
{
    std::vector<WarmupResult> all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        for (WarmupResult& result : takeWarmupResults(worker)) {
            all.push_back(std::move(result));
            if (last(all.back())) return all;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "no such warm-up result within a minute";
    return all;
}

// The warm-up's thread hands back the feedback image that the same rows drawn here from fresh
// images leave; a job replaced while it draws hands back nothing, the one after it its image.
TEST_F(BakeFixture, TheWarmupThreadDrawsTheRowsFromFreshImagesAndALaterJobReplacesOne)
{
    std::vector<double> rows;
    for (int i = 0; i < 24; ++i) rows.push_back(1252.0 + 2.0 * i);
    WarmupWorker worker;
    startWarmupWorker(worker);
    std::vector<double> longRows;
    for (int i = 0; i < 5000; ++i) longRows.push_back(400.0 + 0.5 * i);
    handWarmupJob(worker, WarmupJob{1, version, longRows});
    // Replaced once the thread draws it.
    for (bool drawing = false; !drawing; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
        const std::lock_guard<std::mutex> lock(worker.mutex);
        drawing = worker.slot.running == 1 || worker.slot.ended;
    }
    handWarmupJob(worker, WarmupJob{2, version, rows});
    const std::vector<WarmupResult> results =
        warmupResultsUntil(worker, [](const WarmupResult& r) { return r.failed || r.job == 2; });
    stopWarmupWorker(worker);
    ASSERT_FALSE(results.empty());
    for (const WarmupResult& result : results) EXPECT_EQ(result.job, 2u) << result.message;

    const fs::path previous = fs::current_path();
    fs::current_path(showData);
    resetHistory(*show, width, height);
    for (const double row : rows) drawHistoryImage(*show->gpu, show->tracks, SceneRows{}, row, height);
    const HistoryCheckpoint here = takeCheckpoint(*show, static_cast<int64_t>(rows.size()));
    fs::current_path(previous);
    EXPECT_TRUE(results.back().checkpoint.latestImage == here.latestImage);
}

TEST(BakeThreads, AThreadWithoutAContextSaysSoAndEnds)
{
    // No EGL driver to be found: the context is refused, as on a machine without one. (The EGL
    // library looks for its drivers once, so this runs in a process of its own, as ctest runs
    // every test.)
    setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json", 1);
    BakeCrew crew;
    startBakeCrew(crew, 2);
    int failed = 0;
    resultsUntil(crew, [&failed](const BakeResult& r) { return r.kind == BakeResultKind::failed && ++failed == 2; });
    for (const BakeThreadState& state : bakeThreadStates(crew)) EXPECT_TRUE(state.ended);
    stopBakeCrew(crew);
    // The warm-up's thread the same way.
    WarmupWorker worker;
    startWarmupWorker(worker);
    const std::vector<WarmupResult> warmup = warmupResultsUntil(worker, [](const WarmupResult& r) { return r.failed; });
    ASSERT_FALSE(warmup.empty());
    EXPECT_NE(warmup.back().message.find("context"), std::string::npos) << warmup.back().message;
    stopWarmupWorker(worker);
}

}  // namespace
