/*
 * Finds a primvar's value by a linear scan and repacks a primvar list one for one, keeping its
 * order and any duplicates.
 */
#include "ScenePrimReading.h"

namespace pxr {

VtValue const* HdTavikFindPrimvar(std::vector<HdTavikPrimvarInput> const& primvars, TfToken const& name)
{
    for (HdTavikPrimvarInput const& primvar : primvars) {
        if (primvar.name == name) {
            // Points into the caller's vector and is valid no longer than it.
            return &primvar.value;
        }
    }
    return nullptr;
}

HdTavikPrimvarList HdTavikToPrimvarList(std::vector<HdTavikPrimvarInput> const& primvars)
{
    HdTavikPrimvarList list;
    list.reserve(primvars.size());
    for (HdTavikPrimvarInput const& primvar : primvars) {
        list.push_back(HdTavikPrimvar{primvar.name, primvar.value, primvar.interpolation});
    }
    return list;
}

} // namespace pxr
