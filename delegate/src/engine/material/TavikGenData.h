#pragma once
// The record a MaterialGenerator hands to the "gentavik" generator for one
// generation (context user data under "tavik") and reads back afterwards.

#include <MaterialXCore/Value.h>
#include <MaterialXGenShader/GenUserData.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vynengine::material {

// One material parameter in the packed parameter block.
struct TavikParameter {
    std::string variable; // shader variable in the generated text
    std::string type;     // MaterialX type name ("float", "color3", "filename", ...)
    uint32_t offset = 0;  // byte offset in the block
    uint32_t size = 0;    // byte size
    std::string path;     // name path of the document input it stands for
};

// A vertex-data channel the text reads: 0 first texture-coordinate set,
// 1 second set, 2 vertex colour. `name` is the primvar when it was read
// through a geometric-property node, else empty.
struct TavikPrimvarUse {
    std::string name;
    int32_t channel = 0;

    bool operator==(const TavikPrimvarUse&) const = default;
};

class TavikGenData final : public MaterialX::GenUserData {
public:
    // Filled by the caller before generation.
    std::map<std::string, int32_t> primvarAliases;
    // Filled by the generator's pixel stage.
    std::vector<TavikParameter> parameters;
    std::vector<MaterialX::ValuePtr> parameterValues; // default of parameters[i], may be null
    uint32_t parameterBytes = 0;
    std::vector<TavikPrimvarUse> primvars;
    std::vector<std::string> notes;
};

// The user-data key the generator reads.
inline constexpr const char* TavikGenDataKey = "tavik";

} // namespace vynengine::material
