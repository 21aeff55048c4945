// The exit statuses of the command besides a button's index, named once for
// the program and for the displays that must end the process themselves.
#pragma once

namespace wexel {

// The command line was rejected; the usage text is on standard error.
constexpr int kExitUsage = 126;
// Nobody can be asked: no display and no terminal, or the display went away.
constexpr int kExitNoDisplay = 127;
// Ended by signal n: kExitSignalBase + n, as the shell reports it.
constexpr int kExitSignalBase = 128;

}  // namespace wexel
