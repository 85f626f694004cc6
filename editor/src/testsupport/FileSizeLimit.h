#pragma once

#include <csignal>
#include <stdexcept>

#include <sys/resource.h>

namespace tavik::testing {

// While it exists, no file of this process grows beyond `bytes`: a write past
// the limit is cut short and the next one fails with EFBIG, as on a full
// disk. SIGXFSZ is ignored meanwhile so that the write fails instead of
// ending the process. Used on the test's own thread, with no other thread
// writing files.
class FileSizeLimit final {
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

} // namespace tavik::testing
