#pragma once
// Basis curves as line lists: one host-visible vertex buffer per curve prim,
// rebuilt only when the curve's geometry object changes. Built by the curve
// step of Sync (Renderer::Impl::SyncCurves); drawn by frame recording, whose
// frames keep their own references.

#include "vynengine/Scene.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace vyncore {
class Buffer;
}

namespace vynengine {

// Vertex of the line list (stride 24 bytes): object-space position, colour.
struct CurveVertex {
    glm::vec3 position;
    glm::vec3 colour;
};
static_assert(sizeof(CurveVertex) == 24, "curve vertices are 24 bytes");

struct CurveResource {
    std::shared_ptr<vyncore::Buffer> vertexBuffer;
    std::shared_ptr<const SceneCurveGeometry> geometry; // compared by identity
    uint32_t vertexCount = 0;
};

// Two vertices per segment of every curve with more than one point; a point
// index past the points emits nothing for that endpoint.
std::vector<CurveVertex> BuildCurveVertices(const SceneCurveGeometry& geometry);

} // namespace vynengine
