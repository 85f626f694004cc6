// Prints the file locations a fresh process computes, one "name=value" line
// each, so that tests can run it with a chosen environment, from a chosen
// folder or through a symbolic link (values are computed once per process).
#include "services/FileLocations.h"

#include <iostream>

int main()
{
    using namespace tavik::app;
    std::cout << "exe=" << ExecutableDirectory().string() << '\n'
              << "config=" << UserConfigDirectory().string() << '\n'
              << "data=" << UserDataDirectory().string() << '\n'
              << "assets=" << AssetDirectory().string() << '\n'
              << "python=" << PythonExecutable().string() << '\n';
    return 0;
}
