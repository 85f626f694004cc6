#pragma once
// A create info for engines made in tests: the shared software-device
// context, the test submit function and a temporary shader folder holding
// an empty "gbuffer.slang" (construction only checks that it exists).

#include "EngineTestContext.h"
#include "ScratchFolder.h"
#include "vynengine/Frame.h"
#include "vynengine/Renderer.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace vyncore {
class Texture;
} // namespace vyncore

namespace vynengine::testing {

// The delegate tests' private folder, under the name the engine tests use.
using TemporaryFolder = vyncore::test::ScratchFolder;

// The folder must outlive the engine only for construction's check.
RendererCreateInfo MakeCreateInfo(const TemporaryFolder& shaders);

// The same with a copy of the build's engine and material shader files in
// the folder: for engines whose sync meets a generated material, which
// builds the engine pipelines before the material shader cache.
RendererCreateInfo MakeCreateInfoWithShaders(const TemporaryFolder& shaders);

// Square frames of fresh outputs seen from (0, 0, 3) towards the origin:
// `textures` (colour, depth, primId, instanceId) as the request's outputs,
// entering undefined, and a 60-degree view with reversed depth (near 1,
// far 0). The engine's flipped viewport puts +Y at the top.
void SetFrontView(FrameRequest& request, const vyncore::Texture* const (&textures)[4], uint32_t size);

// Decodes every texture as the same 2 x 2 grey image of 64 estimated bytes.
ImageProvider MakeGreyImageProvider(int decodeThreads);

} // namespace vynengine::testing
