#pragma once
// The heavy, immutable payloads of the scene records (SceneRecords.h):
// triangulated mesh geometry, skinning inputs, skinning poses and curve
// geometry. Built by the mesh and curve syncs (MeshGeometry.h, MeshSkinning.h),
// published once as shared pointers and never changed afterwards, so records,
// snapshots and the engine share them without copies or locks.
//
// These are the delegate's own types; the engine adapter is the one place
// that converts them to the engine's scene description (vynengine::SceneGeometry,
// vynengine::ScenePose, vynengine::SceneCurveGeometry; EngineSceneConversion.h).

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <pxr/tf/pxr.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vynengine::material {
// The MaterialX document of one material, made by the material conversion;
// records only hold and copy the pointer.
struct MaterialSource;
} // namespace vynengine::material

namespace pxr {

// Triangulated geometry of one mesh. Triangles index the authored points;
// normals and texture coordinates are stored per triangle corner (three per
// triangle, aligned with `indices`), so every primvar interpolation becomes
// plain per-corner data.
struct HdTavikSceneGeometry {
    std::vector<glm::vec3> positions;     // one per authored point
    std::vector<glm::vec3> normals;       // authored normals as read; smooth per-point normals for skinned meshes
    std::vector<glm::vec3> cornerNormals; // 3 per triangle
    std::vector<glm::vec4> auxVec4A;      // left to the engine
    std::vector<glm::vec4> auxVec4B;      // left to the engine
    std::vector<glm::vec2> auxTexcoords;  // left to the engine
    std::vector<uint32_t> indices;        // 3 point indices per triangle, all below positions.size()
    std::vector<uint32_t> triangleFaces;  // authored face of each triangle
    // Two-component float primvars by name, 3 values per triangle, v flipped.
    std::map<std::string, std::vector<glm::vec2>> texcoordSets;
    bool generatedNormals = false;        // `normals` were made from the points (none authored)
    // Three- and four-component float primvars other than points and
    // normals by name, as rgba: one value when constant, else 3 per triangle.
    std::map<std::string, std::vector<glm::vec4>> colorSets;
};

// What stays fixed while a skeleton moves: influences, bind transform and
// blend-shape offsets of one skinned mesh, for one geometry.
struct HdTavikSkinData {
    std::vector<glm::vec2> influences;          // accepted (joint, weight) pairs in input order
    int32_t numInfluencesPerComponent = 0;      // 0 when the influences were rejected
    bool hasConstantInfluences = false;         // one influence set for every point
    std::vector<glm::vec4> blendShapeOffsets;   // xyz offset, w shape index
    std::vector<glm::ivec2> blendShapeRanges;   // clamped [begin, end) into blendShapeOffsets
    std::vector<uint32_t> usedJoints;           // ascending, unique; joints of non-zero weights
    float maxBlendShapeOffset = 0.0f;           // largest summed offset length of one range
    float geomBindXform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // row by row
};

// One skinning pose: a matrix per joint and the blend-shape weights.
struct HdTavikScenePose {
    std::vector<glm::mat4> jointMatrices;
    std::vector<float> blendShapeWeights;
};

// Points, per-point colours and curve vertex counts of one basis-curves prim.
struct HdTavikSceneCurveGeometry {
    std::vector<glm::vec3> points;
    std::vector<glm::vec3> colors;
    std::vector<int32_t> curveVertexCounts;
};

} // namespace pxr
