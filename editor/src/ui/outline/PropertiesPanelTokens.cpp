/*
 * Interns the names that the outline shares with its template and tests, and hands them out
 * through one struct built on the first call.
 */
#include "ui/outline/PropertiesPanelTokens.h"

namespace tavik::ui {

// Immortal tokens are not reference counted, so copying one costs no atomic update. Each text must
// match the template's spelling exactly.
PropertiesPanelTokensType::PropertiesPanelTokensType()
    : PrimTree("PrimTree", pxr::TfToken::Immortal)
    , placeholder("placeholder", pxr::TfToken::Immortal)
    , isEmpty("isEmpty", pxr::TfToken::Immortal)
    , name("name", pxr::TfToken::Immortal)
    , typeName("typeName", pxr::TfToken::Immortal)
    , hasChildren("hasChildren", pxr::TfToken::Immortal)
    , expanded("expanded", pxr::TfToken::Immortal)
    , visible("visible", pxr::TfToken::Immortal)
    , hasVisibility("hasVisibility", pxr::TfToken::Immortal)
    , active("active", pxr::TfToken::Immortal)
    , selectPrim("selectPrim", pxr::TfToken::Immortal)
    , toggleExpanded("toggleExpanded", pxr::TfToken::Immortal)
    , togglePrimActive("togglePrimActive", pxr::TfToken::Immortal)
    , togglePrimVisibility("togglePrimVisibility", pxr::TfToken::Immortal)
{
}

// The returned pointer is never null and stays owned here; callers must not delete it.
const PropertiesPanelTokensType* PropertiesPanelTokens()
{
    static const PropertiesPanelTokensType tokens;
    return &tokens;
}

} // namespace tavik::ui
