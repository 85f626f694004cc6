/*
 * Works on the prim specs of a single layer, so inherits and type names are read as written there,
 * not as composed on a stage. PanelPrimPath turns a slot number into a path, and IsStalePanelPrim
 * parses the number back out of a name. FindTemplateInherit supplies the template evidence for
 * staleness; AddTemplateInherit alone edits a spec.
 */
#include "ui/store/SlotPrims.h"

#include "ui/schema/Tokens.h"

#include <pxr/sdf/listOp.h>
#include <pxr/sdf/schema.h>

#include <algorithm>
#include <string>

namespace tavik::app::store {

using pxr::SdfPath;

SdfPath const& TemplatesRootPath()
{
    static SdfPath const path("/Templates");
    return path;
}

SdfPath const& LayoutRootPath()
{
    static SdfPath const path("/Layout");
    return path;
}

SdfPath PanelPrimPath(std::uint64_t slot)
{
    return LayoutRootPath().AppendChild(pxr::TfToken("Panel_" + std::to_string(slot)));
}

SdfPath FindTemplateInherit(pxr::SdfPrimSpecHandle const& spec)
{
    if (!spec)
        return SdfPath();
    pxr::SdfPathVector inherits;
    spec->GetInheritPathList().ApplyEditsToList(&inherits);
    // A path such as /Templates/A/B is skipped, as its parent is /Templates/A.
    for (SdfPath const& path : inherits)
        if (path.GetParentPath() == TemplatesRootPath())
            return path;
    return SdfPath();
}

bool SlotShowsOtherType(pxr::SdfPrimSpecHandle const& spec, SdfPath const& found, SdfPath const& templatePath,
                        pxr::TfToken const& type)
{
    // A template inherit decides alone; the type name counts only without one.
    if (!found.IsEmpty())
        return found != templatePath;
    if (!spec)
        return false;
    pxr::TfToken const typeName = spec->GetTypeName();
    return !typeName.IsEmpty() && typeName != ui::schema::Tokens()->Panel && typeName != type;
}

bool AddTemplateInherit(pxr::SdfPrimSpecHandle const& spec, SdfPath const& templatePath)
{
    if (!spec)
        return false;
    // An explicit list op ignores prepended items, so the path must join whichever list is in
    // effect.
    pxr::SdfInheritsProxy inherits = spec->GetInheritPathList();
    auto items = inherits.IsExplicit() ? inherits.GetExplicitItems() : inherits.GetPrependedItems();
    // Find returns size_t(-1) when absent; a template already listed is not added twice.
    if (items.Find(templatePath) == size_t(-1))
        items.push_back(templatePath);
    return true;
}

bool IsStalePanelPrim(pxr::SdfPrimSpecHandle const& spec, std::size_t count)
{
    if (!spec)
        return false;
    std::string const& name = spec->GetName();
    static constexpr std::string_view kPrefix = "Panel_";
    if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0)
        return false;
    std::uint64_t k = 0;
    for (std::size_t i = kPrefix.size(); i < name.size(); ++i) {
        char const c = name[i];
        if (c < '0' || c > '9')
            return false;
        std::uint64_t const digit = std::uint64_t(c - '0');
        // Rejects numbers above UINT64_MAX before the multiplication can wrap.
        if (k > (UINT64_MAX - digit) / 10)
            return false;
        k = k * 10 + digit;
    }
    // Rebuilding the path rejects other spellings: "Panel_007" parses to 7, but slot 7 is
    // "/Layout/Panel_7".
    if (k < count || spec->GetPath() != PanelPrimPath(k))
        return false;
    return spec->GetTypeName() == ui::schema::Tokens()->Panel || !FindTemplateInherit(spec).IsEmpty();
}

} // namespace tavik::app::store
