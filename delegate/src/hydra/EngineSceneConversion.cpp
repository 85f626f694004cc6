/*
 * Turns the delegate's scene snapshot into the engine's scene, one kind of object at a time.
 * Convert compares each snapshot counter with the value kept in _seen, rebuilds or patches the
 * kinds that differ, and hands the counter on as the scene's version. Geometry, skins, poses and
 * curves pass through _Lookup, so rebuilding a map still yields the same converted objects for
 * payloads that did not change. The mesh pass has to run before the transform and pose passes
 * because it does their work too. _Prune comes last and drops the conversions of freed payloads.
 */
#include "EngineSceneConversion.h"

#include <vynengine/MaterialSystem.h>
#include <vynengine/SkinData.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace pxr {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// These values index _seen, so the two must be kept in step. A new kind needs a longer array and
// its own all-ones start value; a slot left at 0 would miss a counter that is also 0.
enum _Kind { _Scene, _Lights, _Meshes, _Materials, _Subsets, _Transforms, _Poses };

// The values of a per-corner stream by point when every corner of a point
// carries the same bits (vertex-interpolated primvars expanded per corner);
// points no corner uses get zero. Empty when the stream really varies per
// corner or does not match the triangles.
template <typename T>
std::vector<T> _PerPointValues(std::vector<T> const& cornerValues, std::vector<uint32_t> const& triangles,
                               size_t pointCount)
{
    if (cornerValues.size() != triangles.size() || triangles.empty()) {
        return {};
    }
    std::vector<T> values(pointCount, T(0));
    // A separate mark is needed because zero is also a valid value for a point.
    std::vector<uint8_t> seen(pointCount, 0);
    // Triangles {0,1,2, 2,1,3} with corner values a,b,c,c,b,d give the points a,b,c,d. If the
    // fourth value were not c, point 2 would have two values and the result would be empty.
    for (size_t c = 0; c < triangles.size(); ++c) {
        uint32_t const p = triangles[c];
        // One index beyond the points gives up the whole stream, not just that corner.
        if (p >= pointCount) {
            return {};
        }
        if (!seen[p]) {
            values[p] = cornerValues[c];
            seen[p] = 1;
        } else if (std::memcmp(&values[p], &cornerValues[c], sizeof(T)) != 0) {
            // Bits are compared, not numbers: 0.0 and -0.0 count as different, while two NaNs with
            // the same bits count as equal.
            return {};
        }
    }
    return values;
}

// Whether every corner's normal is the bits of its point's normal.
bool _CornerNormalsArePointNormals(HdTavikSceneGeometry const& in)
{
    if (in.cornerNormals.size() != in.indices.size() || in.normals.size() != in.positions.size()) {
        return false;
    }
    for (size_t c = 0; c < in.indices.size(); ++c) {
        if (std::memcmp(&in.cornerNormals[c], &in.normals[in.indices[c]], sizeof(glm::vec3)) != 0) {
            return false;
        }
    }
    return true;
}

// Streams that are per point in fact travel per point: the engine then
// prepares the mesh without welding corners. What it draws is the same.
std::shared_ptr<vynengine::SceneGeometry const> _ConvertGeometry(HdTavikSceneGeometry const& in)
{
    auto out = std::make_shared<vynengine::SceneGeometry>();
    out->positions = in.positions;
    // Per-point normals only; per-corner ones travel as corner normals.
    if (in.normals.size() == in.positions.size()) {
        out->normals = in.normals;
    }
    // Missing corner normals fail the size test inside, and copying the empty vector then changes
    // nothing.
    if (!_CornerNormalsArePointNormals(in)) {
        out->cornerNormals = in.cornerNormals;
    }
    out->generatedNormals = in.generatedNormals;
    out->tangents = in.auxVec4A;
    out->cornerTangents = in.auxVec4B;
    out->texcoords = in.auxTexcoords;
    out->triangles = in.indices;
    out->triangleFaces.assign(in.triangleFaces.begin(), in.triangleFaces.end());
    // An "st" set becomes the per-point texture coordinates only if none are there yet and it
    // collapses to points; otherwise it is kept per corner under its name. A set that collapsed is
    // not stored a second time as a primvar.
    auto const addTexcoordSet = [&](std::string const& name, std::vector<glm::vec2> const& set) {
        if (name == "st" && out->texcoords.empty()) {
            out->texcoords = _PerPointValues(set, in.indices, in.positions.size());
            if (!out->texcoords.empty()) {
                return;
            }
        }
        out->primvars.emplace(name, set);
    };
    // These go before the colour sets, so a real two-float "st" gets the first chance at the
    // per-point slot.
    for (auto const& [name, set] : in.texcoordSets) {
        addTexcoordSet(name, set);
    }
    // The scene's colour sets are its three- and four-float primvars; those
    // the alias table names texture-coordinate sets ("UVW", a three-float
    // "st") are texture coordinates, their first two components per corner.
    auto const& aliases = vynengine::material::PrimvarAliases();
    for (auto const& [name, set] : in.colorSets) {
        auto const alias = aliases.find(name);
        // A name the table does not know remains a colour.
        bool const texcoords = alias != aliases.end() && (alias->second == 0 || alias->second == 1);
        if (!texcoords) {
            out->colors.emplace(name, set);
        } else if (in.texcoordSets.count(name) == 0) {
            // A set with a single value is constant and is spread over the corners: 12 triangles
            // turn one value into 36, the length _PerPointValues asks for. If a two-float set
            // already has this name, the colour set is dropped instead.
            std::vector<glm::vec2> corners(set.size() == 1 ? in.indices.size() : set.size());
            for (size_t c = 0; c < corners.size(); ++c) {
                glm::vec4 const& value = set.size() == 1 ? set.front() : set[c];
                corners[c] = glm::vec2(value.x, value.y);
            }
            addTexcoordSet(name, corners);
        }
    }
    return out;
}

// The element types of the two records differ, so the vectors are rebuilt component by component,
// keeping their order and length.
std::shared_ptr<::HdTavikSkinData const> _ConvertSkin(HdTavikSkinData const& in)
{
    auto out = std::make_shared<::HdTavikSkinData>();
    out->influences.reserve(in.influences.size());
    for (glm::vec2 const& influence : in.influences) {
        out->influences.emplace_back(influence.x, influence.y);
    }
    out->numInfluencesPerComponent = in.numInfluencesPerComponent;
    out->hasConstantInfluences = in.hasConstantInfluences;
    out->blendShapeOffsets.reserve(in.blendShapeOffsets.size());
    for (glm::vec4 const& offset : in.blendShapeOffsets) {
        out->blendShapeOffsets.push_back({offset.x, offset.y, offset.z, offset.w});
    }
    out->blendShapeOffsetRanges.reserve(in.blendShapeRanges.size());
    for (glm::ivec2 const& range : in.blendShapeRanges) {
        out->blendShapeOffsetRanges.emplace_back(range.x, range.y);
    }
    out->boundsJoints = in.usedJoints;
    out->boundsPadding = in.maxBlendShapeOffset;
    // The engine's skin record has no geometry bind transform: every pose's
    // joint matrices carry it (HdTavikBuildScenePose).
    return out;
}

// Poses are payloads of their own, so a new pose costs one small conversion while the mesh's
// cached geometry and skin stay as they are.
std::shared_ptr<vynengine::ScenePose const> _ConvertPose(HdTavikScenePose const& in)
{
    auto out = std::make_shared<vynengine::ScenePose>();
    out->jointMatrices = in.jointMatrices;
    out->blendShapeWeights = in.blendShapeWeights;
    return out;
}

std::shared_ptr<vynengine::SceneCurveGeometry const> _ConvertCurve(HdTavikSceneCurveGeometry const& in)
{
    auto out = std::make_shared<vynengine::SceneCurveGeometry>();
    out->points = in.points;
    out->colors = in.colors;
    out->curveVertexCounts = in.curveVertexCounts;
    return out;
}

} // namespace

// Domes become kind 2 and distant lights kind 0, whatever their cone angle. Any other type is kind
// 3 when its cone is narrower than 180 degrees and kind 1 otherwise.
vynengine::SceneLight HdTavikConvertLight(HdTavikLightData const& light)
{
    vynengine::SceneLight out;
    if (light.type == TfToken("domeLight")) {
        out.kind = 2;
    } else if (light.type == TfToken("distantLight")) {
        out.kind = 0;
    } else {
        out.kind = light.coneAngle < 180.0f ? 3 : 1;
    }
    out.transform = light.transform;
    out.cameraLight = light.cameraLight;
    out.color = light.color;
    out.intensity = light.intensity;
    out.exposure = light.exposure;
    if (out.kind == 3) {
        out.outerConeAngle = light.coneAngle * kDegreesToRadians;
        // Clamping keeps the inner angle between 0 and the outer one. A 60 degree cone with
        // softness 0.25 has an outer angle of about 1.047 and an inner one of 0.75 times that,
        // about 0.785 radians; softness 0 makes the two equal.
        out.innerConeAngle = (1.0f - std::clamp(light.coneSoftness, 0.0f, 1.0f)) * out.outerConeAngle;
    }
    // A distant light's size is its angular diameter in degrees.
    out.radius = out.kind == 0 ? light.size * kDegreesToRadians : light.size;
    // A texture path on any other kind of light is ignored.
    if (out.kind == 2) {
        out.texture.file = light.texturePath;
    }
    out.visible = light.visible;
    out.castsShadow = light.castsShadow;
    // Depends on the cone as well as the type: a disk light with a 180 degree cone is kind 1 and
    // is not marked.
    out.planarEmitter = out.kind == 3 && (light.type == TfToken("diskLight") || light.type == TfToken("rectLight"));
    return out;
}

// Converts a payload on first sight and afterwards returns the same object, keyed by the payload's
// address. A payload must therefore not be edited in place, since its old conversion would still
// be returned; a change has to arrive as a new object. A null source, such as the skin of a rigid
// mesh, gives null.
template <class Engine, class Source, class Fn>
std::shared_ptr<Engine const> HdTavikEngineSceneConverter::_Lookup(
    std::unordered_map<void const*, _Cached<Engine>>& cache, std::shared_ptr<Source> const& source, Fn&& convert)
{
    if (!source) {
        return nullptr;
    }
    auto it = cache.find(source.get());
    // An expired entry under the same address belongs to a freed payload.
    if (it != cache.end() && !it->second.source.expired()) {
        return it->second.converted;
    }
    std::shared_ptr<Engine const> converted = convert(*source);
    // Assigning matters when a new payload reuses a freed one's address: a plain emplace would
    // keep the expired entry, and every later call would convert again.
    cache.insert_or_assign(source.get(), _Cached<Engine>{std::weak_ptr<void const>(source), converted});
    return converted;
}

// Without this the cache would keep the converted copies of freed payloads alive. The scene holds
// references of its own, so erasing an entry does not take an object away from it.
void HdTavikEngineSceneConverter::_Prune()
{
    auto prune = [](auto& cache) {
        std::erase_if(cache, [](auto const& entry) { return entry.second.source.expired(); });
    };
    prune(_geometries);
    prune(_skins);
    prune(_poses);
    prune(_curves);
}

// Counters are compared for equality only, so any different value triggers a pass. With all
// counters still at their start values the first call normally returns 5: meshes, curves,
// materials, subsets and lights, with transforms and poses covered by the mesh pass.
int HdTavikEngineSceneConverter::Convert(HdTavikSceneSnapshot const& snapshot)
{
    int converted = 0;
    if (snapshot.geometryChanges != _seen[_Meshes]) {
        _scene.meshes.clear();
        for (auto const& [path, mesh] : snapshot.meshes) {
            vynengine::SceneMesh out;
            out.geometry = _Lookup(_geometries, mesh.geometry, _ConvertGeometry);
            out.skin = _Lookup(_skins, mesh.skin, _ConvertSkin);
            out.pose = _Lookup(_poses, mesh.pose, _ConvertPose);
            out.version = mesh.version;
            out.materialPath = mesh.materialPath.GetString();
            // Set on instance copies only: the prototype the copy came from.
            out.sourcePath = mesh.instancerPath.IsEmpty() ? std::string() : mesh.primPath.GetString();
            out.transform = mesh.transform;
            out.displayColor = mesh.displayColor;
            out.visible = mesh.visible;
            out.selected = mesh.selected;
            out.doubleSided = mesh.doubleSided;
            out.primId = mesh.primId;
            out.instanceId = mesh.instanceId;
            // The hint only saves time when paths arrive in order; a path out of order still lands
            // in its right place.
            _scene.meshes.emplace_hint(_scene.meshes.end(), path.GetString(), std::move(out));
        }
        _scene.meshesVersion = _seen[_Meshes] = snapshot.geometryChanges;
        // Taking over these two counters as well makes the passes below skip. If geometryChanges
        // and transformUpdates both moved, there is one rebuild and it counts once.
        _scene.transformsVersion = _seen[_Transforms] = snapshot.transformUpdates;
        _scene.posesVersion = _seen[_Poses] = snapshot.poseUpdates;
        ++converted;
    }
    // Overwrites transforms and neither adds nor removes meshes, so a mesh that appears or
    // disappears must also move geometryChanges.
    if (snapshot.transformUpdates != _seen[_Transforms]) {
        for (auto const& [path, mesh] : snapshot.meshes) {
            auto const it = _scene.meshes.find(path.GetString());
            if (it != _scene.meshes.end()) {
                it->second.transform = mesh.transform;
            }
        }
        _scene.transformsVersion = _seen[_Transforms] = snapshot.transformUpdates;
        ++converted;
    }
    if (snapshot.poseUpdates != _seen[_Poses]) {
        for (auto const& [path, mesh] : snapshot.meshes) {
            if (!mesh.skin) {
                continue;
            }
            auto const it = _scene.meshes.find(path.GetString());
            if (it != _scene.meshes.end()) {
                // A skinned mesh that has lost its pose gets null here, which clears the old one.
                it->second.pose = _Lookup(_poses, mesh.pose, _ConvertPose);
            }
        }
        _scene.posesVersion = _seen[_Poses] = snapshot.poseUpdates;
        ++converted;
    }
    // Curves have no version of their own: any store change rebuilds them.
    if (snapshot.version != _seen[_Scene]) {
        _scene.curves.clear();
        for (auto const& [path, curve] : snapshot.curves) {
            // A curve without geometry is left out, whereas a mesh without geometry stays in its
            // map with a null pointer.
            if (!curve.geometry) {
                continue;
            }
            vynengine::SceneCurve out;
            out.geometry = _Lookup(_curves, curve.geometry, _ConvertCurve);
            out.transform = curve.transform;
            out.visible = curve.visible;
            _scene.curves.emplace_hint(_scene.curves.end(), path.GetString(), std::move(out));
        }
        _scene.curvesVersion = _seen[_Scene] = snapshot.version;
        ++converted;
    }
    if (snapshot.materialChanges != _seen[_Materials]) {
        _scene.materials.clear();
        for (auto const& [path, material] : snapshot.materials) {
            vynengine::SceneMaterial out;
            // One changed material rebuilds the whole map, so each entry carries its own version
            // to tell the changed ones from the rest.
            out.version = material.version;
            out.baseColor = material.baseColor;
            out.emissive = material.emissive;
            out.roughness = material.roughness;
            out.metallic = material.metallic;
            out.opacity = material.opacity;
            out.opacityThreshold = material.opacityThreshold;
            out.hasSurface = material.hasSurface;
            out.source = material.source;
            _scene.materials.emplace_hint(_scene.materials.end(), path.GetString(), std::move(out));
        }
        _scene.materialsVersion = _seen[_Materials] = snapshot.materialChanges;
        ++converted;
    }
    // Subsets have a counter of their own, so a new material on a subset can arrive without the
    // mesh map being rebuilt.
    if (snapshot.subsetChanges != _seen[_Subsets]) {
        _scene.subsets.clear();
        for (auto const& [path, subset] : snapshot.subsets) {
            vynengine::SceneSubset out;
            out.materialPath = subset.materialPath.GetString();
            out.faces = subset.indices;
            out.version = subset.version;
            _scene.subsets.emplace_hint(_scene.subsets.end(), path.GetString(), std::move(out));
        }
        _scene.subsetsVersion = _seen[_Subsets] = snapshot.subsetChanges;
        ++converted;
    }
    // Light records are converted afresh each time, without a cache.
    if (snapshot.lightChanges != _seen[_Lights]) {
        _scene.lights.clear();
        for (auto const& [path, light] : snapshot.lights) {
            _scene.lights.emplace_hint(_scene.lights.end(), path.GetString(), HdTavikConvertLight(light));
        }
        _scene.lightsVersion = _seen[_Lights] = snapshot.lightChanges;
        ++converted;
    }
    // An unchanged snapshot costs only the seven comparisons above and skips the walk through the
    // caches.
    if (converted > 0) {
        _Prune();
    }
    return converted;
}

} // namespace pxr
