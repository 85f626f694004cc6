/*
 * Wraps the Python shader object held in `_object`: most methods forward to the Python method of
 * the same name and convert its result. The getters whose value may be absent go through
 * GetOptional, which turns Python's None into a false return and an untouched output argument.
 * Implementation data is addressed by source type, except for the shader id, which has none.
 */
#include "usd/shade/Shader.h"

#include "usd/Conversions.h"

namespace tavik::usd::shade {

namespace bp = detail::bp;
using detail::CallMethod;
using pxr::TfToken;

namespace {

// The binding's Get* of an optional value returns None when there is none.
template <class T>
bool GetOptional(const PythonObject& self, const char* method, T* value, const TfToken* sourceType)
{
    // `method` is both the Python attribute looked up and the label given to Call and Extract.
    return detail::Call(method, [&] {
        // A null sourceType means the Python method takes no argument, not that a default type is
        // used; GetShaderId is the one caller that relies on this.
        bp::object held = sourceType != nullptr ? detail::Unwrap(self).attr(method)(*sourceType) : detail::Unwrap(self).attr(method)();
        // Tested before extraction, since None is a normal answer here and not a failed
        // conversion. `value` is written only after this point and must not be null.
        if (held.is_none()) {
            return false;
        }
        *value = detail::Extract<T>(held, method);
        return true;
    });
}

} // namespace

// The qualified return type is needed because inside Shader the plain name means this method, not
// the class.
shade::ConnectableAPI Shader::ConnectableAPI() const { return CallMethod<shade::ConnectableAPI>(_object, "ConnectableAPI"); }

TfToken Shader::GetImplementationSource() const { return CallMethod<TfToken>(_object, "GetImplementationSource"); }
bool Shader::SetShaderId(const TfToken& id) const { return CallMethod<bool>(_object, "SetShaderId", id); }
bool Shader::GetShaderId(TfToken* id) const { return GetOptional(_object, "GetShaderId", id, nullptr); }
bool Shader::SetSourceAsset(const pxr::SdfAssetPath& sourceAsset, const TfToken& sourceType) const
{
    return CallMethod<bool>(_object, "SetSourceAsset", sourceAsset, sourceType);
}
bool Shader::GetSourceAsset(pxr::SdfAssetPath* sourceAsset, const TfToken& sourceType) const
{
    // The address of the reference parameter is enough, as GetOptional uses it only during the
    // call.
    return GetOptional(_object, "GetSourceAsset", sourceAsset, &sourceType);
}
bool Shader::SetSourceAssetSubIdentifier(const TfToken& subIdentifier, const TfToken& sourceType) const
{
    return CallMethod<bool>(_object, "SetSourceAssetSubIdentifier", subIdentifier, sourceType);
}
bool Shader::GetSourceAssetSubIdentifier(TfToken* subIdentifier, const TfToken& sourceType) const
{
    return GetOptional(_object, "GetSourceAssetSubIdentifier", subIdentifier, &sourceType);
}
bool Shader::SetSourceCode(const std::string& sourceCode, const TfToken& sourceType) const
{
    return CallMethod<bool>(_object, "SetSourceCode", sourceCode, sourceType);
}
bool Shader::GetSourceCode(std::string* sourceCode, const TfToken& sourceType) const
{
    return GetOptional(_object, "GetSourceCode", sourceCode, &sourceType);
}
std::vector<TfToken> Shader::GetSourceTypes() const { return CallMethod<std::vector<TfToken>>(_object, "GetSourceTypes"); }

sdr::ShaderNode Shader::GetShaderNodeForSourceType(const TfToken& sourceType) const
{
    return CallMethod<sdr::ShaderNode>(_object, "GetShaderNodeForSourceType", sourceType);
}

std::string Shader::GetSdrMetadataByKey(const TfToken& key) const
{
    return CallMethod<std::string>(_object, "GetSdrMetadataByKey", key);
}
void Shader::SetSdrMetadataByKey(const TfToken& key, const std::string& value) const
{
    CallMethod<void>(_object, "SetSdrMetadataByKey", key, value);
}
bool Shader::HasSdrMetadataByKey(const TfToken& key) const { return CallMethod<bool>(_object, "HasSdrMetadataByKey", key); }

} // namespace tavik::usd::shade
