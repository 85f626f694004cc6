#pragma once
// vynengine::SsaoPass: the "SSAO" compute pipeline (occlusion and indirect
// diffuse from the G-buffer and the direct light). Made with the engine's
// passes; frame recording dispatches it inline between the direct lighting
// and the composite, with the set its frame targets allocated from
// `pipeline` and the push block of MakePush. Rendering thread only.

#include "vynengine/Frame.h"

#include <volk.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vyncore {
class Context;
class Pipeline;
} // namespace vyncore

namespace vynengine {

class SsaoPass final {
public:
    // The 128-byte push block of "ssao.slang".
    struct Push {
        float projection[16];
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t zero0 = 0;
        float distance = 0.0f; // scene units
        uint32_t occlusionEnabled = 0;
        uint32_t indirectEnabled = 0;
        uint32_t targetWidth = 0; // TargetExtent of width x height
        uint32_t targetHeight = 0;
        // Rows z and w of the projection's inverse (view depth from a clip point).
        float inverseProjectionZ[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float inverseProjectionW[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };
    static_assert(sizeof(Push) == 128);

    SsaoPass(const std::shared_ptr<vyncore::Context>& context, const std::string& shaderDirectory);
    SsaoPass(const SsaoPass&) = delete;
    SsaoPass& operator=(const SsaoPass&) = delete;

    // The block for a request whose SSAO distance and meters per unit were
    // checked positive; width and height are those of the colour output.
    static Push MakePush(const FrameRequest& request, uint32_t width, uint32_t height);
    // The size of the occlusion and indirect targets for a colour output of
    // width x height: half of it, rounded up (the pass's cost is per texel,
    // and both terms are smooth enough to be brought back up by depth).
    static VkExtent2D TargetExtent(uint32_t width, uint32_t height);
    // 16 x 16 texel tiles of the targets for that output.
    static VkExtent2D GroupCount(uint32_t width, uint32_t height);

    std::shared_ptr<vyncore::Pipeline> pipeline;
};

} // namespace vynengine
