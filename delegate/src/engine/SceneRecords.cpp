// Rules of the resident scene records: the corner hash, the key order, the
// group order and the skinned bounds.

#include "SceneRecords.h"

#include "vynengine/SkinData.h"

#include <algorithm>
#include <tuple>

namespace vynengine {

// The result depends on the order of the corners, and the product wraps modulo 2^64. An empty list
// gives the start value.
uint64_t CornerHash(const uint32_t* corners, size_t count)
{
    uint64_t h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < count; ++i) {
        h = (h ^ corners[i]) * 0x100000001B3ull;
    }
    return h;
}

uint64_t AllCornersHash(size_t count)
{
    // Six corners hash the words 0xFFFFFFFF, 6 and 0. The marker keeps this apart from a real
    // list, whose first word is a corner index below the corner count.
    const uint64_t words[] = {0xFFFFFFFFull, uint64_t(count) & 0xFFFFFFFFull, uint64_t(count) >> 32};
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint64_t word : words) {
        h = (h ^ word) * 0x100000001B3ull;
    }
    return h;
}

bool GeometryKey::operator<(const GeometryKey& other) const
{
    // Both ties must name the same fields in the same order. A field left out would make two
    // different keys equal, and their groups would share one geometry.
    return std::tie(geometry, texcoordNames[0], texcoordNames[1], cornerHash, tangents, extras, colorName) <
           std::tie(other.geometry, other.texcoordNames[0], other.texcoordNames[1], other.cornerHash, other.tangents,
                    other.extras, other.colorName);
}

void SortGroups(std::vector<std::shared_ptr<Group>>& groups)
{
    // Stability matters: groups of one material keep their incoming order, so an unchanged scene
    // sorts to the same list and _SyncBatches can keep its batches.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const std::shared_ptr<Group>& a, const std::shared_ptr<Group>& b) {
                         return a->materialPath < b->materialPath;
                     });
}

std::pair<glm::vec3, glm::vec3> SkinnedBounds(const glm::vec3& restCenter, const glm::vec3& restHalfExtent,
                                              const HdTavikSkinData& skin, const ScenePose& pose)
{
    const glm::vec3 padding(skin.boundsPadding);
    const glm::vec3 restMin = restCenter - restHalfExtent - padding;
    const glm::vec3 restMax = restCenter + restHalfExtent + padding;
    glm::vec3 lo(1e30f);
    glm::vec3 hi(-1e30f);
    if (skin.numInfluencesPerComponent > 0) {
        for (uint32_t joint : skin.boundsJoints) {
            // The pose may have fewer matrices than the skin has joints; such joints add nothing
            // to the box.
            if (joint >= pose.jointMatrices.size()) {
                continue;
            }
            const glm::mat4& m = pose.jointMatrices[joint];
            // The bits of the number pick the corner: 5 is binary 101, which means maximum x,
            // minimum y and maximum z.
            for (int corner = 0; corner < 8; ++corner) {
                const glm::vec3 p((corner & 1) ? restMax.x : restMin.x, (corner & 2) ? restMax.y : restMin.y,
                                  (corner & 4) ? restMax.z : restMin.z);
                // No perspective division: joint matrices are affine.
                const glm::vec3 posed = glm::vec3(m[0]) * p.x + glm::vec3(m[1]) * p.y + glm::vec3(m[2]) * p.z +
                                        glm::vec3(m[3]);
                lo = glm::min(lo, posed);
                hi = glm::max(hi, posed);
            }
        }
    }
    // With no joint applied lo is still 1e30 and hi -1e30, so the test fails and the padded rest
    // box is used.
    if (!(lo.x <= hi.x)) {
        lo = restMin;
        hi = restMax;
    }
    return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

} // namespace vynengine
