/*
 * Catches OpenUSD warnings, assembles material networks through chained calls and hands out one
 * shared MaterialX library. The recorder is registered with the diagnostic manager from
 * construction to destruction, and the builder writes straight into its public network. The
 * library is loaded through a scratch folder that links to the MaterialX files.
 */
#include "HydraTestSupport.h"

#include "MaterialLibrary.h"
#include "ScratchFolder.h"

#include <cstdlib>
#include <stdexcept>

namespace hdtavik_test {

WarningRecorder::WarningRecorder()
{
    pxr::TfDiagnosticMgr::GetInstance().AddDelegate(this);
}

WarningRecorder::~WarningRecorder()
{
    pxr::TfDiagnosticMgr::GetInstance().RemoveDelegate(this);
}

void WarningRecorder::IssueWarning(const pxr::TfWarning& warning)
{
    warnings.push_back(warning.GetCommentary());
}

NetworkBuilder& NetworkBuilder::Node(const std::string& path, const std::string& type)
{
    // Indexing creates the node on first mention; naming the same path again only replaces its
    // type.
    network.nodes[pxr::SdfPath(path)].nodeTypeId = pxr::TfToken(type);
    return *this;
}

NetworkBuilder& NetworkBuilder::Param(const std::string& path, const std::string& name, const pxr::VtValue& value)
{
    network.nodes[pxr::SdfPath(path)].parameters[pxr::TfToken(name)] = value;
    return *this;
}

NetworkBuilder& NetworkBuilder::Connect(const std::string& path, const std::string& input, const std::string& upstream,
                                        const std::string& output)
{
    // Connections are appended, so connecting one input twice leaves it with two upstreams.
    network.nodes[pxr::SdfPath(path)].inputConnections[pxr::TfToken(input)].push_back(
        {pxr::SdfPath(upstream), pxr::TfToken(output)});
    return *this;
}

NetworkBuilder& NetworkBuilder::Surface(const std::string& path)
{
    network.terminals[pxr::TfToken("surface")] = {pxr::SdfPath(path), pxr::TfToken("surface")};
    return *this;
}

std::shared_ptr<const vynengine::material::MaterialLibrary> StandardLibrary()
{
    static const std::shared_ptr<const vynengine::material::MaterialLibrary> library = [] {
        // Static, so the link outlives the load. It is constructed before library finishes
        // initialising and is therefore destroyed after it at exit.
        static vyncore::test::ScratchFolder root;
        std::filesystem::create_directory_symlink(TAVIK_TEST_MATERIALX_LIBRARIES, root.Path() / "libraries");
        std::string error;
        auto loaded = vynengine::material::LoadMaterialLibrary(root.Path(), &error);
        if (!loaded) {
            throw std::runtime_error("StandardLibrary: " + error);
        }
        return loaded;
    }();
    return library;
}

} // namespace hdtavik_test
