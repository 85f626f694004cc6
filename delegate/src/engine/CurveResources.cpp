// The curve step of Sync: one line-list vertex buffer per curve prim.

#include "CurveResources.h"
#include "RendererImpl.h"

#include "Buffer.h"
#include "Context.h"

namespace vynengine {

// Walks the curves in order, with offset as the index of the current curve's first point. Counts
// {3, 2} over five points give the segments 0-1, 1-2 and 3-4, so six vertices.
std::vector<CurveVertex> BuildCurveVertices(const SceneCurveGeometry& geometry)
{
    const size_t pointCount = geometry.points.size();
    const bool perPoint = geometry.colors.size() == pointCount;
    auto colourOf = [&](size_t point) {
        if (perPoint) {
            return geometry.colors[point];
        }
        // Any other number of colours falls back to the first one for the whole prim, or to light
        // grey if there are none.
        return geometry.colors.empty() ? glm::vec3(0.8f) : geometry.colors.front();
    };
    std::vector<CurveVertex> vertices;
    size_t offset = 0;
    for (int32_t count : geometry.curveVertexCounts) {
        for (int32_t k = 0; k + 1 < count; ++k) {
            const size_t a = offset + static_cast<size_t>(k);
            const size_t b = a + 1;
            // A segment with an endpoint past the points is dropped whole:
            // emitting only its other end would pair every later vertex of
            // the line list with the wrong partner.
            if (b >= pointCount) {
                continue;
            }
            vertices.push_back({geometry.points[a], colourOf(a)});
            vertices.push_back({geometry.points[b], colourOf(b)});
        }
        // A negative count draws nothing and must not move the offset backwards.
        offset += static_cast<size_t>(std::max(count, 0));
    }
    return vertices;
}

void Renderer::Impl::SyncCurves(const Scene& scene)
{
    for (auto it = curveResources.begin(); it != curveResources.end();) {
        it = scene.curves.count(it->first) != 0 ? std::next(it) : curveResources.erase(it);
    }
    for (const auto& [path, curve] : scene.curves) {
        if (!curve.geometry) {
            continue; // keeps its last resource until the curve leaves
        }
        auto found = curveResources.find(path);
        // The same geometry object counts as unchanged, so points edited in place would not be
        // uploaded again.
        if (found != curveResources.end() && found->second->geometry == curve.geometry) {
            continue;
        }
        const std::vector<CurveVertex> vertices = BuildCurveVertices(*curve.geometry);
        // With no segment to draw, an older buffer must go too, or the outdated curve would stay
        // visible.
        if (vertices.empty()) {
            curveResources.erase(path);
            continue;
        }
        // A fresh resource replaces the old one instead of overwriting it, because frames may
        // still hold the old buffer.
        auto resource = std::make_shared<CurveResource>();
        const VkDeviceSize bytes = vertices.size() * sizeof(CurveVertex);
        resource->vertexBuffer = context->createHostBuffer(bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, "");
        if (resource->vertexBuffer->map() == nullptr) {
            throw std::runtime_error("Engine: curve vertex buffer of " + std::to_string(bytes) +
                                     " bytes could not be mapped");
        }
        resource->vertexBuffer->write(vertices.data(), bytes);
        resource->vertexBuffer->flush(0);
        resource->geometry = curve.geometry;
        resource->vertexCount = static_cast<uint32_t>(vertices.size());
        curveResources[path] = std::move(resource);
        stats["curveVertexUploads"] += 1.0;
    }
    // Stored after the loop, so an upload that throws leaves the previous curves recorded here.
    previousScene.curves = scene.curves;
    previousScene.curvesVersion = scene.curvesVersion;
}

} // namespace vynengine
