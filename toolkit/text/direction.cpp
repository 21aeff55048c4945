#include "direction.h"

#include <cstdlib>
#include <string>

#include "utf8.h"

namespace wexel::text {

namespace {

struct Range {
    char32_t first, last;
};

// The scripts written right to left: Hebrew, Arabic, Syriac, Thaana, N'Ko,
// Samaritan, Mandaic, their presentation forms, and the historic ones of
// the supplementary planes.
constexpr Range kRightToLeft[] = {
    {0x0590, 0x05FF}, {0x0600, 0x065F}, {0x066A, 0x06EF},   {0x06FA, 0x08FF},
    {0xFB1D, 0xFDFF}, {0xFE70, 0xFEFF}, {0x10800, 0x10FFF}, {0x1E800, 0x1EFFF},
};

// What has no direction of its own: controls, spaces, digits (the Arabic-Indic
// ones included), punctuation and symbols, the combining marks, and the
// general punctuation, symbol, arrow and emoji blocks.
constexpr Range kNeutral[] = {
    {0x0000, 0x0040}, {0x005B, 0x0060}, {0x007B, 0x00BF}, {0x00D7, 0x00D7},   {0x00F7, 0x00F7},
    {0x0300, 0x036F}, {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x2000, 0x2BFF},   {0x3000, 0x3003},
    {0x3008, 0x3020}, {0xFE00, 0xFE0F}, {0xFFF0, 0xFFFF}, {0x1F000, 0x1FAFF},
};

template <size_t N>
bool within(const Range (&ranges)[N], char32_t cp)
{
    for (const Range& range : ranges) {
        if (cp >= range.first && cp <= range.last)
            return true;
    }
    return false;
}

// The languages written right to left, as locale names begin.
constexpr std::string_view kRightToLeftLanguages[] = {"ar", "ckb", "dv", "fa", "he", "iw",
                                                      "ps", "sd",  "ug", "ur", "yi"};

}  // namespace

std::optional<bool> TextIsRightToLeft(std::string_view utf8)
{
    for (size_t i = 0; i < utf8.size();) {
        const CodePoint d = DecodeAt(utf8, i);
        i += d.length;
        if (!d.valid)
            continue;
        if (within(kRightToLeft, d.value))
            return true;
        if (!within(kNeutral, d.value))
            return false;
    }
    return std::nullopt;
}

bool LocaleIsRightToLeft()
{
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        name = getenv(variable);
        if (name && *name)
            break;
    }
    if (!name)
        return false;
    const std::string_view locale(name);
    const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    for (std::string_view rtl : kRightToLeftLanguages) {
        if (language == rtl)
            return true;
    }
    return false;
}

bool AlertIsRightToLeft(std::string_view message)
{
    return TextIsRightToLeft(message).value_or(LocaleIsRightToLeft());
}

}  // namespace wexel::text
