#pragma once
// Shared pieces of the Hydra-layer tests: scoped environment variables,
// OpenUSD warnings caught per test, test networks, and the MaterialX
// standard library loaded once per binary. Temporary folders are the
// delegate tests' ScratchFolder (core/tests/ScratchFolder.h).

#include "MaterialNetworkInterface.h"
#include "ScopedEnvironment.h"

#include <pxr/tf/diagnosticMgr.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vynengine::material {
struct MaterialLibrary;
}

namespace hdtavik_test {

// Collects the commentary of every OpenUSD warning posted while it lives.
class WarningRecorder final : public pxr::TfDiagnosticMgr::Delegate {
public:
    WarningRecorder();
    ~WarningRecorder() override;
    void IssueError(const pxr::TfError&) override {}
    void IssueFatalError(const pxr::TfCallContext&, const std::string&) override {}
    void IssueStatus(const pxr::TfStatus&) override {}
    void IssueWarning(const pxr::TfWarning& warning) override;

    std::vector<std::string> warnings;
};

// Builds test networks: nodes by path text, parameters, connections and the
// surface terminal.
class NetworkBuilder final {
public:
    NetworkBuilder& Node(const std::string& path, const std::string& type);
    NetworkBuilder& Param(const std::string& path, const std::string& name, const pxr::VtValue& value);
    NetworkBuilder& Connect(const std::string& path, const std::string& input, const std::string& upstream,
                            const std::string& output);
    NetworkBuilder& Surface(const std::string& path);
    pxr::HdTavikMaterialInput network;
};

// MaterialX's standard library (no "tavik" folder), loaded on first use.
std::shared_ptr<const vynengine::material::MaterialLibrary> StandardLibrary();

} // namespace hdtavik_test
