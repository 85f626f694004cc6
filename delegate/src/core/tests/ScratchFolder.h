#pragma once
// File helpers of the delegate's tests (vyncore, material, Hydra layer): a
// private folder per case, and a limit that makes writes fail as on a full
// disk. Header-only; target vyncore_test_files.

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vyncore::test {

// A fresh folder "vyncore-<name>-XXXXXX" under the temporary folder, unique
// to this case of this run (parallel binaries and old runs never share it),
// removed with everything in it when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name = "test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / ("vyncore-" + name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("ScratchFolder: mkdtemp failed for " + pattern);
        }
        _path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return _path; }
    // Writes `text` to Path() / name, creating parent folders.
    std::filesystem::path Write(const std::string& name, const std::string& text) const
    {
        const std::filesystem::path file = _path / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        return file;
    }

private:
    std::filesystem::path _path;
};

// While it exists, no file of this process grows beyond `bytes`: a write past
// the limit is cut short and the next one fails with EFBIG. SIGXFSZ is
// ignored meanwhile so that the write fails instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &_previous) != 0) {
            throw std::runtime_error("FileSizeLimit: getrlimit failed");
        }
        _previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _previous;
        limit.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            std::signal(SIGXFSZ, _previousHandler);
            throw std::runtime_error("FileSizeLimit: setrlimit failed");
        }
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &_previous);
        std::signal(SIGXFSZ, _previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _previous{};
    void (*_previousHandler)(int) = SIG_DFL;
};

} // namespace vyncore::test
