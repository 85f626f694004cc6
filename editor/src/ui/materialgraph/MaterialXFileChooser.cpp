/*
 * Keeps the installed chooser in one function-local static, so it is constructed before the first
 * set or get uses it.
 */
#include "ui/materialgraph/MaterialXFileChooser.h"

namespace tavik::ui {

namespace {

MaterialXFileChooser& Chooser()
{
    static MaterialXFileChooser chooser;
    return chooser;
}

} // namespace

void SetMaterialXFileChooser(MaterialXFileChooser chooser) { Chooser() = std::move(chooser); }

const MaterialXFileChooser& GetMaterialXFileChooser() { return Chooser(); }

} // namespace tavik::ui
