/*
 * Drives a Usd.Stage that lives in Python: a method sends its arguments through the binding
 * helpers, and the result comes back as a C++ value, a native Sdf layer handle or another wrapper.
 * Plain calls go through CallMethod or CallModule, while those that need Python objects built
 * first, or several steps, run as one lambda inside detail::Call. Bulk queries hand the loop to a
 * Python helper so that the stage is crossed in one trip. Prims and attributes looked up by path
 * also receive the stage handle's shared table of declared types.
 */
#include "usd/Stage.h"

#include "usd/Conversions.h"

#include <Python.h>

#include <algorithm>

namespace tavik::usd {

namespace bp = detail::bp;
using detail::CallMethod;
using detail::CallModule;
using pxr::SdfLayerHandle;
using pxr::SdfPath;
using pxr::TfToken;

namespace {

// Every time sample a stage gives comes from a layer it uses, except value
// clips, whose layers may open only when a value is asked for: a layer with
// neither samples nor a prim's "clips" metadata cannot give any. Native Sdf,
// so a large stage without animation needs no walk through the bindings.
bool MayGiveTimeSamples(const SdfLayerHandle& layer)
{
    // A layer handle is weak, so it can be null or have expired; such a layer counts as giving no
    // samples.
    if (!layer) {
        return false;
    }
    // Asked first because a layer with samples then needs no walk over its specs.
    if (!layer->ListAllTimeSamples().empty()) {
        return true;
    }
    static const TfToken clips("clips");
    bool clipped = false;
    // Traverse has no early exit, so the walk goes on after a hit; the short-circuit on clipped
    // then skips the field lookup for the remaining paths.
    layer->Traverse(SdfPath::AbsoluteRootPath(), [&](const SdfPath& path) {
        clipped = clipped || (path.IsPrimPath() && layer->HasField(path, clips));
    });
    return clipped;
}

// LoadAll maps to its Python namesake and any other value to LoadNone. The result is a Python
// object, so this is called from inside detail::Call.
bp::object LoadSet(Stage::InitialLoadSet load)
{
    return detail::Module("Usd").attr("Stage").attr(load == Stage::LoadAll ? "LoadAll" : "LoadNone");
}

// The mask crosses as its list of paths, from which a new Python mask is built; GetPopulationMask
// makes the same trip the other way.
bp::object MaskToPython(const StagePopulationMask& mask)
{
    return detail::Module("Usd").attr("StagePopulationMask")(detail::Arg(mask.GetPaths()));
}

// Stage.Open and its siblings with arguments that need Usd's own objects.
template <class... A>
Stage OpenWith(const char* what, const A&... args)
{
    // The arguments are callables rather than values so that the Python objects they make are
    // created inside detail::Call, not at the call site before it is entered. They are expanded in
    // order as the positional arguments of Stage.Open.
    return detail::Call(what, [&] {
        bp::object stage = detail::Module("Usd").attr("Stage").attr("Open")(args()...);
        // None is turned into an Error here, so a caller doesn't get an empty handle from Open.
        if (stage.is_none()) {
            throw Error(std::string(what) + ": OpenUSD returned no stage");
        }
        // Held with kRelease, so that dropping the last handle lets go of the stage and its layers
        // at once.
        return Stage(detail::Hold(stage, Stage::kRelease));
    });
}

} // namespace

Stage Stage::CreateNew(const std::string& identifier) { return CallModule<Stage>("Usd", "Stage.CreateNew", identifier); }
Stage Stage::CreateInMemory() { return CallModule<Stage>("Usd", "Stage.CreateInMemory"); }
Stage Stage::CreateInMemory(const std::string& identifier)
{
    return CallModule<Stage>("Usd", "Stage.CreateInMemory", identifier);
}

Stage Stage::Open(const std::string& filePath, InitialLoadSet load)
{
    return OpenWith("Usd.Stage.Open", [&] { return bp::object(filePath); }, [&] { return LoadSet(load); });
}

Stage Stage::Open(const SdfLayerHandle& rootLayer, InitialLoadSet load)
{
    return OpenWith("Usd.Stage.Open", [&] { return bp::object(rootLayer); }, [&] { return LoadSet(load); });
}

// The session layer takes the second position, where the overload below passes a resolver context;
// Python picks the overload by the type of that argument.
Stage Stage::Open(const SdfLayerHandle& rootLayer, const SdfLayerHandle& sessionLayer, InitialLoadSet load)
{
    return OpenWith("Usd.Stage.Open", [&] { return bp::object(rootLayer); }, [&] { return bp::object(sessionLayer); },
                    [&] { return LoadSet(load); });
}

Stage Stage::Open(const SdfLayerHandle& rootLayer, const std::vector<std::string>& searchPaths, InitialLoadSet load)
{
    // The search paths become an Ar.DefaultResolverContext, which the stage then uses to resolve
    // asset paths.
    return OpenWith("Usd.Stage.Open", [&] { return bp::object(rootLayer); },
                    [&] { return detail::Module("Ar").attr("DefaultResolverContext")(detail::Arg(searchPaths)); },
                    [&] { return LoadSet(load); });
}

Stage Stage::OpenMasked(const std::string& filePath, const StagePopulationMask& mask, InitialLoadSet load)
{
    // Written out instead of using OpenWith, which calls Stage.Open; the mask goes between the
    // file and the load set.
    return detail::Call("Usd.Stage.OpenMasked", [&] {
        return Stage(detail::Hold(
            detail::Module("Usd").attr("Stage").attr("OpenMasked")(filePath, MaskToPython(mask), LoadSet(load)),
            Stage::kRelease));
    });
}

Stage Stage::OpenMasked(const SdfLayerHandle& rootLayer, const StagePopulationMask& mask, InitialLoadSet load)
{
    return detail::Call("Usd.Stage.OpenMasked", [&] {
        return Stage(detail::Hold(
            detail::Module("Usd").attr("Stage").attr("OpenMasked")(rootLayer, MaskToPython(mask), LoadSet(load)),
            Stage::kRelease));
    });
}

// Each wrapped object starts a new table of declared types, which copies of this handle then
// share. Two handles wrapped separately around one Python stage compare equal but keep separate
// tables.
Stage::Stage(PythonObject object)
    : _object(std::move(object)), _types(std::make_shared<detail::DeclaredTypes>())
{
}

Stage::operator bool() const { return detail::IsSet(_object); }

bool operator==(const Stage& a, const Stage& b)
{
    // Empty handles are settled without Python: two empty ones are equal, and an empty one never
    // equals a set one. Past this point both pointers can be used.
    if (!a || !b) {
        return !a && !b;
    }
    return detail::Call("Usd.Stage.__eq__", [&] {
        // The comparison has three outcomes: 1 for equal, 0 for different and -1 with a Python
        // exception set. The last must be rethrown, or it would read as a plain "different" and
        // leave the exception pending.
        const int equal = PyObject_RichCompareBool(a._object.Pointer(), b._object.Pointer(), Py_EQ);
        if (equal < 0) {
            bp::throw_error_already_set();
        }
        return equal == 1;
    });
}

void Stage::Save() const { CallMethod<void>(_object, "Save"); }
void Stage::SaveSessionLayer() const { CallMethod<void>(_object, "SaveSessionLayer"); }
bool Stage::Export(const std::string& fileName, bool addSourceFileComment) const
{
    return CallMethod<bool>(_object, "Export", fileName, addSourceFileComment);
}
// Python's method returns the text instead of filling a pointer, so the result is assigned here
// and the return value is a constant true. The pointer must not be null.
bool Stage::ExportToString(std::string* result, bool addSourceFileComment) const
{
    *result = CallMethod<std::string>(_object, "ExportToString", addSourceFileComment);
    return true;
}
// Returns an owning pointer, unlike the layer getters below: the flattened layer is new and no
// stage keeps it alive, so a weak handle would expire.
pxr::SdfLayerRefPtr Stage::Flatten(bool addSourceFileComment) const
{
    return CallMethod<pxr::SdfLayerRefPtr>(_object, "Flatten", addSourceFileComment);
}
void Stage::Reload() const { CallMethod<void>(_object, "Reload"); }

// The handle is weak and doesn't keep the layer alive, so a caller that outlives the stage must
// take its own reference.
SdfLayerHandle Stage::GetRootLayer() const { return CallMethod<SdfLayerHandle>(_object, "GetRootLayer"); }
SdfLayerHandle Stage::GetSessionLayer() const { return CallMethod<SdfLayerHandle>(_object, "GetSessionLayer"); }
std::vector<SdfLayerHandle> Stage::GetLayerStack(bool includeSessionLayers) const
{
    return CallMethod<std::vector<SdfLayerHandle>>(_object, "GetLayerStack", includeSessionLayers);
}
std::vector<SdfLayerHandle> Stage::GetUsedLayers(bool includeClipLayers) const
{
    return CallMethod<std::vector<SdfLayerHandle>>(_object, "GetUsedLayers", includeClipLayers);
}
bool Stage::HasLocalLayer(const SdfLayerHandle& layer) const { return CallMethod<bool>(_object, "HasLocalLayer", layer); }
void Stage::MuteLayer(const std::string& layerIdentifier) const { CallMethod<void>(_object, "MuteLayer", layerIdentifier); }
void Stage::UnmuteLayer(const std::string& layerIdentifier) const
{
    CallMethod<void>(_object, "UnmuteLayer", layerIdentifier);
}
bool Stage::IsLayerMuted(const std::string& layerIdentifier) const
{
    return CallMethod<bool>(_object, "IsLayerMuted", layerIdentifier);
}

EditTarget Stage::GetEditTarget() const { return CallMethod<EditTarget>(_object, "GetEditTarget"); }
void Stage::SetEditTarget(const EditTarget& editTarget) const { CallMethod<void>(_object, "SetEditTarget", editTarget); }
EditTarget Stage::GetEditTargetForLocalLayer(const SdfLayerHandle& layer) const
{
    return CallMethod<EditTarget>(_object, "GetEditTargetForLocalLayer", layer);
}

StagePopulationMask Stage::GetPopulationMask() const
{
    return detail::Call("Usd.Stage.GetPopulationMask", [&] {
        // Unwrap is used directly in this lambda, so an empty handle is reported here under the
        // method's name before Python is reached.
        if (!detail::IsSet(_object)) {
            throw Error("Usd.Stage.GetPopulationMask: called on an empty handle");
        }
        bp::object mask = detail::Unwrap(_object).attr("GetPopulationMask")();
        return StagePopulationMask(detail::Result<std::vector<SdfPath>>(mask.attr("GetPaths")(), "GetPaths"));
    });
}
void Stage::Load(const SdfPath& path) const { CallMethod<void>(_object, "Load", path); }
void Stage::Unload(const SdfPath& path) const { CallMethod<void>(_object, "Unload", path); }

Prim Stage::GetPseudoRoot() const { return CallMethod<Prim>(_object, "GetPseudoRoot"); }
Prim Stage::GetDefaultPrim() const { return CallMethod<Prim>(_object, "GetDefaultPrim"); }
void Stage::SetDefaultPrim(const Prim& prim) const { CallMethod<void>(_object, "SetDefaultPrim", prim); }
void Stage::ClearDefaultPrim() const { CallMethod<void>(_object, "ClearDefaultPrim"); }
bool Stage::HasDefaultPrim() const { return CallMethod<bool>(_object, "HasDefaultPrim"); }
Prim Stage::GetPrimAtPath(const SdfPath& path) const
{
    Prim prim = CallMethod<Prim>(_object, "GetPrimAtPath", path);
    // Only an absolute prim path can serve as the origin that ties the prim to the shared type
    // table. "/World/Cube" gets one, while "/" (the pseudo-root, not a prim path) and the relative
    // "Cube" return the plain handle.
    if (!path.IsAbsolutePath() || !path.IsPrimPath()) {
        return prim;
    }
    return Prim(prim.GetPythonObject(), detail::Origin{_types, path});
}
bool Stage::HasPrimAtPath(const SdfPath& path) const
{
    return detail::Call("Usd.Stage.GetPrimAtPath", [&] {
        if (!detail::IsSet(_object)) {
            throw Error("Usd.Stage.GetPrimAtPath: called on an empty handle");
        }
        // A Python prim is true when it is valid, so the answer is known without building a Prim
        // handle. Errors carry the name GetPrimAtPath, the method that is really called.
        return bool(detail::Unwrap(_object).attr("GetPrimAtPath")(path));
    });
}
Attribute Stage::GetAttributeAtPath(const SdfPath& path) const
{
    Attribute attribute = CallMethod<Attribute>(_object, "GetAttributeAtPath", path);
    // Same rule as for prims, with property paths: "/World/Cube.size" gets an origin, while a
    // relative path or an attribute on a relationship target doesn't.
    if (!path.IsAbsolutePath() || !path.IsPrimPropertyPath()) {
        return attribute;
    }
    return Attribute(attribute.GetPythonObject(), detail::Origin{_types, path});
}
Relationship Stage::GetRelationshipAtPath(const SdfPath& path) const
{
    return CallMethod<Relationship>(_object, "GetRelationshipAtPath", path);
}
Prim Stage::DefinePrim(const SdfPath& path, const TfToken& typeName) const
{
    return CallMethod<Prim>(_object, "DefinePrim", path, typeName);
}
Prim Stage::OverridePrim(const SdfPath& path) const { return CallMethod<Prim>(_object, "OverridePrim", path); }
Prim Stage::CreateClassPrim(const SdfPath& rootPrimPath) const
{
    return CallMethod<Prim>(_object, "CreateClassPrim", rootPrimPath);
}
bool Stage::RemovePrim(const SdfPath& path) const { return CallMethod<bool>(_object, "RemovePrim", path); }

std::vector<Prim> Stage::Traverse() const
{
    return detail::Call("Usd.Stage.Traverse", [&] {
        if (!detail::IsSet(_object)) {
            throw Error("Usd.Stage.Traverse: called on an empty handle");
        }
        // Traverse gives an iterable range, not a list; bp::list runs it to its end so that the
        // conversion to a vector has a sequence to read.
        return detail::Result<std::vector<Prim>>(bp::list(detail::Unwrap(_object).attr("Traverse")()), "Usd.Stage.Traverse");
    });
}

Stage::PathsAndTypes Stage::TraversePathsAndTypes(const SdfPath& root, bool allPrims) const
{
    return detail::Call("Usd.Stage.Traverse", [&] {
        if (!detail::IsSet(_object)) {
            throw Error("Usd.Stage.Traverse: called on an empty handle");
        }
        // The helper walks the stage in Python and returns the paths first and the type names
        // second; both come over as whole arrays, without a handle per prim.
        bp::object result = detail::Helper("_traverse")(detail::Unwrap(_object), root, allPrims);
        PathsAndTypes out;
        out.paths = detail::Extract<pxr::VtArray<SdfPath>>(result[0], "Usd.Stage.Traverse");
        out.typeNames = detail::Extract<pxr::VtArray<TfToken>>(result[1], "Usd.Stage.Traverse");
        return out;
    });
}

pxr::VtArray<SdfPath> Stage::GetRelationshipTargets(const std::string& namePrefix) const
{
    return detail::Call("Usd.Stage.Traverse", [&] {
        if (!detail::IsSet(_object)) {
            throw Error("Usd.Stage.Traverse: called on an empty handle");
        }
        // The prefix is matched in the Python helper, so only the targets come back, as one array.
        bp::object result = detail::Helper("_relationship_targets")(detail::Unwrap(_object), namePrefix);
        return detail::Extract<pxr::VtArray<SdfPath>>(result, "Usd.Stage.Traverse");
    });
}

std::vector<Prim> Stage::GetPrototypes() const { return CallMethod<std::vector<Prim>>(_object, "GetPrototypes"); }

bool Stage::TraverseTimeSampleBounds(double* lowest, double* highest) const
{
    // Checked before detail::Call because the layer scan below already needs a stage.
    if (!detail::IsSet(_object)) {
        throw Error("Usd.Stage.Traverse: called on an empty handle");
    }
    // Clip layers are asked for too, but one that hasn't been opened yet isn't listed. The scan
    // therefore also accepts a layer that merely has "clips" metadata.
    const std::vector<SdfLayerHandle> layers = GetUsedLayers(true);
    // The native scan can only rule samples out. One layer that may give some is enough to go on
    // to the Python walk, which can still find none.
    if (std::none_of(layers.begin(), layers.end(), MayGiveTimeSamples)) {
        return false;
    }
    return detail::Call("Usd.Stage.Traverse", [&] {
        bp::object result = detail::Helper("_time_sample_bounds")(detail::Unwrap(_object));
        // The first element says whether a sample was found, and the bounds are read only if so.
        // Both false returns leave lowest and highest as the caller set them.
        if (!detail::Extract<bool>(result[0], "Usd.Stage.Traverse")) {
            return false;
        }
        *lowest = detail::Extract<double>(result[1], "Usd.Stage.Traverse");
        *highest = detail::Extract<double>(result[2], "Usd.Stage.Traverse");
        return true;
    });
}

double Stage::GetStartTimeCode() const { return CallMethod<double>(_object, "GetStartTimeCode"); }
double Stage::GetEndTimeCode() const { return CallMethod<double>(_object, "GetEndTimeCode"); }
void Stage::SetStartTimeCode(double time) const { CallMethod<void>(_object, "SetStartTimeCode", time); }
void Stage::SetEndTimeCode(double time) const { CallMethod<void>(_object, "SetEndTimeCode", time); }
bool Stage::HasAuthoredTimeCodeRange() const { return CallMethod<bool>(_object, "HasAuthoredTimeCodeRange"); }
double Stage::GetTimeCodesPerSecond() const { return CallMethod<double>(_object, "GetTimeCodesPerSecond"); }
void Stage::SetTimeCodesPerSecond(double timeCodesPerSecond) const
{
    CallMethod<void>(_object, "SetTimeCodesPerSecond", timeCodesPerSecond);
}
double Stage::GetFramesPerSecond() const { return CallMethod<double>(_object, "GetFramesPerSecond"); }
void Stage::SetFramesPerSecond(double framesPerSecond) const
{
    CallMethod<void>(_object, "SetFramesPerSecond", framesPerSecond);
}

bool Stage::GetMetadata(const TfToken& key, pxr::VtValue* value) const
{
    return detail::Call("Usd.Stage.GetMetadata", [&] {
        if (!detail::IsSet(_object)) {
            throw Error("Usd.Stage.GetMetadata: called on an empty handle");
        }
        // HasMetadata is also true for a key that has just a schema fallback, unlike
        // HasAuthoredMetadata. Without a value the method returns false and leaves the caller's
        // value untouched.
        if (!bool(detail::Unwrap(_object).attr("HasMetadata")(key))) {
            return false;
        }
        *value = detail::Extract<pxr::VtValue>(detail::Unwrap(_object).attr("GetMetadata")(key), "Usd.Stage.GetMetadata");
        return true;
    });
}
bool Stage::SetMetadata(const TfToken& key, const pxr::VtValue& value) const
{
    return CallMethod<bool>(_object, "SetMetadata", key, value);
}
bool Stage::HasAuthoredMetadata(const TfToken& key) const { return CallMethod<bool>(_object, "HasAuthoredMetadata", key); }
bool Stage::ClearMetadata(const TfToken& key) const { return CallMethod<bool>(_object, "ClearMetadata", key); }

// Takes each error's Python string form, in the order the stage lists them; no errors give an
// empty vector.
std::vector<std::string> Stage::GetCompositionErrors() const
{
    return detail::Call("Usd.Stage.GetCompositionErrors", [&] {
        std::vector<std::string> messages;
        bp::object errors = detail::Unwrap(_object).attr("GetCompositionErrors")();
        for (Py_ssize_t i = 0, n = bp::len(errors); i < n; ++i) {
            messages.push_back(bp::extract<std::string>(bp::str(errors[i])));
        }
        return messages;
    });
}

bool HasConcretePrimDefinition(const TfToken& typeName)
{
    return detail::Call("Usd.SchemaRegistry.FindConcretePrimDefinition", [&] {
        // SchemaRegistry() returns the registry singleton, and None means no concrete definition.
        // Abstract types and API schemas thus give false, just like unknown names.
        return !detail::Module("Usd").attr("SchemaRegistry")().attr("FindConcretePrimDefinition")(typeName).is_none();
    });
}

} // namespace tavik::usd
