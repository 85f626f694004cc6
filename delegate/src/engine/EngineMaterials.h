#pragma once
// The engine's side of materials: the table of generated materials keyed by
// the identity of their source, and the two pure rules used while scene
// synchronisation builds groups. The Impl steps that start, collect and
// apply generations and build a group's material data are declared in
// RendererImpl.h and defined in EngineMaterials.cpp.

#include "vynengine/MaterialSystem.h"
#include "vynengine/Scene.h"

#include <memory>
#include <string>

namespace vynengine {

// One material source in use.
struct MaterialEntry {
    std::shared_ptr<const material::MaterialSource> source; // kept alive by the entry
    // Null until a generation succeeded, and after a failed one.
    std::shared_ptr<const material::GeneratedMaterial> instance;
    std::string path;     // the material path that created the entry (messages)
    bool pending = false; // queued, result not applied yet
};

// The identity generated materials are keyed by.
inline uint64_t SourceIdentity(const material::MaterialSource* source)
{
    return reinterpret_cast<uintptr_t>(source);
}

// A copy of the material with its texture slots normalised: slot 1 survives
// only as the second channel of the file slot 2 also reads (channels 1 and
// 2); slots 2 and 5 are always cleared; a material without a surface keeps
// no texture at all.
SceneMaterial NormalizeMaterialBindings(SceneMaterial material);

// The texture-coordinate primvar a generated material reads on a geometry
// (may be null): the first set-0 request, else "st" when present, else the
// first primvar aliased to set 0 in ascending order, else "st".
std::string SelectTexcoordPrimvar(const material::GeneratedMaterial& instance, const SceneGeometry* geometry);

// What the vertices of a group with a generated material carry beyond
// their attributes: nothing unless the material reads the second
// texture-coordinate set or the vertex colour. Each name is the request's,
// else the first primvar of the geometry aliased to that set ("displayColor"
// first for the colour), else empty: set 1 then repeats set 0 and the
// colour is white.
struct VertexExtrasChoice {
    bool used = false;
    std::string secondTexcoord;
    std::string color;
};
VertexExtrasChoice SelectVertexExtras(const material::GeneratedMaterial& instance, const SceneGeometry* geometry);

// The colour set a material without a request reads: "displayColor", else
// the first colour set aliased to the vertex colour, else empty.
std::string SelectColourSet(const SceneGeometry& geometry);

// The extras of a mesh drawn with its display colour (no surface shader):
// its colour set, used when it has more than one value or any alpha below 1.
VertexExtrasChoice SelectDisplayColourExtras(const SceneGeometry* geometry);

// Wrap code of a wrap-mode name in the packed sampler words: "clamp" 1,
// "mirror" 2, "black" 3, anything else (repeat) 0.
uint32_t WrapCode(const std::string& mode);

} // namespace vynengine
