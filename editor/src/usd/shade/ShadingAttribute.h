#pragma once

#include "usd/Prim.h"
#include "usd/Property.h"
#include "usd/TimeCode.h"
#include "usd/shade/Types.h"

#include <pxr/sdf/path.h>
#include "usd/PythonObject.h"
#include <pxr/vt/value.h>

#include <vector>

namespace tavik::usd::shade {

// What Input and Output share: a shading attribute ("inputs:" or
// "outputs:") and its connections. Not an OpenUSD class: OpenUSD repeats
// these methods on UsdShadeInput and UsdShadeOutput, here they are written
// once. A default handle is not defined.
class ShadingAttribute {
public:
    bool IsDefined() const;
    explicit operator bool() const { return IsDefined(); }

    // "inputs:diffuseColor" and "diffuseColor".
    pxr::TfToken GetFullName() const;
    pxr::TfToken GetBaseName() const;
    pxr::SdfValueTypeName GetTypeName() const;
    Prim GetPrim() const;
    Attribute GetAttr() const;

    // Values as the attribute's; a value of the wrong type, or a call on an
    // input or output that does not exist, throws Error with OpenUSD's message.
    bool Get(pxr::VtValue* value, TimeCode time = TimeCode::Default()) const;
    template <class T>
    bool Get(T* value, TimeCode time = TimeCode::Default()) const
    {
        return GetAttr().Get(value, time);
    }
    bool Set(const pxr::VtValue& value, TimeCode time = TimeCode::Default()) const;
    template <class T>
    bool Set(const T& value, TimeCode time = TimeCode::Default()) const
    {
        return Set(pxr::VtValue(value), time);
    }

    pxr::TfToken GetRenderType() const;
    bool SetRenderType(const pxr::TfToken& renderType) const;
    bool HasRenderType() const;

    // Connections, authored on this attribute.
    bool CanConnect(const ShadingAttribute& source) const;
    bool ConnectToSource(const ConnectionSourceInfo& source,
                         ConnectionModification mod = ConnectionModification::Replace) const;
    bool ConnectToSource(const pxr::SdfPath& sourcePath) const;
    bool ConnectToSource(const ShadingAttribute& source) const;
    bool SetConnectedSources(const std::vector<ConnectionSourceInfo>& sources) const;
    // A default (undefined) `source` removes every connection, authoring an
    // empty list that also hides connections of weaker layers.
    bool DisconnectSource(const ShadingAttribute& source) const;
    bool ClearSources() const;

    // The valid sources, in one trip; paths that name nothing usable go to
    // `invalidSourcePaths`.
    std::vector<ConnectionSourceInfo> GetConnectedSources(pxr::SdfPathVector* invalidSourcePaths = nullptr) const;
    // The first valid source (OpenUSD's single-source form).
    bool GetConnectedSource(ConnectionSourceInfo* source) const;
    bool GetRawConnectedSourcePaths(pxr::SdfPathVector* sourcePaths) const;
    bool HasConnectedSource() const;
    bool IsSourceConnectionFromBaseMaterial() const;

    // The attributes that finally give the value, following connections
    // through node graphs (outputs of shaders, or inputs with values).
    std::vector<Attribute> GetValueProducingAttributes(bool shaderOutputsOnly = false) const;

    const PythonObject& GetPythonObject() const { return _object; }

protected:
    ShadingAttribute() = default;
    explicit ShadingAttribute(PythonObject object) : _object(std::move(object)) {}

    PythonObject _object;
};

// An input of a shader or node graph (UsdShadeInput).
class Input : public ShadingAttribute {
public:
    Input() = default;
    explicit Input(PythonObject object) : ShadingAttribute(std::move(object)) {}
    // As OpenUSD: any attribute; IsDefined tells whether it is an input.
    explicit Input(const Attribute& attr);
    static bool IsInput(const Attribute& attr);

    // "full" (connectable to anything) or "interfaceOnly".
    pxr::TfToken GetConnectability() const;
    bool SetConnectability(const pxr::TfToken& connectability) const;
    bool ClearConnectability() const;
    std::string GetDocumentation() const;
    bool SetDocumentation(const std::string& documentation) const;
    std::string GetDisplayGroup() const;
    bool SetDisplayGroup(const std::string& displayGroup) const;
};

// An output of a shader, node graph or material (UsdShadeOutput).
class Output : public ShadingAttribute {
public:
    Output() = default;
    explicit Output(PythonObject object) : ShadingAttribute(std::move(object)) {}
    explicit Output(const Attribute& attr);
    static bool IsOutput(const Attribute& attr);
};

} // namespace tavik::usd::shade
