#include "usd/shade/Ports.h"

#include "usd/Conversions.h"

namespace tavik::usd::shade::ports {

using detail::CallMethod;
using pxr::TfToken;

Input CreateInput(const pxr::TfPyObjWrapper& schema, const TfToken& name, const pxr::SdfValueTypeName& typeName)
{
    return CallMethod<Input>(schema, "CreateInput", name, typeName);
}
Input GetInput(const pxr::TfPyObjWrapper& schema, const TfToken& name) { return CallMethod<Input>(schema, "GetInput", name); }
std::vector<Input> GetInputs(const pxr::TfPyObjWrapper& schema, bool onlyAuthored)
{
    return CallMethod<std::vector<Input>>(schema, "GetInputs", onlyAuthored);
}
Output CreateOutput(const pxr::TfPyObjWrapper& schema, const TfToken& name, const pxr::SdfValueTypeName& typeName)
{
    return CallMethod<Output>(schema, "CreateOutput", name, typeName);
}
Output GetOutput(const pxr::TfPyObjWrapper& schema, const TfToken& name)
{
    return CallMethod<Output>(schema, "GetOutput", name);
}
std::vector<Output> GetOutputs(const pxr::TfPyObjWrapper& schema, bool onlyAuthored)
{
    return CallMethod<std::vector<Output>>(schema, "GetOutputs", onlyAuthored);
}

} // namespace tavik::usd::shade::ports
