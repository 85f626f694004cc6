// The Impl steps that sync hands to the data-path units (texture residency,
// geometry, batches), and the record rules that read prepared geometry.

#include "Picking.h"
#include "RendererImpl.h"
#include "SurfaceGeometry.h"
#include "ViewData.h"

namespace vynengine {

namespace {

// Shared by every pose-less skinned mesh.
const ScenePose& EmptyPose()
{
    // A function-local static is built on first use and outlives the callers, so handing out a
    // reference is fine.
    static const ScenePose empty;
    return empty;
}

} // namespace

// Requires surfaceGeometry and skin to be set, since both are dereferenced. The result is cached
// before the group's transform is applied, so a new pose needs another call while a new transform
// does not.
void Group::UpdateSkinnedBounds(const SceneMesh& mesh)
{
    const auto [center, halfExtent] =
        SkinnedBounds(surfaceGeometry->center, surfaceGeometry->extent, *skin, mesh.pose ? *mesh.pose : EmptyPose());
    skinnedBoundsValid = true;
    skinnedCenter = center;
    skinnedHalfExtent = halfExtent;
}

WorldBounds GroupWorldBounds(const Group& group)
{
    // Skinned bounds take priority, since a pose can carry the surface outside its rest bounds.
    if (group.skinnedBoundsValid) {
        return TransformBounds(group.transform, group.skinnedCenter, group.skinnedHalfExtent);
    }
    if (!group.surfaceGeometry) {
        // A group without geometry still gets bounds: a box of zero size placed by the group's
        // transform.
        return TransformBounds(group.transform, glm::vec3(0.0f), glm::vec3(0.0f));
    }
    return TransformBounds(group.transform, group.surfaceGeometry->center, group.surfaceGeometry->extent);
}

std::shared_ptr<vyncore::Texture> Renderer::Impl::EnsureTexture(const SceneTextureBinding& binding, int slot,
                                                                const ImageProvider& provider)
{
    return textures->EnsureTexture(binding, slot, provider);
}

void Renderer::Impl::Prefetch(const Scene& scene, const ImageProvider& provider,
                              const std::set<std::string>& materialPaths)
{
    // The material lookup is passed as a callback, so the texture unit can resolve instances
    // without knowing the Impl.
    textures->Prefetch(scene, provider, materialPaths,
                       [this](const SceneMaterial& material) { return FindMaterialInstance(material); });
}

bool Renderer::Impl::HasBatches() const
{
    return batches->HasBatches();
}

bool Renderer::Impl::PatchBatches(const std::vector<std::shared_ptr<Group>>& newGroups)
{
    return batches->Patch(newGroups);
}

void Renderer::Impl::BuildBindlessBatches(const std::vector<std::shared_ptr<Group>>& newGroups)
{
    batches->Build(newGroups, fallbackTexture);
}

// Searches previousScene, the state kept by sync, so hits match what was last synced and not later
// edits to the caller's scene.
std::vector<PickHit> Renderer::Impl::Pick(const glm::vec3& origin, const glm::vec3& direction,
                                          const std::set<std::string>& primPaths, const glm::mat4* frustum,
                                          CullStyle cullStyle, const std::vector<glm::vec4>& clipPlanes)
{
    uint64_t skipped = 0;
    std::vector<PickHit> hits =
        PickScene(previousScene, origin, direction, primPaths, frustum, &skipped, cullStyle, clipPlanes);
    // The stat is a running sum over picks and is left untouched when no triangle was skipped.
    if (skipped != 0) {
        stats["pickSkippedTriangles"] += static_cast<double>(skipped);
    }
    return hits;
}

// Const for callers even though the Impl's version updates stats, because constness does not reach
// through the _impl pointer.
std::vector<PickHit> Renderer::Pick(const glm::vec3& origin, const glm::vec3& direction,
                                    const std::set<std::string>& primPaths, const glm::mat4* frustum,
                                    CullStyle cullStyle, const std::vector<glm::vec4>& clipPlanes) const
{
    return _impl->Pick(origin, direction, primPaths, frustum, cullStyle, clipPlanes);
}

} // namespace vynengine
