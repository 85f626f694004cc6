// editor_open_benchmark: File > Open of a large stage in the running editor,
// to the first complete frame. A generator writes the stage (1,000
// transforms of 99 children each, ten of them small meshes: 100,000 prims
// under one root, 10,000 meshes); a stand-in "zenity" first on PATH answers
// the open dialog with its path, and the menu is clicked as a user would.
// Prints the time from the click to the first frame whose renderer holds
// every mesh and has nothing left to sync, the longest main-loop turn
// meanwhile (the time the window stood still), the resident memory then,
// and their ratios to the goals (3 s, 600 MB); not a test.
//
//   editor_open_benchmark [--keep DIR]
//   editor_open_benchmark --write-stage PATH   (the generator alone; the
//   benchmark runs it as its own process, so its memory is not counted)
#include "app/ProgramEntry.h"
#include "app/workspace/EditorApplication.h"
#include "hydra/benchmarks/ProcessStatus.h"
#include "services/benchmarks/PrivateDisplay.h"
#include "viewport/Viewport.h"

#include <pxr/vt/array.h>
#include <pxr/gf/vec3d.h>
#include <pxr/gf/vec3f.h>
#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/changeBlock.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/sdf/schema.h>
#include <pxr/sdf/types.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr double kOpenGoalSeconds = 3.0;
constexpr double kMemoryGoalMegabytes = 600.0;
constexpr int kGroups = 1000;
constexpr int kChildren = 99;
constexpr int kMeshesPerGroup = 10;

double Seconds(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Resident memory of this process in megabytes (VmRSS).
double ResidentMegabytes() { return tavik::hydra::bench::ProcessStatusMiB("VmRSS"); }

template <class T>
void Author(pxr::SdfPrimSpecHandle const& prim, char const* name, pxr::SdfValueTypeName const& type, T const& value,
            pxr::SdfVariability variability = pxr::SdfVariabilityVarying)
{
    pxr::SdfAttributeSpecHandle const attribute = pxr::SdfAttributeSpec::New(prim, name, type, variability);
    attribute->SetDefaultValue(pxr::VtValue(value));
}

// Each group sits on its own spot of a 32-wide grid; its meshes are quads in a row.
bool WriteStage(std::string const& path)
{
    pxr::SdfLayerRefPtr const layer = pxr::SdfLayer::CreateNew(path);
    if (!layer)
        return false;
    pxr::VtIntArray const counts{4};
    pxr::VtIntArray const indices{0, 1, 2, 3};
    pxr::VtTokenArray const order{pxr::TfToken("xformOp:translate")};
    {
        pxr::SdfChangeBlock const block;
        pxr::SdfPrimSpecHandle const root =
            pxr::SdfPrimSpec::New(layer, "Root", pxr::SdfSpecifierDef, "Xform");
        for (int g = 0; g < kGroups; ++g) {
            pxr::SdfPrimSpecHandle const group =
                pxr::SdfPrimSpec::New(root, "G" + std::to_string(g), pxr::SdfSpecifierDef, "Xform");
            Author(group, "xformOp:translate", pxr::SdfValueTypeNames->Double3,
                   pxr::GfVec3d((g % 32) * 6.0, (g / 32) * 1.0, 0.0));
            Author(group, "xformOpOrder", pxr::SdfValueTypeNames->TokenArray, order, pxr::SdfVariabilityUniform);
            for (int c = 0; c < kChildren; ++c) {
                bool const mesh = c < kMeshesPerGroup;
                pxr::SdfPrimSpecHandle const child = pxr::SdfPrimSpec::New(
                    group, "C" + std::to_string(c), pxr::SdfSpecifierDef, mesh ? "Mesh" : "Xform");
                if (!mesh)
                    continue;
                float const x = c * 0.6f;
                Author(child, "points", pxr::SdfValueTypeNames->Point3fArray,
                       pxr::VtVec3fArray{{x, 0, 0}, {x + 0.5f, 0, 0}, {x + 0.5f, 0.5f, 0}, {x, 0.5f, 0}});
                Author(child, "faceVertexCounts", pxr::SdfValueTypeNames->IntArray, counts);
                Author(child, "faceVertexIndices", pxr::SdfValueTypeNames->IntArray, indices);
            }
        }
        layer->SetDefaultPrim(pxr::TfToken("Root"));
    }
    return layer->Save();
}

// The generator in a process of its own, started without a shell.
bool WriteStageInChild(char const* self, std::string const& path)
{
    std::string flag = "--write-stage";
    std::string target = path;
    char* const arguments[] = {const_cast<char*>(self), flag.data(), target.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environ) != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A "zenity" that answers every file dialog with the generated stage; the
// path is data beside it, never part of the script.
bool WriteDialogStandIn(std::filesystem::path const& folder, std::string const& stage)
{
    std::filesystem::path const program = folder / "zenity";
    {
        std::ofstream answer(folder / "answer.txt");
        answer << stage << "\n";
        std::ofstream out(program);
        out << "#!/bin/sh\nexec cat \"$(dirname \"$0\")/answer.txt\"\n";
        if (!out || !answer)
            return false;
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return true;
}

int64_t StatOf(pxr::VtDictionary const& stats, char const* key)
{
    auto const found = stats.find(key);
    if (found == stats.end())
        return -1;
    if (found->second.IsHolding<int64_t>())
        return found->second.UncheckedGet<int64_t>();
    if (found->second.IsHolding<int>())
        return found->second.UncheckedGet<int>();
    return -1;
}

// The renderer holds every mesh of the opened stage and has synced all of it.
// (A new stage gets a new engine, whose frame count starts again.)
bool FrameComplete(tavik::ui::Viewport const& viewport)
{
    if (!viewport.IsHydraOutputReady() || viewport.GetRenderedFrameCount() == 0)
        return false;
    pxr::VtDictionary const stats = viewport.GetRenderStats();
    return StatOf(stats, "tavikMeshes") >= kGroups * kMeshesPerGroup &&
           StatOf(stats, "tavikLastRendererSyncVersion") == StatOf(stats, "tavikSceneVersion");
}

tavik::ui::Viewport* FindViewport(tavik::app::Workspace& workspace)
{
    for (tavik::ui::Panel* panel : workspace.GetActivePanels())
        if (auto* viewport = dynamic_cast<tavik::ui::Viewport*>(panel))
            return viewport;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-stage") == 0)
        return WriteStage(argv[2]) ? 0 : 1;
    if (int const status = tavik::app::bench::RunOnPrivateDisplay(argv); status >= 0)
        return status;
    std::filesystem::path folder;
    bool keep = false;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--keep") == 0) {
            folder = argv[i + 1];
            keep = true;
        }
    if (folder.empty()) {
        char pattern[] = "/tmp/tavik-open-benchmark-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("editor_open_benchmark: mkdtemp");
            return 1;
        }
        folder = pattern;
    }
    std::filesystem::create_directories(folder);
    std::string const stagePath = (folder / "large.usdc").string();
    double const writeStart = Seconds();
    if (!std::filesystem::exists(stagePath) && !WriteStageInChild(argv[0], stagePath)) {
        std::fprintf(stderr, "editor_open_benchmark: cannot write %s\n", stagePath.c_str());
        return 1;
    }
    std::printf("stage of %d prims (%d meshes) ready in %.2f s: %s\n", 1 + kGroups * (1 + kChildren),
                kGroups * kMeshesPerGroup, Seconds() - writeStart, stagePath.c_str());
    if (!WriteDialogStandIn(folder, stagePath)) {
        std::fprintf(stderr, "editor_open_benchmark: cannot write the dialog stand-in\n");
        return 1;
    }
    std::string const path = folder.string() + ":" + (getenv("PATH") ? getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);

    int const result = tavik::app::RunGuarded([&] {
        tavik::app::EditorApplication app;
        tavik::app::Workspace& workspace = app.GetWorkspace();
        tavik::ui::Viewport* viewport = FindViewport(workspace);
        for (int i = 0; i < 10000 && viewport && !viewport->IsHydraOutputReady(); ++i)
            app.Step();
        for (int i = 0; i < 30; ++i)
            app.Step();
        std::printf("resident memory before the open: %.0f MB\n", ResidentMegabytes());

        // File > Open, the second item of the File menu.
        tavik::usd::Stage const before = workspace.GetStage();
        workspace.OnCursorPos(20, 10);
        workspace.OnMouseButton(0, 1, 0);
        workspace.OnCursorPos(20, 26 + 24 * 1 + 12);
        double const click = Seconds();
        double const clickCpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
        workspace.OnMouseButton(0, 1, 0);
        double longestTurn = 0.0;
        int turns = 0;
        bool complete = false;
        while (!complete && Seconds() - click < 120.0) {
            double const turn = Seconds();
            app.Step();
            longestTurn = std::max(longestTurn, Seconds() - turn);
            ++turns;
            viewport = FindViewport(workspace);
            complete = viewport && !(workspace.GetStage() == before) && FrameComplete(*viewport);
        }
        double const opened = Seconds() - click;
        double const openedCpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - clickCpu;
        double const resident = ResidentMegabytes();
        if (complete)
            std::printf("File > Open to the first complete frame: %.2f s (%.2f x goal; main-thread CPU %.2f s), "
                        "%d loop turns, the longest %.2f s\n",
                        opened, opened / kOpenGoalSeconds, openedCpu, turns, longestTurn);
        else
            std::printf("File > Open: no complete frame after %.0f s (%d loop turns)\n", opened, turns);
        std::printf("resident memory with the stage open: %.0f MB (%.2f x goal)\n", resident,
                    resident / kMemoryGoalMegabytes);
        std::fflush(stdout);
        workspace.OnCursorPos(20, 10);
        workspace.OnMouseButton(0, 1, 0);
        workspace.OnCursorPos(20, 26 + 24 * 5 + 12);
        workspace.OnMouseButton(0, 1, 0);
        app.Run();
        return complete ? 0 : 1;
    });
    if (!keep)
        std::filesystem::remove_all(folder);
    return result;
}
