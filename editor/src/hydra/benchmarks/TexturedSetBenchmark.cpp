// The viewport engine on a textured set through the real libhdTavik (not a
// test):
//   textured_set_benchmark [frames] [image size] [fixture folder]
// writes the set of TexturedSetFixture.h into the fixture folder (the
// build's cache folder unless given; kept between runs), opens it at
// 1280 x 720 and prints: open to the first frame and to the frame with every
// texture, the process's resident memory after that (and its parts), the
// frame rate of an orbit whose camera light follows the camera as the
// viewport's does and its frame time as a ratio to a bare draw of the same
// triangles with the same camera and culling (BareDraw.h: how far the frame
// is from what the device can do with that geometry), the plug-in's CPU
// and GPU times per frame by pass, and then the same orbit over one cube.
#include "hydra/TavikHydraEngine.h"
#include "hydra/benchmarks/BareDraw.h"
#include "hydra/benchmarks/OrbitFrustum.h"
#include "hydra/benchmarks/ProcessStatus.h"
#include "hydra/benchmarks/StageTriangles.h"
#include "hydra/benchmarks/TexturedSetFixture.h"
#include "scripting/PythonHost.h"
#include "services/PluginPathResolver.h"
#include "usd/Stage.h"

#include <pxr/gf/frustum.h>
#include <pxr/gf/rotation.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

pxr::GfFrustum Orbit(double degrees, double radius, const pxr::GfVec3d& centre)
{
    return tavik::hydra::bench::OrbitFrustum(degrees, radius, centre, 0.6, 0.05);
}

// The process's resident memory by kind, in MiB, from /proc/self/status.
std::map<std::string, double> ResidentMiB()
{
    std::map<std::string, double> found;
    for (const char* key : {"VmRSS", "RssAnon", "RssFile", "RssShmem", "VmHWM"})
        found[key] = tavik::hydra::bench::ProcessStatusMiB(key);
    return found;
}

// The plug-in's statistic `key` (the engine's names, "tavik" in front).
double Stat(const pxr::VtDictionary& stats, const std::string& key)
{
    const auto it = stats.find("tavik" + std::string(1, char(std::toupper(key[0]))) + key.substr(1));
    if (it == stats.end())
        return 0.0;
    if (it->second.IsHolding<double>())
        return it->second.UncheckedGet<double>();
    if (it->second.IsHolding<int64_t>())
        return double(it->second.UncheckedGet<int64_t>());
    if (it->second.IsHolding<int>())
        return it->second.UncheckedGet<int>();
    return 0.0;
}

// One engine over one stage, with the viewport's camera light.
class Viewer {
public:
    Viewer(const std::string& file, double radius, const pxr::GfVec3d& centre, bool sceneMaterials = true)
        : _engine(pxr::TfToken("HdTavikPlugin"), true), _radius(radius), _centre(centre)
    {
        _stage = tavik::usd::Stage::Open(file);
        _engine.SetRendererAov(pxr::TfToken("color"));
        _engine.SetRenderBufferSize(pxr::GfVec2i(1280, 720));
        _params.frame = tavik::usd::TimeCode(1.0);
        _params.showGuides = true;
        _params.enableSceneMaterials = sceneMaterials;
    }
    bool Ready() const { return !_engine.GetCurrentRendererId().IsEmpty(); }
    // Renders the view at `degrees`; true when a colour image came back.
    bool Frame(double degrees)
    {
        const pxr::GfFrustum view = Orbit(degrees, _radius, _centre);
        const pxr::GfMatrix4d viewMatrix = view.ComputeViewMatrix();
        _engine.SetCameraState(viewMatrix, view.ComputeProjectionMatrix());
        tavik::hydra::TavikHydraCameraLight light;
        const double s = _radius;
        pxr::GfMatrix4d offset(1.0);
        offset.SetTranslate(pxr::GfVec3d(0.0, 0.03 * s, 0.0));
        light.transform = offset * viewMatrix.GetInverse();
        light.radius = float(0.005 * s);
        light.intensity = float(s * s);
        _engine.SetCameraLight(light, true);
        _engine.Render(_stage.GetPseudoRoot(), _params);
        return bool(_engine.GetAovTexture(pxr::TfToken("color")));
    }
    bool Converged() const { return _engine.IsConverged(); }
    const tavik::usd::Stage& GetStage() const { return _stage; }
    // The orbit's view-projection at `degrees` (OpenGL clip space).
    pxr::GfMatrix4d ViewProjection(double degrees) const
    {
        const pxr::GfFrustum view = Orbit(degrees, _radius, _centre);
        return view.ComputeViewMatrix() * view.ComputeProjectionMatrix();
    }
    pxr::VtDictionary Stats() const { return _engine.GetRenderStats(); }

    // `frames` frames of an orbit, 3.6 degrees apart; frames per second, and
    // the per-frame mean of every "...Ms" statistic the plug-in sets per frame.
    double OrbitRate(int frames, std::map<std::string, double>* perFrame)
    {
        int drawn = 0;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < frames; ++i) {
            drawn += Frame(3.6 * (i + 1)) ? 1 : 0;
            if (perFrame) {
                const pxr::VtDictionary stats = Stats();
                for (const auto& [key, value] : stats) {
                    const bool perFrameTime = key.size() > 2 && key.compare(key.size() - 2, 2, "Ms") == 0 &&
                                              (key.find("Gpu") != std::string::npos || key == "tavikDrawMs" ||
                                               key == "tavikResourceSyncMs" || key == "tavikSnapshotMs" ||
                                               key == "tavikEngineDrawMs");
                    if (perFrameTime)
                        (*perFrame)[key] += (value.IsHolding<double>() ? value.UncheckedGet<double>() : 0.0) / frames;
                }
            }
        }
        const double seconds = Milliseconds(Clock::now() - start) / 1000.0;
        if (drawn != frames)
            std::printf("  (%d of %d orbit frames came back)\n", drawn, frames);
        return seconds > 0.0 ? frames / seconds : 0.0;
    }

private:
    tavik::hydra::TavikHydraEngine _engine;
    tavik::usd::Stage _stage;
    tavik::hydra::TavikHydraRenderParams _params;
    double _radius;
    pxr::GfVec3d _centre;
};

void PrintLoad()
{
    std::ifstream load("/proc/loadavg");
    std::string text;
    std::getline(load, text);
    std::printf("load average: %s\n", text.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 100;
    const int imageSize = argc > 2 ? std::atoi(argv[2]) : 2048;
    const std::filesystem::path folder = argc > 3 ? argv[3] : TAVIK_TEXTURED_SET_CACHE_DIR;
    tavik::app::PluginPathResolver::Initialize();
    tavik::scripting::PythonHost::Get().InitializeInterpreterOnly();
    PrintLoad();

    const Clock::time_point writing = Clock::now();
    tavik::hydra::benchmark::TexturedSetCounts counts;
    const std::filesystem::path file = tavik::hydra::benchmark::WriteTexturedSet(folder, imageSize, &counts);
    std::printf("set: %d pieces, %lld triangles, %d colour and %d single-channel images of %d x %d "
                "(%s, ready in %.1f s)\n",
                counts.pieces, counts.triangles, counts.colourImages, counts.greyImages, imageSize, imageSize,
                file.string().c_str(), Milliseconds(Clock::now() - writing) / 1000.0);
    const std::map<std::string, double> before = ResidentMiB();

    {
        const Clock::time_point opened = Clock::now();
        Viewer viewer(file.string(), 7.0, pxr::GfVec3d(0, 0.4, 0));
        if (!viewer.Ready()) {
            std::fprintf(stderr, "no renderer\n");
            return 1;
        }
        const bool first = viewer.Frame(0.0);
        const double firstMs = Milliseconds(Clock::now() - opened);
        // Materials are generated and textures decoded behind the frames: the
        // frame with every texture is the first after the plug-in converged.
        int waited = 0;
        while (!viewer.Converged() && Milliseconds(Clock::now() - opened) < 180000.0) {
            viewer.Frame(0.0);
            ++waited;
        }
        const bool converged = viewer.Converged();
        viewer.Frame(0.0);
        const double texturedMs = Milliseconds(Clock::now() - opened);
        const pxr::VtDictionary stats = viewer.Stats();
        std::printf("open to first frame %.0f ms (%s); to the frame with every texture %.0f ms (%s, %d frames "
                    "between; %g textures uploaded, %.0f MiB of texels, decode wall %.0f ms, upload %.0f ms)\n",
                    firstMs, first ? "rendered" : "no image", texturedMs,
                    converged ? "converged" : "NOT converged", waited, Stat(stats, "textureLoads"),
                    Stat(stats, "textureBytes") / 1048576.0, Stat(stats, "textureDecodeWallMs"),
                    Stat(stats, "textureUploadMs"));
        std::printf("  texture pipeline wall %.0f ms; material generation %.0f ms, shader compiles %.0f ms, material "
                    "pipelines %.0f ms (summed over their threads); %g materials, %g material pipelines, %g SPIR-V cache "
                    "hits\n",
                    Stat(stats, "texturePipelineWallMs"), Stat(stats, "materialGenerateMs"),
                    Stat(stats, "materialShaderCompileMs"), Stat(stats, "materialPipelineMs"),
                    Stat(stats, "materialInstances"), Stat(stats, "materialPipelines"),
                    Stat(stats, "materialSpirvCacheHits"));
        const std::map<std::string, double> after = ResidentMiB();
        std::printf("resident after open: %.0f MiB (anonymous %.0f, file %.0f, shared/device %.0f; before open "
                    "%.0f); engine allocations %.0f MiB\n",
                    after.at("VmRSS"), after.at("RssAnon"), after.at("RssFile"), after.at("RssShmem"),
                    before.at("VmRSS"), Stat(stats, "engineAllocationBytes") / 1048576.0);

        std::map<std::string, double> perFrame;
        PrintLoad();
        const double rate = viewer.OrbitRate(frames, &perFrame);
        const pxr::VtDictionary orbitStats = viewer.Stats();
        std::printf("orbit at 1280 x 720 over the set: %.2f frames per second (%d frames); shadow layers drawn "
                    "%g in all; %g batch vertices, %g batch indices, %g surface meshes\n",
                    rate, frames, Stat(orbitStats, "shadowPasses"), Stat(orbitStats, "batchVertices"),
                    Stat(orbitStats, "batchIndices"), Stat(orbitStats, "surfaceMeshes"));
        std::printf("per frame, mean over the orbit (ms):\n");
        for (const auto& [key, value] : perFrame)
            std::printf("  %-28s %8.2f\n", key.c_str(), value);
        // The engine reads its timers back without waiting; a device that is
        // always a frame behind leaves them unread.
        if (!perFrame.count("tavikGeometryGpuMs"))
            std::printf("  (no GPU timer was read back during the orbit)\n");
        const std::map<std::string, double> orbitEnd = ResidentMiB();
        std::printf("resident after the orbit: %.0f MiB (peak %.0f)\n", orbitEnd.at("VmRSS"), orbitEnd.at("VmHWM"));

        // The same triangles, camera and culling through one bare pipeline.
        const std::vector<pxr::GfVec3f> triangles = tavik::hydra::bench::WorldTriangles(viewer.GetStage());
        tavik::hydra::bench::BareDraw bare(triangles, 1280, 720);
        bare.Frame(viewer.ViewProjection(3.6));
        const uint64_t covered = bare.CoveredPixels();
        const Clock::time_point bareStart = Clock::now();
        for (int i = 0; i < frames; ++i)
            bare.Frame(viewer.ViewProjection(3.6 * (i + 1)));
        const double bareMs = Milliseconds(Clock::now() - bareStart) / frames;
        const double orbitMs = rate > 0.0 ? 1000.0 / rate : 0.0;
        PrintLoad();
        std::printf("bare draw of the same %zu triangles (positions only, 1 colour + 1 depth target, back faces "
                    "culled, %llu pixels covered): %.2f ms per frame; the orbit's %.2f ms per frame is %.1f x that\n",
                    triangles.size() / 3, static_cast<unsigned long long>(covered), bareMs, orbitMs,
                    bareMs > 0.0 ? orbitMs / bareMs : 0.0);
    }

    {
        // The same orbit with the scene's materials off: what the materials
        // (their shaders and textures) add to the frame.
        Viewer viewer(file.string(), 7.0, pxr::GfVec3d(0, 0.4, 0), false);
        viewer.Frame(0.0);
        while (!viewer.Converged())
            viewer.Frame(0.0);
        std::map<std::string, double> perFrame;
        PrintLoad();
        const double rate = viewer.OrbitRate(frames, &perFrame);
        std::printf("orbit at 1280 x 720 over the set without its materials: %.2f frames per second; G-buffer %s "
                    "ms per frame\n",
                    rate,
                    perFrame.count("tavikGeometryGpuMs") ? std::to_string(perFrame["tavikGeometryGpuMs"]).c_str()
                                                         : "(not read back)");
    }

    {
        const std::filesystem::path cube = folder / "cube.usda";
        std::ofstream(cube) << "#usda 1.0\n(\n    upAxis = \"Y\"\n)\n\ndef Cube \"Cube\"\n{\n}\n";
        Viewer viewer(cube.string(), 5.0, pxr::GfVec3d(0, 0, 0));
        viewer.Frame(0.0);
        while (!viewer.Converged())
            viewer.Frame(0.0);
        PrintLoad();
        const double rate = viewer.OrbitRate(frames, nullptr);
        const pxr::VtDictionary stats = viewer.Stats();
        std::printf("orbit at 1280 x 720 over one cube: %.2f frames per second (%d frames); %g textures uploaded "
                    "in %.2f ms\n",
                    rate, frames, Stat(stats, "textureLoads"), Stat(stats, "textureUploadMs"));
    }
    return 0;
}
