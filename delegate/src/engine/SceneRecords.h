#pragma once
// The resident scene records: what the engine keeps between two Syncs about
// everything it put on the GPU, so the next Sync can tell what changed.
//
// Scene synchronisation (SceneSync.cpp) creates and replaces all of them on
// the rendering thread; batching, picking, skinning and frame recording read
// them. Groups are held by shared pointers from the group list, the mesh
// records and frames in flight; the geometry cache holds weak references.

#include "MaterialBlock.h"
#include "SurfaceGeometry.h"
#include "vynengine/MaterialSystem.h"
#include "vynengine/Scene.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vyncore {
class Texture;
}

namespace vynengine {

struct SkinSet; // SkinningPass.h: the group's "skin" set, made by UploadSkins

// One run of triangles of one mesh that share a material. Never shared
// between meshes. Of the identity fields only `transform` changes after the
// group was built; the skin fields are written by the skin upload and the
// skinned bounds by UpdateSkinnedBounds.
struct Group {
    std::string meshPath;
    std::string materialPath;      // may be empty
    uint64_t materialVersion = 0;  // 0 when the scene has no such material
    bool materialHasSurface = false;
    bool vertexColour = false; // the constant material shows the vertex colour (MaterialBlock::kVertexColour)
    std::shared_ptr<const material::GeneratedMaterial> materialInstance;
    std::shared_ptr<SurfaceGeometry> surfaceGeometry;
    // Constant materials: the resident texture of each slot naming a file.
    std::array<std::shared_ptr<vyncore::Texture>, 6> slotTextures{};
    MaterialBlock materialBlock;
    // Parallel to materialBlock.textures.
    std::vector<std::shared_ptr<vyncore::Texture>> materialTextures;
    glm::mat4 transform{1.0f}; // objectToWorld
    bool selected = false;
    bool visible = true;
    bool doubleSided = false;
    int32_t instanceId = 0;
    int32_t primId = -1;
    std::shared_ptr<SkinSet> skinSet;
    std::shared_ptr<const HdTavikSkinData> skin;
    std::array<uint8_t, 64> skinningConstants{};
    bool skinnedBoundsValid = false;
    glm::vec3 skinnedCenter{0.0f};     // object space
    glm::vec3 skinnedHalfExtent{0.0f};

    // Posed object-space bounds of a skinned group from the mesh's pose (an
    // empty pose when it has none). Requires surfaceGeometry and skin.
    void UpdateSkinnedBounds(const SceneMesh& mesh);
};

// What a mesh's groups were built from.
struct MeshRecord {
    std::shared_ptr<const SceneGeometry> geometry; // compared by identity
    std::string materialPath;
    uint64_t version = 0;
    std::map<std::string, uint64_t> subsetVersions; // subsets that counted
    std::vector<std::shared_ptr<Group>> groups;     // in material-path order
};

// Identity of a prepared surface geometry. Ordered by geometry address, then
// the texcoord names (byte-wise), then the corner hash.
struct GeometryKey {
    uint64_t cornerHash = 0;
    // First: the texcoord primvar the preparation uses. Second: the primvar
    // of texture slot 1 of a constant material; for a generated one the
    // second set its vertices carry (empty without extras).
    std::array<std::string, 2> texcoordNames;
    const SceneGeometry* geometry = nullptr;
    bool tangents = true; // the bound material reads tangents
    bool extras = false;  // the vertices carry a second set and a colour
    std::string colorName; // the colour set of the extras

    bool operator<(const GeometryKey& other) const;
};

// One geometry to prepare in one Sync. Each geometry worker writes only the
// `result` and `corners` of its own job.
struct GeometryJob {
    GeometryKey key;
    std::shared_ptr<const SceneGeometry> geometry;
    std::array<std::string, 2> texcoordNames;
    std::vector<uint32_t> corners; // three per triangle
    bool allCorners = false;       // corners empty: every corner in order
    PrepareOptions options; // the extras' names are the key's
    std::vector<Group*> waitingGroups;
    std::shared_ptr<SurfaceGeometry> result;
};

// FNV-1a style hash of a corner list: start 0x14650FB0739D0383, then
// h = (h ^ c) * 0x100000001B3 per corner.
uint64_t CornerHash(const uint32_t* corners, size_t count);
// Stands for the list of all `count` corners in order without making it:
// the same start and step over a marker word and the count.
uint64_t AllCornersHash(size_t count);

// Posed bounds of a skinned group: the rest box (centre, half extent)
// padded by the skin's boundsPadding, transformed by each bounds joint that
// the pose has a matrix for; the padded rest box when no joint applies.
// Returns (centre, half extent).
std::pair<glm::vec3, glm::vec3> SkinnedBounds(const glm::vec3& restCenter, const glm::vec3& restHalfExtent,
                                              const HdTavikSkinData& skin, const ScenePose& pose);

// Stable sort by materialPath (byte-wise ascending): the order batching takes
// groups in, so groups of one material are neighbours.
void SortGroups(std::vector<std::shared_ptr<Group>>& groups);

} // namespace vynengine
