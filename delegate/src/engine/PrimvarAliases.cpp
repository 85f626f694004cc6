/*
 * Builds a fixed table from common primvar names to three numbers: 0 for a first set of texture
 * coordinates, 1 for a second set and 2 for colours.
 */
#include "vynengine/MaterialSystem.h"

namespace vynengine {

namespace material {

const std::map<std::string, int32_t>& PrimvarAliases()
{
    // Filled once, on the first call. Lookups are case-sensitive, which is why both uv and UV are
    // listed.
    static const std::map<std::string, int32_t> aliases = [] {
        std::map<std::string, int32_t> map;
        for (const char* name : {"st", "st0", "st_0", "uv", "uv0", "UV", "UV0", "UVMap", "UVW", "map1", "texcoord",
                                 "texcoord0", "texcoord_0"}) {
            map[name] = 0;
        }
        for (const char* name : {"st1", "st_1", "uv1", "UV1", "map2", "texcoord1", "texcoord_1"}) {
            map[name] = 1;
        }
        for (const char* name : {"displayColor", "color", "Cd", "Col", "color0", "color_0"}) {
            map[name] = 2;
        }
        return map;
    }();
    return aliases;
}

} // namespace material

} // namespace vynengine
