#include "app/dialogs/FileTypes.h"

#include <filesystem>

namespace tavik::ui {

namespace {

// Lower-cased byte by byte in the "C" sense: only ASCII letters change.
std::string LowerExtension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

} // namespace

bool IsSupportedUsdFile(const std::string& path)
{
    const std::string extension = LowerExtension(path);
    return extension == ".usd" || extension == ".usda" || extension == ".usdc";
}

bool IsMaterialXFile(const std::string& path)
{
    return LowerExtension(path) == ".mtlx";
}

} // namespace tavik::ui
