#pragma once

// The scene input of one renderer made by the plug-in: each call goes
// through the plug-in's entry table, which batches it until the next frame
// or pick. Owned by the engine, beside the renderer it writes to; every
// call makes the engine's last frame stale.

#include "hydra/FrameInvalidation.h"
#include "hydra/SceneInput.h"

namespace tavik::hydra {

class EntrySceneInput final : public SceneInput {
public:
    EntrySceneInput(const pxr::HdTavikEntryTable* table, pxr::HdTavikRendererHandle* renderer,
                    FrameInvalidation* frames)
        : _table(table), _renderer(renderer), _frames(frames)
    {
    }

    void SetPrim(const pxr::SdfPath& path, const pxr::HdTavikPrimInput& record,
                 const pxr::HdTavikLocatorSet* dirty) override
    {
        _frames->Invalidate();
        _table->SetPrim(_renderer, &path, &record, dirty);
    }
    void RemovePrim(const pxr::SdfPath& path) override
    {
        _frames->Invalidate();
        _table->RemovePrim(_renderer, &path);
    }
    void SetActiveRenderSettings(const pxr::SdfPath& path) override
    {
        _frames->Invalidate();
        _table->SetActiveRenderSettings(_renderer, &path);
    }

private:
    const pxr::HdTavikEntryTable* _table;
    pxr::HdTavikRendererHandle* _renderer;
    FrameInvalidation* _frames;
};

} // namespace tavik::hydra
