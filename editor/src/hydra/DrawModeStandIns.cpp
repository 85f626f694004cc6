/*
 * Turns one reading of a model's draw mode into the renderer records that replace it.
 * MakeDrawModeStandIns branches on the mode: bounds and origin build point pairs that Lines wraps
 * as curves, while cards goes to AddCards. There AxisQuads or TextureQuads first yields plain Quad
 * values, which are then merged into one mesh with its materials and subsets. The card index 0 to
 * 5 runs through all of this: it selects the entry in read.cards, the axis and side of the quad,
 * and the name in its paths.
 */
#include "hydra/DrawModeStandIns.h"

#include "hydra/FeedRecords.h"

#include <pxr/gf/vec2f.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>

namespace tavik::hydra {

namespace imaging = usd::imaging;
using pxr::GfVec3f;
using pxr::SdfPath;
using pxr::TfToken;

namespace {

// The order matters: index % 3 is the axis, an index below 3 is the positive side, and (index + 3)
// % 6 is the opposite card. read.cards is indexed the same way, and the names become part of prim
// paths.
constexpr std::array<const char*, 6> kAxisNames = {"XPos", "YPos", "ZPos", "XNeg", "YNeg", "ZNeg"};

// Model-space corners of one quad with their texture coordinates, in the
// order (0, 0), (1, 0), (1, 1), (0, 1): counter-clockwise from its front.
struct Quad {
    std::array<GfVec3f, 4> points;
    std::array<pxr::GfVec2f, 4> st{pxr::GfVec2f(0, 0), pxr::GfVec2f(1, 0), pxr::GfVec2f(1, 1), pxr::GfVec2f(0, 1)};
    pxr::SdfAssetPath texture; // empty: the colour
    int card = 0;              // index into kAxisNames
};

pxr::HdTavikPrimvarInput Primvar(const char* name, pxr::VtValue value, const char* interpolation)
{
    return {TfToken(name), std::move(value), TfToken(interpolation)};
}

pxr::HdTavikBasisCurvesInput Lines(const imaging::DrawModeRead& read, const pxr::VtVec3fArray& points)
{
    pxr::HdTavikBasisCurvesInput curves;
    // Each pair of points is a separate segment, so 24 points give 12 curves of 2 vertices.
    curves.curveVertexCounts = pxr::VtIntArray(points.size() / 2, 2);
    curves.type = TfToken("linear");
    curves.wrap = TfToken("nonperiodic");
    curves.primvars = {Primvar("points", pxr::VtValue(points), "vertex"),
                       Primvar("displayColor", pxr::VtValue(pxr::VtVec3fArray{read.color}), "constant")};
    curves.transform = read.transform;
    curves.visible = read.visible;
    curves.purpose = read.purpose;
    return curves;
}

pxr::VtVec3fArray BoxEdges(const pxr::GfRange3d& box)
{
    pxr::VtVec3fArray points;
    const auto corner = [&](int bits) {
        return GfVec3f(pxr::GfVec3d((bits & 1) ? box.GetMax()[0] : box.GetMin()[0],
                                    (bits & 2) ? box.GetMax()[1] : box.GetMin()[1],
                                    (bits & 4) ? box.GetMax()[2] : box.GetMin()[2]));
    };
    // Each edge joins two corners that differ in one axis bit.
    for (int bits = 0; bits < 8; ++bits) {
        for (int axis : {1, 2, 4}) {
            // Starting an edge only at the corner where its bit is clear gives each of the 12
            // edges once: corner 0 starts three, corner 3 only the one to 7, corner 7 none.
            if ((bits & axis) == 0) {
                points.push_back(corner(bits));
                points.push_back(corner(bits | axis));
            }
        }
    }
    return points;
}

// Tests the authored path, not the resolved one: a texture that cannot be found still counts and
// keeps its pair of cards from being skipped.
bool Assigned(const imaging::DrawModeRead::Card& card) { return !card.texture.GetAssetPath().empty(); }

// The quad of card `index` ("cross" through the centre, "box" on the face).
Quad AxisQuad(const pxr::GfRange3d& box, int index, bool onFace)
{
    const int axis = index % 3;
    const bool positive = index < 3;
    // Up is Z for the X and Y cards, Y for the Z cards; right is up x normal.
    const int up = axis == 2 ? 1 : 2;
    // The three axis numbers add up to 3, so this is the one left over: axis 0 with up 2 gives 1.
    const int right = 3 - axis - up;
    // The sign of up x normal: XPos has Z x X = +Y, YPos has Z x Y = -X, ZPos has Y x Z = +X, and
    // each negative card has the reverse.
    const bool rightPositive = axis == 2 ? positive : (axis == 0) == positive;
    const pxr::GfVec3d min = box.GetMin(), max = box.GetMax();
    const double plane = onFace ? (positive ? max[axis] : min[axis]) : 0.5 * (min[axis] + max[axis]);
    Quad quad;
    quad.card = index;
    for (size_t i = 0; i < 4; ++i) {
        const double s = quad.st[i][0], t = quad.st[i][1];
        pxr::GfVec3d point;
        point[axis] = plane;
        point[up] = min[up] + t * (max[up] - min[up]);
        point[right] = rightPositive ? min[right] + s * (max[right] - min[right])
                                     : max[right] - s * (max[right] - min[right]);
        quad.points[i] = GfVec3f(point);
    }
    return quad;
}

std::vector<Quad> AxisQuads(const imaging::DrawModeRead& read, bool onFace)
{
    std::vector<Quad> quads;
    // Without an extent there are no planes to put quads on; the empty list makes AddCards add no
    // prims at all, not even the colour material.
    if (read.extent.IsEmpty()) {
        return quads;
    }
    bool any = false;
    for (const auto& card : read.cards) {
        any = any || Assigned(card);
    }
    for (int index = 0; index < 6; ++index) {
        const auto& own = read.cards[size_t(index)];
        const auto& opposite = read.cards[size_t((index + 3) % 6)];
        // With only XPos assigned, cards 0 and 3 are kept and the Y and Z cards drop out.
        if (any && !Assigned(own) && !Assigned(opposite)) {
            continue;
        }
        Quad quad = AxisQuad(read.extent, index, onFace);
        const auto& card = !any || Assigned(own) ? own : opposite;
        if (&card == &opposite) {
            // The flip must follow AxisQuad, which places the points from st. Opposite cards have
            // reversed right directions, so flipping s puts each texel at the same place on both:
            // XPos has s = 1 at max Y, and XNeg, whose s = 0 corners lie at max Y, gets s = 1
            // there too.
            for (pxr::GfVec2f& st : quad.st) {
                st[0] = 1.0f - st[0];
            }
        }
        if (!card.texture.GetResolvedPath().empty()) {
            quad.texture = card.texture;
        }
        quads.push_back(quad);
    }
    return quads;
}

std::vector<Quad> TextureQuads(const imaging::DrawModeRead& read)
{
    std::vector<Quad> quads;
    for (int index = 0; index < 6; ++index) {
        const auto& card = read.cards[size_t(index)];
        if (card.texture.GetResolvedPath().empty() || !card.worldToScreen) {
            continue;
        }
        double determinant = 0.0;
        const pxr::GfMatrix4d screenToModel = card.worldToScreen->GetInverse(&determinant);
        // A nearly singular matrix gives no usable way back to model space; only this card is
        // dropped.
        if (std::abs(determinant) < 1e-12) {
            continue;
        }
        Quad quad;
        quad.card = index;
        quad.texture = card.texture;
        for (size_t i = 0; i < 4; ++i) {
            const pxr::GfVec3d clip(2.0 * quad.st[i][0] - 1.0, 2.0 * quad.st[i][1] - 1.0, 0.0);
            // Transform divides by w, so perspective matrices work as well as orthographic ones.
            quad.points[i] = GfVec3f(screenToModel.Transform(clip));
        }
        quads.push_back(quad);
    }
    return quads;
}

imaging::NetworkNodeRead::Parameter Parameter(const char* name, pxr::VtValue value, const char* typeName)
{
    return {TfToken(name), std::move(value), TfToken(typeName), TfToken()};
}

// An unlit surface: the colour, or the texture's colour and alpha.
pxr::HdTavikMaterialInput CardMaterial(const SdfPath& path, const GfVec3f& color,
                                       const std::optional<pxr::SdfAssetPath>& texture)
{
    imaging::MaterialRead read;
    read.path = path;
    const SdfPath surface = path.AppendChild(TfToken("Surface"));
    imaging::NetworkNodeRead unlit{surface, TfToken("ND_surface_unlit"), {}, {}};
    if (texture) {
        const SdfPath image = path.AppendChild(TfToken("Texture"));
        const SdfPath coordinates = path.AppendChild(TfToken("Coordinates"));
        unlit.connections = {{TfToken("emission_color"), image, TfToken("rgb")},
                             {TfToken("opacity"), image, TfToken("a")}};
        read.nodes.push_back({image, TfToken("UsdUVTexture"),
                              {Parameter("file", pxr::VtValue(*texture), "asset"),
                               Parameter("wrapS", pxr::VtValue(TfToken("clamp")), "token"),
                               Parameter("wrapT", pxr::VtValue(TfToken("clamp")), "token")},
                              {{TfToken("st"), coordinates, TfToken("result")}}});
        read.nodes.push_back({coordinates, TfToken("UsdPrimvarReader_float2"),
                              {Parameter("varname", pxr::VtValue(TfToken("st")), "token")}, {}});
    } else {
        unlit.parameters = {Parameter("emission_color", pxr::VtValue(color), "color3f")};
    }
    // Done after the branches because the insert copies unlit, which must have its connections or
    // parameters by then; it still becomes the first node.
    read.nodes.insert(read.nodes.begin(), unlit);
    read.terminals = {{TfToken("surface"), surface, TfToken("out")}};
    return ToMaterialInput(read);
}

void AddCards(const imaging::DrawModeRead& read, std::vector<StandInPrim>* prims)
{
    // A cardGeometry other than "fromTexture" and "box" is drawn as "cross".
    const std::vector<Quad> quads =
        read.cardGeometry == "fromTexture" ? TextureQuads(read) : AxisQuads(read, read.cardGeometry == "box");
    if (quads.empty()) {
        return;
    }
    const SdfPath meshPath = read.path.AppendChild(TfToken("cardsMesh"));
    const SdfPath colourPath = read.path.AppendChild(TfToken("cardsMaterial"));
    prims->push_back({colourPath, CardMaterial(colourPath, read.color, std::nullopt)});
    pxr::HdTavikMeshInput mesh;
    pxr::VtVec3fArray points;
    pxr::VtVec2fArray st;
    std::vector<StandInPrim> subsets;
    for (const Quad& quad : quads) {
        // The number of faces so far is the index of the one about to be added; the subset below
        // refers to it.
        const int face = int(mesh.faceVertexCounts.size());
        mesh.faceVertexCounts.push_back(4);
        for (size_t i = 0; i < 4; ++i) {
            // Quads share no vertices, so each keeps its own st even where corners coincide; quad
            // n uses points 4n to 4n + 3.
            mesh.faceVertexIndices.push_back(int(points.size()));
            points.push_back(quad.points[i]);
            st.push_back(quad.st[i]);
        }
        // A quad without a texture gets no subset and falls back to the mesh's own binding, the
        // colour material.
        if (quad.texture.GetAssetPath().empty()) {
            continue;
        }
        const std::string axis = kAxisNames[size_t(quad.card)];
        const SdfPath materialPath = read.path.AppendChild(TfToken("cardsMaterial" + axis));
        prims->push_back({materialPath, CardMaterial(materialPath, read.color, quad.texture)});
        pxr::HdTavikSubsetInput subset;
        subset.indices = pxr::VtIntArray{face};
        subset.materialBinding = materialPath;
        subsets.push_back({meshPath.AppendChild(TfToken(axis)), subset});
    }
    // Matches the counter-clockwise corner order of Quad; left-handed would turn every front face
    // around.
    mesh.orientation = TfToken("rightHanded");
    mesh.primvars = {Primvar("points", pxr::VtValue(points), "vertex"), Primvar("st", pxr::VtValue(st), "vertex"),
                     Primvar("displayColor", pxr::VtValue(pxr::VtVec3fArray{read.color}), "constant")};
    mesh.transform = read.transform;
    mesh.visible = read.visible;
    mesh.purpose = read.purpose;
    mesh.materialBinding = colourPath;
    mesh.subdivisionScheme = TfToken("none");
    prims->push_back({meshPath, mesh});
    prims->insert(prims->end(), subsets.begin(), subsets.end());
}

} // namespace

// Any other mode gives an empty list, as do "bounds" with an empty extent and "cards" without a
// usable quad; "origin" does not look at the extent.
std::vector<StandInPrim> MakeDrawModeStandIns(const imaging::DrawModeRead& read)
{
    std::vector<StandInPrim> prims;
    if (read.mode == "bounds") {
        if (!read.extent.IsEmpty()) {
            prims.push_back({read.path.AppendChild(TfToken("boundsCurves")), Lines(read, BoxEdges(read.extent))});
        }
    } else if (read.mode == "origin") {
        const pxr::VtVec3fArray axes{GfVec3f(0), GfVec3f(1, 0, 0), GfVec3f(0), GfVec3f(0, 1, 0),
                                     GfVec3f(0), GfVec3f(0, 0, 1)};
        prims.push_back({read.path.AppendChild(TfToken("originCurves")), Lines(read, axes)});
    } else if (read.mode == "cards") {
        AddCards(read, &prims);
    }
    return prims;
}

} // namespace tavik::hydra
