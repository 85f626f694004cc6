// Costs of the access layer against what it wraps, measured in one run:
//  (a) prim lookup plus a float attribute get, median microseconds per call,
//      against the same calls written in plain Python in this process, and
//      the same per step;
//  (b) a 1M-point array into C++ against memcpy of the same bytes;
//  (c) a 100k-prim traversal (path and type name of each) against the same
//      traversal written in plain Python in this process.
#include "scripting/PythonHost.h"
#include "usd/Stage.h"
#include "usd/StageCache.h"

#include <pxr/gf/vec3f.h>
#include <pxr/sdf/attributeSpec.h>
#include <pxr/sdf/changeBlock.h>
#include <pxr/sdf/layer.h>
#include <pxr/sdf/primSpec.h>
#include <pxr/sdf/schema.h>
#include <pxr/sdf/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace pxr;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes its own copy, so sorting leaves the caller's order alone. The list must not be empty. An
// even count gives the upper of the two middle values: 2000 samples yield index 1000, the same
// element the Python snippets pick with len(times) // 2, so both sides are compared alike.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A flat-ish stage of `count` prims written natively: /Root/G<i>/P<j>.
SdfLayerRefPtr BuildLayer(int count)
{
    SdfLayerRefPtr layer = SdfLayer::CreateAnonymous("bench.usda");
    // Holds change notification back until the function returns, so that authoring 100,000 prims
    // one by one does not send a round of notices for each spec.
    SdfChangeBlock block;
    SdfPrimSpecHandle root = SdfPrimSpec::New(layer, "Root", SdfSpecifierDef, "Xform");
    const int perGroup = 100;
    // A count of 100000 gives G0 to G999 with 100 prims each. A count that is not a multiple of
    // 100 leaves the last group short: 250 gives groups of 100, 100 and 50.
    for (int g = 0; g * perGroup < count; ++g) {
        SdfPrimSpecHandle group = SdfPrimSpec::New(root, "G" + std::to_string(g), SdfSpecifierDef, "Xform");
        for (int i = 0; i < perGroup && g * perGroup + i < count; ++i) {
            SdfPrimSpecHandle prim = SdfPrimSpec::New(group, "P" + std::to_string(i), SdfSpecifierDef, "Sphere");
            SdfAttributeSpecHandle size = SdfAttributeSpec::New(prim, "size", SdfValueTypeNames->Float);
            // The value is the prim's index within its group, so P7 holds 7 in each group that has
            // one.
            size->SetDefaultValue(VtValue(float(i)));
        }
    }
    return layer;
}

} // namespace

int main()
{
    // The interpreter has to be up before the first stage call, because the timings below run
    // Python snippets in this same process against the same stage.
    tavik::scripting::PythonHost::Get().InitializeInterpreterOnly();
    if (!tavik::scripting::PythonHost::Get().IsInitialized()) {
        std::fprintf(stderr, "benchmark: %s\n", tavik::scripting::PythonHost::Get().GetStartError().c_str());
        return 1;
    }
    SdfLayerRefPtr layer = BuildLayer(100000);
    tavik::usd::Stage stage = tavik::usd::Stage::Open(layer);

    // (a) lookup + get
    std::vector<double> perCall;
    // Collects something from the timed reads and feeds the exit code at the end, so the optimiser
    // cannot drop those reads as unused.
    float sink = 0;
    for (int i = 0; i < 2000; ++i) {
        // Step 1234 reads /Root/G234/P34. Steps 0 to 999 each reach a different group, and the
        // second thousand repeats the same prims. The path is built before the clock starts, here
        // and in the Python loop, so string formatting and path parsing are not counted.
        const SdfPath path("/Root/G" + std::to_string(i % 1000) + "/P" + std::to_string(i % 100));
        const auto start = Clock::now();
        float value = 0;
        stage.GetPrimAtPath(path).GetAttribute(TfToken("size")).Get(&value);
        perCall.push_back(Seconds(start) * 1e6);
        sink += value;
    }
    // The cache is how the snippets get at this stage: its id is written into their source as a
    // plain number, and Find turns it back into the stage already open here, so both sides read
    // the same composed scene.
    tavik::usd::StageCache cache = tavik::usd::utils::StageCache::Get();
    const long id = cache.Insert(stage).ToLongInt();
    const tavik::scripting::RunResult lookups = tavik::scripting::PythonHost::Get().Run(
        "import time\n"
        "from pxr import Sdf, Usd, UsdUtils\n"
        "stage = UsdUtils.StageCache.Get().Find(Usd.StageCache.Id.FromLongInt(" + std::to_string(id) + "))\n"
        "times = []\n"
        "for i in range(2000):\n"
        "    path = Sdf.Path('/Root/G%d/P%d' % (i % 1000, i % 100))\n"
        "    start = time.perf_counter()\n"
        "    value = stage.GetPrimAtPath(path).GetAttribute('size').Get()\n"
        "    times.append(time.perf_counter() - start)\n"
        "times.sort()\n"
        "print(times[len(times) // 2] * 1e6)\n",
        "lookup.py");
    // The snippet prints one number, read from the first output entry. If it failed or printed
    // nothing the time stays 0, and the ratio below prints as 0 instead of dividing by it.
    const double python = lookups.ok && !lookups.output.empty() ? std::stod(lookups.output[0].text) : 0.0;
    std::printf("(a) prim lookup + float get: median %.2f us per call; plain Python %.2f us; ratio %.2f "
                "(goal <= 1.2)\n",
                Median(perCall), python, python > 0.0 ? Median(perCall) / python : 0.0);

    // (a') the same per step, to show where a gap comes from
    {
        // Prim, attribute, path and name are made once outside the timers, so each step below
        // times a single call and not the lookups that lead to it.
        tavik::usd::Prim prim = stage.GetPrimAtPath(SdfPath("/Root/G1/P1"));
        tavik::usd::Attribute size = prim.GetAttribute(TfToken("size"));
        const SdfPath path("/Root/G1/P1");
        const TfToken name("size");
        // Runs one step 2000 times and returns its median in microseconds; the Python median()
        // below follows the same scheme, though each of its samples also includes calling a
        // lambda.
        auto perStep = [&](auto&& step) {
            std::vector<double> times;
            for (int i = 0; i < 2000; ++i) {
                const auto start = Clock::now();
                step();
                times.push_back(Seconds(start) * 1e6);
            }
            return Median(times);
        };
        const double lookup = perStep([&] { (void)stage.GetPrimAtPath(path); });
        const double attribute = perStep([&] { (void)prim.GetAttribute(name); });
        const double get = perStep([&] {
            float value = 0;
            size.Get(&value);
            sink += value;
        });
        const double typeName = perStep([&] { (void)size.GetTypeName(); });
        const tavik::scripting::RunResult steps = tavik::scripting::PythonHost::Get().Run(
            "import time\n"
            "from pxr import Sdf, Usd, UsdUtils\n"
            "stage = UsdUtils.StageCache.Get().Find(Usd.StageCache.Id.FromLongInt(" + std::to_string(id) + "))\n"
            "path = Sdf.Path('/Root/G1/P1')\n"
            "prim = stage.GetPrimAtPath(path)\n"
            "size = prim.GetAttribute('size')\n"
            "def median(step):\n"
            "    times = []\n"
            "    for i in range(2000):\n"
            "        start = time.perf_counter()\n"
            "        step()\n"
            "        times.append(time.perf_counter() - start)\n"
            "    times.sort()\n"
            "    return times[len(times) // 2] * 1e6\n"
            "print(median(lambda: stage.GetPrimAtPath(path)), median(lambda: prim.GetAttribute('size')),\n"
            "      median(lambda: size.Get()), median(lambda: size.GetTypeName()))\n",
            "steps.py");
        // The snippet prints its four medians on one line, separated by spaces, in the order
        // lookup, attribute, get, type name. The zeros remain for whatever could not be read.
        double py[4] = {0, 0, 0, 0};
        if (steps.ok && !steps.output.empty()) {
            std::sscanf(steps.output[0].text.c_str(), "%lf %lf %lf %lf", &py[0], &py[1], &py[2], &py[3]);
        }
        std::printf("(a') per step, layer / plain Python (us): GetPrimAtPath %.2f / %.2f; GetAttribute %.2f / %.2f; "
                    "float Get %.2f / %.2f; GetTypeName %.2f / %.2f\n",
                    lookup, py[0], attribute, py[1], get, py[2], typeName, py[3]);
    }

    // (b) 1M points
    tavik::usd::Prim mesh = stage.DefinePrim(SdfPath("/Mesh"), TfToken("Mesh"));
    // One million points of three 4-byte floats make the 12 MB that the memcpy below moves.
    VtVec3fArray points(1000000);
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i] = GfVec3f(float(i), 0.5f, -float(i));
    }
    mesh.GetAttribute(TfToken("points")).Set(points);
    std::vector<double> getTimes;
    std::vector<double> copyTimes;
    // Allocated once, ahead of the loop, so the memcpy timing holds no allocation.
    std::vector<GfVec3f> copy(points.size());
    for (int i = 0; i < 9; ++i) {
        auto start = Clock::now();
        // A fresh array each round means no earlier result is reused as the destination. The
        // attribute lookup is inside the timed span too, but is small beside a million points.
        VtVec3fArray read;
        mesh.GetAttribute(TfToken("points")).Get(&read);
        getTimes.push_back(Seconds(start));
        sink += read.cdata()[read.size() - 1][0];
        start = Clock::now();
        std::memcpy(copy.data(), points.cdata(), points.size() * sizeof(GfVec3f));
        copyTimes.push_back(Seconds(start));
        // Reads a different element each round, so the copied data counts as used.
        sink += copy[i][0];
    }
    std::printf("(b) 1M Vec3f points into C++: %.3f ms; memcpy of 12 MB: %.3f ms; ratio %.3f\n",
                Median(getTimes) * 1e3, Median(copyTimes) * 1e3, Median(getTimes) / Median(copyTimes));

    // (c) traversal
    std::vector<double> layerTimes;
    std::vector<double> pythonTimes;
    std::size_t count = 0;
    // Layer and Python runs alternate, so a slow spell on the machine is likelier to touch both;
    // the median of three is the middle run.
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const tavik::usd::Stage::PathsAndTypes all = stage.TraversePathsAndTypes();
        layerTimes.push_back(Seconds(start));
        // The stage now holds 101,002 prims: Root, 1000 groups, 100,000 spheres and the Mesh
        // defined for (b).
        count = all.paths.size();
        const tavik::scripting::RunResult run = tavik::scripting::PythonHost::Get().Run(
            "import time\n"
            "from pxr import Usd, UsdUtils\n"
            "stage = UsdUtils.StageCache.Get().Find(Usd.StageCache.Id.FromLongInt(" + std::to_string(id) + "))\n"
            "start = time.perf_counter()\n"
            "items = [(p.GetPath(), p.GetTypeName()) for p in stage.Traverse()]\n"
            "print(time.perf_counter() - start)\n",
            "traverse.py");
        pythonTimes.push_back(run.ok && !run.output.empty() ? std::stod(run.output[0].text) : 0.0);
    }
    std::printf("(c) traversal of %zu prims: layer %.3f s; plain Python %.3f s; ratio %.2f\n", count,
                Median(layerTimes), Median(pythonTimes), Median(layerTimes) / Median(pythonTimes));
    // Empties the whole process-wide cache, not just the entry made here, so it no longer holds
    // the stage when main returns.
    cache.Clear();
    // Each value added to sink is zero or more, so 0 is the expected result; the comparison is
    // there to make the exit code depend on the sum.
    return sink == -1.0f ? 2 : 0;
}
