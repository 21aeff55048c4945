#include "terminal_session.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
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

const char* const kPasteOn = "\x1b[?2004h";
const char* const kPasteOff = "\x1b[?2004l";

// A stream of its own on the terminal, for ncurses to hold.
FilePtr openStream(int fd, const char* mode)
{
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return nullptr;
    FILE* file = fdopen(copy, mode);
    if (!file)
        close(copy);
    return FilePtr(file);
}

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

}  // namespace

// --- ncurses ---

void ScreenCloser::operator()(SCREEN* screen) const
{
    set_term(screen);
    if (!isendwin())
        endwin();
    delscreen(screen);
}

TerminalSession::~TerminalSession()
{
    ShowHeld();
    if (fPasteBracketed)
        WriteAll(fFd, kPasteOff);
}

bool TerminalSession::Open(const char* term)
{
    if (!fSignals.Valid())
        return false;
    fOut = openStream(fFd, "w");
    fIn = openStream(fFd, "r");
    if (!fOut || !fIn)
        return false;
    fScreen.reset(newterm(term, fOut.get(), fIn.get()));
    fSignals.RestoreActions();
    if (!fScreen)
        return false;
    const char* cup = tigetstr("cup");
    if (!cup || cup == reinterpret_cast<char*>(-1))
        return false;

    termios modes{};
    fKeysSignal = !ControlsThisProcess(fFd) && tcgetattr(fFd, &modes) == 0;
    if (fKeysSignal) {
        fSignalKeys = SignalKeys(modes);
        raw();
    } else {
        cbreak();
    }
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    // The terminal's modes are set; from here until the first frame is
    // drawn ncurses only writes, and it would flush a dozen times.
    holdOutput();
    keypad(stdscr, TRUE);
    // The input is read, and its keys told apart, by the alert itself; ncurses
    // only switches the keypad and the mouse reports on and off with the screen.
    typeahead(-1);
    fEscapeWaitMs = escapeWaitMs();
    if (!behindScreen()) {
        mouseinterval(0);
        mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
    }
    return true;
}

void TerminalSession::BracketPaste()
{
    fPasteBracketed = true;
    WriteAll(fileno(fOut.get()), kPasteOn);
}

void TerminalSession::holdOutput()
{
    const int out = fileno(fOut.get());
    fHeld.emplace(memfd_create("wexel-frame", MFD_CLOEXEC));
    fTerminalOut.emplace(fcntl(out, F_DUPFD_CLOEXEC, 0));
    // A stop would have ncurses put the modes back through the memory file.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_BLOCK, &stop, &fUnheldMask);
    if (!fHeld->Valid() || !fTerminalOut->Valid() || dup3(fHeld->Get(), out, O_CLOEXEC) < 0) {
        fHeld.reset();
        fTerminalOut.reset();
        sigprocmask(SIG_SETMASK, &fUnheldMask, nullptr);
    }
}

void TerminalSession::ShowHeld()
{
    if (!fHeld)
        return;
    const int out = fileno(fOut.get());
    dup3(fTerminalOut->Get(), out, O_CLOEXEC);
    const off_t size = lseek(fHeld->Get(), 0, SEEK_END);
    std::string frame(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    size_t got = 0;
    while (got < frame.size()) {
        const ssize_t n = pread(fHeld->Get(), frame.data() + got, frame.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    frame.resize(got);
    fHeld.reset();
    fTerminalOut.reset();
    WriteAll(out, frame);
    sigprocmask(SIG_SETMASK, &fUnheldMask, nullptr);
}

int TerminalSession::SignalFor(wint_t character) const
{
    return fKeysSignal ? fSignalKeys.SignalFor(character) : 0;
}

void TerminalSession::resize()
{
    winsize size{};
    if (ioctl(fFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
}

Wake TerminalSession::Wait(int* signal, int timeoutMs)
{
    const Wake wake = WaitFor(fFd, fSignals, signal, timeoutMs);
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
