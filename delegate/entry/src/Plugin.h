#pragma once
// HdTavikPlugin: what the renderer plug-in tells its host, without Hydra's
// HdRendererPlugin base (OpenUSD's imaging library is not available): the
// GPU rule and the description the host builds its scene feed from. The
// entry's table calls it; stateless, any thread.

#include <pxr/vt/dictionary.h>

#include <string>

namespace pxr {

class HdTavikPlugin final {
public:
    // True with GPU rendering; otherwise false and, when `reason` is not
    // null, "TAVIK requires GPU rendering" in it. Keeps no state, so a later
    // call with the GPU enabled succeeds.
    static bool IsSupported(bool gpuEnabled, std::string* reason);

    // The description (Entry.h, GetDescription), built once per process and
    // shared read-only afterwards.
    static VtDictionary const& GetDescription();
};

} // namespace pxr
