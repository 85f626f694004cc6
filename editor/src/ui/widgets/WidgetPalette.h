/*
 * Fixed opaque colours and sizes that the widgets' drawing code reads directly, so a change here
 * shows wherever the constant is used. Being inline constexpr, they can be included in many source
 * files without duplicate definitions.
 */
#pragma once

#include "render/DrawCommands.h"

// Colours and metrics shared by the widgets.
namespace tavik::ui::palette {

inline constexpr render::Color kControlFill{0.18f, 0.2f, 0.26f, 1.0f};
inline constexpr render::Color kBorder{0.28f, 0.33f, 0.42f, 1.0f};
inline constexpr render::Color kBorderHighlighted{0.55f, 0.65f, 0.85f, 1.0f};
inline constexpr float kBorderWidth = 2.0f;
inline constexpr render::Color kLabelText{0.95f, 0.97f, 0.98f, 1.0f};
// DropdownButton centres its row text with this: in a row 20 high the label starts (20 - 14) / 2 =
// 3 below the top.
inline constexpr float kLabelSize = 14.0f;
inline constexpr render::Color kIconDisabled{0.42f, 0.46f, 0.54f, 1.0f};
inline constexpr render::Color kPopupFill{0.13f, 0.15f, 0.2f, 1.0f};
inline constexpr render::Color kPopupHoveredRow{0.24f, 0.28f, 0.36f, 1.0f};
inline constexpr render::Color kCheckMark{0.35f, 0.68f, 1.0f, 1.0f};
inline constexpr render::Color kSliderTrack{0.18f, 0.21f, 0.28f, 1.0f};
inline constexpr render::Color kSliderTrackDisabled{0.13f, 0.15f, 0.2f, 1.0f};
inline constexpr render::Color kSliderFill{0.34f, 0.52f, 0.8f, 1.0f};
// Equal to the disabled track, so the knob alone shows a disabled slider's value.
inline constexpr render::Color kSliderFillDisabled{0.13f, 0.15f, 0.2f, 1.0f};
inline constexpr render::Color kSliderKnob{0.8f, 0.88f, 1.0f, 1.0f};
inline constexpr render::Color kSliderKnobDisabled{0.42f, 0.46f, 0.54f, 1.0f};

} // namespace tavik::ui::palette
