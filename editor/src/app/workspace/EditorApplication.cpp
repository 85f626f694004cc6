#include "app/workspace/EditorApplication.h"

#include "app/WindowSize.h"
#include "app/dialogs/FileDialogs.h"
#include "logging/Logger.h"
#include "scripting/PythonHost.h"
#include "services/FileLocations.h"
#include "services/Identity.h"
#include "services/PluginPathResolver.h"
#include "services/images/ImageFiles.h"
#include "ui/materialgraph/MaterialXFileChooser.h"
#include "ui/shortcuts/KeyNames.h"
#include "ui/scripting/ScriptDialogs.h"
#include "usd/Error.h"
#include "usd/StageCache.h"
#include "usd/sdr/MaterialXDefinitions.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavik::app {
namespace {

constexpr std::uint32_t kIconSizes[] = {16, 32, 48, 64, 128, 256};

std::optional<MonitorMode> PrimaryMonitorMode()
{
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    GLFWvidmode const* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode)
        return std::nullopt;
    return MonitorMode{mode->width, mode->height};
}

// The scripting panels open the shell's dialogs; their own liveness token
// guards each answer, so the shell's owner lives as long as the shell.
void InstallScriptDialogs()
{
    static ui::FileDialogOwner const owner;
    ui::ScriptDialogs dialogs;
    dialogs.openPythonFile = [](std::string const& start, ui::ScriptDialogAnswer answer) {
        ui::OpenPythonFileDialog(owner, start, std::move(answer));
    };
    dialogs.savePythonFile = [](std::string const& proposed, ui::ScriptDialogAnswer answer) {
        ui::SavePythonFileDialog(owner, proposed, std::move(answer));
    };
    dialogs.selectDirectory = [](std::string const& title, std::string const& start, ui::ScriptDialogAnswer answer) {
        ui::SelectDirectoryDialog(owner, title, start, std::move(answer));
    };
    ui::SetScriptDialogs(std::move(dialogs));
}

// MaterialX's node definitions reach Sdr once the interpreter runs, so the
// material graph knows the ports of every standard node.
void RegisterShaderDefinitions()
{
    if (!scripting::PythonHost::Get().IsInitialized())
        return;
    try {
        std::size_t const count = usd::sdr::RegisterMaterialXDefinitions();
        logging::Logger::Log("Shader definitions: registered " + std::to_string(count) + " MaterialX node definitions",
                             logging::LogLevel::Info);
    } catch (usd::Error const& error) {
        logging::Logger::Log(std::string("Shader definitions: ") + error.what(), logging::LogLevel::Warning);
    }
}

// The material graph's import asks for its file through the shell's dialogs;
// the panel checks its own liveness when the choice arrives.
void InstallMaterialXFileChooser()
{
    ui::SetMaterialXFileChooser([](std::function<void(std::string const&)> onChosen) {
        static ui::FileDialogOwner const owner;
        ui::OpenMaterialXFileDialog(owner, std::move(onChosen));
    });
}

} // namespace

EditorApplication::EditorApplication()
{
    // GCC 12 at -O2 takes the moved string's short buffer for its whole text
    // and reports an overflow that cannot happen.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    logging::Logger::Log(std::string(kEditorName) + " init window", logging::LogLevel::Info);
#pragma GCC diagnostic pop
    _InitializeWindow();
}

EditorApplication::~EditorApplication() = default;

void EditorApplication::_InitializeWindow()
{
#ifdef GLFW_PLATFORM
    glfwInitHint(GLFW_PLATFORM, GLFW_PLATFORM_X11);
#endif
    // Without the hint (GLFW before 3.4) the library is X11-only on Linux.
    if (!glfwInit())
        throw std::runtime_error("Failed to initialize GLFW");
    // Letter shortcuts of the panels follow the keyboard layout.
    ui::SetKeyNameLookup([](int key) { return glfwGetKeyName(key, 0); });
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);

    WindowSize const size = InitialWindowSize(PrimaryMonitorMode());
    std::string const title = std::string(kEditorName) + " " + kEditorVersion;
    _window = glfwCreateWindow(size.width, size.height, title.c_str(), nullptr, nullptr);
    if (!_window) {
        glfwTerminate();
        throw std::runtime_error("Failed to create GLFW window");
    }
    _SetWindowIcon();

    glfwSetWindowUserPointer(_window, this);
    glfwSetScrollCallback(_window, _ScrollCallback);
    glfwSetCharCallback(_window, _CharCallback);
    glfwSetKeyCallback(_window, _KeyCallback);
    glfwSetCursorPosCallback(_window, _CursorPosCallback);
    glfwSetMouseButtonCallback(_window, _MouseButtonCallback);
    glfwSetWindowIconifyCallback(_window, _IconifyCallback);
    glfwSetWindowCloseCallback(_window, _CloseCallback);

    _framebufferWidth = 0;
    _framebufferHeight = 0;
    glfwGetFramebufferSize(_window, &_framebufferWidth, &_framebufferHeight);

    PluginPathResolver::Initialize();
    scripting::PythonHost::Get().Initialize();
    InstallScriptDialogs();
    InstallMaterialXFileChooser();
    _workspace.Init(_window, static_cast<std::uint32_t>(_framebufferWidth),
                    static_cast<std::uint32_t>(_framebufferHeight));
}

void EditorApplication::_SetWindowIcon()
{
    std::filesystem::path const icon = AssetDirectory() / "icons" / "app_icon.svg";
    std::vector<render::ImageData> images;
    for (std::uint32_t size : kIconSizes)
        if (auto image = render::RasterizeSvg(icon, size, size))
            images.push_back(std::move(*image));
    if (images.empty()) {
        logging::Logger::Log("Window icon not set: could not load " + icon.string(), logging::LogLevel::Warning);
        return;
    }
    std::vector<GLFWimage> glfwImages;
    for (render::ImageData& image : images)
        glfwImages.push_back({static_cast<int>(image.width), static_cast<int>(image.height), image.pixels.data()});
    glfwSetWindowIcon(_window, static_cast<int>(glfwImages.size()), glfwImages.data());
}

bool EditorApplication::Step()
{
    if (glfwWindowShouldClose(_window))
        return false;
    if (_framePresented && _shaderDefinitionsPending) {
        // Only node graphs and scripts read them, and neither can before the
        // first frame, which so shows a third of a second sooner. Panels that
        // read ports without them read again.
        _shaderDefinitionsPending = false;
        RegisterShaderDefinitions();
        _workspace.NotifyStageContentsChanged();
    }
    glfwPollEvents();
    ui::PollFileDialogs();
    scripting::PythonHost::Get().PollVenvCreation();
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(_window, &width, &height);
    if (width == 0 || height == 0 || _iconified) {
        // Nothing to show: block until something happens instead of spinning.
        glfwWaitEvents();
        return true;
    }
    if (width != _framebufferWidth || height != _framebufferHeight) {
        _workspace.Resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        _framebufferWidth = width;
        _framebufferHeight = height;
    }
    _workspace.Render();
    _framePresented = true;
    return true;
}

int EditorApplication::Run()
{
    while (Step()) {
    }

    ui::CancelFileDialogs();
    _workspace.ReleaseRenderResources();
    usd::utils::StageCache::Get().Clear();
    scripting::PythonHost::Get().Shutdown();
    glfwDestroyWindow(_window);
    _window = nullptr;
    glfwTerminate();
    return 0;
}

// --- Input callbacks -----------------------------------------------------------

EditorApplication* EditorApplication::_From(GLFWwindow* window)
{
    return static_cast<EditorApplication*>(glfwGetWindowUserPointer(window));
}

void EditorApplication::_SendCursorPosition(double x, double y)
{
    int windowWidth = 0;
    int windowHeight = 0;
    int framebufferWidth = 0;
    int framebufferHeight = 0;
    glfwGetWindowSize(_window, &windowWidth, &windowHeight);
    glfwGetFramebufferSize(_window, &framebufferWidth, &framebufferHeight);
    FramebufferPoint const point = WindowToFramebuffer(x, y, windowWidth, windowHeight, framebufferWidth, framebufferHeight);
    _workspace.OnCursorPos(point.x, point.y);
}

void EditorApplication::_CursorPosCallback(GLFWwindow* window, double x, double y)
{
    if (EditorApplication* app = _From(window))
        app->_SendCursorPosition(x, y);
}

void EditorApplication::_MouseButtonCallback(GLFWwindow* window, int button, int action, int mods)
{
    EditorApplication* app = _From(window);
    if (!app)
        return;
    // A press without a motion before it still goes to what is under the cursor.
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    app->_SendCursorPosition(x, y);
    app->_workspace.OnMouseButton(button, action, mods);
}

void EditorApplication::_ScrollCallback(GLFWwindow* window, double, double yoffset)
{
    EditorApplication* app = _From(window);
    if (!app)
        return;
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    app->_SendCursorPosition(x, y);
    app->_workspace.OnScroll(yoffset);
}

void EditorApplication::_KeyCallback(GLFWwindow* window, int key, int, int action, int mods)
{
    if (EditorApplication* app = _From(window))
        app->_workspace.OnKey(key, action, mods);
}

void EditorApplication::_IconifyCallback(GLFWwindow* window, int iconified)
{
    if (EditorApplication* app = _From(window))
        app->_iconified = iconified == GLFW_TRUE;
}

void EditorApplication::_CloseCallback(GLFWwindow* window)
{
    // Unsaved edits: the window stays until the question is answered.
    if (EditorApplication* app = _From(window); app && !app->_workspace.AllowClose())
        glfwSetWindowShouldClose(window, GLFW_FALSE);
}

void EditorApplication::_CharCallback(GLFWwindow* window, unsigned int codepoint)
{
    if (EditorApplication* app = _From(window))
        app->_workspace.OnChar(codepoint);
}

} // namespace tavik::app
