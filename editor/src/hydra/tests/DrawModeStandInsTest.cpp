// The stand-in prims of each draw mode from a read: where card quads stand
// and face, how textures pick and mirror them, and what draws nothing.
#include "hydra/DrawModeStandIns.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavik::hydra {
namespace {

using pxr::GfVec3f;
using pxr::SdfPath;
using pxr::TfToken;

const SdfPath kModel("/World/Model");

// A read that draws something unless a test changes it. The extent is centred on the origin with
// half sizes 1, 2 and 3, all different, so a card moved along the wrong axis or by another axis's
// size fails the centre check.
usd::imaging::DrawModeRead CardsRead(const char* geometry)
{
    usd::imaging::DrawModeRead read;
    read.path = kModel;
    read.mode = TfToken("cards");
    read.cardGeometry = TfToken(geometry);
    read.color = GfVec3f(0.25f, 0.5f, 0.75f);
    read.extent = pxr::GfRange3d(pxr::GfVec3d(-1, -2, -3), pxr::GfVec3d(1, 2, 3));
    return read;
}

template <class T>
const T* StandIn(const std::vector<StandInPrim>& prims, const char* name)
{
    const SdfPath path = SdfPath(kModel.GetString() + "/" + name);
    const auto found = std::find_if(prims.begin(), prims.end(), [&](const StandInPrim& p) { return p.path == path; });
    return found == prims.end() ? nullptr : std::get_if<T>(&found->record);
}

// A missing primvar gives a value-initialised T, an empty array for the array types used here.
// Callers therefore assert the size before they index into the result.
template <class T>
T PrimvarOf(const pxr::HdTavikMeshInput& mesh, const char* name)
{
    for (const pxr::HdTavikPrimvarInput& primvar : mesh.primvars) {
        if (primvar.name == name) {
            return primvar.value.Get<T>();
        }
    }
    return T();
}

GfVec3f Direction(const GfVec3f& from, const GfVec3f& to) { return (to - from).GetNormalized(); }

TEST(DrawModeStandIns, AxisCardsStandThroughTheCentreOrOnTheFacesFacingOut)
{
    // Without textures all six cards, in axis order, each seen from its side
    // with s to the right and t up (Z up for X and Y cards, Y up for Z).
    struct Face {
        GfVec3f normal, right, up;
    };
    // The positive axes come first, then the negative ones in the same order, so the opposite of
    // card f is f + 3. In each row right x up gives the normal, which is what the winding check
    // below relies on.
    const Face faces[6] = {{GfVec3f(1, 0, 0), GfVec3f(0, 1, 0), GfVec3f(0, 0, 1)},
                           {GfVec3f(0, 1, 0), GfVec3f(-1, 0, 0), GfVec3f(0, 0, 1)},
                           {GfVec3f(0, 0, 1), GfVec3f(1, 0, 0), GfVec3f(0, 1, 0)},
                           {GfVec3f(-1, 0, 0), GfVec3f(0, -1, 0), GfVec3f(0, 0, 1)},
                           {GfVec3f(0, -1, 0), GfVec3f(1, 0, 0), GfVec3f(0, 0, 1)},
                           {GfVec3f(0, 0, -1), GfVec3f(-1, 0, 0), GfVec3f(0, 1, 0)}};
    for (const char* geometry : {"cross", "box"}) {
        SCOPED_TRACE(geometry);
        const bool onFaces = std::string(geometry) == "box";
        const std::vector<StandInPrim> prims = MakeDrawModeStandIns(CardsRead(geometry));
        ASSERT_EQ(prims.size(), 2u) << "the colour material and the mesh, no subsets";
        const auto* mesh = StandIn<pxr::HdTavikMeshInput>(prims, "cardsMesh");
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->materialBinding, kModel.AppendChild(TfToken("cardsMaterial")));
        EXPECT_EQ(mesh->faceVertexCounts, pxr::VtIntArray(6, 4));
        const pxr::VtVec3fArray points = PrimvarOf<pxr::VtVec3fArray>(*mesh, "points");
        ASSERT_EQ(points.size(), 24u);
        for (size_t f = 0; f < 6; ++f) {
            SCOPED_TRACE(f);
            // Each card owns four consecutive points and shares none: card 2 starts at point 8.
            // Seen from its side they run bottom left, bottom right, top right, top left, so p[1]
            // gives the right direction and p[3] the up direction.
            const GfVec3f* p = points.data() + 4 * f;
            EXPECT_TRUE(pxr::GfIsClose(Direction(p[0], p[1]), faces[f].right, 1e-6));
            EXPECT_TRUE(pxr::GfIsClose(Direction(p[0], p[3]), faces[f].up, 1e-6));
            EXPECT_TRUE(pxr::GfIsClose(pxr::GfCross(p[1] - p[0], p[3] - p[0]).GetNormalized(), faces[f].normal, 1e-6))
                << "counter-clockwise seen from outside";
            // The middle of the diagonal is the card's centre. For a box the normal scaled by the
            // half sizes is the centre of that face, for -Y (0, -1, 0) x (1, 2, 3) = (0, -2, 0);
            // for a cross all six cards meet at the extent's centre, here the origin.
            const GfVec3f centre = (p[0] + p[2]) * 0.5f;
            const GfVec3f expected = onFaces ? pxr::GfCompMult(faces[f].normal, GfVec3f(1, 2, 3)) : GfVec3f(0);
            EXPECT_TRUE(pxr::GfIsClose(centre, expected, 1e-6)) << centre;
        }
        const auto* colour = StandIn<pxr::HdTavikMaterialInput>(prims, "cardsMaterial");
        ASSERT_NE(colour, nullptr);
        // at() throws when the node is absent, which fails the test here instead of adding an
        // empty node.
        const pxr::HdTavikNetworkNode& surface = colour->nodes.at(kModel.AppendPath(SdfPath("cardsMaterial/Surface")));
        EXPECT_EQ(surface.nodeTypeId, "ND_surface_unlit");
        EXPECT_EQ(surface.parameters.at(TfToken("emission_color")), pxr::VtValue(GfVec3f(0.25f, 0.5f, 0.75f)));
    }
}

TEST(DrawModeStandIns, TexturesChooseTheAxesAndStandMirroredOnTheOppositeCard)
{
    // +X resolves: both X cards show it, the -X one mirrored in s. -Y is
    // assigned but does not resolve: both Y cards draw the colour. No Z
    // texture: no Z cards.
    usd::imaging::DrawModeRead read = CardsRead("cross");
    // The cards array uses the same axis order as the faces above: 0 is +X and 4 is -Y. An asset
    // path made from one string has no resolved path, and that is what makes the -Y texture count
    // as unresolved.
    read.cards[0].texture = pxr::SdfAssetPath("side.png", "/textures/side.png");
    read.cards[4].texture = pxr::SdfAssetPath("missing.png");
    const std::vector<StandInPrim> prims = MakeDrawModeStandIns(read);
    const auto* mesh = StandIn<pxr::HdTavikMeshInput>(prims, "cardsMesh");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->faceVertexCounts, pxr::VtIntArray(4, 4)) << "+X, +Y, -X, -Y";
    const pxr::VtVec2fArray st = PrimvarOf<pxr::VtVec2fArray>(*mesh, "st");
    // Four cards of four corners each. The Z cards leave no gap, so -X, fourth in the full axis
    // order, is the third card here and its coordinates start at 4 x 2 = 8.
    ASSERT_EQ(st.size(), 16u);
    EXPECT_EQ(st[0], pxr::GfVec2f(0, 0));
    EXPECT_EQ(st[1], pxr::GfVec2f(1, 0));
    EXPECT_EQ(st[8], pxr::GfVec2f(1, 0)) << "the -X card mirrored";
    EXPECT_EQ(st[9], pxr::GfVec2f(0, 0));
    for (const char* axis : {"XPos", "XNeg"}) {
        SCOPED_TRACE(axis);
        const auto* subset = StandIn<pxr::HdTavikSubsetInput>(prims, (std::string("cardsMesh/") + axis).c_str());
        ASSERT_NE(subset, nullptr);
        // The index is the card's place among the faces actually made, not its axis number: -X is
        // face 2 here, though it would be face 3 with all six cards present.
        EXPECT_EQ(subset->indices, pxr::VtIntArray{std::string(axis) == "XPos" ? 0 : 2});
        const std::string material = std::string("cardsMaterial") + axis;
        EXPECT_EQ(subset->materialBinding, kModel.AppendChild(TfToken(material)));
        const auto* textured = StandIn<pxr::HdTavikMaterialInput>(prims, material.c_str());
        ASSERT_NE(textured, nullptr);
        const pxr::HdTavikNetworkNode& image = textured->nodes.at(kModel.AppendPath(SdfPath(material + "/Texture")));
        // Both X materials read the same resolved file. The mirroring lies in the st values alone,
        // not in a second image or a changed texture node.
        EXPECT_EQ(image.parameters.at(TfToken("file")).Get<pxr::SdfAssetPath>().GetResolvedPath(), "/textures/side.png");
        const pxr::HdTavikNetworkNode& surface = textured->nodes.at(kModel.AppendPath(SdfPath(material + "/Surface")));
        EXPECT_EQ(surface.inputConnections.at(TfToken("emission_color"))[0].upstreamOutputName, "rgb");
        EXPECT_EQ(surface.inputConnections.at(TfToken("opacity"))[0].upstreamOutputName, "a");
    }
    EXPECT_EQ(StandIn<pxr::HdTavikSubsetInput>(prims, "cardsMesh/YPos"), nullptr);
    EXPECT_EQ(StandIn<pxr::HdTavikSubsetInput>(prims, "cardsMesh/YNeg"), nullptr);
}

TEST(DrawModeStandIns, WhatDrawsNothing)
{
    // A default GfRange3d is empty, its minimum above its maximum, which differs from a box of
    // zero size at the origin. emptyBounds is copied after this change and so shares the empty
    // extent.
    usd::imaging::DrawModeRead empty = CardsRead("box");
    empty.extent = pxr::GfRange3d();
    usd::imaging::DrawModeRead emptyBounds = empty;
    emptyBounds.mode = TfToken("bounds");
    // Textures placed by their matrix: a singular one, and one that does
    // not resolve.
    usd::imaging::DrawModeRead singular = CardsRead("fromTexture");
    // Each texture fails for one reason only: the first resolves but its all-zero matrix has no
    // inverse, the second has the identity matrix but no resolved path. Neither leaves a card, so
    // no mesh or material may remain either.
    singular.cards[0] = {pxr::SdfAssetPath("a.exr", "/textures/a.exr"), pxr::GfMatrix4d(0.0)};
    singular.cards[1] = {pxr::SdfAssetPath("b.exr"), pxr::GfMatrix4d(1.0)};
    // The extent stays valid here, so the mode alone is the reason that nothing is drawn.
    usd::imaging::DrawModeRead unknown = CardsRead("cross");
    unknown.mode = TfToken("default");
    for (const auto* read : {&empty, &emptyBounds, &singular, &unknown}) {
        EXPECT_TRUE(MakeDrawModeStandIns(*read).empty()) << read->mode << " " << read->cardGeometry;
    }

    // The origin needs no extent: three unit axes in the model's space.
    usd::imaging::DrawModeRead origin = empty;
    origin.mode = TfToken("origin");
    const std::vector<StandInPrim> prims = MakeDrawModeStandIns(origin);
    // The copy still has the empty extent and the "box" geometry; neither may keep the origin's
    // curves from being made.
    const auto* axes = StandIn<pxr::HdTavikBasisCurvesInput>(prims, "originCurves");
    ASSERT_NE(axes, nullptr);
    // The points are read by position, so they must stay the first primvar. They come in pairs,
    // from the origin to the tip of x, y and z in turn, and the shared origin is repeated for each
    // pair.
    EXPECT_EQ(axes->primvars[0].value, pxr::VtValue(pxr::VtVec3fArray{GfVec3f(0), GfVec3f(1, 0, 0), GfVec3f(0),
                                                                      GfVec3f(0, 1, 0), GfVec3f(0), GfVec3f(0, 0, 1)}));
}

} // namespace
} // namespace tavik::hydra
