// The terminal the alert runs on: its descriptors, the signals that end or
// resize the alert, and ncurses set up on it and put back. Everything is
// drawn on /dev/tty, never on stdout or stderr, so a script can capture the
// answer while the alert shows.
#pragma once

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <signal.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "unique_fd.h"

namespace wexel::tty {

bool WriteAll(int fd, std::string_view bytes);

// Throws away the input the terminal holds, which no one typed in answer to
// what is shown now (see AnswerGate). True when there was any.
bool DiscardTypeahead(int fd);

// The locale's character type, for ncurses to read and write the terminal's
// set; a locale left unset is taken as UTF-8. Returns the set's name when it
// is not UTF-8, else an empty string.
std::string SetUpLocale();

// Blocks the ending signals and SIGWINCH for as long as it lives and
// receives them on a descriptor instead, so that they are handled in the
// input loop where the terminal can be restored safely.
class SignalGuard {
public:
    SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;
    ~SignalGuard();

    bool Valid() const { return fFd->Valid(); }
    int Fd() const { return fFd->Get(); }
    // ncurses installs handlers of its own for some of these; ours win.
    void RestoreActions();
    // The next signal received, or 0.
    int Take();

private:
    static constexpr int kSaved[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH};
    sigset_t fOldMask;
    struct sigaction fSaved[std::size(kSaved)];
    std::unique_ptr<UniqueFd> fFd;
};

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
    // The signal a key read stands for, or 0. A terminal that is not this
    // process's controlling one would send the signals of its interrupt and
    // quit keys to the processes it controls, so the alert reads those keys
    // itself there.
    int SignalFor(int status, wint_t key) const;

    enum class Wake { Input, Resized, Ended, TimedOut };
    // Blocks until there is input, the screen has been resized, a signal
    // or a hang-up ends the alert (with *signal set), or, unless it is
    // negative, timeoutMs has passed.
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
    wint_t fInterruptKey = 0;
    wint_t fQuitKey = 0;
};

}  // namespace wexel::tty
