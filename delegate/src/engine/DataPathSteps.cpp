// The Impl steps that sync hands to the data-path units (texture residency,
// geometry, batches), and the record rules that read prepared geometry.

#include "RendererImpl.h"
#include "SurfaceGeometry.h"
#include "ViewData.h"

namespace vynengine {

namespace {

// Shared by every pose-less skinned mesh.
const ScenePose& EmptyPose()
{
    static const ScenePose empty;
    return empty;
}

} // namespace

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
    if (group.skinnedBoundsValid) {
        return TransformBounds(group.transform, group.skinnedCenter, group.skinnedHalfExtent);
    }
    if (!group.surfaceGeometry) {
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
    textures->Prefetch(scene, provider, materialPaths,
                       [this](const SceneMaterial& material) { return FindMaterialInstance(material); });
}

} // namespace vynengine
