#pragma once

#include "usd/Stage.h"

#include <pxr/gf/matrix4d.h>

#include <filesystem>
#include <string>

// The stages the editor works on. Neither the user's file nor the installed
// start-up asset is edited in place: each is referenced under /World of a new
// in-memory stage, which is Y up. Called on the main thread by the workspace
// (start-up, the open command) and by import; no state between calls.
namespace tavik::scene {

// The rotate-X angle authored on /World for Z-up content.
inline constexpr double kZUpToYUpRotateXDegrees = -90.0;

// The start-up asset, a crate file in the installed assets folder.
inline constexpr char kDefaultMeshFileName[] = "default_mesh.usdc";

// The start-up stage: /World (an Xform without ops) referencing the asset in
// the installed assets folder, up axis Y, the asset's meters per unit; only
// /World and the up axis when the asset cannot be opened (OpenUSD's reason is
// posted as an OpenUSD error). Null when no in-memory stage could be made.
usd::Stage CreateDefaultStage();
// As above with the asset at `assetFile`.
usd::Stage CreateDefaultStage(const std::filesystem::path& assetFile);

// A new in-memory stage whose /World (the default prim; rotated to Y up when
// the file is Z up) references the file's content; the file's time-code range
// and frame rates are copied. Null, without a log message of its own, when
// the file cannot be opened; OpenUSD's reason is posted as an OpenUSD error.
// Never writes to the file.
usd::Stage OpenStageForYUpViewport(const std::string& path);

// Whether the stage's up axis (UsdGeom's fallback when unauthored) is Z;
// false for a null stage.
bool IsZUpStage(const usd::Stage& stage);

// The matrix that turns the stage's content to Y up: the rotate-X above for a
// Z-up stage, else the identity.
pxr::GfMatrix4d GetUpAxisCorrection(const usd::Stage& stage);

} // namespace tavik::scene
