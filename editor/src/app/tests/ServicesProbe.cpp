// Prints what the application services compute in a fresh process, one
// "name=value" line each, so that tests can run it with a chosen environment
// and from a chosen folder. Usage: app_services_probe locations
#include "app/FileLocations.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    using namespace tavik::app;
    if (argc == 2 && std::strcmp(argv[1], "locations") == 0) {
        std::cout << "exe=" << ExecutableDirectory().string() << '\n'
                  << "config=" << UserConfigDirectory().string() << '\n'
                  << "data=" << UserDataDirectory().string() << '\n'
                  << "assets=" << AssetDirectory().string() << '\n'
                  << "python=" << PythonExecutable().string() << '\n';
        return 0;
    }
    std::cerr << "usage: app_services_probe locations\n";
    return 2;
}
