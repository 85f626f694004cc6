#pragma once
// Reads a prepared surface network ("n0" and upstream) and answers three
// questions for the renderer: may the surface cut out (masked: any-hit /
// alpha-tested shadows), does light pass through it (transmissive), and is
// it partly see-through rather than only cut out (blended).
// Constant values are read from their text; the document is never changed.
// Called by MaterialGenerator::Generate after generation.

#include <MaterialXCore/Node.h>

#include <memory>
#include <string>
#include <vector>

namespace vynengine::material {

bool IsSurfaceMasked(const MaterialX::NodePtr& node, int depth = 0);
bool IsSurfaceTransmissive(const MaterialX::NodePtr& node, int depth = 0);
// Blended: a UsdPreviewSurface whose opacity varies without an
// opacityThreshold above 0, a gltf_pbr in blend mode, or any other surface
// with a constant opacity below one. An opacity read from a texture is
// taken as a cut-out mask there.
bool IsSurfaceBlended(const MaterialX::NodePtr& node, int depth = 0);

// --- The steps, each usable on its own ------------------------------------

// A node reached through node-graph implementations, with the chain of nodes
// that use those graphs (for resolving "interfacename" inside them).
struct InputContext {
    MaterialX::NodePtr node;
    std::shared_ptr<const InputContext> parent;
};
using InputContextPtr = std::shared_ptr<const InputContext>;

struct InputSource {
    MaterialX::NodePtr node;    // connected node, or null
    InputContextPtr context;    // under which `node`'s inputs resolve
    MaterialX::InputPtr port;   // value carrier when node is null
};

// A value's components: split at ", ", empty pieces skipped, every other
// piece read as a number. Text that is not a number (or numbers run together
// without the separator) gives false and leaves `out` partly filled.
bool ParseValueComponents(const std::string& text, std::vector<float>& out);

bool IsInputConstantOne(const MaterialX::NodePtr& node, const std::string& inputName);
InputSource FindInputSource(const InputContextPtr& context, const std::string& inputName, int depth = 0);
bool IsSourceConstantOne(const InputSource& source);
bool IsBsdfOpaque(const InputSource& source, int depth);
bool IsBsdfTransmissive(const InputSource& source, int depth);

} // namespace vynengine::material
