#pragma once

// The declared types of a stage's attributes, remembered between calls. A
// float attribute's value arrives from Python as Python's float, so its
// declared type costs a second binding call (GetTypeName); handles looked up
// through a stage by path carry that stage's record and the path, and ask
// only once per attribute until the stage changes.

#include <pxr/sdf/path.h>
#include <pxr/sdf/valueTypeName.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

namespace tavik::usd::detail {

class DeclaredTypes {
public:
    // The type remembered for `attribute`, if any since the last change of
    // any stage. GIL held.
    std::optional<pxr::SdfValueTypeName> Find(const pxr::SdfPath& attribute);
    // Remembers `type` for `attribute` (nothing when changes cannot be
    // followed). GIL held.
    void Remember(const pxr::SdfPath& attribute, const pxr::SdfValueTypeName& type);

private:
    // Drops what was learnt before the last change.
    bool _Current();

    std::uint64_t _generation = 0;
    std::unordered_map<pxr::SdfPath, pxr::SdfValueTypeName, pxr::SdfPath::Hash> _types;
};

// Where a handle was looked up: its stage's record of declared types and its
// path there. Empty for handles that came another way.
struct Origin {
    std::shared_ptr<DeclaredTypes> types;
    pxr::SdfPath path;

    explicit operator bool() const { return types != nullptr && !path.IsEmpty(); }
    // The origin of the property `name` of the prim this origin names.
    Origin Property(const pxr::TfToken& name) const;
};

} // namespace tavik::usd::detail
