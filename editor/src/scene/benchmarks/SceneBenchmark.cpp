// Scene-model operations against the bare OpenUSD operations they wrap, on a
// generated 100k-prim crate file, measured in one run. The open is compared
// with Usd.Stage.Open called in the embedded interpreter itself, the paste
// with and without the time its per-prim log lines take. Prints each ratio
// and the memory that 15 undo steps hold. Not a test: run it by hand,
//   build/editor/scene_benchmark [repeats]

#include "scene/PrimEditing.h"
#include "scene/StageOpening.h"
#include "scene/UndoHistory.h"
#include "usd/StagePopulationMask.h"

#include "logging/Logger.h"
#include "services/PluginPathResolver.h"
#include "scripting/PythonHost.h"

#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/changeBlock.h>
#include <pxr/sdf/copyUtils.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/sdf/valueTypeName.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tavik;
using pxr::SdfPath;
using pxr::TfToken;

constexpr int kGroups = 100;
constexpr int kItemsPerGroup = 1000; // 100k items, 100.1k prims in all
constexpr int kCopiedGroups = 10;    // 10k copied prims

double Seconds(const std::function<void()>& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::size_t HeapBytes()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// /Root (the default prim) with groups of cubes, each with a size.
void WriteCrate(const std::filesystem::path& file)
{
    pxr::SdfLayerRefPtr layer = pxr::SdfLayer::CreateAnonymous("bench.usdc");
    {
        pxr::SdfChangeBlock block;
        pxr::SdfPrimSpecHandle root = pxr::SdfPrimSpec::New(layer, "Root", pxr::SdfSpecifierDef, "Xform");
        for (int g = 0; g < kGroups; ++g) {
            pxr::SdfPrimSpecHandle group =
                pxr::SdfPrimSpec::New(root, "Group_" + std::to_string(g), pxr::SdfSpecifierDef, "Xform");
            for (int i = 0; i < kItemsPerGroup; ++i) {
                pxr::SdfPrimSpecHandle item =
                    pxr::SdfPrimSpec::New(group, "Item_" + std::to_string(i), pxr::SdfSpecifierDef, "Cube");
                pxr::SdfAttributeSpec::New(item, "size", pxr::SdfValueTypeNames->Double)
                    ->SetDefaultValue(pxr::VtValue(1.0 + i % 7));
            }
        }
    }
    layer->SetDefaultPrim(TfToken("Root"));
    std::filesystem::remove(file);
    if (!layer->Export(file.string())) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

std::vector<SdfPath> CopiedPaths()
{
    std::vector<SdfPath> paths;
    for (int g = 0; g < kCopiedGroups; ++g) {
        for (int i = 0; i < kItemsPerGroup; ++i) {
            paths.emplace_back("/World/Content/Group_" + std::to_string(g) + "/Item_" + std::to_string(i));
        }
    }
    return paths;
}

// Usd.Stage.Open of `file` run as a script in the embedded interpreter, timed
// there (the call alone; the stage is released after the clock stops).
double PythonStageOpenSeconds(const std::filesystem::path& file)
{
    std::string literal;
    for (const char c : file.string()) {
        if (c == '\\' || c == '\'') {
            literal += '\\';
        }
        literal += c;
    }
    const std::string source = "import time\nfrom pxr import Usd\nstart = time.perf_counter()\nstage = Usd.Stage.Open('" +
                               literal + "')\nprint(time.perf_counter() - start)\ndel stage\n";
    const scripting::RunResult result = scripting::PythonHost::Get().Run(source, "<scene-benchmark>");
    std::string text;
    for (const scripting::OutputChunk& chunk : result.output) {
        text += chunk.text;
    }
    if (!result.ok) {
        throw std::runtime_error("Usd.Stage.Open in the interpreter failed: " + text);
    }
    return std::stod(text);
}

void Report(const char* what, double ours, double bare)
{
    std::printf("%-44s %9.3f s  bare %9.3f s  ratio %.2f\n", what, ours, bare, ours / bare);
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    app::PluginPathResolver::Initialize();
    scripting::PythonHost::Get().InitializeInterpreterOnly();
    if (!scripting::PythonHost::Get().IsInitialized()) {
        std::fprintf(stderr, "scene_benchmark: Python did not start: %s\n",
                     scripting::PythonHost::Get().GetStartError().c_str());
        return 1;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tavik-scene-benchmark";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "bench.usdc";
    WriteCrate(file);

    // Each repeat measures every operation and its bare counterpart, in
    // alternating order, so both see the same load and file cache; medians
    // are reported. Stages are released (and the file's layer with them)
    // before the next open.
    struct Samples {
        std::vector<double> ours, bare;
    } open, copy, paste, undo;
    const std::vector<SdfPath> paths = CopiedPaths();
    std::vector<SdfPath> targets;
    std::vector<double> pasteBlocked; // the same copies in one change block
    std::vector<double> pasteLogging; // the paste's log lines written alone
    usd::Stage::Open(file.string()); // warm the file cache
    for (int r = 0; r < repeats; ++r) {
        const bool oursFirst = r % 2 == 0;
        const auto pair = [&](Samples& samples, const std::function<void()>& ours, const std::function<void()>& bare) {
            if (oursFirst) {
                samples.ours.push_back(Seconds(ours));
                samples.bare.push_back(Seconds(bare));
            } else {
                samples.bare.push_back(Seconds(bare));
                samples.ours.push_back(Seconds(ours));
            }
        };
        if (oursFirst) {
            open.ours.push_back(Seconds([&] { scene::OpenStageForYUpViewport(file.string()); }));
            open.bare.push_back(PythonStageOpenSeconds(file));
        } else {
            open.bare.push_back(PythonStageOpenSeconds(file));
            open.ours.push_back(Seconds([&] { scene::OpenStageForYUpViewport(file.string()); }));
        }

        // Copy and paste 10k prims, each as its own root, inside an undo
        // step; the bare side copies the same specs to the same places on an
        // identical second stage.
        const usd::Stage stage = scene::OpenStageForYUpViewport(file.string());
        const usd::Stage twin = scene::OpenStageForYUpViewport(file.string());
        ui::functions::Clipboard history(15);
        history.SetStage(stage);
        scene::CopiedPrims copied;
        pair(copy, [&] { copied = scene::CopyStagePrims(stage, paths); },
             [&] { usd::Stage::OpenMasked(twin.GetRootLayer(), usd::StagePopulationMask(paths)).Flatten(false); });

        // The bare side needs the targets our paste picks: the first repeat
        // pastes first to learn them (the same in every repeat), later ones
        // alternate. The commit's text comparison is left out of the timing.
        const pxr::SdfLayerHandle twinLayer = twin.GetRootLayer();
        const pxr::SdfLayerRefPtr beforePaste = pxr::SdfLayer::CreateAnonymous("before");
        const auto oursPaste = [&] {
            history.BeginChange("Paste");
            const double seconds = Seconds([&] { targets = scene::PasteStagePrims(stage, copied); });
            history.CommitChange();
            paste.ours.push_back(seconds);
            // The same lines the paste logs, alone: their share of its time.
            pasteLogging.push_back(Seconds([&] {
                for (std::size_t i = 0; i < targets.size() && i < copied.rootPaths.size(); ++i) {
                    logging::Logger::Log("Paste: " + copied.rootPaths[i].GetString() + " -> " + targets[i].GetString(),
                                         logging::LogLevel::Info);
                }
            }));
        };
        const auto barePaste = [&] {
            for (const SdfPath& target : targets) {
                pxr::SdfCreatePrimInLayer(twinLayer, target.GetParentPath());
            }
            beforePaste->TransferContent(twinLayer);
            const auto copySpecs = [&] {
                for (std::size_t i = 0; i < targets.size(); ++i) {
                    pxr::SdfCopySpec(copied.layer, copied.rootPaths[i], twinLayer, targets[i]);
                }
            };
            paste.bare.push_back(Seconds(copySpecs));
            twinLayer->TransferContent(beforePaste);
            pasteBlocked.push_back(Seconds([&] {
                pxr::SdfChangeBlock block;
                copySpecs();
            }));
        };
        if (oursFirst || targets.empty()) {
            oursPaste();
            barePaste();
        } else {
            barePaste();
            oursPaste();
        }
        // One undo step against restoring the same content with TransferContent.
        pair(undo, [&] { history.Undo(); }, [&] { twinLayer->TransferContent(beforePaste); });
    }
    Report("OpenStageForYUpViewport vs Usd.Stage.Open (Python)", Median(open.ours), Median(open.bare));
    Report("CopyStagePrims vs OpenMasked + Flatten", Median(copy.ours), Median(copy.bare));
    Report("PasteStagePrims (10k roots) vs Sdf.CopySpec", Median(paste.ours), Median(paste.bare));
    Report("PasteStagePrims vs Sdf.CopySpec in a change block", Median(paste.ours), Median(pasteBlocked));
    std::vector<double> pasteUnlogged;
    for (std::size_t i = 0; i < paste.ours.size() && i < pasteLogging.size(); ++i) {
        pasteUnlogged.push_back(paste.ours[i] - pasteLogging[i]);
    }
    std::printf("  of the paste, its %zu log lines alone take %.3f s\n", targets.size(), Median(pasteLogging));
    Report("PasteStagePrims less its log lines vs CopySpec", Median(pasteUnlogged), Median(paste.bare));
    Report("Clipboard::Undo vs SdfLayer::TransferContent", Median(undo.ours), Median(undo.bare));

    // Fifteen steps on a pasted stage: each holds a snapshot of the layer.
    const usd::Stage stage = scene::OpenStageForYUpViewport(file.string());
    scene::PasteStagePrims(stage, scene::CopyStagePrims(stage, paths));
    ui::functions::Clipboard history(15);
    history.SetStage(stage);
    const std::size_t heapBefore = HeapBytes();
    const std::size_t residentBefore = ResidentBytes();
    for (int step = 0; step < 15; ++step) {
        history.Record("Step", [&] {
            stage.DefinePrim(SdfPath("/World/Step_" + std::to_string(step)), TfToken("Xform"));
            return true;
        });
    }
    const std::size_t heapAfter = HeapBytes();
    const std::size_t residentAfter = ResidentBytes();
    std::string text;
    stage.GetRootLayer()->ExportToString(&text);
    std::printf("undo memory for %zu steps: heap +%.1f MiB, resident +%.1f MiB (layer of %zu prims, %.1f MiB as text)\n",
                history.GetUndoLabels().size(), (heapAfter - heapBefore) / 1048576.0,
                (static_cast<double>(residentAfter) - static_cast<double>(residentBefore)) / 1048576.0,
                targets.size(), text.size() / 1048576.0);
    std::filesystem::remove_all(dir);
    return 0;
}
