// The terminal's descriptor as the system sees it: whole writes, the input
// typed ahead, the signals that end or resize an alert, the wait for input
// or one of them, and the keys that stand for signals. Nothing here draws.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cwchar>
#include <iterator>
#include <memory>
#include <string_view>

#include "unique_fd.h"

namespace wexel::tty {

bool WriteAll(int fd, std::string_view bytes);

// Throws away the input the terminal holds, which no one typed in answer to
// what is shown now (see AnswerGate). True when there was any.
bool DiscardTypeahead(int fd);

// Whether a stop from the terminal (Ctrl-Z) is received like the other
// signals, for the alert to put the terminal back first, or left to stop the
// process at once.
enum class Stops {
    Received,
    Immediate
};

// Blocks the ending signals and SIGWINCH for as long as it lives and
// receives them on a descriptor instead, so that they are handled in the
// input loop where the terminal can be restored safely.
class SignalGuard {
public:
    explicit SignalGuard(Stops stops = Stops::Immediate);
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;
    ~SignalGuard();

    bool Valid() const { return fFd->Valid(); }
    int Fd() const { return fFd->Get(); }
    // Stops the process as a received SIGTSTP would have; returns once it
    // is continued.
    void Stop();
    // The next signal received, or 0.
    int Take();

private:
    sigset_t fOldMask;
    std::unique_ptr<UniqueFd> fFd;
};

enum class Wake {
    Input,
    HungUp,
    Resized,
    Signalled,
    TimedOut
};
// What the terminal is watched for: its input, or only its hang-up.
enum class Watch {
    Input,
    HangUp
};

// Blocks until the terminal fd has input (for Watch::Input) or has hung
// up, the screen has been resized, an ending signal comes (Signalled, with
// *signal set; a failed wait is taken as a hang-up signal), or, unless it is
// negative, timeoutMs has passed. A signal is told before the terminal.
Wake WaitFor(int fd, SignalGuard& signals, int* signal, int timeoutMs = -1, Watch watch = Watch::Input);

// Whether fd is the controlling terminal of this process's session. Another
// terminal would send the signals of its interrupt and quit keys to the
// processes it controls, so an alert reads those keys itself there.
bool ControlsThisProcess(int fd);

// The interrupt and quit keys of a terminal's modes, and the signal each
// stands for.
class SignalKeys {
public:
    SignalKeys() = default;
    explicit SignalKeys(const termios& modes) : fInterrupt(modes.c_cc[VINTR]), fQuit(modes.c_cc[VQUIT]) {}
    // The signal a typed character stands for, or 0.
    int SignalFor(wint_t character) const;

private:
    cc_t fInterrupt = _POSIX_VDISABLE;
    cc_t fQuit = _POSIX_VDISABLE;
};

}  // namespace wexel::tty
