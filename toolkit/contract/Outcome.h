// How an alert ended, as data: the program alone turns it into the
// command's exit status.
#pragma once

#include "SupportDefs.h"

namespace wexel {

struct Outcome {
    enum class Kind : int32 {
        Pressed,      // the person pressed a button
        DisplayLost,  // nobody can answer: the display or the terminal went away
        Signalled,    // a signal ended the alert
    };

    Kind kind = Kind::DisplayLost;
    int32 button = -1;  // Pressed: the button's index
    int32 signal = 0;   // Signalled: the signal's number

    static constexpr Outcome Pressed(int32 index) { return {Kind::Pressed, index, 0}; }
    static constexpr Outcome DisplayLost() { return {}; }
    static constexpr Outcome Signalled(int32 number) { return {Kind::Signalled, -1, number}; }
};

// Ends the process with an outcome that arrives where nothing can return to
// the program: inside a library's handler that must not return, say. It
// never returns.
using ProcessEnd = void (*)(const Outcome& outcome);

}  // namespace wexel
