/*
 * Builds a small lit scene in memory, the image provider that paints its sky, and the camera that
 * views it. The scene and the provider are tied together by one texture name: the dome light
 * stores it and the decode callback answers to it, so they have to be used as a pair. The camera
 * setup copies the mesh paths out of the scene, so it has to run after the last mesh is added.
 * Nothing is kept between calls; results go into the returned objects or the request passed in.
 */
#include "DemoScene.h"

#include "DemoShapes.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>

#include <cmath>

namespace vynengine::demo {

namespace {

const char* const kSkyFile = "demo:sky";

void AddMaterial(Scene& scene, const std::string& path, const glm::vec3& color, float metallic, float roughness,
                 const glm::vec3& emissive = glm::vec3(0.0f))
{
    SceneMaterial& m = scene.materials[path];
    m.version = 1;
    m.hasSurface = true;
    m.baseColor = color;
    m.metallic = metallic;
    m.roughness = roughness;
    m.emissive = emissive;
}

// `prim` serves as both the primitive and the instance id. The scene uses 1 to 6, which keeps
// meshes distinct from the -1 that SetDemoCamera sets as the clear value. Reusing a path
// overwrites the earlier mesh's fields.
void AddMesh(Scene& scene, const std::string& path, std::shared_ptr<SceneGeometry> geometry, const glm::vec3& at,
             const std::string& material, int32_t prim)
{
    SceneMesh& mesh = scene.meshes[path];
    mesh.geometry = std::move(geometry);
    mesh.transform = glm::translate(glm::mat4(1.0f), at);
    mesh.materialPath = material;
    mesh.primId = prim;
    mesh.instanceId = prim;
    mesh.version = 1;
}

// Light-to-world of a light at `position` shining towards `target` (lights
// shine along their -Z axis).
glm::mat4 Aim(const glm::vec3& position, const glm::vec3& target)
{
    // Points from the target back to the light, because the light shines along the opposite
    // direction. The two positions must differ, or normalising a zero vector yields NaNs.
    const glm::vec3 axis = glm::normalize(position - target);
    // The up hint leans slightly towards Z so that a light straight above its target still gets a
    // side vector; a pure Y hint would make the cross product zero there.
    const glm::vec3 side = glm::normalize(glm::cross(glm::vec3(0, 1, 0.01f), axis));
    glm::mat4 transform(1.0f);
    transform[0] = glm::vec4(side, 0.0f);
    // Already unit length, as axis and side are perpendicular unit vectors. This order keeps the
    // basis right-handed.
    transform[1] = glm::vec4(glm::cross(axis, side), 0.0f);
    transform[2] = glm::vec4(axis, 0.0f);
    transform[3] = glm::vec4(position, 1.0f);
    return transform;
}

} // namespace

Scene MakeDemoScene()
{
    Scene scene;
    AddMaterial(scene, "/materials/ground", {0.55f, 0.55f, 0.52f}, 0.0f, 0.8f);
    AddMaterial(scene, "/materials/clay", {0.75f, 0.22f, 0.15f}, 0.0f, 0.6f);
    AddMaterial(scene, "/materials/gold", {1.0f, 0.78f, 0.34f}, 1.0f, 0.25f);
    AddMaterial(scene, "/materials/plastic", {0.1f, 0.3f, 0.8f}, 0.0f, 0.15f);
    AddMaterial(scene, "/materials/jade", {0.2f, 0.6f, 0.35f}, 0.0f, 0.4f);
    AddMaterial(scene, "/materials/lamp", {0.9f, 0.9f, 0.9f}, 0.0f, 0.5f, {1.5f, 1.2f, 0.6f});

    // Each object's height equals its half-extent, so it rests on the ground plane: the box of
    // half-size 0.5 sits at y = 0.5, and the torus with tube radius 0.18 at y = 0.18.
    AddMesh(scene, "/ground", MakePlane(25.0f), {0.0f, 0.0f, 0.0f}, "/materials/ground", 1);
    AddMesh(scene, "/box", MakeBox(0.5f), {-1.6f, 0.5f, 0.2f}, "/materials/clay", 2);
    AddMesh(scene, "/goldSphere", MakeSphere(0.6f, 32, 64), {0.0f, 0.6f, -0.4f}, "/materials/gold", 3);
    AddMesh(scene, "/plasticSphere", MakeSphere(0.4f, 24, 48), {1.5f, 0.4f, 0.6f}, "/materials/plastic", 4);
    AddMesh(scene, "/torus", MakeTorus(0.55f, 0.18f, 24, 48), {0.9f, 0.18f, -1.6f}, "/materials/jade", 5);
    AddMesh(scene, "/lamp", MakeSphere(0.15f, 12, 24), {-0.6f, 0.15f, 1.4f}, "/materials/lamp", 6);

    SceneLight& spot = scene.lights["/spot"];
    spot.kind = 3;
    spot.transform = Aim({3.0f, 5.0f, 3.0f}, {0.0f, 0.0f, 0.0f});
    spot.color = {1.0f, 0.93f, 0.85f};
    spot.intensity = 60.0f;
    spot.radius = 0.35f; // a large emitter: soft shadow edges
    spot.innerConeAngle = 0.35f;
    spot.outerConeAngle = 0.6f;
    spot.ambient = glm::vec3(0.0f);

    SceneLight& dome = scene.lights["/dome"];
    dome.kind = 2;
    dome.intensity = 0.6f;
    dome.texture.file = kSkyFile;
    dome.ambient = glm::vec3(0.0f);

    // The list holds pointers so that the loop writes the scene's own counters; iterating over
    // values would only set copies.
    for (uint64_t* version : {&scene.meshesVersion, &scene.materialsVersion, &scene.lightsVersion,
                              &scene.transformsVersion, &scene.subsetsVersion, &scene.curvesVersion,
                              &scene.posesVersion}) {
        *version = 1;
    }
    return scene;
}

// The callbacks capture nothing local, so the provider can outlive this call.
ImageProvider MakeDemoImageProvider()
{
    ImageProvider provider;
    // A lat-long sky: blue overhead fading to a bright horizon, brown below,
    // and a small warm sun.
    provider.decode = [](const SceneTextureBinding& binding, int) {
        DecodedImage image;
        if (binding.file != kSkyFile) {
            return image; // 1 x 1 for anything else
        }
        image.width = 128;
        image.height = 64;
        image.isFloat = true;
        // Four floats per texel, 128 * 64 * 4 = 32,768 in all. The cast makes the product size_t
        // before it can overflow 32 bits.
        image.rgba32f.resize(size_t(image.width) * image.height * 4);
        for (uint32_t y = 0; y < image.height; ++y) {
            // Taken at the row's centre, so it never reaches exactly 1, 0 or -1: row 0 gives
            // 0.984, row 31 gives 0.016 and row 32 gives -0.016, the first row of ground.
            const float elevation = 1.0f - 2.0f * (float(y) + 0.5f) / float(image.height); // +1 up
            for (uint32_t x = 0; x < image.width; ++x) {
                // The square root turns the sky blue quickly above the horizon: elevation 0.25 is
                // already half way between the colours. The branch keeps negative values away from
                // it.
                glm::vec3 c = elevation >= 0.0f
                                  ? glm::mix(glm::vec3(0.9f, 0.95f, 1.0f), glm::vec3(0.25f, 0.45f, 0.9f),
                                             std::sqrt(elevation))
                                  : glm::vec3(0.25f, 0.2f, 0.16f);
                const float dx = float(x) - 40.0f, dy = float(y) - 18.0f;
                // The strict comparison keeps offsets of at most one texel each way, a 3 x 3 block
                // around (40, 18); an offset of (2, 0) gives 4 and is left out. Values far above 1
                // are why the image is float.
                if (dx * dx + dy * dy < 4.0f) {
                    c = glm::vec3(40.0f, 36.0f, 30.0f);
                }
                float* texel = &image.rgba32f[(size_t(y) * image.width + x) * 4];
                texel[0] = c.r;
                texel[1] = c.g;
                texel[2] = c.b;
                texel[3] = 1.0f;
            }
        }
        return image;
    };
    // Matches the decoded sky, at 16 bytes for each four-float texel. The name is ignored, so
    // other files get the same estimate.
    provider.estimateBytes = [](const std::string&) { return uint64_t{128 * 64 * 16}; };
    provider.decodeThreads = 1;
    return provider;
}

void SetCamera(FrameRequest& request, const glm::vec3& eye, const glm::vec3& target, float verticalFovRadians,
               float aspect)
{
    request.view = glm::lookAt(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
    // Maps clip z to w - z, so depth d becomes 1 - d after the divide: the near plane at 0.1 goes
    // to 1 and the far plane at 100 to 0. It must multiply from the left, since it acts on the
    // projection's output.
    glm::mat4 reverse(1.0f);
    reverse[2][2] = -1.0f;
    reverse[3][2] = 1.0f;
    request.projection = reverse * glm::perspectiveRH_ZO(verticalFovRadians, aspect, 0.1f, 100.0f);
    request.cameraPosition = eye;
    request.cameraPath = "/camera";
    request.hasHostClearDepth = true;
    request.hostClearDepth = 1.0f;
}

void SetDemoCamera(FrameRequest& request, const Scene& scene, uint32_t width, uint32_t height)
{
    // Height must not be zero. Casting before the division keeps the fraction: 1280 by 720 gives
    // 1.78 rather than 1.
    SetCamera(request, {0.0f, 2.6f, 6.5f}, {0.0f, 0.5f, 0.0f}, glm::radians(40.0f), float(width) / float(height));
    request.clearColor = glm::vec4(0.05f, 0.07f, 0.1f, 1.0f);
    request.clearPrimId = -1;
    request.clearInstanceId = -1;
    request.encodeSrgb = true;
    request.enableCameraLight = false;
    request.domeBackground = true;
    // Adds to whatever paths the request already holds; a mesh added to the scene afterwards would
    // be missing from it.
    for (const auto& [path, mesh] : scene.meshes) {
        request.meshPaths.insert(path);
    }
}

} // namespace vynengine::demo
