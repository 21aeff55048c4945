/*
 * Turns arbitrary bytes into text for a terminal, one DecodeAt() step at a time. Sanitise() puts
 * each code point through a chain of tests where the first match decides: it appends an escape,
 * U+FFFD or the code point itself. AsciiOnly() is a separate, later pass that reduces such text to
 * one byte for each code point.
 */
#include "sanitise.h"

#include <cwchar>

#include "utf8.h"

namespace wexel::text {

namespace {

constexpr char32_t kFirstPrintable = 0x20;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kFirstNonAscii = 0x80;
constexpr char32_t kFirstC1 = 0x80;
constexpr char32_t kLastC1 = 0x9F;
constexpr char32_t kCaretOffset = 0x40;  // ^A is 0x01 + 0x40

// Characters that reorder or hide what follows them on a terminal that does
// bidirectional layout.
bool bidiControl(char32_t cp)
{
    return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void appendHexEscape(std::string& out, char32_t cp)
{
    static const char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(cp >> shift) & 0xF];
}

}  // namespace

std::string Sanitise(std::string_view bytes, bool keepLayout)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const CodePoint d = DecodeAt(bytes, i);
        i += d.length;
        if (!d.valid) {
            AppendUtf8(out, kReplacementCharacter);
        } else if (keepLayout && (d.value == '\n' || d.value == '\t')) {
            out += static_cast<char>(d.value);
        } else if (d.value < kFirstPrintable) {
            out += '^';
            // A newline without keepLayout, 0x0A, becomes 0x4A and so reads ^J.
            out += static_cast<char>(d.value + kCaretOffset);
        } else if (d.value == kDelete) {
            out += "^?";
        } else if ((d.value >= kFirstC1 && d.value <= kLastC1) || bidiControl(d.value)) {
            appendHexEscape(out, d.value);
        } else if (d.value >= kFirstNonAscii && wcwidth(static_cast<wchar_t>(d.value)) < 0) {
            // The test for this case leaves ASCII out, so plain letters never depend on the locale
            // that wcwidth() reads.
            AppendUtf8(out, kReplacementCharacter);
        } else {
            AppendUtf8(out, d.value);
        }
    }
    return out;
}

std::string AsciiOnly(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const CodePoint d = DecodeAt(text, i);
        // A bad byte decodes to U+FFFD and so becomes '?' as well.
        out += d.value < kFirstNonAscii ? static_cast<char>(d.value) : '?';
        i += d.length;
    }
    return out;
}

}  // namespace wexel::text
