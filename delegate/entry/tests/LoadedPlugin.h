#pragma once
// libhdTavik loaded through OpenUSD's plug-in registry as the editor loads
// it, and the diagnostics it posts, for the tests that drive its table.

#include "hdTavik/Entry.h"

#include <pxr/tf/diagnosticMgr.h>
#include <pxr/tf/errorMark.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hdtavik_test {

// The table of the plug-in in HDTAVIK_TEST_PLUGIN_DIR; throws when the
// registry, the library or the symbol cannot be reached.
pxr::HdTavikEntryTable const& Table();

// Sends an orthographic camera 10 units up +z looking down -z, `aperture`
// wide and high, as `path` and renders through it; false when a call fails.
bool LookThroughOrthographicCamera(pxr::HdTavikRendererHandle* renderer, pxr::SdfPath const& path, float aperture);

// A renderer made through the table before each test and destroyed after it.
class RendererTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    pxr::HdTavikRendererHandle* _renderer = nullptr;
};

// Error and warning texts posted while it lives; errors are cleared after.
class Diagnostics final : public pxr::TfDiagnosticMgr::Delegate {
public:
    Diagnostics();
    ~Diagnostics() override;
    std::vector<std::string> Errors() const;
    std::vector<std::string> warnings;
    void IssueError(pxr::TfError const&) override {}
    void IssueFatalError(pxr::TfCallContext const&, std::string const&) override {}
    void IssueStatus(pxr::TfStatus const&) override {}
    void IssueWarning(pxr::TfWarning const& warning) override { warnings.push_back(warning.GetCommentary()); }

private:
    pxr::TfErrorMark _errors;
};

} // namespace hdtavik_test
