#pragma once

#include "scripting/ScriptingTypes.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

typedef struct _object PyObject;
typedef struct _ts PyThreadState;

namespace tavik::scripting {

// The one process-wide owner of the embedded CPython. The application shell
// calls Initialize once on the UI thread, after the USD plug-in search path
// is registered and before anything else uses Python or Usd (the editor's USD
// access layer reaches Usd through this interpreter); Shutdown at exit. The
// interpreter is never finalised.
//
// GIL: held only while Python code runs. Initialize releases it at its end;
// every later entry into Python, on any thread, takes it with
// PyGILState_Ensure around exactly one call.
class PythonHost final {
public:
    static PythonHost& Get();

    PythonHost(const PythonHost&) = delete;
    PythonHost& operator=(const PythonHost&) = delete;

    // Starts the interpreter in an isolated configuration (home
    // PythonHomeDirectory(), program PythonExecutable()), evaluates the
    // bootstrap and calls its _setup with PxrPythonDirectory(). Does nothing
    // when already initialised or when an interpreter already runs in the
    // process. Python failures are logged and recorded (GetStartError),
    // never thrown; a home path that is not valid UTF-8 throws the
    // file-system conversion error.
    void Initialize();

    // Runs `source` under the name `filename` as the script's __main__ and
    // returns its merged output. UI thread; synchronous.
    RunResult Run(const std::string& source, const std::string& filename);

    // Joins the venv-creation thread when one runs. Python is not finalised.
    void Shutdown();

    // True once the interpreter, the bootstrap and _setup have succeeded.
    bool IsInitialized() const { return _initialized; }

    std::string GetVenvMessage() const;
    std::filesystem::path GetVenvDirectory() const;
    VenvState GetVenvState() const { return _venvState.load(); }
    const std::string& GetStartError() const { return _startError; }

private:
    PythonHost() = default;
    ~PythonHost() = default;

    void _SetVenvStatus(VenvState state, std::filesystem::path directory, std::string message);

    bool _initialized = false;
    std::string _startError;
    PyThreadState* _mainThreadState = nullptr;
    PyObject* _bootstrapGlobals = nullptr;
    std::atomic<VenvState> _venvState{VenvState::Unavailable};
    mutable std::mutex _venvMutex;
    std::filesystem::path _venvDirectory;
    std::string _venvMessage;
    std::thread _venvThread;
};

// The pending Python exception as "<type name>: <str()>" (the type name alone
// when str() raises; "unknown Python error" when none is pending). Clears it.
// GIL held.
std::string FormatPythonError();

// UTF-8 text of a Python str; empty for null or another type (any conversion
// error is cleared). GIL held.
std::string PythonStringToUtf8(PyObject* object);

// The path's text in UTF-8, for messages and for handing paths to Python.
std::string PathToUtf8(const std::filesystem::path& path);

} // namespace tavik::scripting
