#pragma once
// A material record of the scene input (HdTavikMaterialInput, Entry.h)
// through the material conversion (MaterialConversion.h) into the session's
// material record. Renderer thread; never throws for a bad network (the
// conversion warns and falls back to constants).

#include "SceneRecords.h"

#include "hdTavik/Entry.h"

namespace pxr {

HdTavikMaterialData HdTavikConvertMaterialInput(SdfPath const& path, HdTavikMaterialInput const& material);

} // namespace pxr
