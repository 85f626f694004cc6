#pragma once

// A renderer's published setting with the kind of control it needs; built
// by TavikHydraEngine::GetRendererSettingsList, kept by the renderer
// settings model (RendererSettings.h).

#include <pxr/tf/token.h>
#include <pxr/vt/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::hydra {

struct TavikHydraRendererSetting {
    enum class Kind : int32_t { Flag = 0, Integer = 1, Float = 2, String = 3 };

    std::string name;
    pxr::TfToken key;
    pxr::VtValue defaultValue;
    Kind kind = Kind::Flag;
};

using TavikHydraRendererSettingsList = std::vector<TavikHydraRendererSetting>;

} // namespace tavik::hydra
