// Which locators a changed property means, by the kind of prim holding it.
#include "hydra/ChangeMapping.h"

#include <gtest/gtest.h>

namespace tavik::hydra {
namespace {

using usd::imaging::PrimKind;

// One row is a prim kind, a property name and the complete effect expected of MapPropertyChange.
// `own` is compared as a whole set, so an empty list demands that no locator comes back.
struct Case {
    PrimKind kind;
    const char* property;
    std::vector<const char*> own;
    // When true, the effect's inherited set must equal `own`; when false, it must be empty.
    bool inherited;
    bool skinning;
};

TEST(ChangeMapping, PropertiesMapToTheirPrimsLocators)
{
    // The kind decides as much as the name: `inputs:intensity` on a light gives "light", while
    // `inputs:roughness` on a prim of kind Other gives nothing. Two names can also meet in one
    // locator, as `normals` and `primvars:normals` do.
    const Case cases[] = {
        {PrimKind::Mesh, "xformOp:translate", {"xform"}, true, false},
        {PrimKind::Other, "xformOpOrder", {"xform"}, true, false},
        {PrimKind::Mesh, "visibility", {"visibility"}, true, false},
        {PrimKind::BasisCurves, "purpose", {"purpose"}, true, false},
        {PrimKind::Subset, "material:binding", {"materialBindings"}, true, false},
        {PrimKind::Mesh, "material:binding:preview", {"materialBindings"}, true, false},
        {PrimKind::Mesh, "points", {"primvars/points"}, false, false},
        {PrimKind::Mesh, "normals", {"primvars/normals"}, false, false},
        {PrimKind::Mesh, "primvars:normals", {"primvars/normals"}, false, false},
        {PrimKind::Mesh, "primvars:st", {"primvars/st"}, false, false},
        {PrimKind::Mesh, "faceVertexIndices", {"mesh/topology"}, false, false},
        {PrimKind::Mesh, "orientation", {"mesh/topology"}, false, false},
        {PrimKind::Mesh, "doubleSided", {"mesh/doubleSided"}, false, false},
        {PrimKind::Mesh, "extent", {}, false, false},
        {PrimKind::Mesh, "primvars:skel:jointWeights", {}, false, true},
        {PrimKind::Mesh, "skel:skeleton", {}, false, true},
        {PrimKind::Other, "translations", {}, false, true},
        {PrimKind::Subset, "indices", {"geomSubset"}, false, false},
        {PrimKind::BasisCurves, "curveVertexCounts", {"basisCurves"}, false, false},
        {PrimKind::BasisCurves, "widths", {"primvars/widths"}, false, false},
        {PrimKind::PointInstancer, "positions", {"instancerTopology"}, false, false},
        {PrimKind::PointInstancer, "invisibleIds", {"instancerTopology"}, false, false},
        {PrimKind::Camera, "focalLength", {"camera"}, false, false},
        {PrimKind::Light, "inputs:intensity", {"light"}, false, false},
        {PrimKind::Light, "shaping:cone:angle", {"light"}, false, false},
        {PrimKind::Material, "outputs:mtlx:surface", {"material"}, false, false},
        {PrimKind::RenderSettings, "tavik:enableSSAO", {"renderSettings"}, false, false},
        {PrimKind::Other, "inputs:roughness", {}, false, false},
    };
    for (const Case& c : cases) {
        const PropertyEffect effect = MapPropertyChange(c.kind, pxr::TfToken(c.property));
        pxr::HdTavikLocatorSet own;
        for (const char* locator : c.own) {
            // A row holds at most one locator, so the order of the set never matters in these
            // comparisons.
            own.emplace_back(locator);
        }
        EXPECT_EQ(effect.own, own) << c.property;
        EXPECT_EQ(!effect.inherited.empty(), c.inherited) << c.property;
        // Rows that are not inherited need no second check, since the line above already required
        // an empty set.
        if (c.inherited) {
            EXPECT_EQ(effect.inherited, own) << c.property;
        }
        EXPECT_EQ(effect.skinning, c.skinning) << c.property;
    }
}

TEST(ChangeMapping, LocatorsCoverTheirDescendantsOnly)
{
    // Matching goes by whole path elements: "xform" covers itself, but not "xformOther", which
    // merely starts with the same letters.
    const pxr::HdTavikLocatorSet set{pxr::TfToken("primvars"), pxr::TfToken("xform")};
    EXPECT_TRUE(LocatorsCover(set, "primvars/points"));
    EXPECT_TRUE(LocatorsCover(set, "xform"));
    EXPECT_FALSE(LocatorsCover(set, "xformOther"));
    EXPECT_FALSE(LocatorsCover(set, "visibility"));
    // The empty locator is the root of the others and covers any of them.
    EXPECT_TRUE(LocatorsCover({pxr::TfToken("")}, "anything"));

    // Merging keeps what is there and appends only what is missing: "xform" is in both sets but
    // ends up in the result once, followed by "visibility".
    pxr::HdTavikLocatorSet merged{pxr::TfToken("xform")};
    MergeLocators(&merged, {pxr::TfToken("visibility"), pxr::TfToken("xform")});
    EXPECT_EQ(merged, (pxr::HdTavikLocatorSet{pxr::TfToken("xform"), pxr::TfToken("visibility")}));
}

} // namespace
} // namespace tavik::hydra
