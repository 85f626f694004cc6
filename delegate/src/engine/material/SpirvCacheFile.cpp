/*
 * Keeps compiled SPIR-V on disk between runs. The shader id and toolchain key are hashed into the
 * file name and also written into the header, so a name collision is still caught when the header
 * is compared. Reading loads the whole file and checks its header, size table, total size and
 * checksum before it copies anything to the caller. Storing builds the complete image in memory,
 * writes it beside the target and renames it. The clean-up recognises such temporary files by
 * their names, so the naming in StoreSpirvFile and the test in IsTemporaryName must change
 * together.
 */
#include "SpirvCacheFile.h"

#include "MaterialKeys.h"
#include "ShaderInterfaceSerialization.h"
#include "SlangCompiler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace vynengine::material {

namespace fs = std::filesystem;

namespace {

// Closes the descriptor on every path out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : _fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Close(); }
    int Get() const { return _fd; }
    bool Close()
    {
        // A negative descriptor counts as closed, so the destructor does nothing after an explicit
        // Close. StoreSpirvFile needs the result because some file systems report a failed write
        // only at close.
        const bool ok = _fd < 0 || ::close(_fd) == 0;
        // Forgotten even when close fails: Linux has released the number by then, and a second
        // close could hit a file that another thread has just opened.
        _fd = -1;
        return ok;
    }

private:
    int _fd;
};

uint32_t ReadU32(const uint8_t* bytes)
{
    // Built from single bytes, so the pointer needs no alignment: 78 56 34 12 gives 0x12345678.
    // Each byte is widened before its shift, since a plain uint8_t would become a signed int and
    // 0x80 << 24 would reach its sign bit.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint64_t ReadU64(const uint8_t* bytes)
{
    return uint64_t(ReadU32(bytes)) | uint64_t(ReadU32(bytes + 4)) << 32;
}

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first, the order ReadU32 expects.
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

void PutU64(std::vector<uint8_t>& out, uint64_t value)
{
    PutU32(out, uint32_t(value));
    PutU32(out, uint32_t(value >> 32));
}

uint32_t Checksum(const uint8_t* data, size_t size)
{
    // Folds the hash so that both halves count: 0x1122334455667788 becomes 0x11223344 ^ 0x55667788
    // = 0x444444CC.
    const uint64_t hash = Fnv1a64(std::string_view(reinterpret_cast<const char*>(data), size));
    return uint32_t(hash) ^ uint32_t(hash >> 32);
}

// Moves `size` bytes through `transfer` (read or write), retrying short and
// interrupted transfers; false on an error or an early end of file.
template <class Transfer, class Byte>
bool TransferAll(Transfer transfer, int fd, Byte* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        // Continues after the bytes already moved: of 100 bytes, a first transfer of 60 leaves a
        // second call for 40 at offset 60. A size of 0 succeeds without any call.
        const ssize_t n = transfer(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool ReadAll(int fd, uint8_t* out, size_t size) { return TransferAll(::read, fd, out, size); }

bool WriteAll(int fd, const uint8_t* data, size_t size) { return TransferAll(::write, fd, data, size); }

// The whole regular file, when it is at most `cap` bytes; the size comes
// from the open descriptor, so a file swapped after the check is not read.
bool ReadCappedFile(const fs::path& file, uint64_t cap, std::vector<uint8_t>& out)
{
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        return false;
    }
    struct stat info {};
    // The cap is tested before the resize, so the file's size cannot drive the allocation past it.
    // An empty file passes here and is refused later for lacking a header.
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 || uint64_t(info.st_size) > cap) {
        return false;
    }
    out.resize(size_t(info.st_size));
    if (!ReadAll(fd.Get(), out.data(), out.size())) {
        return false;
    }
    // A file that grew after fstat is being rewritten in place by someone
    // else; its bytes are not trusted.
    uint8_t extra = 0;
    return ::read(fd.Get(), &extra, 1) == 0;
}

bool IsHexDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsTemporaryName(std::string_view name)
{
    // Accepts "0123456789abcdef.spv.tmp3-..." but not "0123456789abcdef.spv", so finished cache
    // files are never candidates for removal.
    if (name.size() < 16 || !IsHexDigits(name.substr(0, 16))) {
        return false;
    }
    const std::string_view rest = name.substr(16);
    return rest.starts_with(".spv.tmp") || rest.starts_with("-anyhit.spv.tmp");
}

} // namespace

uint32_t SpirvEntryPointCount(SpirvVariant variant)
{
    return variant == SpirvVariant::Main ? 2 : 1;
}

uint64_t ComputeToolchainKey(const fs::path& shaderDirectory)
{
    std::string text = "tavik-material-spirv 1\n" + vyncore::SlangCompiler::buildTag() + "\n";
    std::vector<fs::path> files;
    std::error_code error;
    // The error_code overloads keep a missing folder from throwing: the loop is skipped and the
    // key covers the header line and build tag alone.
    for (fs::directory_iterator it(shaderDirectory, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".slang") {
            files.push_back(it->path());
        }
    }
    // Directory order is unspecified; without the sort, the same folder could give another key on
    // the next run and miss its own cache files.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        // Only the file name enters the text, not the folder, so identical sources installed in
        // two places share a key.
        text += file.filename().string();
        text += '\n';
        std::ifstream in(file, std::ios::binary);
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        text += '\n';
    }
    return Fnv1a64(text);
}

std::string SpirvCacheFileName(uint64_t shaderId, uint64_t toolchainKey, SpirvVariant variant)
{
    // The suffix lets both variants of one shader stand side by side, since the hash does not
    // include the variant.
    return FormatKey(Fnv1a64(FormatKey(shaderId) + FormatKey(toolchainKey))) +
           (variant == SpirvVariant::Main ? ".spv" : "-anyhit.spv");
}

bool ReadSpirvFile(const fs::path& file, uint64_t shaderId, uint64_t toolchainKey,
                   std::vector<vyncore::CompiledEntryPoint>& entryPoints)
{
    std::vector<uint8_t> bytes;
    if (!ReadCappedFile(file, kMaxSpirvCacheFileBytes, bytes)) {
        return false;
    }
    const uint64_t count = entryPoints.size();
    // The count comes from the caller, not the file: 2 entry points put the table's end at 32 + 16
    // = 48, 1 puts it at 40. The size test below must stay ahead of the header reads, which need
    // those bytes to exist.
    const uint64_t tableEnd = kSpirvCacheHeaderBytes + 8 * count;
    if (bytes.size() < tableEnd) {
        return false;
    }
    const uint8_t* header = bytes.data();
    if (ReadU32(header) != kSpirvCacheMagic || ReadU32(header + 4) != kSpirvCacheFileVersion ||
        ReadU64(header + 8) != shaderId || ReadU64(header + 16) != toolchainKey || ReadU32(header + 24) != count) {
        return false;
    }
    // 64-bit sums: two u32 counts per entry cannot overflow them.
    uint64_t dataBytes = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t words = ReadU32(header + kSpirvCacheHeaderBytes + 8 * i);
        const uint64_t interfaceBytes = ReadU32(header + kSpirvCacheHeaderBytes + 8 * i + 4);
        if (words == 0) {
            return false;
        }
        dataBytes += 4 * words + interfaceBytes;
    }
    // Exact equality catches missing and surplus bytes alike, and it keeps the copies below in
    // bounds without further tests. One entry of 100 words and 20 interface bytes needs 40 + 400 +
    // 20 = 460 bytes.
    if (tableEnd + dataBytes != bytes.size()) {
        return false;
    }
    const uint32_t checksum = ReadU32(header + 28);
    // Covers the data section only; the header fields and the sizes were already compared above.
    if (checksum != 0 && Checksum(bytes.data() + tableEnd, size_t(dataBytes)) != checksum) {
        return false;
    }
    size_t at = size_t(tableEnd);
    for (uint64_t i = 0; i < count; ++i) {
        const size_t words = ReadU32(header + kSpirvCacheHeaderBytes + 8 * i);
        const size_t interfaceBytes = ReadU32(header + kSpirvCacheHeaderBytes + 8 * i + 4);
        vyncore::CompiledEntryPoint& entry = entryPoints[i];
        entry.spirv.resize(words);
        // Copied rather than read through a uint32_t pointer, because a preceding interface of odd
        // length leaves the words unaligned.
        std::memcpy(entry.spirv.data(), bytes.data() + at, 4 * words);
        at += 4 * words;
        try {
            entry.interface = vyncore::readShaderInterface(bytes.data() + at, interfaceBytes);
        } catch (const std::exception&) {
            return false;
        }
        at += interfaceBytes;
    }
    return true;
}

bool StoreSpirvFile(const fs::path& file, uint64_t shaderId, uint64_t toolchainKey,
                    const std::vector<vyncore::CompiledEntryPoint>& entryPoints)
{
    static std::atomic<uint64_t> counter{0};
    std::error_code error;
    // The error is not looked at: if the folder could not be made, opening the temporary file
    // fails and reports it.
    fs::create_directories(file.parent_path(), error);

    std::vector<std::vector<uint8_t>> interfaces;
    std::vector<uint8_t> table;
    std::vector<uint8_t> data;
    for (const vyncore::CompiledEntryPoint& entry : entryPoints) {
        interfaces.push_back(vyncore::writeShaderInterface(entry.interface));
        // Refused before any file is touched: the reader rejects zero words, and both sizes must
        // fit the table's 32-bit fields.
        if (entry.spirv.empty() || entry.spirv.size() > UINT32_MAX || interfaces.back().size() > UINT32_MAX) {
            return false;
        }
        PutU32(table, uint32_t(entry.spirv.size()));
        PutU32(table, uint32_t(interfaces.back().size()));
        const auto* words = reinterpret_cast<const uint8_t*>(entry.spirv.data());
        // Words are copied as they are in memory, and the file is little-endian.
        static_assert(std::endian::native == std::endian::little);
        data.insert(data.end(), words, words + 4 * entry.spirv.size());
        data.insert(data.end(), interfaces.back().begin(), interfaces.back().end());
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(kSpirvCacheHeaderBytes + table.size() + data.size());
    PutU32(bytes, kSpirvCacheMagic);
    PutU32(bytes, kSpirvCacheFileVersion);
    PutU64(bytes, shaderId);
    PutU64(bytes, toolchainKey);
    PutU32(bytes, uint32_t(entryPoints.size()));
    PutU32(bytes, Checksum(data.data(), data.size()));
    bytes.insert(bytes.end(), table.begin(), table.end());
    bytes.insert(bytes.end(), data.begin(), data.end());

    // Beside the target, so the rename stays within one file system and replaces the old file in
    // one step. The counter gives two stores of the same file in this process different names.
    const fs::path temporary = file.string() + ".tmp" + std::to_string(counter.fetch_add(1)) + "-" +
                               FormatKey(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    // O_EXCL makes an existing name an error instead of writing into a file that another store may
    // still be filling.
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.Get() < 0) {
        return false;
    }
    const bool written = WriteAll(fd.Get(), bytes.data(), bytes.size());
    // Close comes first so that it runs even after a failed write, and the rename is reached only
    // when both succeeded. A partly written file therefore never gets the final name.
    if (!fd.Close() || !written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

size_t RemoveLeftoverTemporaries(const fs::path& folder)
{
    size_t removed = 0;
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statError;
        // is_regular_file follows symbolic links, so links need their own test.
        if (!IsTemporaryName(it->path().filename().string()) || !it->is_regular_file(statError) ||
            it->is_symlink(statError)) {
            continue;
        }
        const auto written = it->last_write_time(statError);
        std::error_code removeError;
        // The age must exceed the limit: 61 minutes goes, exactly 60 stays. remove returns false
        // when the file is already gone, so one deleted by another process is not counted.
        if (!statError && now - written > kStaleTemporaryAge && fs::remove(it->path(), removeError)) {
            ++removed;
        }
    }
    return removed;
}

} // namespace vynengine::material
