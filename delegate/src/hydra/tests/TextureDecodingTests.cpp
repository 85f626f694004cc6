// Texture files through OpenImageIO: 8-bit, 16-bit and half-float images
// written by the test, fallbacks, size estimates and the resolver context
// each decode binds on its own thread.

#include "DiagnosticCapture.h"
#include "ScratchFolder.h"
#include "TextureDecoding.h"

#include <pxr/ar/defaultResolverContext.h>
#include <pxr/ar/resolver.h>
#include <pxr/ar/resolverContextBinder.h>

#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <Imath/half.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace pxr;
using vyncore::test::ScratchFolder;

namespace {

// The element type T has to agree with type, because write_image reads the raw buffer as type, and
// pixels must hold width * height * channels values. OpenImageIO picks the file format from the
// extension in name.
template <class T>
std::string WriteImage(ScratchFolder const& folder, std::string const& name, int width, int height, int channels,
                       OIIO::TypeDesc type, std::vector<T> const& pixels)
{
    std::string const path = (folder.Path() / name).string();
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
    EXPECT_TRUE(out) << path;
    OIIO::ImageSpec spec(width, height, channels, type);
    spec.attribute("oiio:UnassociatedAlpha", 1); // the texels as given
    spec.attribute("oiio:ColorSpace", "Linear");
    EXPECT_TRUE(out->open(path, spec)) << out->geterror();
    EXPECT_TRUE(out->write_image(type, pixels.data())) << out->geterror();
    // Closing finishes the file, which has to be complete before a decoder opens it.
    out->close();
    return path;
}

// Everything but the file name keeps its default; tests that need sRGB or a fallback set it on the
// returned copy.
vynengine::SceneTextureBinding Binding(std::string const& file)
{
    vynengine::SceneTextureBinding binding;
    binding.file = file;
    return binding;
}

} // namespace

TEST(TextureDecoding, EightBitImagesExpandToRgbaUnlessSingleChannel)
{
    ScratchFolder const folder;
    // 2 x 1 RGB PNG and 2 x 1 grey-alpha PNG; a grey JPEG stays one channel.
    std::string const rgb = WriteImage<uint8_t>(folder, "rgb.png", 2, 1, 3, OIIO::TypeDesc::UINT8,
                                                {10, 20, 30, 40, 50, 60});
    // The first channel is repeated into red, green and blue and the second becomes alpha, so {7,
    // 128} decodes to {7, 7, 7, 128}.
    std::string const ga = WriteImage<uint8_t>(folder, "ga.png", 2, 1, 2, OIIO::TypeDesc::UINT8, {7, 128, 9, 255});
    std::string const jpg = WriteImage<uint8_t>(folder, "grey.jpg", 2, 2, 1, OIIO::TypeDesc::UINT8, {200, 200, 200, 200});
    vynengine::DecodedImage const a = HdTavikDecodeTexture(Binding(rgb), 0, ArResolverContext());
    EXPECT_EQ(a.width, 2u);
    EXPECT_EQ(a.height, 1u);
    EXPECT_FALSE(a.isFloat);
    // The file has no alpha, so each texel gets 255 as its fourth byte.
    EXPECT_EQ(a.rgba8, (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
    EXPECT_TRUE(a.rgba32f.empty());
    vynengine::DecodedImage const b = HdTavikDecodeTexture(Binding(ga), 0, ArResolverContext());
    EXPECT_EQ(b.rgba8, (std::vector<uint8_t>{7, 7, 7, 128, 9, 9, 9, 255}));
    EXPECT_EQ(a.channels, 4u);
    EXPECT_EQ(b.channels, 4u);
    vynengine::DecodedImage const c = HdTavikDecodeTexture(Binding(jpg), 0, ArResolverContext());
    EXPECT_EQ(c.channels, 1u);
    ASSERT_EQ(c.rgba8.size(), 4u);
    // JPEG is lossy, so the grey value may move slightly.
    EXPECT_NEAR(c.rgba8[0], 200, 2);
    // The estimate is three bytes per texel for one 8-bit channel, 12 bytes here, against twelve
    // per texel for images that expand to RGBA.
    EXPECT_EQ(HdTavikEstimateTextureBytes(jpg, ArResolverContext()), 2u * 2u * 3u);
}

TEST(TextureDecoding, WideImages)
{
    ScratchFolder const folder;
    // 16-bit grey-alpha TIFF: 8-bit RGBA out.
    std::string const tiff = WriteImage<uint16_t>(folder, "ga16.tif", 1, 1, 2, OIIO::TypeDesc::UINT16, {65535, 32768});
    vynengine::DecodedImage const grey = HdTavikDecodeTexture(Binding(tiff), 0, ArResolverContext());
    EXPECT_FALSE(grey.isFloat);
    // The alpha is rounded, not cut off: 32768 / 65535 * 255 is about 127.5 and gives 128, where
    // dropping the low byte's fraction would give 127.
    EXPECT_EQ(grey.rgba8, (std::vector<uint8_t>{255, 255, 255, 128}));
    // 16-bit grey: one 8-bit channel out.
    std::string const tiff1 = WriteImage<uint16_t>(folder, "g16.tif", 2, 1, 1, OIIO::TypeDesc::UINT16, {65535, 0});
    vynengine::DecodedImage const single = HdTavikDecodeTexture(Binding(tiff1), 0, ArResolverContext());
    EXPECT_EQ(single.channels, 1u);
    EXPECT_EQ(single.rgba8, (std::vector<uint8_t>{255, 0}));

    // Half-float RGB EXR: float RGBA with alpha 1; sRGB bindings linearised.
    std::vector<Imath::half> const halves = {Imath::half(0.5f), Imath::half(2.0f), Imath::half(0.0f)};
    std::string const exr = WriteImage<Imath::half>(folder, "rgb.exr", 1, 1, 3, OIIO::TypeDesc::HALF, halves);
    vynengine::DecodedImage const linear = HdTavikDecodeTexture(Binding(exr), 0, ArResolverContext());
    EXPECT_TRUE(linear.isFloat);
    EXPECT_TRUE(linear.rgba8.empty());
    // Half floats hold 0.5, 2 and 0 exactly, so the comparison can be exact. The 2 also shows that
    // values above one are not clamped.
    EXPECT_EQ(linear.rgba32f, (std::vector<float>{0.5f, 2.0f, 0.0f, 1.0f}));
    // The same file is decoded again with only this flag changed, so any difference comes from the
    // binding and not from the file.
    vynengine::SceneTextureBinding srgb = Binding(exr);
    srgb.srgb = true;
    vynengine::DecodedImage const converted = HdTavikDecodeTexture(srgb, 0, ArResolverContext());
    ASSERT_EQ(converted.rgba32f.size(), 4u);
    // The sRGB curve gives ((0.5 + 0.055) / 1.055) ^ 2.4, about 0.21404. Alpha is not a colour and
    // stays 1.
    EXPECT_NEAR(converted.rgba32f[0], 0.214041f, 1e-5f);
    EXPECT_EQ(converted.rgba32f[3], 1.0f);

    // Radiance HDR is float as well.
    std::string const hdr = WriteImage<float>(folder, "sky.hdr", 1, 1, 3, OIIO::TypeDesc::FLOAT, {1.5f, 0.25f, 0.125f});
    vynengine::DecodedImage const sky = HdTavikDecodeTexture(Binding(hdr), 0, ArResolverContext());
    EXPECT_TRUE(sky.isFloat);
    ASSERT_EQ(sky.rgba32f.size(), 4u);
    // Radiance files store 8-bit mantissas with a shared exponent. At a largest value of 1.5 the
    // step is 2 / 256, about 0.008, which the tolerance covers.
    EXPECT_NEAR(sky.rgba32f[0], 1.5f, 0.02f);
}

TEST(TextureDecoding, UnreadableFilesGiveOneFallbackPixel)
{
    ScratchFolder const folder;
    // This file exists but has no valid PNG content, so it fails at another point than the missing
    // file does.
    std::string const broken = folder.Write("broken.png", "not a png").string();
    // Without a fallback in the binding, the role picks the pixel: role 3 gives {128, 128, 255,
    // 255} and role 0 gives white. A fallback in the binding replaces that choice.
    struct Case {
        std::string file;
        int role;
        bool hasFallback;
        std::vector<uint8_t> pixel;
        bool warns;
    };
    for (Case const& c : {
             Case{broken, 3, false, {128, 128, 255, 255}, true},
             Case{(folder.Path() / "missing.exr").string(), 0, false, {255, 255, 255, 255}, true},
             Case{broken, 0, true, {51, 102, 153, 255}, true},
             Case{"", 0, false, {255, 255, 255, 255}, false},
         }) {
        // A new capture for each case keeps the warnings of earlier cases out of the count.
        DiagnosticCapture const capture;
        vynengine::SceneTextureBinding binding = Binding(c.file);
        binding.hasFallback = c.hasFallback;
        // Set in every case, but only hasFallback may bring it into use. Scaled by 255 it becomes
        // {51, 102, 153, 255}.
        binding.fallback = glm::vec4(0.2f, 0.4f, 0.6f, 1.0f);
        vynengine::DecodedImage const image = HdTavikDecodeTexture(binding, c.role, ArResolverContext());
        EXPECT_EQ(image.width, 1u);
        EXPECT_EQ(image.height, 1u);
        EXPECT_FALSE(image.isFloat);
        EXPECT_EQ(image.rgba8, c.pixel) << c.file << " role " << c.role;
        std::vector<std::string> const warnings = capture.Warnings();
        // An assertion that ends the test, because warnings[0] below needs an element.
        ASSERT_EQ(warnings.size(), c.warns ? 1u : 0u) << c.file;
        if (c.warns) {
            EXPECT_EQ(warnings[0], "HdTavik cannot read texture " + c.file + "; using fallback");
        }
    }
}

TEST(TextureDecoding, EstimatesFromTheFileHeader)
{
    ScratchFolder const folder;
    // The estimate reads only the header, so the texel values do not matter.
    std::vector<uint8_t> const rgba(64 * 32 * 4, 0);
    std::string const png = WriteImage<uint8_t>(folder, "a.png", 64, 32, 4, OIIO::TypeDesc::UINT8, rgba);
    // Twelve bytes for each RGBA texel: 64 * 32 * 12 = 24576.
    EXPECT_EQ(HdTavikEstimateTextureBytes(png, ArResolverContext()), 64u * 32u * 12u);
    std::vector<float> const rgbf(8 * 8 * 3, 0.0f);
    std::string const exr = WriteImage<float>(folder, "b.exr", 8, 8, 3, OIIO::TypeDesc::FLOAT, rgbf);
    // 16 + 2 * 12 is 40, so the lower bound of 48 applies and the result is 8 * 8 * 48 = 3072
    // bytes.
    EXPECT_EQ(HdTavikEstimateTextureBytes(exr, ArResolverContext()), 8u * 8u * std::max<uint64_t>(16 + 2 * 12, 48));
    // A file whose header cannot be read still gets a fixed, nonzero estimate.
    EXPECT_EQ(HdTavikEstimateTextureBytes((folder.Path() / "none.png").string(), ArResolverContext()), 4096u);
}

// The provider has to keep the context that is bound while it is made and bind it again on
// whichever thread decodes.
TEST(TextureDecoding, EachDecodeBindsTheProvidersResolverContext)
{
    ScratchFolder const folder;
    WriteImage<uint8_t>(folder, "albedo.png", 1, 1, 3, OIIO::TypeDesc::UINT8, {1, 2, 3});
    // A search-path context resolves the bare name; bound on this thread only.
    ArResolverContext const context(ArDefaultResolverContext({folder.Path().string()}));
    vynengine::ImageProvider provider;
    {
        // The binding ends with this block, so the calls below can find the file only through what
        // the provider kept.
        ArResolverContextBinder const bind(context);
        provider = HdTavikMakeImageProvider();
    }
    EXPECT_GE(provider.decodeThreads, 1u);
    // Sized before the threads start: each one writes its own element, and the vector never
    // reallocates under them.
    std::vector<vynengine::DecodedImage> images(4);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < images.size(); ++i) {
        // The index is captured by value, since the loop variable changes while the threads run.
        workers.emplace_back([&, i] { images[i] = provider.decode(Binding("albedo.png"), 0); });
    }
    for (std::thread& worker : workers) {
        // Joining comes before the images are read, and a thread that is still joinable when
        // destroyed would terminate the process.
        worker.join();
    }
    for (vynengine::DecodedImage const& image : images) {
        EXPECT_EQ(image.rgba8, (std::vector<uint8_t>{1, 2, 3, 255}));
    }
    // Called on this thread with no context bound, so the estimate uses the kept context too. One
    // RGB texel counts as RGBA: 12 bytes.
    EXPECT_EQ(provider.estimateBytes("albedo.png"), 12u);
    // Without the context the same name is not found.
    DiagnosticCapture const capture;
    // The counterpart to the decodes above: role 0's white pixel shows that the bare name resolves
    // only through the context.
    EXPECT_EQ(HdTavikDecodeTexture(Binding("albedo.png"), 0, ArResolverContext()).rgba8,
              (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(TextureDecoding, RowZeroIsTheTopOfTheImageInEveryFormat)
{
    // Four quadrants of 4 x 4 texels (top-left red, top-right green,
    // bottom-left blue, bottom-right white); TGA and BMP store their rows
    // bottom up, the others top down. Decoded row 0 is the image's top.
    int const size = 8;
    std::vector<uint8_t> rgb(size * size * 3);
    uint8_t const colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The bottom half adds 2 and the right half adds 1: x = 0, y = 7 gives index 2, blue.
            uint8_t const* c = colours[(y < size / 2 ? 0 : 2) + (x < size / 2 ? 0 : 1)];
            std::copy(c, c + 3, rgb.begin() + (y * size + x) * 3);
        }
    }
    // The floating-point formats get the same card scaled from 0..255 to 0..1.
    std::vector<float> linear(rgb.begin(), rgb.end());
    for (float& v : linear) {
        v /= 255.0f;
    }
    ScratchFolder const folder;
    for (char const* name : {"card.png", "card.tga", "card.bmp", "card.tif", "card.jpg", "card.exr", "card.hdr"}) {
        SCOPED_TRACE(name);
        bool const wide = std::string(name).ends_with(".exr") || std::string(name).ends_with(".hdr");
        std::string const path = wide ? WriteImage<float>(folder, name, size, size, 3, OIIO::TypeDesc::FLOAT, linear)
                                      : WriteImage<uint8_t>(folder, name, size, size, 3, OIIO::TypeDesc::UINT8, rgb);
        vynengine::DecodedImage const image = HdTavikDecodeTexture(Binding(path), 0, ArResolverContext());
        ASSERT_EQ(image.width, uint32_t(size));
        ASSERT_EQ(image.height, uint32_t(size));
        for (int corner = 0; corner < 4; ++corner) {
            // Corners are numbered like the colour table: corner 1 is x = 7, y = 0 and corner 2 is
            // x = 0, y = 7.
            int const x = corner % 2 ? size - 1 : 0;
            int const y = corner / 2 ? size - 1 : 0;
            // Decoded texels have four channels although the source has three, so corner 3 starts
            // at (7 * 8 + 7) * 4 = 252.
            size_t const at = static_cast<size_t>(y * size + x) * 4;
            for (int c = 0; c < 3; ++c) {
                float const value = image.isFloat ? image.rgba32f.at(at + c) : image.rgba8.at(at + c) / 255.0f;
                // The tolerance absorbs JPEG loss but still tells 0 from 1, so a flipped image
                // fails with blue where red belongs.
                EXPECT_NEAR(value, colours[corner][c] / 255.0f, 0.1f) << "corner " << corner << " channel " << c;
            }
        }
    }
}
