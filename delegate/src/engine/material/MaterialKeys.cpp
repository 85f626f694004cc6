/*
 * Computes 64-bit text hashes and formats keys as fixed-width text.
 */
#include "MaterialKeys.h"

#include <cstdio>

namespace vynengine::material {

uint64_t Fnv1a64(std::string_view text)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : text) {
        // The cast keeps bytes above 127 from being sign-extended into the upper hash bits.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string FormatKey(uint64_t key)
{
    // Sixteen digits plus the terminating null.
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(key));
    return text;
}

} // namespace vynengine::material
