#pragma once

#include "render/DrawCommands.h"

#include <cstdint>
#include <string_view>
#include <vector>

// Python colouring for the code editor: one class per byte of a line, and the
// multi-line string state carried from line to line (0 outside a string,
// 1 inside ''' ... ''', 2 inside """ ... """).
namespace tavik::ui::functions {

enum class SyntaxClass : std::uint8_t {
    Plain = 0,
    Keyword = 1,
    Builtin = 2,
    Constant = 3,
    String = 4,
    Number = 5,
    Comment = 6,
    Decorator = 7,
    Definition = 8,
    SelfParameter = 9,
};

// Fills `classes` (resized to the line) with one SyntaxClass per byte of
// `text`, starting in `state`, and leaves the state at the line's end there.
// Keeps nothing between calls.
void HighlightLine(std::string_view text, std::uint8_t& state, std::vector<std::uint8_t>& classes);

render::Color SyntaxColor(SyntaxClass syntaxClass);

} // namespace tavik::ui::functions
