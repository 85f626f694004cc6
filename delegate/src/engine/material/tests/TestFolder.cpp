/*
 * Creates a uniquely named folder on construction, fills it through Write and deletes the whole
 * tree on destruction.
 */
#include "TestFolder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vynengine::material::testing {

TestFolder::TestFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vynmaterial-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `pattern` holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("TestFolder: mkdtemp failed");
    }
    _path = pattern;
}

TestFolder::~TestFolder()
{
    // With an error code, removal does not throw on file system errors, which would end the
    // program in a destructor.
    std::error_code error;
    std::filesystem::remove_all(_path, error);
}

std::filesystem::path TestFolder::Write(const std::string& name, const std::string& text) const
{
    const std::filesystem::path file = _path / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return file;
}

} // namespace vynengine::material::testing
