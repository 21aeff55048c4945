/*
 * Moves bytes and events between the alert and a terminal descriptor. SignalGuard blocks signals
 * and lets them arrive as records on its own descriptor, which WaitFor polls beside the terminal,
 * so that a caller meets both in one ordinary loop. The guard has to live for the whole wait.
 */
#include "posix.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace wexel::tty {

namespace {

// The signals that end the alert; the terminal is put back before each one
// is allowed to end the process. SIGWINCH only lays the alert out again.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A write may take only part: of 10 bytes, 4 taken leaves 6 for the next turn.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool DiscardTypeahead(int fd)
{
    // In canonical mode the terminal counts only whole lines; a line begun
    // and not ended is typing all the same.
    termios modes{};
    const bool canonical = tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON);
    if (canonical) {
        termios raw = modes;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        tcsetattr(fd, TCSANOW, &raw);
    }
    // Counted after the mode switch, so that an unfinished line is included, and before the flush,
    // which empties the queue.
    int pending = 0;
    if (ioctl(fd, FIONREAD, &pending) != 0)
        pending = 0;
    tcflush(fd, TCIFLUSH);
    if (canonical)
        tcsetattr(fd, TCSANOW, &modes);
    return pending > 0;
}

// --- signals ---

SignalGuard::SignalGuard(Stops stops)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals)
        sigaddset(&set, sig);
    sigaddset(&set, SIGWINCH);
    if (stops == Stops::Received)
        sigaddset(&set, SIGTSTP);
    // Blocked before the descriptor exists, so that no signal can take its default action in
    // between.
    sigprocmask(SIG_BLOCK, &set, &fOldMask);
    fFd = std::make_unique<UniqueFd>(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
}

SignalGuard::~SignalGuard()
{
    fFd.reset();
    // A signal still pending and not taken is delivered once the old mask lets it through.
    sigprocmask(SIG_SETMASK, &fOldMask, nullptr);
}

void SignalGuard::Stop()
{
    // The stop that was received is raised again, and let through once.
    sigset_t stop, held;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    // Where SIGTSTP is blocked, the raise only leaves it pending; unblocking delivers it, and the
    // process stops here until continued.
    sigprocmask(SIG_UNBLOCK, &stop, &held);
    sigprocmask(SIG_SETMASK, &held, nullptr);
}

int SignalGuard::Take()
{
    signalfd_siginfo info;
    if (read(Fd(), &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return 0;
    return static_cast<int>(info.ssi_signo);
}

Wake WaitFor(int fd, SignalGuard& signals, int* signal, int timeoutMs, Watch watch)
{
    for (;;) {
        // With no events asked for, poll still reports hang-ups and errors.
        pollfd fds[] = {{fd, static_cast<short>(watch == Watch::Input ? POLLIN : 0), 0}, {signals.Fd(), POLLIN, 0}};
        const int ready = poll(fds, std::size(fds), timeoutMs);
        if (ready == 0)
            return Wake::TimedOut;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            *signal = SIGHUP;
            return Wake::Signalled;
        }
        if (fds[1].revents & POLLIN) {
            const int sig = signals.Take();
            if (sig == SIGWINCH)
                return Wake::Resized;
            if (sig != 0) {
                *signal = sig;
                return Wake::Signalled;
            }
        }
        // Tested before POLLIN, so a terminal that hung up with input left reports the hang-up.
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return Wake::HungUp;
        if (fds[0].revents & POLLIN)
            return Wake::Input;
    }
}

bool ControlsThisProcess(int fd)
{
    return tcgetsid(fd) == getsid(0);
}

int SignalKeys::SignalFor(wint_t character) const
{
    // A key switched off holds _POSIX_VDISABLE, 0 on Linux; without the second test a typed NUL
    // would count as the key.
    if (character == fInterrupt && character != _POSIX_VDISABLE)
        return SIGINT;
    if (character == fQuit && character != _POSIX_VDISABLE)
        return SIGQUIT;
    return 0;
}

}  // namespace wexel::tty
