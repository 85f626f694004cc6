// Cache files of compiled material SPIR-V: keys and names, the round trip,
// files that must not be used, the toolchain key and the cleaning of stale
// files.
#include "MaterialKeys.h"
#include "SpirvCacheFile.h"
#include "ScratchFolder.h"

#include "ShaderInterfaceSerialization.h"
#include "SlangCompiler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace vynengine::material {
namespace {

namespace fs = std::filesystem;
using vyncore::test::ScratchFolder;

// The two keys differ and neither reads the same backwards, so swapped keys or a wrong byte order
// would show when a stored file is compared with PlainLayoutFile.
constexpr uint64_t kShaderId = 0x1234567890abcdefull;
constexpr uint64_t kToolchain = 0xfedcba0987654321ull;

// Two entry points of unequal size, 5 and 2 words, the second with an almost empty interface. The
// tests below compute byte offsets and file sizes from these word counts, so a change here must be
// carried into the 5s and 2s there.
std::vector<vyncore::CompiledEntryPoint> MainEntryPoints()
{
    std::vector<vyncore::CompiledEntryPoint> entries(2);
    entries[0].spirv = {0x07230203u, 0x00010300u, 7u, 42u, 0xdeadbeefu};
    entries[0].interface.entryPoint = "fragmentWithPicking";
    entries[0].interface.stage = 16;
    entries[0].interface.parameters = {{"materialParameters", 1, 0, 7, 1, true}};
    entries[0].interface.pushConstants = vyncore::PushConstantBlock{"push", 16, {{"draw", 0, 16}}, true};
    entries[1].spirv = {0x07230203u, 9u};
    entries[1].interface.entryPoint = "fragmentShadow";
    entries[1].interface.stage = 16;
    return entries;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, const std::string& bytes)
{
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the caller reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Tells only whether a two-entry file is accepted. The defaults match what most tests store, so a
// test passes a key only where it stored another.
bool ReadMain(const fs::path& file, uint64_t id = kShaderId, uint64_t toolchain = kToolchain)
{
    // The vector's size tells the reader how many entry points to expect. A file holding another
    // number is refused.
    std::vector<vyncore::CompiledEntryPoint> entries(2);
    return ReadSpirvFile(file, id, toolchain, entries);
}

TEST(MaterialKeys, HashAndKeyText)
{
    // With no byte to mix in, the result is the hash's starting value.
    EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(Fnv1a64("foobar"), 0x85944171f73967e8ull);
    // Bytes are taken as unsigned: a high byte must not sign-extend.
    EXPECT_EQ(Fnv1a64("\xff"), (0xcbf29ce484222325ull ^ 0xffull) * 0x100000001b3ull);
    // Keys are padded to 16 lower-case digits, so 255 gives fourteen zeros and "ff". File names
    // rely on this fixed width.
    EXPECT_EQ(FormatKey(0), "0000000000000000");
    EXPECT_EQ(FormatKey(255), "00000000000000ff");
    EXPECT_EQ(FormatKey(~0ull), "ffffffffffffffff");
}

TEST(SpirvCacheFile, NamesFollowBothKeysAndTheVariant)
{
    const std::string main = SpirvCacheFileName(kShaderId, kToolchain, SpirvVariant::Main);
    // The stem is a hash of both key texts joined, 32 digits in all, and is itself written as 16
    // digits. The keys cannot be read back from the name, which is why the file's header has to
    // carry them too.
    EXPECT_EQ(main, FormatKey(Fnv1a64(FormatKey(kShaderId) + FormatKey(kToolchain))) + ".spv");
    // The first 16 characters are the stem without ".spv". Both variants share it and differ only
    // in the suffix.
    EXPECT_EQ(SpirvCacheFileName(kShaderId, kToolchain, SpirvVariant::AnyHit), main.substr(0, 16) + "-anyhit.spv");
    // A step of one in either key must already give another name, so that a changed shader or
    // toolchain misses the old file.
    EXPECT_NE(SpirvCacheFileName(kShaderId, kToolchain + 1, SpirvVariant::Main), main);
    EXPECT_NE(SpirvCacheFileName(kShaderId + 1, kToolchain, SpirvVariant::Main), main);
}

TEST(SpirvCacheFile, RoundTripsWordsAndInterfaces)
{
    ScratchFolder folder;
    const fs::path file = folder.Path() / "spirv" / SpirvCacheFileName(kShaderId, kToolchain, SpirvVariant::Main);
    const auto written = MainEntryPoints();
    ASSERT_TRUE(StoreSpirvFile(file, kShaderId, kToolchain, written)); // creates the folder

    std::vector<vyncore::CompiledEntryPoint> read(2);
    ASSERT_TRUE(ReadSpirvFile(file, kShaderId, kToolchain, read));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].spirv, written[i].spirv);
        EXPECT_EQ(read[i].interface, written[i].interface);
    }
    const std::string bytes = ReadBytes(file);
    EXPECT_EQ(bytes.substr(0, 4), "kvat");
    // A header of 32 bytes, two table rows of 8 bytes, then the data: 4 * 7 = 28 bytes of words
    // and the two serialized interfaces. That makes 76 bytes plus the interfaces, with no padding.
    EXPECT_EQ(bytes.size(), 32 + 16 + 4 * (5 + 2) + vyncore::writeShaderInterface(written[0].interface).size() +
                                vyncore::writeShaderInterface(written[1].interface).size());
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    // An any-hit file holds a single entry point, so both the stored and the read vector have size
    // 1.
    std::vector<vyncore::CompiledEntryPoint> anyHit(1);
    anyHit[0] = written[0];
    const fs::path anyHitFile = folder.Path() / SpirvCacheFileName(kShaderId, kToolchain, SpirvVariant::AnyHit);
    ASSERT_TRUE(StoreSpirvFile(anyHitFile, kShaderId, kToolchain, anyHit));
    std::vector<vyncore::CompiledEntryPoint> readAnyHit(1);
    ASSERT_TRUE(ReadSpirvFile(anyHitFile, kShaderId, kToolchain, readAnyHit));
    EXPECT_EQ(readAnyHit[0].spirv, written[0].spirv);
}

// Overwrites four bytes in place, lowest byte first: the value 3 at offset 4 becomes 03 00 00 00.
// The string must already reach to at + 4, since it is not grown here.
void PutU32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = char(value >> (8 * i));
    }
}

// Each case damages its own copy of one good file in a single respect. The good file is read again
// at the end, which shows that the refusals come from the damage and not from the setup.
TEST(SpirvCacheFile, RejectsFilesThatMustNotReachTheDriver)
{
    ScratchFolder folder;
    const fs::path good = folder.Path() / "good.spv";
    ASSERT_TRUE(StoreSpirvFile(good, kShaderId, kToolchain, MainEntryPoints()));
    const std::string original = ReadBytes(good);
    // The header and two table rows end at byte 48. The first entry's five words fill bytes 48 to
    // 67, and its interface starts at 68.
    const size_t dataStart = 32 + 16;
    const size_t interfaceStart = dataStart + 4 * 5;

    struct Case {
        const char* name;
        std::function<void(std::string&)> mutate;
    };
    // Offsets used below: version at 4, shader key at 8, toolchain key at 16, entry count at 24,
    // checksum at 28, table from 32. A table row is a word count followed by an interface byte
    // count. In the wrapping case 5 + 2^30 words take 2^32 + 20 bytes, which is 20 again in 32
    // bits, so sizes have to be summed in a wider type.
    const std::vector<Case> cases = {
        {"one byte short", [](std::string& b) { b.pop_back(); }},
        {"one byte long", [](std::string& b) { b.push_back('\0'); }},
        {"header only", [](std::string& b) { b.resize(32); }},
        {"empty", [](std::string& b) { b.clear(); }},
        {"bit flipped in a SPIR-V word", [&](std::string& b) { b[dataStart + 13] ^= 0x10; }},
        {"bit flipped in an interface", [&](std::string& b) { b[interfaceStart + 9] ^= 0x01; }},
        {"other magic", [](std::string& b) { b[0] = 'x'; }},
        {"version 3", [](std::string& b) { PutU32(b, 4, 3); }},
        {"version 1", [](std::string& b) { PutU32(b, 4, 1); }},
        {"other shader key", [](std::string& b) { b[8] ^= 1; }},
        {"other toolchain key", [](std::string& b) { b[16] ^= 1; }},
        {"one entry point", [](std::string& b) { PutU32(b, 24, 1); }},
        {"checksum changed", [](std::string& b) { b[28] ^= 1; }},
        // Sizes that add up to the file again but describe other data.
        {"words moved between entries",
         [](std::string& b) {
             // Word counts 5 and 2 become 4 and 3. The sum stays 7, so the file size still fits
             // and a check of the total alone would accept it.
             PutU32(b, 32, 4);
             PutU32(b, 40, 3);
         }},
        {"zero word count",
         [](std::string& b) {
             // The five words counted as interface bytes instead.
             const uint32_t interfaceBytes = uint32_t(uint8_t(b[36])) | uint32_t(uint8_t(b[37])) << 8;
             // The first row's 20 bytes of words move into its interface count, so the total is
             // unchanged here too. Reading two bytes of that count is enough while the interface
             // is shorter than 65536 bytes.
             PutU32(b, 32, 0);
             PutU32(b, 36, interfaceBytes + 20);
         }},
        // A table whose 32-bit sum wraps around to the real size.
        {"word count wrapping 32 bits", [](std::string& b) { PutU32(b, 32, 5 + (1u << 30)); }},
    };
    for (const Case& c : cases) {
        // Starting from the original each time keeps one case's damage out of the next, although
        // all cases write to the same path.
        std::string bytes = original;
        c.mutate(bytes);
        const fs::path file = folder.Path() / "mutated.spv";
        WriteBytes(file, bytes);
        EXPECT_FALSE(ReadMain(file)) << c.name;
    }
    EXPECT_TRUE(ReadMain(good));
    EXPECT_FALSE(ReadMain(folder.Path() / "missing.spv"));
    EXPECT_FALSE(ReadMain(folder.Path())) << "a folder";
    // The file is sound, but it holds two entry points where the caller expects one.
    std::vector<vyncore::CompiledEntryPoint> one(1);
    EXPECT_FALSE(ReadSpirvFile(good, kShaderId, kToolchain, one)) << "an any-hit read of a main file";

    // A huge (sparse) file is refused on its size, before anything is read.
    const fs::path huge = folder.Path() / "huge.spv";
    WriteBytes(huge, original);
    // Growing a file this way appends zeros without writing them, so the test stays quick. The
    // good content is still at the front, and the size is one byte over the cap.
    ASSERT_EQ(::truncate(huge.c_str(), off_t(kMaxSpirvCacheFileBytes + 1)), 0);
    EXPECT_FALSE(ReadMain(huge));
}

// The plain layout: version 2 with the word at 28 left 0. Such files load
// (nothing to check), and the files stored here load in a reader that knows
// nothing of the checksum.
std::string PlainLayoutFile(const std::vector<vyncore::CompiledEntryPoint>& entries)
{
    // Filling with zeros already leaves the checksum word at 28 as 0, so it is not written below.
    std::string bytes(32, '\0');
    bytes.replace(0, 4, "kvat");
    PutU32(bytes, 4, 2);
    for (int i = 0; i < 8; ++i) {
        bytes[8 + i] = char(kShaderId >> (8 * i));
        bytes[16 + i] = char(kToolchain >> (8 * i));
    }
    PutU32(bytes, 24, uint32_t(entries.size()));
    // All table rows come before all data, so the data is gathered apart and appended last. Within
    // it, each entry's words are followed directly by its interface.
    std::string data;
    for (const vyncore::CompiledEntryPoint& entry : entries) {
        const std::vector<uint8_t> interface = vyncore::writeShaderInterface(entry.interface);
        // The row's offset is taken before the string grows, because PutU32 needs the room to
        // exist.
        const size_t at = bytes.size();
        bytes.resize(at + 8);
        PutU32(bytes, at, uint32_t(entry.spirv.size()));
        PutU32(bytes, at + 4, uint32_t(interface.size()));
        data.append(reinterpret_cast<const char*>(entry.spirv.data()), 4 * entry.spirv.size());
        data.append(interface.begin(), interface.end());
    }
    return bytes + data;
}

// The inverse of PutU32. The cast to uint8_t matters where char is signed: a byte of 0xff would
// otherwise widen to 0xffffffff and overwrite the higher bytes.
uint32_t U32At(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    }
    return value;
}

TEST(SpirvCacheFile, FilesOfThePlainLayoutAndOursAreInterchangeable)
{
    ScratchFolder folder;
    const auto entries = MainEntryPoints();
    const std::string plain = PlainLayoutFile(entries);

    // A checksum word of 0 means that there is none, so this file must load on its header and
    // table alone.
    const fs::path plainFile = folder.Write("plain.spv", plain);
    std::vector<vyncore::CompiledEntryPoint> read(2);
    ASSERT_TRUE(ReadSpirvFile(plainFile, kShaderId, kToolchain, read)) << "a file without a checksum";
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].spirv, entries[i].spirv);
        EXPECT_EQ(read[i].interface, entries[i].interface);
    }

    // Ours: the same bytes but for the checksum word, so a reader of the
    // plain layout, which skips that word, takes it as it is.
    const fs::path ours = folder.Path() / "ours.spv";
    ASSERT_TRUE(StoreSpirvFile(ours, kShaderId, kToolchain, entries));
    std::string stored = ReadBytes(ours);
    ASSERT_EQ(stored.size(), plain.size());
    EXPECT_EQ(U32At(stored, 4), 2u);
    // A stored checksum must not be 0, or the reader would take the file for one without a
    // checksum and skip the comparison.
    EXPECT_NE(U32At(stored, 28), 0u) << "ours carries a checksum";
    // Clearing the one word that may differ lets the whole files be compared, which pins every
    // other byte of the layout.
    PutU32(stored, 28, 0);
    EXPECT_EQ(stored, plain);

    // The checksum still guards our files: the flip a plain file cannot
    // catch is refused in ours.
    const size_t word = 32 + 16 + 13;
    std::string flipped = ReadBytes(ours);
    flipped[word] ^= 0x10;
    EXPECT_FALSE(ReadMain(folder.Write("flipped.spv", flipped)));
    std::string plainFlipped = plain;
    plainFlipped[word] ^= 0x10;
    // Accepting the damaged word is the expected result here: without a checksum there is nothing
    // to compare it with.
    EXPECT_TRUE(ReadMain(folder.Write("plain-flipped.spv", plainFlipped)));
}

// Sound files at the size cap: one of exactly the cap is read, one a word
// larger is refused although nothing else is wrong with it.
TEST(SpirvCacheFile, TheSizeCapHoldsForSoundFiles)
{
    ScratchFolder folder;
    const fs::path file = folder.Path() / "large.spv";
    std::vector<vyncore::CompiledEntryPoint> entries = MainEntryPoints();
    // Lengthen a name until the words can fill the rest of the cap exactly.
    uint64_t fixedBytes = 0;
    // Words fill a file in steps of 4 bytes, so the cap can be met exactly only if the bytes left
    // beside the fixed part divide by 4.
    for (;;) {
        ASSERT_TRUE(StoreSpirvFile(file, kShaderId, kToolchain, entries));
        // Measured from a stored file rather than computed: what remains after taking off the
        // words is header, table and interfaces.
        fixedBytes = fs::file_size(file) - 4 * (entries[0].spirv.size() + entries[1].spirv.size());
        if ((kMaxSpirvCacheFileBytes - fixedBytes) % 4 == 0) {
            break;
        }
        entries[1].interface.entryPoint += "_";
    }
    // The room left, in words, less those of the second entry. With a cap of 1000 and 200 fixed
    // bytes, for example, 800 / 4 = 200 words remain and the first entry gets 198. Its first five
    // words are kept and the new ones are filled with 0x11.
    entries[0].spirv.resize(size_t(kMaxSpirvCacheFileBytes - fixedBytes) / 4 - entries[1].spirv.size(), 0x11u);
    ASSERT_TRUE(StoreSpirvFile(file, kShaderId, kToolchain, entries));
    ASSERT_EQ(fs::file_size(file), kMaxSpirvCacheFileBytes);
    std::vector<vyncore::CompiledEntryPoint> read(2);
    ASSERT_TRUE(ReadSpirvFile(file, kShaderId, kToolchain, read)) << "a file of the cap's size";
    EXPECT_EQ(read[0].spirv.size(), entries[0].spirv.size());

    entries[0].spirv.push_back(0x11u);
    // Storing succeeds even above the cap. The limit is enforced when the file is read.
    ASSERT_TRUE(StoreSpirvFile(file, kShaderId, kToolchain, entries));
    ASSERT_EQ(fs::file_size(file), kMaxSpirvCacheFileBytes + 4);
    EXPECT_FALSE(ReadMain(file)) << "a sound file one word over the cap";
}

TEST(SpirvCacheFile, StoreReplacesALinkInsteadOfWritingThroughIt)
{
    ScratchFolder folder;
    const fs::path victim = folder.Write("elsewhere/victim.txt", "keep me");
    const fs::path file = folder.Path() / "cache" / "link.spv";
    fs::create_directories(file.parent_path());
    // Opening this path for writing would follow the link and overwrite the victim. The store has
    // to put a new file in the link's place, so afterwards the path is no longer a link and the
    // victim keeps its text.
    fs::create_symlink(victim, file);

    ASSERT_TRUE(StoreSpirvFile(file, kShaderId, kToolchain, MainEntryPoints()));
    EXPECT_EQ(ReadBytes(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_TRUE(ReadMain(file));
}

TEST(SpirvCacheFile, StoreFailsWithoutAFolderAndLeavesNothing)
{
    ScratchFolder folder;
    folder.Write("blocker", "a file where the folder should be");
    // The parent is a regular file, so no folder can be created there and the store must report
    // failure.
    EXPECT_FALSE(StoreSpirvFile(folder.Path() / "blocker" / "x.spv", kShaderId, kToolchain, MainEntryPoints()));
    // Entry points without words are refused before a file appears, in line with the reader, which
    // rejects a word count of zero.
    std::vector<vyncore::CompiledEntryPoint> noWords(2);
    EXPECT_FALSE(StoreSpirvFile(folder.Path() / "empty.spv", kShaderId, kToolchain, noWords));
    EXPECT_FALSE(fs::exists(folder.Path() / "empty.spv"));
    // Only "blocker" is left, so neither failed store left a temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

TEST(SpirvCacheFile, ToolchainKeyFollowsTheSlangFilesOnly)
{
    ScratchFolder folder;
    const fs::path shaders = folder.Path() / "shaders";
    fs::create_directories(shaders);
    const uint64_t emptyKey = ComputeToolchainKey(shaders);
    // With no shader files the key still covers a fixed first line and the compiler's build tag,
    // so another compiler build gives another key.
    EXPECT_EQ(emptyKey, Fnv1a64("tavik-material-spirv 1\n" + vyncore::SlangCompiler::buildTag() + "\n"));
    // A missing folder counts as an empty one and is not an error.
    EXPECT_EQ(ComputeToolchainKey(folder.Path() / "missing"), emptyKey);

    folder.Write("shaders/a.slang", "");
    folder.Write("shaders/b.slang", "float f();");
    const uint64_t key = ComputeToolchainKey(shaders);
    // Each file adds its name, a newline, its content and a newline, in order of name. The empty
    // a.slang therefore gives "a.slang" and two newlines.
    EXPECT_EQ(key, Fnv1a64("tavik-material-spirv 1\n" + vyncore::SlangCompiler::buildTag() +
                           "\na.slang\n\nb.slang\nfloat f();\n"));
    EXPECT_EQ(ComputeToolchainKey(shaders), key) << "stable";

    // Files that do not count.
    folder.Write("shaders/notes.txt", "x");
    // The extension is compared with case, and the subfolder in the next line is not searched.
    folder.Write("shaders/c.SLANG", "x");
    folder.Write("shaders/sub/d.slang", "x");
    EXPECT_EQ(ComputeToolchainKey(shaders), key);

    // Every kind of change that does.
    folder.Write("shaders/b.slang", "float f(); ");
    const uint64_t touched = ComputeToolchainKey(shaders);
    EXPECT_NE(touched, key);
    // The toolchain key goes into the file name, so after a shader edit the old cache file is no
    // longer looked up.
    EXPECT_NE(SpirvCacheFileName(kShaderId, touched, SpirvVariant::Main),
              SpirvCacheFileName(kShaderId, key, SpirvVariant::Main));
    // Only the name changes, since the file is empty before and after. The key must therefore
    // cover names as well as contents.
    fs::rename(shaders / "a.slang", shaders / "a2.slang");
    const uint64_t renamed = ComputeToolchainKey(shaders);
    EXPECT_NE(renamed, touched);
    fs::remove(shaders / "a2.slang");
    EXPECT_NE(ComputeToolchainKey(shaders), renamed);
}

// Other installations may share the folder: their files, of other keys or
// another version, stay; only temporaries of long-dead writers go.
TEST(SpirvCacheFile, OnlyOldTemporariesAreRemoved)
{
    ScratchFolder folder;
    const fs::path dir = folder.Path();
    const auto entries = MainEntryPoints();
    const fs::path current = dir / SpirvCacheFileName(1, kToolchain, SpirvVariant::Main);
    const fs::path otherKey = dir / SpirvCacheFileName(2, kToolchain + 1, SpirvVariant::Main);
    const fs::path otherKeyAnyHit = dir / SpirvCacheFileName(3, kToolchain + 1, SpirvVariant::AnyHit);
    ASSERT_TRUE(StoreSpirvFile(current, 1, kToolchain, entries));
    ASSERT_TRUE(StoreSpirvFile(otherKey, 2, kToolchain + 1, entries));
    std::vector<vyncore::CompiledEntryPoint> one(1, entries[0]);
    ASSERT_TRUE(StoreSpirvFile(otherKeyAnyHit, 3, kToolchain + 1, one));
    std::string otherVersion = ReadBytes(current);
    // The version's low byte is at offset 4. Lowering it makes a file of another version that is
    // otherwise complete.
    otherVersion[4] = char(kSpirvCacheFileVersion - 1);
    const fs::path olderVersion = folder.Write("00000000000000aa.spv", otherVersion);
    // A temporary is named after its final file, followed by ".tmp", a number, a dash and 16 hex
    // digits.
    const fs::path oldTemporary = folder.Write(current.filename().string() + ".tmp7-0123456789abcdef", "half");
    // Named like the old one but just written, so its age alone keeps it: its writer may still be
    // at work.
    const fs::path newTemporary = folder.Write(current.filename().string() + ".tmp8-0123456789abcdef", "half");
    // It has the temporary suffix and is made old below, but the part before it is no cache file
    // name. Only the name keeps it.
    const fs::path oldUnrelated = folder.Write("notes.tmp1-0123456789abcdef", "x");
    for (const fs::path& old : {oldTemporary, oldUnrelated}) {
        // One minute past the limit, so that the result does not hang on the exact boundary or on
        // the clock's resolution.
        fs::last_write_time(old, fs::file_time_type::clock::now() - kStaleTemporaryAge - std::chrono::minutes(1));
    }

    // Of seven files only the old temporary fits both by name and by age.
    EXPECT_EQ(RemoveLeftoverTemporaries(dir), 1u);
    EXPECT_FALSE(fs::exists(oldTemporary));
    for (const fs::path& kept : {current, otherKey, otherKeyAnyHit, olderVersion, newTemporary, oldUnrelated}) {
        EXPECT_TRUE(fs::exists(kept)) << kept;
    }
    EXPECT_TRUE(ReadMain(current, 1));
    std::vector<vyncore::CompiledEntryPoint> read(2);
    EXPECT_TRUE(ReadSpirvFile(otherKey, 2, kToolchain + 1, read));
    // A folder that does not exist gives a count of 0 and no error.
    EXPECT_EQ(RemoveLeftoverTemporaries(dir / "missing"), 0u);
}

} // namespace
} // namespace vynengine::material
