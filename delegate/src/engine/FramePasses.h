#pragma once
// The frame's recorded steps after culling, one function per block of the
// frame, each given the FrameContext (FrameContext.h) of the frame. Called
// by Renderer::Impl::RecordFrame on the rendering thread, in the order of
// the README's frame list, each between its timer pair. They record
// commands and move the targets' tracked layouts; they change no engine
// state, so a frame that throws leaves nothing to roll back here.

#include "vynengine/Frame.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vyncore {
class Buffer;
} // namespace vyncore

namespace vynengine {

struct CurveResource;
struct FrameContext;
struct FrameUniforms;
struct SceneCurve;
struct TaaFrame;
struct TaaHistory;

// True when some batch has a non-empty transmissive bin (visibility and
// culling are not looked at).
bool HasTransmissiveDraws(const FrameContext& frame);

// Shadow-map layers of every light record (none when L is 0), then the
// shadow-nearest pyramid (built when `buildNearest`).
void RecordShadowMaps(const FrameContext& frame, const FrameUniforms& data, bool buildNearest, bool redraw);

// The G-buffer pass over the opaque and masked bins.
void RecordGBuffer(const FrameContext& frame, const FrameRequest& request);

// The transmission steps before "Lighting transmission": sceneColor and
// depth copied into the opaque targets (with mips), the transmissive bins
// drawn into the G-buffer (loaded) and their back faces into
// transmissiveBackDepth; leaves every read target read-only.
void RecordTransmissiveGeometry(const FrameContext& frame);

// Only the indirect light gathers the direct radiance ahead of the
// composite; without it the composite lights each pixel itself and the
// direct pass is not drawn (frame data "directInComposite").
bool DirectLightInComposite(const FrameRequest& request);

// "Lighting direct" into directRadiance, unless DirectLightInComposite.
void RecordDirectLighting(const FrameContext& frame);

// The ambient-occlusion dispatch when SSAO or indirect light is on (returns
// true), else the two targets cleared to no occlusion and no light.
bool RecordAmbientOcclusion(const FrameContext& frame);

// "Lighting composite" into sceneColor and the depth output, then, with
// `transmissive`, the opaque copies, the transmissive G-buffer and back
// depth, and "Lighting transmission".
void RecordComposite(const FrameContext& frame, bool transmissive);

// The selection id list: (instanceId, primId) of every selected, visible
// group in meshPaths, in group order.
std::vector<int32_t> SelectedIdPairs(const FrameContext& frame);

// Mark and outline of the selected ids; nothing when `ids` is empty. The
// slot's selection buffer is reused while its size fits, else replaced.
void RecordSelectionOutline(const FrameContext& frame, const std::vector<int32_t>& ids);

// The curves of curvePaths that have a resource and a scene curve.
void RecordCurves(const FrameContext& frame, const std::map<std::string, std::shared_ptr<CurveResource>>& resources,
                  const std::map<std::string, SceneCurve>& curves);

// The request's boxes, dashed, over the scene colour; nothing without boxes.
void RecordBoundingBoxes(const FrameContext& frame);

// The 24 world-space vertices of a box's 12 edges, two per edge.
std::vector<glm::vec3> BoxEdgeVertices(const FrameBox& box);

// The resolve into the history image the plan names, when it resolves.
struct TaaResolveInputs {
    glm::mat4 previousView{1.0f};
    glm::mat4 previousProjection{1.0f};
    uint32_t writeIndex = 0;
};
void RecordTaaResolve(const FrameContext& frame, const TaaFrame& plan, const TaaResolveInputs& inputs);

// sceneColor, or with TAA the history image `displayIndex`, into the colour output.
void RecordDisplay(const FrameContext& frame, bool taa, uint32_t displayIndex);

} // namespace vynengine
