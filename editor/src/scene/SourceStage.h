#pragma once

#include "usd/Stage.h"

#include <string>

namespace tavik::scene {

// Opens a USD file to read what referencing and the timeline need of it: the
// stage metadata, the default prim and the root prims (every payload
// loaded). Only those prims are composed, through a population mask, so a
// large file is composed once, by the stage that references it, instead of
// twice. Throws usd::Error, as Stage::Open does, when the file cannot be
// opened. Internal to the scene model: opening, the start-up stage, import.
usd::Stage OpenSourceStage(const std::string& path);

} // namespace tavik::scene
