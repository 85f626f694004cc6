// Handles give their Python reference back without taking the interpreter's
// lock themselves: a prim's last copy leaves it to the next call, a stage's
// goes at once (it owns its layers).
#include "usd/Stage.h"
#include "usd/tests/UsdTestEnvironment.h"

#include <pxr/sdf/layer.h>
#include <pxr/tf/pySafePython.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tavik::usd {
namespace {

using pxr::SdfPath;
using pxr::TfToken;

// Runs `fn` with the GIL held, from a thread that does not hold it.
template <class F>
auto WithGil(F&& fn)
{
    const PyGILState_STATE state = PyGILState_Ensure();
    auto result = fn();
    PyGILState_Release(state);
    return result;
}

TEST(HandleRelease, APrimsLastCopyIsGivenBackByTheNextCall)
{
    Stage stage = Stage::CreateInMemory();
    stage.DefinePrim(SdfPath("/A"), TfToken("Xform"));
    Prim prim = stage.GetPrimAtPath(SdfPath("/A"));
    PyObject* object = prim.GetPythonObject().Pointer();
    ASSERT_NE(object, nullptr);
    // A reference of the test's own keeps the object observable.
    const Py_ssize_t held = WithGil([&] {
        Py_INCREF(object);
        return Py_REFCNT(object);
    });

    // Copies made and dropped on other threads, none of which holds the GIL.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([copy = prim] {
            std::vector<Prim> more(100, copy);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    prim = Prim();
    EXPECT_EQ(WithGil([&] { return Py_REFCNT(object); }), held) << "given back before the next call";

    EXPECT_TRUE(stage.GetPrimAtPath(SdfPath("/A")).IsValid());
    EXPECT_EQ(WithGil([&] { return Py_REFCNT(object); }), held - 1) << "the next call gives the reference back";
    WithGil([&] {
        Py_DECREF(object);
        return 0;
    });
}

TEST(HandleRelease, AStagesLastHandleReleasesItAtOnce)
{
    pxr::SdfLayerHandle root;
    {
        Stage stage = Stage::CreateInMemory();
        root = stage.GetRootLayer();
        Stage copy = stage;
        ASSERT_TRUE(root);
    }
    // No call of the layer in between: the stage and its root layer are gone.
    EXPECT_FALSE(root);
}

} // namespace
} // namespace tavik::usd
