/*
 * Runs the editor as a child process in a temporary folder tree and controls it with X input,
 * signals and files. Start must come first: it lays out the folders and fake dialogs, spawns the
 * program, then waits for its capture message on standard error and for its window. After that,
 * input methods send events through xdotool, and most end in Sync, which uses two captures as
 * proof that the editor has caught up. Capture signals the process and waits for a numbered
 * picture, so the counter here has to stay in step with the editor's own. The process id is the
 * shared state behind this: it is -1 whenever no child is waiting to be collected, and Capture and
 * WaitForExit check it first.
 */
#include "EditorDriver.h"

#include "services/images/ImageFiles.h"
#include "render/capture/FrameCapture.h"
#include "testsupport/RunProcess.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tavik::testing {
namespace {

// Records its argument vector, one argument a line, and answers like a
// dialog program: the prepared path, or a cancel (exit 1) without one.
constexpr char kFakeDialog[] = R"(#!/bin/sh
n=$(ls "$FAKE_DIALOG_DIR" | grep -c '^argv-')
n=$((n + 1))
: > "$FAKE_DIALOG_DIR/argv-$n.part"
for a in "$@"; do printf '%s\n' "$a" >> "$FAKE_DIALOG_DIR/argv-$n.part"; done
mv "$FAKE_DIALOG_DIR/argv-$n.part" "$FAKE_DIALOG_DIR/argv-$n"
[ -f "$FAKE_DIALOG_DIR/answer" ] || exit 1
cat "$FAKE_DIALOG_DIR/answer"
)";

// A variable that is set but empty counts as unset and gives the fallback.
std::string EnvOr(char const* name, std::string fallback)
{
    char const* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

void WriteExecutable(std::filesystem::path const& path, std::string const& text)
{
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing before it becomes executable; Linux refuses to execute a file that
    // is still open for writing.
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
}

} // namespace

EditorDriver::EditorDriver() : _display(EnvOr("DISPLAY", "")) {}

EditorDriver::~EditorDriver()
{
    // The wait after the kill collects the child, so it has really ended before _root and the
    // other members are destroyed. The test for a positive id matters because kill treats 0 and
    // negative numbers as groups of processes.
    if (_pid > 0) {
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
    }
}

// The list is built from nothing rather than from the test's own environment, so a variable the
// editor needs has to be named here or come through AddEnvironment.
std::vector<std::string> EditorDriver::_Environment() const
{
    std::vector<std::string> env{
        "DISPLAY=" + _display,
        "HOME=" + (_root / "home").string(),
        "XDG_CONFIG_HOME=" + (_root / "config").string(),
        "XDG_DATA_HOME=" + (_root / "data").string(),
        "XDG_CACHE_HOME=" + (_root / "cache").string(),
        "PATH=" + (_root / "bin").string() + ":/usr/bin:/bin",
        "TAVIK_CAPTURE_DIR=" + (_root / "captures").string(),
        "FAKE_DIALOG_DIR=" + (_root / "dialogs").string(),
        "LANG=C.UTF-8",
    };
    // These are passed on only when the test has them: access to the X display, which the private
    // HOME would otherwise hide, and the Vulkan loader's choice of driver.
    for (char const* name : {"XAUTHORITY", "VK_DRIVER_FILES", "VK_ICD_FILENAMES"})
        if (char const* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    env.insert(env.end(), _extraEnvironment.begin(), _extraEnvironment.end());
    return env;
}

std::vector<std::string> EditorDriver::_XEnvironment() const
{
    // HOME is the private one, so an X server with authorization is reached
    // only through the test's own XAUTHORITY.
    std::vector<std::string> env{"DISPLAY=" + _display};
    if (char const* value = std::getenv("XAUTHORITY"))
        env.push_back(std::string("XAUTHORITY=") + value);
    return env;
}

void EditorDriver::Start()
{
    if (_display.empty())
        throw std::runtime_error("EditorDriver: DISPLAY is not set");
    // A restarted editor numbers its captures from 1 again.
    std::filesystem::remove_all(_root / "captures");
    // The counter and the folder are reset together. Capture takes the mere existence of
    // frame-N.png as its answer, so a picture left from the previous run would be returned as a
    // new one.
    _captures = 0;
    // Folders that already exist keep their contents, so a restart still sees the earlier
    // configuration, dialog answer and recorded dialog calls.
    for (char const* folder : {"home", "config", "data", "cache", "bin", "captures", "dialogs"})
        std::filesystem::create_directories(_root / folder);
    WriteExecutable(_root / "bin" / "zenity", kFakeDialog);
    WriteExecutable(_root / "bin" / "kdialog", kFakeDialog);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string const out = (_root / "stdout.txt").string();
    std::string const err = (_root / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Truncating matters on a restart: the readiness check below searches this file, and the
    // previous run's message would make the new editor look ready too early.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = TAVIK_EDITOR_PROGRAM;
    std::vector<char*> argv{program.data(), nullptr};
    // The pointer arrays below point into these strings, so env and program must stay alive and
    // unchanged until posix_spawn returns. Both arrays end with a null pointer.
    std::vector<std::string> env = _Environment();
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    int const spawned = ::posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // The id is not defined after a failed spawn; -1 keeps the destructor and Capture from
        // signalling an unrelated process.
        _pid = -1;
        throw std::runtime_error("EditorDriver: cannot start " + program);
    }

    // The capture handler is installed near the end of start-up; a signal
    // before it would end the program.
    bool const ready = WaitUntil(
        [&] {
            // An early exit also ends the wait, instead of using up the 90 seconds. WaitForExit
            // has then set _pid to -1, which the check below turns into an error carrying the
            // editor's output.
            if (WaitForExit(std::chrono::seconds(0)))
                return true;
            return Output().find("Capture: SIGUSR1 writes frames to") != std::string::npos;
        },
        std::chrono::seconds(90));
    if (!ready || _pid < 0)
        throw std::runtime_error("EditorDriver: the editor did not start:\n" + Output());
    WaitUntil([&] { return !(_window = _Xdo({"search", "--name", "^TavikZuro 0\\.4\\.0$"})).empty(); },
              std::chrono::seconds(30));
    // xdotool prints one window id a line; the first is kept, without its line feed. An empty
    // result stays empty and is caught next.
    _window = _window.substr(0, _window.find('\n'));
    if (_window.empty())
        throw std::runtime_error("EditorDriver: no window named TavikZuro 0.4.0");
    // The output consists of NAME=value lines: "WIDTH=1280" is cut after six characters and gives
    // 1280. The size is read only here, so Width and Height describe the window as it was at
    // start-up.
    std::istringstream geometry(_Xdo({"getwindowgeometry", "--shell", _window}));
    for (std::string line; std::getline(geometry, line);) {
        if (line.rfind("WIDTH=", 0) == 0)
            _width = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0)
            _height = std::stoi(line.substr(7));
    }
    // Key and Type name no window, so their strokes go to whichever window has the focus.
    _Xdo({"windowfocus", _window});
    Capture(); // the first frame has been presented
}

std::string EditorDriver::_Xdo(std::vector<std::string> arguments)
{
    // GCC 12 at -O2 takes the moved string's short buffer for its whole text
    // and reports an over-read that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
    arguments.insert(arguments.begin(), "/usr/bin/xdotool");
#pragma GCC diagnostic pop
    // The program is given by its full path because this environment has no PATH. Only the
    // standard output is returned, so a search that finds nothing is an empty string, which Start
    // polls on.
    return RunProcess(arguments, _XEnvironment()).out;
}

void EditorDriver::MoveTo(int x, int y) { _Xdo({"mousemove", "--window", _window, std::to_string(x), std::to_string(y)}); }

void EditorDriver::Click(int x, int y, int button)
{
    MoveTo(x, y);
    _Xdo({"click", std::to_string(button)});
    Sync();
}

// Sync would throw here once the editor is gone, because Capture needs a running process.
// WaitForExit collects the result instead.
void EditorDriver::ClickToExit(int x, int y)
{
    MoveTo(x, y);
    _Xdo({"click", "1"});
}

void EditorDriver::Press(int button)
{
    _Xdo({"mousedown", std::to_string(button)});
    Sync();
}

void EditorDriver::Release(int button)
{
    _Xdo({"mouseup", std::to_string(button)});
    Sync();
}

void EditorDriver::Sync()
{
    Capture();
    Capture();
}
// Keys wait for the editor too: with the viewport rendering, frames are
// long enough for a capture to overtake an unhandled key.
void EditorDriver::Key(std::string const& keys)
{
    _Xdo({"key", keys});
    Sync();
}

void EditorDriver::Type(std::string const& text)
{
    _Xdo({"type", "--delay", "15", text});
    Sync();
}

namespace {

Display* OpenDisplay(std::string const& name)
{
    Display* display = XOpenDisplay(name.c_str());
    if (!display)
        throw std::runtime_error("EditorDriver: cannot open the display " + name);
    return display;
}

} // namespace

void EditorDriver::SetMinimised(bool minimised)
{
    Display* display = OpenDisplay(_display);
    Window const window = std::stoul(_window);
    Atom const wmState = XInternAtom(display, "WM_STATE", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. The two elements
    // are the state and the icon window, here none.
    long const state[2] = {minimised ? IconicState : NormalState, None};
    XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(state), 2);
    if (minimised)
        XUnmapWindow(display, window);
    else
        XMapWindow(display, window);
    XFlush(display);
    XCloseDisplay(display);
}

// Needs an editor that has not been collected yet: without its stat file the text is empty and
// substr throws.
double EditorDriver::CpuSeconds() const
{
    std::ifstream stat("/proc/" + std::to_string(_pid) + "/stat");
    std::string const text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself contain spaces or parentheses, so counting starts
    // after the last one. Skipping ") " lands on field 3, which is why the loop begins at 3. With
    // 100 ticks a second, a utime of 250 and an stime of 50 give 3.0 seconds.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) // utime, stime
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void EditorDriver::RequestClose()
{
    Display* display = OpenDisplay(_display);
    Window const window = std::stoul(_window);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window. Nothing waits for the editor's reaction; WaitForExit does that.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

// A limit of zero polls exactly once, without sleeping. The exit is reported a single time:
// collecting it sets _pid to -1, and later calls return nullopt until the next Start.
std::optional<int> EditorDriver::WaitForExit(std::chrono::seconds limit)
{
    if (_pid < 0)
        return std::nullopt;
    auto const end = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            // Death by a signal is reported the way a shell does it: SIGKILL, number 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (limit.count() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

render::ImageData EditorDriver::Capture()
{
    ++_captures;
    std::filesystem::path const file = _root / "captures" / ("frame-" + std::to_string(_captures) + ".png");
    // The id is tested first because kill with -1 would signal every process the test may reach.
    // Only one request is outstanding at a time, since pending SIGUSR1 signals merge into one and
    // the numbering would then drift from the editor's.
    if (_pid < 0 || ::kill(_pid, SIGUSR1) != 0)
        throw std::runtime_error("EditorDriver: the editor is not running:\n" + Output());
    // A loaded machine can take long over a frame on the software device.
    if (!WaitUntil([&] { return std::filesystem::exists(file); }, std::chrono::seconds(90)))
        throw std::runtime_error("EditorDriver: no frame captured:\n" + Output());
    std::optional<render::ImageData> image = render::LoadPng(file);
    if (!image)
        throw std::runtime_error("EditorDriver: unreadable capture " + file.string());
    return std::move(*image);
}

// With frames at 10 there are at most ten captures, and the tenth is returned without being
// tested, so the caller still has to check the picture. At least one capture is made whatever the
// number.
render::ImageData EditorDriver::CaptureUntil(std::function<bool(render::ImageData const&)> const& shows, int frames)
{
    render::ImageData image = Capture();
    for (int i = 1; i < frames && !shows(image); ++i)
        image = Capture();
    return image;
}

void EditorDriver::Keep(render::ImageData const& image, std::string const& name)
{
    // Beside the test binary, to look at after a run.
    std::filesystem::path const target = std::filesystem::path(TAVIK_ARTEFACT_DIR) / name;
    std::filesystem::create_directories(target.parent_path());
    render::FrameCapture capture{image.width, image.height, image.pixels};
    render::WritePng(capture, target);
}

// The condition is tested before the clock, so it runs at least once even with a zero limit, and
// once more after the last sleep.
bool EditorDriver::WaitUntil(std::function<bool()> const& done, std::chrono::milliseconds limit)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Needs the dialogs folder, which Start creates. The answer replaces any earlier one and serves
// every later dialog until it is replaced.
void EditorDriver::AnswerDialogsWith(std::filesystem::path const& path)
{
    std::ofstream(_root / "dialogs" / "answer") << path.string() << '\n';
}

// Reads argv-1, argv-2 and so on up to the first missing number. The fake dialog renames its file
// into place only when it is complete, so a half-written call is not seen. An argument containing
// a line feed comes back as two entries.
std::vector<std::vector<std::string>> EditorDriver::DialogCalls() const
{
    std::vector<std::vector<std::string>> calls;
    for (int n = 1;; ++n) {
        std::ifstream file(_root / "dialogs" / ("argv-" + std::to_string(n)));
        if (!file)
            break;
        std::vector<std::string> argv;
        for (std::string line; std::getline(file, line);)
            argv.push_back(line);
        calls.push_back(std::move(argv));
    }
    return calls;
}

// Covers the current run only, and is empty while the file does not exist. Standard output goes to
// stdout.txt and is not included.
std::string EditorDriver::Output() const
{
    std::ifstream file(_root / "stderr.txt");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace tavik::testing
