#pragma once

#include <string>

// File-type tests on a path's extension (from the file name's last dot,
// compared without regard to ASCII case). Any thread; no file is touched.
namespace tavik::ui {

// ".usd", ".usda" or ".usdc".
bool IsSupportedUsdFile(const std::string& path);
// ".mtlx".
bool IsMaterialXFile(const std::string& path);

} // namespace tavik::ui
