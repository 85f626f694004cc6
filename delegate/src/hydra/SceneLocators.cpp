/*
 * Compares locators as text, with slashes as the borders between names. The prefix test is the
 * base: intersection applies it in both directions, and the set query applies that to the entries
 * until one matches.
 */
#include "SceneLocators.h"

#include <algorithm>

namespace pxr {

bool HdTavikLocatorHasPrefix(TfToken const& locator, TfToken const& prefix)
{
    std::string const& text = locator.GetString();
    std::string const& head = prefix.GetString();
    if (head.empty()) {
        return true;
    }
    if (text.size() < head.size() || text.compare(0, head.size(), head) != 0) {
        return false;
    }
    // "primvars/pointsX" is not below "primvars/points".
    return text.size() == head.size() || text[head.size()] == '/';
}

bool HdTavikLocatorsIntersect(TfToken const& a, TfToken const& b)
{
    // "primvars" and "primvars/points" intersect in either order, while "primvars/st" and
    // "primvars/points" do not.
    return HdTavikLocatorHasPrefix(a, b) || HdTavikLocatorHasPrefix(b, a);
}

bool HdTavikLocatorSetIntersects(HdTavikLocatorSet const& set, TfToken const& locator)
{
    return std::any_of(set.begin(), set.end(),
                       [&](TfToken const& entry) { return HdTavikLocatorsIntersect(entry, locator); });
}

std::string_view HdTavikLocatorElement(TfToken const& locator, size_t index)
{
    std::string_view rest = locator.GetString();
    if (rest.empty()) {
        return {};
    }
    // For "primvars/st" and index 1, the slash at 8 removes nine characters and leaves "st"; index
    // 2 finds no further slash and returns empty.
    for (size_t i = 0; i < index; ++i) {
        size_t const slash = rest.find('/');
        if (slash == std::string_view::npos) {
            return {};
        }
        rest.remove_prefix(slash + 1);
    }
    return rest.substr(0, rest.find('/'));
}

void HdTavikLocatorSetMerge(HdTavikLocatorSet* into, HdTavikLocatorSet const& more)
{
    // Only exact duplicates are skipped, so "primvars" and "primvars/st" can both stay.
    for (TfToken const& locator : more) {
        if (std::find(into->begin(), into->end(), locator) == into->end()) {
            into->push_back(locator);
        }
    }
}

} // namespace pxr
