#pragma once

#include <pxr/sdf/fileFormat.h>

#include <functional>
#include <string>

namespace tavik::usd::mtlx {

// The ".mtlx" file format: Sdf creates it through its plug-in registry when a
// layer with that extension is opened (directly or as a reference or payload)
// and calls Read, on whichever thread opens the layer. A document becomes a
// complete layer of UsdShade prims or the layer fails to open with
// MaterialX's message as a Tf runtime error; there is no partial result.
// Read-only: every write answers with an error.
class FileFormat final : public pxr::SdfFileFormat {
public:
    // Every path is accepted: the extension already chose this format, and a
    // bad document should fail with MaterialX's own message.
    bool CanRead(const std::string& file) const override;
    bool Read(pxr::SdfLayer* layer, const std::string& resolvedPath, bool metadataOnly) const override;
    // An XML document in memory; relative file names stay relative.
    bool ReadFromString(pxr::SdfLayer* layer, const std::string& text) const override;

    bool WriteToFile(const pxr::SdfLayer& layer, const std::string& filePath, const std::string& comment,
                     const FileFormatArguments& args) const override;
    bool WriteToString(const pxr::SdfLayer& layer, std::string* text, const std::string& comment) const override;
    bool WriteToStream(const pxr::SdfSpecHandle& spec, std::ostream& out, size_t indent) const override;

private:
    // Sdf's factory (outside this namespace, so not the macro) constructs it.
    template <typename T>
    friend class pxr::Sdf_FileFormatFactory;

    FileFormat();
    ~FileFormat() override;

    // Runs `build` on a scratch layer and hands its specs to `layer` only
    // when it succeeds; `source` names the document in the error.
    bool _Fill(pxr::SdfLayer* layer, const std::string& source,
               const std::function<void(const pxr::SdfLayerHandle&)>& build) const;
};

} // namespace tavik::usd::mtlx
