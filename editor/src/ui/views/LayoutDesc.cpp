/*
 * Composes view tree descriptions by value: Leaf and Split each return a complete LayoutDesc,
 * which MakeSceneLayout nests from the inside out.
 */
#include "ui/views/LayoutDesc.h"

#include "ui/schema/Tokens.h"

namespace tavik::ui {

LayoutDesc LayoutDesc::Leaf(pxr::TfToken const& panelType)
{
    LayoutDesc desc;
    desc.panelType = panelType;
    return desc;
}

LayoutDesc LayoutDesc::Split(SplitDirection direction, float ratio, LayoutDesc first, LayoutDesc second)
{
    LayoutDesc desc;
    desc.direction = direction;
    desc.ratio = ratio;
    desc.children.push_back(std::move(first));
    desc.children.push_back(std::move(second));
    return desc;
}

bool LayoutDesc::IsLeaf() const
{
    // The size check lets BuildInto index children 0 and 1 once this returns false.
    return direction == SplitDirection::None || children.size() != 2;
}

} // namespace tavik::ui

namespace tavik::app {

ui::LayoutDesc MakeSceneLayout()
{
    using ui::LayoutDesc;
    using ui::SplitDirection;
    auto const* tokens = ui::schema::Tokens();
    LayoutDesc top = LayoutDesc::Split(SplitDirection::SideBySide, 0.7f, LayoutDesc::Leaf(tokens->ViewportPanel),
                                       LayoutDesc::Leaf(tokens->PropertiesPanel));
    // Stacked is the outer split, so playback spans the full width and the viewport gets 0.7 of
    // the width by 0.8 of the height.
    return LayoutDesc::Split(SplitDirection::Stacked, 0.8f, std::move(top), LayoutDesc::Leaf(tokens->PlaybackPanel));
}

} // namespace tavik::app
