#include "logging/LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik::logging {

bool AppendToLogFile(const std::filesystem::path& path, std::string_view text)
{
    // O_NONBLOCK: opening a planted FIFO for writing would otherwise block
    // until someone reads it; on a regular file it changes nothing.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    // One link only: a hard link planted under the log's name would make
    // another of the user's files (regular and theirs) take the log lines.
    bool written = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
                   status.st_nlink == 1;
    const char* data = text.data();
    std::size_t left = written ? text.size() : 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            written = false;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
    return written;
}

} // namespace tavik::logging
