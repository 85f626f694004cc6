// Record defaults (matrices must be identity, not uninitialised), sharing of
// payloads on copy, and the storage-order matrix conversion.

#include "SceneRecords.h"

#include <gtest/gtest.h>

using namespace pxr;

// Checks the plain scene records apart from any session: their values after initialisation with
// empty braces, what a copy shares with its source, and how a Gf matrix becomes a glm one. The
// defaults matter wherever a record is created with {} and only some of its fields are filled in
// afterwards.
TEST(SceneRecords, ValueInitialisedRecordsHoldTheirDefaults)
{
    glm::mat4 const identity(1.0f);
    HdTavikMeshData const mesh{};
    EXPECT_EQ(mesh.transform, identity);
    EXPECT_EQ(mesh.displayColor, glm::vec3(0.72f, 0.74f, 0.78f));
    EXPECT_EQ(mesh.primId, -1);
    EXPECT_EQ(mesh.instanceId, -1);
    EXPECT_TRUE(mesh.visible);
    EXPECT_FALSE(mesh.doubleSided);

    HdTavikCameraData const camera{};
    EXPECT_EQ(camera.transform, identity);
    EXPECT_FLOAT_EQ(camera.horizontalAperture, 20.955f);
    EXPECT_FLOAT_EQ(camera.verticalAperture, 15.2908f);
    EXPECT_FLOAT_EQ(camera.focalLength, 50.0f);
    EXPECT_EQ(camera.clippingRange, glm::vec2(0.1f, 1000000.0f));

    HdTavikCurveData const curve{};
    EXPECT_EQ(curve.transform, identity);
    EXPECT_EQ(curve.width, 1.0f);

    HdTavikInstancerData const instancer{};
    EXPECT_EQ(instancer.transform, identity);
    EXPECT_TRUE(instancer.visible);

    HdTavikMaterialData const material{};
    EXPECT_EQ(material.baseColor, glm::vec3(0.18f));
    EXPECT_EQ(material.roughness, 0.5f);
    EXPECT_EQ(material.opacity, 1.0f);

    HdTavikLightData const light{};
    EXPECT_EQ(light.transform, identity);
    EXPECT_EQ(light.color, glm::vec3(1.0f));
    EXPECT_EQ(light.intensity, 1.0f);
    EXPECT_EQ(light.coneAngle, 180.0f);
}

TEST(SceneRecords, CopiesShareTheirPayloads)
{
    HdTavikMeshData mesh;
    mesh.geometry = std::make_shared<const HdTavikSceneGeometry>();
    mesh.skin = std::make_shared<HdTavikSkinData>();
    mesh.pose = std::make_shared<const HdTavikScenePose>();
    mesh.instancedBy.push_back(SdfPath("/I"));
    HdTavikMeshData const copy = mesh;
    // The geometry, skin and pose comparisons are between pointers, so they hold only if the copy
    // refers to the same objects; equal contents in a second allocation would fail.
    EXPECT_EQ(copy.geometry, mesh.geometry);
    EXPECT_EQ(copy.skin, mesh.skin);
    EXPECT_EQ(copy.pose, mesh.pose);
    EXPECT_EQ(copy.instancedBy, mesh.instancedBy);
}

TEST(SceneRecords, MatrixRowsBecomeColumns)
{
    GfMatrix4d const m = GfMatrix4d(1.0).SetTranslate(GfVec3d(1, 2, 3));
    // Gf multiplies row vectors and stores by row, glm multiplies column vectors and stores by
    // column. Keeping the values in storage order therefore gives the matching matrix, and an
    // added transpose would break it.
    glm::mat4 const converted = HdTavikToFloatMatrix(m);
    EXPECT_EQ(converted[3], glm::vec4(1, 2, 3, 1));
    // The same point lands in the same place: p * m there, converted * p here.
    GfVec3d const there = m.Transform(GfVec3d(4, 5, 6));
    glm::vec4 const here = converted * glm::vec4(4, 5, 6, 1);
    // Both sides are (5, 7, 9), whole numbers that float and double hold exactly, so no tolerance
    // is needed.
    EXPECT_EQ(glm::vec3(here), glm::vec3(there[0], there[1], there[2]));
}
