#pragma once
// The four output images a program hands the engine's Record (colour RGBA8,
// depth D32, primId and instanceId R32_SINT), their layouts between frames,
// and a read-back of the colour image. Used by the demo program and the
// frame benchmark on their one rendering thread.

#include "vynengine/Frame.h"
#include "vynengine/Renderer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace vyncore {
class Context;
class Texture;
} // namespace vyncore

namespace vynengine::demo {

class FrameOutputs {
public:
    FrameOutputs(std::shared_ptr<vyncore::Context> context, uint32_t width, uint32_t height);
    ~FrameOutputs();

    // Writes the four outputs with their current layouts into the request.
    void Fill(FrameRequest& request) const;
    // Takes the layouts Record left the outputs in.
    void Take(const RecordResult& result);
    // RGBA8 texels of the colour output, row 0 at the top; the output is
    // returned to its layout.
    std::vector<uint8_t> ReadColor(const SubmitFunction& submit) const;

    uint32_t Width() const { return _width; }
    uint32_t Height() const { return _height; }

private:
    std::shared_ptr<vyncore::Context> _context;
    uint32_t _width, _height;
    std::shared_ptr<vyncore::Texture> _textures[4];
};

// An 8-bit RGBA PNG file; throws std::runtime_error when it cannot be written.
void WritePng(const std::filesystem::path& file, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);

} // namespace vynengine::demo
