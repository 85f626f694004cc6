#pragma once
// The input of one material generation: a MaterialX document and the name
// path of the element to generate. Made once by the delegate's material
// conversion (std::make_shared) and never changed afterwards; shared by the
// material record, scene snapshots, the engine's scene material and the
// generation queue.

#include <MaterialXCore/Document.h>

#include <string>

namespace vynengine::material {

struct MaterialSource {
    MaterialX::DocumentPtr document;
    // Empty: generate the first node of type "material" in the document.
    std::string element;
};

} // namespace vynengine::material
