#pragma once

#include "scripting/ScriptingTypes.h"
#include "scripting/VirtualEnvironment.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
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
    // bootstrap and calls its _setup with PxrPythonDirectory(), then
    // activates the configured venv, else the default one, which is created
    // or updated on a background thread when it is missing, incomplete or
    // made elsewhere: the venv state is Creating, Active or Failed when it
    // returns (unless Python failed). Does nothing when already initialised
    // or when an interpreter already runs in the process. Python failures are
    // logged and recorded (GetStartError), never thrown; a home path that is
    // not valid UTF-8 throws the file-system conversion error.
    void Initialize();
    // Initialize without the venv, for code that only needs the interpreter
    // (the USD layer's tests and benchmarks), so the user's venvs are left
    // alone; a later Initialize does nothing.
    void InitializeInterpreterOnly();

    // Runs `source` under the name `filename` as the script's __main__ and
    // returns its merged output. UI thread; synchronous. Hands over a
    // finished venv creation first (PollVenvCreation).
    RunResult Run(const std::string& source, const std::string& filename);

    // Main thread, every main-loop turn: when the creation thread has made the
    // default venv, activates it here, so that the process environment
    // (PATH, VIRTUAL_ENV) only ever changes on the main thread. Cheap when
    // there is nothing to hand over.
    void PollVenvCreation();
    // True while a made default venv waits for PollVenvCreation.
    bool IsVenvHandoverPending() const { return _venvHandoverPending.load(); }

    // Waits up to `wait` for a running venv creation, then joins it, or leaves
    // it running detached (logged) so that closing the editor never hangs;
    // an unfinished default venv has no marker and is made again next time.
    // Python is not finalised.
    void Shutdown(std::chrono::milliseconds wait = std::chrono::seconds(5));

    // True once the interpreter, the bootstrap and _setup have succeeded.
    bool IsInitialized() const { return _initialized; }

    std::string GetVenvMessage() const;
    std::filesystem::path GetVenvDirectory() const;
    VenvState GetVenvState() const { return _venvState.load(); }
    const std::string& GetStartError() const { return _startError; }

private:
    PythonHost() = default;
    ~PythonHost();

    // True when the interpreter, the bootstrap and _setup started in this call.
    bool _StartInterpreter();
    void _SetVenvStatus(VenvState state, std::filesystem::path directory, std::string message);

    // GIL taken and released here; UI thread.
    bool _ActivateVenv(const VenvInfo& info, std::string& error);
    void _ActivateConfiguredVenv();
    void _CreateDefaultVenvAsync(const std::filesystem::path& directory, bool update);
    // The creation thread: makes and checks the venv, then leaves the
    // activation to PollVenvCreation.
    void _CreateDefaultVenv(const std::filesystem::path& directory, bool update);
    void _FinishDefaultVenv(const VenvInfo& info, const std::string& note);

    bool _initialized = false;
    std::string _startError;
    PyThreadState* _mainThreadState = nullptr;
    PyObject* _bootstrapGlobals = nullptr;
    std::atomic<VenvState> _venvState{VenvState::Unavailable};
    mutable std::mutex _venvMutex;
    std::filesystem::path _venvDirectory;
    std::string _venvMessage;
    std::thread _venvThread;
    // Set by the creation thread as its last step.
    std::atomic<bool> _venvThreadDone{false};
    // A made and checked default venv waiting for the main thread, with the
    // note of its creation; guarded by _venvMutex.
    std::atomic<bool> _venvHandoverPending{false};
    std::optional<VenvInfo> _venvReady;
    std::string _venvReadyNote;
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
