/*
 * Finds, creates, blocks and removes the primvars of one prim through the Python API object in
 * `_object`, one call per method. Results come back as Primvar handles, whose own methods then
 * make further calls. The methods are const even where they author, since only the stage changes.
 */
#include "usd/geom/PrimvarsAPI.h"

#include "usd/Conversions.h"

namespace tavik::usd::geom {

using detail::CallMethod;
using pxr::TfToken;

Primvar PrimvarsAPI::CreatePrimvar(const TfToken& name, const pxr::SdfValueTypeName& typeName,
                                   const TfToken& interpolation, int elementSize) const
{
    // The default interpolation and element size are passed on explicitly, in the order the
    // binding expects.
    return CallMethod<Primvar>(_object, "CreatePrimvar", name, typeName, interpolation, elementSize);
}
bool PrimvarsAPI::RemovePrimvar(const TfToken& name) const { return CallMethod<bool>(_object, "RemovePrimvar", name); }
// A block hides weaker opinions. RemovePrimvar only deletes the spec at the current edit target,
// so a weaker layer can still supply the primvar afterwards.
void PrimvarsAPI::BlockPrimvar(const TfToken& name) const { CallMethod<void>(_object, "BlockPrimvar", name); }
// The prim need not have such a primvar, so test the result with IsDefined before using it.
Primvar PrimvarsAPI::GetPrimvar(const TfToken& name) const { return CallMethod<Primvar>(_object, "GetPrimvar", name); }
bool PrimvarsAPI::HasPrimvar(const TfToken& name) const { return CallMethod<bool>(_object, "HasPrimvar", name); }
std::vector<Primvar> PrimvarsAPI::GetPrimvars() const { return CallMethod<std::vector<Primvar>>(_object, "GetPrimvars"); }
std::vector<Primvar> PrimvarsAPI::GetAuthoredPrimvars() const
{
    return CallMethod<std::vector<Primvar>>(_object, "GetAuthoredPrimvars");
}
std::vector<Primvar> PrimvarsAPI::GetPrimvarsWithValues() const
{
    return CallMethod<std::vector<Primvar>>(_object, "GetPrimvarsWithValues");
}
std::vector<Primvar> PrimvarsAPI::GetPrimvarsWithAuthoredValues() const
{
    return CallMethod<std::vector<Primvar>>(_object, "GetPrimvarsWithAuthoredValues");
}
std::vector<Primvar> PrimvarsAPI::FindInheritablePrimvars() const
{
    return CallMethod<std::vector<Primvar>>(_object, "FindInheritablePrimvars");
}
// The prim's own primvar wins over one of the same name on an ancestor.
Primvar PrimvarsAPI::FindPrimvarWithInheritance(const TfToken& name) const
{
    return CallMethod<Primvar>(_object, "FindPrimvarWithInheritance", name);
}
bool PrimvarsAPI::HasPossiblyInheritedPrimvar(const TfToken& name) const
{
    return CallMethod<bool>(_object, "HasPossiblyInheritedPrimvar", name);
}

} // namespace tavik::usd::geom
