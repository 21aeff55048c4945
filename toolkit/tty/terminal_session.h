// The terminal the alert runs on: its descriptors, the signals that end or
// resize the alert, and ncurses set up on it and put back. Everything is
// drawn on /dev/tty, never on stdout or stderr, so a script can capture the
// answer while the alert shows.
#pragma once

#define NCURSES_WIDECHAR 1
#include <cstdio>
#include <curses.h>
#include <memory>
#include <optional>
#include <string>

#include "posix.h"

namespace wexel::tty {

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct ScreenCloser {
    void operator()(SCREEN* screen) const;
};
using ScreenPtr = std::unique_ptr<SCREEN, ScreenCloser>;

// ncurses on the terminal, for as long as it lives; the terminal is as it
// was once it is gone.
class TerminalSession {
public:
    explicit TerminalSession(int fd) : fFd(fd) {}
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    ~TerminalSession();

    // False when this terminal cannot place the cursor; nothing has been
    // drawn then.
    bool Open(const char* term);
    // Pasted text comes bracketed, so that it is typed into the field and
    // presses nothing.
    void BracketPaste();
    // What has been drawn since Open reaches the terminal now, in one write.
    void ShowHeld();
    // The signal a character typed stands for, or 0: the interrupt and
    // quit keys of a terminal that does not control this process (see
    // ControlsThisProcess).
    int SignalFor(wint_t character) const;

    // WaitFor on the terminal; the screen is resized to it when it has been.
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
    void resize();
    void holdOutput();

    int fFd;
    // Declared first so that it is destroyed last, after the terminal is restored.
    SignalGuard fSignals;
    FilePtr fOut;
    FilePtr fIn;
    ScreenPtr fScreen;
    // While the first frame is drawn, ncurses' descriptor is on this memory
    // file, and fTerminalOut keeps the terminal's.
    std::optional<UniqueFd> fHeld;
    std::optional<UniqueFd> fTerminalOut;
    sigset_t fUnheldMask;
    bool fPasteBracketed = false;
    int fEscapeWaitMs = 0;
    bool fKeysSignal = false;
    SignalKeys fSignalKeys;
};

}  // namespace wexel::tty
