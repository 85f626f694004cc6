#pragma once

#include <pxr/tf/staticData.h>
#include <pxr/tf/token.h>

namespace tavik::usd::shade {

// The UsdShade tokens the editor uses (UsdShadeTokens), built natively from
// OpenUSD's strings: `shade::Tokens->strongerThanDescendants`.
struct TokensType {
    // Material purposes and binding strengths.
    const pxr::TfToken allPurpose{""}, preview{"preview"}, full{"full"};
    const pxr::TfToken fallbackStrength{"fallbackStrength"}, strongerThanDescendants{"strongerThanDescendants"},
        weakerThanDescendants{"weakerThanDescendants"};
    const pxr::TfToken materialBind{"materialBind"};
    // Render contexts and terminal outputs.
    const pxr::TfToken universalRenderContext{""}, universalSourceType{""};
    const pxr::TfToken surface{"surface"}, displacement{"displacement"}, volume{"volume"};
    // Shader implementation sources.
    const pxr::TfToken id{"id"}, sourceAsset{"sourceAsset"}, sourceCode{"sourceCode"};
    // Input connectability.
    const pxr::TfToken interfaceOnly{"interfaceOnly"};
};

inline pxr::TfStaticData<TokensType> Tokens;

} // namespace tavik::usd::shade
