// How much the one-trip bulk calls save over a trip per prim: world
// transforms of a flat scene through XformCache, per prim and in one call.
// Prints the times and their ratio; not a test.
#include "services/PluginPathResolver.h"
#include "scripting/PythonHost.h"
#include "usd/Stage.h"
#include "usd/geom/XformCache.h"
#include "usd/geom/Xformable.h"

#include <pxr/gf/vec3d.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Enough prims that per-call overhead dominates; small enough for a second.
constexpr int kPrimCount = 2000;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace

int main()
{
    using namespace tavik;
    app::PluginPathResolver::Initialize();
    scripting::PythonHost::Get().InitializeInterpreterOnly();
    if (!scripting::PythonHost::Get().IsInitialized()) {
        std::fprintf(stderr, "bench: Python did not start: %s\n", scripting::PythonHost::Get().GetStartError().c_str());
        return 1;
    }

    usd::Stage stage = usd::Stage::CreateInMemory();
    pxr::VtArray<pxr::SdfPath> paths;
    std::vector<usd::Prim> prims;
    for (int i = 0; i < kPrimCount; ++i) {
        const pxr::SdfPath path("/X" + std::to_string(i));
        usd::geom::Xform xform = usd::geom::Xform::Define(stage, path);
        xform.AddTranslateOp().Set(pxr::GfVec3d(i, 0, 0));
        paths.push_back(path);
        prims.push_back(xform.GetPrim());
    }

    // The viewport feed starts from paths (a traversal's), so the per-prim
    // way looks each prim up first; the held-prim loop is the lower bound.
    usd::geom::XformCache perPathCache;
    Clock::time_point start = Clock::now();
    double checksum = 0;
    for (const pxr::SdfPath& path : paths) {
        checksum += perPathCache.GetLocalToWorldTransform(stage.GetPrimAtPath(path))[3][0];
    }
    const double perPath = Seconds(start);

    usd::geom::XformCache perPrimCache;
    start = Clock::now();
    for (const usd::Prim& prim : prims) {
        perPrimCache.GetLocalToWorldTransform(prim);
    }
    const double perPrim = Seconds(start);

    usd::geom::XformCache bulkCache;
    start = Clock::now();
    const pxr::VtMatrix4dArray world = bulkCache.GetLocalToWorldTransforms(stage, paths);
    const double bulk = Seconds(start);
    double bulkChecksum = 0;
    for (const pxr::GfMatrix4d& matrix : world) {
        bulkChecksum += matrix[3][0];
    }

    std::printf("world transforms of %d prims: per path %.4f s, per held prim %.4f s, one call %.4f s; "
                "per path / one call %.2fx, per held prim / one call %.2fx (checksums %s)\n",
                kPrimCount, perPath, perPrim, bulk, perPath / bulk, perPrim / bulk,
                checksum == bulkChecksum ? "agree" : "DIFFER");
    return checksum == bulkChecksum ? 0 : 1;
}
