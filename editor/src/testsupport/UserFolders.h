#pragma once

#include "testsupport/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavik::testing {

// The user's configuration and data folders of a test program point into a
// temporary folder before anything reads them (they are computed once per
// process). Including this header installs it for the whole program.
class UserFolders : public ::testing::Environment {
public:
    UserFolders()
    {
        setenv("XDG_CONFIG_HOME", (_root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (_root / "data").c_str(), 1);
    }

private:
    TempDirectory _root;
};

inline ::testing::Environment* const kUserFolders = ::testing::AddGlobalTestEnvironment(new UserFolders);

} // namespace tavik::testing
