// The serialized shader interface ("VSIF") read from disk by the material
// shader cache, and the small interface helpers shared by the layout code.
#include "ShaderInterface.h"
#include "ShaderInterfaceSerialization.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vyncore {
namespace {

// The shared sample for the tests below, chosen so that no two members could be swapped or dropped
// unnoticed. Parameter counts include 0, one type is the 32-bit signed maximum, one name holds a
// quote and a space, and the last field ends at 64 + 16 = 80 while the block's size is 96.
ShaderInterface richInterface()
{
    ShaderInterface interface;
    interface.entryPoint = "fragmentMain";
    interface.stage = 16;
    interface.parameters = {
        {"frame", 0, 0, 6, 1, true},
        {"textures", 1, 3, 1, 0, false},
        {"it's a name", 2, 12, 0x7FFFFFFF, 8, true},
    };
    interface.pushConstants = PushConstantBlock{"push", 96, {{"world", 0, 64}, {"tint", 64, 16}}, true};
    return interface;
}

// Turns the outcome into text so a test can compare it in one line. An exception of another type,
// such as std::bad_alloc, is not caught here and fails the calling test, which is what gives the
// damaged-count checks their force.
std::string readError(const std::vector<uint8_t>& bytes)
{
    try {
        readShaderInterface(bytes.data(), bytes.size());
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

// Overwrites four bytes in place, lowest byte first, so putWord(bytes, 4, 2) leaves 2, 0, 0, 0 at
// offsets 4 to 7. The vector is not grown: at + 4 must not exceed its size.
void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = uint8_t(value >> (8 * i));
    }
}

TEST(ShaderInterfaceSerialization, RoundTripsEveryMember)
{
    const ShaderInterface withBlock = richInterface();
    ShaderInterface withoutBlock = richInterface();
    withoutBlock.pushConstants.reset();
    ShaderInterface blockWithoutFields = richInterface();
    blockWithoutFields.pushConstants->fields.clear();
    blockWithoutFields.pushConstants->used = false;

    // The four cases cover an absent block and a present but empty one, which have to stay
    // distinct after reading. Equality is judged on whole interfaces, so a member left out of the
    // format shows up as soon as its value differs from the default.
    for (const ShaderInterface& interface : {ShaderInterface{}, withBlock, withoutBlock, blockWithoutFields}) {
        const std::vector<uint8_t> bytes = writeShaderInterface(interface);
        EXPECT_EQ(readShaderInterface(bytes.data(), bytes.size()), interface) << interface.entryPoint;
    }
    // An interface whose stage was never set carries 0x7FFFFFFF, and that default has to survive
    // the trip too.
    const std::vector<uint8_t> bytes = writeShaderInterface(ShaderInterface{});
    EXPECT_EQ(readShaderInterface(bytes.data(), bytes.size()).stage, 0x7FFFFFFFu);
}

TEST(ShaderInterfaceSerialization, EmptyInterfaceIsTheDocumentedTwentyFourBytes)
{
    ShaderInterface interface;
    interface.stage = 32;
    // Fixes the layout byte by byte: magic, version 1, name length 0, stage 32, parameter count 0
    // and push-constant flag 0, each taking four bytes. A round trip alone would not notice a
    // layout change made in both writer and reader, though files already on disk would stop
    // matching.
    const std::vector<uint8_t> expected = {'V', 'S', 'I', 'F', 1, 0, 0, 0, 0, 0, 0, 0,
                                           32,  0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(writeShaderInterface(interface), expected);
}

TEST(ShaderInterfaceSerialization, EveryTruncationAndAnyTrailingByteIsRejected)
{
    const std::vector<uint8_t> bytes = writeShaderInterface(richInterface());
    // Starts at 0, so the empty input is covered, and stops one byte short of the full size. Cuts
    // fall inside words and strings as well as between them, and each has to end in the same
    // message.
    for (size_t size = 0; size < bytes.size(); ++size) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + size);
        EXPECT_EQ(readError(cut), "Truncated shader interface") << "cut to " << size << " bytes";
    }
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(readError(longer), "Trailing data after shader interface");
}

TEST(ShaderInterfaceSerialization, ForeignMagicOrVersionIsRejected)
{
    const std::vector<uint8_t> bytes = writeShaderInterface(richInterface());
    std::vector<uint8_t> otherMagic = bytes;
    otherMagic[3] = 'G';
    EXPECT_EQ(readError(otherMagic), "Not a shader interface of this version");
    std::vector<uint8_t> version2 = bytes;
    // The version word follows the four magic bytes, so offset 4 turns version 1 into version 2.
    // Both mismatches share one message.
    putWord(version2, 4, 2);
    EXPECT_EQ(readError(version2), "Not a shader interface of this version");
    // Four bytes of the wrong magic fail on the magic, three bytes as truncated.
    EXPECT_EQ(readError({'N', 'O', 'P', 'E'}), "Not a shader interface of this version");
    EXPECT_EQ(readError({'V', 'S', 'I'}), "Truncated shader interface");
}

TEST(ShaderInterfaceSerialization, DamagedCountsAreRejectedBeforeAllocating)
{
    // Empty entry point, so the parameter count sits at byte 16 and the
    // push-constant flag at 20.
    ShaderInterface interface;
    const std::vector<uint8_t> bytes = writeShaderInterface(interface);
    // With both lists empty, four bytes follow the count, while even a nameless parameter record
    // takes six words, or 24 bytes. A count of 1 is therefore already too many, and the larger
    // values must be refused before they reach a reserve or resize.
    for (uint32_t count : {1u, 0x10000000u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> damaged = bytes;
        putWord(damaged, 16, count);
        EXPECT_EQ(readError(damaged), "Truncated shader interface") << count;
    }

    // A block whose field count claims more records than bytes remain.
    interface.pushConstants = PushConstantBlock{"", 16, {}, true};
    // The field count closes a block without fields, so it is the last word written and can be
    // found from the end of the data.
    std::vector<uint8_t> withBlock = writeShaderInterface(interface);
    putWord(withBlock, withBlock.size() - 4, 0xFFFFFFFFu);
    EXPECT_EQ(readError(withBlock), "Truncated shader interface");

    // A string length beyond the data.
    std::vector<uint8_t> longName = bytes;
    // The entry point's length sits at byte 8, right behind magic and version.
    putWord(longName, 8, 0xFFFFFFF0u);
    EXPECT_EQ(readError(longName), "Truncated shader interface");
}

TEST(ShaderInterfaceSerialization, NonZeroFlagsReadAsTrueAndAreWrittenAsOne)
{
    ShaderInterface interface;
    interface.parameters = {{"", 0, 0, 6, 1, true}};
    std::vector<uint8_t> bytes = writeShaderInterface(interface);
    // Magic, version, name length, stage, count, then the record: name
    // length, set, binding, type, count, used.
    const size_t usedAt = 20 + 20;
    // Twenty bytes precede the record and five words precede its flag, which puts the flag at byte
    // 40. The 5 stored there must become a plain true on reading and return as 1 on writing, so
    // equal interfaces give equal bytes.
    putWord(bytes, usedAt, 5);
    const ShaderInterface read = readShaderInterface(bytes.data(), bytes.size());
    ASSERT_EQ(read.parameters.size(), 1u);
    EXPECT_TRUE(read.parameters[0].used);
    EXPECT_EQ(writeShaderInterface(read)[usedAt], 1);

    // Any non-zero push-constant flag announces a block.
    std::vector<uint8_t> flagged = writeShaderInterface(ShaderInterface{});
    putWord(flagged, 20, 7);
    // The flag at byte 20 is the last word of an empty interface, so the block can simply be
    // appended: name length 0, size 8, used 1, field count 0.
    const std::vector<uint8_t> block = {0, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    flagged.insert(flagged.end(), block.begin(), block.end());
    const ShaderInterface withBlock = readShaderInterface(flagged.data(), flagged.size());
    ASSERT_TRUE(withBlock.pushConstants);
    EXPECT_EQ(withBlock.pushConstants->size, 8u);
    EXPECT_TRUE(withBlock.pushConstants->used);
}

// A SPIR-V stream: five header words, then the instructions.
std::vector<uint32_t> spirvWith(std::vector<uint32_t> instructions)
{
    std::vector<uint32_t> words = {0x07230203, 0x00010300, 0, 100, 0};
    words.insert(words.end(), instructions.begin(), instructions.end());
    return words;
}

// Builds the first word of a SPIR-V instruction: length in the upper 16 bits, opcode in the lower
// 16. The length counts this word too, so instruction(4, 59) is 0x0004003B and is followed by
// three operands.
constexpr uint32_t instruction(uint32_t wordCount, uint32_t opcode)
{
    return wordCount << 16 | opcode;
}

TEST(MarkPushConstantUse, FollowsPushConstantVariablesInTheSpirv)
{
    const uint32_t opVariable = 59;
    const uint32_t opNop = 0;
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        bool used;
    };
    // The storage class is a variable's fourth word: 9 is PushConstant, 2 is Uniform. The leading
    // no-op makes the walk step over another instruction first, and the short variable has its 9
    // in the third word, where it must not count.
    const Case cases[] = {
        {"push-constant variable", spirvWith({instruction(1, opNop), instruction(4, opVariable), 7, 8, 9}), true},
        {"uniform variable only", spirvWith({instruction(4, opVariable), 7, 8, 2}), false},
        {"variable too short to name a storage class", spirvWith({instruction(3, opVariable), 7, 9}), false},
        {"header only", spirvWith({}), false},
        {"fewer words than a header", {0x07230203, 9, 9}, false},
    };
    for (const Case& c : cases) {
        ShaderInterface interface;
        // The flag starts as the opposite of the expected result, so a call that leaves it alone
        // fails in both directions.
        interface.pushConstants = PushConstantBlock{"push", 4, {}, !c.used};
        markPushConstantUse(interface, c.words.data(), c.words.size());
        EXPECT_EQ(interface.pushConstants->used, c.used) << c.what;
    }
}

TEST(MarkPushConstantUse, RejectsMalformedStreamsButIgnoresThemWithoutABlock)
{
    ShaderInterface interface;
    interface.entryPoint = "computeMain";
    // A length of zero would keep a walk on the same word forever; the second stream announces
    // four words where three remain.
    const std::vector<uint32_t> zeroCount = spirvWith({instruction(0, 59)});
    const std::vector<uint32_t> pastTheEnd = spirvWith({instruction(4, 59), 1, 2});

    for (const auto& words : {zeroCount, pastTheEnd}) {
        markPushConstantUse(interface, words.data(), words.size());
        EXPECT_FALSE(interface.pushConstants);
    }
    // The same two streams now have to throw, since a block gives the walk something to decide.
    // The message takes its name from entryPoint, set above.
    interface.pushConstants = PushConstantBlock{};
    for (const auto& words : {zeroCount, pastTheEnd}) {
        try {
            markPushConstantUse(interface, words.data(), words.size());
            ADD_FAILURE() << "malformed SPIR-V accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Malformed SPIR-V for computeMain");
        }
    }
}

TEST(ShaderInterfaceHelpers, DescribeFindAndThrowFormatTheirText)
{
    const ShaderInterface interface = richInterface();
    EXPECT_EQ(describeParameter(interface.parameters[2]), "'it's a name' (set 2, binding 12)");
    // The result points into the interface's own parameter list, so it is compared by address. The
    // two near misses, one letter short and one letter long, rule out a prefix match.
    EXPECT_EQ(findParameter(interface, "textures"), &interface.parameters[1]);
    EXPECT_EQ(findParameter(interface, "texture"), nullptr);
    EXPECT_EQ(findParameter(interface, "texturesX"), nullptr);

    // This helper throws std::invalid_argument, which a handler for std::runtime_error does not
    // catch. Each problem goes on its own line, indented by two spaces, with no newline after the
    // last.
    try {
        throwPipelineInterfaceError("Cannot build layout", "gbuffer", {"first", "second"});
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Cannot build layout for pipeline 'gbuffer':\n  first\n  second");
    }
}

} // namespace
} // namespace vyncore
