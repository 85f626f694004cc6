#pragma once

#include "ui/components/ComponentHost.h"
#include "ui/components/ComponentNode.h"

namespace tavik::ui {

// Turns one laid-out node into drawing calls on its panel, or hands it to
// its widget, the panel's search row or its tree view. Called by
// ComponentView::Draw for each node of a pass; `clip` may be null.
class ComponentPainter {
public:
    static void Draw(ComponentHost& panel, ComponentNode& node, const Bounds* clip);
};

// The text as drawn in `width`: unchanged when it fits (0.5 px of slack),
// else cut by `elide` ("left", "none", "hide", otherwise right) at UTF-8
// character boundaries. Empty when nothing is to be drawn.
std::string ElideText(const DrawSurface& panel, const std::string& text, float size, render::Font font, float width,
                      const pxr::TfToken& elide);

} // namespace tavik::ui
