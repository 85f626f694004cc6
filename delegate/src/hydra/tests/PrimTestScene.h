#pragma once
// A session with a scene input over it, as the renderer holds them, for the
// prim-sync tests: feed records, run one frame's update, read a snapshot.

#include "SceneFixture.h"
#include "SceneInput.h"
#include "Session.h"

#include <optional>

namespace hdtavik_test {

class PrimTestScene {
public:
    // Added (or replaced wholly) at the next frame.
    void Add(pxr::SdfPath const& path, pxr::HdTavikPrimInput record) { input.SetPrim(path, std::move(record), nullptr); }
    // Changed at the next frame; `dirty` names what changed.
    void Change(pxr::SdfPath const& path, pxr::HdTavikPrimInput record, pxr::HdTavikLocatorSet dirty)
    {
        input.SetPrim(path, std::move(record), &dirty);
    }
    void AddFixture()
    {
        for (FixturePrim const& prim : FixtureScene(FixtureTexture())) {
            Add(prim.path, prim.record);
        }
    }
    // One frame's scene update.
    bool Frame() { return input.Update(); }
    pxr::HdTavikSceneSnapshot Snapshot() const { return session.GetSceneSnapshot(); }

    pxr::HdTavikSession session;          // destroyed last, as the renderer's
    pxr::HdTavikSceneInput input{&session};
};

inline pxr::HdTavikLocatorSet Locators(std::initializer_list<char const*> names)
{
    pxr::HdTavikLocatorSet out;
    for (char const* name : names) {
        out.emplace_back(name);
    }
    return out;
}

} // namespace hdtavik_test
