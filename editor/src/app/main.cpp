#include "app/Identity.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << tavik::app::kEditorName << ' ' << tavik::app::kEditorVersion << '\n';
        return 0;
    }
    // TODO(app): the window, the workspace and the main loop.
    std::cerr << tavik::app::kEditorName << ": the editor window is not built yet; only --version works\n";
    return 1;
}
