// The delegate's blackbody colour against UsdLux's, across the range OpenUSD
// tabulates and beyond it (both clamp).
#include "Blackbody.h"
#include "scripting/PythonHost.h"
#include "usd/lux/Blackbody.h"

#include <gtest/gtest.h>

TEST(Blackbody, DelegateMatchesUsdLuxWithinOneThousandth)
{
    tavik::scripting::PythonHost::Get().InitializeInterpreterOnly();
    ASSERT_TRUE(tavik::scripting::PythonHost::Get().IsInitialized());
    for (float kelvin = 500.0f; kelvin <= 12000.0f; kelvin += 125.0f) {
        const pxr::GfVec3f ours = pxr::HdTavikBlackbodyTemperatureAsRgb(kelvin);
        const pxr::GfVec3f usd = tavik::usd::lux::BlackbodyTemperatureAsRgb(kelvin);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(ours[c], usd[c], 1e-3) << kelvin << " K, channel " << c;
        }
    }
}
