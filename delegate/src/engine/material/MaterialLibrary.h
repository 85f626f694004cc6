#pragma once
// The MaterialX libraries every material resolves against: MaterialX's
// standard library ("libraries") and the plug-in's own folder ("tavik"),
// read into one document. Loaded once by the delegate (first material
// conversion) or by the render engine, then shared read-only by every
// generator on every thread.

#include <MaterialXCore/Document.h>
#include <MaterialXFormat/File.h>

#include <filesystem>
#include <memory>
#include <string>

MATERIALX_NAMESPACE_BEGIN
class GenContext;
MATERIALX_NAMESPACE_END

namespace vynengine::material {

struct MaterialLibrary {
    // All library files; the data library of every prepared document.
    MaterialX::DocumentPtr document;
    // root / "libraries", then root: where shader source files are found.
    MaterialX::FileSearchPath searchPath;
    std::filesystem::path root;
};

// Reads the libraries under `root`. Returns null on failure and then puts the
// reason into `*error` (when given); never throws. Any thread.
std::shared_ptr<MaterialLibrary> LoadMaterialLibrary(const std::filesystem::path& root, std::string* error);

// The libraries under `root` as one process-wide object while anyone holds
// them: the delegate's conversion and the engine's generators read the same
// document instead of each loading its own. Loads (as LoadMaterialLibrary)
// when no holder is left. Any thread.
std::shared_ptr<const MaterialLibrary> SharedMaterialLibrary(const std::filesystem::path& root, std::string* error);

// Prepares a fresh context (its generator already set) for generation from
// `library`: source search path, colour management, units, distance unit,
// shader metadata. Called once per context by MaterialGenerator's
// constructor. MaterialX exceptions pass through.
void ConfigureGenContext(const MaterialLibrary& library, MaterialX::GenContext& context);

} // namespace vynengine::material
