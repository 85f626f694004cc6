/*
 * Exercises the path from a texture binding to a GPU image: decoding through a provider, building
 * mip chains, uploading, and keeping the result resident under its key. Tests either upload a
 * hand-made DecodedImage directly, or go through EnsureTexture and Prefetch with a provider that
 * counts its calls. Results are checked by reading pixels back and by the statistics that
 * TextureResidency writes into a map the test owns. Prefetch is expected to leave textures that a
 * later EnsureTexture finds without decoding again.
 */
#include "EngineTestContext.h"
#include "FakeMaterialSystem.h"
#include "TextureMips.h"
#include "TextureResidency.h"

#include "Context.h"
#include "Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace vynengine {
namespace {

using testing::MakeSubmit;
using testing::ReadTexture;
using testing::SharedContext;

// The member order matters: textures is built from submits and stats, so both must be declared
// before it, and they also outlive it on destruction. The extra transfer source usage is what
// allows the tests to read the images back.
struct Residency {
    std::map<std::string, double> stats;
    std::shared_ptr<std::uint64_t> submits = std::make_shared<std::uint64_t>(0);
    TextureResidency textures{SharedContext(), MakeSubmit(submits), stats, VK_IMAGE_USAGE_TRANSFER_SRC_BIT};
};

// Byte i is seed + i modulo 256, so neighbouring texels and channels differ and a swapped row or
// channel shows up. In a 4 x 2 image with seed 0, texel (1, 1) holds 20, 21, 22, 23.
DecodedImage Rgba8(uint32_t w, uint32_t h, uint8_t seed = 0)
{
    DecodedImage image;
    image.width = w;
    image.height = h;
    for (uint32_t i = 0; i < w * h * 4; ++i)
        image.rgba8.push_back(static_cast<uint8_t>(seed + i));
    return image;
}

// No fallback is set, so an upload that cannot use its image ends in the default texel of its
// slot.
SceneTextureBinding File(std::string file, bool srgb = false)
{
    SceneTextureBinding binding;
    binding.file = std::move(file);
    binding.srgb = srgb;
    return binding;
}

// A provider that decodes every file as a small image and counts calls.
struct CountingProvider {
    std::atomic<int> decodes{0};
    std::mutex mutex;
    std::vector<std::string> files;
    ImageProvider Make(uint64_t threads = 0, bool share = false)
    {
        ImageProvider provider;
        provider.decode = [this](const SceneTextureBinding& binding, int) {
            ++decodes;
            std::lock_guard lock(mutex);
            files.push_back(binding.file);
            DecodedImage image = Rgba8(4, 2, static_cast<uint8_t>(binding.file.size()));
            // The fixed read time turns textureReadMs into a decode count: the expected total is
            // 2.0 times the number of decodes.
            image.readMs = 2.0;
            return image;
        };
        provider.decodeThreads = threads;
        provider.shareFileDecodes = share;
        return provider;
    }
};

TEST(TextureUpload, ConstantTexelsOfEmptyBindings)
{
    Residency r;
    // A provider without a decode function is enough here, because bindings with no file never ask
    // for one.
    ImageProvider none;
    struct Case {
        SceneTextureBinding binding;
        int slot;
        std::vector<uint8_t> texel;
        const char* key;
    };
    SceneTextureBinding fallback;
    fallback.hasFallback = true;
    fallback.fallback = {0.8f, 0.2f, 0.1f, 1.0f};
    SceneTextureBinding clamped = fallback;
    clamped.fallback = {-0.5f, 1.5f, 0.5f, 1.0f};
    // Without a fallback, slot 3 gets the flat normal (128, 128, 255) and slot 0 gets white.
    // Fallback colours are clamped and rounded: 0.1 * 255 = 25.5 becomes 26, -0.5 becomes 0 and
    // 1.5 becomes 255. The key keeps the values as given before clamping.
    const Case cases[] = {
        {SceneTextureBinding{}, 3, {128, 128, 255, 255}, "|linear|slot3"},
        {SceneTextureBinding{}, 0, {255, 255, 255, 255}, "|linear|slot0"},
        {fallback, 0, {204, 51, 26, 255}, "|linear|slot0|0.800000|0.200000|0.100000|1.000000"},
        {clamped, 1, {0, 255, 128, 255}, "|linear|slot1|-0.500000|1.500000|0.500000|1.000000"},
    };
    for (const Case& c : cases) {
        auto texture = r.textures.EnsureTexture(c.binding, c.slot, none);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->mipLevels(), 1u);
        EXPECT_EQ(texture->format(), VK_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(texture->layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        EXPECT_EQ(ReadTexture(*texture, 0), c.texel) << c.key;
        EXPECT_EQ(r.textures.Resident().count(c.key), 1u) << c.key;
    }
    EXPECT_EQ(r.stats["textureLoads"], 4.0);
    EXPECT_EQ(r.stats["textureReadMs"], 0.0);
    // Equal keys share one texture and cost nothing more.
    EXPECT_EQ(r.textures.EnsureTexture(SceneTextureBinding{}, 3, none),
              r.textures.EnsureTexture(SceneTextureBinding{}, 3, none));
    EXPECT_EQ(r.stats["textureLoads"], 4.0);
}

TEST(TextureUpload, FormatsMipChainsAndReadBack)
{
    Residency r;
    struct Case {
        uint32_t w, h, mips;
    };
    // A full chain has floor(log2(longer side)) + 1 levels: 1024 gives 11, and 3 x 5 gives 3
    // because 5 halves to 2 and then 1. The sizes need not be powers of two for this.
    for (const Case& c : {Case{1, 1, 1}, Case{2, 1, 2}, Case{1024, 256, 11}, Case{3, 5, 3}}) {
        const DecodedImage image = Rgba8(c.w, c.h);
        // The same binding is uploaded with a different image each time, and each result must hold
        // its own pixels, so Upload does not hand back an earlier texture for an equal key.
        auto texture = r.textures.Upload(File("a.png"), 0, image);
        EXPECT_EQ(texture->mipLevels(), c.mips) << c.w << " x " << c.h;
        EXPECT_EQ(ReadTexture(*texture, 0), image.rgba8) << c.w << " x " << c.h;
    }
    // A uniform 4 x 4 image keeps its value down the generated chain.
    DecodedImage grey;
    grey.width = grey.height = 4;
    grey.rgba8.assign(64, 90);
    auto mipped = r.textures.Upload(File("g.png"), 0, grey);
    EXPECT_EQ(ReadTexture(*mipped, 2), std::vector<uint8_t>(4, 90));

    auto srgb = r.textures.Upload(File("a.png", true), 0, Rgba8(2, 2));
    EXPECT_EQ(srgb->format(), VK_FORMAT_R8G8B8A8_SRGB);

    DecodedImage floats;
    floats.width = 2;
    floats.height = 1;
    floats.isFloat = true;
    floats.rgba32f = {0.5f, 1.5f, -2.0f, 1.0f, 8.0f, 0.0f, 0.25f, 0.0f};
    const double before = r.stats["textureBytes"];
    // The binding asks for sRGB, but float pixels keep the plain float format. Two texels of 16
    // bytes add 32 to the byte count, and the comparison is bitwise, so values above 1 and below 0
    // have to survive.
    auto hdr = r.textures.Upload(File("sky.exr", true), 0, floats);
    EXPECT_EQ(hdr->format(), VK_FORMAT_R32G32B32A32_SFLOAT);
    EXPECT_EQ(r.stats["textureBytes"] - before, 32.0);
    const std::vector<uint8_t> bytes = ReadTexture(*hdr, 0);
    EXPECT_EQ(std::memcmp(bytes.data(), floats.rgba32f.data(), 32), 0);

    // External pixels win over rgba8.
    DecodedImage external = Rgba8(2, 1);
    // The array comes from new[], so the pointer needs the array deleter; the default one for a
    // single uint8_t would be undefined behaviour. Eight bytes are exactly two RGBA texels.
    auto pixels = std::shared_ptr<uint8_t>(new uint8_t[8]{9, 8, 7, 6, 5, 4, 3, 2}, std::default_delete<uint8_t[]>());
    external.externalPixels = pixels;
    EXPECT_EQ(ReadTexture(*r.textures.Upload(File("e.png"), 0, external), 0),
              (std::vector<uint8_t>{9, 8, 7, 6, 5, 4, 3, 2}));
}

// One-channel images stay one channel on the GPU, with their mip chain; an
// sRGB one becomes the one-channel sRGB format where the device blits it,
// else RGBA with the value in r, g and b.
TEST(TextureUpload, OneChannelImagesStayOneChannel)
{
    Residency r;
    DecodedImage grey;
    grey.width = 1024;
    grey.height = 256;
    grey.channels = 1;
    // Multiplying by 7 steps through all 256 byte values before it repeats, since 7 and 256 share
    // no factor.
    for (uint32_t i = 0; i < grey.width * grey.height; ++i)
        grey.rgba8.push_back(static_cast<uint8_t>(i * 7));
    const double before = r.stats["textureBytes"];
    auto linear = r.textures.Upload(File("rough.png"), 0, grey);
    EXPECT_EQ(linear->format(), VK_FORMAT_R8_UNORM);
    EXPECT_EQ(linear->mipLevels(), 11u);
    // One byte per texel of level 0; the other ten levels are not counted.
    EXPECT_EQ(r.stats["textureBytes"] - before, 1024.0 * 256.0);
    EXPECT_EQ(ReadTexture(*linear, 0), grey.rgba8);

    DecodedImage small;
    small.width = 2;
    small.height = 1;
    small.channels = 1;
    small.rgba8 = {10, 250};
    auto srgb = r.textures.Upload(File("mask.png", true), 0, small);
    // Which format comes back depends on the device, so both outcomes are accepted and checked.
    // The wider form repeats the grey value in red, green and blue and sets alpha to 255.
    if (srgb->format() == VK_FORMAT_R8_SRGB) {
        EXPECT_EQ(ReadTexture(*srgb, 0), small.rgba8);
    } else {
        EXPECT_EQ(srgb->format(), VK_FORMAT_R8G8B8A8_SRGB);
        EXPECT_EQ(ReadTexture(*srgb, 0), (std::vector<uint8_t>{10, 10, 10, 255, 250, 250, 250, 255}));
    }
    // Too few bytes for its texels: the fallback texel, as for RGBA.
    small.rgba8.pop_back();
    // One byte is left for two texels. The binding is in slot 0, whose default texel is white.
    EXPECT_EQ(ReadTexture(*r.textures.Upload(File("short.png"), 0, small), 0), (std::vector<uint8_t>(4, 255)));
}

// The mip chains made on the decode threads: levels appended in order, each
// the 2 x 2 mean of the one above (sRGB colour averaged as light), and the
// images they leave alone.
TEST(TextureMips, ChainsOfPowerOfTwoEightBitImages)
{
    DecodedImage rgba = Rgba8(4, 2);
    AppendMipChain(rgba, false);
    ASSERT_EQ(rgba.storedLevels, 3u);
    // The levels are 4 x 2, 2 x 1 and 1 x 1, so 8, 2 and 1 texels of four bytes follow each other
    // in one buffer. Level 1 starts at byte 32 and level 2 at byte 40.
    ASSERT_EQ(rgba.rgba8.size(), (8u + 2u + 1u) * 4u);
    // Level 1 texel 0: texels (0, 0), (1, 0), (0, 1), (1, 1) of level 0.
    for (uint32_t c = 0; c < 4; ++c)
        EXPECT_EQ(rgba.rgba8[32 + c], (c + (4 + c) + (16 + c) + (20 + c) + 2) / 4) << c;
    // Level 1 has a single row, so two texels are averaged instead of four: 10 and 18 give (28 +
    // 1) / 2 = 14.
    EXPECT_EQ(rgba.rgba8[40], (rgba.rgba8[32] + rgba.rgba8[36] + 1) / 2) << "level 2 from level 1 (one row)";

    // Black and white average to half the light, not half the code.
    DecodedImage srgb;
    srgb.width = 2;
    srgb.height = 1;
    srgb.rgba8 = {0, 0, 0, 0, 255, 255, 255, 255};
    AppendMipChain(srgb, true);
    ASSERT_EQ(srgb.storedLevels, 2u);
    // Half the light encodes to 188 in sRGB, where averaging the codes would give 128. Alpha is
    // not a colour and is averaged directly: 127.5 rounds to 128.
    EXPECT_EQ(std::vector<uint8_t>(srgb.rgba8.begin() + 8, srgb.rgba8.end()), (std::vector<uint8_t>{188, 188, 188, 128}));

    DecodedImage grey;
    grey.width = grey.height = 2;
    grey.channels = 1;
    grey.rgba8 = {0, 255, 255, 255};
    AppendMipChain(grey, true);
    // Three white texels and one black give 0.75 of the light, which encodes to 225. Averaging the
    // codes would give 191.
    EXPECT_EQ(grey.rgba8, (std::vector<uint8_t>{0, 255, 255, 255, 225}));

    DecodedImage odd = Rgba8(3, 2), single = Rgba8(1, 1), floats;
    floats.width = floats.height = 2;
    floats.isFloat = true;
    floats.rgba32f.assign(16, 1.0f);
    // Three kinds of image come back unchanged: a width that is not a power of two, a single texel
    // with nothing below it, and float pixels.
    for (DecodedImage* image : {&odd, &single, &floats}) {
        const DecodedImage before = *image;
        AppendMipChain(*image, false);
        EXPECT_EQ(image->storedLevels, 1u);
        EXPECT_EQ(image->rgba8, before.rgba8);
    }
}

// A stored chain is copied level by level, not blitted again from level 0
// (level 1 is marked here to tell the two apart).
TEST(TextureUpload, StoredChainsAreCopiedAsTheyAre)
{
    Residency r;
    DecodedImage chained = Rgba8(8, 4, 3);
    AppendMipChain(chained, false);
    // Level 0 has 32 texels, 128 bytes, and level 1 has 4 x 2 texels, 32 bytes, so level 1 is
    // exactly bytes 128 to 159. A blit from level 0 would not produce a flat 77.
    std::fill(chained.rgba8.begin() + 128, chained.rgba8.begin() + 160, uint8_t(77));
    auto texture = r.textures.Upload(File("c.png"), 0, chained);
    ASSERT_EQ(texture->mipLevels(), 4u);
    EXPECT_EQ(ReadTexture(*texture, 1), std::vector<uint8_t>(chained.rgba8.begin() + 128, chained.rgba8.begin() + 160));
    // The last level is one texel, so it is the final four bytes of the buffer.
    EXPECT_EQ(ReadTexture(*texture, 3), std::vector<uint8_t>(chained.rgba8.end() - 4, chained.rgba8.end()));
    EXPECT_EQ(r.stats["textureBytes"], 8.0 * 4.0 * 4.0) << "level 0 counts";
}

TEST(TextureUpload, ShortImagesBecomeTheirFallbackTexel)
{
    Residency r;
    struct Case {
        const char* name;
        DecodedImage image;
        int slot;
        std::vector<uint8_t> texel;
    };
    // The first image needs 64 bytes and has 60, the second needs 16 floats and has 15, and the
    // third has pixels but no width. The upload must not read past the data in any of them.
    DecodedImage shortRgba = Rgba8(4, 4);
    shortRgba.rgba8.resize(60);
    DecodedImage shortFloat;
    shortFloat.width = 2;
    shortFloat.height = 2;
    shortFloat.isFloat = true;
    shortFloat.rgba32f.assign(15, 1.0f);
    DecodedImage noArea = Rgba8(1, 1);
    noArea.width = 0;
    // The slot chooses the replacement texel, so the float case in slot 3 gets the flat normal
    // where the others get white.
    const Case cases[] = {
        {"short rgba8", shortRgba, 0, {255, 255, 255, 255}},
        {"short float", shortFloat, 3, {128, 128, 255, 255}},
        {"no area", noArea, 0, {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        auto texture = r.textures.Upload(File("broken.png"), c.slot, c.image);
        const std::string warning = ::testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The rest of the message is left open.
        EXPECT_EQ(warning.rfind("Tavik: texture broken.png", 0), 0u) << c.name << ": " << warning;
        EXPECT_EQ(texture->extents().width, 1u) << c.name;
        // The replacement is an 8-bit texel even where the broken image held floats.
        EXPECT_EQ(texture->format(), VK_FORMAT_R8G8B8A8_UNORM) << c.name;
        EXPECT_EQ(ReadTexture(*texture, 0), c.texel) << c.name;
    }
}

TEST(TextureUpload, EnsureDecodesFilesOnceAndNeedsAProvider)
{
    Residency r;
    CountingProvider counting;
    const ImageProvider provider = counting.Make();
    auto linear = r.textures.EnsureTexture(File("tex/wood.png"), 0, provider);
    auto again = r.textures.EnsureTexture(File("tex/wood.png"), 4, provider); // the slot is not in a file key
    auto srgb = r.textures.EnsureTexture(File("tex/wood.png", true), 0, provider);
    EXPECT_EQ(linear, again);
    EXPECT_NE(linear, srgb);
    // The linear and sRGB forms have separate keys, and EnsureTexture decodes the file once for
    // each of them.
    EXPECT_EQ(counting.decodes.load(), 2);
    EXPECT_EQ(r.stats["textureReadMs"], 4.0);
    EXPECT_EQ(r.textures.Resident().count("tex/wood.png|srgb"), 1u);
    EXPECT_EQ(r.stats["textureMipLevels"], 6.0); // two 4 x 2 images of three levels

    try {
        // The file is not resident, so a decode function is needed now; the missing one must raise
        // a named error instead of an empty function call.
        r.textures.EnsureTexture(File("other.png"), 0, ImageProvider{});
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Texture image provider is missing");
    }
}

Scene MaterialScene()
{
    Scene scene;
    SceneMaterial a;
    a.hasSurface = true;
    a.textures[0] = File("base.png", true);
    a.textures[3] = File("normal.png");
    a.textures[2] = File("cleared.png"); // slot 2 is always normalised away
    scene.materials["/a"] = a;
    SceneMaterial b = a; // same files, same keys: no second job
    scene.materials["/b"] = b;
    SceneMaterial c;
    c.hasSurface = true;
    c.textures[0] = File("base.png"); // linear form of the same file
    scene.materials["/c"] = c;
    SceneMaterial noSurface;
    noSurface.textures[0] = File("ignored.png");
    scene.materials["/none"] = noSurface;
    return scene;
}

TEST(TexturePrefetch, DecodesEachKeyOnceAndMakesItResident)
{
    Residency r;
    CountingProvider counting;
    const Scene scene = MaterialScene();
    // A path without a surface and a path that is not in the scene are both passed over without an
    // error.
    r.textures.Prefetch(scene, counting.Make(4), {"/a", "/b", "/c", "/none", "/missing"}, nullptr);
    EXPECT_EQ(counting.decodes.load(), 3);
    for (const char* key : {"base.png|srgb", "normal.png|linear", "base.png|linear"})
        EXPECT_EQ(r.textures.Resident().count(key), 1u) << key;
    EXPECT_EQ(r.textures.Resident().count("cleared.png|linear"), 0u);
    // Four threads were asked for, but three jobs need no more than three workers.
    EXPECT_EQ(r.stats["textureDecodeWorkers"], 3.0);
    EXPECT_EQ(r.stats["textureLargestWorkingBytes"], 4096.0);
    // How far the decodes overlap depends on thread timing, so the peak has just a lower bound:
    // the cost of the largest job.
    EXPECT_GE(r.stats["texturePeakWorkingBytes"], 4096.0);
    EXPECT_EQ(r.stats["textureReadMs"], 6.0);

    // Everything resident: no job, no decode, no statistic changes.
    const auto before = r.stats;
    r.textures.Prefetch(scene, counting.Make(4), {"/a", "/b", "/c"}, nullptr);
    EXPECT_EQ(counting.decodes.load(), 3);
    // Comparing the whole map also catches a statistic that is newly added or reset to zero.
    EXPECT_EQ(r.stats, before);
    // The per-mesh step then finds them without decoding.
    r.textures.EnsureTexture(File("normal.png"), 3, counting.Make());
    EXPECT_EQ(counting.decodes.load(), 3);
}

TEST(TexturePrefetch, SharedFileDecodesServeAliases)
{
    Residency r;
    CountingProvider counting;
    ImageProvider provider = counting.Make(0, true);
    // An estimate from the provider replaces the default job cost of 4096 seen in the test above;
    // the largest working size below is this 1 MiB.
    provider.estimateBytes = [](const std::string&) { return uint64_t(1) << 20; };
    r.textures.Prefetch(MaterialScene(), provider, {"/a", "/c"}, nullptr);
    // base.png serves its sRGB and linear keys from one decode.
    EXPECT_EQ(counting.decodes.load(), 2);
    // Sharing saves decodes, not uploads: three textures are still created from the two decoded
    // files.
    EXPECT_EQ(r.stats["textureLoads"], 3.0);
    EXPECT_EQ(r.stats["textureReadMs"], 4.0); // counted once per decode
    EXPECT_EQ(r.stats["textureDecodeWorkers"], 1.0);
    EXPECT_EQ(r.stats["textureLargestWorkingBytes"], double(1 << 20));
}

TEST(TexturePrefetch, GeneratedMaterialsUseTheirInstanceBindings)
{
    Residency r;
    CountingProvider counting;
    Scene scene;
    SceneMaterial generated;
    generated.hasSurface = true;
    generated.textures[0] = File("constant-path.png"); // not consulted with an instance
    // Having a source makes this a generated material, so its bindings are taken from the instance
    // that the callback returns, and the paths stored on the material are not used.
    generated.source = std::make_shared<const material::MaterialSource>("gen");
    scene.materials["/gen"] = generated;
    auto instance = std::make_shared<material::GeneratedMaterial>();
    instance->textureBindings.push_back({0, "albedo.png", "base_color", 0});
    // A binding with an empty path has nothing to decode, so the provider must not be called for
    // it.
    instance->textureBindings.push_back({8, "", "unused", 0});
    r.textures.Prefetch(scene, counting.Make(), {"/gen"},
                        [&](const SceneMaterial&) -> std::shared_ptr<const material::GeneratedMaterial> {
                            return instance;
                        });
    EXPECT_EQ(counting.files, (std::vector<std::string>{"albedo.png"}));
    EXPECT_EQ(r.textures.Resident().count("albedo.png|linear"), 1u);

    try {
        r.textures.Prefetch(MaterialScene(), ImageProvider{}, {"/a"}, nullptr);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Texture image provider is missing");
    }
}

TEST(TexturePrefetch, DecodeFailureEndsThePrefetchKeepingFinishedTextures)
{
    Residency r;
    ImageProvider provider;
    // Slot 0 comes before slot 3, so base.png is decoded and uploaded before normal.png throws.
    // The error reaches the caller, and what was already made resident stays.
    provider.decode = [](const SceneTextureBinding& binding, int) {
        if (binding.file == "normal.png")
            throw std::runtime_error("disk gone");
        return Rgba8(2, 2);
    };
    EXPECT_THROW(r.textures.Prefetch(MaterialScene(), provider, {"/a"}, nullptr), std::runtime_error);
    // Serial decoding in job order: base.png was finished first.
    EXPECT_EQ(r.textures.Resident().count("base.png|srgb"), 1u);
    EXPECT_EQ(r.textures.Resident().count("normal.png|linear"), 0u);
}

} // namespace
} // namespace vynengine
