#include "app/ProgramEntry.h"

#include <iostream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

int RunEditor()
{
    // TODO(app): EditorApplication (window, services, workspace, main loop).
    // Until it exists the program stops here instead of pretending to run.
    throw std::runtime_error("the editor window, main loop and workspace are not built yet");
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (tavik::app::IsVersionRequest(arguments)) {
        std::cout << tavik::app::VersionLine() << '\n';
        return 0;
    }
    return tavik::app::RunGuarded(RunEditor);
}
