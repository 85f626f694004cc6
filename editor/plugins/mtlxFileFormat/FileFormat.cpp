/*
 * Lets USD open MaterialX documents as layers, for reading only. Reading from a file and from a
 * string share one path: the document is parsed and validated, translated into a scratch layer,
 * copied into fresh data and then handed to the real layer. Exceptions on the way turn into a Tf
 * runtime error and a false result. The write methods report an error and refuse.
 */
#include "FileFormat.h"

#include "DocumentReader.h"
#include "LayerBuilder.h"

#include <pxr/sdf/layer.h>
#include <pxr/tf/diagnostic.h>
#include <pxr/tf/registryManager.h>
#include <pxr/tf/type.h>

#include <exception>

using namespace pxr;

namespace tavik::usd::mtlx {

// Runs when Tf fills its type registry; Sdf needs this entry to create the format by its type.
TF_REGISTRY_FUNCTION(TfType)
{
    SDF_DEFINE_FILE_FORMAT(FileFormat, SdfFileFormat);
}

namespace {

const TfToken kFormatId("mtlx");
const TfToken kVersion("1.39");
const TfToken kTarget("usd");

// Copies every spec of `from` into fresh data, so the real layer receives the
// whole translation in one step or nothing.
SdfAbstractDataRefPtr _CopySpecs(const SdfLayerHandle& from, SdfAbstractDataRefPtr data)
{
    // The root spec is not created here because InitData already supplies it, but its fields are
    // still copied. The lists of children are fields too, so copying fields carries the hierarchy
    // along.
    from->Traverse(SdfPath::AbsoluteRootPath(), [&](const SdfPath& path) {
        if (!path.IsAbsoluteRootPath()) {
            data->CreateSpec(path, from->GetSpecType(path));
        }
        for (const TfToken& field : from->ListFields(path)) {
            data->Set(path, field, from->GetField(path, field));
        }
    });
    return data;
}

bool _ReadOnly(const std::string& what)
{
    TF_RUNTIME_ERROR("MaterialX: %s: the mtlx file format is read-only; export the stage as .usda, .usdc or .usd",
                     what.c_str());
    return false;
}

} // namespace

// The last argument is the file extension, the same text as the format id.
FileFormat::FileFormat() : SdfFileFormat(kFormatId, kVersion, kTarget, kFormatId.GetString()) {}

FileFormat::~FileFormat() = default;

bool FileFormat::CanRead(const std::string&) const
{
    // Accepts without opening the file; an unreadable document is reported by Read.
    return true;
}

bool FileFormat::_Fill(SdfLayer* layer, const std::string& source,
                       const std::function<void(const SdfLayerHandle&)>& build) const
{
    try {
        // The .usda name gives the scratch layer an ordinary writable format for the builder to
        // author into.
        SdfLayerRefPtr scratch = SdfLayer::CreateAnonymous("mtlx-translation.usda");
        build(scratch);
        SdfAbstractDataRefPtr data = _CopySpecs(scratch, InitData(layer->GetFileFormatArguments()));
        // Kept as the last step: if parsing, building or copying throws, the real layer still has
        // its old content.
        _SetLayerData(layer, data);
        return true;
    } catch (const std::exception& failure) {
        TF_RUNTIME_ERROR("MaterialX: cannot read %s: %s", source.c_str(), failure.what());
        return false;
    }
}

bool FileFormat::Read(SdfLayer* layer, const std::string& resolvedPath, bool) const
{
    return _Fill(layer, "'" + resolvedPath + "'",
                 [&](const SdfLayerHandle& scratch) { BuildLayer(ReadDocumentFile(resolvedPath), scratch); });
}

bool FileFormat::ReadFromString(SdfLayer* layer, const std::string& text) const
{
    // Text in memory has no folder, so relative file names stay relative, unlike in Read.
    return _Fill(layer, "the document in memory",
                 [&](const SdfLayerHandle& scratch) { BuildLayer(ReadDocumentString(text), scratch); });
}

bool FileFormat::WriteToFile(const SdfLayer& layer, const std::string& filePath, const std::string&,
                             const FileFormatArguments&) const
{
    return _ReadOnly("cannot write " + layer.GetIdentifier() + " to '" + filePath + "'");
}

bool FileFormat::WriteToString(const SdfLayer& layer, std::string*, const std::string&) const
{
    return _ReadOnly("cannot write " + layer.GetIdentifier() + " as text");
}

bool FileFormat::WriteToStream(const SdfSpecHandle& spec, std::ostream&, size_t) const
{
    // The handle can be empty or expired, so it is tested before its path is used in the message.
    return _ReadOnly("cannot write " + (spec ? spec->GetPath().GetString() : std::string("a spec")));
}

} // namespace tavik::usd::mtlx
