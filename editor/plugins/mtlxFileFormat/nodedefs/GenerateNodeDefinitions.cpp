// Build-time tool: writes the shader definitions of MaterialX's standard
// node definitions as one USD layer that Sdr's usda parser reads.
//
//   tavik_mtlx_nodedefs <libraries folder> <output .usda>
//
// The libraries folder is the one the plug-in installs beside itself, so the
// source assets written into the layer are relative to the installation.
#include "NodeDefinitionLayer.h"

#include <MaterialXCore/Exception.h>
#include <MaterialXFormat/Util.h>
#include <pxr/sdf/layer.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace mx = MaterialX;

namespace {

bool Replace(const std::filesystem::path& partial, const std::filesystem::path& target)
{
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    if (error) {
        std::cerr << "cannot replace " << target << ": " << error.message() << "\n";
    }
    return !error;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <MaterialX libraries folder> <output .usda>\n";
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]).lexically_normal();
    const std::filesystem::path output = std::filesystem::absolute(argv[2]).lexically_normal();

    mx::DocumentPtr libraries = mx::createDocument();
    try {
        mx::loadLibraries({mx::FilePath(folder.filename().string())}, mx::FileSearchPath(folder.parent_path().string()),
                          libraries);
    } catch (const mx::Exception& failure) {
        std::cerr << "MaterialX libraries in " << folder << " failed to load: " << failure.what() << "\n";
        return 1;
    }

    pxr::SdfLayerRefPtr layer = pxr::SdfLayer::CreateAnonymous(".usda");
    const tavik::usd::mtlx::NodeDefinitionReport report =
        tavik::usd::mtlx::WriteNodeDefinitions(libraries, output.parent_path(), layer);
    for (const std::string& skipped : report.skipped) {
        std::cerr << "left out: " << skipped << "\n";
    }
    if (report.written.empty()) {
        std::cerr << "no node definitions in " << folder << "\n";
        return 1;
    }
    // Each file is written beside its target and renamed, so a failed run
    // never leaves a half-written one for the editor to register; the index
    // last, since start-up reads it to find the layer's prims.
    const std::filesystem::path partial = output.string() + ".partial.usda";
    if (!layer->Export(partial.string()) || !Replace(partial, output)) {
        return 1;
    }
    const std::filesystem::path index = std::filesystem::path(output).replace_extension(".index");
    const std::filesystem::path partialIndex = index.string() + ".partial";
    {
        std::ofstream out(partialIndex, std::ios::binary | std::ios::trunc);
        out << tavik::usd::mtlx::FormatDefinitionIndex(report.written);
        if (!out.flush()) {
            std::cerr << "cannot write " << partialIndex << "\n";
            return 1;
        }
    }
    if (!Replace(partialIndex, index)) {
        return 1;
    }
    std::cout << "wrote " << report.written.size() << " node definitions to " << output << "\n";
    return 0;
}
