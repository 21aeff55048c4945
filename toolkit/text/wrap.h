// Breaking a message into lines of terminal cells.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wexel::text {

// Splits text from Sanitise(text, true) into lines of at most width cells:
// at '\n', else at the last space that fits, else between characters.
// A space that carries a combining mark is not a place to break. Tabs are
// expanded to the next multiple of 8 cells, or to the width on a line they
// begin. Spaces at a break are dropped. Never returns an empty vector; a
// character wider than width gets a line of its own.
std::vector<std::string> Wrap(std::string_view text, int width);

}  // namespace wexel::text
