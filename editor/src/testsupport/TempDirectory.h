#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace tavik::testing {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes. Tests create one per case so that parallel test
// binaries never share files.
class TempDirectory final {
public:
    TempDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavik-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("TempDirectory: mkdtemp failed for " + pattern);
        }
        _path = pattern;
    }
    ~TempDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& Path() const { return _path; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return _path / relative; }

private:
    std::filesystem::path _path;
};

} // namespace tavik::testing
