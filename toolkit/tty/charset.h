// The terminal's character set, and the gateway of user text into it. The
// alert keeps its text in UTF-8, lays it out in cells, and converts it only
// where it is written, when the set is not UTF-8.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace wexel::tty {

// The locale's character type, for reading and writing the terminal's
// set; a locale left unset is taken as UTF-8. Returns the set's name when it
// is not UTF-8, else an empty string.
std::string SetUpLocale();

// One conversion, open for as long as it lives.
class Conversion {
public:
    Conversion(const std::string& to, const std::string& from);
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
    ~Conversion();
    bool Valid() const { return fHandle != kInvalid; }
    // The whole of bytes converted, or false when some of it cannot be.
    bool Convert(std::string_view bytes, std::string* out) const;

private:
    static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);
    iconv_t fHandle;
};

class Charset {
public:
    // codeset as nl_langinfo(CODESET) names it.
    explicit Charset(const std::string& codeset);
    bool Valid() const { return fToUtf8.Valid() && fFromUtf8.Valid() && fTransliterated.Valid(); }

    // Text given to the command, in UTF-8. Valid UTF-8 is taken as it is, for
    // scripts are often written in UTF-8 whatever the locale; other bytes are
    // read in the terminal's set, and one that is not in it stays a bad byte.
    std::string Decoded(std::string_view bytes) const;
    // UTF-8 text with each character the set lacks spelled as the C library
    // would spell it there ("..." for U+2026), else '?'.
    std::string Folded(std::string_view text) const;
    // UTF-8 text whose characters the set holds, cell for cell: one that it
    // lacks is a '?', and the ellipsis a '.'.
    std::string Representable(std::string_view text) const;
    // UTF-8 text as the terminal's bytes.
    std::string Encoded(std::string_view text) const;

private:
    bool holds(std::string_view character) const;

    Conversion fToUtf8;
    Conversion fFromUtf8;
    Conversion fTransliterated;
};

// The one way user text reaches the terminal.
class TextFilter {
public:
    // codeset names the terminal's character set when it is not UTF-8.
    explicit TextFilter(const std::string& codeset);

    std::string Safe(std::string_view bytes, bool keepLayout = false) const;
    // Text that is safe already, with what the terminal's character set
    // lacks shown cell for cell as '?' (and the ellipsis as '.').
    std::string Shown(std::string text) const;
    // Safe text as the bytes to write to the terminal.
    std::string Encoded(std::string_view text) const;
    // Bytes given to the command, or typed, in UTF-8.
    std::string Decoded(std::string_view bytes) const;
    // Whether the terminal's set is UTF-8.
    bool Unicode() const { return !fCharset && !fAsciiOnly; }

private:
    std::optional<Charset> fCharset;
    // A set that the C library cannot convert is taken as ASCII.
    bool fAsciiOnly = false;
};

}  // namespace wexel::tty
