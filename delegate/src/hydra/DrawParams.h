#pragma once
// The host's draw parameters (hdTavik/Entry.h) as the engine's frame
// request takes them: surface look, clip planes and bounding boxes.

#include <hdTavik/Entry.h>

#include <vynengine/Frame.h>

namespace pxr {

// Draw modes other than 0 to 6 draw as 4; a negative alpha threshold is 0.1.
void HdTavikApplyDrawParams(HdTavikDrawParams const& params, vynengine::FrameRequest* request);

} // namespace pxr
