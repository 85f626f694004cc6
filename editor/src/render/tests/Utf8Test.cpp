/*
 * Checks that DecodeUtf8 turns valid sequences into code points and gives U+FFFD for each byte of
 * a malformed one. The table pairs raw bytes with the full list of code points expected from them.
 */
#include "render/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik::render {
namespace {

std::vector<char32_t> DecodeAll(std::string const& text)
{
    std::vector<char32_t> result;
    // Ends only because DecodeUtf8 moves the position forward on each call, bad input included.
    for (std::size_t position = 0; position < text.size();) {
        result.push_back(DecodeUtf8(text, position));
    }
    return result;
}

TEST(Utf8, DecodesValidAndReplacesMalformedBytesOneByOne)
{
    constexpr char32_t R = 0xFFFD;
    struct Case {
        char const* name;
        std::string bytes;
        std::vector<char32_t> expected;
    };
    // After a bad byte, decoding resumes at the very next one: C3 5A gives U+FFFD and then Z, and
    // the cut-off F0 9F 98 gives three replacements.
    for (Case const& c : std::vector<Case>{
             {"ascii and line feed", "A\nb", {U'A', U'\n', U'b'}},
             {"two bytes", "\xC3\xA9", {0xE9}},
             {"three bytes", "\xE2\x82\xAC", {0x20AC}},
             {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
             {"overlong two-byte form", "\xC0\xAF", {R, R}},
             {"overlong three-byte form", "\xE0\x80\xAF", {R, R, R}},
             {"surrogate", "\xED\xA0\x80", {R, R, R}},
             {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
             {"truncated four-byte sequence", "\xF0\x9F\x98", {R, R, R}},
             {"stray continuation then ascii", "\x80Z", {R, U'Z'}},
             {"lead byte followed by ascii", "\xC3Z", {R, U'Z'}},
             {"invalid lead byte", "\xFF\xFE", {R, R}},
         }) {
        EXPECT_EQ(DecodeAll(c.bytes), c.expected) << c.name;
    }
}

} // namespace
} // namespace tavik::render
