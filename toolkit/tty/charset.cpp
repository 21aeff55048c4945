/*
 * Turns text between UTF-8 and the locale's character set with iconv. Text from the user is
 * decoded to UTF-8, folded to what the set can spell, sanitised, and made representable cell for
 * cell; it stays UTF-8 until Encoded() makes the terminal's bytes. TextFilter chooses among three
 * ways: untouched UTF-8, a working Charset, or plain ASCII when iconv does not know the set.
 */
#include "charset.h"

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "text/display_width.h"
#include "text/sanitise.h"
#include "text/utf8.h"

namespace wexel::tty {

namespace {

constexpr char kUnknown = '?';
constexpr char32_t kEllipsis = 0x2026;
const char* const kShortEllipsis = ".";
const char* const kUtf8 = "UTF-8";
const char* const kTransliterate = "//TRANSLIT";
constexpr size_t kChunk = 256;

bool validUtf8(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const text::CodePoint d = text::DecodeAt(bytes, i);
        if (!d.valid)
            return false;
        i += d.length;
    }
    return true;
}

}  // namespace

std::string SetUpLocale()
{
    const char* chosen = setlocale(LC_CTYPE, "");
    // A null result means that the environment names a locale the system lacks, and the earlier
    // locale stays in force. It is treated like an unset one.
    if (!chosen || strcmp(chosen, "C") == 0 || strcmp(chosen, "POSIX") == 0) {
        if (strcmp(nl_langinfo(CODESET), kUtf8) != 0)
            setlocale(LC_CTYPE, "C.UTF-8");
    }
    // Asked again because the fallback may have changed it. If C.UTF-8 is not installed either,
    // this still names the old set and the caller gets that name.
    const char* codeset = nl_langinfo(CODESET);
    return strcmp(codeset, kUtf8) == 0 ? std::string() : std::string(codeset);
}

Conversion::Conversion(const std::string& to, const std::string& from) : fHandle(iconv_open(to.c_str(), from.c_str()))
{
}

Conversion::~Conversion()
{
    if (Valid())
        iconv_close(fHandle);
}

// Needs a Valid() handle. On failure out may hold the part converted so far, so use it only after
// true. Although const, this changes the descriptor's shift state, so two threads must not share
// one Conversion.
bool Conversion::Convert(std::string_view bytes, std::string* out) const
{
    out->clear();
    // Back to the initial shift state, which an earlier conversion that failed midway may have
    // left.
    iconv(fHandle, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[kChunk];
    for (;;) {
        char* next = buffer;
        size_t room = sizeof buffer;
        // Once the input is used up, a call without input writes the bytes that return a stateful
        // set to its initial state. The loop ends when such a call writes nothing: "abc" takes one
        // call to convert and one to flush, and empty input only the flush.
        const size_t done =
            inLeft > 0 ? iconv(fHandle, &in, &inLeft, &next, &room) : iconv(fHandle, nullptr, nullptr, &next, &room);
        out->append(buffer, static_cast<size_t>(next - buffer));
        if (done != static_cast<size_t>(-1)) {
            if (inLeft == 0 && next == buffer)
                return true;
            continue;
        }
        // A full buffer is no failure: iconv has moved in and inLeft past what it converted, so
        // the next round goes on with an empty buffer.
        if (errno != E2BIG)
            return false;
    }
}

Charset::Charset(const std::string& codeset)
    : fToUtf8(kUtf8, codeset), fFromUtf8(codeset, kUtf8), fTransliterated(codeset + kTransliterate, kUtf8)
{
}

std::string Charset::Decoded(std::string_view bytes) const
{
    if (validUtf8(bytes))
        return std::string(bytes);
    std::string out, piece;
    // Byte by byte where the whole does not convert, so that one bad byte
    // spoils only itself; the longest sequence of any set is short.
    for (size_t i = 0; i < bytes.size();) {
        size_t length = 1;
        // In EUC-JP, for example, the first byte of a two-byte character fails alone as
        // incomplete, and length 2 then converts, leaving its UTF-8 in piece.
        while (length <= text::kLongestSequence && i + length <= bytes.size() &&
               !fToUtf8.Convert(bytes.substr(i, length), &piece))
            length++;
        if (length > text::kLongestSequence || i + length > bytes.size()) {
            out += bytes[i];  // Sanitise() shows it as a bad byte
            i++;
            continue;
        }
        out += piece;
        i += length;
    }
    return out;
}

bool Charset::holds(std::string_view character) const
{
    std::string ignored;
    return fFromUtf8.Convert(character, &ignored);
}

std::string Charset::Folded(std::string_view text) const
{
    std::string out, encoded, back;
    for (size_t i = 0; i < text.size();) {
        const text::CodePoint d = text::DecodeAt(text, i);
        const std::string_view character = text.substr(i, d.length);
        i += d.length;
        if (!d.valid || holds(character)) {
            out += character;
            continue;
        }
        // Converted there and back, so the result is UTF-8 again for the steps that follow. The
        // spelling can be wider than the character, so this has to happen before layout.
        if (fTransliterated.Convert(character, &encoded) && fToUtf8.Convert(encoded, &back))
            out += back;
        else
            out += kUnknown;
    }
    return out;
}

std::string Charset::Representable(std::string_view text) const
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const text::CodePoint d = text::DecodeAt(text, i);
        const std::string_view character = text.substr(i, d.length);
        i += d.length;
        if (d.valid && holds(character))
            out += character;
        else if (d.value == kEllipsis)
            out += kShortEllipsis;
        else
            out.append(static_cast<size_t>(text::DisplayWidth(character)), kUnknown);
    }
    return out;
}

std::string Charset::Encoded(std::string_view text) const
{
    std::string out;
    if (fFromUtf8.Convert(text, &out))
        return out;
    // Convert() clears out first, so nothing of the failed attempt remains.
    if (fFromUtf8.Convert(Representable(text), &out))
        return out;
    return text::AsciiOnly(text);
}

// --- the gateway ---

TextFilter::TextFilter(const std::string& codeset)
{
    if (codeset.empty())
        return;
    fCharset.emplace(codeset);
    // One failed iconv_open of the three is enough to fall back to ASCII. Dropping the Charset
    // keeps Convert() from running on an invalid handle.
    if (!fCharset->Valid()) {
        fCharset.reset();
        fAsciiOnly = true;
    }
}

std::string TextFilter::Safe(std::string_view bytes, bool keepLayout) const
{
    if (!fCharset)
        return Shown(text::Sanitise(bytes, keepLayout));
    // Sanitise() comes after folding so that it sees the transliterated text too, and Shown()
    // comes last to replace whatever the set still lacks.
    return Shown(text::Sanitise(fCharset->Folded(fCharset->Decoded(bytes)), keepLayout));
}

std::string TextFilter::Shown(std::string text) const
{
    if (fCharset)
        return fCharset->Representable(text);
    return fAsciiOnly ? text::AsciiOnly(text) : text;
}

std::string TextFilter::Encoded(std::string_view text) const
{
    if (fCharset)
        return fCharset->Encoded(text);
    return fAsciiOnly ? text::AsciiOnly(text) : std::string(text);
}

std::string TextFilter::Decoded(std::string_view bytes) const
{
    return fCharset ? fCharset->Decoded(bytes) : std::string(bytes);
}

}  // namespace wexel::tty
