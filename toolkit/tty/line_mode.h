// The alert as plain lines and prompts, for a terminal that cannot place the
// cursor.
#pragma once

#include "alert_content.h"
#include "backend.h"

namespace wexel::tty {

// Whether TERM names a terminal that gets plain lines.
bool WantsLineMode(const char* term);

// Asks on fd: the field's text first when there is one, then the button.
// The index of the chosen button; or -1 with *signal set on a hang-up.
int RunLineMode(int fd, Content& c, AlertInput& input, const TextFilter& filter, int* signal);

}  // namespace wexel::tty
