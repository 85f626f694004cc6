/*
 * Defines the palette as inline constexpr values, so the dialog sources that include it need no
 * definition elsewhere and can use the colours in constant expressions.
 */
#pragma once

#include "render/DrawCommands.h"

// Colours shared by the modal dialogs' frames and bodies.
namespace tavik::ui::dialog_style {

// Partly transparent, so the window stays visible, dimmed, behind the dialog; the other colours
// are opaque.
inline constexpr render::Color kBackdrop{0.0f, 0.0f, 0.0f, 0.45f};
inline constexpr render::Color kBackground{0.13f, 0.15f, 0.2f, 1.0f};
inline constexpr render::Color kTitleBackground{0.15f, 0.18f, 0.23f, 1.0f};
inline constexpr render::Color kTextColor{0.95f, 0.97f, 0.98f, 1.0f};
inline constexpr render::Color kDimTextColor{0.62f, 0.67f, 0.75f, 1.0f};
inline constexpr render::Color kBorderColor{0.28f, 0.33f, 0.42f, 1.0f};
inline constexpr render::Color kHover{0.24f, 0.28f, 0.36f, 1.0f};
inline constexpr render::Color kScrollbarColor{0.4f, 0.46f, 0.56f, 1.0f};
inline constexpr render::Color kSectionBackground{0.19f, 0.23f, 0.3f, 1.0f};
inline constexpr render::Color kStripeBackground{0.15f, 0.17f, 0.22f, 1.0f};

} // namespace tavik::ui::dialog_style
