// UTF-8 read one code point at a time. The one decoder of the toolkit: a
// sequence that is cut short, overlong, a surrogate or past U+10FFFF is
// never a code point, but one bad byte, so that any bytes can be read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wexel::text {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr size_t kLongestSequence = 4;

struct CodePoint {
    char32_t value;  // kReplacementCharacter for a bad byte
    size_t length;   // in bytes, 1 for a bad byte
    bool valid;
};

// The code point that begins at offset, which must be inside text.
CodePoint DecodeAt(std::string_view text, size_t offset);

// Appends the UTF-8 bytes of cp.
void AppendUtf8(std::string& out, char32_t cp);

// The boundary at or before offset: where the code point holding the byte at
// offset begins, as decoding from the start would find it; text.size() for
// an offset at or past the end. Looks back at most a sequence's length.
size_t CodePointStart(std::string_view text, size_t offset);

}  // namespace wexel::text
