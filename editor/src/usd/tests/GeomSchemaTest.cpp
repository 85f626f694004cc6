// UsdGeom schemas through the access layer, on small in-memory stages.
#include "usd/Stage.h"
#include "usd/geom/BBoxCache.h"
#include "usd/geom/Camera.h"
#include "usd/geom/Curves.h"
#include "usd/geom/Mesh.h"
#include "usd/geom/PointInstancer.h"
#include "usd/geom/PrimStates.h"
#include "usd/geom/PrimvarsAPI.h"
#include "usd/geom/Subset.h"
#include "usd/geom/Tokens.h"
#include "usd/geom/XformCache.h"
#include "usd/geom/Xformable.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/quatf.h>
#include <pxr/gf/range3d.h>
#include <pxr/gf/rotation.h>
#include <pxr/gf/vec2f.h>
#include <pxr/gf/vec3d.h>
#include <pxr/sdf/valueTypeName.h>
#include <pxr/vt/types.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace tavik::usd::geom {
namespace {

using pxr::GfMatrix4d;
using pxr::GfVec3d;
using pxr::GfVec3f;
using pxr::SdfPath;
using pxr::TfToken;

// Compares element by element with an absolute tolerance, because a rotation by 90 degrees leaves
// tiny values where zeros belong and some ops store floats. A failure names the row and column
// that differ.
void ExpectMatrixNear(const GfMatrix4d& actual, const GfMatrix4d& expected)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            EXPECT_NEAR(actual[row][column], expected[row][column], 1e-5) << "row " << row << " column " << column;
        }
    }
}

// Each of these helpers starts from the identity and sets one part. Gf treats points as row
// vectors, so in a product A * B the left matrix A acts on a point first. The expected values in
// these tests rely on that order.
GfMatrix4d Translation(const GfVec3d& offset) { return GfMatrix4d(1.0).SetTranslate(offset); }
GfMatrix4d RotationZ(double degrees) { return GfMatrix4d(1.0).SetRotate(pxr::GfRotation(GfVec3d::ZAxis(), degrees)); }
GfMatrix4d Scaling(double factor) { return GfMatrix4d(1.0).SetScale(factor); }

// A unit cube's eight corners as one quad-less point set: enough for
// bounds, which only read points and extent.
pxr::VtVec3fArray UnitCubeCorners()
{
    pxr::VtVec3fArray points;
    for (int i = 0; i < 8; ++i) {
        // The three bits of i give x, y and z: 5 is binary 101 and becomes (1, 0, 1). The face
        // indices in DefineCube depend on this numbering.
        points.push_back(GfVec3f(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
    }
    return points;
}

// Defines a mesh with all eight corners but only two faces, which is enough for reading back,
// bounds, primvars and subsets. The other tests count on two faces and eight face vertices.
Mesh DefineCube(const Stage& stage, const SdfPath& path)
{
    Mesh mesh = Mesh::Define(stage, path);
    const pxr::VtVec3fArray points = UnitCubeCorners();
    mesh.CreatePointsAttr(pxr::VtValue(points));
    mesh.CreateFaceVertexCountsAttr(pxr::VtValue(pxr::VtIntArray{4, 4}));
    // The first four indices go round the face at z = 0 and the last four the one at z = 1. The 3
    // comes before the 2 because counting order would cross the square diagonally.
    mesh.CreateFaceVertexIndicesAttr(pxr::VtValue(pxr::VtIntArray{0, 1, 3, 2, 4, 5, 7, 6}));
    pxr::VtVec3fArray extent;
    // Gives the minimum and maximum corner, here (0, 0, 0) and (1, 1, 1). EXPECT is used because
    // gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(PointBased::ComputeExtent(points, &extent));
    mesh.CreateExtentAttr(pxr::VtValue(extent));
    return mesh;
}

TEST(GeomMesh, DefinedMeshReadsBack)
{
    Stage stage = Stage::CreateInMemory();
    Mesh mesh = DefineCube(stage, SdfPath("/Cube"));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh.GetPath(), SdfPath("/Cube"));
    EXPECT_EQ(mesh.GetPrim().GetTypeName(), TfToken("Mesh"));

    pxr::VtVec3fArray points;
    ASSERT_TRUE(mesh.GetPointsAttr().Get(&points));
    EXPECT_EQ(points, UnitCubeCorners());
    pxr::VtIntArray counts, indices;
    ASSERT_TRUE(mesh.GetFaceVertexCountsAttr().Get(&counts));
    ASSERT_TRUE(mesh.GetFaceVertexIndicesAttr().Get(&indices));
    EXPECT_EQ(counts, (pxr::VtIntArray{4, 4}));
    EXPECT_EQ(indices, (pxr::VtIntArray{0, 1, 3, 2, 4, 5, 7, 6}));
    // One entry of the counts array stands for one face, so {4, 4} gives 2.
    EXPECT_EQ(mesh.GetFaceCount(), 2u);
    pxr::VtVec3fArray extent;
    ASSERT_TRUE(mesh.GetExtentAttr().Get(&extent));
    EXPECT_EQ(extent, (pxr::VtVec3fArray{GfVec3f(0, 0, 0), GfVec3f(1, 1, 1)}));

    // Fallbacks come from the schema definition without being authored.
    TfToken scheme, orientation;
    ASSERT_TRUE(mesh.GetSubdivisionSchemeAttr().Get(&scheme));
    EXPECT_EQ(scheme, Tokens->catmullClark);
    ASSERT_TRUE(mesh.GetOrientationAttr().Get(&orientation));
    EXPECT_EQ(orientation, Tokens->rightHanded);
    // Get above returned catmullClark, yet nothing was written: reading a fallback must not author
    // it.
    EXPECT_FALSE(mesh.GetSubdivisionSchemeAttr().HasAuthoredValue());

    // The same prim through the generic accessors and its base schemas.
    EXPECT_TRUE(Mesh::Get(stage, SdfPath("/Cube")));
    // A Mesh is also a Gprim, an Xformable and an Imageable, so a view through any of these base
    // schemas has to be valid and stay on the same prim.
    EXPECT_TRUE(Gprim(mesh.GetPrim()));
    EXPECT_TRUE(Xformable(mesh));
    EXPECT_EQ(Imageable(mesh).GetPath(), SdfPath("/Cube"));
}

TEST(GeomMesh, CurvesAndPointsReadBack)
{
    Stage stage = Stage::CreateInMemory();
    BasisCurves curves = BasisCurves::Define(stage, SdfPath("/Curves"));
    curves.CreateCurveVertexCountsAttr(pxr::VtValue(pxr::VtIntArray{4}));
    curves.CreateTypeAttr(pxr::VtValue(Tokens->cubic));
    curves.CreateBasisAttr(pxr::VtValue(Tokens->bspline));
    curves.CreateWidthsAttr(pxr::VtValue(pxr::VtFloatArray{0.5f}));
    // Type and basis were authored above. Wrap was not, so the nonperiodic expected for it is the
    // schema's fallback.
    TfToken type, basis, wrap;
    ASSERT_TRUE(curves.GetTypeAttr().Get(&type));
    ASSERT_TRUE(curves.GetBasisAttr().Get(&basis));
    ASSERT_TRUE(curves.GetWrapAttr().Get(&wrap));
    EXPECT_EQ(type, Tokens->cubic);
    EXPECT_EQ(basis, Tokens->bspline);
    EXPECT_EQ(wrap, Tokens->nonperiodic);
    pxr::VtFloatArray widths;
    ASSERT_TRUE(curves.GetWidthsAttr().Get(&widths));
    EXPECT_EQ(widths, pxr::VtFloatArray{0.5f});

    Points points = Points::Define(stage, SdfPath("/Points"));
    // The ids are 64-bit in the schema, so they have to come back as a VtInt64Array and not as an
    // array of plain ints.
    points.CreateIdsAttr(pxr::VtValue(pxr::VtInt64Array{7, 9}));
    pxr::VtInt64Array ids;
    ASSERT_TRUE(points.GetIdsAttr().Get(&ids));
    EXPECT_EQ(ids, (pxr::VtInt64Array{7, 9}));
}

TEST(GeomSchema, WrongPrimTypesAndBadPathsAreReported)
{
    Stage stage = Stage::CreateInMemory();
    Xform xform = Xform::Define(stage, SdfPath("/X"));
    ASSERT_TRUE(xform);
    // As OpenUSD: a schema on a prim of another type is invalid, not an error.
    EXPECT_FALSE(Mesh(xform.GetPrim()));
    EXPECT_FALSE(Mesh::Get(stage, SdfPath("/X")));
    EXPECT_FALSE(Mesh::Get(stage, SdfPath("/Nothing")));
    EXPECT_FALSE(Mesh());
    EXPECT_FALSE(Mesh(Prim()));
    EXPECT_FALSE(Mesh(Imageable()));
    EXPECT_FALSE(Mesh(xform));
    // This schema object was built from a real prim of the wrong type, and asking it for an
    // attribute gives an invalid attribute. Mesh(), which has no prim, throws for the same call
    // further down.
    EXPECT_FALSE(Mesh(xform.GetPrim()).GetPointsAttr());

    // VisibilityAPI applies only to imageable prims; a subset is not one.
    Mesh mesh = DefineCube(stage, SdfPath("/X/Cube"));
    // The subset sits below an imageable mesh but is not imageable itself, so it is the prim's own
    // type that decides whether the API can be applied.
    Subset subset = Subset::CreateGeomSubset(mesh, TfToken("top"), Tokens->face, pxr::VtIntArray{0});
    const std::string reason =
        "API schema 'VisibilityAPI' can only be applied to prims of the following types: Imageable.";
    std::string whyNot;
    // CanApply answers with false and fills in the reason, while Apply throws an Error with the
    // same text. Both are held to the one string above.
    EXPECT_FALSE(VisibilityAPI::CanApply(subset.GetPrim(), &whyNot));
    EXPECT_EQ(whyNot, reason);
    try {
        VisibilityAPI::Apply(subset.GetPrim());
        // Reached only if Apply did not throw. Without this line a call that wrongly succeeded
        // would pass unnoticed.
        ADD_FAILURE() << "VisibilityAPI was applied to a subset";
    } catch (const Error& error) {
        EXPECT_EQ(error.what(), reason);
    }
    // The refused Apply must not leave the schema's name behind on the prim.
    EXPECT_TRUE(subset.GetPrim().GetAppliedSchemas().empty());
    EXPECT_TRUE(VisibilityAPI::Apply(mesh.GetPrim()));
    EXPECT_TRUE(mesh.GetPrim().HasAPI(TfToken("VisibilityAPI")));
    // There is no prim at this path, so Apply gets an invalid one and has to throw.
    EXPECT_THROW(VisibilityAPI::Apply(stage.GetPrimAtPath(SdfPath("/Nothing"))), Error);

    EXPECT_THROW(Mesh::Define(stage, SdfPath("relative")), Error);
    EXPECT_THROW(Mesh().GetPointsAttr(), Error);
    try {
        Xform::Define(stage, SdfPath("relative/path"));
        ADD_FAILURE() << "a prim was defined at a relative path";
    } catch (const Error& error) {
        // The offending path is part of the message, so a caller can see which one was refused.
        EXPECT_EQ(std::string(error.what()), "Path must be an absolute path: <relative/path>");
    }
}

TEST(GeomXform, OpsComposeIntoLocalAndWorldTransforms)
{
    Stage stage = Stage::CreateInMemory();
    Xform parent = Xform::Define(stage, SdfPath("/Parent"));
    parent.AddTranslateOp().Set(GfVec3d(1, 2, 3));
    Xform child = Xform::Define(stage, SdfPath("/Parent/Child"));
    XformOp translate = child.AddTranslateOp();
    XformOp rotate = child.AddRotateXYZOp();
    XformOp scale = child.AddScaleOp();
    // The op order was fixed by the Add calls above, not by these Set calls. Translate takes a
    // double vector while rotate and scale take float ones, matching the default precision of each
    // op.
    ASSERT_TRUE(translate.Set(GfVec3d(0, 5, 0)));
    ASSERT_TRUE(rotate.Set(GfVec3f(0, 0, 90)));
    ASSERT_TRUE(scale.Set(GfVec3f(2, 2, 2)));

    // Row vectors: the last op in the order applies first.
    const GfMatrix4d childLocal = Scaling(2) * RotationZ(90) * Translation(GfVec3d(0, 5, 0));
    const GfMatrix4d parentLocal = Translation(GfVec3d(1, 2, 3));
    ExpectMatrixNear(child.GetLocalTransformation(), childLocal);
    // The transform of a single op leaves out its neighbours: no scale and no translation here.
    ExpectMatrixNear(rotate.GetOpTransform(TimeCode::Default()), RotationZ(90));

    // Starts as true so that the false expected below proves the call wrote to it. cacheResets
    // does the same further down.
    bool resets = true;
    std::vector<XformOp> ops = child.GetOrderedXformOps(&resets);
    EXPECT_FALSE(resets);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].GetOpType(), XformOp::TypeTranslate);
    EXPECT_EQ(ops[1].GetOpType(), XformOp::TypeRotateXYZ);
    EXPECT_EQ(ops[2].GetOpType(), XformOp::TypeScale);
    EXPECT_EQ(ops[1].GetName(), TfToken("xformOp:rotateXYZ"));
    EXPECT_EQ(ops[1].GetPrecision(), XformOp::PrecisionFloat);
    GfVec3f angles;
    ASSERT_TRUE(ops[1].Get(&angles));
    EXPECT_EQ(angles, GfVec3f(0, 0, 90));

    XformCache cache;
    // The child's matrix stands on the left because it acts first. The point (1, 0, 0) is scaled
    // to (2, 0, 0), turned to (0, 2, 0) and moved to (0, 7, 0). The parent then brings it to (1,
    // 9, 3).
    ExpectMatrixNear(cache.GetLocalToWorldTransform(child.GetPrim()), childLocal * parentLocal);
    ExpectMatrixNear(cache.GetParentToWorldTransform(child.GetPrim()), parentLocal);
    bool cacheResets = true;
    ExpectMatrixNear(cache.GetLocalTransformation(child.GetPrim(), &cacheResets), childLocal);
    EXPECT_FALSE(cacheResets);
    // Relative to its direct parent, the child's transform leaves out the parent's own translation
    // and so equals its local one.
    ExpectMatrixNear(cache.ComputeRelativeTransform(child.GetPrim(), parent.GetPrim(), &cacheResets), childLocal);

    // The bulk call agrees with the per-prim one, in the given order.
    const pxr::VtMatrix4dArray world = cache.GetLocalToWorldTransforms(
        stage, pxr::VtArray<SdfPath>{SdfPath("/Parent/Child"), SdfPath("/Parent")});
    ASSERT_EQ(world.size(), 2u);
    ExpectMatrixNear(world[0], childLocal * parentLocal);
    ExpectMatrixNear(world[1], parentLocal);
    // A path without a prim makes the whole call throw. The caller never gets an array with a gap
    // in it.
    EXPECT_THROW(cache.GetLocalToWorldTransforms(stage, pxr::VtArray<SdfPath>{SdfPath("/Missing")}), Error);

    // Reordering drops the scale; resetting the stack cuts the parent off.
    ASSERT_TRUE(child.SetXformOpOrder({rotate, translate}, true));
    EXPECT_TRUE(child.GetResetXformStack());
    // The cache does not follow edits to the stage. Without Clear it would still answer with the
    // transform computed before the new op order.
    cache.Clear();
    // Translate is now last in the order, so it acts first: the origin goes to (0, 5, 0) and is
    // then turned to (-5, 0, 0). The parent's (1, 2, 3) is not added, because the stack is reset.
    ExpectMatrixNear(cache.GetLocalToWorldTransform(child.GetPrim()), Translation(GfVec3d(0, 5, 0)) * RotationZ(90));

    // An op that exists already is OpenUSD's error.
    EXPECT_THROW(child.AddTranslateOp(), Error);
    // Clearing the order takes every op out of effect, so the local transform is the identity
    // although the op attributes keep their values.
    ASSERT_TRUE(child.ClearXformOpOrder());
    EXPECT_TRUE(child.GetOrderedXformOps().empty());
    ExpectMatrixNear(child.GetLocalTransformation(), GfMatrix4d(1.0));
}

TEST(GeomXform, CacheFollowsTimeAndMatrixXform)
{
    Stage stage = Stage::CreateInMemory();
    Xform xform = Xform::Define(stage, SdfPath("/X"));
    XformOp translate = xform.AddTranslateOp();
    translate.Set(GfVec3d(0, 0, 0), TimeCode(1));
    translate.Set(GfVec3d(10, 0, 0), TimeCode(11));
    EXPECT_TRUE(xform.TransformMightBeTimeVarying());

    XformCache cache(TimeCode(6));
    EXPECT_EQ(cache.GetTime(), TimeCode(6));
    // Time 6 lies halfway between the samples at 1 and 11, so linear interpolation between 0 and
    // 10 gives 5.
    ExpectMatrixNear(cache.GetLocalToWorldTransform(xform.GetPrim()), Translation(GfVec3d(5, 0, 0)));
    cache.SetTime(TimeCode(11));
    EXPECT_EQ(cache.GetTime(), TimeCode(11));
    // The same cache has already answered 5 for this prim at time 6. After SetTime it has to
    // compute again and reach the sample at 11.
    ExpectMatrixNear(cache.GetLocalToWorldTransform(xform.GetPrim()), Translation(GfVec3d(10, 0, 0)));
    EXPECT_EQ(XformCache().GetTime(), TimeCode::Default());

    // Replaces the op order with a single matrix op, so the translate samples no longer count.
    XformOp matrix = xform.MakeMatrixXform();
    EXPECT_EQ(matrix.GetOpType(), XformOp::TypeTransform);
    ASSERT_TRUE(matrix.Set(RotationZ(90)));
    // The matrix was set without a time and has no samples, so a read at time 11 falls back to its
    // default value.
    ExpectMatrixNear(xform.GetLocalTransformation(TimeCode(11)), RotationZ(90));
    ASSERT_EQ(xform.GetOrderedXformOps().size(), 1u);
    // A matrix op takes a matrix: a vector is OpenUSD's type mismatch.
    EXPECT_THROW(matrix.Set(GfVec3d(1, 2, 3)), Error);
}

TEST(GeomBounds, BBoxCacheHonoursTransformsPurposesAndVisibility)
{
    Stage stage = Stage::CreateInMemory();
    Xform root = Xform::Define(stage, SdfPath("/Root"));
    // The root's shift of 10 in x shows up only in world bounds, and the cube's scale in local and
    // world bounds. That lets the checks below tell the three kinds of bound apart.
    root.AddTranslateOp().Set(GfVec3d(10, 0, 0));
    Mesh cube = DefineCube(stage, SdfPath("/Root/Cube"));
    cube.AddScaleOp().Set(GfVec3f(2, 2, 2));
    Mesh guide = DefineCube(stage, SdfPath("/Root/Guide"));
    guide.AddTranslateOp().Set(GfVec3d(0, 100, 0));
    guide.CreatePurposeAttr(pxr::VtValue(Tokens->guide));

    BBoxCache cache(TimeCode::Default(), {Tokens->default_});
    EXPECT_EQ(cache.GetIncludedPurposes(), std::vector<TfToken>{Tokens->default_});
    // The corners from 0 to 1 are scaled to 0 to 2, then moved by the root, so x runs from 10 to
    // 12.
    EXPECT_EQ(cache.ComputeWorldBound(cube.GetPrim()).ComputeAlignedRange(),
              pxr::GfRange3d(GfVec3d(10, 0, 0), GfVec3d(12, 2, 2)));
    // A local bound includes the cube's own scale but not the root's translation.
    EXPECT_EQ(cache.ComputeLocalBound(cube.GetPrim()).ComputeAlignedRange(),
              pxr::GfRange3d(GfVec3d(0, 0, 0), GfVec3d(2, 2, 2)));
    // With no transform at all, what remains is the authored extent.
    EXPECT_EQ(cache.ComputeUntransformedBound(cube.GetPrim()).ComputeAlignedRange(),
              pxr::GfRange3d(GfVec3d(0, 0, 0), GfVec3d(1, 1, 1)));
    // The guide is left out of the parent's bound until guides are included.
    EXPECT_EQ(cache.ComputeWorldBound(root.GetPrim()).ComputeAlignedRange(),
              pxr::GfRange3d(GfVec3d(10, 0, 0), GfVec3d(12, 2, 2)));
    // The cache has already answered for the root, so that bound has to be replaced once the
    // purposes change.
    cache.SetIncludedPurposes({Tokens->default_, Tokens->guide});
    // The guide covers x from 10 to 11 and y from 100 to 101. Joined with the cube, that raises
    // only the upper y, from 2 to 101.
    EXPECT_EQ(cache.ComputeWorldBound(root.GetPrim()).ComputeAlignedRange(),
              pxr::GfRange3d(GfVec3d(10, 0, 0), GfVec3d(12, 101, 2)));

    // Invisible prims drop out unless visibility is ignored.
    cube.MakeInvisible();
    guide.MakeInvisible();
    // A new cache, because the first one holds bounds from before the two prims were hidden. With
    // both invisible, the root has nothing to enclose and its range is empty.
    BBoxCache visibleOnly(TimeCode::Default(), {Tokens->default_, Tokens->guide});
    EXPECT_TRUE(visibleOnly.ComputeWorldBound(root.GetPrim()).ComputeAlignedRange().IsEmpty());
    // The last two arguments turn extent hints off and make the cache ignore visibility. Only the
    // default purpose is asked for, so the cube counts again and the guide stays out.
    BBoxCache everything(TimeCode::Default(), {Tokens->default_}, false, true);
    EXPECT_EQ(everything.ComputeWorldBound(root.GetPrim()).ComputeAlignedRange(),
              pxr::GfRange3d(GfVec3d(10, 0, 0), GfVec3d(12, 2, 2)));
}

TEST(GeomImageable, VisibilityIsInheritedAndMadeVisibleAgain)
{
    Stage stage = Stage::CreateInMemory();
    Xform parent = Xform::Define(stage, SdfPath("/A"));
    Xform child = Xform::Define(stage, SdfPath("/A/B"));
    Mesh sibling = Mesh::Define(stage, SdfPath("/A/C"));
    // For a visible prim the computed value is the token inherited; there is no separate token for
    // visible.
    EXPECT_EQ(child.ComputeVisibility(), Tokens->inherited);

    parent.MakeInvisible();
    EXPECT_EQ(child.ComputeVisibility(), Tokens->invisible);
    EXPECT_EQ(sibling.ComputeVisibility(), Tokens->invisible);
    TfToken authored;
    // Get reads only the child's own attribute, which still says inherited, while
    // ComputeVisibility also takes the hidden parent into account.
    ASSERT_TRUE(child.GetVisibilityAttr().Get(&authored));
    EXPECT_EQ(authored, Tokens->inherited);

    // Making the child visible opens the parent and hides the sibling.
    child.MakeVisible();
    EXPECT_EQ(child.ComputeVisibility(), Tokens->inherited);
    EXPECT_EQ(parent.ComputeVisibility(), Tokens->inherited);
    EXPECT_EQ(sibling.ComputeVisibility(), Tokens->invisible);

    EXPECT_EQ(child.ComputePurpose(), Tokens->default_);
    parent.CreatePurposeAttr(pxr::VtValue(Tokens->render));
    // The child has no purpose of its own, so the one authored on the parent reaches it.
    EXPECT_EQ(child.ComputePurpose(), Tokens->render);
}

// What a collapsible list of the stage reads: the open part in pre-order,
// closed prims with their has-children bit and nothing below them.
TEST(GeomListedPrims, OnlyTheOpenPartIsListed)
{
    Stage stage = Stage::CreateInMemory();
    // Has one prim for each rule: an invisible mesh, a closed prim with a child, a Material, which
    // is not imageable, an inactive prim, a class and an instance. Renaming or moving one changes
    // the expected lists below.
    stage.GetRootLayer()->ImportFromString(R"(#usda 1.0
def Xform "A"
{
    def Xform "B"
    {
        def Mesh "Leaf"
        {
            token visibility = "invisible"
        }
        def Xform "Closed"
        {
            def Xform "Hidden"
            {
            }
        }
    }
    def Material "M"
    {
    }
}
def Xform "Shut"
{
    def Xform "Below"
    {
    }
}
def Xform "Off" (
    active = false
)
{
    def Xform "UnderOff"
    {
    }
}
class Xform "Proto"
{
    def Xform "ProtoChild"
    {
    }
}
def Xform "Inst" (
    instanceable = true
    prepend references = </Proto>
)
{
}
)");
    using Paths = pxr::VtArray<SdfPath>;
    // Joins the three parallel arrays into one list of "path type" strings with their state bits,
    // so a single comparison checks order, types and states. The size checks come first because
    // the loop uses one index for all three.
    auto const listing = [&](Paths const& roots, Paths const& opened, Paths const& closed) {
        ListedPrims const read = ReadListedPrims(stage, roots, opened, closed);
        EXPECT_EQ(read.paths.size(), read.typeNames.size());
        EXPECT_EQ(read.paths.size(), read.states.size());
        std::vector<std::pair<std::string, int>> out;
        for (std::size_t i = 0; i < read.paths.size(); ++i)
            out.emplace_back(read.paths[i].GetString() + " " + read.typeNames[i].GetString(), read.states[i]);
        return out;
    };
    // The bits of an ordinary visible prim. The expected lists spell out the exceptions: Leaf
    // lacks the visible bit, Off lacks the active one, and M has only the active one.
    int const shown = kPrimActive | kPrimImageable | kPrimVisible;
    int const parent = shown | kPrimHasChildren;
    using Listing = std::vector<std::pair<std::string, int>>;
    // Root prims are open unless closed; deeper prims only when opened.
    // An inactive prim composes no children; an instance lists none.
    EXPECT_EQ(listing({SdfPath::AbsoluteRootPath()}, {SdfPath("/A/B")}, {SdfPath("/Shut")}),
              (Listing{{"/A Xform", parent},
                       {"/A/B Xform", parent},
                       {"/A/B/Leaf Mesh", kPrimActive | kPrimImageable},
                       {"/A/B/Closed Xform", parent},
                       {"/A/M Material", kPrimActive},
                       {"/Shut Xform", parent},
                       {"/Off Xform", kPrimImageable | kPrimVisible},
                       {"/Proto Xform", parent},
                       {"/Proto/ProtoChild Xform", shown},
                       {"/Inst Xform", shown}}));
    // Several roots at once, each below its own prim; a missing one lists nothing.
    EXPECT_EQ(listing({SdfPath("/A/B/Closed"), SdfPath("/Gone"), SdfPath("/Shut")}, {}, {}),
              (Listing{{"/A/B/Closed/Hidden Xform", shown}, {"/Shut/Below Xform", shown}}));
}

TEST(GeomPrimvars, IndexedPrimvarsFlatten)
{
    Stage stage = Stage::CreateInMemory();
    Mesh mesh = DefineCube(stage, SdfPath("/Cube"));
    PrimvarsAPI primvars(mesh);
    ASSERT_TRUE(primvars);

    Primvar st = primvars.CreatePrimvar(TfToken("st"), pxr::SdfValueTypeNames->TexCoord2fArray, Tokens->faceVarying);
    ASSERT_TRUE(st);
    EXPECT_EQ(st.GetName(), TfToken("primvars:st"));
    EXPECT_EQ(st.GetPrimvarName(), TfToken("st"));
    const pxr::VtVec2fArray values{pxr::GfVec2f(0, 0), pxr::GfVec2f(1, 0), pxr::GfVec2f(1, 1)};
    ASSERT_TRUE(st.Set(pxr::VtValue(values)));
    EXPECT_FALSE(st.IsIndexed());
    // A faceVarying primvar needs one entry per face vertex. The two quads have 4 + 4 = 8, so
    // eight indices spread the three values over them.
    ASSERT_TRUE(st.SetIndices(pxr::VtIntArray{0, 1, 2, 2, 1, 0, 0, 0}));
    EXPECT_TRUE(st.IsIndexed());
    EXPECT_EQ(st.GetInterpolation(), Tokens->faceVarying);
    EXPECT_EQ(st.GetElementSize(), 1);

    pxr::VtIntArray indices;
    ASSERT_TRUE(st.GetIndices(&indices));
    EXPECT_EQ(indices.size(), 8u);
    pxr::VtValue authored, flattened;
    ASSERT_TRUE(st.Get(&authored));
    // Get returns the three values as authored; only ComputeFlattened applies the indices.
    EXPECT_EQ(authored.Get<pxr::VtVec2fArray>(), values);
    ASSERT_TRUE(st.ComputeFlattened(&flattened));
    // Has to be asserted before UncheckedGet, which does not check the held type itself.
    ASSERT_TRUE(flattened.IsHolding<pxr::VtVec2fArray>());
    const pxr::VtVec2fArray expanded = flattened.UncheckedGet<pxr::VtVec2fArray>();
    ASSERT_EQ(expanded.size(), 8u);
    // Entry 3 has index 2 and so takes the third value, (1, 1). Entry 4 has index 1 and takes the
    // second, (1, 0).
    EXPECT_EQ(expanded[3], pxr::GfVec2f(1, 1));
    EXPECT_EQ(expanded[4], pxr::GfVec2f(1, 0));

    // A constant scalar comes back as its declared type, not Python's float.
    Primvar roughness = primvars.CreatePrimvar(TfToken("roughness"), pxr::SdfValueTypeNames->Float, Tokens->constant);
    ASSERT_TRUE(roughness.Set(pxr::VtValue(0.25f)));
    pxr::VtValue scalar;
    ASSERT_TRUE(roughness.ComputeFlattened(&scalar));
    ASSERT_TRUE(scalar.IsHolding<float>()) << scalar.GetTypeName();
    EXPECT_EQ(scalar.UncheckedGet<float>(), 0.25f);

    EXPECT_TRUE(primvars.HasPrimvar(TfToken("st")));
    EXPECT_FALSE(primvars.HasPrimvar(TfToken("nope")));
    // Asking for a primvar that does not exist gives an invalid Primvar and does not throw.
    EXPECT_FALSE(primvars.GetPrimvar(TfToken("nope")));
    std::vector<TfToken> names;
    for (const Primvar& primvar : primvars.GetPrimvars()) {
        names.push_back(primvar.GetPrimvarName());
    }
    // Sorted so that the check does not depend on the order of GetPrimvars. displayColor and
    // displayOpacity were not created here: they are built into the schema and are listed without
    // being authored.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<TfToken>{TfToken("displayColor"), TfToken("displayOpacity"), TfToken("roughness"),
                                           TfToken("st")}));

    // Constant primvars of ancestors are inherited.
    Xform root = Xform::Define(stage, SdfPath("/Root"));
    // Constant interpolation is what lets a primvar reach descendants, so the checks on the inner
    // mesh depend on it.
    PrimvarsAPI(root).CreatePrimvar(TfToken("tint"), pxr::SdfValueTypeNames->Color3f, Tokens->constant)
        .Set(pxr::VtValue(GfVec3f(1, 0, 0)));
    Mesh inner = DefineCube(stage, SdfPath("/Root/Inner"));
    EXPECT_TRUE(PrimvarsAPI(inner).HasPossiblyInheritedPrimvar(TfToken("tint")));
    EXPECT_TRUE(PrimvarsAPI(inner).FindPrimvarWithInheritance(TfToken("tint")));

    // An index past the values cannot be flattened.
    ASSERT_TRUE(st.SetIndices(pxr::VtIntArray{0, 7}));
    // Only indices 0 to 2 exist for three values, so 7 is out of range. Bad data gives false here,
    // while the misuse below, an invalid name and a value of the wrong type, throws.
    EXPECT_FALSE(st.ComputeFlattened(&flattened));

    EXPECT_THROW(primvars.CreatePrimvar(TfToken("bad name"), pxr::SdfValueTypeNames->Float), Error);
    EXPECT_THROW(st.Set(pxr::VtValue(std::string("text"))), Error);
}

TEST(GeomPointInstancer, InstanceTransformsComeBackInOneCall)
{
    Stage stage = Stage::CreateInMemory();
    PointInstancer instancer = PointInstancer::Define(stage, SdfPath("/Instancer"));
    Xform prototype = Xform::Define(stage, SdfPath("/Instancer/Proto"));
    // The prototype's own offset in z can be told apart from the instance positions, which lie in
    // x and y, so a check shows whether it was included.
    prototype.AddTranslateOp().Set(GfVec3d(0, 0, 1));
    instancer.CreatePrototypesRel().AddTarget(SdfPath("/Instancer/Proto"));
    // Both instances use prototype 0, the only target of the relationship. The length of this
    // array is the instance count.
    instancer.CreateProtoIndicesAttr(pxr::VtValue(pxr::VtIntArray{0, 0}));
    instancer.CreatePositionsAttr(pxr::VtValue(pxr::VtVec3fArray{GfVec3f(5, 0, 0), GfVec3f(0, 5, 0)}));
    const pxr::GfQuatf quarterTurn(pxr::GfRotation(GfVec3d::ZAxis(), 90).GetQuat());
    instancer.CreateOrientationsfAttr(pxr::VtValue(pxr::VtQuatfArray{pxr::GfQuatf::GetIdentity(), quarterTurn}));
    instancer.CreateScalesAttr(pxr::VtValue(pxr::VtVec3fArray{GfVec3f(1, 1, 1), GfVec3f(3, 3, 3)}));
    EXPECT_EQ(instancer.GetInstanceCount(), 2u);

    pxr::VtMatrix4dArray xforms;
    ASSERT_TRUE(instancer.ComputeInstanceTransformsAtTime(&xforms, TimeCode::Default(), TimeCode::Default()));
    ASSERT_EQ(xforms.size(), 2u);
    const GfMatrix4d protoXform = Translation(GfVec3d(0, 0, 1));
    ExpectMatrixNear(xforms[0], protoXform * Translation(GfVec3d(5, 0, 0)));
    // Prototype, scale, orientation and position act in this order. The prototype's point (1, 0,
    // 0) goes to (1, 0, 1), (3, 0, 3), (0, 3, 3) and finally (0, 8, 3).
    ExpectMatrixNear(xforms[1], protoXform * Scaling(3) * RotationZ(90) * Translation(GfVec3d(0, 5, 0)));

    ASSERT_TRUE(instancer.ComputeInstanceTransformsAtTime(&xforms, TimeCode::Default(), TimeCode::Default(),
                                                          PointInstancer::ExcludeProtoXform));
    // Without the prototype's own transform, the shift of 1 in z is gone and only the instance
    // position is left.
    ExpectMatrixNear(xforms[0], Translation(GfVec3d(5, 0, 0)));

    pxr::SdfPathVector targets;
    ASSERT_TRUE(instancer.GetPrototypesRel().GetTargets(&targets));
    EXPECT_EQ(targets, pxr::SdfPathVector{SdfPath("/Instancer/Proto")});

    // More instances than positions is inconsistent data: false, not an
    // empty success.
    instancer.GetProtoIndicesAttr().Set(pxr::VtIntArray{0, 0, 0});
    // Three indices now face two positions, so the third instance has no place to go.
    EXPECT_FALSE(instancer.ComputeInstanceTransformsAtTime(&xforms, TimeCode::Default(), TimeCode::Default()));
    // No instances at all is a success with nothing in it.
    PointInstancer empty = PointInstancer::Define(stage, SdfPath("/Empty"));
    ASSERT_TRUE(empty.ComputeInstanceTransformsAtTime(&xforms, TimeCode::Default(), TimeCode::Default()));
    // Earlier calls filled this same array, so it has to be emptied and not just left alone.
    EXPECT_TRUE(xforms.empty());
}

TEST(GeomCamera, AttributesAndGfCamera)
{
    Stage stage = Stage::CreateInMemory();
    Camera camera = Camera::Define(stage, SdfPath("/Cam"));
    camera.AddTranslateOp().Set(GfVec3d(0, 0, 10));
    camera.CreateFocalLengthAttr(pxr::VtValue(35.0f));
    camera.CreateHorizontalApertureAttr(pxr::VtValue(36.0f));
    camera.CreateVerticalApertureAttr(pxr::VtValue(24.0f));
    camera.CreateClippingRangeAttr(pxr::VtValue(pxr::GfVec2f(0.5f, 500.0f)));

    TfToken projection;
    ASSERT_TRUE(camera.GetProjectionAttr().Get(&projection));
    EXPECT_EQ(projection, Tokens->perspective);
    // Gathers the attributes and the transform into one GfCamera. The camera has no parent, so its
    // world transform is just its own translation by 10 in z.
    const pxr::GfCamera gfCamera = camera.GetCamera(TimeCode::Default());
    EXPECT_FLOAT_EQ(gfCamera.GetFocalLength(), 35.0f);
    EXPECT_FLOAT_EQ(gfCamera.GetHorizontalAperture(), 36.0f);
    EXPECT_FLOAT_EQ(gfCamera.GetVerticalAperture(), 24.0f);
    // The attribute stores near and far as a GfVec2f, while GfCamera gives them as a range.
    EXPECT_EQ(gfCamera.GetClippingRange(), pxr::GfRange1f(0.5f, 500.0f));
    EXPECT_EQ(gfCamera.GetProjection(), pxr::GfCamera::Perspective);
    ExpectMatrixNear(gfCamera.GetTransform(), Translation(GfVec3d(0, 0, 10)));

    // Works on a copy, so only the projection differs when the camera is written back.
    pxr::GfCamera orthographic = gfCamera;
    orthographic.SetProjection(pxr::GfCamera::Orthographic);
    camera.SetFromCamera(orthographic, TimeCode::Default());
    ASSERT_TRUE(camera.GetProjectionAttr().Get(&projection));
    EXPECT_EQ(projection, Tokens->orthographic);
}

TEST(GeomSubset, SubsetsOfAFamily)
{
    Stage stage = Stage::CreateInMemory();
    Mesh mesh = DefineCube(stage, SdfPath("/Cube"));
    const TfToken family("materialBind");
    // This subset takes face 1 and the next one takes face 0. The coverage checks at the end
    // depend on that split.
    Subset top = Subset::CreateGeomSubset(mesh, TfToken("top"), Tokens->face, pxr::VtIntArray{1}, family,
                                          Tokens->nonOverlapping);
    ASSERT_TRUE(top);
    EXPECT_EQ(top.GetPath(), SdfPath("/Cube/top"));
    pxr::VtIntArray indices;
    ASSERT_TRUE(top.GetIndicesAttr().Get(&indices));
    EXPECT_EQ(indices, pxr::VtIntArray{1});
    TfToken elementType;
    ASSERT_TRUE(top.GetElementTypeAttr().Get(&elementType));
    EXPECT_EQ(elementType, Tokens->face);

    // The name "top" is taken, so the unique variant has to pick another one and leave the first
    // subset as it is.
    Subset again = Subset::CreateUniqueGeomSubset(mesh, TfToken("top"), Tokens->face, pxr::VtIntArray{0}, family);
    EXPECT_NE(again.GetPath(), top.GetPath());
    EXPECT_EQ(Subset::GetAllGeomSubsets(mesh).size(), 2u);
    EXPECT_EQ(Subset::GetGeomSubsets(mesh, Tokens->face, family).size(), 2u);
    // The filter goes by element type as well, and both subsets hold faces.
    EXPECT_TRUE(Subset::GetGeomSubsets(mesh, Tokens->point).empty());
    EXPECT_EQ(Subset::GetAllGeomSubsetFamilyNames(mesh), std::vector<TfToken>{family});
    // The family type is kept on the mesh, not on a subset, which is why the mesh is passed.
    // Creating the second subset without a type has left nonOverlapping in place.
    EXPECT_EQ(Subset::GetFamilyType(mesh, family), Tokens->nonOverlapping);
    EXPECT_TRUE(Subset::SetFamilyType(mesh, family, Tokens->partition));
    EXPECT_EQ(Subset::GetFamilyType(mesh, family), Tokens->partition);

    EXPECT_TRUE(Subset::GetUnassignedIndices({top, again}, 2).empty());
    // The element count comes from the caller, not from the mesh. Of the elements 0, 1 and 2, top
    // holds only 1, so 0 and 2 are left over.
    EXPECT_EQ(Subset::GetUnassignedIndices({top}, 3), (pxr::VtIntArray{0, 2}));
}

} // namespace
} // namespace tavik::usd::geom
