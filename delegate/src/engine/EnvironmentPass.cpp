// GPU side and loading of EnvironmentPass (EnvironmentPass.h); the analysis
// and the reduction are in DomeAnalysis.cpp.

#include "EnvironmentPass.h"

#include "vynengine/ImageBarriers.h"
#include "ImageViews.h"

#include "Buffer.h"
#include "Context.h"
#include "PhysicalDevice.h"
#include "Pipeline.h"
#include "Sampler.h"
#include "Texture.h"
#include "vynengine/Scene.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vynengine {

namespace {

// The dome and residual images are filled by one buffer copy and afterwards sampled as the source
// of a cube conversion, so they need neither storage nor blit usage.
constexpr VkImageUsageFlags kUploadUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
// Storage is for the compute write of level 0, the two transfer bits are for the blits that read
// one level and write the next, and sampling is for use after that.
constexpr VkImageUsageFlags kCubeUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
// Longest side, in texels, of the image handed to ExtractDominantLight. An 8192 x 4096 dome is
// reduced by 8 to 1024 x 512, which bounds the analysis work and also sets the size of the
// residual image.
constexpr uint32_t kAnalysisLimit = 1024;

// Whole-pipeline barrier over `levelCount` levels from `baseLevel` and all
// six layers; keeps the tracked layout when it covers every level.
void Barrier(const vyncore::Context& context, VkCommandBuffer commandBuffer, vyncore::Texture& texture,
             VkImageLayout oldLayout, VkImageLayout newLayout, uint32_t baseLevel, uint32_t levelCount)
{
    RecordFullImageBarrier(context, commandBuffer, texture.image(), oldLayout, newLayout,
                           {VK_IMAGE_ASPECT_COLOR_BIT, baseLevel, levelCount, 0, texture.layerCount()});
    // A texture tracks a single layout, which cannot describe levels that differ. Barriers over
    // part of the chain therefore leave it alone, and _Dispatch ends with a barrier over the whole
    // chain that brings it up to date.
    if (baseLevel == 0 && levelCount == texture.mipLevels())
        texture.setLayout(newLayout);
}

// Smallest power of two that brings both sides to at most `limit`.
int64_t ReductionFactor(int64_t width, int64_t height, int64_t limit)
{
    // The division truncates, so with a limit of 4096 a side of 8193 gives 8193 / 2 = 4096 and
    // stops at 2.
    int64_t d = 1;
    // A negative limit could never be reached by the quotients and would loop without end, so a
    // limit of zero or less means no reduction.
    if (limit > 0)
        while (width / d > limit || height / d > limit)
            d *= 2;
    return d;
}

// Half floats keep radiance above 1, which an 8-bit format would clip. The texels are undefined
// until Record has filled the levels.
std::shared_ptr<vyncore::Texture> MakeCube(vyncore::Context& context, uint32_t size, uint32_t levels,
                                           VkImageUsageFlags usage, const std::string& name)
{
    return context.createTexture(VK_IMAGE_TYPE_2D, VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT,
                                 usage, {size, size, 1}, levels, 6, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false,
                                 VK_SAMPLE_COUNT_1_BIT, name);
}

} // namespace

// The body runs before the members are released, so the context and the pipelines held in `sets`
// are still alive here. The GPU must have finished with the environment by then, because its views
// and descriptor sets are released at once.
EnvironmentPass::Environment::~Environment()
{
    // A default-constructed Environment has no context. LoadEnvironment sets it before anything
    // else, so views or sets do not exist without one.
    if (!context)
        return;
    // A set goes back to the pipeline that allocated it, which is why the two are stored as a
    // pair.
    for (const auto& [pipeline, set] : sets)
        pipeline->freeDescriptorSet(set);
    for (VkImageView view : mipViews)
        context->vk().vkDestroyImageView(context->device(), view, nullptr);
}

EnvironmentPass::EnvironmentPass(std::shared_ptr<vyncore::Context> context, const std::string& shaderDirectory)
    : _context(std::move(context))
{
    const std::string path = shaderDirectory + "/environment.slang";
    _equirectToCube = CreateComputePipeline(*_context, path, "equirectToCube");
    _prefilterGGX = CreateComputePipeline(*_context, path, "prefilterGGX");
    // Longitude wraps around, so U repeats and filtering blends the left and right edges without a
    // seam. Latitude ends at the poles, so V is clamped; repeating it would mix the top row with
    // the bottom row.
    _latlongSampler = _context->createSampler(VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT,
                                              VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                              VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f, "Dome latlong");
    _cubeSampler = _context->createSampler(VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                           VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                           VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 16.0f, "Dome cube");
}

std::shared_ptr<vyncore::Pipeline> EnvironmentPass::CreateComputePipeline(vyncore::Context& context,
                                                                          const std::string& path,
                                                                          const std::string& entry)
{
    vyncore::ComputePipelineDesc desc;
    const auto module = context.loadShaderModule(path, VK_SHADER_STAGE_COMPUTE_BIT, entry);
    desc.compute = module;
    auto pipeline = vyncore::Pipeline::createCompute(&context, desc, "Environment " + entry);
    // Both entries receive the same Constants struct, so a shader whose push block differs is
    // caught while the pass is built and not while a frame is being recorded.
    pipeline->checkPushConstants(sizeof(Constants));
    return pipeline;
}

uint32_t EnvironmentPass::BackgroundCubeSize(int32_t domeWidth)
{
    // Four cube faces span the horizon, so a face gets a quarter of the dome's width: 4096 gives
    // 1024, and widths from 8192 up stay at 2048. The first test keeps widths below 4, negative
    // ones included, from giving a face of zero or a wrapped unsigned size.
    return domeWidth <= 3 ? 1u : std::min<uint32_t>(uint32_t(domeWidth) / 4, 2048u);
}

float EnvironmentPass::DecodeSrgb(uint8_t value)
{
    const float x = float(value) / 255.0f;
    // The curve is linear near black and a power above it. Byte 10 is 0.0392 and takes the linear
    // part, giving about 0.0030; byte 128 is 0.502 and takes the power, giving about 0.216.
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

// One of three branches (floats, bytes, fallback) yields the pixels to upload and a linear copy in
// `working`. The analysis runs on a reduced version of that copy, then the dome and its residual
// are staged and the three cubes are created empty. The cubes get their contents when Record's
// commands run.
std::shared_ptr<EnvironmentPass::Environment> EnvironmentPass::LoadEnvironment(const DecodedImage& image) const
{
    auto environment = std::make_shared<Environment>();
    environment->context = _context;
    // Recorded commands and descriptor sets refer to these objects, so the environment holds them
    // itself and may outlive the pass.
    environment->keepAlive = {_equirectToCube, _prefilterGGX, _latlongSampler, _cubeSampler};

    // Negative sizes become 0, which makes `values` 0 and leads to the fallback branch below.
    const int64_t sourceWidth = std::max<int64_t>(int64_t(image.width), 0);
    const int64_t sourceHeight = std::max<int64_t>(int64_t(image.height), 0);
    // The product is formed in 64 bits, since 32768 x 32768 x 4 is already 2^32 and would wrap to
    // 0 in 32 bits.
    const size_t values = size_t(sourceWidth * sourceHeight * 4);
    // Downsample takes a signed limit, so the device's unsigned one is capped before the cast;
    // otherwise a huge value could turn negative.
    const int32_t deviceLimit =
        int32_t(std::min<uint32_t>(_context->physicalDevice().properties().properties.limits.maxImageDimension2D,
                                   uint32_t(INT32_MAX)));

    // Dome pixels as uploaded, and the same pixels as linear floats.
    std::vector<float> domeFloats;
    // One of domeFloats and domeBytes is filled, and `format` tells which: the sRGB format goes
    // with the bytes.
    std::vector<uint8_t> domeBytes;
    std::vector<float> working;
    VkFormat format = VK_FORMAT_R32G32B32A32_SFLOAT;
    int32_t width = int32_t(sourceWidth), height = int32_t(sourceHeight);
    // External pixels take precedence over rgba8. They come without a length here, so whoever
    // supplies them must provide width x height x 4 bytes.
    const uint8_t* bytes = image.externalPixels ? image.externalPixels.get() : image.rgba8.data();
    const size_t byteCount = image.externalPixels ? values : image.rgba8.size();
    // A buffer longer than needed is accepted, and just its first `values` entries are used.
    if (image.isFloat && values > 0 && image.rgba32f.size() >= values) {
        // Downsample rewrites width and height, so from here on they describe the upload, while
        // sourceWidth and sourceHeight keep the original size.
        domeFloats = Downsample(image.rgba32f.data(), values, width, height, deviceLimit);
        working = domeFloats;
    } else if (!image.isFloat && values > 0 && byteCount >= values) {
        format = VK_FORMAT_R8G8B8A8_SRGB;
        // Tested beforehand so that a dome within the device limit is copied as it is and skips
        // the detour through floats.
        if (ReductionFactor(sourceWidth, sourceHeight, deviceLimit) > 1) {
            // Reduce through floats: the block means of whole bytes are exact,
            // so their integer parts are the byte means.
            const std::vector<float> asFloats(bytes, bytes + values);
            // The averaging works on the encoded bytes, before any sRGB decoding. A block of 0, 0,
            // 255, 255 has the mean 127.5 and is stored as 127.
            const std::vector<float> reduced = Downsample(asFloats.data(), values, width, height, deviceLimit);
            domeBytes.resize(reduced.size());
            for (size_t i = 0; i < reduced.size(); ++i)
                domeBytes[i] = uint8_t(std::clamp(reduced[i], 0.0f, 255.0f));
        } else {
            domeBytes.assign(bytes, bytes + values);
        }
        working.resize(domeBytes.size());
        // Alpha is not gamma-encoded in an sRGB format, so every fourth value is just scaled. This
        // mirrors what the GPU does when it samples the uploaded image, so analysis and rendering
        // work from the same linear colours.
        for (size_t i = 0; i < domeBytes.size(); ++i)
            working[i] = i % 4 == 3 ? float(domeBytes[i]) / 255.0f : DecodeSrgb(domeBytes[i]);
    } else {
        // A float image with too few values also ends here, even if rgba8 holds data, because the
        // byte branch requires isFloat to be false. Width and height are reset to match the single
        // texel.
        domeFloats = {1.0f, 1.0f, 1.0f, 1.0f};
        working = domeFloats;
        width = height = 1;
    }

    // Separate copies, because the next call changes them and the upload still needs the unreduced
    // width and height.
    int32_t analysedWidth = width, analysedHeight = height;
    const std::vector<float> analysed =
        Downsample(working.data(), working.size(), analysedWidth, analysedHeight, kAnalysisLimit);
    DomeAnalysis analysis = ExtractDominantLight(analysed, analysedWidth, analysedHeight);
    environment->lights = std::move(analysis.lights);
    environment->threshold = analysis.threshold;
    environment->irradiance = analysis.irradiance;
    environment->residual = std::move(analysis.residual);
    // These are the dimensions of the analysed image and thus of the residual; domeImage can be
    // larger.
    environment->width = analysis.width;
    environment->height = analysis.height;

    // The dome has to be staged before the residual, because Record matches pendingUploads to
    // images by position.
    if (format == VK_FORMAT_R8G8B8A8_SRGB)
        environment->domeImage = _UploadDome(*environment, domeBytes.data(), domeBytes.size(), format, uint32_t(width),
                                             uint32_t(height), "dome image");
    else
        environment->domeImage = _UploadDome(*environment, domeFloats.data(), domeFloats.size() * sizeof(float),
                                             format, uint32_t(width), uint32_t(height), "dome image");
    // An empty analysis has size 0 x 0, which is not a valid image extent. Raising it to 1 x 1
    // matches the one black texel that _UploadDome stages in that case.
    environment->residualImage = _UploadDome(
        *environment, environment->residual.data(), environment->residual.size() * sizeof(float),
        VK_FORMAT_R32G32B32A32_SFLOAT, uint32_t(std::max(environment->width, 1)),
        uint32_t(std::max(environment->height, 1)), "dome residual image");
    environment->residual = {};

    // The width is that of the uploaded dome, after any reduction. bit_width gives a full mip
    // chain down to 1 x 1: a face of 1024 has 11 levels, and one of 250 has 8 (250, 125, 62, 31,
    // 15, 7, 3, 1).
    const uint32_t backgroundSize = BackgroundCubeSize(width);
    environment->backgroundCube = MakeCube(*_context, backgroundSize, uint32_t(std::bit_width(backgroundSize)),
                                           kCubeUsage, "dome background cube");
    environment->residualCube =
        MakeCube(*_context, kResidualCubeSize, kResidualCubeLevels, kCubeUsage, "dome residual cube");
    // No transfer usage is needed, since the prefilter writes all six levels directly, from 128
    // down to 4 texels, and nothing is blitted.
    environment->worldProbe =
        MakeCube(*_context, kWorldProbeSize, kWorldProbeLevels,
                 VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT, "dome world probe");
    return environment;
}

// Copies the pixels into a staging buffer and creates the image they are meant for. The image
// stays undefined until Record copies them over, but the caller may drop its pixels on return.
std::shared_ptr<vyncore::Texture> EnvironmentPass::_UploadDome(Environment& environment, const void* data,
                                                               size_t byteSize, VkFormat format, uint32_t width,
                                                               uint32_t height, const std::string& name) const
{
    // An analysis without residual (no texels) still stages one black texel,
    // so the copy always has a source.
    static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The replacement is 16 bytes, one texel of four 32-bit floats, so it fits the residual's
    // format. The sRGB path does not get here with zero bytes.
    if (byteSize == 0) {
        data = kBlack;
        byteSize = sizeof(kBlack);
    }
    auto staging = _context->createStagingBuffer(byteSize, 0, name);
    staging->write(data, byteSize);
    staging->flush(0);
    environment.pendingUploads.push_back(std::move(staging));
    return _context->createTexture(VK_IMAGE_TYPE_2D, format, 0, kUploadUsage, {width, height, 1}, 1, 1,
                                   VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false, VK_SAMPLE_COUNT_1_BIT, name);
}

VkDescriptorSet EnvironmentPass::_AllocateSet(Environment& environment,
                                              const std::shared_ptr<vyncore::Pipeline>& pipeline) const
{
    const VkDescriptorSet set = pipeline->allocateDescriptorSet(0);
    // Stored right after allocation so that ~Environment can return the set; the pair also keeps
    // its pipeline alive until then.
    environment.sets.emplace_back(pipeline, set);
    return set;
}

VkImageView EnvironmentPass::_CubeMipView(Environment& environment, const vyncore::Texture& cube,
                                          uint32_t level) const
{
    // The shader writes the faces as layers of a 2D array, and a storage binding addresses a
    // single mip level, hence one view per level written.
    const VkImageView view = CreateLevelView(*_context, cube, VK_IMAGE_VIEW_TYPE_2D_ARRAY, level, 1);
    environment.mipViews.push_back(view);
    return view;
}

// Projects a latitude-longitude image onto level 0 of the cube in a compute shader, then fills the
// other levels by repeated blits. `source` must already be in the shader-read layout; the cube
// ends in that layout on all levels.
void EnvironmentPass::_Dispatch(VkCommandBuffer commandBuffer, Environment& environment, vyncore::Texture& source,
                                vyncore::Texture& cube) const
{
    const auto& vk = _context->vk();
    const uint32_t size = cube.extents().width;
    const uint32_t levels = cube.mipLevels();
    // Starting from UNDEFINED discards the old texels, which is fine because each level is written
    // in full below.
    Barrier(*_context, commandBuffer, cube, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0, levels);

    const VkDescriptorSet set = _AllocateSet(environment, _equirectToCube);
    const VkDescriptorImageInfo sourceInfo{_latlongSampler->vkSampler(), source.defaultView(),
                                           VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo outputInfo{VK_NULL_HANDLE, _CubeMipView(environment, cube, 0),
                                           VK_IMAGE_LAYOUT_GENERAL};
    const VkWriteDescriptorSet writes[] = {_equirectToCube->imageWrite(set, "source", 0, &sourceInfo, 1),
                                           _equirectToCube->imageWrite(set, "outputCube", 0, &outputInfo, 1)};
    _equirectToCube->updateDescriptors(writes, 2);
    _equirectToCube->bind(commandBuffer);
    _equirectToCube->bindDescriptorSets(commandBuffer, &set, 1, 0);
    const Constants constants{size, 0.0f, float(size), 0};
    _equirectToCube->pushConstants(commandBuffer, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(constants), &constants);
    // The division rounds up so that a last, partial tile of 8 texels still gets a group: 250
    // gives 32 groups and 1 gives 1. The six in Z cover the faces.
    vk.vkCmdDispatch(commandBuffer, (size + 7) / 8, (size + 7) / 8, 6);

    // Also makes the compute writes to level 0 visible to the first blit.
    Barrier(*_context, commandBuffer, cube, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0, 1);
    // Each pass reads the level written by the one before, so the levels must be built in
    // ascending order. A cube with one level skips the loop.
    for (uint32_t level = 1; level < levels; ++level) {
        Barrier(*_context, commandBuffer, cube, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, level,
                1);
        // Halving rounds down like Vulkan's own mip sizes, so 125 is followed by 62, and the clamp
        // keeps a side from reaching 0.
        const int32_t from = int32_t(std::max(size >> (level - 1), 1u));
        const int32_t to = int32_t(std::max(size >> level, 1u));
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 0, 6};
        blit.srcOffsets[1] = {from, from, 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 6};
        blit.dstOffsets[1] = {to, to, 1};
        vk.vkCmdBlitImage(commandBuffer, cube.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, cube.image(),
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
        // The level just written becomes the source of the next blit, and this barrier makes that
        // blit wait for it.
        Barrier(*_context, commandBuffer, cube, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, level, 1);
    }
    // The last level was moved to the transfer-source layout too, although nothing is blitted from
    // it, so one barrier with one old layout can cover the whole chain.
    Barrier(*_context, commandBuffer, cube, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, levels);
}

// The order follows the data: uploads feed the two cube conversions, and the residual cube feeds
// the world probe. The final layouts hold once these commands have run, so this buffer must be
// submitted before others that sample the images.
void EnvironmentPass::Record(VkCommandBuffer commandBuffer, Environment& environment,
                             std::vector<std::shared_ptr<vyncore::Buffer>>& keepAlive) const
{
    if (environment.recorded)
        return;
    const auto& vk = _context->vk();
    for (size_t i = 0; i < environment.pendingUploads.size(); ++i) {
        // Index 0 is the dome and index 1 the residual, the order in which LoadEnvironment staged
        // them.
        vyncore::Texture& target = i == 0 ? *environment.domeImage : *environment.residualImage;
        vyncore::Buffer& staging = *environment.pendingUploads[i];
        Barrier(*_context, commandBuffer, target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                1);
        // Row length and image height stay zero, which tells Vulkan that the rows are tightly
        // packed, as they are in the staged arrays.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = target.extents();
        vk.vkCmdCopyBufferToImage(commandBuffer, staging.buffer(), target.image(),
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        Barrier(*_context, commandBuffer, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, 1);
    }
    // The GPU reads the staging buffers when the commands execute, long after this call, so the
    // caller's list takes them over before the environment lets go.
    keepAlive.insert(keepAlive.end(), environment.pendingUploads.begin(), environment.pendingUploads.end());
    environment.pendingUploads.clear();

    _Dispatch(commandBuffer, environment, *environment.domeImage, *environment.backgroundCube);
    _Dispatch(commandBuffer, environment, *environment.residualImage, *environment.residualCube);

    vyncore::Texture& probe = *environment.worldProbe;
    Barrier(*_context, commandBuffer, probe, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0, kWorldProbeLevels);
    _prefilterGGX->bind(commandBuffer);
    // Each level needs its own descriptor set because its output view differs and the sets bound
    // by earlier dispatches are still in use by this command buffer. The dispatches write separate
    // levels and read just the residual cube, so no barrier is needed between them.
    for (uint32_t level = 0; level < kWorldProbeLevels; ++level) {
        const VkDescriptorSet set = _AllocateSet(environment, _prefilterGGX);
        const VkDescriptorImageInfo environmentInfo{_cubeSampler->vkSampler(),
                                                    environment.residualCube->defaultView(),
                                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        const VkDescriptorImageInfo outputInfo{VK_NULL_HANDLE, _CubeMipView(environment, probe, level),
                                               VK_IMAGE_LAYOUT_GENERAL};
        const VkWriteDescriptorSet writes[] = {_prefilterGGX->imageWrite(set, "environment", 0, &environmentInfo, 1),
                                               _prefilterGGX->imageWrite(set, "outputCube", 0, &outputInfo, 1)};
        _prefilterGGX->updateDescriptors(writes, 2);
        _prefilterGGX->bindDescriptorSets(commandBuffer, &set, 1, 0);
        const uint32_t size = kWorldProbeSize >> level;
        // Roughness runs from 0 at level 0 through 0.2, 0.4 and so on to 1 at level 5. The divisor
        // is kWorldProbeLevels - 1 written as a number and has to change together with it.
        const Constants constants{size, float(level) / 5.0f, float(kResidualCubeSize), 0};
        _prefilterGGX->pushConstants(commandBuffer, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(constants), &constants);
        vk.vkCmdDispatch(commandBuffer, (size + 7) / 8, (size + 7) / 8, 6);
    }
    Barrier(*_context, commandBuffer, probe, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0,
            kWorldProbeLevels);
    environment.recorded = true;
}

} // namespace vynengine
