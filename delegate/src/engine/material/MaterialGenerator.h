#pragma once
// Turns one MaterialX material element into a MaterialInstance: prepares the
// document, runs "gentavik" on it, packs the default parameter values and
// classifies the surface. Each generation thread of the material queue owns
// one generator, the engine one more for synchronous use; a generator is
// never shared between threads (Generate changes its context).

#include "MaterialInstance.h"

#include <MaterialXCore/Element.h>

#include <map>
#include <stdexcept>
#include <memory>
#include <string>

MATERIALX_NAMESPACE_BEGIN
class GenContext;
MATERIALX_NAMESPACE_END

namespace vynengine::material {

struct MaterialLibrary;

class MaterialGenerator final {
public:
    // `aliases`: primvar name -> vertex-data channel, the engine's table
    // (PrimvarAliases, vynengine/MaterialSystem.h). Throws what building the
    // context throws (MaterialX errors).
    MaterialGenerator(std::shared_ptr<const MaterialLibrary> library, std::map<std::string, int32_t> aliases);
    ~MaterialGenerator();
    MaterialGenerator(const MaterialGenerator&) = delete;
    MaterialGenerator& operator=(const MaterialGenerator&) = delete;

    // `material` is a material node, a surface shader node or a
    // "LamaSurface" node. Throws std::runtime_error "MaterialX material: ...";
    // the generator stays usable after a failure. Equal inputs give
    // byte-identical text.
    MaterialInstance Generate(const MaterialX::ElementPtr& material);

private:
    // Destroyed in reverse: the context first, then the map, then the library.
    std::shared_ptr<const MaterialLibrary> _library;
    std::map<std::string, int32_t> _primvarAliases;
    std::unique_ptr<MaterialX::GenContext> _context;
};

// The G-buffer variant: `text`, then "\n#include \"gbuffer_material.slang\"\n".
std::string MakeGBufferMaterialSource(const std::string& text);
// The any-hit shadow variant: "#define TAVIK_ANY_HIT\n", `text`, then
// "\n#include \"shadow_anyhit.slang\"\n".
std::string MakeAnyHitMaterialSource(const std::string& text);

// "MaterialX material: " + what.
std::runtime_error MakeMaterialXError(const std::string& what);

} // namespace vynengine::material
