/*
 * Turns a ShaderInterface into a flat byte string and back. Writer appends words and strings to a
 * growing buffer, while Reader moves one cursor over borrowed bytes and checks what remains before
 * it takes anything. The records carry no tags or field names, so writeShaderInterface and
 * readShaderInterface must make matching calls in the same order. A change to one side needs the
 * same change on the other, to the minimum record sizes below and to the version number.
 */
#include "ShaderInterfaceSerialization.h"

#include <stdexcept>
#include <string>

namespace vyncore {

namespace {

// "VSIF" as the bytes of a little-endian word.
constexpr uint32_t kMagic = uint32_t('V') | uint32_t('S') << 8 | uint32_t('I') << 16 | uint32_t('F') << 24;
constexpr uint32_t kVersion = 1;

// Smallest records the reader can meet: six words, or three, plus the name.
constexpr size_t kMinParameterRecordBytes = 24;
// Three words: name length, offset and size, with an empty name. A field added to the record must
// raise this, or the count check becomes looser than it need be.
constexpr size_t kMinFieldRecordBytes = 12;

class Writer {
public:
    void word(uint32_t value)
    {
        // Bytes are shifted out lowest first, so the result does not depend on the host's byte
        // order: the value 1 becomes 01 00 00 00.
        for (int shift = 0; shift < 32; shift += 8) {
            _bytes.push_back(uint8_t(value >> shift));
        }
    }
    void string(const std::string& text)
    {
        word(uint32_t(text.size()));
        _bytes.insert(_bytes.end(), text.begin(), text.end());
    }
    // Moves the buffer out, so this is the last call on a Writer.
    std::vector<uint8_t> take() { return std::move(_bytes); }

private:
    std::vector<uint8_t> _bytes;
};

[[noreturn]] void throwTruncated()
{
    throw std::runtime_error("Truncated shader interface");
}

[[noreturn]] void throwWrongVersion()
{
    throw std::runtime_error("Not a shader interface of this version");
}

// Borrows the bytes, which must outlive it. The cursor advances only after a check has passed, so
// it never exceeds the size and the subtraction in remaining() cannot wrap.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : _data(data), _size(size) {}

    size_t remaining() const { return _size - _position; }

    uint32_t word()
    {
        if (remaining() < 4) {
            throwTruncated();
        }
        const uint8_t* p = _data + _position;
        _position += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    std::string string()
    {
        const uint32_t length = word();
        // Comparing the length with what is left, rather than adding it to the cursor, cannot
        // overflow even for a length near 4294967295.
        if (remaining() < length) {
            throwTruncated();
        }
        std::string text(reinterpret_cast<const char*>(_data + _position), length);
        _position += length;
        return text;
    }
    // A count of records that each take at least `minRecordBytes`: one that
    // the remaining bytes cannot hold is refused before anything is sized by it.
    uint32_t count(size_t minRecordBytes)
    {
        const uint32_t value = word();
        // Division avoids the overflow that multiplying the count could cause. With 60 bytes left
        // and 24-byte records, 60 / 24 is 2, so a count of 3 is refused.
        if (value > remaining() / minRecordBytes) {
            throwTruncated();
        }
        return value;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _position = 0;
};

} // namespace

std::vector<uint8_t> writeShaderInterface(const ShaderInterface& interface)
{
    Writer out;
    out.word(kMagic);
    out.word(kVersion);
    out.string(interface.entryPoint);
    out.word(interface.stage);
    out.word(uint32_t(interface.parameters.size()));
    for (const ShaderParameter& parameter : interface.parameters) {
        out.string(parameter.name);
        out.word(parameter.set);
        out.word(parameter.binding);
        out.word(uint32_t(parameter.descriptorType));
        out.word(parameter.count);
        out.word(parameter.used ? 1 : 0);
    }
    out.word(interface.pushConstants ? 1 : 0);
    if (interface.pushConstants) {
        const PushConstantBlock& block = *interface.pushConstants;
        out.string(block.name);
        out.word(block.size);
        out.word(block.used ? 1 : 0);
        out.word(uint32_t(block.fields.size()));
        for (const PushConstantField& field : block.fields) {
            out.string(field.name);
            out.word(field.offset);
            out.word(field.size);
        }
    }
    return out.take();
}

ShaderInterface readShaderInterface(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    // Input shorter than four bytes fails inside word() as truncated, before the magic is
    // compared. The smallest complete interface is six words, 24 bytes: magic, version, entry
    // point length, stage, parameter count and flag.
    if (in.word() != kMagic) {
        throwWrongVersion();
    }
    if (in.word() != kVersion) {
        throwWrongVersion();
    }

    ShaderInterface interface;
    interface.entryPoint = in.string();
    interface.stage = in.word();
    interface.parameters.resize(in.count(kMinParameterRecordBytes));
    for (ShaderParameter& parameter : interface.parameters) {
        parameter.name = in.string();
        parameter.set = in.word();
        parameter.binding = in.word();
        parameter.descriptorType = int32_t(in.word());
        parameter.count = in.word();
        // Flags are written as 0 or 1, but any non-zero word reads as true.
        parameter.used = in.word() != 0;
    }
    if (in.word() != 0) {
        PushConstantBlock& block = interface.pushConstants.emplace();
        block.name = in.string();
        block.size = in.word();
        block.used = in.word() != 0;
        block.fields.resize(in.count(kMinFieldRecordBytes));
        for (PushConstantField& field : block.fields) {
            field.name = in.string();
            field.offset = in.word();
            field.size = in.word();
        }
    }
    // Bytes left over mean the size passed in does not match the record, so the result is refused
    // although every field was read.
    if (in.remaining() != 0) {
        throw std::runtime_error("Trailing data after shader interface");
    }
    return interface;
}

} // namespace vyncore
