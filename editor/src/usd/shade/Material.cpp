/*
 * Forwards node graph and material calls to the Python UsdShade object in the handle. Ports,
 * terminal outputs and base materials map one to one onto Python methods through CallMethod.
 * Finding the shader behind an output gives three results, so ComputeOutputSource and the three
 * terminal Compute calls end in ShaderAndSource, which splits them into a return value and two
 * optional out-parameters. The terminal calls first pass through _ComputeSource, which differs
 * between them just by the terminal's name.
 */
#include "usd/shade/Material.h"

#include "usd/SchemaConversions.h"

namespace tavik::usd::shade {

namespace bp = detail::bp;
using detail::CallMethod;
using pxr::TfToken;

namespace {

// (shader, source name, source type) as the binding's Compute*Source give it.
Shader ShaderAndSource(const bp::object& triple, TfToken* sourceName, AttributeType* sourceType, const char* what)
{
    // Both out-parameters may be null, and a null one skips its conversion as well. The name is
    // written before the type is converted, so if the type conversion throws, sourceName has
    // already changed.
    if (sourceName != nullptr) {
        *sourceName = detail::Extract<TfToken>(triple[1], what);
    }
    if (sourceType != nullptr) {
        *sourceType = AttributeType(detail::EnumToInt(triple[2]));
    }
    // The shader is wrapped whatever the lookup found, so callers must test the returned handle
    // before using it.
    return Shader(detail::Hold(triple[0]));
}

} // namespace

shade::ConnectableAPI NodeGraph::ConnectableAPI() const
{
    // The shade:: prefix is needed: inside NodeGraph the plain name ConnectableAPI finds this
    // member function, not the class.
    return CallMethod<shade::ConnectableAPI>(_object, "ConnectableAPI");
}
std::vector<Input> NodeGraph::GetInterfaceInputs() const
{
    return CallMethod<std::vector<Input>>(_object, "GetInterfaceInputs");
}
Shader NodeGraph::ComputeOutputSource(const TfToken& outputName, TfToken* sourceName, AttributeType* sourceType) const
{
    return detail::Call("UsdShade.NodeGraph.ComputeOutputSource", [&] {
        return ShaderAndSource(detail::Unwrap(_object).attr("ComputeOutputSource")(outputName), sourceName, sourceType,
                               "UsdShade.NodeGraph.ComputeOutputSource");
    });
}

// Each render context has its own output on the prim: for "ri" the surface terminal is the
// attribute outputs:ri:surface. Create authors the output, while GetSurfaceOutput below just looks
// it up.
Output Material::CreateSurfaceOutput(const TfToken& renderContext) const
{
    return CallMethod<Output>(_object, "CreateSurfaceOutput", renderContext);
}
Output Material::GetSurfaceOutput(const TfToken& renderContext) const
{
    return CallMethod<Output>(_object, "GetSurfaceOutput", renderContext);
}
std::vector<Output> Material::GetSurfaceOutputs() const { return CallMethod<std::vector<Output>>(_object, "GetSurfaceOutputs"); }
Output Material::CreateDisplacementOutput(const TfToken& renderContext) const
{
    return CallMethod<Output>(_object, "CreateDisplacementOutput", renderContext);
}
Output Material::GetDisplacementOutput(const TfToken& renderContext) const
{
    return CallMethod<Output>(_object, "GetDisplacementOutput", renderContext);
}
std::vector<Output> Material::GetDisplacementOutputs() const
{
    return CallMethod<std::vector<Output>>(_object, "GetDisplacementOutputs");
}
Output Material::CreateVolumeOutput(const TfToken& renderContext) const
{
    return CallMethod<Output>(_object, "CreateVolumeOutput", renderContext);
}
Output Material::GetVolumeOutput(const TfToken& renderContext) const
{
    return CallMethod<Output>(_object, "GetVolumeOutput", renderContext);
}
std::vector<Output> Material::GetVolumeOutputs() const { return CallMethod<std::vector<Output>>(_object, "GetVolumeOutputs"); }

Shader Material::_ComputeSource(const char* output, const std::vector<TfToken>& renderContexts, TfToken* sourceName,
                                AttributeType* sourceType) const
{
    return detail::Call("UsdShade.Material.ComputeSource", [&] {
        // The helper receives the whole context list, so choosing the context and tracing the
        // connection happen in one call. List order matters: with {"ri", "glslfx"}, an output for
        // "ri" is taken ahead of one for "glslfx".
        bp::object triple = detail::SchemaHelper("_compute_source")(detail::Unwrap(_object), output, detail::Arg(renderContexts));
        return ShaderAndSource(triple, sourceName, sourceType, "UsdShade.Material.ComputeSource");
    });
}
Shader Material::ComputeSurfaceSource(const std::vector<TfToken>& renderContexts, TfToken* sourceName,
                                      AttributeType* sourceType) const
{
    // The string selects the terminal inside the Python helper, so its spelling and capital letter
    // are part of the contract. The compiler cannot catch a typo here.
    return _ComputeSource("Surface", renderContexts, sourceName, sourceType);
}
Shader Material::ComputeDisplacementSource(const std::vector<TfToken>& renderContexts, TfToken* sourceName,
                                           AttributeType* sourceType) const
{
    return _ComputeSource("Displacement", renderContexts, sourceName, sourceType);
}
Shader Material::ComputeVolumeSource(const std::vector<TfToken>& renderContexts, TfToken* sourceName,
                                     AttributeType* sourceType) const
{
    return _ComputeSource("Volume", renderContexts, sourceName, sourceType);
}

Material Material::GetBaseMaterial() const { return CallMethod<Material>(_object, "GetBaseMaterial"); }
pxr::SdfPath Material::GetBaseMaterialPath() const { return CallMethod<pxr::SdfPath>(_object, "GetBaseMaterialPath"); }
// The setters are const because they edit the prim through the held Python object and leave the
// handle itself unchanged.
void Material::SetBaseMaterial(const Material& baseMaterial) const { CallMethod<void>(_object, "SetBaseMaterial", baseMaterial); }
void Material::SetBaseMaterialPath(const pxr::SdfPath& baseMaterialPath) const
{
    CallMethod<void>(_object, "SetBaseMaterialPath", baseMaterialPath);
}
void Material::ClearBaseMaterial() const { CallMethod<void>(_object, "ClearBaseMaterial"); }
bool Material::HasBaseMaterial() const { return CallMethod<bool>(_object, "HasBaseMaterial"); }

} // namespace tavik::usd::shade
