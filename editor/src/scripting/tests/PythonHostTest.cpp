// The embedded interpreter as the scripting panel and the USD layer see it:
// one host per process, so the case that runs before Initialize comes first.
#include "scripting/PythonHost.h"

#include "services/FileLocations.h"
#include "testsupport/LogRecorder.h"
#include "testsupport/RunProcess.h"
#include "testsupport/TempDirectory.h"

#include <Python.h>

#include <gtest/gtest.h>

#include <fstream>

namespace tavik::scripting {
namespace {

RunResult RunScript(const std::string& source, const std::string& filename = "<test>")
{
    return PythonHost::Get().Run(source, filename);
}

// Flattens a result into one string with "O:" or "E:" before each chunk, so a single comparison
// checks text, stream and chunk borders. Text written in several calls but merged into one chunk
// shows only one prefix.
std::string Output(const RunResult& result)
{
    std::string text;
    for (const OutputChunk& chunk : result.output) {
        text += (chunk.isError ? "E:" : "O:") + chunk.text;
    }
    return text;
}

// A plain TEST and not a TEST_F, because the fixture below starts the interpreter, and after that
// this state cannot be reached again in the process.
TEST(PythonHostBeforeStart, RunReportsPythonIsNotAvailable)
{
    const RunResult result = RunScript("print(1)");
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.output.size(), 1u);
    EXPECT_EQ(result.output[0].isError, 1);
    EXPECT_EQ(result.output[0].text, "Python is not available\n");
    EXPECT_EQ(result.seconds, 0.0);
}

// Starts the interpreter once for the whole suite and keeps what that start logged. The log has to
// be static because SetUpTestSuite runs before any fixture object exists, and each test gets an
// object of its own.
class PythonHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testing::LogRecorder log;
        PythonHost::Get().InitializeInterpreterOnly();
        _startLog = log.Take();
    }
    static inline std::vector<logging::LogEntry> _startLog;
};

TEST_F(PythonHostTest, StartsOnceAndLogsTheRunningVersion)
{
    ASSERT_TRUE(PythonHost::Get().IsInitialized()) << PythonHost::Get().GetStartError();
    // Fatal on mismatch, because the entry at index 0 is read next.
    ASSERT_EQ(_startLog.size(), 1u);
    // PY_VERSION comes from the headers this test is compiled with, so the comparison also fails
    // when the logged version belongs to a different Python.
    const std::string expected = std::string("Python ") + PY_VERSION + " started (home " +
                                 PathToUtf8(app::PythonHomeDirectory()) + ")";
    EXPECT_EQ(_startLog[0].text, expected);

    // Neither call starts anything again, nor the full one a venv.
    testing::LogRecorder log;
    PythonHost::Get().InitializeInterpreterOnly();
    PythonHost::Get().Initialize();
    EXPECT_TRUE(log.Take().empty());
    // A full Initialize that did its work would leave Creating, Active or Failed here; Unavailable
    // shows that it returned early.
    EXPECT_EQ(PythonHost::Get().GetVenvState(), VenvState::Unavailable);
}

// Taking dirname twice turns ".../pxr/__init__.py" into the folder that holds the package. That
// shows pxr is really imported from the first path entry and not merely that the entry is present.
// The three printed lines reach one stream and form one chunk, hence the single "O:".
TEST_F(PythonHostTest, SetupPutsTheEditorsPxrFirstAndDropsMachineSettings)
{
    const RunResult result = RunScript("import sys, os\n"
                                       "print(sys.path[0])\n"
                                       "print('PYTHONHOME' in os.environ, 'PYTHONPATH' in os.environ)\n"
                                       "import pxr\n"
                                       "print(os.path.dirname(os.path.dirname(pxr.__file__)))\n");
    ASSERT_TRUE(result.ok) << Output(result);
    const std::string pxrDir = PathToUtf8(app::PxrPythonDirectory());
    EXPECT_EQ(Output(result), "O:" + pxrDir + "\nFalse False\n" + pxrDir + "\n");
}

// 'a' and 'b' join into one chunk, 'c' on the other stream opens a second, and 'd' with its
// newline opens a third although standard output was used before. Merging per stream over the
// whole run would give two chunks and lose the order.
TEST_F(PythonHostTest, OutputIsMergedPerStreamInWriteOrder)
{
    const RunResult result = RunScript("import sys\n"
                                       "sys.stdout.write('a')\nsys.stdout.write('b')\nsys.stderr.write('c')\n"
                                       "print('d')\n");
    EXPECT_TRUE(result.ok);
    ASSERT_EQ(result.output.size(), 3u);
    EXPECT_EQ(Output(result), "O:abE:cO:d\n");
    EXPECT_GT(result.seconds, 0.0);
    // A run without output gives no chunks at all, not one empty chunk.
    EXPECT_TRUE(RunScript("x = 1").output.empty());
}

// Only a code of None or 0 counts as success; a number or a text fails and is reported as one
// "SystemExit:" line without a traceback.
TEST_F(PythonHostTest, ExitCodesDecideSuccess)
{
    struct Case {
        const char* source;
        bool ok;
        const char* output;
    };
    const Case cases[] = {
        {"import sys; sys.exit()", true, ""},
        {"import sys; sys.exit(0)", true, ""},
        {"import sys; sys.exit(3)", false, "E:SystemExit: 3\n"},
        {"import sys; sys.exit('bye')", false, "E:SystemExit: bye\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = RunScript(c.source);
        EXPECT_EQ(result.ok, c.ok) << c.source;
        EXPECT_EQ(Output(result), c.output) << c.source;
    }
}

TEST_F(PythonHostTest, ErrorsBecomeTracebacksThatStartAtTheScript)
{
    // The source does not compile, so nothing of it runs and the error is the only chunk.
    const RunResult syntax = RunScript("def broken(:\n", "script.py");
    EXPECT_FALSE(syntax.ok);
    ASSERT_EQ(syntax.output.size(), 1u);
    EXPECT_NE(syntax.output[0].text.find("SyntaxError"), std::string::npos) << syntax.output[0].text;
    EXPECT_EQ(syntax.output[0].text.find("tavik-bootstrap"), std::string::npos) << syntax.output[0].text;

    const RunResult raised = RunScript("print('before')\nraise ValueError('boom')\n", "raiser.py");
    EXPECT_FALSE(raised.ok);
    ASSERT_EQ(raised.output.size(), 2u);
    // rfind with position 0 tests for a prefix: the first frame listed must be the script's own,
    // at the line of the raise, with no frame of the host above it.
    EXPECT_EQ(raised.output[1].text.rfind("Traceback (most recent call last):\n  File \"raiser.py\", line 2", 0), 0u)
        << raised.output[1].text;
    EXPECT_NE(raised.output[1].text.find("ValueError: boom\n"), std::string::npos);
    EXPECT_EQ(raised.output[1].text.find("tavik-bootstrap"), std::string::npos);
}

TEST_F(PythonHostTest, ScriptFolderIsOnThePathOnlyDuringItsRun)
{
    testing::TempDirectory folder;
    const std::filesystem::path script = folder.Path() / "saved.py";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the runs. The file must exist, since a name without a file leaves the path alone, as
    // the last check shows.
    std::ofstream(script) << "import sys\nprint(sys.path[0])\n";
    const std::string scriptText = PathToUtf8(script);
    const std::string lengthBefore = Output(RunScript("import sys; print(len(sys.path))"));
    // Two runs, so that an entry left behind by the first would add up; the length check after the
    // loop would then differ from lengthBefore.
    for (int run = 0; run < 2; ++run) {
        const RunResult result = RunScript("import sys\nprint(sys.path[0])\n", scriptText);
        EXPECT_EQ(Output(result), "O:" + PathToUtf8(folder.Path()) + "\n");
    }
    EXPECT_EQ(Output(RunScript("import sys; print(len(sys.path))")), lengthBefore);
    // An unsaved script's name names no file: the path is left alone.
    EXPECT_EQ(Output(RunScript("import sys; print(len(sys.path))", "/nonexistent/unsaved.py")), lengthBefore);
}

// A byte that is not valid UTF-8 becomes the lone surrogate U+DC00 plus the byte, so 0xff arrives
// as U+DCFF. The script prints the repr, which escapes the surrogate, because the raw character
// could not be encoded as UTF-8 for output.
TEST_F(PythonHostTest, ScriptNamesAndSourcesThatAreNotUtf8PassAsSurrogates)
{
    const RunResult named = RunScript("print(repr(__file__))\n", "bad\xff.py");
    EXPECT_TRUE(named.ok) << Output(named);
    EXPECT_EQ(Output(named), "O:'bad\\udcff.py'\n");
    // The byte reaches Python; compiling it is the script's own error.
    const RunResult source = RunScript("# \xfe comment\n");
    EXPECT_FALSE(source.ok);
    EXPECT_EQ(Output(source).rfind("E:UnicodeEncodeError: 'utf-8' codec can't encode character '\\udcfe'", 0), 0u)
        << Output(source);
}

// The first run binds a global; if the second ran in the same namespace it would print True.
TEST_F(PythonHostTest, EachRunHasAFreshMainAndTheCallersMainComesBack)
{
    ASSERT_TRUE(RunScript("leftover = 1").ok);
    const RunResult result = RunScript("print('leftover' in globals(), __name__)\n");
    EXPECT_EQ(Output(result), "O:False __main__\n");
}

TEST_F(PythonHostTest, FormatPythonErrorNamesTypeAndMessage)
{
    // The host gives up the GIL at the end of its start, so this test must take it before calling
    // the C API directly, and must hold it until the last reference is dropped.
    const PyGILState_STATE gil = PyGILState_Ensure();
    EXPECT_EQ(FormatPythonError(), "unknown Python error");
    PyErr_SetString(PyExc_KeyError, "missing");
    // str() of a KeyError with one argument is the repr of that argument, which is where the inner
    // quotes come from.
    EXPECT_EQ(FormatPythonError(), "KeyError: 'missing'");
    EXPECT_EQ(PyErr_Occurred(), nullptr);
    PyObject* globals = PyDict_New();
    // The class statement and the name Exception are looked up in the builtins. PyEval_GetBuiltins
    // returns a borrowed reference, so there is nothing to release for it.
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* ran = PyRun_String("class Unprintable(Exception):\n"
                                 "    def __str__(self):\n"
                                 "        raise RuntimeError('no')\n"
                                 "raise Unprintable()\n",
                                 Py_file_input, globals, globals);
    EXPECT_EQ(ran, nullptr);
    // Formatting calls __str__, which raises in turn; the result falls back to the type name, and
    // the check below makes sure the second exception is not left pending.
    EXPECT_EQ(FormatPythonError(), "Unprintable");
    EXPECT_EQ(PyErr_Occurred(), nullptr);
    Py_DECREF(globals);
    PyGILState_Release(gil);
}

TEST_F(PythonHostTest, ShutdownWithoutVenvThreadReturns)
{
    PythonHost::Get().Shutdown();
    // Shutdown does not finalise Python, so scripts still run afterwards and tests placed after
    // this one are not affected.
    EXPECT_TRUE(RunScript("pass").ok);
}

} // namespace
} // namespace tavik::scripting

namespace tavik::scripting {
namespace {

// A copy of the probe in a folder without an interpreter home cannot start
// Python; the failure is recorded, logged and answered by Run.
TEST(PythonHostStartFailure, MissingHomeIsReportedNotThrown)
{
    testing::TempDirectory folder;
    const std::filesystem::path probe = folder.Path() / "probe";
    std::filesystem::copy_file(TAVIK_PYTHON_HOST_PROBE, probe);
    // The home is expected in "python" beside the copied program, a folder that was never made, so
    // the start must fail there.
    const testing::ProcessResult run = testing::RunProcess({probe.string()}, {"HOME=" + folder.Path().string()});
    // Exit code 0 shows that the probe reached its end: an exception escaping main would have
    // aborted it.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string error = "Python failed to start (home " + (folder.Path() / "python").string() + "): ";
    // One search covers three consecutive lines of the probe, and state 0 is
    // VenvState::Unavailable. The reason after the colon is Python's own text and is left
    // unchecked.
    EXPECT_NE(run.out.find("initialized=0\nstate=0\nmessage=" + error), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("chunk1=" + error), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("[error] " + error), std::string::npos) << run.err;
}

} // namespace
} // namespace tavik::scripting
