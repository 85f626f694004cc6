// The embedded interpreter: usd-core's Usd inside the editor's Python host,
// sharing stages with C++ through OpenUSD's stage cache.
#include "scripting/PythonHost.h"
#include "usd/StageCache.h"

#include <Python.h>

#include <gtest/gtest.h>

namespace {

// Runs a script in the host and joins its output chunks in order, without separating the streams.
// A failed run is recorded as a test failure with the output as its message, but the text is still
// returned, so callers must cope with unexpected content.
std::string RunScript(const std::string& source)
{
    const tavik::scripting::RunResult run = tavik::scripting::PythonHost::Get().Run(source, "check.py");
    std::string text;
    for (const tavik::scripting::OutputChunk& chunk : run.output) {
        text += chunk.text;
    }
    EXPECT_TRUE(run.ok) << text;
    return text;
}

} // namespace

TEST(Python, UsdStagesAreSharedBetweenPythonAndCpp)
{
    tavik::scripting::PythonHost::Get().InitializeInterpreterOnly();
    ASSERT_TRUE(tavik::scripting::PythonHost::Get().IsInitialized());

    // The stage cache holds the stage after the script ends, and the printed id is the only link
    // to it. The script also checks that the running interpreter has the version of the Python
    // headers used to build this test.
    const std::string id = RunScript("import sys\n"
                               "from pxr import Usd, UsdGeom, UsdUtils\n"
                               "stage = Usd.Stage.CreateInMemory('fromPython.usda')\n"
                               "UsdGeom.Mesh.Define(stage, '/Made/InPython')\n"
                               "print(UsdUtils.StageCache.Get().Insert(stage).ToLongInt(), end='')\n"
                               "print(sys.version_info[:2] == (" + std::to_string(PY_MAJOR_VERSION) + ", " +
                               std::to_string(PY_MINOR_VERSION) + "), file=sys.stderr, end='')\n");
    ASSERT_FALSE(id.empty());
    // The number and the version verdict arrive as one string: "12True" splits into "12" and
    // "True". A mismatch gives "12False", which splits into "12F" and "alse" and fails the
    // comparison.
    const std::string number = id.substr(0, id.size() - 4);
    EXPECT_EQ(id.substr(id.size() - 4), "True");

    tavik::usd::StageCache cache = tavik::usd::utils::StageCache::Get();
    tavik::usd::Stage stage = cache.Find(tavik::usd::StageCache::Id::FromLongInt(std::stol(number)));
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage.GetPrimAtPath(pxr::SdfPath("/Made/InPython")).GetTypeName(), pxr::TfToken("Mesh"));

    // Now the other direction: a prim defined here must be visible to a second script that finds
    // the stage by the same id.
    stage.DefinePrim(pxr::SdfPath("/Made/InCpp"), pxr::TfToken("Sphere"));
    EXPECT_EQ(RunScript("from pxr import Usd, UsdUtils\n"
                  "stage = UsdUtils.StageCache.Get().Find(Usd.StageCache.Id.FromLongInt(" + number + "))\n"
                  "print(stage.GetPrimAtPath('/Made/InCpp').GetTypeName())\n"),
              "Sphere\n");
    // The cache is shared by the whole process, so the stage would otherwise stay alive in it
    // after this test.
    cache.Clear();
}
