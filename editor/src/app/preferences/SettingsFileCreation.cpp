#include "app/preferences/SettingsFileCreation.h"

#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace tavik::ui {

bool CreateSettingsFileIfMissing(const std::filesystem::path& file)
{
    std::error_code error;
    // not_found comes only from "no such file"; any other failure gives none.
    if (std::filesystem::status(file, error).type() != std::filesystem::file_type::not_found)
        return false;
    std::filesystem::create_directories(file.parent_path(), error);
    // O_EXCL: a file that appeared meanwhile (or a dangling link) is not written through.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    constexpr std::string_view kEmptyObject = "{}\n";
    const bool written = ::write(fd, kEmptyObject.data(), kEmptyObject.size()) == ssize_t(kEmptyObject.size());
    ::close(fd);
    return written;
}

} // namespace tavik::ui
