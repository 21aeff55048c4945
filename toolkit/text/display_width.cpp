#include "display_width.h"

#include <cwchar>

#include "utf8.h"

namespace wexel::text {

namespace {

constexpr char32_t kFirstPrintable = 0x20;

// A code point the C library cannot measure is shown as U+FFFD, one cell.
int cellWidth(char32_t cp)
{
    const int width = wcwidth(static_cast<wchar_t>(cp));
    return width < 0 ? 1 : width;
}

// Whether the code point at i joins the character before it.
bool combines(std::string_view text, size_t i)
{
    const CodePoint d = DecodeAt(text, i);
    return d.valid && d.value >= kFirstPrintable && wcwidth(static_cast<wchar_t>(d.value)) == 0;
}

}  // namespace

Character CharacterAt(std::string_view text, size_t offset)
{
    const CodePoint first = DecodeAt(text, offset);
    Character c{offset, offset + first.length, cellWidth(first.value)};
    while (c.end < text.size() && combines(text, c.end))
        c.end += DecodeAt(text, c.end).length;
    return c;
}

// A character begins at the start of the text and at every code point that
// does not combine, so its start is found near the offset, never by walking
// from the start.
size_t CharacterStart(std::string_view text, size_t offset)
{
    if (offset >= text.size())
        return text.size();
    size_t start = CodePointStart(text, offset);
    while (start > 0 && combines(text, start))
        start = CodePointStart(text, start - 1);
    return start;
}

int DisplayWidth(std::string_view text)
{
    int width = 0;
    for (size_t i = 0; i < text.size();) {
        const CodePoint d = DecodeAt(text, i);
        // A zero-width character at the very start still takes no cell.
        width += cellWidth(d.value);
        i += d.length;
    }
    return width;
}

std::string_view FitPrefix(std::string_view text, int width)
{
    int used = 0;
    size_t end = 0;
    while (end < text.size()) {
        const Character c = CharacterAt(text, end);
        if (used + c.width > width)
            break;
        used += c.width;
        end = c.end;
    }
    return text.substr(0, end);
}

}  // namespace wexel::text
