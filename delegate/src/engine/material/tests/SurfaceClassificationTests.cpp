// Masked and transmissive classification of prepared surfaces.

#include "MaterialDocumentPreparation.h"
#include "MaterialTestSupport.h"
#include "SurfaceClassification.h"

#include <gtest/gtest.h>

namespace mx = MaterialX;
using namespace vynengine::material;
using namespace vynengine::material::testing;

namespace {

// The root of a prepared copy; the copies are kept for the test's run, since
// elements do not keep their document alive.
mx::NodePtr PreparedRoot(const mx::DocumentPtr& source, const std::string& element)
{
    // The vector may move its pointers as it grows, but the documents they own stay where they
    // are, so nodes returned earlier remain valid.
    static std::vector<mx::DocumentPtr> prepared;
    prepared.push_back(PrepareMaterialDocument(source->getChild(element), InstalledLibrary()->document, nullptr));
    // The root is found by the fixed name "n0" that preparation gives it, whatever the element was
    // called in the source.
    return prepared.back()->getNode("n0");
}

TEST(SurfaceClassification, FixtureTable)
{
    struct Case {
        const char* file;
        const char* material;
        bool masked;
        bool transmissive;
        bool blended; // partly see-through, not only cut out
    };
    // Every blended row is masked as well, but not the other way round: M_leaf is masked and only
    // cuts out. Glass is transmissive without being masked, so the two answers are independent of
    // each other.
    const Case cases[] = {
        {"classification.mtlx", "ss_opaque", false, false, false},
        {"classification.mtlx", "ss_half", true, false, true},
        {"classification.mtlx", "ss_glass", false, true, false},
        {"classification.mtlx", "ss_no_glass", false, false, false},
        {"classification.mtlx", "opbr_cutout", true, false, true},
        {"classification.mtlx", "gltf_opaque", false, false, false},
        {"classification.mtlx", "gltf_blend", true, false, true},
        {"classification.mtlx", "surf_glass", false, true, false},
        {"classification.mtlx", "surf_mirror", false, false, false},
        {"classification.mtlx", "surf_coated", false, false, false},
        {"classification.mtlx", "surf_coated_thin", false, true, false},
        {"classification.mtlx", "mix_masked_back", true, false, true},
        {"masked.mtlx", "M_leaf", true, false, false},
        {"standard_surface.mtlx", "M_red", false, false, false},
        {"two_sided.mtlx", "M_two_sided", false, false, false},
    };
    for (const Case& c : cases) {
        // The checks below print only true or false, so the trace is what names the failing
        // material.
        SCOPED_TRACE(c.material);
        // The fixture is read anew for each row, so no row can see changes made for another.
        mx::NodePtr root = PreparedRoot(ReadFixture(c.file), c.material);
        EXPECT_EQ(IsSurfaceMasked(root), c.masked);
        EXPECT_EQ(IsSurfaceTransmissive(root), c.transmissive);
        EXPECT_EQ(IsSurfaceBlended(root), c.blended);
    }
}

// Partial opacity blends unless the surface only cuts out: a preview
// surface's threshold above 0, a glTF mask, or an opacity from a texture.
TEST(SurfaceClassification, BlendedSurfaces)
{
    // preview_half leaves the threshold unset and preview_half_no_threshold sets it to 0, which
    // must come out the same. preview_cutout has the same opacity of 0.5 and differs only in its
    // threshold of 0.25.
    mx::DocumentPtr source = ReadDocumentText(R"(
  <UsdPreviewSurface name="preview_half" type="surfaceshader"><input name="opacity" type="float" value="0.5" /></UsdPreviewSurface>
  <UsdPreviewSurface name="preview_half_no_threshold" type="surfaceshader">
    <input name="opacity" type="float" value="0.5" />
    <input name="opacityThreshold" type="float" value="0" />
  </UsdPreviewSurface>
  <UsdPreviewSurface name="preview_cutout" type="surfaceshader">
    <input name="opacity" type="float" value="0.5" />
    <input name="opacityThreshold" type="float" value="0.25" />
  </UsdPreviewSurface>
  <UsdPreviewSurface name="preview_opaque" type="surfaceshader"><input name="opacity" type="float" value="1" /></UsdPreviewSurface>
  <image name="opacity_map" type="float"><input name="file" type="filename" value="o.png" /></image>
  <UsdPreviewSurface name="preview_mapped" type="surfaceshader"><input name="opacity" type="float" nodename="opacity_map" /></UsdPreviewSurface>
  <image name="colour_map" type="color3"><input name="file" type="filename" value="o.png" /></image>
  <standard_surface name="ss_mapped" type="surfaceshader"><input name="opacity" type="color3" nodename="colour_map" /></standard_surface>
  <gltf_pbr name="gltf_mask" type="surfaceshader"><input name="alpha_mode" type="integer" value="1" /></gltf_pbr>
  <mix name="mix_half" type="surfaceshader">
    <input name="fg" type="surfaceshader" nodename="preview_opaque" />
    <input name="bg" type="surfaceshader" nodename="preview_half" />
    <input name="mix" type="float" value="0.5" />
  </mix>)");
    // A mapped opacity is judged by the kind of surface: the preview surface without a threshold
    // blends, the standard surface counts as a cutout. mix_half blends because one of its two
    // inputs does, even though the other is opaque.
    const std::pair<const char*, bool> cases[] = {
        {"preview_half", true},   {"preview_half_no_threshold", true}, {"preview_cutout", false},
        {"preview_opaque", false}, {"preview_mapped", true},            {"ss_mapped", false},
        {"gltf_mask", false},     {"mix_half", true},
    };
    for (const auto& [name, blended] : cases) {
        EXPECT_EQ(IsSurfaceBlended(PreparedRoot(source, name)), blended) << name;
    }
}

TEST(SurfaceClassification, InlineCases)
{
    mx::DocumentPtr source = ReadDocumentText(R"(
  <standard_surface name="masked_back" type="surfaceshader">
    <input name="opacity" type="color3" value="0, 0, 0" />
  </standard_surface>
  <standard_surface name="plain" type="surfaceshader" />
  <surfacematerial name="M_sides" type="material">
    <input name="surfaceshader" type="surfaceshader" nodename="plain" />
    <input name="backsurfaceshader" type="surfaceshader" nodename="masked_back" />
  </surfacematerial>
  <image name="opacity_map" type="color3"><input name="file" type="filename" value="o.png" /></image>
  <standard_surface name="connected_opacity" type="surfaceshader">
    <input name="opacity" type="color3" nodename="opacity_map" />
  </standard_surface>
  <gltf_pbr name="gltf_mask" type="surfaceshader"><input name="alpha_mode" type="integer" value="1" /></gltf_pbr>
  <gltf_pbr name="gltf_default" type="surfaceshader" />
  <dielectric_bsdf name="t_zero" type="BSDF">
    <input name="scatter_mode" type="string" value="T" />
    <input name="weight" type="float" value="0" />
  </dielectric_bsdf>
  <surface name="surf_t_zero" type="surfaceshader"><input name="bsdf" type="BSDF" nodename="t_zero" /></surface>)");
    // The front is plain and opaque. One masked side is enough to make the whole material masked.
    EXPECT_TRUE(IsSurfaceMasked(PreparedRoot(source, "M_sides")));
    // The texture's values are not known here, so a connected opacity has to count as possibly
    // below one.
    EXPECT_TRUE(IsSurfaceMasked(PreparedRoot(source, "connected_opacity")));
    // The alpha mode decides by itself, as no alpha value is given. Without the mode, in the next
    // check, the same node is opaque.
    EXPECT_TRUE(IsSurfaceMasked(PreparedRoot(source, "gltf_mask")));
    EXPECT_FALSE(IsSurfaceMasked(PreparedRoot(source, "gltf_default")));
    // The scatter mode lets light through, but a constant weight of 0 removes the lobe, so the
    // mode alone must not decide.
    EXPECT_FALSE(IsSurfaceTransmissive(PreparedRoot(source, "surf_t_zero")));
}

// Only surfaces at depths 0 to 16 of a chain of mixes are looked at.
TEST(SurfaceClassification, NestedMixesStopAtDepth17)
{
    // The last depth that is looked at and the first that is not, so a limit off by one in either
    // direction fails.
    for (int maskedDepth : {16, 17}) {
        SCOPED_TRACE(maskedDepth);
        mx::DocumentPtr document = mx::createDocument();
        document->setDataLibrary(InstalledLibrary()->document);
        mx::NodePtr leaf = document->addNode("standard_surface", "leaf", "surfaceshader");
        // Opacity and transmission are both 0.5, so the leaf answers yes to both questions if it
        // is reached. A no can then only come from the depth limit.
        leaf->setInputValue("opacity", mx::Color3(0.5f), "color3");
        leaf->setInputValue("transmission", 0.5f, "float");
        mx::NodePtr next = leaf;
        // Builds the chain from the leaf upwards and ends with mix0 as the root. For 16 it adds
        // mix15 down to mix0, sixteen mixes, which puts the leaf at depth 16.
        for (int depth = maskedDepth - 1; depth >= 0; --depth) {
            mx::NodePtr mix = document->addNode("mix", "mix" + std::to_string(depth), "surfaceshader");
            mix->setConnectedNode("fg", next);
            next = mix;
        }
        // Beyond the limit both answers are no, so a surface nested too deeply counts as opaque.
        EXPECT_EQ(IsSurfaceMasked(next), maskedDepth < 17);
        EXPECT_EQ(IsSurfaceTransmissive(next), maskedDepth < 17);
    }
}

// Value texts that are not numbers, or lists written without spaces, are
// read without throwing: lists parse, non-numbers count as unknown.
TEST(SurfaceClassification, ValueTextsNeverThrow)
{
    struct Parse {
        const char* text;
        bool ok;
        std::vector<float> values;
    };
    // Commas separate and blanks around a number are dropped, so "1 1 1" is one unreadable part.
    // Empty parts are skipped: "1, , 1" gives two values and an empty text succeeds with none. A
    // caller must therefore check the count as well as the result.
    const Parse parses[] = {
        {"1, 1, 1", true, {1, 1, 1}}, {"1,0.5,1", true, {1, 0.5f, 1}}, {" 2 ,  3", true, {2, 3}},
        {"", true, {}},               {"1, , 1", true, {1, 1}},         {"abc", false, {}},
        {"1 1 1", false, {}},         {"0.5x", false, {}},
    };
    for (const Parse& p : parses) {
        SCOPED_TRACE(p.text);
        std::vector<float> values;
        EXPECT_EQ(ParseValueComponents(p.text, values), p.ok);
        // After a failure the content of `values` is left open, so nothing may depend on it.
        if (p.ok) {
            EXPECT_EQ(values, p.values);
        }
    }

    struct Case {
        const char* opacity;
        const char* transmission;
        bool masked;
        bool transmissive;
        bool blended; // partly see-through, not only cut out
    };
    // One component below one is enough to mask, as in "1,0.5,1". Unreadable text falls to a
    // different side for each input: opacity counts as masked, transmission as not transmissive.
    const Case cases[] = {
        {"1,1,1", "0", false, false},
        {"1,0.5,1", "0", true, false},
        {"not a number", "0", true, false}, // unknown opacity may cut out
        {"1, 1, 1", "lots", false, false},  // unknown transmission is not read as light passing
        {"1, 1, 1", "0.25", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opacity) + " / " + c.transmission);
        mx::DocumentPtr document = mx::createDocument();
        document->setDataLibrary(InstalledLibrary()->document);
        mx::NodePtr node = document->addNode("standard_surface", "sr", "surfaceshader");
        // The value is set as raw text, since a typed setter could not store something that is no
        // number.
        node->addInput("opacity", "color3")->setValueString(c.opacity);
        node->addInput("transmission", "float")->setValueString(c.transmission);
        // Both predicates run inside the check, so an exception from either is reported for this
        // row and the remaining rows still run.
        EXPECT_NO_THROW({
            EXPECT_EQ(IsSurfaceMasked(node), c.masked);
            EXPECT_EQ(IsSurfaceTransmissive(node), c.transmissive);
        });
    }

    // A dielectric weight that cannot be read counts as letting light through.
    mx::DocumentPtr document = mx::createDocument();
    document->setDataLibrary(InstalledLibrary()->document);
    mx::NodePtr bsdf = document->addNode("dielectric_bsdf", "d", "BSDF");
    // This mode both reflects and transmits, so only the weight is left to rule transmission out,
    // and its text is no number.
    bsdf->addInput("scatter_mode", "string")->setValueString("RT");
    bsdf->addInput("weight", "float")->setValueString("heavy");
    mx::NodePtr surface = document->addNode("surface", "s", "surfaceshader");
    surface->setConnectedNode("bsdf", bsdf);
    // The opposite of the unreadable transmission above: here an unknown value does not remove the
    // light that the scatter mode lets through.
    EXPECT_TRUE(IsSurfaceTransmissive(surface));
}

TEST(SurfaceClassification, BsdfPredicatesReadThroughNodeGraphImplementations)
{
    // LamaConductor is a node graph whose output multiplies a conductor_bsdf
    // by the interface input "tint": opaque while the tint is a constant one.
    mx::DocumentPtr source = ReadDocumentText(R"(
  <LamaDielectric name="glass" type="BSDF" />
  <LamaConductor name="metal" type="BSDF" />
  <LamaConductor name="tinted_metal" type="BSDF">
    <input name="tint" type="color3" value="0.5, 0.5, 0.5" />
  </LamaConductor>
  <LamaLayer name="tinted_metal_over_glass" type="BSDF">
    <input name="materialTop" type="BSDF" nodename="tinted_metal" />
    <input name="materialBase" type="BSDF" nodename="glass" />
    <input name="topMix" type="float" value="1" />
  </LamaLayer>
  <surface name="s_tinted_metal_over_glass" type="surfaceshader">
    <input name="bsdf" type="BSDF" nodename="tinted_metal_over_glass" />
  </surface>
  <LamaLayer name="glass_over_metal" type="BSDF">
    <input name="materialTop" type="BSDF" nodename="glass" />
    <input name="materialBase" type="BSDF" nodename="metal" />
    <input name="topMix" type="float" value="0" />
  </LamaLayer>
  <LamaLayer name="metal_over_glass" type="BSDF">
    <input name="materialTop" type="BSDF" nodename="metal" />
    <input name="materialBase" type="BSDF" nodename="glass" />
    <input name="topMix" type="float" value="1" />
  </LamaLayer>
  <surface name="s_glass_over_metal" type="surfaceshader">
    <input name="bsdf" type="BSDF" nodename="glass_over_metal" />
  </surface>
  <surface name="s_metal_over_glass" type="surfaceshader">
    <input name="bsdf" type="BSDF" nodename="metal_over_glass" />
  </surface>
  <surface name="s_glass" type="surfaceshader"><input name="bsdf" type="BSDF" nodename="glass" /></surface>)");
    // Shows that glass alone is found to be transmissive, so the two negative results below come
    // from the metal.
    EXPECT_TRUE(IsSurfaceTransmissive(PreparedRoot(source, "s_glass")));
    // In a layer the metal blocks the light from either position, here as the base and in the next
    // check as the top with a full topMix.
    EXPECT_FALSE(IsSurfaceTransmissive(PreparedRoot(source, "s_glass_over_metal")));
    EXPECT_FALSE(IsSurfaceTransmissive(PreparedRoot(source, "s_metal_over_glass")));
    // Differs from metal_over_glass only in the tint. At 0.5 it scales the conductor down, so the
    // metal no longer counts as opaque and the glass beneath decides.
    EXPECT_TRUE(IsSurfaceTransmissive(PreparedRoot(source, "s_tinted_metal_over_glass")));
}

} // namespace
