#pragma once
// Shared by the generation tests: the installed material library of the
// build tree, fixture documents read against it, and small documents made
// in code.

#include "MaterialLibrary.h"

#include <MaterialXCore/Document.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vynengine::material::testing {

// <build>/delegate/resources, as the build lays it out.
std::filesystem::path ResourceDirectory();
// The library under ResourceDirectory() / "materialx", loaded once.
std::shared_ptr<const MaterialLibrary> InstalledLibrary();
// A fixture of tests/fixtures, read with the installed library as data library.
MaterialX::DocumentPtr ReadFixture(const std::string& name);
// A document made from MaterialX XML text, with the installed library.
MaterialX::DocumentPtr ReadDocumentText(const std::string& xml);

} // namespace vynengine::material::testing
