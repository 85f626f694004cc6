#include "hydra/InstanceCopies.h"

#include <pxr/gf/matrix4d.h>
#include <pxr/gf/vec3f.h>
#include <pxr/gf/vec4f.h>
#include <pxr/vt/array.h>

#include <algorithm>
#include <memory>

namespace tavik::hydra {

using namespace pxr;

namespace {

template <class T>
size_t ArraySize(const VtValue& value)
{
    return value.IsHolding<VtArray<T>>() ? value.UncheckedGet<VtArray<T>>().size() : 0;
}

// The instance numbers a prototype shows, in order: its own list, else every
// instance transform (at least one); negative and masked numbers are left
// out, numbers past the end of the mask stay.
std::vector<int> ShownNumbers(const HdTavikInstancerInput& instancer, size_t prototype)
{
    std::vector<int> numbers;
    if (prototype < instancer.instanceIndices.size()) {
        const VtValue& list = instancer.instanceIndices[prototype];
        if (list.IsHolding<VtIntArray>()) {
            const VtIntArray& indices = list.UncheckedGet<VtIntArray>();
            numbers.assign(indices.cbegin(), indices.cend());
        }
    } else {
        const size_t count = std::max({ArraySize<GfVec3f>(instancer.translations),
                                       ArraySize<GfVec4f>(instancer.rotations), ArraySize<GfVec3f>(instancer.scales),
                                       ArraySize<GfMatrix4d>(instancer.matrices), size_t(1)});
        for (size_t i = 0; i < count; ++i) {
            numbers.push_back(static_cast<int>(i));
        }
    }
    std::erase_if(numbers, [&](int number) {
        return number < 0 ||
               (static_cast<size_t>(number) < instancer.mask.size() && !instancer.mask[static_cast<size_t>(number)]);
    });
    return numbers;
}

// Every copy of `prototype` of the instancer at `path` as its context, in
// the renderer's order: the outer copies (each instancer around it, each of
// its prototypes holding it) in turn, within each the shown numbers.
// `depth` stops a cycle of instancers instancing each other.
std::vector<InstancerContext> Copies(const InstancerLookup& lookup, const SdfPath& path,
                                     const HdTavikInstancerInput& instancer, size_t prototype, size_t depth)
{
    std::vector<InstancerContext> copies;
    if (depth > 64 || !instancer.visible) {
        return copies;
    }
    std::vector<InstancerContext> outer;
    if (instancer.instancedBy.empty()) {
        outer.emplace_back();
    }
    for (const SdfPath& parentPath : instancer.instancedBy) {
        const HdTavikInstancerInput* parent = lookup(parentPath);
        if (!parent) {
            continue;
        }
        for (size_t k = 0; k < parent->prototypes.size(); ++k) {
            if (path.HasPrefix(parent->prototypes[k])) {
                for (InstancerContext& context : Copies(lookup, parentPath, *parent, k, depth + 1)) {
                    outer.push_back(std::move(context));
                }
            }
        }
    }
    const std::vector<int> numbers = ShownNumbers(instancer, prototype);
    copies.reserve(outer.size() * numbers.size());
    for (const InstancerContext& context : outer) {
        for (int number : numbers) {
            InstancerContext copy = context;
            copy.emplace_back(path, number);
            copies.push_back(std::move(copy));
        }
    }
    return copies;
}

} // namespace

std::optional<InstancerContext> FindInstanceCopy(const InstancerLookup& lookup, const SdfPath& instancer,
                                                 size_t prototype, int copy)
{
    const HdTavikInstancerInput* record = lookup(instancer);
    if (!record || copy < 0) {
        return std::nullopt;
    }
    std::vector<InstancerContext> copies = Copies(lookup, instancer, *record, prototype, 0);
    if (static_cast<size_t>(copy) >= copies.size()) {
        return std::nullopt;
    }
    return std::move(copies[static_cast<size_t>(copy)]);
}

} // namespace tavik::hydra
