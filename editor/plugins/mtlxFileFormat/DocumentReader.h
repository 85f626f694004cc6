#pragma once

#include <MaterialXCore/Document.h>

#include <string>

namespace tavik::usd::mtlx {

// Reads one MaterialX document for the file format, on the thread opening
// the layer. The document comes back validated, with the standard libraries
// as its data library, and with every file name resolved: "fileprefix"
// applied and, for documents read from a file, relative names made absolute
// against the document's folder (inside a package they stay relative, so
// USD anchors them in the package). Throws std::runtime_error carrying
// MaterialX's message when the document cannot be read or is invalid, or
// when the standard libraries cannot be loaded.
MaterialX::DocumentPtr ReadDocumentFile(const std::string& path);
MaterialX::DocumentPtr ReadDocumentString(const std::string& text);

} // namespace tavik::usd::mtlx
