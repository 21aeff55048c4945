#include "terminal_session.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace wexel::tty {

namespace {

// An Escape is the Escape key, not the start of a sequence, once nothing
// has followed it for this long. A terminal on this machine writes the bytes
// of a key at once.
constexpr int kEscapeWaitMs = 25;
// Over a remote link the bytes of one key can arrive apart; this is as long
// as GNU screen waits by default to join them.
constexpr int kRemoteEscapeWaitMs = 300;
// GNU screen has joined a sequence's bytes (waiting its maptimeout for
// them) before it passes them on, so a lone Escape from it is one.
constexpr int kScreenEscapeWaitMs = 10;
constexpr int kDecimal = 10;
constexpr size_t kReadSize = 4096;
// A screen whose size nothing tells is a VT100's.
constexpr int kFallbackRows = 24;
constexpr int kFallbackColumns = 80;
constexpr long kMaxSize = 10000;

const char* const kPasteOn = "\x1b[?2004h";
const char* const kPasteOff = "\x1b[?2004l";

bool isSet(const char* name)
{
    const char* value = getenv(name);
    return value && *value;
}

int escapeWaitMs()
{
    // ncurses' own setting, for whoever has tuned it.
    if (const char* chosen = getenv("ESCDELAY")) {
        char* end = nullptr;
        const long ms = strtol(chosen, &end, kDecimal);
        if (*chosen && !*end && ms >= 0 && ms <= INT_MAX)
            return static_cast<int>(ms);
    }
    if (isSet("STY"))
        return kScreenEscapeWaitMs;
    if (isSet("SSH_CONNECTION") || isSet("SSH_TTY"))
        return kRemoteEscapeWaitMs;
    return kEscapeWaitMs;
}

// GNU screen holds a lone Escape until the next key for as long as the
// program in it has the mouse reported, so there the alert goes without
// the mouse. Its STY does not cross a remote link, but its TERM does; tmux,
// which may use the same TERM, names itself in TMUX.
bool behindScreen()
{
    if (isSet("STY"))
        return true;
    const char* term = getenv("TERM");
    return term && strncmp(term, "screen", strlen("screen")) == 0 && !isSet("TMUX");
}

// The screen's size: the terminal's, unless LINES and COLUMNS say
// otherwise, as ncurses has it; the entry's, or a VT100's, without either.
int sizeFrom(unsigned short told, const char* variable, int entry, int fallback)
{
    if (const char* chosen = getenv(variable)) {
        char* end = nullptr;
        const long n = strtol(chosen, &end, kDecimal);
        if (*chosen && !*end && n > 0 && n <= kMaxSize)
            return static_cast<int>(n);
    }
    if (told > 0)
        return told;
    return entry > 0 ? entry : fallback;
}

}  // namespace

TerminalSession::~TerminalSession()
{
    leave();
}

bool TerminalSession::Open(const char* term)
{
    if (!fSignals.Valid())
        return false;
    const std::optional<Terminfo> entry = Terminfo::Find(term);
    if (!entry)
        return false;
    fTerminal = Capabilities::Read(*entry, term, fFilter.Unicode());
    if (!fTerminal || tcgetattr(fFd, &fSaved) != 0)
        return false;
    fKeysSignal = !ControlsThisProcess(fFd);
    if (fKeysSignal)
        fSignalKeys = SignalKeys(fSaved);
    fEscapeWaitMs = escapeWaitMs();
    // The input is read, and its keys told apart, by the alert itself; the
    // mouse reports clicks where the terminal allows.
    fMouse = !behindScreen() && !fTerminal->mouseOn.empty();
    fScreen.emplace(*fTerminal, fFilter);
    resize();
    enter();
    return true;
}

void TerminalSession::setModes()
{
    termios modes = fSaved;
    // Keys come one at a time, unechoed, and Return as itself.
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    if (fKeysSignal) {
        modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK);
    }
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(fFd, TCSADRAIN, &modes);
}

void TerminalSession::enter()
{
    setModes();
    const Capabilities& t = *fTerminal;
    fPending = t.enterScreen + t.enableAlternate + t.WholeScrollRegion(fScreen->Rows()) + t.normal + t.exitInsert +
        t.enterAutoMargins + t.keypadOn;
    if (fMouse)
        fPending += t.mouseOn;
    // The colours of a terminal whose own are white on black are set so.
    if (t.HasColors())
        fPending += t.defaultColors + t.normal;
    if (fPasteBracketed)
        fPending += kPasteOn;
    fScreen->Invalidate();
    fEntered = true;
}

void TerminalSession::leave()
{
    if (!fEntered)
        return;
    fEntered = false;
    const Capabilities& t = *fTerminal;
    std::string out;
    if (fPasteBracketed)
        out += kPasteOff;
    if (fMouse)
        out += t.mouseOff;
    // The shell goes on at the start of a line, wherever the screen left the cursor.
    out += fScreen->Leave() + t.leaveScreen + t.carriageReturn + t.keypadOff;
    fPending.clear();
    WriteAll(fFd, out);
    tcsetattr(fFd, TCSADRAIN, &fSaved);
}

void TerminalSession::BracketPaste()
{
    fPasteBracketed = true;
    fPending += kPasteOn;
}

void TerminalSession::Show()
{
    fPending += fScreen->Frame();
    WriteAll(fFd, fPending);
    fPending.clear();
}

int TerminalSession::SignalFor(wint_t character) const
{
    return fKeysSignal ? fSignalKeys.SignalFor(character) : 0;
}

void TerminalSession::resize()
{
    winsize size{};
    if (ioctl(fFd, TIOCGWINSZ, &size) != 0)
        size = winsize{};
    fScreen->Resize(sizeFrom(size.ws_row, "LINES", fTerminal->lines, kFallbackRows),
                    sizeFrom(size.ws_col, "COLUMNS", fTerminal->columns, kFallbackColumns));
}

Wake TerminalSession::Wait(int* signal, int timeoutMs)
{
    Wake wake = WaitFor(fFd, fSignals, signal, timeoutMs);
    if (wake == Wake::Signalled && *signal == SIGTSTP) {
        *signal = 0;
        leave();
        fSignals.Stop();
        enter();
        wake = Wake::Resized;
    }
    if (wake == Wake::Resized)
        resize();
    return wake;
}

bool TerminalSession::Read(std::string* bytes)
{
    char buffer[kReadSize];
    for (;;) {
        const ssize_t got = read(fFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Nothing to read from a terminal that polled ready is its hang-up.
        if (got <= 0)
            return false;
        bytes->assign(buffer, static_cast<size_t>(got));
        return true;
    }
}

bool TerminalSession::DiscardTypeahead()
{
    return tty::DiscardTypeahead(fFd);
}

}  // namespace wexel::tty
