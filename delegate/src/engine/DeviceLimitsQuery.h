#pragma once
// Reads the engine's DeviceLimits from a context. Called once by the engine
// constructor (Renderer.cpp); tests call it to start from the
// real limits of the software device.

#include "vynengine/DeviceLimits.h"

namespace vyncore {
class Context;
}

namespace vynengine {

DeviceLimits ReadDeviceLimits(const vyncore::Context& context);

} // namespace vynengine
