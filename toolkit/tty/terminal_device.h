// Which terminal an alert asks on, and holding it for one alert at a time.
#pragma once

#include "posix.h"

namespace wexel::tty {

// The terminal to ask on: the controlling one, else the one standard input
// or output is on, as for commands that `su -c` or `setsid` start in a
// session of their own. -1 when there is none.
int OpenTerminal();

// While it is held, other alerts on the same terminal wait for it, drawing
// nothing, so that one alert at a time is on the screen and every key goes
// to the one shown. It is let go when the process ends.
class TerminalLock {
public:
    explicit TerminalLock(int terminal);
    TerminalLock(const TerminalLock&) = delete;
    TerminalLock& operator=(const TerminalLock&) = delete;

    // Waits until no other alert holds the terminal. False, with *signal
    // set, when a signal or a hang-up ends the wait.
    bool Acquire(int* signal);

private:
    int fTerminal;
    // The terminal's own device opened anew, or a lock file for it.
    UniqueFd fDevice;
};

}  // namespace wexel::tty
