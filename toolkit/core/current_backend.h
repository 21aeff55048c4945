// The display of the running application, for the core's own use.
#pragma once

#include "backend.h"

namespace wexel {

// The backend of the running application, or null.
Backend* CurrentBackend();

// The backend when it is to be asked for sizes: null for one that lays out
// itself, so that the core lays out with none.
Backend* MeasuringBackend();

// Ends the process with the outcome, the way the program said it ends.
[[noreturn]] void EndProcess(const Outcome& outcome);

}  // namespace wexel
