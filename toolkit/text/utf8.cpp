/*
 * Converts between UTF-8 bytes and code points, keeping no state between calls. DecodeAt() takes
 * the length and the allowed second byte from the lead byte, then checks and gathers the rest; a
 * failure consumes one byte, so a caller's loop always advances. CodePointStart() steps back to a
 * lead byte and decodes from there, so its boundaries agree with DecodeAt().
 */
#include "utf8.h"

namespace wexel::text {

namespace {

constexpr unsigned char kFirstNonAscii = 0x80;

bool continuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return b >= low && b <= high;
}

}  // namespace

CodePoint DecodeAt(std::string_view s, size_t i)
{
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    const size_t left = s.size() - i;
    if (b < kFirstNonAscii)
        return {b, 1, true};
    size_t length = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        cp = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0;  // overlong
        else if (b == 0xED)
            high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        cp = b & 0x07;
        if (b == 0xF0)
            low = 0x90;  // overlong
        else if (b == 0xF4)
            high = 0x8F;  // past U+10FFFF
    } else {
        return {kReplacementCharacter, 1, false};
    }
    // The length is tested first, so the second byte is never read past the end of the text.
    if (left < length || !continuation(at(i + 1), low, high))
        return {kReplacementCharacter, 1, false};
    for (size_t k = 1; k < length; k++) {
        if (!continuation(at(i + k)))
            return {kReplacementCharacter, 1, false};
        // Each byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    return {cp, length, true};
}

// Picks the shortest form, the only one DecodeAt() accepts: U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A byte that is not a continuation byte always begins a code point or is a
// bad byte of its own, so the answer is never more than a sequence back.
size_t CodePointStart(std::string_view text, size_t offset)
{
    if (offset >= text.size())
        return text.size();
    for (size_t back = 0; back < kLongestSequence && back <= offset; back++) {
        const size_t lead = offset - back;
        // The sequence must reach past offset to hold its byte. In E2 82 41, E2 is a bad byte of
        // length 1, so offset 1 is a boundary itself.
        if (!continuation(static_cast<unsigned char>(text[lead])))
            return lead + DecodeAt(text, lead).length > offset ? lead : offset;
    }
    // No lead byte is near enough to own this byte, so it stands alone as a bad one.
    return offset;
}

}  // namespace wexel::text
