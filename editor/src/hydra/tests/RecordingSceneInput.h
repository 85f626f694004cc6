#pragma once

// A scene input that keeps every call in order, for the feed's tests.

#include "hydra/SceneInput.h"

#include <optional>
#include <string>
#include <vector>

namespace tavik::hydra::test {

class RecordingSceneInput final : public SceneInput {
public:
    struct Call {
        enum Kind { Set, Remove, Active } kind;
        pxr::SdfPath path;
        pxr::HdTavikPrimInput record;
        std::optional<pxr::HdTavikLocatorSet> dirty; // none: added or replaced wholly
    };

    void SetPrim(const pxr::SdfPath& path, const pxr::HdTavikPrimInput& record,
                 const pxr::HdTavikLocatorSet* dirty) override
    {
        calls.push_back({Call::Set, path, record, dirty ? std::optional(*dirty) : std::nullopt});
    }
    void RemovePrim(const pxr::SdfPath& path) override { calls.push_back({Call::Remove, path, {}, std::nullopt}); }
    void SetActiveRenderSettings(const pxr::SdfPath& path) override
    {
        calls.push_back({Call::Active, path, {}, std::nullopt});
    }

    // The last record set for `path`, of type T; null when none.
    template <class T>
    const T* Last(const pxr::SdfPath& path) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->kind == Call::Set && it->path == path) {
                return std::get_if<T>(&it->record);
            }
        }
        return nullptr;
    }
    // Paths of the calls of one kind, in order.
    std::vector<std::string> Paths(Call::Kind kind) const
    {
        std::vector<std::string> paths;
        for (const Call& call : calls) {
            if (call.kind == kind) {
                paths.push_back(call.path.GetString());
            }
        }
        return paths;
    }

    std::vector<Call> calls;
};

} // namespace tavik::hydra::test
