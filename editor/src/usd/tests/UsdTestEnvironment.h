#pragma once

#include "services/PluginPathResolver.h"
#include "scripting/PythonHost.h"

#include <gtest/gtest.h>

namespace tavik::usd::test {

// What the editor does before its first Usd call: the plug-in folders are
// registered natively, then the interpreter starts.
class UsdEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        app::PluginPathResolver::Initialize();
        scripting::PythonHost::Get().InitializeInterpreterOnly();
        ASSERT_TRUE(scripting::PythonHost::Get().IsInitialized()) << scripting::PythonHost::Get().GetStartError();
    }
};

inline ::testing::Environment* const kUsdEnvironment = ::testing::AddGlobalTestEnvironment(new UsdEnvironment);

} // namespace tavik::usd::test
