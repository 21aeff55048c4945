// Making arbitrary bytes safe to write to a character terminal.
#pragma once

#include <string>
#include <string_view>

namespace wexel::text {

// Returns valid UTF-8 that is safe to write to a terminal, whatever the
// input bytes are: C0 controls, DEL and the C1 controls become visible
// escapes (ESC -> "^[", DEL -> "^?", U+009B -> "\u009b"), as do the
// bidirectional overrides and isolates; invalid or overlong UTF-8 and
// surrogates become U+FFFD, one for each bad byte; characters the C library
// cannot print become U+FFFD too. With keepLayout, '\n' and '\t' pass
// through for Wrap() to lay out; otherwise they are escaped like the rest.
std::string Sanitise(std::string_view bytes, bool keepLayout = false);

// Text from Sanitise() for a terminal whose character set is not UTF-8:
// each character beyond ASCII becomes '?'.
std::string AsciiOnly(std::string_view text);

}  // namespace wexel::text
