#pragma once

#include "render/DrawCommands.h"

// The preferences dialog's colours beside the shared dialog palette.
namespace tavik::ui::preferences_style {

// Checked boxes, the edit box, open drop-downs and lists, overridden values.
inline constexpr render::Color kAccentColor{0.38f, 0.62f, 0.95f, 1.0f};
// Button and drop-down field fill.
inline constexpr render::Color kControlBackground{0.19f, 0.23f, 0.3f, 1.0f};
inline constexpr render::Color kErrorColor{0.95f, 0.45f, 0.42f, 1.0f};
// Notices in status lines, warnings inside rows.
inline constexpr render::Color kNoticeColor{0.95f, 0.74f, 0.36f, 1.0f};

} // namespace tavik::ui::preferences_style
