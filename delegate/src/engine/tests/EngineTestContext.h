#pragma once
// The one Context of a vynengine Vulkan test binary, made on the software
// device (a gtest Environment builds it before the first test and releases
// it after the last), a submit function like the delegate's, and a read-back
// of device buffers for comparing uploads with their CPU source.

#include "vynengine/Renderer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vyncore {
class Buffer;
class Context;
class Texture;
} // namespace vyncore

namespace vynengine::testing {

// The shared context; valid from the first test to the last.
std::shared_ptr<vyncore::Context> SharedContext();

// Records into a fresh command buffer, submits it and waits, as the
// delegate's SubmitImmediate does. Counts its calls in *calls when given.
SubmitFunction MakeSubmit(std::shared_ptr<std::uint64_t> calls = nullptr);

// Copies `size` bytes at `offset` of a device buffer (which needs
// TRANSFER_SRC usage) into host memory.
std::vector<std::uint8_t> ReadBuffer(vyncore::Buffer& buffer, std::uint64_t offset, std::uint64_t size);

// The texels of one mip level of a colour texture made with TRANSFER_SRC
// usage; the texture is left in SHADER_READ_ONLY_OPTIMAL.
std::vector<std::uint8_t> ReadTexture(vyncore::Texture& texture, std::uint32_t mip);

} // namespace vynengine::testing
