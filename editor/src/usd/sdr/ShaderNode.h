#pragma once

#include <pxr/sdf/valueTypeName.h>
#include "usd/PythonObject.h"
#include <pxr/tf/token.h>
#include <pxr/vt/value.h>

#include <map>
#include <string>
#include <vector>

namespace tavik::usd::sdr {

// The Sdf type a shader property maps to (SdrSdfTypeIndicator): the Sdf
// type, the Sdr type it came from, and whether the mapping is exact.
struct SdfTypeIndicator {
    pxr::SdfValueTypeName sdfType;
    pxr::TfToken sdrType;
    bool hasSdfType = false;

    const pxr::SdfValueTypeName& GetSdfType() const { return sdfType; }
    const pxr::TfToken& GetSdrType() const { return sdrType; }
    bool HasSdfType() const { return hasSdfType; }
};

// An input or output of a shader definition (SdrShaderProperty). Owned by
// the registry, which lives for the process; a default handle is null.
class ShaderProperty {
public:
    ShaderProperty() = default;
    explicit ShaderProperty(PythonObject object) : _object(std::move(object)) {}
    explicit operator bool() const;

    pxr::TfToken GetName() const;
    // The Sdr type ("color", "float", "token", ...) and its Sdf mapping; a
    // MaterialX matrix33 port (stored as float[] for Sdr's parser) maps to
    // matrix3d, and its default comes back as a GfMatrix3d.
    pxr::TfToken GetType() const;
    SdfTypeIndicator GetTypeAsSdfType() const;
    pxr::VtValue GetDefaultValue() const;
    pxr::VtValue GetDefaultValueAsSdfType() const;
    bool IsOutput() const;
    bool IsArray() const;
    int GetArraySize() const;
    bool IsConnectable() const;
    bool CanConnectTo(const ShaderProperty& other) const;
    bool IsAssetIdentifier() const;
    bool IsDefaultInput() const;
    std::string GetHelp() const;
    pxr::TfToken GetLabel() const;
    pxr::TfToken GetPage() const;
    pxr::TfToken GetWidget() const;
    pxr::TfToken GetImplementationName() const;
    std::map<std::string, std::string> GetMetadata() const;

    const PythonObject& GetPythonObject() const { return _object; }

private:
    PythonObject _object;
};

// A shader definition (SdrShaderNode), owned by the registry; a default
// handle is null (what a lookup of an unknown identifier gives).
class ShaderNode {
public:
    ShaderNode() = default;
    explicit ShaderNode(PythonObject object) : _object(std::move(object)) {}
    explicit operator bool() const;
    bool IsValid() const;

    pxr::TfToken GetIdentifier() const;
    std::string GetName() const;
    pxr::TfToken GetFamily() const;
    pxr::TfToken GetContext() const;
    pxr::TfToken GetSourceType() const;
    std::string GetResolvedDefinitionURI() const;
    std::string GetResolvedImplementationURI() const;
    std::string GetHelp() const;
    std::string GetLabel() const;
    pxr::TfToken GetCategory() const;
    std::vector<pxr::TfToken> GetPages() const;

    std::vector<pxr::TfToken> GetShaderInputNames() const;
    std::vector<pxr::TfToken> GetShaderOutputNames() const;
    // Null for a name the node does not have.
    ShaderProperty GetShaderInput(const pxr::TfToken& inputName) const;
    ShaderProperty GetShaderOutput(const pxr::TfToken& outputName) const;
    std::vector<pxr::TfToken> GetAssetIdentifierInputNames() const;
    std::vector<pxr::TfToken> GetPrimvars() const;
    std::map<std::string, std::string> GetMetadata() const;

    const PythonObject& GetPythonObject() const { return _object; }

private:
    PythonObject _object;
};

} // namespace tavik::usd::sdr
