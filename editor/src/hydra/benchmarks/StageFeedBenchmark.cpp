// The stage feed's costs on a generated stage (not a test):
//   stage_feed_benchmark [groups] [meshes per group]   (default 100 x 100)
// prints the time from opening the stage to its first feed, the cost of a
// frame with nothing changed, and of a frame after one transform edit, with
// their goals (0.2 ms and 1 ms).
#include "hydra/StageFeed.h"
#include "hydra/benchmarks/GeneratedStage.h"
#include "scripting/PythonHost.h"
#include "services/PluginPathResolver.h"

#include <pxr/gf/vec3d.h>
#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/layer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdlib.h>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Counts what the feed sends, keeping nothing.
class CountingInput final : public tavik::hydra::SceneInput {
public:
    // A call counts as one record however much it carries, so the counter measures how many prims
    // are sent and not how large they are.
    void SetPrim(const pxr::SdfPath&, const pxr::HdTavikPrimInput&, const pxr::HdTavikLocatorSet*) override { ++sets; }
    void RemovePrim(const pxr::SdfPath&) override { ++removes; }
    void SetActiveRenderSettings(const pxr::SdfPath&) override {}
    size_t sets = 0;
    size_t removes = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const int groups = argc > 1 ? std::atoi(argv[1]) : 100;
    const int meshes = argc > 2 ? std::atoi(argv[2]) : 100;
    // Start-up stays ahead of the first clock reading, so its cost is not part of the open time.
    tavik::app::PluginPathResolver::Initialize();
    tavik::scripting::PythonHost::Get().InitializeInterpreterOnly();

    // mkdtemp overwrites the six X in place, so it needs this writable string, and each run gets a
    // new folder.
    std::string folder = (std::filesystem::temp_directory_path() / "tavik-feed-benchmark-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string file = folder + "/generated.usda";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // stage opens it.
    std::ofstream(file) << tavik::hydra::benchmark::GeneratedStage(groups, meshes);

    CountingInput input;
    const Clock::time_point opened = Clock::now();
    tavik::usd::Stage stage = tavik::usd::Stage::Open(file);
    // Separates composing the stage from the feed's own first pass.
    const Clock::time_point composed = Clock::now();
    tavik::hydra::StageFeed feed(stage, &input);
    feed.Update(tavik::usd::TimeCode(1.0));
    const Clock::time_point fed = Clock::now();
    // The prim count is World, the groups and their meshes: 100 x 100 gives 100 * 101 + 1 = 10101.
    std::printf("stage of %d prims: open %.1f ms, first feed %.1f ms (%zu records), open to first feed %.1f ms\n",
                groups * (meshes + 1) + 1, Milliseconds(composed - opened), Milliseconds(fed - composed), input.sets,
                Milliseconds(fed - opened));

    // The time code stays the same and nothing is edited, so this is the mean cost of an update
    // that finds no work.
    constexpr int kFrames = 200;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        feed.Update(tavik::usd::TimeCode(1.0));
    }
    const double idle = Milliseconds(Clock::now() - start) / kFrames;
    std::printf("frame with nothing changed: %.4f ms (goal 0.2 ms, ratio %.2f)\n", idle, idle / 0.2);

    // Needs at least 8 groups of 8 meshes, as both are numbered from 0.
    const pxr::SdfAttributeSpecHandle translate =
        stage.GetRootLayer()->GetAttributeAtPath(pxr::SdfPath("/World/Group7/Cube7.xformOp:translate"));
    // Taken after the first feed and the idle frames, so the records per edit count the edits
    // alone.
    const size_t setsBefore = input.sets;
    constexpr int kEdits = 50;
    double edited = 0.0;
    double notified = 0.0; // the edit itself, with the notice the feed's listener collects
    for (int i = 0; i < kEdits; ++i) {
        start = Clock::now();
        // The height runs from 1 to 50 and the file starts at 0, so every edit changes the value;
        // x and z keep their generated 14.
        translate->SetDefaultValue(pxr::VtValue(pxr::GfVec3d(14, i + 1, 14)));
        // Splits the cost of the edit and its notice from the cost of the update that follows.
        const Clock::time_point changed = Clock::now();
        feed.Update(tavik::usd::TimeCode(1.0));
        notified += Milliseconds(changed - start);
        edited += Milliseconds(Clock::now() - changed);
    }
    edited /= kEdits;
    notified /= kEdits;
    std::printf("frame after one transform edit: %.4f ms (goal 1 ms, ratio %.2f), %.2f records per edit; "
                "the edit with its notice %.4f ms\n",
                edited, edited / 1.0, double(input.sets - setsBefore) / kEdits, notified);
    std::filesystem::remove_all(folder);
    return 0;
}
