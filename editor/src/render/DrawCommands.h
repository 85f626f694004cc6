#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The three queued draw records of a panel. Panels fill them while they draw
// (in panel-local pixels, y downwards) and hand the lists to
// VulkanDevice::RecordPanelCommands, which draws every rectangle, then every
// image, then every text run.
namespace tavik::render {

// RGBA, each 0..1, not premultiplied.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// 0 the proportional UI font, 1 the monospace font; any other value is the UI font.
enum class Font : std::uint8_t {
    Ui = 0,
    Mono = 1,
};

struct RectCommand {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    Color color;
    // Unit direction of the width side; the height side runs along (-ay, ax).
    // (1, 0) is an axis-aligned rectangle, what every panel rectangle uses;
    // the graph drawing rotates it to draw line segments.
    float ax = 1.0f;
    float ay = 0.0f;
    // Passed unchanged to the rectangle shader; panels always set 1 and 0.
    float param0 = 1.0f;
    float param1 = 0.0f;
};

struct TextCommand {
    std::string text; // UTF-8, may contain line feeds
    float x = 0.0f;   // left edge
    float y = 0.0f;   // top of the first line
    float size = 0.0f; // em size in pixels
    Color color;
    Font font = Font::Ui;
};

struct ImageCommand {
    std::uint32_t image = 0; // image-cache handle; 0 draws nothing
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    Color tint;
};

// One set of the three lists, recorded in this order: rectangles, images, text.
struct DrawLists {
    std::vector<RectCommand> rects;
    std::vector<TextCommand> texts;
    std::vector<ImageCommand> images;

    bool Empty() const { return rects.empty() && texts.empty() && images.empty(); }
    void Clear()
    {
        rects.clear();
        texts.clear();
        images.clear();
    }
};

} // namespace tavik::render
