#pragma once
// A fresh private folder under the system's temporary folder for one test,
// removed with everything in it when the object goes.

#include <filesystem>
#include <string>

namespace vynengine::material::testing {

class TestFolder final {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& Path() const { return _path; }
    // Writes `text` to Path() / name, creating parent folders.
    std::filesystem::path Write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path _path;
};

} // namespace vynengine::material::testing
