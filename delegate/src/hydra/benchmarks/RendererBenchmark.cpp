// Feeding and rendering a scene of many meshes through the renderer, on the
// Vulkan device the engine picks: the first frame, a frame with nothing
// changed (the scene update should cost at most 1 % of the first frame's),
// and a frame after one transform edit; then the AOV read-back against a
// memcpy of the same bytes. Not a test: run by hand.
//
//   hdtavik_renderer_benchmark [meshes] [resources folder]

#include "EngineAdapter.h"
#include "RenderBuffer.h"
#include "Renderer.h"
#include "Session.h"

#include <Context.h>
#include <Texture.h>

#include <glm/gtc/matrix_transform.hpp>

#include <pxr/tf/diagnosticMgr.h>
#include <pxr/tf/errorMark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace pxr;

namespace {

using Clock = std::chrono::steady_clock;

// Fills a renderer's session with a square grid of cubes, renders four frames and prints how each
// frame's time divides into phases, then times image read-back on a separate engine adapter. One
// helper measures Execute from outside and takes the phases from the renderer's own statistics.
// The frame order carries the meaning, as each frame is measured on the state that the earlier
// ones left. Engine errors in the frames become a printed note and do not change the exit code.
double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A unit cube: 8 points, 12 triangles, its own payload per mesh.
std::shared_ptr<HdTavikSceneGeometry const> Cube()
{
    auto g = std::make_shared<HdTavikSceneGeometry>();
    for (int i = 0; i < 8; ++i) {
        glm::vec3 const p((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
        g->positions.push_back(p);
        g->normals.push_back(glm::normalize(p));
    }
    g->indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    // The triangles are listed in pairs, two per side of the cube, so t / 2 numbers the sides:
    // triangles 0 and 1 belong to face 0, 10 and 11 to face 5.
    for (uint32_t t = 0; t < 12; ++t) {
        g->triangleFaces.push_back(t / 2);
    }
    return g;
}

// A missing key or a value that is not a double counts as 0, so such a phase prints as 0 and its
// time falls into OtherMs.
double Number(VtDictionary const& stats, char const* key)
{
    auto const it = stats.find(key);
    return it != stats.end() && it->second.IsHolding<double>() ? it->second.UncheckedGet<double>() : 0.0;
}

struct Frame {
    double totalMs;
    // Already contains snapshotMs and syncMs, so OtherMs leaves it out; subtracting it as well
    // would count both twice. The two ratios printed after the frames divide this sum.
    double updateMs; // snapshot + engine synchronisation
    double snapshotMs;
    double syncMs;
    double drawMs;
    double sceneUpdateMs; // the session's queued updates, before the snapshot
    // Everything else of Execute: the AOV buffers and the frame's bookkeeping.
    double OtherMs() const { return totalMs - sceneUpdateMs - snapshotMs - syncMs - drawMs; }
};

Frame Render(HdTavikRenderer& renderer, HdTavikRenderTask const& task)
{
    auto const start = Clock::now();
    renderer.Execute({task});
    double const total = MsSince(start);
    VtDictionary const stats = renderer.GetRenderStats();
    // The values follow the declaration order of Frame. As all its fields are doubles, a swapped
    // pair would still compile.
    return {total, Number(stats, "tavikSnapshotMs") + Number(stats, "tavikResourceSyncMs"),
            Number(stats, "tavikSnapshotMs"), Number(stats, "tavikResourceSyncMs"), Number(stats, "tavikDrawMs"),
            Number(stats, "tavikSceneUpdateMs")};
}

} // namespace

int main(int argc, char** argv)
{
    int const meshes = argc > 1 ? std::atoi(argv[1]) : 10000;
    std::filesystem::path const resources = argc > 2 ? argv[2] : HDTAVIK_BENCHMARK_RESOURCE_DIR;
    TfErrorMark errors;

    HdTavikRenderer renderer(resources);
    HdTavikSession& session = *renderer.GetSession();
    auto const feedStart = Clock::now();
    // Side of the smallest square that holds all the cubes: 10,000 meshes give 100, 10 meshes give
    // 4. With side 100, cube 250 lands in column 50 of row 2, at (75, 3, 0).
    int const side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(meshes))));
    for (int i = 0; i < meshes; ++i) {
        HdTavikMeshData mesh;
        mesh.geometry = Cube();
        mesh.transform = glm::translate(glm::mat4(1.0f), glm::vec3(i % side, i / side, 0.0f) * 1.5f);
        mesh.primId = i;
        session.UpsertMesh(SdfPath("/World/Cube" + std::to_string(i)), mesh);
    }
    double const feedMs = MsSince(feedStart);
    HdTavikCameraData camera;
    // With side 100 the camera stands at (75, 75, 200), close to the grid's centre of 74.25 in x
    // and y, and its distance grows with the grid.
    camera.transform = glm::translate(glm::mat4(1.0f), glm::vec3(side * 0.75f, side * 0.75f, side * 2.0f));
    session.UpsertCamera(SdfPath("/Camera"), camera);

    HdTavikRenderTask task;
    task.viewport = GfVec4d(0, 0, 1280, 720);
    task.camera = SdfPath("/Camera");
    Frame const first = Render(renderer, task);
    // The second frame renders into the second frame slot, whose images it
    // allocates; steady state starts with the third.
    Frame const second = Render(renderer, task);
    Frame const unchanged = Render(renderer, task);
    session.UpdateMeshTransform(SdfPath("/World/Cube0"), glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 3)));
    Frame const edited = Render(renderer, task);
    // Taken before the read-back part, so errors raised there do not count against the frames. The
    // mark was set before the renderer was built, so errors from its construction do count.
    bool const framesDrawn = errors.IsClean();

    std::printf("meshes                         %d\n", meshes);
    std::printf("feed (records into the store)  %10.3f ms\n", feedMs);
    std::printf("first frame                    %10.3f ms (scene update %.3f, snapshot %.3f + sync %.3f ms, draw %.3f ms, other %.3f ms)\n",
                first.totalMs, first.sceneUpdateMs, first.snapshotMs, first.syncMs, first.drawMs, first.OtherMs());
    std::printf("second frame (second slot)     %10.3f ms (scene update %.3f, snapshot %.3f + sync %.3f ms, draw %.3f ms, other %.3f ms)\n",
                second.totalMs, second.sceneUpdateMs, second.snapshotMs, second.syncMs, second.drawMs, second.OtherMs());
    std::printf("nothing changed                %10.3f ms (scene update %.3f, snapshot %.3f + sync %.3f ms, draw %.3f ms, other %.3f ms)\n",
                unchanged.totalMs, unchanged.sceneUpdateMs, unchanged.snapshotMs, unchanged.syncMs, unchanged.drawMs, unchanged.OtherMs());
    std::printf("one transform edit             %10.3f ms (scene update %.3f, snapshot %.3f + sync %.3f ms, draw %.3f ms, other %.3f ms)\n",
                edited.totalMs, edited.sceneUpdateMs, edited.snapshotMs, edited.syncMs, edited.drawMs, edited.OtherMs());
    std::printf("unchanged scene update / first frame scene update  %.4f (goal <= 0.01)\n",
                unchanged.updateMs / std::max(first.updateMs, 1e-9));
    std::printf("edited scene update / first frame scene update     %.4f\n",
                edited.updateMs / std::max(first.updateMs, 1e-9));
    if (!framesDrawn) {
        std::printf("frames were not drawn (the engine reported an error; draw times are of the failed attempt)\n");
        // Only the first error is printed. Clear follows because errors still held by the mark
        // would be reported by Tf once the mark goes out of scope.
        for (TfError const& error : errors) {
            std::printf("  %s\n", error.GetCommentary().c_str());
            break;
        }
        errors.Clear();
    }

    // Read-back of one 1280 x 720 RGBA8 image against memcpy of its bytes.
    HdTavikEngineAdapter adapter(resources);
    HdTavikRenderBuffer buffer(adapter, SdfPath("/Color"), TfToken("color"));
    buffer.Allocate(GfVec3i(1280, 720, 1), HdTavikAovFormat::UNorm8Vec4, false);
    // No frame has drawn into this buffer, so its image is moved to the general layout by hand
    // before the first read. What the pixels hold does not matter here, only how long they take to
    // fetch.
    adapter.SubmitImmediate(
        [&](VkCommandBuffer cmd) { buffer.GetCurrentTexture()->transitionLayout(cmd, VK_IMAGE_LAYOUT_GENERAL); },
        false);
    buffer.SetConverged(true);
    std::vector<uint8_t> out(buffer.GetByteSize());
    std::vector<uint8_t> source(out.size(), 7);
    constexpr int kRounds = 20;
    // An untimed read comes first, so one-time costs stay out of the average. In the loop,
    // Invalidate is timed together with ReadInto.
    buffer.ReadInto(out.data(), out.size());
    auto const readStart = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        buffer.Invalidate();
        buffer.ReadInto(out.data(), out.size());
    }
    double const readMs = MsSince(readStart) / kRounds;
    auto const copyStart = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        std::memcpy(out.data(), source.data(), out.size());
        // Adds no instruction of its own, but makes the compiler assume that the memory behind the
        // pointer is read. Without it, the repeated copies of identical bytes could be optimised
        // away.
        asm volatile("" : : "r"(out.data()) : "memory");
    }
    double const copyMs = MsSince(copyStart) / kRounds;
    std::printf("read-back 1280x720 RGBA8       %10.3f ms, memcpy %.3f ms, ratio %.1f\n", readMs, copyMs,
                readMs / std::max(copyMs, 1e-9));
    return 0;
}
