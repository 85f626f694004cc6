/*
 * Checks how texture bindings become cache keys and UDIM tile lists, and how the load queue
 * schedules its work. The queue tests hand RunTextureLoadQueue a job count, a worker count, a byte
 * budget and three callbacks: one prices a job, one decodes it and one finishes it. Decodes may
 * overlap on worker threads while finishes run on the calling thread, so QueueProbe guards its
 * counters with a mutex. Its gate holds early decodes back until the expected number have started,
 * which makes the measured overlap independent of thread timing.
 */
#include "TextureLoadQueue.h"
#include "TextureResidency.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vynengine {
namespace {

constexpr uint64_t MiB = 1ull << 20;

TEST(TextureKeys, KeyTable)
{
    struct Case {
        std::string file;
        bool srgb;
        int slot;
        bool hasFallback;
        glm::vec4 fallback;
        const char* key;
    };
    // With a file, the key is the path and the encoding; slot and fallback are left out, so
    // materials can share the texture. Without one, the slot is added because it picks the default
    // texel, and a fallback adds its four components with six decimals, unclamped.
    const Case cases[] = {
        {"tex/wood.png", true, 0, false, {}, "tex/wood.png|srgb"},
        {"tex/wood.png", false, 5, true, {0.1f, 0, 0, 0}, "tex/wood.png|linear"},
        {"", false, 3, false, {}, "|linear|slot3"},
        {"", true, 0, true, {0.8f, 0.2f, 0.1f, 1.0f}, "|srgb|slot0|0.800000|0.200000|0.100000|1.000000"},
        {"", false, -2, true, {-0.5f, 2.0f, 0, 1}, "|linear|slot-2|-0.500000|2.000000|0.000000|1.000000"},
    };
    for (const Case& c : cases) {
        SceneTextureBinding binding;
        binding.file = c.file;
        binding.srgb = c.srgb;
        binding.hasFallback = c.hasFallback;
        binding.fallback = c.fallback;
        // These are set to show that neither the primvar nor the wrap mode enters the key.
        binding.primvar = "ignored";
        binding.wrapS = "clamp";
        EXPECT_EQ(TextureCacheKey(binding, c.slot), c.key);
    }
}

TEST(TextureKeys, UdimTilesInAFolder)
{
    const vyncore::test::ScratchFolder scratch("udim");
    const std::filesystem::path& folder = scratch.Path();
    // 1100 is the last tile accepted and 1101 lies just past the range. The name that contains the
    // token itself is there for the two checks of paths with more after the token.
    for (const char* name : {"tex.1001.png", "tex.1003.png", "tex.1100.png", "tex.1101.png", "tex.<UDIM>.1001.png"})
        std::ofstream(folder / name) << "x";
    std::filesystem::create_directories(folder / "tex.1002.png"); // a folder is not a tile
    const std::string base = (folder / "tex.").string();

    material::GeneratedTextureBinding texture;
    texture.file = base + "<UDIM>.png";
    texture.offset = 12;
    std::vector<int32_t> tiles;
    for (const UdimTile& tile : ExpandUdimTiles(texture)) {
        tiles.push_back(tile.tile);
        EXPECT_EQ(tile.binding.file, base + std::to_string(tile.tile) + ".png");
        EXPECT_TRUE(tile.binding.hasFallback);
        EXPECT_FALSE(tile.binding.srgb);
        EXPECT_EQ(tile.binding.primvar, "st");
    }
    // Tiles come in ascending order, and gaps are skipped: 1002 exists but is a folder.
    EXPECT_EQ(tiles, (std::vector<int32_t>{1001, 1003, 1100}));

    // Only the first token is replaced.
    texture.file = base + "<UDIM>.<UDIM>.png";
    // The names tried are of the form tex.1001.<UDIM>.png, and none exists. Replacing the last
    // token instead would find tex.<UDIM>.1001.png and fail this check.
    EXPECT_TRUE(ExpandUdimTiles(texture).empty());
    texture.file = base + "<UDIM>.1001.png";
    // A file with exactly this literal name exists, yet it is not returned: once the token is
    // present, only numbered names are looked up, such as tex.1001.1001.png.
    EXPECT_TRUE(ExpandUdimTiles(texture).empty());
    // Without the token: the path itself as tile 0, whether it exists or not.
    texture.file = "missing/plain.png";
    const auto plain = ExpandUdimTiles(texture);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].tile, 0);
    EXPECT_EQ(plain[0].binding.file, "missing/plain.png");
    // Case matters.
    texture.file = base + "<udim>.png";
    // A lower-case token is plain text, so the path comes back unexpanded as tile 0.
    EXPECT_EQ(ExpandUdimTiles(texture)[0].tile, 0);
}

// Records how many decodes overlap and the order of events. A decode waits
// (up to two seconds) until `gate` decodes run at once, so that admissions
// the budget allows are seen together however slowly threads start.
struct QueueProbe {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, peak = 0, gate = 1;
    std::vector<std::string> events;
    // Counts itself in before waiting, so the last expected arrival wakes the others. The timeout
    // keeps a queue that admits too few jobs from hanging the test. The sleep happens outside the
    // lock so that decodes really overlap, and it also holds the running count up long enough for
    // the waiters to see the gate reached.
    DecodedImage Decode(uint64_t i, std::chrono::milliseconds work)
    {
        std::unique_lock lock(mutex);
        peak = std::max(peak, ++running);
        events.push_back("decode " + std::to_string(i));
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(2), [&] { return running >= gate; });
        lock.unlock();
        std::this_thread::sleep_for(work);
        lock.lock();
        --running;
        return DecodedImage{};
    }
};

TEST(TextureLoadQueue, SerialModeAlternatesInJobOrder)
{
    QueueProbe probe;
    // With 0 workers no decode overlaps a finish, which is why the finish callback appends to
    // events without taking the mutex.
    const auto result = RunTextureLoadQueue(
        3, 0, 512 * MiB, [](uint64_t i) { return (i + 1) * 100; },
        [&](uint64_t i) { return probe.Decode(i, std::chrono::milliseconds(0)); },
        [&](uint64_t i, DecodedImage&&) { probe.events.push_back("finish " + std::to_string(i)); });
    EXPECT_EQ(probe.events, (std::vector<std::string>{"decode 0", "finish 0", "decode 1", "finish 1", "decode 2",
                                                      "finish 2"}));
    // The costs are 100, 200 and 300. Each job gives its bytes back before the next starts, so the
    // peak is the largest cost and not the sum of 600.
    EXPECT_EQ(result.peakWorkingBytes, 300u);
}

TEST(TextureLoadQueue, BudgetBoundsBytesInFlight)
{
    struct Case {
        const char* name;
        std::vector<uint64_t> costs;
        int maxOverlap;
        uint64_t peak;
    };
    // Two 300 MiB jobs would need 600 of the 512 MiB, so they take turns. The 1024 MiB job can
    // never fit, and has to be admitted once nothing else is in flight or the queue would stall;
    // the last small job must not overtake it to join the first. Four jobs of 100 MiB fit together
    // at 400.
    const Case cases[] = {
        {"three 300 MiB jobs run one after another", {300 * MiB, 300 * MiB, 300 * MiB}, 1, 300 * MiB},
        {"an oversized job runs alone", {10 * MiB, 1024 * MiB, 10 * MiB}, 1, 1024 * MiB},
        {"small jobs share the budget", {100 * MiB, 100 * MiB, 100 * MiB, 100 * MiB}, 4, 400 * MiB},
    };
    for (const Case& c : cases) {
        QueueProbe probe;
        // Waiting for the full overlap is what lets the peak be compared exactly below; otherwise
        // a slow thread start could leave it lower.
        probe.gate = c.maxOverlap;
        std::atomic<uint64_t> inFlight{0};
        std::atomic<uint64_t> maxInFlight{0};
        std::vector<uint64_t> finished;
        const auto result = RunTextureLoadQueue(
            c.costs.size(), 4, 512 * MiB, [&](uint64_t i) { return c.costs[i]; },
            [&](uint64_t i) {
                const uint64_t now = inFlight += c.costs[i];
                for (uint64_t seen = maxInFlight; now > seen && !maxInFlight.compare_exchange_weak(seen, now);) {
                }
                return probe.Decode(i, std::chrono::milliseconds(60));
            },
            [&](uint64_t i, DecodedImage&&) {
                inFlight -= c.costs[i];
                finished.push_back(i);
            });
        EXPECT_LE(probe.peak, c.maxOverlap) << c.name;
        EXPECT_EQ(result.peakWorkingBytes, c.peak) << c.name;
        EXPECT_EQ(finished.size(), c.costs.size()) << c.name;
        // A single decode sleeps for 60 ms, so the wall time cannot be shorter; the limit leaves 1
        // ms for clock rounding.
        EXPECT_GE(result.decodeWallMs, 59.0) << c.name;
    }
}

TEST(TextureLoadQueue, FirstFailureStopsWorkersAndPropagates)
{
    // Serial and threaded runs must fail alike. Each job costs more than the whole budget and so
    // runs alone, which makes the counts exact: jobs 0 and 1 finish, job 2 throws, and job 3 is
    // never started, giving three decodes.
    for (uint64_t workers : {0u, 3u}) {
        std::atomic<int> decodes{0};
        std::vector<uint64_t> finished;
        try {
            RunTextureLoadQueue(
                20, workers, 512 * MiB, [](uint64_t) { return 600 * MiB; }, // one at a time
                [&](uint64_t i) {
                    ++decodes;
                    if (i == 2)
                        throw std::runtime_error("bad file");
                    return DecodedImage{};
                },
                [&](uint64_t i, DecodedImage&&) { finished.push_back(i); });
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "bad file");
        }
        EXPECT_EQ(finished, (std::vector<uint64_t>{0, 1})) << workers << " workers";
        EXPECT_EQ(decodes.load(), 3) << workers << " workers";
    }

    // A failing finish on the calling thread stops and joins the workers too.
    EXPECT_THROW(RunTextureLoadQueue(
                     8, 4, 512 * MiB, [](uint64_t) { return MiB; }, [](uint64_t) { return DecodedImage{}; },
                     [](uint64_t, DecodedImage&&) { throw std::logic_error("upload failed"); }),
                 std::logic_error);
}

} // namespace
} // namespace vynengine
