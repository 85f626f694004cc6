#pragma once

#include "logging/Logger.h"
#include "testsupport/LogRecorder.h"
#include "testsupport/TempDirectory.h"
#include "ui/graph/GraphModel.h"
#include "usd/Stage.h"
#include "usd/sdr/MaterialXDefinitions.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tavik::ui::materialgraph::test {

// The editor's start-up as far as the material graph needs it: plug-ins,
// interpreter (UsdEnvironment), then MaterialX's definitions in Sdr.
class DefinitionsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { usd::sdr::RegisterMaterialXDefinitions(); }
};

inline ::testing::Environment* const kDefinitionsEnvironment =
    ::testing::AddGlobalTestEnvironment(new DefinitionsEnvironment);

inline std::filesystem::path FixtureFolder()
{
    const char* source = std::getenv("TAVIK_TEST_SOURCE_DIR");
    return std::filesystem::path(source != nullptr ? source : ".") / "tests" / "fixtures";
}

// A fixture opened from a private copy of the fixtures folder, so no case
// sees another's edits through Sdf's layer registry.
class FixtureStage {
public:
    explicit FixtureStage(const std::string& name)
    {
        std::filesystem::copy(FixtureFolder(), _folder.Path(), std::filesystem::copy_options::recursive);
        stage = usd::Stage::Open((_folder / name).string());
    }

    std::string RootText() const
    {
        std::string text;
        stage.GetRootLayer()->ExportToString(&text);
        return text;
    }

    // The private copy of the fixtures folder.
    const std::filesystem::path& Folder() const { return _folder.Path(); }

    usd::Stage stage;

private:
    testing::TempDirectory _folder;
};

inline render::graph::GraphPortRef Port(std::string node, std::string port)
{
    return render::graph::GraphPortRef{std::move(node), std::move(port)};
}

// The texts of the warnings logged since the recorder last looked.
inline std::vector<std::string> Warnings(testing::LogRecorder& log)
{
    std::vector<std::string> texts;
    for (const logging::LogEntry& entry : log.Take()) {
        if (entry.level == logging::LogLevel::Warning) {
            texts.push_back(entry.text);
        }
    }
    return texts;
}

} // namespace tavik::ui::materialgraph::test
