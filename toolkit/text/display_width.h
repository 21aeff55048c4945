// Characters and the terminal cells they take. A character is a base code
// point with the combining marks that follow it, or one bad byte. Widths come
// from the C library's wcwidth(), so LC_CTYPE must name a UTF-8 locale (the
// terminal backend sees to it; tests set C.UTF-8).
#pragma once

#include <cstddef>
#include <string_view>

namespace wexel::text {

struct Character {
    size_t begin;
    size_t end;
    int width;  // in cells
};

// The character that begins at offset, which must be inside text.
Character CharacterAt(std::string_view text, size_t offset);

// The character boundary at or before offset: where the character holding
// the byte at offset begins; text.size() for an offset at or past the end.
// Looks back only as far as that character's marks go.
size_t CharacterStart(std::string_view text, size_t offset);

// The number of cells that text from Sanitise() takes on one line.
int DisplayWidth(std::string_view text);

// The longest prefix of text from Sanitise() that fits in width cells,
// cut between characters.
std::string_view FitPrefix(std::string_view text, int width);

}  // namespace wexel::text
