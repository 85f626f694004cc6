#pragma once

// Where the stage feed and the engine's own prims (camera light, guide)
// send records: the plug-in's scene input, reached through its entry table
// (EntrySceneInput.h), or a recording stand-in in the feed's tests. Main
// thread; a call copies what it keeps before it returns.

#include <hdTavik/Entry.h>

namespace tavik::hydra {

class SceneInput {
public:
    virtual ~SceneInput() = default;

    // `dirty` null: the prim is added, or replaced wholly; otherwise what
    // changed on it (the record is always complete).
    virtual void SetPrim(const pxr::SdfPath& path, const pxr::HdTavikPrimInput& record,
                         const pxr::HdTavikLocatorSet* dirty) = 0;
    // Removes the prim at `path` and every prim below it.
    virtual void RemovePrim(const pxr::SdfPath& path) = 0;
    // The render-settings prim in use (empty path: none).
    virtual void SetActiveRenderSettings(const pxr::SdfPath& path) = 0;
};

} // namespace tavik::hydra
