/*
 * Names keys through one process-wide lookup and decides from that name, or from the bare key
 * code, whether a key is a given shortcut letter.
 */
#include "ui/shortcuts/KeyNames.h"

#include <cstring>

namespace tavik::ui {

namespace {

KeyNameLookup& Lookup()
{
    // Built on first use and empty until a lookup is installed.
    static KeyNameLookup lookup;
    return lookup;
}

} // namespace

void SetKeyNameLookup(KeyNameLookup lookup) { Lookup() = std::move(lookup); }

const char* GetKeyName(int key)
{
    KeyNameLookup const& lookup = Lookup();
    return lookup ? lookup(key) : nullptr;
}

bool MatchesShortcutLetter(int key, const char* keyName, char letter)
{
    std::size_t const length = keyName ? std::strlen(keyName) : 0;
    if (length == 0)
        return key == static_cast<unsigned char>(letter);
    if (length != 1)
        return false;
    // Clearing bit 0x20 turns 'f' (0x66) into 'F' (0x46), so the letter must be passed in upper
    // case.
    return (static_cast<unsigned char>(keyName[0]) & ~0x20u) == static_cast<unsigned char>(letter);
}

bool IsShortcutLetter(int key, char letter) { return MatchesShortcutLetter(key, GetKeyName(key), letter); }

} // namespace tavik::ui
