/*
 * Builds a small lit scene by hand, draws it with a real Renderer into four offscreen textures and
 * copies their texels to host memory for tests to compare. The fixture's constructor prepares the
 * engine, outputs and scene but does not sync them, so a test first calls renderer->Sync, then
 * takes a Request and passes it to Render or RenderOnly. The current image layout is kept on the
 * textures: RenderOnly stores what the frame reported, and ReadOutput and Request read it. Scene
 * edits are announced by raising the matching version counter before the next Sync.
 */
#include "FrameScene.h"

#include "DemoShapes.h"
#include "EngineTestContext.h"

#include "Buffer.h"
#include "Context.h"
#include "Texture.h"

#include "vynengine/SkinData.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstring>

namespace vynengine::testing {
namespace {

namespace fs = std::filesystem;

// The transfer-source usage is what lets ReadOutput copy the texture out; the caller adds the
// attachment usage that suits the format. With one mip, one layer and one sample, a single copy
// region covers the whole image.
std::shared_ptr<vyncore::Texture> MakeOutput(VkFormat format, VkImageUsageFlags attachment)
{
    return SharedContext()->createTexture(
        VK_IMAGE_TYPE_2D, format, 0,
        attachment | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, {kFrameSize, kFrameSize, 1}, 1, 1,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false, VK_SAMPLE_COUNT_1_BIT, "frame test output");
}

// The output's texels after a frame left it in `layout`; the aspect follows
// the format (depth for the depth output).
std::vector<uint8_t> ReadOutput(vyncore::Texture& texture, VkImageLayout layout)
{
    vyncore::Context& context = *SharedContext();
    // The formats used for the outputs (RGBA8, D32 float, R32 signed int) all take 4 bytes a
    // texel, so one size fits them: 64 * 64 * 4 = 16384 bytes. A format with another texel size
    // would need a different factor.
    const uint64_t size = uint64_t(kFrameSize) * kFrameSize * 4;
    auto readback = context.createReadbackBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, "frame test readback");
    const VkImageAspectFlags aspect = texture.hasDepth() ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    MakeSubmit()([&](VkCommandBuffer cmd) {
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        // Which pass wrote the texture last is not known here, so the barrier waits for all
        // earlier commands and makes any memory write visible to the copy.
        barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        barrier.oldLayout = layout;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture.image();
        barrier.subresourceRange = {aspect, 0, 1, 0, 1};
        context.vk().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                                          0, nullptr, 0, nullptr, 1, &barrier);
        // The zero row length and image height left by the initializer mean tightly packed rows,
        // so texel (x, y) starts at byte (y * 64 + x) * 4. The accessors of FrameImages rely on
        // this.
        VkBufferImageCopy region{};
        region.imageSubresource = {aspect, 0, 0, 1};
        region.imageExtent = {kFrameSize, kFrameSize, 1};
        context.vk().vkCmdCopyImageToBuffer(cmd, texture.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                            readback->buffer(), 1, &region);
        // Back to where the engine's next frame expects it.
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.newLayout = layout;
        context.vk().vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                                          0, nullptr, 0, nullptr, 1, &barrier);
    });
    std::vector<uint8_t> bytes(size);
    const void* mapped = readback->map();
    // The invalidate must come before the memcpy: on memory that is not host-coherent, the CPU
    // could otherwise read stale bytes.
    readback->invalidate(0, size);
    std::memcpy(bytes.data(), mapped, size);
    return bytes;
}

// Copies instead of casting the byte pointer, which would break the aliasing rules. Bytes that do
// not fill a whole T at the end are dropped.
template <typename T>
std::vector<T> As(const std::vector<uint8_t>& bytes)
{
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// Leaves the version counters alone, so a caller that adds a mesh to a scene already synced has to
// raise meshesVersion itself. The instance id is derived from the prim id: prim 3 gets instance
// 30.
void AddMesh(Scene& scene, const std::string& path, std::shared_ptr<SceneGeometry> geometry, int32_t prim,
             const glm::vec3& color)
{
    SceneMesh& mesh = scene.meshes[path];
    mesh.geometry = std::move(geometry);
    mesh.primId = prim;
    mesh.instanceId = prim * 10;
    mesh.displayColor = color;
}

} // namespace

std::shared_ptr<SceneGeometry> MakeBox(const glm::vec3& center, float h)
{
    // The demo's box, moved to `center`; this scene's meshes carry no
    // texture coordinates.
    std::shared_ptr<SceneGeometry> g = demo::MakeBox(h);
    for (glm::vec3& p : g->positions) {
        p += center;
    }
    g->texcoords.clear();
    return g;
}

std::shared_ptr<SceneGeometry> MakePlane(float y, float h)
{
    auto g = std::make_shared<SceneGeometry>();
    // Counterclockwise seen from above, so the winding agrees with the +Y normals: the edges (2h,
    // 0, 0) and (2h, 0, -2h) have a cross product along +Y. Both triangles belong to face 0, the
    // one quad.
    g->positions = {{-h, y, h}, {h, y, h}, {h, y, -h}, {-h, y, -h}};
    g->normals.assign(4, glm::vec3(0, 1, 0));
    g->triangles = {0, 1, 2, 0, 2, 3};
    g->triangleFaces = {0, 0};
    return g;
}

std::shared_ptr<SceneGeometry> MakeSmoothCube(const glm::vec3& center, float h)
{
    auto g = std::make_shared<SceneGeometry>();
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the signs of x, y and z, so corner 5 (binary 101) is (1, -1, 1).
        // The face table below depends on this numbering.
        const glm::vec3 corner((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
        g->positions.push_back(center + h * corner);
        g->normals.push_back(glm::normalize(corner));
    }
    // Each quad is listed counterclockwise seen from outside, so its two triangles face outward.
    // For example 4, 5, 7 runs along +X and then +Y, which gives +Z.
    const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : faces) {
        g->triangles.insert(g->triangles.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
        g->triangleFaces.insert(g->triangleFaces.end(), {0, 0});
    }
    return g;
}

// Latitude rings run from the +Y pole to the -Y pole. Both counts must be positive because they
// are divisors. The first and last point of a ring share a position, so 12 rings and 24 segments
// make 13 * 25 = 325 points.
std::shared_ptr<SceneGeometry> MakeSphere(const glm::vec3& center, float radius, int rings, int segments)
{
    auto g = std::make_shared<SceneGeometry>();
    const float pi = 3.14159265358979f;
    for (int r = 0; r <= rings; ++r) {
        const float theta = pi * float(r) / float(rings);
        for (int s = 0; s <= segments; ++s) {
            const float phi = 2.0f * pi * float(s) / float(segments);
            const glm::vec3 n(std::sin(theta) * std::cos(phi), std::cos(theta), -std::sin(theta) * std::sin(phi));
            g->positions.push_back(center + radius * n);
            g->normals.push_back(n);
        }
    }
    const uint32_t row = static_cast<uint32_t>(segments + 1);
    for (uint32_t r = 0; r < uint32_t(rings); ++r) {
        for (uint32_t s = 0; s < uint32_t(segments); ++s) {
            const uint32_t a = r * row + s;
            const uint32_t b = a + row;
            // The order a, b, a + 1 goes down and then round, which faces outward. Next to the
            // poles one triangle of each pair collapses to practically no area, because a whole
            // ring of points meets there.
            g->triangles.insert(g->triangles.end(), {a, b, a + 1, a + 1, b, b + 1});
            g->triangleFaces.insert(g->triangleFaces.end(), {0, 0});
        }
    }
    return g;
}

glm::vec3 SunDirection()
{
    return glm::normalize(glm::vec3(1.0f, -1.0f, -0.3f));
}

// The matrix turns local -Z into `direction`, so its third column is the reversed direction. The
// translation stays zero, as a distant light has no position.
glm::mat4 LightTowards(const glm::vec3& direction)
{
    const glm::vec3 axis = -glm::normalize(direction);
    // The helper vector is tilted slightly off +Y so that a light shining straight down still
    // gives a usable cross product; with plain +Y it would be zero and normalize would yield NaN.
    // Only a direction parallel to (0, 1, 0.1) remains unusable.
    const glm::vec3 side = glm::normalize(glm::cross(glm::vec3(0, 1, 0.1f), axis));
    const glm::vec3 up = glm::cross(axis, side);
    glm::mat4 transform(1.0f);
    transform[0] = glm::vec4(side, 0.0f);
    transform[1] = glm::vec4(up, 0.0f);
    transform[2] = glm::vec4(axis, 0.0f);
    return transform;
}

void AddSkinnedStrip(Scene& scene, float lift)
{
    auto geometry = std::make_shared<SceneGeometry>();
    auto skin = std::make_shared<HdTavikSkinData>();
    skin->numInfluencesPerComponent = 1;
    for (int i = 0; i <= 2; ++i) {
        for (const float y : {0.6f, 1.0f}) {
            geometry->positions.push_back({-1.5f + 1.5f * float(i), y, 1.5f});
            geometry->normals.push_back({0, 0, 1});
            // Each influence is a joint index and a weight. Only the right-hand column follows
            // joint 1; the middle one stays with joint 0, so raising the joint stretches the
            // second segment instead of moving it whole.
            skin->influences.push_back({i == 2 ? 1.0f : 0.0f, 1.0f});
        }
    }
    for (uint32_t s = 0; s < 2; ++s) {
        const uint32_t a = s * 2;
        geometry->triangles.insert(geometry->triangles.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
        geometry->triangleFaces.insert(geometry->triangleFaces.end(), {0, 0});
    }
    SceneMesh& strip = scene.meshes["/strip"];
    strip.geometry = geometry;
    strip.skin = skin;
    strip.primId = 5;
    strip.instanceId = 50;
    scene.meshesVersion += 1;
    LiftSkinnedStrip(scene, lift);
}

// Expects AddSkinnedStrip to have run, since that gives the entry its geometry and skin. A new
// pose object replaces the old one, and only posesVersion moves, so a sync can treat this as a
// pose change alone.
void LiftSkinnedStrip(Scene& scene, float lift)
{
    auto pose = std::make_shared<ScenePose>();
    pose->jointMatrices = {glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, lift, 0.0f))};
    scene.meshes["/strip"].pose = pose;
    scene.posesVersion += 1;
}

Scene MakeFrameScene()
{
    Scene scene;
    // The box centre lies at its half size and the sphere centre at its radius, so both rest on
    // the plane at y = 0.
    AddMesh(scene, "/box", MakeBox({-0.8f, 0.5f, 0.0f}, 0.5f), kBoxPrim, {0.8f, 0.25f, 0.2f});
    AddMesh(scene, "/plane", MakePlane(0.0f, 3.0f), kPlanePrim, {0.6f, 0.6f, 0.6f});
    AddMesh(scene, "/sphere", MakeSphere({1.1f, 0.6f, 0.4f}, 0.6f, 12, 24), kSpherePrim, {0.2f, 0.35f, 0.8f});
    SceneLight& sun = scene.lights["/sun"];
    sun.kind = 0;
    sun.transform = LightTowards(SunDirection());
    sun.intensity = 3.0f;
    sun.ambient = glm::vec3(0.03f);
    for (uint64_t* version : {&scene.curvesVersion, &scene.meshesVersion, &scene.materialsVersion,
                              &scene.subsetsVersion, &scene.lightsVersion, &scene.transformsVersion,
                              &scene.posesVersion}) {
        *version = 1;
    }
    return scene;
}

glm::vec4 FrameImages::Color(uint32_t x, uint32_t y) const
{
    // Texel (2, 2) starts at byte (2 * 64 + 2) * 4 = 520. An index past the end throws, but an x
    // of 64 or more lands in a later row unnoticed.
    const size_t i = (size_t(y) * kFrameSize + x) * 4;
    return {color.at(i), color.at(i + 1), color.at(i + 2), color.at(i + 3)};
}

FrameSceneFixture::FrameSceneFixture(const std::function<void(RendererCreateInfo&)>& adjust)
{
    RendererCreateInfo info = MakeCreateInfo(shaders);
    for (const auto& entry : fs::directory_iterator(TAVIK_ENGINE_SHADER_SOURCE_DIR)) {
        // Without overwrite_existing, copy_file would throw on a name already in the folder. It
        // also takes only regular files, so the source directory has to stay flat.
        fs::copy_file(entry.path(), shaders.Path() / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
    if (adjust) {
        adjust(info);
    }
    renderer = std::make_unique<Renderer>(std::move(info));
    // Every texture decodes to an empty image by default. A test that needs texels replaces this
    // callback before it calls Sync.
    provider.decode = [](const SceneTextureBinding&, int) { return DecodedImage{}; };
    provider.estimateBytes = [](const std::string&) { return uint64_t{16}; };
    provider.decodeThreads = 1;
    color = MakeOutput(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    depth = MakeOutput(VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    primIds = MakeOutput(VK_FORMAT_R32_SINT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    instanceIds = MakeOutput(VK_FORMAT_R32_SINT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
    scene = MakeFrameScene();
}

// Every frame was waited for by the submit.
FrameSceneFixture::~FrameSceneFixture() = default;

FrameRequest FrameSceneFixture::Request() const
{
    FrameRequest request;
    // This order is the index order of the request's outputs and of the layouts Record returns;
    // RenderOnly repeats it and must stay in step.
    const vyncore::Texture* textures[] = {color.get(), depth.get(), primIds.get(), instanceIds.get()};
    for (size_t i = 0; i < 4; ++i) {
        const vyncore::Texture& t = *textures[i];
        // The frame leaves every output in its working layout; later frames
        // start from there.
        request.outputs[i] = {t.image(), t.defaultView(), static_cast<uint32_t>(t.format()), kFrameSize, kFrameSize,
                              static_cast<uint32_t>(t.layout())};
    }
    const glm::vec3 eye(0.0f, 3.0f, 5.0f);
    request.view = glm::lookAt(eye, glm::vec3(0.0f, 0.3f, 0.0f), glm::vec3(0, 1, 0));
    glm::mat4 projection = glm::perspectiveRH_ZO(glm::radians(50.0f), 1.0f, 0.1f, 100.0f);
    // Maps z to w - z, which turns the 0 to 1 depth round: the near plane at 0.1 lands on 1 and
    // the far plane at 100 on 0.
    glm::mat4 reverse(1.0f);
    reverse[2][2] = -1.0f;
    reverse[3][2] = 1.0f;
    request.projection = reverse * projection;
    request.cameraPosition = eye;
    request.cameraPath = "/camera";
    request.meshPaths = {"/box", "/plane", "/sphere"};
    request.clearColor = glm::vec4(0.05f, 0.07f, 0.1f, 1.0f);
    request.hasHostClearDepth = true;
    request.hostClearDepth = 1.0f;
    request.clearPrimId = kClearPrim;
    request.clearInstanceId = kClearInstance;
    request.encodeSrgb = true;
    request.enableCameraLight = false;
    return request;
}

// If Record throws, the exception passes on before the loop, so the textures keep the layouts they
// had.
void FrameSceneFixture::RenderOnly(const FrameRequest& request, uint32_t frameIndex)
{
    RecordResult result;
    MakeSubmit()([&](VkCommandBuffer cmd) { result = renderer->Record(cmd, request, frameIndex); });
    vyncore::Texture* textures[] = {color.get(), depth.get(), primIds.get(), instanceIds.get()};
    for (size_t i = 0; i < 4; ++i) {
        textures[i]->setLayout(static_cast<VkImageLayout>(result.outputLayouts[i]));
    }
}

FrameImages FrameSceneFixture::Render(const FrameRequest& request, uint32_t frameIndex)
{
    RenderOnly(request, frameIndex);
    FrameImages images;
    images.color = ReadOutput(*color, color->layout());
    images.depth = As<float>(ReadOutput(*depth, depth->layout()));
    images.primIds = As<int32_t>(ReadOutput(*primIds, primIds->layout()));
    images.instanceIds = As<int32_t>(ReadOutput(*instanceIds, instanceIds->layout()));
    return images;
}

// Floor keeps points just off the left or top edge negative: ndc x = -1.01 gives -0.32 and so
// column -1, where truncation would give 0. Nothing is clamped, and the point must lie in front of
// the camera for the division by w to make sense.
glm::ivec2 FrameSceneFixture::PixelOf(const FrameRequest& request, const glm::vec3& world) const
{
    const glm::vec4 clip = request.projection * request.view * glm::vec4(world, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    // The engine's flipped viewport puts clip +Y at row 0.
    return {int(std::floor((ndc.x * 0.5f + 0.5f) * kFrameSize)), int(std::floor((0.5f - ndc.y * 0.5f) * kFrameSize))};
}

ImageDifference CompareImages(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    ImageDifference d;
    // Images that cannot be compared count as entirely different, so a test that sets an upper
    // limit fails instead of passing on an empty read-back.
    if (a.size() != b.size() || a.empty()) {
        d.mean = 255.0;
        d.largest = 255;
        return d;
    }
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int delta = std::abs(int(a[i]) - int(b[i]));
        sum += delta;
        d.largest = std::max(d.largest, delta);
    }
    // The mean runs over every byte, alpha included, so one channel off by 255 in a 64 x 64 image
    // adds only about 0.016.
    d.mean = sum / double(a.size());
    return d;
}

} // namespace vynengine::testing
