// The terminal the alert runs on: its descriptor, its modes, the signals
// that end, stop or resize the alert, and the screen drawn on it. Everything
// is drawn on /dev/tty, never on stdout or stderr, so a script can capture
// the answer while the alert shows.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "capabilities.h"
#include "charset.h"
#include "posix.h"
#include "screen.h"

namespace wexel::tty {

// The alert's screen on the terminal, for as long as it lives; the terminal
// is as it was once it is gone.
class TerminalSession {
public:
    TerminalSession(int fd, const TextFilter& filter) : fFd(fd), fFilter(filter) {}
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    ~TerminalSession();

    // False when this terminal is unknown or cannot place the cursor;
    // nothing has been drawn or changed then.
    bool Open(const char* term);
    Screen& Cells() { return *fScreen; }
    const Capabilities& Terminal() const { return *fTerminal; }
    // Pasted text comes bracketed, so that it is typed into the field and
    // presses nothing.
    void BracketPaste();
    // The frame drawn into the screen reaches the terminal, in one write.
    void Show();
    // The signal a character typed stands for, or 0: the interrupt and
    // quit keys of a terminal that does not control this process (see
    // ControlsThisProcess).
    int SignalFor(wint_t character) const;

    // WaitFor on the terminal. The screen is resized to it when it has
    // been; a stop puts the terminal back until the process is continued,
    // and then counts as a resize, for the screen is drawn anew.
    Wake Wait(int* signal, int timeoutMs = -1);
    // The bytes the terminal has sent; false when it has hung up.
    bool Read(std::string* bytes);
    // Throws away what was typed before the alert showed, which no one
    // typed in answer to it. True when there was anything.
    bool DiscardTypeahead();
    // How long the rest of a key's sequence may take to arrive after its
    // Escape, on this terminal.
    int EscapeWaitMs() const { return fEscapeWaitMs; }

private:
    void setModes();
    void enter();
    void leave();
    void resize();

    int fFd;
    const TextFilter& fFilter;
    // Declared first so that it is destroyed last, after the terminal is restored.
    SignalGuard fSignals{Stops::Received};
    std::optional<Capabilities> fTerminal;
    std::optional<Screen> fScreen;
    termios fSaved{};
    bool fEntered = false;
    bool fMouse = false;
    bool fPasteBracketed = false;
    // What goes to the terminal ahead of the next frame.
    std::string fPending;
    int fEscapeWaitMs = 0;
    bool fKeysSignal = false;
    SignalKeys fSignalKeys;
};

}  // namespace wexel::tty
