// Costs of the material graph (not a test): registering MaterialX's node
// definitions with Sdr at start-up, the first definition lookup, and
// building the graph of a standard_surface network of about 50 nodes once
// the definitions are registered. Figures from one run.
#include "scripting/PythonHost.h"
#include "services/PluginPathResolver.h"
#include "ui/graph/GraphModel.h"
#include "ui/materialgraph/MaterialGraphBuild.h"
#include "usd/Stage.h"
#include "usd/sdr/MaterialXDefinitions.h"
#include "usd/sdr/Registry.h"

#include <pxr/sdf/layer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A steady clock does not jump when the system time is changed, and the double keeps fractions of
// a millisecond.
double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A mesh bound to a standard_surface fed by `chains` chains of image ->
// multiply -> mix nodes, all inside one node graph: 3 * chains + 3 nodes.
std::string NetworkText(int chains)
{
    // Surface reads Graph's output, which reads Mix0, so the whole network hangs on one path from
    // the material's surface output. The 3 in the node count are Surface and the output boundary
    // nodes of Mat and Graph; neither has inputs, so they add no input boundary nodes.
    std::string text = "#usda 1.0\n"
                       "def Mesh \"Mesh\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n"
                       "    rel material:binding = </Looks/Mat>\n}\n"
                       "def Scope \"Looks\" {\n def Material \"Mat\" {\n"
                       "  token outputs:mtlx:surface.connect = </Looks/Mat/Surface.outputs:out>\n"
                       "  def Shader \"Surface\" {\n"
                       "   uniform token info:id = \"ND_standard_surface_surfaceshader\"\n"
                       "   color3f inputs:base_color.connect = </Looks/Mat/Graph.outputs:color>\n"
                       "   float inputs:specular_roughness = 0.3\n"
                       "   token outputs:out\n  }\n"
                       "  def NodeGraph \"Graph\" {\n"
                       "   color3f outputs:color.connect = </Looks/Mat/Graph/Mix0.outputs:out>\n";
    for (int i = 0; i < chains; ++i) {
        const std::string n = std::to_string(i);
        text += "   def Shader \"Image" + n + "\" {\n    uniform token info:id = \"ND_image_color3\"\n"
                "    asset inputs:file = @texture" + n + ".png@\n    color3f outputs:out\n   }\n";
        text += "   def Shader \"Multiply" + n + "\" {\n    uniform token info:id = \"ND_multiply_color3\"\n"
                "    color3f inputs:in1.connect = </Looks/Mat/Graph/Image" + n + ".outputs:out>\n"
                "    color3f inputs:in2 = (0.5, 0.5, 0.5)\n    color3f outputs:out\n   }\n";
        text += "   def Shader \"Mix" + n + "\" {\n    uniform token info:id = \"ND_mix_color3\"\n"
                "    color3f inputs:fg.connect = </Looks/Mat/Graph/Multiply" + n + ".outputs:out>\n";
        // Each Mix reads the next one as its background, which strings the chains together. The
        // last has no successor: with 16 chains Mix15 gets no bg line, as Mix16 does not exist.
        if (i + 1 < chains) {
            text += "    color3f inputs:bg.connect = </Looks/Mat/Graph/Mix" + std::to_string(i + 1) + ".outputs:out>\n";
        }
        text += "    float inputs:mix = 0.5\n    color3f outputs:out\n   }\n";
    }
    text += "  }\n }\n}\n";
    return text;
}

} // namespace

int main()
{
    using namespace tavik;
    app::PluginPathResolver::Initialize();
    scripting::PythonHost::Get().InitializeInterpreterOnly();
    // The figures below depend on a running interpreter, so a failed start ends the run with exit
    // code 1 rather than printing timings.
    if (!scripting::PythonHost::Get().IsInitialized()) {
        std::fprintf(stderr, "Python did not start: %s\n", scripting::PythonHost::Get().GetStartError().c_str());
        return 1;
    }

    // The editor's first stage imports pxr's Usd modules before anything
    // else; that import is not the registration's.
    Clock::time_point start = Clock::now();
    // The returned stage is dropped; it is made only so that its one-time cost falls outside
    // registerMs.
    usd::Stage::CreateInMemory();
    const double importMs = MillisecondsSince(start);
    start = Clock::now();
    const std::size_t count = usd::sdr::RegisterMaterialXDefinitions();
    const double registerMs = MillisecondsSince(start);
    // Printed after registerMs has been taken, so console output is in neither figure.
    std::printf("importing pxr's Usd modules (the first stage, before registering): %.1f ms\n", importMs);
    start = Clock::now();
    // The result is kept and printed as "[not found]" when null, so that a quick failed lookup is
    // not read as a quick parse.
    const bool found = bool(
        usd::sdr::Registry::GetInstance().GetShaderNodeByIdentifier(pxr::TfToken("ND_standard_surface_surfaceshader")));
    const double firstLookupMs = MillisecondsSince(start);
    std::printf("registering %zu MaterialX definitions: %.1f ms (goal < 150 ms)\n", count, registerMs);
    std::printf("first lookup (standard_surface, parses its definition): %.1f ms%s\n", firstLookupMs,
                found ? "" : " [not found]");

    pxr::SdfLayerRefPtr layer = pxr::SdfLayer::CreateAnonymous(".usda");
    // 16 chains give 3 * 16 + 3 = 51 nodes.
    layer->ImportFromString(NetworkText(16));
    const usd::Stage stage = usd::Stage::Open(layer);
    // The build starts from the mesh, so the timings include finding the material through its
    // binding.
    const pxr::SdfPath mesh("/Mesh");

    // The first build reads each definition's ports once; later builds are
    // what a rebuild after an edit costs.
    start = Clock::now();
    render::graph::GraphModel model;
    ui::materialgraph::BuildMaterialGraph(stage, mesh, {}, model);
    const double firstBuildMs = MillisecondsSince(start);
    std::vector<double> builds;
    for (int i = 0; i < 20; ++i) {
        // Emptied before the clock restarts, so releasing the previous graph is not counted as
        // rebuild time.
        model.Clear();
        start = Clock::now();
        ui::materialgraph::BuildMaterialGraph(stage, mesh, {}, model);
        builds.push_back(MillisecondsSince(start));
    }
    // Sorting puts the best time in front and the median in the middle. With 20 samples, index 20
    // / 2 = 10 is the upper of the two middle values. The first build is not among them, as it
    // also pays for reading the definitions.
    std::sort(builds.begin(), builds.end());
    std::size_t ports = 0;
    for (const auto& node : model.nodes) {
        ports += node.ports.size();
    }
    // The node, port and edge counts come from the last rebuild, which read the same unchanged
    // stage as the others.
    std::printf("material graph of %zu nodes, %zu ports, %zu edges: first build %.1f ms, median %.1f ms "
                "(goal < 20 ms), best %.1f ms\n",
                model.nodes.size(), ports, model.edges.size(), firstBuildMs, builds[builds.size() / 2], builds.front());
    return 0;
}
