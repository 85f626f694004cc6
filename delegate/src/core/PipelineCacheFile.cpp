// Context::loadPipelineCache and Context::savePipelineCache. Neither prints
// nor throws for file, format or driver problems: the result says whether the
// file was used or written.
#include "PipelineCacheFile.h"

#include "Context.h"

#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

namespace vyncore {

namespace {

// The whole file, or nothing when it cannot be opened or read (a folder, for
// instance, opens but fails on the first read).
std::optional<std::vector<uint8_t>> readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.good()) {
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    char chunk[64 * 1024];
    while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0) {
        data.insert(data.end(), chunk, chunk + in.gcount());
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return data;
}

} // namespace

bool Context::loadPipelineCache(const std::filesystem::path& path)
{
    const std::optional<std::vector<uint8_t>> file = readWholeFile(path);
    if (!file || !pipelineCacheHeaderMatches(file->data(), file->size(), _selectedDevice.properties().properties)) {
        return false;
    }
    const std::vector<uint8_t>& data = *file;

    VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    info.initialDataSize = data.size();
    info.pInitialData = data.data();
    VkPipelineCache loaded = VK_NULL_HANDLE;
    if (_deviceDispatch.vkCreatePipelineCache(_device, &info, nullptr, &loaded) != VK_SUCCESS) {
        return false;
    }
    // Keep whatever the current cache already holds.
    _deviceDispatch.vkMergePipelineCaches(_device, loaded, 1, &_pipelineCache);
    _deviceDispatch.vkDestroyPipelineCache(_device, _pipelineCache, nullptr);
    _pipelineCache = loaded;
    return true;
}

bool Context::savePipelineCache(const std::filesystem::path& path)
{
    size_t size = 0;
    if (_deviceDispatch.vkGetPipelineCacheData(_device, _pipelineCache, &size, nullptr) != VK_SUCCESS) {
        return false;
    }
    std::vector<uint8_t> data(size);
    if (_deviceDispatch.vkGetPipelineCacheData(_device, _pipelineCache, &size, data.data()) != VK_SUCCESS) {
        return false;
    }

    std::error_code ignored; // a folder that cannot be made shows up when writing
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ignored);
    }

    // The previous file is replaced only by the final rename, so a failed
    // save leaves it intact. A failed temporary file is removed: its name is
    // unique, so nothing else would ever overwrite or clean it.
    const std::filesystem::path temporary = pipelineCacheTemporaryPath(path);
    {
        std::ofstream out(temporary, std::ios::out | std::ios::trunc | std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(size));
        out.close();
        if (out.fail()) {
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, path, renamed);
    if (renamed) {
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

} // namespace vyncore
