#include "DocumentReader.h"

#include "StandardLibraries.h"

#include <MaterialXFormat/XmlIo.h>
#include <pxr/ar/asset.h>
#include <pxr/ar/packageUtils.h>
#include <pxr/ar/resolvedPath.h>
#include <pxr/ar/resolver.h>

#include <filesystem>
#include <stdexcept>

namespace mx = MaterialX;
using namespace pxr;

namespace tavik::usd::mtlx {
namespace {

// Applies "fileprefix" (and the other string substitutions of each scope) to
// every file name and anchors relative names at `folder` when it is given, so
// the layer's asset paths mean what the document meant wherever the layer is
// referenced from. MaterialX's own flattening keeps names of missing files
// relative, which would re-anchor them at the layer; a missing texture must
// still point where the document says.
void _ResolveFileNames(const mx::DocumentPtr& document, const std::filesystem::path& folder)
{
    for (mx::ElementPtr element : document->traverseTree()) {
        mx::ValueElementPtr value = element->asA<mx::ValueElement>();
        if (!value || value->getType() != mx::FILENAME_TYPE_STRING || value->getValueString().empty()) {
            continue;
        }
        mx::StringResolverPtr resolver = element->createStringResolver();
        if (mx::FilePath(value->getValueString()).isAbsolute()) {
            resolver->setFilePrefix(mx::EMPTY_STRING);
        }
        std::filesystem::path resolved(value->getResolvedValueString(resolver));
        if (!folder.empty() && resolved.is_relative()) {
            resolved = (folder / resolved).lexically_normal();
        }
        value->setValueString(resolved.string());
    }
    for (mx::ElementPtr element : document->traverseTree()) {
        element->removeAttribute(mx::Element::FILE_PREFIX_ATTRIBUTE);
    }
}

mx::DocumentPtr _Finish(const mx::DocumentPtr& document, const std::filesystem::path& folder)
{
    document->setDataLibrary(GetStandardLibraries());
    std::string message;
    if (!document->validate(&message)) {
        throw std::runtime_error("invalid document: " + message);
    }
    _ResolveFileNames(document, folder);
    return document;
}

// A document inside a package (".usdz[wood.mtlx]") is read through Ar; its
// file names stay relative, so USD anchors them inside the package.
mx::DocumentPtr _ReadPackaged(const std::string& path)
{
    const std::shared_ptr<ArAsset> asset = ArGetResolver().OpenAsset(ArResolvedPath(path));
    const std::shared_ptr<const char> buffer = asset ? asset->GetBuffer() : nullptr;
    if (!buffer) {
        throw std::runtime_error("cannot open " + path);
    }
    mx::DocumentPtr document = mx::createDocument();
    try {
        mx::readFromXmlString(document, std::string(buffer.get(), asset->GetSize()));
    } catch (const mx::Exception& failure) {
        throw std::runtime_error(path + ": " + failure.what());
    }
    return _Finish(document, {});
}

} // namespace

mx::DocumentPtr ReadDocumentFile(const std::string& path)
{
    if (ArIsPackageRelativePath(path)) {
        return _ReadPackaged(path);
    }
    mx::DocumentPtr document = mx::createDocument();
    try {
        mx::readFromXmlFile(document, mx::FilePath(path));
    } catch (const mx::Exception& failure) {
        throw std::runtime_error(failure.what());
    }
    return _Finish(document, std::filesystem::absolute(path).parent_path());
}

mx::DocumentPtr ReadDocumentString(const std::string& text)
{
    mx::DocumentPtr document = mx::createDocument();
    try {
        mx::readFromXmlString(document, text);
    } catch (const mx::Exception& failure) {
        throw std::runtime_error(failure.what());
    }
    return _Finish(document, {});
}

} // namespace tavik::usd::mtlx
