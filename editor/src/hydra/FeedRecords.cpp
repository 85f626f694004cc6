/*
 * Turns what was read from each kind of prim into the record the renderer plug-in takes. Every
 * converter starts from a default record, fills it from its one read result and returns it,
 * keeping no state, so the converters can be called in any order. Most fields pass over as they
 * are; the reshaping is in grouping instances by prototype, scaling camera units, flattening
 * material networks into maps and merging render products. Meshes and curves share one primvar
 * conversion, and the mesh conversion calls the skinning one itself.
 */
#include "hydra/FeedRecords.h"

#include <pxr/gf/camera.h>
#include <pxr/gf/matrix4f.h>

namespace tavik::hydra {

namespace imaging = usd::imaging;
using namespace pxr;

namespace {

std::vector<HdTavikPrimvarInput> ToPrimvars(const std::vector<imaging::PrimvarRead>& primvars)
{
    std::vector<HdTavikPrimvarInput> out;
    out.reserve(primvars.size());
    for (const imaging::PrimvarRead& primvar : primvars) {
        out.push_back({primvar.name, primvar.value, primvar.interpolation});
    }
    return out;
}

} // namespace

HdTavikMeshInput ToMeshInput(const imaging::MeshRead& read)
{
    HdTavikMeshInput input;
    input.faceVertexCounts = read.faceVertexCounts;
    input.faceVertexIndices = read.faceVertexIndices;
    input.orientation = read.orientation;
    input.primvars = ToPrimvars(read.primvars);
    input.transform = read.transform;
    input.visible = read.visible;
    input.doubleSided = read.doubleSided;
    input.purpose = read.purpose;
    input.materialBinding = read.materialPath;
    input.skinning = ToSkinningInput(read);
    input.subdivisionScheme = read.subdivisionScheme;
    // Filled by position, so the order must match the record's members: holes, then the crease
    // arrays, then the corner arrays. Swapping two arrays of one type would still compile.
    input.subdivTags = {read.holeIndices,   read.creaseIndices, read.creaseLengths,
                        read.creaseSharpnesses, read.cornerIndices, read.cornerSharpnesses};
    return input;
}

std::shared_ptr<const HdTavikSkinningInput> ToSkinningInput(const imaging::MeshRead& read)
{
    if (!read.skinning) {
        return nullptr;
    }
    const imaging::SkinningRead& skin = *read.skinning;
    auto input = std::make_shared<HdTavikSkinningInput>();
    // Influences, the geometry's bind transform and the blend shape offsets go under bind; the
    // weights and matrices that place the mesh for the current pose go under pose.
    input->bind["influences"] = VtValue(skin.influences);
    input->bind["numInfluencesPerComponent"] = VtValue(skin.numInfluencesPerComponent);
    input->bind["hasConstantInfluences"] = VtValue(skin.hasConstantInfluences);
    input->bind["geomBindXform"] = VtValue(skin.geomBindTransform);
    input->bind["blendShapeOffsets"] = VtValue(skin.blendShapeOffsets);
    input->bind["blendShapeOffsetRanges"] = VtValue(skin.blendShapeRanges);
    input->pose["blendShapeWeights"] = VtValue(skin.blendShapeWeights);
    input->pose["skinningXforms"] = VtValue(skin.skinningTransforms);
    input->pose["skelLocalToWorld"] = VtValue(skin.skeletonToWorld);
    // Comes from the mesh's own transform, not from the skeleton, so the skinning record must be
    // made again when only the mesh moves.
    input->pose["primWorldToLocal"] = VtValue(read.transform.GetInverse());
    return input;
}

HdTavikSubsetInput ToSubsetInput(const imaging::SubsetRead& read)
{
    HdTavikSubsetInput input;
    input.elementType = read.elementType;
    input.indices = read.indices;
    input.materialBinding = read.materialPath;
    return input;
}

HdTavikBasisCurvesInput ToCurvesInput(const imaging::CurvesRead& read)
{
    HdTavikBasisCurvesInput input;
    input.curveVertexCounts = read.curveVertexCounts;
    input.type = read.type;
    input.basis = read.basis;
    input.wrap = read.wrap;
    input.primvars = ToPrimvars(read.primvars);
    input.transform = read.transform;
    input.visible = read.visible;
    input.purpose = read.purpose;
    return input;
}

HdTavikInstancerInput ToInstancerInput(const imaging::InstancerRead& read)
{
    HdTavikInstancerInput input;
    input.prototypes = read.prototypes;
    // One list per prototype, even one without instances, so that list k always belongs to
    // prototype k. With two prototypes, prototype indices 0, 1, 0 give the lists {0, 2} and {1}.
    std::vector<VtIntArray> numbers(read.prototypes.size());
    for (size_t instance = 0; instance < read.protoIndices.size(); ++instance) {
        const int prototype = read.protoIndices[instance];
        // A skipped entry still uses up its instance number, which keeps later numbers in step
        // with the mask and the transform arrays. With two prototypes, indices 0, 5, 1 give {0}
        // and {2}.
        if (prototype >= 0 && static_cast<size_t>(prototype) < numbers.size()) {
            numbers[static_cast<size_t>(prototype)].push_back(static_cast<int>(instance));
        }
    }
    for (VtIntArray& list : numbers) {
        input.instanceIndices.emplace_back(std::move(list));
    }
    input.mask = read.mask;
    // An empty array leaves the field unset instead of storing an array of length zero; the same
    // holds for rotations and scales.
    if (!read.positions.empty()) {
        input.translations = VtValue(read.positions);
    }
    if (!read.orientations.empty()) {
        input.rotations = VtValue(read.orientations);
    }
    if (!read.scales.empty()) {
        input.scales = VtValue(read.scales);
    }
    input.transform = read.transform;
    input.visible = read.visible;
    return input;
}

HdTavikCameraInput ToCameraInput(const imaging::CameraRead& read)
{
    HdTavikCameraInput input;
    input.transform = read.transform;
    input.projection = read.projection;
    // The unit factors are 0.1, so a focal length of 50 leaves as 5 and an aperture of 20 as 2.
    // The clipping range is in scene units already and must not be scaled.
    input.horizontalAperture = read.horizontalAperture * float(GfCamera::APERTURE_UNIT);
    input.verticalAperture = read.verticalAperture * float(GfCamera::APERTURE_UNIT);
    input.focalLength = read.focalLength * float(GfCamera::FOCAL_LENGTH_UNIT);
    input.clippingRange = read.clippingRange;
    return input;
}

HdTavikLightInput ToLightInput(const imaging::LightRead& read)
{
    HdTavikLightInput input;
    input.type = read.type;
    input.transform = read.transform;
    input.visible = read.visible;
    input.parameters = read.parameters;
    return input;
}

HdTavikMaterialInput ToMaterialInput(const imaging::MaterialRead& read)
{
    HdTavikMaterialInput input;
    // Decided by the terminals, not the nodes: a material whose nodes reach no terminal counts as
    // having no network, though its nodes are still copied below.
    input.hasNetwork = !read.terminals.empty();
    for (const imaging::NetworkNodeRead& node : read.nodes) {
        // Finds or creates the entry, so nodes that share a path merge into one: the later shader
        // id and parameter values win, and connections add up.
        HdTavikNetworkNode& out = input.nodes[node.path];
        out.nodeTypeId = node.shaderId;
        for (const imaging::NetworkNodeRead::Parameter& parameter : node.parameters) {
            out.parameters[parameter.name] = parameter.value;
            // The extra entries sit in the same map as the values. A parameter "file" with a
            // colour space gives both "file" and "colorSpace:file"; an empty token adds no entry.
            if (!parameter.colorSpace.IsEmpty()) {
                out.parameters[TfToken("colorSpace:" + parameter.name.GetString())] = VtValue(parameter.colorSpace);
            }
            if (!parameter.typeName.IsEmpty()) {
                out.parameters[TfToken("typeName:" + parameter.name.GetString())] = VtValue(parameter.typeName);
            }
        }
        for (const imaging::NetworkNodeRead::Connection& connection : node.connections) {
            // Appended, so an input with several upstream outputs keeps all of them in the order
            // read.
            out.inputConnections[connection.input].push_back({connection.upstream, connection.upstreamOutput});
        }
    }
    for (const imaging::MaterialRead::Terminal& terminal : read.terminals) {
        input.terminals[terminal.name] = {terminal.node, terminal.output};
    }
    return input;
}

HdTavikRenderSettingsInput ToRenderSettingsInput(const imaging::RenderSettingsRead& read, bool active)
{
    HdTavikRenderSettingsInput input;
    input.active = active;
    // Must come before the loop, which adds to this dictionary: assigned later, it would wipe out
    // the product entries. A setting of the prim itself named "renderProduct" or "renderVars" is
    // replaced once a product supplies one.
    input.namespacedSettings = read.settings;
    // Only products carry a resolution and a camera: without any, the
    // viewport's size and camera apply. Each product in turn: the last full
    // resolution, the last camera, the last product's settings and render
    // vars that has any.
    for (const imaging::RenderProductRead& product : read.products) {
        // A product of 1920 x 0 leaves the resolution of an earlier product in place.
        if (product.resolution[0] > 0 && product.resolution[1] > 0) {
            input.resolution = product.resolution;
        }
        if (!product.cameraPath.IsEmpty()) {
            input.cameraPath = product.cameraPath;
        }
        if (!product.settings.empty()) {
            input.namespacedSettings["renderProduct"] = VtValue(product.settings);
        }
        // Starts empty for each product, so render vars of different products are never mixed.
        // Within one product, a repeated name keeps the later settings.
        VtDictionary vars;
        for (const imaging::RenderProductRead::Var& var : product.vars) {
            if (!var.name.empty()) {
                vars[var.name] = VtValue(var.settings);
            }
        }
        if (!vars.empty()) {
            input.namespacedSettings["renderVars"] = VtValue(vars);
        }
    }
    return input;
}

} // namespace tavik::hydra
