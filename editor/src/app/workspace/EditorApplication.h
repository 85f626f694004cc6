#pragma once

#include "app/workspace/ShaderWarmup.h"
#include "app/workspace/Workspace.h"

#include <cstdint>

struct GLFWwindow;

namespace tavik::app {

// The program's one application object, made by main on its stack: it owns
// the main window and the workspace. The constructor creates the window
// (X11, no client API, sized from the primary monitor, with the SVG icon),
// installs the input callbacks, registers the USD plug-ins, starts the
// Python host and initialises the workspace; Run drives the main loop and
// performs the shutdown. Everything runs on the main thread; the callbacks
// run only inside glfwPollEvents / glfwWaitEvents. Failures throw
// std::runtime_error (main reports them).
class EditorApplication final {
public:
    EditorApplication();
    ~EditorApplication();
    EditorApplication(EditorApplication const&) = delete;
    EditorApplication& operator=(EditorApplication const&) = delete;

    // Until the window is asked to close; then cancels file dialogs, saves
    // the layout and releases render resources, clears the stage cache, joins
    // the Python host's thread, destroys the window and terminates GLFW.
    int Run();

    // One turn of the main loop: events, finished file dialogs, a resize
    // when the framebuffer changed, one frame (or a blocking wait while the
    // framebuffer is empty or the window minimised). False, doing nothing, once the window is asked
    // to close. Run calls it; the start-up benchmark steps frames with it.
    bool Step();
    // The benchmark feeds input to it directly.
    Workspace& GetWorkspace() { return _workspace; }

private:
    void _InitializeWindow();
    void _SetWindowIcon();

    static void _CharCallback(GLFWwindow* window, unsigned int codepoint);
    static void _KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void _MouseButtonCallback(GLFWwindow* window, int button, int action, int mods);
    static void _CursorPosCallback(GLFWwindow* window, double x, double y);
    static void _ScrollCallback(GLFWwindow* window, double xoffset, double yoffset);
    static void _IconifyCallback(GLFWwindow* window, int iconified);
    static void _CloseCallback(GLFWwindow* window);
    // The application behind a window, null when the pointer is unset.
    static EditorApplication* _From(GLFWwindow* window);
    // Sends the cursor's current position, in framebuffer pixels.
    void _SendCursorPosition(double x, double y);

    // First, so the driver's shaders compile while the window and stage are built.
    ShaderWarmup _shaderWarmup;
    GLFWwindow* _window = nullptr; // owned; Run destroys it
    Workspace _workspace;
    std::int32_t _framebufferWidth = 0;
    std::int32_t _framebufferHeight = 0;
    // On X11 a minimised window keeps its framebuffer size, so the window
    // manager's iconic state is followed as well.
    bool _iconified = false;
    // MaterialX's node definitions go to Sdr in the turn after the first frame.
    bool _framePresented = false;
    bool _shaderDefinitionsPending = true;
};

} // namespace tavik::app
