#pragma once
// The engine frame data (FrameUniforms, 7,936 bytes, little-endian floats,
// column-major matrices) that every recorded frame uploads into its slot's
// "engine frame" buffer, and the view-data builder that picks the frame's
// lights and gives each its shadow data. Frame recording calls
// BuildViewData once per frame on the rendering thread and writes the other
// fields; the lighting, ambient-occlusion and ray-traced-shadow shaders read
// the block as the uniform buffer "frame" by these offsets.

#include "EnvironmentPass.h"
#include "SceneRecords.h"
#include "vynengine/Frame.h"
#include "vynengine/Scene.h"

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vynengine {

// One light record, 464 bytes.
struct FrameLight {
    float position[3];       // fourth column of the light's transform
    float kind;              // 0 distant, 1 point, 3 spot
    float axis[3];           // normalised third column; spot and distant lights shine along -axis
    float shadowLayer;       // modes 1, 2: first shadow-map layer; mode 3: own index
    float radiance[3];
    float headlight;         // 1: the host's camera light, whose irradiance does not fall off
    float cosOuter;
    float cosInner;
    float omni;              // 1: shadowed with six cube faces
    float planar;            // 1: a one-sided planar emitter, dimmer by the cosine off its axis
    float shadowParams[4];   // light size term, near, far, filter selector
    float shadowMatrices[6][16];
};
static_assert(sizeof(FrameLight) == 464, "FrameLight is a 464-byte GPU record");
static_assert(offsetof(FrameLight, shadowParams) == 64 && offsetof(FrameLight, shadowMatrices) == 80);

struct FrameUniforms {
    static constexpr uint32_t kMaxLights = 16;

    float view[16];
    float cameraPosition[4];
    float hasHostClearDepth;
    float shadowsActive;
    float clearDepth;
    float metersPerUnit;
    float ambient[3];
    float lightCount;
    FrameLight lights[kMaxLights];
    float inverseViewProjection[16];
    float worldToDome[16];
    float domeRadiance[3];
    float worldProbeLevels;
    float domeBackground;
    float pad0[3];
    float irradiance[9][4];
    float taaFrame;
    float jitter[2];
    float directInComposite; // 1: the composite computes the direct light (no direct pass)
    float viewProjection[16];
    float clearColor[4];
};
static_assert(sizeof(FrameUniforms) == 7936, "FrameUniforms is the 7,936-byte engine frame data");
static_assert(offsetof(FrameUniforms, ambient) == 96 && offsetof(FrameUniforms, lights) == 112);
static_assert(offsetof(FrameUniforms, inverseViewProjection) == 7536 && offsetof(FrameUniforms, worldToDome) == 7600);
static_assert(offsetof(FrameUniforms, domeRadiance) == 7664 && offsetof(FrameUniforms, domeBackground) == 7680);
static_assert(offsetof(FrameUniforms, irradiance) == 7696 && offsetof(FrameUniforms, taaFrame) == 7840);
static_assert(offsetof(FrameUniforms, viewProjection) == 7856 && offsetof(FrameUniforms, clearColor) == 7920);

// World bounds of a group, the 32-byte culling record: centre (all four
// components of transform x (c, 1)) and half extent (xyz, 0).
struct WorldBounds {
    glm::vec4 center{0.0f};
    glm::vec4 halfExtent{0.0f};
};
WorldBounds TransformBounds(const glm::mat4& objectToWorld, const glm::vec3& center, const glm::vec3& halfExtent);
// The group's skinned bounds when valid, else its prepared geometry's.
WorldBounds GroupWorldBounds(const Group& group);

// The first three columns of the light's transform, normalised; a zero
// column becomes the matching unit axis.
std::array<glm::vec3, 3> LightBasis(const SceneLight& light);
// color x intensity x 2^exposure.
glm::vec3 LightRadiance(const SceneLight& light);

// The dominant lights of the environment that serves a dome light.
using DomeLightSource = std::function<std::vector<EnvironmentPass::DominantLight>(const SceneLight&)>;

// Fills ambient, lightCount and lights of `frame` (which must be zeroed and
// have cameraPosition written), sets domeLight to the frame's dome light or
// null, and returns the number of shadow-map layers the frame needs.
// scene: the engine's last synchronised scene; groups its group list;
// shadowMode the effective mode; cameraTransform = inverse(view).
uint32_t BuildViewData(FrameUniforms& frame, const Scene& scene, const FrameRequest& request, int32_t shadowMode,
                       const std::vector<std::shared_ptr<Group>>& groups, const glm::mat4& cameraTransform,
                       const DomeLightSource& domeLights, const SceneLight*& domeLight);

} // namespace vynengine
