/*
 * Explains in words why a path cannot be read as a file, and makes arbitrary path bytes printable.
 * ReadableFileProblem goes from cheap to costly checks: the name, then stat, then a trial open; an
 * empty result means that they passed. PrintablePath shares the UTF-8 decoder, so the bytes it
 * escapes are the ones that make a name invalid.
 */
#include "services/ReadableFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavik::app {

namespace {

// Length of the valid UTF-8 sequence starting at `i`, 0 when it is not one.
std::size_t Utf8SequenceLength(std::string const& text, std::size_t i)
{
    auto const byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char const lead = byte(i);
    std::size_t length = 0;
    unsigned minimum = 0;
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only begin overlong forms, and leads above F4
    // because they would pass 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For E2 82
    // AC the value goes from 0x2 to 0x82 to 0x20AC.
    unsigned codepoint = lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        codepoint = (codepoint << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects what the lead byte alone cannot: E0 80 80 decodes to 0, below the minimum 0x800; ED
    // A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (codepoint < minimum || codepoint > 0x10FFFF || (codepoint >= 0xD800 && codepoint <= 0xDFFF))
        return 0;
    return length;
}

bool IsValidUtf8(std::string const& text)
{
    for (std::size_t i = 0; i < text.size();) {
        std::size_t const length = Utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string ErrnoProblem(int error)
{
    switch (error) {
    case ENOENT:
    // ENOTDIR arises when a parent in the path is itself a file, as in "notes.txt/a".
    case ENOTDIR:
        return "no such file";
    case EACCES:
    case EPERM:
        return "permission denied";
    case ELOOP:
        return "too many levels of symbolic links";
    case ENAMETOOLONG:
        return "the name is too long";
    default:
        return std::strerror(error);
    }
}

std::string KindProblem(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a folder";
    if (S_ISFIFO(mode))
        return "is a named pipe, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device, not a regular file";
    if (S_ISSOCK(mode))
        return "is a socket, not a regular file";
    return "is not a regular file";
}

} // namespace

std::string ReadableFileProblem(std::filesystem::path const& path)
{
    std::string const& text = path.native();
    if (text.empty())
        return "no such file";
    if (!IsValidUtf8(text))
        return "the name is not valid UTF-8";
    // stat follows symbolic links, so a link is judged by its target.
    struct stat info {};
    if (::stat(text.c_str(), &info) != 0)
        return ErrnoProblem(errno);
    if (!S_ISREG(info.st_mode))
        return KindProblem(info.st_mode);
    // Only a regular file gets this far, so the open cannot block.
    int const fd = ::open(text.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return ErrnoProblem(errno);
    ::close(fd);
    return {};
}

std::string PrintablePath(std::string const& path)
{
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        std::size_t const length = Utf8SequenceLength(path, i);
        if (length == 0) {
            // Room for the backslash, "x", two hex digits and the terminating zero.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(path[i]));
            out += escaped;
            // Advances by one byte so that the next one is examined afresh: a cut-off E2 82 at the
            // end prints as \xE2\x82.
            ++i;
        } else {
            out.append(path, i, length);
            i += length;
        }
    }
    return out;
}

} // namespace tavik::app
