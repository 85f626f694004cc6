// The embedded interpreter: an isolated CPython that finds the venv's OpenUSD
// bindings and authors a layer through them.
#include <Python.h>

#include <gtest/gtest.h>

namespace {

const char* kScript = R"(
from pxr import Sdf, Tf
layer = Sdf.Layer.CreateAnonymous('embedded.usda')
prim = Sdf.PrimSpec(layer.pseudoRoot, 'World', Sdf.SpecifierDef, 'Xform')
result = layer.GetPrimAtPath('/World').typeName
)";

} // namespace

TEST(Python, EmbeddedInterpreterUsesOpenUsdBindings)
{
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    ASSERT_FALSE(PyStatus_Exception(PyConfig_SetBytesString(&config, &config.home, TAVIK_PYTHON_HOME)));
    config.module_search_paths_set = 0;
    PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    ASSERT_FALSE(PyStatus_Exception(status)) << (status.err_msg ? status.err_msg : "");

    PyObject* sysPath = PySys_GetObject("path");
    ASSERT_NE(sysPath, nullptr);
    PyObject* pxrDir = PyUnicode_FromString(TAVIK_PXR_PYTHON_DIR);
    PyList_Insert(sysPath, 0, pxrDir);
    Py_DECREF(pxrDir);

    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* ran = PyRun_String(kScript, Py_file_input, globals, globals);
    if (!ran) {
        PyErr_Print();
    }
    ASSERT_NE(ran, nullptr);
    Py_DECREF(ran);
    PyObject* result = PyDict_GetItemString(globals, "result");
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(PyUnicode_AsUTF8(result), "Xform");
    PyObject* version = PySys_GetObject("version_info");
    EXPECT_EQ(PyLong_AsLong(PyTuple_GetItem(version, 0)), PY_MAJOR_VERSION);
    Py_DECREF(globals);
    EXPECT_EQ(Py_FinalizeEx(), 0);
}
