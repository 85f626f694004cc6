/*
 * Each function forwards to the Python method of the same name on the schema object it is given,
 * and the template argument of CallMethod names the C++ type the result is converted to. Nothing
 * is kept between calls, so edits and reads go straight to the object behind the handle.
 */
#include "usd/shade/Ports.h"

#include "usd/Conversions.h"

namespace tavik::usd::shade::ports {

using detail::CallMethod;
using pxr::TfToken;

Input CreateInput(const PythonObject& schema, const TfToken& name, const pxr::SdfValueTypeName& typeName)
{
    return CallMethod<Input>(schema, "CreateInput", name, typeName);
}
Input GetInput(const PythonObject& schema, const TfToken& name) { return CallMethod<Input>(schema, "GetInput", name); }
std::vector<Input> GetInputs(const PythonObject& schema, bool onlyAuthored)
{
    return CallMethod<std::vector<Input>>(schema, "GetInputs", onlyAuthored);
}
Output CreateOutput(const PythonObject& schema, const TfToken& name, const pxr::SdfValueTypeName& typeName)
{
    return CallMethod<Output>(schema, "CreateOutput", name, typeName);
}
Output GetOutput(const PythonObject& schema, const TfToken& name)
{
    return CallMethod<Output>(schema, "GetOutput", name);
}
std::vector<Output> GetOutputs(const PythonObject& schema, bool onlyAuthored)
{
    return CallMethod<std::vector<Output>>(schema, "GetOutputs", onlyAuthored);
}

} // namespace tavik::usd::shade::ports
