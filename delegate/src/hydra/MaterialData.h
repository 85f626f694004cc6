#pragma once
// The session record of one material: fallback constants the renderer can
// always draw with, and the MaterialX source to generate when the
// conversion built one. Produced by HdTavikConvertMaterial
// (MaterialConversion.h), stored by the session, copied into snapshots.
// A plain value; the source is immutable and shared.

#include "PxrNamespace.h"

#include "MaterialSource.h"

#include <pxr/gf/vec3f.h>

#include <cstdint>
#include <memory>

HDTAVIK_NAMESPACE_OPEN_SCOPE

struct HdTavikMaterialData {
    uint64_t version = 0; // stamped by the session on upsert
    GfVec3f baseColor{0.18f, 0.18f, 0.18f};
    GfVec3f emissive{0.0f, 0.0f, 0.0f};
    float roughness = 0.5f;
    float metallic = 0.0f;
    float opacity = 1.0f;
    float opacityThreshold = 0.0f; // cut-out threshold; 0 draws no cut-out
    // Null when no document was built: the renderer then uses the constants.
    std::shared_ptr<vynengine::material::MaterialSource> source;
    bool hasSurface = false; // the network has a surface terminal
};

HDTAVIK_NAMESPACE_CLOSE_SCOPE
