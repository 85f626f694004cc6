#pragma once

#include "ui/widgets/DrawSurface.h"

#include <string>
#include <string_view>

namespace tavik::ui {

// `text` shortened from the front to fit `maxWidth` pixels at size 14 in the
// UI font: "..." followed by the longest tail that fits, cut at a UTF-8
// character boundary; "..." alone when no tail fits, nothing when the width
// is zero or less. Paths keep their file name this way.
std::string ElideFront(const DrawSurface& surface, std::string_view text, float maxWidth);

} // namespace tavik::ui
