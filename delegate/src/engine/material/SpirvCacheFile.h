#pragma once
// The material shader cache's files of compiled SPIR-V: the toolchain key
// that retires them when the engine's shader sources or the Slang build
// change, their names, and reading, storing and cleaning up after dead
// writers. Called by the shader cache: the key and the clean-up on its
// owning thread, reading and
// storing on its compile threads (several at once; files are replaced only
// by rename, so a reader sees an old or a new complete file).
//
// Layout, little-endian, offsets from the start:
//   0  u32 magic 'tavk' (the file begins with the letters k, v, a, t)
//   4  u32 version (kSpirvCacheFileVersion)
//   8  u64 shader id
//   16 u64 toolchain key
//   24 u32 entry-point count (2 for the main variant, 1 for any-hit)
//   28 u32 checksum: FNV-1a of the data section, high and low halves XORed;
//      0 means none (writers of the plain version 2 layout keep the word 0)
//   32 size table: per entry point u32 SPIR-V word count (at least 1), u32
//      serialized-interface byte count
//   .. data: per entry point its SPIR-V words, then its serialized interface
// Files are disk input: a file that is short, long, oversized, stale or whose
// checksum (when it has one) disagrees is not used, and the shader is
// compiled again.

#include "ShaderInterface.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vynengine::material {

enum class SpirvVariant {
    Main,   // "fragmentWithPicking", "fragmentShadow"
    AnyHit, // "anyHitShadow"
};

// The checksum lives in version 2's reserved word, so files with and without
// one share the version and stay readable both ways.
constexpr uint32_t kSpirvCacheFileVersion = 2;
constexpr uint32_t kSpirvCacheMagic = 0x7461766b; // 'tavk'
constexpr size_t kSpirvCacheHeaderBytes = 32;
// Largest file that is read at all. Generated materials compile to well
// under a megabyte; the cap only stops a corrupt or planted file from making
// the reader allocate without bound.
constexpr uint64_t kMaxSpirvCacheFileBytes = 64ull << 20;
// Leftover temporary files (a writer that died between write and rename) are
// removed once they are this old; younger ones may belong to a store running
// in another process right now.
constexpr std::chrono::minutes kStaleTemporaryAge{60};

// Number of entry points a file of the variant holds.
uint32_t SpirvEntryPointCount(SpirvVariant variant);

// Hash of a header line, the Slang build tag and every ".slang" file of the
// folder (not recursive; names and contents, in byte order of the names). A
// folder or file that cannot be read contributes nothing (or an empty
// content); no error is reported.
uint64_t ComputeToolchainKey(const std::filesystem::path& shaderDirectory);

// FormatKey(Fnv1a64(FormatKey(shaderId) + FormatKey(toolchainKey))) followed
// by ".spv" or "-anyhit.spv".
std::string SpirvCacheFileName(uint64_t shaderId, uint64_t toolchainKey, SpirvVariant variant);

// Fills `entryPoints` (as many as the file must hold, usually empty ones)
// from the file. False when the file is missing, not a regular file, larger
// than kMaxSpirvCacheFileBytes, of another version, keys or count, of a size
// its table does not give, has a zero word count, a non-zero checksum that
// disagrees or an interface that does not parse; the entry points may then
// be partly filled and must be discarded.
bool ReadSpirvFile(const std::filesystem::path& file, uint64_t shaderId, uint64_t toolchainKey,
                   std::vector<vyncore::CompiledEntryPoint>& entryPoints);

// Writes the file through a temporary file of a process-unique name beside
// it and a rename. True when the file was put in place; any failure removes
// the temporary file and returns false, without a message.
bool StoreSpirvFile(const std::filesystem::path& file, uint64_t shaderId, uint64_t toolchainKey,
                    const std::vector<vyncore::CompiledEntryPoint>& entryPoints);

// Removes from `folder` the temporary files of stores older than
// kStaleTemporaryAge. Cache files are never removed, whatever their keys or
// version: installations with other shader sources or another Slang build
// may share the folder and still use theirs. Returns the number removed.
size_t RemoveLeftoverTemporaries(const std::filesystem::path& folder);

} // namespace vynengine::material
