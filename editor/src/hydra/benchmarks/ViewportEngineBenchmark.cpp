// The viewport engine on a generated stage through the real libhdTavik (not
// a test):
//   viewport_engine_benchmark [groups] [meshes per group] [frames]
// prints the time from opening the stage to its first frame (and to the
// feed into the plug-in alone), then the frame rate of an orbit at
// 1280 x 720. Frames count only when the colour AOV came back; the line says
// how many did.
#include "hydra/TavikHydraEngine.h"
#include "hydra/benchmarks/GeneratedStage.h"
#include "hydra/benchmarks/OrbitFrustum.h"
#include "scripting/PythonHost.h"
#include "services/PluginPathResolver.h"
#include "usd/Stage.h"

#include <pxr/gf/frustum.h>
#include <pxr/gf/rotation.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <stdlib.h>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// An orbit around the grid's centre at `degrees`, perspective, 1280 x 720.
pxr::GfFrustum Orbit(double degrees, double radius, const pxr::GfVec3d& centre)
{
    return tavik::hydra::bench::OrbitFrustum(degrees, radius, centre, 0.5, 0.1);
}

} // namespace

int main(int argc, char** argv)
{
    const int groups = argc > 1 ? std::atoi(argv[1]) : 100;
    const int meshes = argc > 2 ? std::atoi(argv[2]) : 100;
    const int frames = argc > 3 ? std::atoi(argv[3]) : 30;
    tavik::app::PluginPathResolver::Initialize();
    tavik::scripting::PythonHost::Get().InitializeInterpreterOnly();

    std::string folder = (std::filesystem::temp_directory_path() / "tavik-engine-benchmark-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string file = folder + "/generated.usda";
    std::ofstream(file) << tavik::hydra::benchmark::GeneratedStage(groups, meshes);

    tavik::hydra::TavikHydraEngine engine(pxr::TfToken("HdTavikPlugin"), true);
    if (engine.GetCurrentRendererId().IsEmpty()) {
        std::fprintf(stderr, "no renderer\n");
        return 1;
    }
    engine.SetRendererAov(pxr::TfToken("color"));
    tavik::hydra::TavikHydraRenderParams params;
    params.frame = tavik::usd::TimeCode(1.0);
    params.showGuides = true;
    const pxr::GfVec3d centre(meshes, 0, groups);
    const double radius = 1.5 * std::max(meshes, groups) * 2.0;

    const Clock::time_point opened = Clock::now();
    tavik::usd::Stage stage = tavik::usd::Stage::Open(file);
    engine.PrepareBatch(stage.GetPseudoRoot(), params);
    const Clock::time_point fed = Clock::now();
    const pxr::GfFrustum first = Orbit(0.0, radius, centre);
    engine.SetRenderBufferSize(pxr::GfVec2i(1280, 720));
    engine.SetCameraState(first.ComputeViewMatrix(), first.ComputeProjectionMatrix());
    engine.RenderBatch({pxr::SdfPath::AbsoluteRootPath()}, params);
    const Clock::time_point rendered = Clock::now();
    const bool firstFrame = bool(engine.GetAovTexture(pxr::TfToken("color")));
    std::printf("stage of %d prims: open to fed %.1f ms, open to first frame %.1f ms (%s)\n",
                groups * (meshes + 1) + 1, Milliseconds(fed - opened), Milliseconds(rendered - opened),
                firstFrame ? "frame rendered" : "no frame came back");

    int drawn = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        const pxr::GfFrustum view = Orbit(3.0 * (i + 1), radius, centre);
        engine.SetCameraState(view.ComputeViewMatrix(), view.ComputeProjectionMatrix());
        engine.Render(stage.GetPseudoRoot(), params);
        drawn += bool(engine.GetAovTexture(pxr::TfToken("color"))) ? 1 : 0;
    }
    const double seconds = Milliseconds(Clock::now() - start) / 1000.0;
    std::printf("orbit at 1280 x 720: %d of %d frames rendered, %.2f frames per second\n", drawn, frames,
                seconds > 0.0 ? frames / seconds : 0.0);
    std::filesystem::remove_all(folder);
    return 0;
}
