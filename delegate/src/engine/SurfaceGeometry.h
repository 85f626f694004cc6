#pragma once
// vynengine::SurfaceGeometry: the prepared triangles of one draw group:
// welded vertices with a 12-byte position stream and a 16-byte packed
// attribute stream, 32-bit indices, and subsets small enough for one batch.
//
// Scene synchronisation collects one GeometryJob per distinct geometry key
// and runs PrepareSurfaceGeometry for each on the geometry workers; the
// result is immutable and shared by every group with the same key (the
// geometry cache holds weak references). Batch filling, patches and the skin
// upload write ranges of its streams through WriteVertices, which copies
// kept streams or packs them from the source (PrepareOptions::packOnWrite).

#include "vynengine/DeviceLimits.h"
#include "vynengine/Scene.h"

#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vynengine {

// A contiguous run of indices and vertices; also the layout of a batch
// plan's draw ranges.
struct SurfaceSubset {
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
};
static_assert(sizeof(SurfaceSubset) == 16);

// GPU vertex attributes, read by the surface and skinning shaders.
struct PackedAttribute {
    // Octahedral normal: x in bits 0-15, y in 16-31, signed 16-bit (x 32767).
    uint32_t normal = 0;
    // Octahedral tangent: x in bits 0-14, y in 15-29, each x 16383 + 16383;
    // bit 30 set for negative handedness.
    uint32_t tangent = 0;
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(PackedAttribute) == 16);

// What materials reading a second texture-coordinate set or the vertex
// colour get per vertex, in a stream after the packed attributes.
struct PackedExtra {
    float u1 = 0.0f;
    float v1 = 0.0f;
    uint32_t redGreen = 0;   // half floats: red in bits 0-15, green in 16-31
    uint32_t blueAlpha = 0;  // half floats: blue in bits 0-15, alpha in 16-31
};
static_assert(sizeof(PackedExtra) == 16);

// How PrepareSurfaceGeometry may work; both choices give the same bytes
// wherever the direct path applies.
struct PrepareOptions {
    // Tangents are packed (generated where missing) only when the bound
    // material reads them; otherwise every tangent word is 0.
    bool tangents = true;
    // Geometry whose attributes are all per point takes the direct path: a
    // vertex per used point, numbered by first use, without welding. False
    // forces the general path (tests compare the two).
    bool direct = true;
    // Packs `extras` from the second texture-coordinate set and the colour
    // set named here. A missing second set repeats the first; a missing
    // colour set is white.
    bool extras = false;
    std::string secondTexcoord;
    std::string color;
    // The direct path without generated tangents leaves the vertex streams
    // empty and WriteVertices packs them from the source where they go
    // (batch buffers, staging pages, skin uploads): a first sync then
    // writes each vertex once, into the buffer, with no copy on the heap.
    // A whole mesh (no corner list) keeps the vertex of each point instead
    // of its indices, which WriteIndices reads through the source triangles.
    bool packOnWrite = false;
};

// Read the vertex streams through VertexCount, HasExtras and WriteVertices:
// with `packOnWrite` they are not kept here.
struct SurfaceGeometry {
    std::vector<glm::vec3> positions;          // one per welded vertex
    std::vector<PackedAttribute> attributes;   // one per welded vertex
    std::vector<PackedExtra> extras;           // one per welded vertex when asked for, else empty
    std::vector<uint32_t> indices;             // numbering this geometry's vertices; see vertexOfPoint
    std::vector<uint32_t> pointMap;            // source point of each vertex (skinning)
    std::vector<SurfaceSubset> subsets;        // in order, covering everything
    std::shared_ptr<const SceneGeometry> source; // kept alive with the result
    glm::vec3 center{0.0f};                    // of the vertex positions' bounds
    glm::vec3 extent{0.0f};                    // half size of those bounds
    // Triangles dropped because a corner lay outside `triangles` or a point
    // outside `positions`; scene synchronisation counts them.
    uint64_t skippedTriangles = 0;
    bool direct = false; // prepared by the direct path (statistics, tests)
    // The streams are packed from `source` on each write, vertex v from
    // point pointMap[v], with these options and texcoord name.
    bool packOnWrite = false;
    PrepareOptions packing;
    std::string packingTexcoord;
    // When not empty, `indices` is: index c = vertexOfPoint[source->triangles[c]].
    std::vector<uint32_t> vertexOfPoint;
};

// Most vertices and indices one subset (and one batch) may hold.
struct GeometryLimits {
    uint64_t vertices = 0;
    uint64_t indices = 0;
    uint64_t extrasVertices = 0; // for geometry with extras
};

// From the storage-buffer range R and offset alignment A = max(min, 16):
// vertices = min((R - A) / 28, 2^32 - 1) when R > A, else 0 (28 bytes: a
// position and a packed attribute); extrasVertices likewise with 44 bytes
// (an extra as well); indices = R / 4.
GeometryLimits GeometryLimitsFrom(const DeviceLimits& limits);

// Welds and packs the triangles named by `corners` (positions in
// geometry->triangles, three per triangle; a trailing partial triangle is
// ignored); a null `corners` names the first `count` corners in order.
// `texcoordName` picks the primvar read per corner; "st" falls back to the
// per-point texcoords; anything else missing reads (0, 0). Missing normals
// are +Z and missing tangents are generated from the texcoords. Triangles
// with a corner or point out of range are skipped (counted, one warning per
// process). Pure; safe on any thread.
std::shared_ptr<SurfaceGeometry> PrepareSurfaceGeometry(const std::shared_ptr<const SceneGeometry>& geometry,
                                                        const std::string& texcoordName, const uint32_t* corners,
                                                        size_t count, const GeometryLimits& limits,
                                                        const PrepareOptions& options = {});

// Vertices of the streams, kept or packed on write.
uint64_t VertexCount(const SurfaceGeometry& geometry);
// Whether the vertices carry extras.
bool HasExtras(const SurfaceGeometry& geometry);
// Writes vertices first .. first + count - 1 of each stream whose output is
// not null; extras are zero when the geometry has none. Safe on any thread.
void WriteVertices(const SurfaceGeometry& geometry, uint64_t first, uint64_t count, glm::vec3* positions,
                   PackedAttribute* attributes, PackedExtra* extras);

// Indices of the geometry, kept or read through vertexOfPoint.
uint64_t IndexCount(const SurfaceGeometry& geometry);
// Writes indices first .. first + count - 1, each plus `rebase`, kept or
// read through vertexOfPoint. Safe on any thread.
void WriteIndices(const SurfaceGeometry& geometry, uint64_t first, uint64_t count, uint32_t rebase, uint32_t* out);
// Whether the two geometries' indices are equal, however each keeps them.
bool SameIndices(const SurfaceGeometry& a, const SurfaceGeometry& b);

// The packing rules, exposed for the batch and skinning tests.
uint32_t PackNormal(const glm::vec3& normal);
uint32_t PackTangent(const glm::vec3& tangent, float handedness);

} // namespace vynengine
