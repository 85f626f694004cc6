#pragma once
// A material record of the scene input (HdTavikMaterialInput, Entry.h)
// through the material conversion (MaterialConversion.h). The result is a
// plain value so that the material prim, which stores scene records, never
// sees the conversion's own record type. Renderer thread; never throws for
// a bad network (the conversion warns and falls back to constants).

#include "hdTavik/Entry.h"

#include <memory>

namespace vynengine::material {
struct MaterialSource;
}

namespace pxr {

struct HdTavikConvertedMaterial {
    GfVec3f baseColor{0.18f, 0.18f, 0.18f};
    GfVec3f emissive{0.0f, 0.0f, 0.0f};
    float roughness = 0.5f;
    float metallic = 0.0f;
    float opacity = 1.0f;
    float opacityThreshold = 0.0f;
    std::shared_ptr<vynengine::material::MaterialSource> source; // null: constants only
    bool hasSurface = false;
};

HdTavikConvertedMaterial HdTavikConvertMaterialInput(SdfPath const& path, HdTavikMaterialInput const& material);

} // namespace pxr
