/*
 * Translates the name of a changed property into the dirty locators it invalidates. Names whose
 * values are inherited, and those that feed skinning, are settled first for whatever kind of prim
 * holds them; the rest go to a helper chosen by the prim's kind. An unrecognised name generally
 * yields an empty set, meaning nothing needs to be sent again. The two functions at the end query
 * and combine such sets, treating a locator as a slash-separated path that covers everything
 * beneath it.
 */
#include "hydra/ChangeMapping.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tavik::hydra {

using usd::imaging::PrimKind;
namespace L = pxr::HdTavikLocators;

namespace {

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

pxr::HdTavikLocatorSet One(const char* locator) { return {pxr::TfToken(locator)}; }

// "primvars:st" -> "primvars/st"; "normals" and "primvars:normals" share
// the normals locator.
pxr::HdTavikLocatorSet PrimvarLocator(std::string_view name)
{
    // The name must already start with "primvars:", as the callers check; substr would throw on a
    // name shorter than the prefix.
    const std::string_view primvar = name.substr(std::string_view("primvars:").size());
    if (primvar == "normals") {
        return One(L::Normals);
    }
    return {pxr::HdTavikPrimvarLocator(pxr::TfToken(std::string(primvar)))};
}

pxr::HdTavikLocatorSet MeshEffect(std::string_view name)
{
    if (name == "points") {
        return One(L::Points);
    }
    if (name == "normals") {
        return One(L::Normals);
    }
    if (IsOneOf(name, {"faceVertexCounts", "faceVertexIndices", "orientation", "holeIndices", "subdivisionScheme",
                       "cornerIndices", "cornerSharpnesses", "creaseIndices", "creaseLengths", "creaseSharpnesses",
                       "interpolateBoundary", "faceVaryingLinearInterpolation", "triangleSubdivisionRule"})) {
        return One(L::Topology);
    }
    if (name == "doubleSided") {
        return One(L::DoubleSided);
    }
    if (StartsWith(name, "primvars:")) {
        return PrimvarLocator(name);
    }
    // An implicit surface's shape: the feed tessellates it again.
    if (IsOneOf(name, {"radius", "height", "axis", "size", "width", "length"})) {
        // Tessellating again can change the face counts as well as the positions, so both locators
        // are needed.
        return {pxr::TfToken(L::Topology), pxr::TfToken(L::Points)};
    }
    return {};
}

pxr::HdTavikLocatorSet CurvesEffect(std::string_view name)
{
    if (name == "points") {
        return One(L::Points);
    }
    if (IsOneOf(name, {"curveVertexCounts", "type", "basis", "wrap"})) {
        return One(L::CurvesTopology);
    }
    if (name == "widths") {
        // The plain attribute gets the same locator that "primvars:widths" would get through
        // PrimvarLocator.
        return {pxr::HdTavikPrimvarLocator(pxr::TfToken("widths"))};
    }
    if (StartsWith(name, "primvars:")) {
        return PrimvarLocator(name);
    }
    return {};
}

pxr::HdTavikLocatorSet InstancerEffect(std::string_view name)
{
    if (IsOneOf(name, {"prototypes", "protoIndices", "positions", "orientations", "orientationsf", "scales",
                       "invisibleIds", "ids", "velocities", "angularVelocities", "accelerations"})) {
        // The per-instance arrays share one locator, so a change to positions alone invalidates as
        // much as a change to prototypes.
        return One(L::InstancerTopology);
    }
    if (StartsWith(name, "primvars:")) {
        return PrimvarLocator(name);
    }
    return {};
}

pxr::HdTavikLocatorSet CameraEffect(std::string_view name)
{
    if (IsOneOf(name, {"projection", "horizontalAperture", "verticalAperture", "horizontalApertureOffset",
                       "verticalApertureOffset", "focalLength", "clippingRange", "clippingPlanes", "fStop",
                       "focusDistance", "stereoRole", "shutter:open", "shutter:close", "exposure"})) {
        return One(L::CameraParams);
    }
    return {};
}

pxr::HdTavikLocatorSet LightEffect(std::string_view name)
{
    // Lights are matched by namespace instead of by full name, so "inputs:intensity" and any
    // collection property both invalidate the light's parameters.
    for (std::string_view prefix : {"inputs:", "light:", "shaping:", "shadow:", "collection:"}) {
        if (StartsWith(name, prefix)) {
            return One(L::LightParams);
        }
    }
    return {};
}

pxr::HdTavikLocatorSet SubsetEffect(std::string_view name)
{
    if (IsOneOf(name, {"indices", "elementType", "familyName"})) {
        return One(L::Subset);
    }
    return {};
}

} // namespace

PropertyEffect MapPropertyChange(PrimKind kind, const pxr::TfToken& property)
{
    const std::string_view name = property.GetString();
    PropertyEffect effect;
    // This chain must run before the switch on kind: "primvars:skel:jointIndices" on a mesh would
    // otherwise be taken by MeshEffect for an ordinary primvar.
    if (StartsWith(name, "xformOp") || name == "xformOpOrder") {
        effect.inherited = One(L::Transform);
    } else if (name == "visibility") {
        effect.inherited = One(L::Visibility);
    } else if (name == "purpose") {
        effect.inherited = One(L::Purpose);
    } else if (StartsWith(name, "material:binding")) {
        effect.inherited = One(L::MaterialBinding);
    } else if (StartsWith(name, "skel:") || StartsWith(name, "primvars:skel:")) {
        effect.skinning = true;
        // Both locator sets stay empty here; the skinning flag alone carries the change.
        return effect;
    }
    if (!effect.inherited.empty()) {
        // The holder is affected as well as the prims below it. Returning here keeps the kind's
        // own mapping out, so "visibility" on a Material does not also invalidate its network.
        effect.own = effect.inherited;
        return effect;
    }
    switch (kind) {
    case PrimKind::Mesh: effect.own = MeshEffect(name); break;
    case PrimKind::Subset: effect.own = SubsetEffect(name); break;
    case PrimKind::BasisCurves: effect.own = CurvesEffect(name); break;
    case PrimKind::PointInstancer: effect.own = InstancerEffect(name); break;
    case PrimKind::Camera: effect.own = CameraEffect(name); break;
    case PrimKind::Light: effect.own = LightEffect(name); break;
    // The name is not examined: whatever property reaches this point invalidates the whole
    // network.
    case PrimKind::Material: effect.own = One(L::MaterialNetwork); break;
    case PrimKind::RenderSettings: effect.own = One(L::RenderSettings); break;
    // Any property of a model drawn as a stand-in may change the stand-in:
    // it is read again whole.
    case PrimKind::DrawMode: effect.own = {pxr::TfToken()}; break;
    // These names count as skinning only on this kind; "scales" on a PointInstancer goes to
    // InstancerEffect instead.
    case PrimKind::Other:
        // Joints and animation values live on skeletons and animations,
        // which the feed sends nothing for.
        effect.skinning = IsOneOf(name, {"joints", "bindTransforms", "restTransforms", "translations", "rotations",
                                         "scales", "blendShapes", "blendShapeWeights"});
        break;
    }
    return effect;
}

bool LocatorsCover(const pxr::HdTavikLocatorSet& set, const char* locator)
{
    const std::string_view wanted = locator;
    for (const pxr::TfToken& held : set) {
        const std::string_view text = held.GetString();
        // An empty held locator covers everything. Otherwise a prefix must end at a slash:
        // "primvars" covers "primvars/st" but not "primvarsX". Equality is tested first, so by the
        // time of the index the wanted text is longer than the held one. Cover does not run
        // upwards: holding "primvars/st" does not answer for "primvars".
        if (text.empty() || wanted == text || (StartsWith(wanted, text) && wanted[text.size()] == '/')) {
            return true;
        }
    }
    return false;
}

void MergeLocators(pxr::HdTavikLocatorSet* set, const pxr::HdTavikLocatorSet& more)
{
    for (const pxr::TfToken& locator : more) {
        // Only identical tokens count as duplicates, so a narrow locator is still added beside a
        // broader one that covers it. Searching the growing set also drops repeats within the
        // added one.
        if (std::find(set->begin(), set->end(), locator) == set->end()) {
            set->push_back(locator);
        }
    }
}

} // namespace tavik::hydra
