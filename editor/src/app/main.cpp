/*
 * Answers a version request before any editor object exists; otherwise builds and runs the
 * application inside RunGuarded, whose result becomes the process exit code.
 */
#include "app/ProgramEntry.h"
#include "app/workspace/EditorApplication.h"

#include <iostream>
#include <string_view>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (tavik::app::IsVersionRequest(arguments)) {
        std::cout << tavik::app::VersionLine() << '\n';
        return 0;
    }
    return tavik::app::RunGuarded([] {
        tavik::app::EditorApplication application;
        return application.Run();
    });
}
