/*
 * Gives several schema wrapper classes the same six port methods without a common base class for
 * them. The free functions do the work on a bare Python object, and the macro pastes thin const
 * members into a class that pass its `_object` along. A change in behaviour belongs in the
 * functions, while a change of signature has to be made in both places.
 */
#pragma once

#include "usd/shade/ShadingAttribute.h"

#include <pxr/sdf/valueTypeName.h>
#include "usd/PythonObject.h"
#include <pxr/tf/token.h>

#include <vector>

// The input and output accessors that ConnectableAPI, Shader and NodeGraph
// (and so Material) share, written once. `name` is the base name
// ("diffuseColor"); a name OpenUSD refuses throws Error with its message; a
// missing port comes back not defined.
namespace tavik::usd::shade::ports {

// These take the Python object rather than a schema type, so they do not depend on which wrapper
// class is calling.
Input CreateInput(const PythonObject& schema, const pxr::TfToken& name, const pxr::SdfValueTypeName& typeName);
Input GetInput(const PythonObject& schema, const pxr::TfToken& name);
// No default for `onlyAuthored` here or in GetOutputs: the default of true lives in the macro's
// members, and a direct caller must choose.
std::vector<Input> GetInputs(const PythonObject& schema, bool onlyAuthored);
Output CreateOutput(const PythonObject& schema, const pxr::TfToken& name, const pxr::SdfValueTypeName& typeName);
Output GetOutput(const PythonObject& schema, const pxr::TfToken& name);
std::vector<Output> GetOutputs(const PythonObject& schema, bool onlyAuthored);

} // namespace tavik::usd::shade::ports

// Expand this inside a class body that can reach a PythonObject named `_object`, in the access
// section where the methods should appear; it needs no semicolon after it. Names are written from
// the global namespace so that they resolve wherever the class lives, and the calls are qualified
// because the member of the same name would otherwise hide the free function. Every line but the
// last ends in a backslash, so a // comment added inside would swallow the rest of the macro.
#define TAVIK_USD_SHADE_PORTS                                                                                      \
    ::tavik::usd::shade::Input CreateInput(const ::pxr::TfToken& name, const ::pxr::SdfValueTypeName& typeName)     \
        const                                                                                                      \
    {                                                                                                              \
        return ::tavik::usd::shade::ports::CreateInput(_object, name, typeName);                                  \
    }                                                                                                              \
    ::tavik::usd::shade::Input GetInput(const ::pxr::TfToken& name) const                                          \
    {                                                                                                              \
        return ::tavik::usd::shade::ports::GetInput(_object, name);                                               \
    }                                                                                                              \
    std::vector<::tavik::usd::shade::Input> GetInputs(bool onlyAuthored = true) const                              \
    {                                                                                                              \
        return ::tavik::usd::shade::ports::GetInputs(_object, onlyAuthored);                                      \
    }                                                                                                              \
    ::tavik::usd::shade::Output CreateOutput(const ::pxr::TfToken& name, const ::pxr::SdfValueTypeName& typeName)   \
        const                                                                                                      \
    {                                                                                                              \
        return ::tavik::usd::shade::ports::CreateOutput(_object, name, typeName);                                 \
    }                                                                                                              \
    ::tavik::usd::shade::Output GetOutput(const ::pxr::TfToken& name) const                                        \
    {                                                                                                              \
        return ::tavik::usd::shade::ports::GetOutput(_object, name);                                              \
    }                                                                                                              \
    std::vector<::tavik::usd::shade::Output> GetOutputs(bool onlyAuthored = true) const                            \
    {                                                                                                              \
        return ::tavik::usd::shade::ports::GetOutputs(_object, onlyAuthored);                                     \
    }
