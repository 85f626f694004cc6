#pragma once

#include "services/images/ImageData.h"
#include "testsupport/TempDirectory.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavik::testing {

// The real TavikZuro, started in a private configuration on the test's X
// display and driven from outside with xdotool, the way a user would. Fake
// "zenity" and "kdialog" programs come first on its PATH: each records its
// argument vector as "<dialogs>/argv-<n>" and prints the text of
// "<dialogs>/answer" (or exits 1 when that file is missing). Pictures come
// from the editor's own frame capture (SIGUSR1 with TAVIK_CAPTURE_DIR).
class EditorDriver {
public:
    EditorDriver();
    ~EditorDriver(); // kills an editor still running
    EditorDriver(EditorDriver const&) = delete;
    EditorDriver& operator=(EditorDriver const&) = delete;

    // "NAME=value" added to the program's environment from the next Start on.
    void AddEnvironment(std::string entry) { _extraEnvironment.push_back(std::move(entry)); }
    // Starts the program and waits for its window and its first frame; after
    // the editor has exited, starts it again on the same configuration.
    void Start();
    // Asks the window to close as a window manager would (WM_DELETE_WINDOW).
    void RequestClose();
    // The exit code once the program ends within the time, else nullopt.
    std::optional<int> WaitForExit(std::chrono::seconds limit);

    // Window-relative pixels (the framebuffer is the window here). The
    // editor reads the pointer's position live when it handles a button, so
    // every button event waits until the editor has handled it (Sync) before
    // the pointer may move on.
    void MoveTo(int x, int y);
    void Click(int x, int y, int button = 1);
    // A left click that ends the program: nothing waits for a frame after it.
    void ClickToExit(int x, int y);
    void Press(int button = 1);
    void Release(int button = 1);
    // An xdotool key name, e.g. "ctrl+s", "Escape", "Delete".
    void Key(std::string const& keys);
    // Types the text as key strokes (a line feed is Return).
    void Type(std::string const& text);

    // Minimises or restores the window the way a window manager does: the
    // ICCCM WM_STATE property, then unmapping or mapping it.
    void SetMinimised(bool minimised);
    // CPU seconds the editor process has used so far (user and system).
    double CpuSeconds() const;

    // Returns once the editor has polled its window events after this call:
    // the second of two captures comes from a loop turn that began after the
    // first was written.
    void Sync();

    // The next presented frame as RGBA.
    render::ImageData Capture();
    // Captures until a frame `shows` what is expected, at most `frames`
    // times, for changes that travel between panels over a few loop turns;
    // the last frame either way.
    render::ImageData CaptureUntil(std::function<bool(render::ImageData const&)> const& shows, int frames = 10);
    // Keeps a picture as a test artefact in the build folder.
    static void Keep(render::ImageData const& image, std::string const& name);

    // Waits until `done` holds, checking every 50 ms; false after `limit`.
    static bool WaitUntil(std::function<bool()> const& done, std::chrono::milliseconds limit);

    std::filesystem::path const& Root() const { return _root.Path(); }
    std::filesystem::path ConfigFolder() const { return _root / "config" / "TavikZuro"; }
    std::filesystem::path LayoutFile() const { return ConfigFolder() / "layout.usda"; }
    // Sets what the next fake dialog prints (a path and a newline).
    void AnswerDialogsWith(std::filesystem::path const& path);
    // Argument vectors the fake dialogs were started with, oldest first.
    std::vector<std::vector<std::string>> DialogCalls() const;
    std::string Output() const; // the editor's standard error so far
    pid_t Pid() const { return _pid; }
    int Width() const { return _width; }
    int Height() const { return _height; }

private:
    std::string _Xdo(std::vector<std::string> arguments);
    std::vector<std::string> _Environment() const;
    std::vector<std::string> _XEnvironment() const; // for xdotool

    TempDirectory _root;
    std::vector<std::string> _extraEnvironment;
    std::string _display;
    pid_t _pid = -1;
    std::string _window;
    int _width = 0;
    int _height = 0;
    unsigned _captures = 0;
};

} // namespace tavik::testing
