#include "terminal_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace wexel::tty {

namespace {

// How often a waiting alert tries the lock again.
constexpr int kLockRetryMs = 50;
// Unix 98 pseudo-terminals, /dev/pts/N, have these majors, 256 minors each.
constexpr unsigned kFirstPtsMajor = 136;
constexpr unsigned kLastPtsMajor = 143;
constexpr unsigned kMinorsPerPtsMajor = 256;
// A sysfs attribute holds at most a page.
constexpr size_t kSysfsAttributeSize = 4096;

std::string fdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// The node the kernel names for a device other than a pseudo-terminal (a
// console, a serial line), from its DEVNAME in sysfs. Read with read(2):
// a C++ stream would link the library's streams and locales into the
// program, which then starts slower.
std::string sysfsNode(dev_t device)
{
    const std::string uevent =
        "/sys/dev/char/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/uevent";
    const UniqueFd file(open(uevent.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid())
        return {};
    char buffer[kSysfsAttributeSize];
    const ssize_t got = read(file.Get(), buffer, sizeof buffer);
    const std::string_view key = "DEVNAME=";
    std::string_view rest(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (line.substr(0, key.size()) == key)
            return "/dev/" + std::string(line.substr(key.size()));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return {};
}

// A lock file named by the device, in a directory only this user can
// write: the runtime directory when it is one, else one of its own in /tmp.
// The directory is checked once opened, so that nobody else's can stand in.
int openLockFile(dev_t device)
{
    const uid_t user = geteuid();
    const std::string name = "wexel-tty-" + std::to_string(major(device)) + "-" + std::to_string(minor(device));
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    const std::string own = "/tmp/wexel-" + std::to_string(user);
    for (const std::string& path : {std::string(runtime && *runtime == '/' ? runtime : ""), own}) {
        if (path.empty())
            continue;
        if (path == own)
            mkdir(own.c_str(), S_IRWXU);  // or it is there already, which the checks below judge
        const UniqueFd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info;
        if (!dir.Valid() || fstat(dir.Get(), &info) != 0 || info.st_uid != user ||
            (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            continue;
        const int fd = openat(dir.Get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

// A lock is taken on a descriptor of the terminal's own node, opened here:
// /dev/tty is one node for every terminal, and the descriptors a process
// inherits are shared with others, which a lock on them would be too.
// Another user's terminal cannot be opened so; that user's alerts on it
// take turns through a lock file instead.
int openLockTarget(int terminal)
{
    unsigned int number = 0;
    if (ioctl(terminal, TIOCGDEV, &number) != 0)
        return -1;
    const dev_t device = static_cast<dev_t>(number);
    std::vector<std::string> paths;
    for (int fd : {terminal, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        paths.push_back(fdPath(fd));
    if (major(device) >= kFirstPtsMajor && major(device) <= kLastPtsMajor)
        paths.push_back("/dev/pts/" +
                        std::to_string((major(device) - kFirstPtsMajor) * kMinorsPerPtsMajor + minor(device)));
    else if (const std::string node = sysfsNode(device); !node.empty())
        paths.push_back(node);
    for (const std::string& path : paths) {
        const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device)
            return fd;
        close(fd);
    }
    return openLockFile(device);
}

}  // namespace

int OpenTerminal()
{
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0)
        return fd;
    for (int standard : {STDIN_FILENO, STDOUT_FILENO}) {
        if (!isatty(standard))
            continue;
        // A descriptor of its own, so that what is set on it stays here.
        const int reopened = open(fdPath(standard).c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (reopened >= 0)
            return reopened;
        // Another user's terminal cannot be opened anew; the descriptor given can still be used.
        if ((fcntl(standard, F_GETFL) & O_ACCMODE) == O_RDWR)
            return fcntl(standard, F_DUPFD_CLOEXEC, 0);
    }
    return -1;
}

TerminalLock::TerminalLock(int terminal) : fTerminal(terminal), fDevice(openLockTarget(terminal)) {}

bool TerminalLock::Acquire(int* signal)
{
    // With nothing to lock, the alert goes ahead as alone.
    if (!fDevice.Valid() || flock(fDevice.Get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
        return true;
    SignalGuard signals;
    for (;;) {
        switch (WaitFor(fTerminal, signals, signal, kLockRetryMs, Watch::HangUp)) {
        case Wake::Signalled: return false;
        case Wake::HungUp: *signal = SIGHUP; return false;
        case Wake::Input:
        case Wake::Resized:
        case Wake::TimedOut: break;
        }
        if (flock(fDevice.Get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
            return true;
    }
}

}  // namespace wexel::tty
