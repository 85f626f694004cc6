/*
 * Embeds CPython in the editor, runs scripts in it and keeps a venv active for them. Initialize
 * starts the interpreter, evaluates the bootstrap source and releases the GIL; it then activates
 * the configured venv, or falls back to the default one. A missing or outdated default venv is
 * built on a worker thread, which leaves its result under _venvMutex for PollVenvCreation to pick
 * up and activate. Run polls first, then calls _run and turns its chunks into a RunResult. Each
 * call into Python after start-up takes the GIL through PyGILState_Ensure.
 */
#include "scripting/PythonHost.h"

#include "services/FileLocations.h"
#include "services/Identity.h"
#include "services/ProgramSearchPath.h"
#include "logging/Logger.h"
#include "scripting/BootstrapModule.h"
#include "scripting/PythonException.h"

#include <Python.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <system_error>

namespace tavik::scripting {

namespace {

using logging::LogLevel;
using logging::Logger;

std::wstring Utf8ToWide(const std::string& text)
{
    // Throws std::filesystem::filesystem_error-like conversion errors for
    // text that is not UTF-8, which Initialize lets through to the shell.
    return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}

// New reference to the result of calling bootstrap function `name`, or null
// with `error` set. GIL held.
PyObject* CallBootstrapFunction(PyObject* globals, const char* name,
                                std::initializer_list<const std::string*> arguments, std::string& error)
{
    // A borrowed reference, so it is not released here. The lookup reports a missing key without
    // raising, which is why the message is written by hand.
    PyObject* function = PyDict_GetItemString(globals, name);
    if (function == nullptr) {
        error = std::string("bootstrap function ") + name + " is missing";
        return nullptr;
    }
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(arguments.size()));
    if (tuple == nullptr) {
        error = FormatPythonError();
        return nullptr;
    }
    Py_ssize_t index = 0;
    for (const std::string* argument : arguments) {
        // With surrogateescape, bytes that are not UTF-8, as a file path may contain, become lone
        // surrogates instead of failing the call.
        PyObject* text = PyUnicode_DecodeUTF8(argument->data(), static_cast<Py_ssize_t>(argument->size()),
                                              "surrogateescape");
        if (text == nullptr) {
            Py_DECREF(tuple);
            error = FormatPythonError();
            return nullptr;
        }
        // The tuple takes over the reference to text. If a later argument fails, releasing the
        // tuple also releases the ones already stored.
        PyTuple_SET_ITEM(tuple, index++, text);
    }
    PyObject* result = PyObject_CallObject(function, tuple);
    Py_DECREF(tuple);
    if (result == nullptr) {
        error = FormatPythonError();
    }
    return result;
}

// Joins neighbouring text of the same stream into one chunk: (0, "a"), (0, "\n"), (1, "x") ends up
// as two chunks, "a\n" and "x". A change of stream starts a new chunk, so the order between the
// streams is kept.
void AppendChunk(RunResult& result, std::int32_t isError, const std::string& text)
{
    if (result.output.empty() || result.output.back().isError != isError) {
        result.output.push_back(OutputChunk{isError, text});
    } else {
        result.output.back().text += text;
    }
}

// True when `path` exists as anything; an error counts as missing.
bool Exists(const std::filesystem::path& path)
{
    // symlink_status does not follow the link, so a dangling symlink still counts as existing.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error)) && !error;
}

// Writes the completeness marker; the reason in `error` on failure.
bool WriteVenvMarker(const std::filesystem::path& directory, std::string& error)
{
    const std::filesystem::path marker = directory / kVenvCompleteMarker;
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    if (out) {
        out << "created by " << app::kEditorName << "\n";
        // Flushing before the check below brings out write errors that would otherwise stay hidden
        // in the buffer, such as a full disk.
        out.flush();
    }
    if (!out) {
        error = "cannot write " + PathToUtf8(marker) + " (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

} // namespace

// Needs the GIL and leaves no exception pending. The text is the type name and message, as in
// "ValueError: bad value", without a traceback.
std::string FormatPythonError()
{
    PyObject* exception = TakeRaisedException();
    if (exception == nullptr) {
        return "unknown Python error";
    }
    std::string text = Py_TYPE(exception)->tp_name;
    if (PyObject* str = PyObject_Str(exception)) {
        text += ": " + PythonStringToUtf8(str);
        Py_DECREF(str);
    } else {
        // str() of the exception raised in turn; that second error is dropped and the type name
        // alone is returned.
        PyErr_Clear();
    }
    Py_DECREF(exception);
    return text;
}

std::string PythonStringToUtf8(PyObject* object)
{
    if (object == nullptr || !PyUnicode_Check(object)) {
        return {};
    }
    Py_ssize_t size = 0;
    // The buffer belongs to the Python object, so the text is copied out before the caller
    // releases it. Lone surrogates cannot be encoded and give an empty string.
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data == nullptr) {
        PyErr_Clear();
        return {};
    }
    return std::string(data, static_cast<std::size_t>(size));
}

std::string PathToUtf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

PythonHost& PythonHost::Get()
{
    static PythonHost host;
    return host;
}

PythonHost::~PythonHost()
{
    // Only reached without Shutdown (tests, abnormal exits): a joinable
    // thread must not end the process.
    if (_venvThread.joinable()) {
        _venvThread.detach();
    }
}

void PythonHost::Initialize()
{
    // By now _StartInterpreter has released the GIL, so activation and the worker thread can each
    // take it when they need it.
    if (_StartInterpreter()) {
        _ActivateConfiguredVenv();
    }
}

void PythonHost::InitializeInterpreterOnly() { _StartInterpreter(); }

bool PythonHost::_StartInterpreter()
{
    // A repeated call, or an interpreter started elsewhere in the process, returns false, so
    // Initialize does not activate a venv a second time.
    if (_initialized || Py_IsInitialized()) {
        return false;
    }
    const std::filesystem::path home = app::PythonHomeDirectory();
    const std::filesystem::path executable = app::PythonExecutable();
    const std::string homeText = PathToUtf8(home);
    const std::wstring homeWide = Utf8ToWide(homeText);
    const std::wstring executableWide = Utf8ToWide(PathToUtf8(executable));

    PyConfig config;
    // The isolated configuration ignores PYTHON* environment variables and the user's site
    // directory, so home and executable are set explicitly below. Signal handling stays with the
    // host process.
    PyConfig_InitIsolatedConfig(&config);
    config.install_signal_handlers = 0;
    config.parse_argv = 0;
    config.site_import = 1;
    PyStatus status = PyConfig_SetString(&config, &config.home, homeWide.c_str());
    // Each step runs only if the one before succeeded, so status keeps the first failure and the
    // configuration is cleared once on either path.
    if (!PyStatus_Exception(status)) {
        status = PyConfig_SetString(&config, &config.executable, executableWide.c_str());
    }
    if (!PyStatus_Exception(status)) {
        status = Py_InitializeFromConfig(&config);
    }
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        _startError = "Python failed to start (home " + homeText +
                      "): " + (status.err_msg != nullptr ? status.err_msg : "unknown error");
        Logger::Log(_startError, LogLevel::Error);
        _SetVenvStatus(VenvState::Unavailable, {}, _startError);
        return false;
    }

    std::string error;
    PyObject* globals = PyDict_New();
    // PyDict_SetItemString adds its own reference: the borrowed builtins need no release, while
    // the new fileName object does.
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* fileName = PyUnicode_FromString(kBootstrapFileName);
    PyDict_SetItemString(globals, "__file__", fileName);
    Py_XDECREF(fileName);
    // The name must match the __file__ set above, because _strip_bootstrap_frames compares the
    // two.
    PyObject* code = Py_CompileStringExFlags(kBootstrapSource, kBootstrapFileName, Py_file_input, nullptr, -1);
    if (code == nullptr) {
        error = FormatPythonError();
    } else {
        PyObject* evaluated = PyEval_EvalCode(code, globals, globals);
        if (evaluated == nullptr) {
            error = FormatPythonError();
        }
        Py_XDECREF(evaluated);
        Py_DECREF(code);
    }
    if (error.empty()) {
        const std::string pxrDirectory = PathToUtf8(app::PxrPythonDirectory());
        // The return value of _setup is not used; failure shows in error, and Py_XDECREF accepts
        // the null that comes with it.
        Py_XDECREF(CallBootstrapFunction(globals, "_setup", {&pxrDirectory}, error));
    }
    if (!error.empty()) {
        Py_DECREF(globals);
        _startError = "Python bootstrap failed: " + error;
        Logger::Log(_startError, LogLevel::Error);
        // The GIL is released on this path too, after globals, whose release needs it.
        // _initialized stays false, so Run answers with _startError.
        _mainThreadState = PyEval_SaveThread();
        _SetVenvStatus(VenvState::Unavailable, {}, _startError);
        return false;
    }
    _bootstrapGlobals = globals;
    _initialized = true;
    const std::string version = Py_GetVersion();
    // Without this release the worker thread would block in PyGILState_Ensure while the starting
    // thread kept the GIL.
    _mainThreadState = PyEval_SaveThread();
    Logger::Log("Python " + version.substr(0, version.find(' ')) + " started (home " + homeText + ")",
                LogLevel::Info);
    return true;
}

RunResult PythonHost::Run(const std::string& source, const std::string& filename)
{
    RunResult result;
    // A venv finished since the last poll is activated first, so this script can already import
    // from it.
    PollVenvCreation();
    if (!_initialized) {
        AppendChunk(result, 1, (_startError.empty() ? std::string("Python is not available") : _startError) + "\n");
        return result;
    }
    // The clock starts before the GIL is requested, so time spent waiting for another Python
    // thread counts towards seconds.
    const auto start = std::chrono::steady_clock::now();
    const PyGILState_STATE gil = PyGILState_Ensure();
    std::string error;
    PyObject* value = CallBootstrapFunction(_bootstrapGlobals, "_run", {&source, &filename}, error);
    if (value == nullptr) {
        AppendChunk(result, 1, "Internal error: " + error + "\n");
    } else {
        // _run returns (ok, chunks), with each chunk an (is_error, text) pair. The items read
        // below are borrowed from value, which is released only after their text is copied.
        if (PyTuple_Check(value) && PyTuple_GET_SIZE(value) == 2 && PyTuple_GET_ITEM(value, 0) != nullptr) {
            // PyObject_IsTrue returns -1 on error, so only an exact 1 counts as true.
            result.ok = PyObject_IsTrue(PyTuple_GET_ITEM(value, 0)) == 1;
            PyObject* chunks = PyTuple_GET_ITEM(value, 1);
            if (PyList_Check(chunks)) {
                for (Py_ssize_t i = 0; i < PyList_GET_SIZE(chunks); ++i) {
                    PyObject* entry = PyList_GET_ITEM(chunks, i);
                    if (!PyTuple_Check(entry) || PyTuple_GET_SIZE(entry) != 2) {
                        continue;
                    }
                    const std::int32_t isError = PyObject_IsTrue(PyTuple_GET_ITEM(entry, 0)) == 1 ? 1 : 0;
                    AppendChunk(result, isError, PythonStringToUtf8(PyTuple_GET_ITEM(entry, 1)));
                }
            }
        }
        Py_DECREF(value);
    }
    PyErr_Clear();
    PyGILState_Release(gil);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    result.seconds = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1e9;
    return result;
}

// Waits for the venv worker up to the given time, checking every 10 ms, then joins or detaches it.
// Either way the thread is no longer joinable, so a second call returns at once. The interpreter
// itself is not finalized here.
void PythonHost::Shutdown(std::chrono::milliseconds wait)
{
    if (!_venvThread.joinable()) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!_venvThreadDone.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (_venvThreadDone.load()) {
        _venvThread.join();
        return;
    }
    Logger::Log("Python: the default venv is still being made; not waiting for it (it is made again at the next start)",
                LogLevel::Warning);
    _venvThread.detach();
}

// Completes on the calling thread what the worker prepared. When nothing is waiting it costs one
// flag check and takes no lock.
void PythonHost::PollVenvCreation()
{
    if (!_venvHandoverPending.load()) {
        return;
    }
    std::optional<VenvInfo> ready;
    std::string note;
    {
        std::lock_guard<std::mutex> lock(_venvMutex);
        ready = std::move(_venvReady);
        note = std::move(_venvReadyNote);
        // A moved-from optional still holds a value, so it has to be emptied explicitly.
        _venvReady.reset();
        _venvHandoverPending.store(false);
    }
    // This runs after the lock is gone, because _FinishDefaultVenv reaches _SetVenvStatus, which
    // locks the same mutex and would deadlock.
    if (ready) {
        _FinishDefaultVenv(*ready, note);
    }
}

bool PythonHost::_ActivateVenv(const VenvInfo& info, std::string& error)
{
    // The editor's own programs keep the PATH from before the venv's bin.
    app::RememberProgramSearchPath();
    const PyGILState_STATE gil = PyGILState_Ensure();
    const std::string root = PathToUtf8(info.root);
    const std::string sitePackages = PathToUtf8(info.sitePackages);
    const std::string executable = PathToUtf8(info.executable);
    const std::string binDir = PathToUtf8(info.binDir);
    // Arguments go by position and must follow the parameter order of _activate.
    PyObject* result =
        CallBootstrapFunction(_bootstrapGlobals, "_activate", {&root, &sitePackages, &executable, &binDir}, error);
    Py_XDECREF(result);
    PyGILState_Release(gil);
    // Only the pointer is compared here; the object was already released above.
    return result != nullptr;
}

// Tries the configured venv, then the default one. The default is built if incomplete, upgraded if
// its home no longer matches the runtime, and otherwise activated right away.
void PythonHost::_ActivateConfiguredVenv()
{
    std::string reason;
    if (!IsDefaultVenvConfigured()) {
        const std::filesystem::path directory = ConfiguredVenvDirectory();
        VenvInfo info;
        std::string error;
        if (InspectVenv(directory, info, error) && _ActivateVenv(info, error)) {
            const std::string message = "Python venv: " + PathToUtf8(directory);
            _SetVenvStatus(VenvState::Active, directory, message);
            Logger::Log(message, LogLevel::Info);
            return;
        }
        // Kept so that the status can say why the default venv is in use instead of the configured
        // one.
        reason = error;
        Logger::Log("Python: " + error + ". Using the default venv instead.", LogLevel::Warning);
    }
    const std::filesystem::path directory = DefaultVenvDirectory();
    // An interrupted build can leave pyvenv.cfg behind, but the marker is written only after
    // activation. Both are required; otherwise the venv is rebuilt with its folder cleared.
    if (!Exists(directory / "pyvenv.cfg") || !Exists(directory / kVenvCompleteMarker)) {
        _CreateDefaultVenvAsync(directory, false);
        return;
    }
    if (!VenvHomeMatchesRuntime(directory)) {
        _CreateDefaultVenvAsync(directory, true);
        return;
    }
    VenvInfo info;
    std::string error;
    if (InspectVenv(directory, info, error) && _ActivateVenv(info, error)) {
        _SetVenvStatus(VenvState::Active, directory,
                       reason.empty() ? "Python venv: " + PathToUtf8(directory) + " (default)"
                                      : "Using default venv: " + reason);
        return;
    }
    Logger::Log("Python: " + error, LogLevel::Warning);
    _SetVenvStatus(VenvState::Failed, directory, error);
}

void PythonHost::_CreateDefaultVenvAsync(const std::filesystem::path& directory, bool update)
{
    const std::string folder = PathToUtf8(directory);
    _SetVenvStatus(VenvState::Creating, directory,
                   (update ? "Updating Python venv " : "Creating Python venv ") + folder + " ...");
    Logger::Log((update ? "Python: updating the default venv in " : "Python: creating the default venv in ") + folder,
                LogLevel::Info);
    // Reset before the thread starts: done afterwards, it could overwrite a fast worker's true and
    // make Shutdown wait out its whole deadline.
    _venvThreadDone.store(false);
    // The directory is captured by value because the caller's path is a local that goes away while
    // the worker runs. _venvThread must not be joinable here, as assigning over a running thread
    // terminates the process.
    _venvThread = std::thread([this, directory, update] {
        _CreateDefaultVenv(directory, update);
        _venvThreadDone.store(true);
    });
}

void PythonHost::_CreateDefaultVenv(const std::filesystem::path& directory, bool update)
{
    const std::string folder = PathToUtf8(directory);
    std::string error;
    std::string note;
    {
        const PyGILState_STATE gil = PyGILState_Ensure();
        std::error_code ignored;
        std::filesystem::create_directories(directory.parent_path(), ignored);
        // Bootstrap functions receive strings only, and _create_venv compares this one with "1".
        // An upgrade keeps installed packages; a fresh build clears the folder.
        const std::string upgrade = update ? "1" : "0";
        if (PyObject* result = CallBootstrapFunction(_bootstrapGlobals, "_create_venv", {&folder, &upgrade}, error)) {
            note = PythonStringToUtf8(result);
            Py_DECREF(result);
        }
        PyGILState_Release(gil);
    }
    VenvInfo info;
    if (error.empty()) {
        InspectVenv(directory, info, error);
    }
    if (!error.empty()) {
        const std::string message = "Could not create the Python venv " + folder + ": " + error;
        Logger::Log(message, LogLevel::Error);
        _SetVenvStatus(VenvState::Failed, directory, message);
        return;
    }
    // Only hands the result over; the state stays Creating until PollVenvCreation activates the
    // venv. Info and note are stored before the flag, so whoever sees the flag finds both.
    std::lock_guard<std::mutex> lock(_venvMutex);
    _venvReady = std::move(info);
    _venvReadyNote = std::move(note);
    _venvHandoverPending.store(true);
}

void PythonHost::_FinishDefaultVenv(const VenvInfo& info, const std::string& note)
{
    const std::string folder = PathToUtf8(info.root);
    std::string error;
    // Activation comes before the marker, so a newly built venv that cannot be activated stays
    // unmarked and is built again at the next start.
    if (!_ActivateVenv(info, error)) {
        const std::string message = "Could not create the Python venv " + folder + ": " + error;
        Logger::Log(message, LogLevel::Error);
        _SetVenvStatus(VenvState::Failed, info.root, message);
        return;
    }
    // The note is set when the venv had to be made without pip; it remains usable, so this is only
    // a warning.
    if (!note.empty()) {
        Logger::Log("Python: default venv " + note, LogLevel::Warning);
    }
    const std::string message = "Python venv: " + folder + " (default)";
    Logger::Log(message, LogLevel::Info);
    std::string markerError;
    if (!WriteVenvMarker(info.root, markerError)) {
        // Without the marker the next start makes the venv again from
        // scratch, losing what was installed: say so where users look.
        Logger::Log("Python: " + markerError + "; the default venv will be made again at the next start",
                    LogLevel::Error);
        _SetVenvStatus(VenvState::Active, info.root,
                       "Using default venv " + folder + ", but " + markerError +
                           ": it will be made again at the next start");
        return;
    }
    _SetVenvStatus(VenvState::Active, info.root, message);
}

std::string PythonHost::GetVenvMessage() const
{
    // Returns a copy made under the lock, since the worker thread can replace the message through
    // _SetVenvStatus.
    std::lock_guard<std::mutex> lock(_venvMutex);
    return _venvMessage;
}

std::filesystem::path PythonHost::GetVenvDirectory() const
{
    std::lock_guard<std::mutex> lock(_venvMutex);
    return _venvDirectory;
}

// Called from the worker as well as from the polling thread, so callers must not hold _venvMutex.
void PythonHost::_SetVenvStatus(VenvState state, std::filesystem::path directory, std::string message)
{
    {
        std::lock_guard<std::mutex> lock(_venvMutex);
        _venvDirectory = std::move(directory);
        _venvMessage = std::move(message);
    }
    // The state changes last, so code that sees the new state and then asks for the message or
    // directory does not get the previous ones.
    _venvState.exchange(state);
}

} // namespace tavik::scripting
