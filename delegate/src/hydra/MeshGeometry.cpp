// Full build and points update of mesh geometry (MeshGeometry.h).
//
// Phases of the full build: read points and normals; fan-triangulate the
// faces (any malformed face clears every triangle); smooth normals when
// asked for; corners (point, face, face-vertex) aligned with the
// triangles; corner normals; texture-coordinate sets.

#include "MeshGeometry.h"

#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3d.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/tf/staticTokens.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <cstdint>

namespace pxr {

TF_DEFINE_PRIVATE_TOKENS(_tokens,
    (points)
    (normals)
    (constant)
    (uniform)
    (faceVarying)
    (leftHanded)
    (displayOpacity)
    (none)
    (bilinear)
);

namespace {

// PerPoint stands for one value per point and is also the fallback for interpolations without
// their own case.
enum class _Interpolation { Constant, Uniform, FaceVarying, PerPoint };

_Interpolation _ToInterpolation(TfToken const& token)
{
    if (token == _tokens->constant) {
        return _Interpolation::Constant;
    }
    if (token == _tokens->uniform) {
        return _Interpolation::Uniform;
    }
    if (token == _tokens->faceVarying) {
        return _Interpolation::FaceVarying;
    }
    // Vertex and varying values both land here, as does an unknown or empty token.
    return _Interpolation::PerPoint;
}

// One emitted triangle corner. 64-bit, like the running face offset, so that
// counts near the int range cannot wrap.
struct _Corner {
    int64_t point;
    int64_t face;
    int64_t faceVertex;
};

// For two quads with indices 0 1 2 3 and 1 4 5 2, the corner at point 4 has face 1 and face-vertex
// 5, so it reads element 0, 1, 5 or 4 for constant, uniform, face-varying or per-point data. The
// result is not checked against the array's size; callers must do that.
int64_t _ElementIndex(_Interpolation interpolation, _Corner const& corner)
{
    switch (interpolation) {
    case _Interpolation::Constant: return 0;
    case _Interpolation::Uniform: return corner.face;
    case _Interpolation::FaceVarying: return corner.faceVertex;
    case _Interpolation::PerPoint: break;
    }
    return corner.point;
}

// The first primvar of that name wins; null when there is none.
HdTavikPrimvar const* _Find(HdTavikPrimvarList const& primvars, TfToken const& name)
{
    for (HdTavikPrimvar const& primvar : primvars) {
        if (primvar.name == name) {
            return &primvar;
        }
    }
    return nullptr;
}

// An absent primvar and one of an unreadable type both give an empty vector, so callers test only
// for emptiness.
std::vector<glm::vec3> _ReadVec3(HdTavikPrimvarList const& primvars, TfToken const& name)
{
    HdTavikPrimvar const* primvar = _Find(primvars, name);
    return primvar ? HdTavikReadVec3Array(primvar->value) : std::vector<glm::vec3>();
}

// An absent primvar counts as PerPoint, which is the layout _SmoothNormals produces for missing
// normals.
_Interpolation _InterpolationOf(HdTavikPrimvarList const& primvars, TfToken const& name)
{
    HdTavikPrimvar const* primvar = _Find(primvars, name);
    return primvar ? _ToInterpolation(primvar->interpolation) : _Interpolation::PerPoint;
}

// Degenerate triangles face +z.
glm::vec3 _FaceNormal(glm::vec3 const& p0, glm::vec3 const& p1, glm::vec3 const& p2)
{
    glm::vec3 const n = glm::cross(p1 - p0, p2 - p0);
    float const lengthSquared = glm::dot(n, n);
    // The threshold applies to the squared length, so a cross product shorter than 1e-6 counts as
    // degenerate. Dividing by it would give huge or NaN components.
    return lengthSquared > 1e-12f ? n / std::sqrt(lengthSquared) : glm::vec3(0.0f, 0.0f, 1.0f);
}

// The faces named as holes; indices outside the faces name none.
std::vector<bool> _HoleFaces(HdTavikMeshTopology const& topology)
{
    std::vector<bool> holes(topology.faceVertexCounts.size(), false);
    for (int face : topology.tags.holeIndices) {
        // The sign is tested first because a negative index cast to size_t would become a large
        // number.
        if (face >= 0 && static_cast<size_t>(face) < holes.size()) {
            holes[static_cast<size_t>(face)] = true;
        }
    }
    return holes;
}

// Fan triangulation into geometry.indices, hole faces left out; false (and
// no triangles) when any face is malformed.
bool _Triangulate(HdTavikMeshTopology const& topology, bool leftHanded, HdTavikSceneGeometry& geometry)
{
    VtIntArray const& counts = topology.faceVertexCounts;
    VtIntArray const& idx = topology.faceVertexIndices;
    // Sizes and offsets are held in 64 bits so that `start + count` cannot overflow an int.
    int64_t const indexCount = static_cast<int64_t>(idx.size());
    int64_t const pointCount = static_cast<int64_t>(geometry.positions.size());
    std::vector<bool> const holes = _HoleFaces(topology);
    int64_t start = 0;
    size_t face = 0;
    for (int count : counts) {
        // Must run before any index of the face is read. With counts 4, 4 and only 7 indices, the
        // second face needs 4 + 4 = 8 and the whole mesh loses its triangles, including those
        // already emitted.
        if (count < 0 || start + count > indexCount) {
            geometry.indices.clear();
            return false;
        }
        // The face counter advances for holes and solid faces alike. A hole must still move
        // `start` past its indices, or every later face would read the wrong ones; its point
        // indices are not checked.
        if (holes[face++]) {
            start += count;
            continue;
        }
        // A face of n vertices gives n - 2 triangles, all sharing its first vertex: a quad gives
        // (0, 1, 2) and (0, 2, 3). Faces with fewer than three vertices give none.
        for (int64_t k = 1; k + 1 < count; ++k) {
            int64_t const a = idx[start];
            int64_t const b = idx[start + k];
            int64_t const d = idx[start + k + 1];
            // Later steps index the positions with these values unchecked, so a single bad index
            // rejects the mesh.
            if (a < 0 || b < 0 || d < 0 || a >= pointCount || b >= pointCount || d >= pointCount) {
                geometry.indices.clear();
                return false;
            }
            geometry.indices.push_back(static_cast<uint32_t>(a));
            // Swapping the last two corners reverses the winding. _Corners makes the same swap,
            // and the two must stay in step.
            geometry.indices.push_back(static_cast<uint32_t>(leftHanded ? d : b));
            geometry.indices.push_back(static_cast<uint32_t>(leftHanded ? b : d));
        }
        start += count;
    }
    // True does not promise triangles: a mesh with no faces, or with holes only, also ends here.
    return true;
}

// Area-weighted smooth normals per point, for meshes without authored
// normals that are shaded smooth (skinned points move on the GPU; their
// normals follow the rest pose).
std::vector<glm::vec3> _SmoothNormals(HdTavikSceneGeometry const& geometry)
{
    std::vector<glm::vec3> normals(geometry.positions.size(), glm::vec3(0.0f));
    for (size_t t = 0; t + 2 < geometry.indices.size(); t += 3) {
        uint32_t const i0 = geometry.indices[t];
        uint32_t const i1 = geometry.indices[t + 1];
        uint32_t const i2 = geometry.indices[t + 2];
        glm::vec3 const& p0 = geometry.positions[i0];
        // Left unnormalized on purpose: its length is twice the triangle's area, which gives
        // larger triangles more weight in the sum.
        glm::vec3 const n = glm::cross(geometry.positions[i1] - p0, geometry.positions[i2] - p0);
        normals[i0] += n;
        normals[i1] += n;
        normals[i2] += n;
    }
    for (glm::vec3& n : normals) {
        float const lengthSquared = glm::dot(n, n);
        // Points used by no triangle, or whose contributions cancel out, get +z instead of a
        // division by zero.
        n = lengthSquared > 1e-24f ? n / std::sqrt(lengthSquared) : glm::vec3(0.0f, 0.0f, 1.0f);
    }
    return normals;
}

// Corners in the order of geometry.indices, and the source face of each
// triangle. Only called on valid topology.
std::vector<_Corner> _Corners(HdTavikMeshTopology const& topology, bool leftHanded, HdTavikSceneGeometry& geometry)
{
    // This walk has to match _Triangulate face for face, with the same holes, fan and swap,
    // because corner c must describe geometry.indices[c].
    VtIntArray const& idx = topology.faceVertexIndices;
    std::vector<_Corner> corners;
    corners.reserve(geometry.indices.size());
    geometry.triangleFaces.reserve(geometry.indices.size() / 3);
    std::vector<bool> const holes = _HoleFaces(topology);
    int64_t start = 0;
    int64_t face = 0;
    for (int count : topology.faceVertexCounts) {
        // Hole faces add no corners but still use up a face number and their face-vertices, so
        // uniform and face-varying lookups stay aligned with the authored arrays.
        if (holes[static_cast<size_t>(face)]) {
            start += count;
            ++face;
            continue;
        }
        for (int64_t k = 1; k + 1 < count; ++k) {
            // One entry per triangle, so HdTavikUpdateMeshPoints can later find uniform normals
            // without the topology.
            geometry.triangleFaces.push_back(static_cast<uint32_t>(face));
            // For a quad starting at face-vertex 4, k = 2 gives face-vertices 4, 6 and 7.
            _Corner const first{idx[start], face, start};
            _Corner const second{idx[start + k], face, start + k};
            _Corner const third{idx[start + k + 1], face, start + k + 1};
            corners.push_back(first);
            corners.push_back(leftHanded ? third : second);
            corners.push_back(leftHanded ? second : third);
        }
        start += count;
        ++face;
    }
    return corners;
}

// Normals too few for the mesh, or none at all, fall back to the flat normal corner by corner.
glm::vec3 _CornerNormal(std::vector<glm::vec3> const& normals, int64_t element, glm::vec3 const& faceNormal)
{
    return element >= 0 && element < static_cast<int64_t>(normals.size()) ? normals[static_cast<size_t>(element)]
                                                                           : faceNormal;
}

// Leaving geometry.normals empty is how faceted shading is produced: each lookup misses and all
// three corners share the face normal. The corners must come from validated topology, since
// positions are read unchecked.
void _CornerNormals(std::vector<_Corner> const& corners, _Interpolation interpolation, HdTavikSceneGeometry& geometry)
{
    geometry.cornerNormals.reserve(corners.size());
    for (size_t c = 0; c + 2 < corners.size(); c += 3) {
        glm::vec3 const faceNormal = _FaceNormal(geometry.positions[corners[c].point],
                                                 geometry.positions[corners[c + 1].point],
                                                 geometry.positions[corners[c + 2].point]);
        for (size_t i = c; i < c + 3; ++i) {
            geometry.cornerNormals.push_back(
                _CornerNormal(geometry.normals, _ElementIndex(interpolation, corners[i]), faceNormal));
        }
    }
}

void _TexcoordSets(HdTavikPrimvarList const& primvars, std::vector<_Corner> const& corners,
                   HdTavikSceneGeometry& geometry)
{
    for (HdTavikPrimvar const& primvar : primvars) {
        // The type alone decides: a primvar holding an array of two floats becomes a set, whatever
        // its name.
        if (!primvar.value.IsHolding<VtArray<GfVec2f>>()) {
            continue;
        }
        VtArray<GfVec2f> const& values = primvar.value.UncheckedGet<VtArray<GfVec2f>>();
        if (values.empty()) {
            continue;
        }
        // The first non-empty primvar of a name fills the set; later ones are ignored. The entry
        // is created before the corners are visited, so it exists even when there are none.
        auto [entry, inserted] = geometry.texcoordSets.try_emplace(primvar.name.GetString());
        if (!inserted) {
            continue;
        }
        _Interpolation const interpolation = _ToInterpolation(primvar.interpolation);
        std::vector<glm::vec2>& set = entry->second;
        set.reserve(corners.size());
        int64_t const count = static_cast<int64_t>(values.size());
        for (_Corner const& corner : corners) {
            int64_t const element = _ElementIndex(interpolation, corner);
            if (element < 0 || element >= count) {
                // A placeholder keeps the set at one entry per corner; skipping the corner would
                // shift all later coordinates.
                set.emplace_back(0.0f, 0.0f);
                continue;
            }
            // As authored: the generated shaders turn st into image rows.
            GfVec2f const& uv = values[static_cast<size_t>(element)];
            set.emplace_back(uv[0], uv[1]);
        }
    }
}

// Colours of one primvar as rgba (alpha 1 for three components); empty for
// other types.
std::vector<glm::vec4> _ReadColors(VtValue const& value)
{
    std::vector<glm::vec4> colors;
    if (value.IsHolding<VtArray<GfVec4f>>()) {
        VtArray<GfVec4f> const& values = value.UncheckedGet<VtArray<GfVec4f>>();
        colors.reserve(values.size());
        for (GfVec4f const& c : values) {
            colors.emplace_back(c[0], c[1], c[2], c[3]);
        }
    } else if (value.IsHolding<VtArray<GfVec3f>>()) {
        VtArray<GfVec3f> const& values = value.UncheckedGet<VtArray<GfVec3f>>();
        colors.reserve(values.size());
        for (GfVec3f const& c : values) {
            colors.emplace_back(c[0], c[1], c[2], 1.0f);
        }
    }
    return colors;
}

// The first displayOpacity primvar holding floats, or null.
HdTavikPrimvar const* _DisplayOpacity(HdTavikPrimvarList const& primvars)
{
    for (HdTavikPrimvar const& primvar : primvars) {
        if (primvar.name == _tokens->displayOpacity) {
            // The first primvar with this name decides. If it does not hold floats, the search
            // ends with null rather than trying a later one.
            return primvar.value.IsHolding<VtArray<float>>() ? &primvar : nullptr;
        }
    }
    return nullptr;
}

// An rgb set takes displayOpacity as its alpha when both are interpolated
// alike, so each element has its opacity; a missing element stays opaque.
void _FoldOpacity(HdTavikPrimvar const* opacity, _Interpolation interpolation, std::vector<glm::vec4>& values)
{
    // Pairing by element number only makes sense for equal layouts: opacity 3 of a uniform primvar
    // belongs to face 3, while colour 3 of a per-point one belongs to point 3. When they differ,
    // alpha stays 1.
    if (!opacity || _ToInterpolation(opacity->interpolation) != interpolation) {
        return;
    }
    // The unchecked read relies on _DisplayOpacity having tested the type.
    VtArray<float> const& alphas = opacity->value.UncheckedGet<VtArray<float>>();
    for (size_t i = 0; i < values.size() && i < alphas.size(); ++i) {
        values[i].a = alphas[i];
    }
}

void _ColorSets(HdTavikPrimvarList const& primvars, std::vector<_Corner> const& corners,
                HdTavikSceneGeometry& geometry)
{
    HdTavikPrimvar const* const opacity = _DisplayOpacity(primvars);
    for (HdTavikPrimvar const& primvar : primvars) {
        // Points and normals can hold the same three-float type as colours, so they are excluded
        // by name. For duplicate names the first set built is kept.
        if (primvar.name == _tokens->points || primvar.name == _tokens->normals ||
            geometry.colorSets.count(primvar.name.GetString()) != 0) {
            continue;
        }
        std::vector<glm::vec4> values = _ReadColors(primvar.value);
        if (values.empty()) {
            continue;
        }
        _Interpolation const interpolation = _ToInterpolation(primvar.interpolation);
        // Four-component colours carry their own alpha, which displayOpacity must not overwrite.
        if (primvar.value.IsHolding<VtArray<GfVec3f>>()) {
            _FoldOpacity(opacity, interpolation, values);
        }
        std::vector<glm::vec4>& set = geometry.colorSets[primvar.name.GetString()];
        // A constant set holds exactly one colour instead of one per corner, with or without
        // triangles. Readers of colorSets have to tell the two layouts apart.
        if (interpolation == _Interpolation::Constant) {
            set.push_back(values.front());
            continue;
        }
        set.reserve(corners.size());
        int64_t const count = static_cast<int64_t>(values.size());
        for (_Corner const& corner : corners) {
            int64_t const element = _ElementIndex(interpolation, corner);
            // A corner without a value becomes opaque white, which keeps the set aligned with the
            // corners.
            set.push_back(element >= 0 && element < count ? values[static_cast<size_t>(element)] : glm::vec4(1.0f));
        }
    }
}

} // namespace

// Accepts float or double vectors, narrowing doubles to float. Any other type gives an empty
// result, the same as an empty array.
std::vector<glm::vec3> HdTavikReadVec3Array(VtValue const& value)
{
    std::vector<glm::vec3> result;
    if (value.IsHolding<VtArray<GfVec3f>>()) {
        VtArray<GfVec3f> const& values = value.UncheckedGet<VtArray<GfVec3f>>();
        result.reserve(values.size());
        for (GfVec3f const& v : values) {
            result.emplace_back(v[0], v[1], v[2]);
        }
    }
    if (result.empty() && value.IsHolding<VtArray<GfVec3d>>()) {
        VtArray<GfVec3d> const& values = value.UncheckedGet<VtArray<GfVec3d>>();
        result.reserve(values.size());
        for (GfVec3d const& v : values) {
            result.emplace_back(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
        }
    }
    return result;
}

// Only unskinned meshes with scheme none or bilinear are faceted. Skinned meshes and other
// schemes, such as catmullClark, get smooth normals.
HdTavikGeneratedNormals HdTavikGeneratedNormalsFor(TfToken const& subdivisionScheme, bool skinned)
{
    bool const polygonal = subdivisionScheme == _tokens->none || subdivisionScheme == _tokens->bilinear;
    return polygonal && !skinned ? HdTavikGeneratedNormals::Faceted : HdTavikGeneratedNormals::Smooth;
}

// The order of steps matters: triangulation checks indices against the positions, smooth normals
// need the triangles, and the corner data needs both. Malformed topology still returns a geometry,
// with its points but no triangles.
std::shared_ptr<const HdTavikSceneGeometry> HdTavikBuildMeshGeometry(HdTavikMeshTopology const& topology,
                                                                     HdTavikPrimvarList const& primvars,
                                                                     HdTavikGeneratedNormals generated)
{
    auto geometry = std::make_shared<HdTavikSceneGeometry>();
    bool const leftHanded = topology.orientation == _tokens->leftHanded;

    geometry->positions = _ReadVec3(primvars, _tokens->points);
    geometry->normals = _ReadVec3(primvars, _tokens->normals);
    // Has to run before _SmoothNormals, which sums over the indices filled in here.
    bool const valid = _Triangulate(topology, leftHanded, *geometry);

    // Faceted ones stay empty: every corner then takes its face normal.
    if (geometry->normals.empty()) {
        geometry->generatedNormals = true;
        if (generated == HdTavikGeneratedNormals::Smooth) {
            geometry->normals = _SmoothNormals(*geometry);
        }
    }

    std::vector<_Corner> corners;
    // Without valid triangles, corners, corner normals and triangle faces all stay empty, so
    // nothing indexes the topology past its end.
    if (valid && !geometry->indices.empty()) {
        corners = _Corners(topology, leftHanded, *geometry);
        _CornerNormals(corners, _InterpolationOf(primvars, _tokens->normals), *geometry);
    }
    // Sets get their entries even without triangles (then empty).
    _TexcoordSets(primvars, corners, *geometry);
    _ColorSets(primvars, corners, *geometry);
    return geometry;
}

// Reuses the triangles, source faces, texture coordinates and colours of `old`, so it suits
// changes to points and normals only. Null means these inputs cannot be handled this way and need
// a full build.
std::shared_ptr<const HdTavikSceneGeometry> HdTavikUpdateMeshPoints(HdTavikSceneGeometry const& old,
                                                                    HdTavikPrimvarList const& primvars,
                                                                    bool normalsChanged,
                                                                    HdTavikGeneratedNormals generated)
{
    std::vector<glm::vec3> points = _ReadVec3(primvars, _tokens->points);
    // The kept indices were checked against the old point count; a different count could leave
    // them out of range.
    if (points.size() != old.positions.size()) {
        return nullptr;
    }
    // Face-vertex indices are not kept in the geometry.
    _Interpolation const interpolation = _InterpolationOf(primvars, _tokens->normals);
    if (interpolation == _Interpolation::FaceVarying) {
        return nullptr;
    }

    // Works on a copy, so holders of the old geometry see no change.
    auto geometry = std::make_shared<HdTavikSceneGeometry>(old);
    geometry->positions = std::move(points);
    // When normals did not change, those copied from `old` are kept and the primvar is not
    // converted into them again.
    if (normalsChanged) {
        geometry->normals = _ReadVec3(primvars, _tokens->normals);
    }
    // Generated normals follow the points.
    geometry->generatedNormals = geometry->normals.empty() || _ReadVec3(primvars, _tokens->normals).empty();
    // Generated normals are rebuilt from the moved points even if normalsChanged is false.
    // Clearing them for the faceted case sends each corner to its new face normal below.
    if (geometry->generatedNormals) {
        geometry->normals = generated == HdTavikGeneratedNormals::Smooth ? _SmoothNormals(*geometry)
                                                                          : std::vector<glm::vec3>();
    }
    // Corner normals are rebuilt even when authored normals are unchanged, because corners without
    // one use a face normal that depends on the new positions.
    if (geometry->indices.size() >= 3) {
        size_t const triangleCount = geometry->indices.size() / 3;
        geometry->cornerNormals.clear();
        geometry->cornerNormals.reserve(triangleCount * 3);
        for (size_t t = 0; t < triangleCount; ++t) {
            // The stored indices already include the left-handed swap, so orientation needs no
            // handling here.
            uint32_t const* tri = &geometry->indices[3 * t];
            glm::vec3 const faceNormal =
                _FaceNormal(geometry->positions[tri[0]], geometry->positions[tri[1]], geometry->positions[tri[2]]);
            for (int i = 0; i < 3; ++i) {
                // An index is itself the point number, so it serves directly as the element for
                // per-point normals.
                int64_t element = tri[i];
                if (interpolation == _Interpolation::Constant) {
                    element = 0;
                } else if (interpolation == _Interpolation::Uniform) {
                    // Looked up by source face, not by triangle number, because fans and holes
                    // make the two differ: with two quads, triangle 2 belongs to face 1.
                    element = t < geometry->triangleFaces.size() ? geometry->triangleFaces[t] : -1;
                }
                geometry->cornerNormals.push_back(_CornerNormal(geometry->normals, element, faceNormal));
            }
        }
    }
    return geometry;
}

} // namespace pxr
