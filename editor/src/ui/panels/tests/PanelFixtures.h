#pragma once

#include "ui/panels/Panel.h"
#include "usd/Stage.h"

#include <string>

namespace tavik::ui::test {

// An in-memory stage from .usda text, composed by the real Usd runtime.
inline usd::Stage StageFromText(std::string const& text)
{
    usd::Stage stage = usd::Stage::CreateInMemory();
    stage.GetRootLayer()->ImportFromString(text);
    return stage;
}

// A panel that claims a panel type, so tests can stand in for panel
// classes that are not built.
class TypedPanel : public Panel {
public:
    explicit TypedPanel(pxr::TfToken type) : _type(std::move(type)) {}
    pxr::TfToken GetPanelType() const override { return _type; }

private:
    pxr::TfToken _type;
};

} // namespace tavik::ui::test
