#pragma once

#include <pxr/sdf/layer.h>
#include <pxr/sdf/path.h>
#include "usd/PythonObject.h"

namespace tavik::usd {

class Stage;

// Where edits on a stage go (UsdEditTarget): a layer, possibly mapped into a
// variant. Made from a layer of the stage's layer stack, or handed out by a
// stage or a variant set.
class EditTarget {
public:
    EditTarget() = default;
    explicit EditTarget(const pxr::SdfLayerHandle& layer);
    explicit EditTarget(PythonObject object) : _object(std::move(object)) {}

    bool IsValid() const;
    pxr::SdfLayerHandle GetLayer() const;
    // The path in the target's layer that edits of `scenePath` go to.
    pxr::SdfPath MapToSpecPath(const pxr::SdfPath& scenePath) const;

    const PythonObject& GetPythonObject() const { return _object; }

private:
    PythonObject _object;
};

// Sets a stage's edit target for the life of the object and puts the
// previous one back (UsdEditContext).
class EditContext {
public:
    EditContext(const Stage& stage, const EditTarget& target);
    ~EditContext();
    EditContext(const EditContext&) = delete;
    EditContext& operator=(const EditContext&) = delete;

private:
    const Stage& _stage;
    EditTarget _previous;
};

} // namespace tavik::usd
