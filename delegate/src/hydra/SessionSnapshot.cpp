// HdTavikSession::GetSceneSnapshot and the instance expansion behind it.
//
// The engine draws plain meshes only, so every stored instancer becomes one
// mesh entry per instance and per prototype mesh, and the prototype meshes
// themselves (those with a non-empty instancedBy) are dropped. The expanded
// map is cached and rebuilt only when a mesh or instancer record changed;
// the fast paths that would make it stale are refused while instancers exist.
//
// Matrices are in glm's column-vector convention: in A * B, B applies first.

#include "Session.h"

#include <algorithm>
#include <string>
#include <vector>

namespace pxr {

namespace {

// One instance of an instancer: its composed matrix, instance number and the
// outer instancers' levels (shared by every instance of one outer instance).
struct _Instance {
    glm::mat4 matrix;
    int32_t index;
    std::shared_ptr<HdTavikInstancerContext const> outer;
};

using _InstancerMap = std::map<SdfPath, HdTavikInstancerData>;

// The instances of prototype `prototype` of the instancer at `path`, outer
// instances first. `depth` counts nesting; it never reaches the number of
// instancers unless instancers instance each other, so a cycle yields nothing.
std::vector<_Instance> _Instances(_InstancerMap const& instancers, SdfPath const& path,
                                  HdTavikInstancerData const& instancer, size_t prototype, size_t depth)
{
    std::vector<_Instance> result;
    if (depth >= instancers.size() || !instancer.visible) {
        return result;
    }

    // Parent instance transforms: identity at the top, else every instance of
    // every parent prototype that contains this instancer.
    struct Parent {
        glm::mat4 matrix;
        std::shared_ptr<HdTavikInstancerContext const> context;
    };
    std::vector<Parent> parents;
    if (instancer.instancedBy.empty()) {
        parents.push_back({glm::mat4(1.0f), nullptr});
    } else {
        for (SdfPath const& parentPath : instancer.instancedBy) {
            auto parent = instancers.find(parentPath);
            if (parent == instancers.end()) {
                continue;
            }
            for (size_t k = 0; k < parent->second.prototypes.size(); ++k) {
                if (!path.HasPrefix(parent->second.prototypes[k])) {
                    continue;
                }
                for (_Instance const& outer : _Instances(instancers, parentPath, parent->second, k, depth + 1)) {
                    auto context = std::make_shared<HdTavikInstancerContext>();
                    if (outer.outer) {
                        *context = *outer.outer;
                    }
                    context->emplace_back(parentPath, outer.index);
                    parents.push_back({outer.matrix, std::move(context)});
                }
            }
        }
    }

    // Explicit index list of this prototype, or every instance transform.
    std::vector<int32_t> allIndices;
    std::vector<int32_t> const* indices = nullptr;
    if (prototype < instancer.instanceIndices.size()) {
        indices = &instancer.instanceIndices[prototype];
    } else {
        allIndices.resize(instancer.instanceTransforms.size());
        for (size_t i = 0; i < allIndices.size(); ++i) {
            allIndices[i] = static_cast<int32_t>(i);
        }
        indices = &allIndices;
    }

    glm::mat4 const identity(1.0f);
    result.reserve(parents.size() * indices->size());
    for (Parent const& parent : parents) {
        glm::mat4 const composed = parent.matrix * instancer.transform;
        for (int32_t idx : *indices) {
            if (idx < 0) {
                continue;
            }
            size_t const i = static_cast<size_t>(idx);
            // Numbers past the end of the mask stay visible.
            if (i < instancer.mask.size() && !instancer.mask[i]) {
                continue;
            }
            glm::mat4 const& local = i < instancer.instanceTransforms.size() ? instancer.instanceTransforms[i] : identity;
            result.push_back({composed * local, idx, parent.context});
        }
    }
    return result;
}

bool _Lists(VtArray<SdfPath> const& paths, SdfPath const& path)
{
    return std::find(paths.cbegin(), paths.cend(), path) != paths.cend();
}

void _ErasePrototypes(std::map<SdfPath, HdTavikMeshData>* meshes)
{
    std::erase_if(*meshes, [](auto const& entry) { return !entry.second.instancedBy.empty(); });
}

} // namespace

HdTavikSceneSnapshot HdTavikSession::GetSceneSnapshot() const
{
    std::lock_guard lock(_sceneMutex);
    HdTavikSceneSnapshot snapshot;
    snapshot.subsets = _subsets;
    snapshot.materials = _materials;
    snapshot.lights = _lights;

    if (!_instancers.empty()) {
        if (_expandedMeshesStamp != _geometryChanges) {
            // Built beside the old cache, which dies last: its keys keep the
            // instance paths and names alive, so rebuilding them is a lookup.
            std::map<SdfPath, HdTavikMeshData> expanded = _meshes;
            _ErasePrototypes(&expanded);
            _AppendInstancedMeshesLocked(&expanded);
            _expandedMeshes.swap(expanded);
            _expandedMeshesStamp = _geometryChanges;
        }
        snapshot.meshes = _expandedMeshes;
    } else {
        // The stamp stays: the next instancer upsert moves the counter anyway.
        _expandedMeshes.clear();
        snapshot.meshes = _meshes;
        _ErasePrototypes(&snapshot.meshes);
    }

    snapshot.curves = _curves;
    snapshot.cameras = _cameras;
    snapshot.activeCamera = _activeCameraPath;
    snapshot.renderSettings = _activeRenderSettings;
    snapshot.version = _sceneVersion;
    snapshot.lightChanges = _lightChanges;
    snapshot.geometryChanges = _geometryChanges;
    snapshot.materialChanges = _materialChanges;
    snapshot.subsetChanges = _subsetChanges;
    snapshot.transformUpdates = _transformUpdates;
    snapshot.poseUpdates = _poseUpdates;
    return snapshot;
}

void HdTavikSession::_AppendInstancedMeshesLocked(std::map<SdfPath, HdTavikMeshData>* out) const
{
    for (auto const& [instancerPath, instancer] : _instancers) {
        for (size_t p = 0; p < instancer.prototypes.size(); ++p) {
            SdfPath const& root = instancer.prototypes[p];
            if (root.IsEmpty()) {
                continue;
            }
            // Stored meshes at or below the prototype root are contiguous in
            // path order.
            auto first = _meshes.lower_bound(root);
            auto last = first;
            while (last != _meshes.end() && last->first.HasPrefix(root)) {
                ++last;
            }
            if (first == last) {
                continue;
            }

            std::vector<_Instance> const instances = _Instances(_instancers, instancerPath, instancer, p, 0);
            size_t meshOrdinal = 0;
            for (auto it = first; it != last; ++it) {
                HdTavikMeshData const& mesh = it->second;
                bool const listsInstancers = !mesh.instancedBy.empty();
                // A mesh that another instancer instances is not ours.
                if (listsInstancers && !_Lists(mesh.instancedBy, instancerPath)) {
                    continue;
                }
                for (size_t j = 0; j < instances.size(); ++j) {
                    HdTavikMeshData entry = mesh;
                    entry.transform = instances[j].matrix * mesh.transform;
                    entry.version = _sceneVersion;
                    entry.instancerPath = instancerPath;
                    entry.instanceId = listsInstancers ? static_cast<int32_t>(j) : instances[j].index;
                    entry.instanceNumber = instances[j].index;
                    entry.outerInstancers = instances[j].outer;
                    std::string const name = "instance_" + std::to_string(p) + "_" + std::to_string(entry.instanceId) +
                                             "_" + std::to_string(meshOrdinal);
                    out->insert_or_assign(instancerPath.AppendChild(TfToken(name)), std::move(entry));
                }
                ++meshOrdinal;
            }
        }
    }
}

} // namespace pxr
