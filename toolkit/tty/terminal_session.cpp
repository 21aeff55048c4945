#include "terminal_session.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "ExitStatus.h"
#include "keys.h"

namespace wexel::tty {

namespace {

// Escape is a key of its own, not the start of a sequence, after this long.
constexpr int kEscapeDelayMs = 25;

const char* const kPasteOn = "\x1b[?2004h";
const char* const kPasteOff = "\x1b[?2004l";
const char* const kPasteStart = "\x1b[200~";
const char* const kPasteEnd = "\x1b[201~";

// The signals that end the alert; the terminal is put back before each one
// is allowed to end the process. SIGWINCH only lays the alert out again.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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

}  // namespace

UniqueFd::~UniqueFd()
{
    if (fFd >= 0)
        close(fFd);
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

std::string SetUpLocale()
{
    const char* chosen = setlocale(LC_CTYPE, "");
    if (!chosen || strcmp(chosen, "C") == 0 || strcmp(chosen, "POSIX") == 0) {
        if (strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
            setlocale(LC_CTYPE, "C.UTF-8");
    }
    const char* codeset = nl_langinfo(CODESET);
    return strcmp(codeset, "UTF-8") == 0 ? std::string() : std::string(codeset);
}

void EndBySignal(int sig)
{
    // This is the one place the toolkit ends the process: the shell must see
    // the signal itself, which no return value can carry.
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(kExitSignalBase + sig);
}

// --- signals ---

SignalGuard::SignalGuard()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals)
        sigaddset(&set, sig);
    sigaddset(&set, SIGWINCH);
    sigprocmask(SIG_BLOCK, &set, &fOldMask);
    for (size_t i = 0; i < std::size(kSaved); i++)
        sigaction(kSaved[i], nullptr, &fSaved[i]);
    fFd = std::make_unique<UniqueFd>(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
}

SignalGuard::~SignalGuard()
{
    fFd.reset();
    RestoreActions();
    sigprocmask(SIG_SETMASK, &fOldMask, nullptr);
}

void SignalGuard::RestoreActions()
{
    for (size_t i = 0; i < std::size(kSaved); i++)
        sigaction(kSaved[i], &fSaved[i], nullptr);
}

int SignalGuard::Take()
{
    signalfd_siginfo info;
    if (read(Fd(), &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return 0;
    return static_cast<int>(info.ssi_signo);
}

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
    fKeysSignal = tcgetsid(fFd) != getsid(0) && tcgetattr(fFd, &modes) == 0;
    if (fKeysSignal) {
        fInterruptKey = modes.c_cc[VINTR];
        fQuitKey = modes.c_cc[VQUIT];
        raw();
    } else {
        cbreak();
    }
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    if (!getenv("ESCDELAY"))
        set_escdelay(kEscapeDelayMs);
    define_key(kPasteStart, kKeyPasteStart);
    define_key(kPasteEnd, kKeyPasteEnd);
    mouseinterval(0);
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
    return true;
}

void TerminalSession::BracketPaste()
{
    fPasteBracketed = true;
    WriteAll(fFd, kPasteOn);
}

int TerminalSession::SignalFor(int status, wint_t key) const
{
    if (!fKeysSignal || status != OK)
        return 0;
    if (key == fInterruptKey && key != _POSIX_VDISABLE)
        return SIGINT;
    if (key == fQuitKey && key != _POSIX_VDISABLE)
        return SIGQUIT;
    return 0;
}

void TerminalSession::resize()
{
    winsize size{};
    if (ioctl(fFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
}

TerminalSession::Wake TerminalSession::Wait(int* signal)
{
    for (;;) {
        pollfd fds[] = {{fFd, POLLIN, 0}, {fSignals.Fd(), POLLIN, 0}};
        if (poll(fds, std::size(fds), -1) < 0) {
            if (errno == EINTR)
                continue;
            *signal = SIGHUP;
            return Wake::Ended;
        }
        if (fds[1].revents & POLLIN) {
            const int sig = fSignals.Take();
            if (sig == SIGWINCH) {
                resize();
                return Wake::Resized;
            }
            if (sig != 0) {
                *signal = sig;
                return Wake::Ended;
            }
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            *signal = SIGHUP;
            return Wake::Ended;
        }
        if (fds[0].revents & POLLIN)
            return Wake::Input;
    }
}

}  // namespace wexel::tty
