// The pipeline cache file format pieces that need no device.
#include "PipelineCacheFile.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

namespace vyncore {

namespace {

// Copies the bytes out instead of casting the pointer, so the data needs no alignment; offset + 4
// must lie within the buffer.
uint32_t wordAt(const uint8_t* data, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, data + offset, sizeof(value)); // host order, as the driver wrote it
    return value;
}

} // namespace

bool pipelineCacheHeaderMatches(const uint8_t* data, size_t size, const VkPhysicalDeviceProperties& properties)
{
    // Must come first: the comparisons below read up to byte 32, the UUID being the 16 bytes from
    // offset 16.
    if (size < kPipelineCacheHeaderSize) {
        return false;
    }
    return wordAt(data, 0) >= kPipelineCacheHeaderSize && wordAt(data, 4) == VK_PIPELINE_CACHE_HEADER_VERSION_ONE &&
           wordAt(data, 8) == properties.vendorID && wordAt(data, 12) == properties.deviceID &&
           std::memcmp(data + 16, properties.pipelineCacheUUID, VK_UUID_SIZE) == 0;
}

std::filesystem::path pipelineCacheTemporaryPath(const std::filesystem::path& path)
{
    static std::atomic<uint64_t> saves{0};
    std::filesystem::path temporary = path;
    // The counter is atomic, so saves on two threads get different numbers: process 4211's first
    // save of pipelines.bin writes pipelines.bin.4211-0.tmp, in the same folder.
    temporary += "." + std::to_string(::getpid()) + "-" + std::to_string(saves++) + ".tmp";
    return temporary;
}

} // namespace vyncore
