#pragma once
// The pipeline cache file: the driver's vkGetPipelineCacheData bytes, kept
// between runs and used only when their header shows the same device and
// driver. The render engine calls Context::loadPipelineCache (Context.h) once
// before it builds pipelines and Context::savePipelineCache when it is
// destroyed; the delegate names the file kPipelineCacheFileName in its cache
// folder (CacheDirectory.h). This header holds the file-format pieces that
// need no device.

#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vyncore {

inline constexpr const char* kPipelineCacheFileName = "pipelines.bin";

// Size of Vulkan's pipeline cache header, version one; shorter files are never used.
inline constexpr size_t kPipelineCacheHeaderSize = 32;

// Whether `data` starts with a version-one header (header size at least 32)
// written for this vendor, device and pipeline cache UUID.
bool pipelineCacheHeaderMatches(const uint8_t* data, size_t size, const VkPhysicalDeviceProperties& properties);

// The temporary file a save writes before renaming it onto `path`: the whole
// file name with a suffix unique to this process and save, so that two
// editors (or two saves) never write the same temporary file.
std::filesystem::path pipelineCacheTemporaryPath(const std::filesystem::path& path);

} // namespace vyncore
