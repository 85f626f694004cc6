#pragma once

#include "ui/widgets/Bounds.h"
#include "ui/widgets/DrawSurface.h"

#include <string_view>

// Base of the four interactive controls (Button, DropdownButton, Checkbox,
// Slider). A component node owns its widget on the heap; the component view
// gives it bounds, the cursor and the left button, and the painter calls
// Draw. Widgets know nothing of their owner. Main thread only.
namespace tavik::ui {

class BaseElement {
public:
    BaseElement(float width, float height);
    virtual ~BaseElement() = default;
    BaseElement(const BaseElement&) = delete;
    BaseElement& operator=(const BaseElement&) = delete;

    // Closed-rectangle test of the bounds.
    virtual bool Contains(float x, float y) const;
    virtual void Draw(DrawSurface& panel) const = 0;
    // Hover update; subclasses call this base version.
    virtual void OnCursorPos(float x, float y);

    void SetBounds(Bounds bounds) { _bounds = bounds; }
    void SetPosition(float x, float y);
    void SetSize(float width, float height);
    const Bounds& GetBounds() const { return _bounds; }
    bool IsHovered() const { return _hovered; }
    bool IsEnabled() const { return _enabled; }
    void SetEnabled(bool enabled) { _enabled = enabled; }
    // Modifier bits (GLFW) of the last accepted left press.
    int GetPressModifiers() const { return _pressModifiers; }

    // GLFW button codes: only the left button (0) counts; action 1 press,
    // 0 release, others ignored. A disabled widget ignores presses but
    // still sees releases.
    void OnMouseButton(int button, int action, int mods);

    void DrawControlFrame(DrawSurface& panel, const Bounds& r) const;
    static void DrawControlBorder(DrawSurface& panel, const Bounds& r, bool highlighted);
    static void DrawControlLabel(DrawSurface& panel, std::string_view text, float x, float y);

protected:
    virtual void _OnLeftPress() = 0;
    virtual void _OnLeftRelease() {}

    bool _enabled = true;
    Bounds _bounds;
    bool _hovered = false;
    int _pressModifiers = 0;
};

} // namespace tavik::ui
