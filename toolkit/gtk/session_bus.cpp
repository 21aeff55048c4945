// A look at the session bus before anything in the process connects to it.
// GLib's and libdbus's clients wait for the bus's greeting with no time
// limit of their own worth having (25 s, or for ever), and the accessibility
// bridge connects to the session bus inside gtk_init: a bus that accepts a
// connection and never answers, or never accepts it, would hold the alert
// back that long. The probe says the greeting every client opens with, in
// one write, and waits a bounded moment for the bus's answer.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "gtk_backend.h"
#include "unique_fd.h"

namespace wexel::gtk {
namespace {

using Clock = std::chrono::steady_clock;

enum class BusProbe {
    kAnswers,
    // Accepts no connection, or never answers one, in the time allowed.
    kSilent,
    // Nothing there: clients fail at once.
    kAbsent,
    // A transport other than a Unix socket.
    kUnknown,
};

// How often a connection that the bus's full queue turns away is tried again.
constexpr std::chrono::milliseconds kConnectRetry{5};

// The D-Bus wire format of the one message sent: the bus's Hello.
constexpr char kLittleEndian = 'l';
constexpr uint8_t kMethodCall = 1;
constexpr uint8_t kProtocolVersion = 1;
constexpr uint8_t kFieldPath = 1;
constexpr uint8_t kFieldInterface = 2;
constexpr uint8_t kFieldMember = 3;
constexpr uint8_t kFieldDestination = 6;
constexpr size_t kFixedHeaderSize = 16;
constexpr size_t kFieldAlignment = 8;
constexpr size_t kLengthAlignment = 4;
constexpr char kBusName[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
constexpr char kLineEnd[] = "\r\n";
constexpr std::string_view kAuthenticated = "OK ";
constexpr int kHexBase = 16;

class MessageWriter {
public:
    void Byte(uint8_t value) { fBytes.push_back(static_cast<char>(value)); }
    void Uint32(uint32_t value)
    {
        Align(kLengthAlignment);
        for (int shift = 0; shift < 32; shift += 8)
            Byte(static_cast<uint8_t>(value >> shift));
    }
    void PatchUint32(size_t at, uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            fBytes[at++] = static_cast<char>(static_cast<uint8_t>(value >> shift));
    }
    void Align(size_t alignment)
    {
        while (fBytes.size() % alignment != 0)
            Byte(0);
    }
    // A header field: its code, then a variant holding a string or an object path.
    void Field(uint8_t code, char type, std::string_view value)
    {
        Align(kFieldAlignment);
        Byte(code);
        Byte(1);  // the length of the variant's signature
        Byte(static_cast<uint8_t>(type));
        Byte(0);
        Uint32(static_cast<uint32_t>(value.size()));
        fBytes.append(value);
        Byte(0);
    }
    size_t Size() const { return fBytes.size(); }
    std::string Take() { return std::move(fBytes); }

private:
    std::string fBytes;
};

std::string HelloCall()
{
    MessageWriter message;
    message.Byte(kLittleEndian);
    message.Byte(kMethodCall);
    message.Byte(0);  // no flags
    message.Byte(kProtocolVersion);
    message.Uint32(0);  // no body
    message.Uint32(1);  // the connection's first serial
    const size_t fieldsLengthAt = message.Size();
    message.Uint32(0);
    const size_t fieldsStart = message.Size();
    message.Field(kFieldPath, 'o', kBusPath);
    message.Field(kFieldDestination, 's', kBusName);
    message.Field(kFieldInterface, 's', kBusName);
    message.Field(kFieldMember, 's', "Hello");
    message.PatchUint32(fieldsLengthAt, static_cast<uint32_t>(message.Size() - fieldsStart));
    message.Align(kFieldAlignment);
    return message.Take();
}

// The nul byte, authentication as this process's uid, BEGIN and Hello, sent
// at once: the bus reads them in order, as it does from other clients that
// do not wait between them.
std::string Greeting()
{
    std::string greeting(1, '\0');
    greeting += "AUTH EXTERNAL ";
    static constexpr char kHexDigits[] = "0123456789abcdef";
    for (const char digit : std::to_string(getuid())) {
        greeting += kHexDigits[static_cast<unsigned char>(digit) / kHexBase];
        greeting += kHexDigits[static_cast<unsigned char>(digit) % kHexBase];
    }
    greeting += kLineEnd;
    greeting += "BEGIN";
    greeting += kLineEnd;
    return greeting + HelloCall();
}

// A value of an address, its %XX escapes undone; nullopt when one is broken.
std::optional<std::string> Unescaped(std::string_view value)
{
    constexpr size_t kEscapeDigits = 2;
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        const std::string_view digits = value.substr(i + 1, kEscapeDigits);
        unsigned byte = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), byte, kHexBase);
        if (digits.size() != kEscapeDigits || error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        out += static_cast<char>(byte);
        i += kEscapeDigits;
    }
    return out;
}

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

// A Unix socket's address: a file's path, or an abstract name.
std::optional<SocketAddress> SocketNamed(std::string_view name, bool abstract)
{
    SocketAddress socket;
    socket.address.sun_family = AF_UNIX;
    // An abstract name starts after a nul; a path ends with one.
    const size_t offset = abstract ? 1 : 0;
    if (name.empty() || name.size() + 1 > sizeof socket.address.sun_path)
        return std::nullopt;
    memcpy(socket.address.sun_path + offset, name.data(), name.size());
    socket.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
    return socket;
}

// The socket a unix: address names; nullopt for any other transport, which
// is not probed.
std::optional<SocketAddress> UnixSocketOf(std::string_view address)
{
    constexpr std::string_view kUnix = "unix:";
    if (address.substr(0, kUnix.size()) != kUnix)
        return std::nullopt;
    std::string_view keys = address.substr(kUnix.size());
    while (!keys.empty()) {
        const size_t comma = keys.find(',');
        const std::string_view pair = keys.substr(0, comma);
        keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
        const size_t equals = pair.find('=');
        const std::string_view key = pair.substr(0, equals);
        if (equals == std::string_view::npos || (key != "path" && key != "abstract"))
            continue;
        const std::optional<std::string> name = Unescaped(pair.substr(equals + 1));
        return name ? SocketNamed(*name, key == "abstract") : std::nullopt;
    }
    return std::nullopt;
}

int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd watched{fd, events, 0};
        const int ready = poll(&watched, 1, MillisecondsLeft(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// A bus that answers has said OK to the authentication and then sent a
// message, the reply to Hello; any other answer, a refusal included, also
// shows that clients will not wait on it.
bool Answered(const std::string& received)
{
    const size_t lineEnd = received.find(kLineEnd);
    if (lineEnd == std::string::npos)
        return false;
    if (received.compare(0, kAuthenticated.size(), kAuthenticated) != 0)
        return true;
    const std::string_view message = std::string_view(received).substr(lineEnd + strlen(kLineEnd));
    return message.size() >= kFixedHeaderSize;
}

BusProbe ProbeSocket(const SocketAddress& address, Clock::time_point deadline)
{
    const UniqueFd connection(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!connection.Valid())
        return BusProbe::kUnknown;
    const int fd = connection.Get();
    const sockaddr* target = reinterpret_cast<const sockaddr*>(&address.address);
    // A Unix socket connects at once, or is turned away while the bus's queue is full.
    while (connect(fd, target, address.length) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return BusProbe::kAbsent;
        if (Clock::now() + kConnectRetry >= deadline)
            return BusProbe::kSilent;
        std::this_thread::sleep_for(kConnectRetry);
    }
    const std::string greeting = Greeting();
    size_t sent = 0;
    while (sent < greeting.size()) {
        const ssize_t written = send(fd, greeting.data() + sent, greeting.size() - sent, MSG_NOSIGNAL);
        if (written >= 0) {
            sent += static_cast<size_t>(written);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return BusProbe::kAbsent;
        if (!WaitFor(fd, POLLOUT, deadline))
            return BusProbe::kSilent;
    }
    std::string received;
    char buffer[256];
    while (!Answered(received)) {
        if (!WaitFor(fd, POLLIN, deadline))
            return BusProbe::kSilent;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got == 0)
            return BusProbe::kAbsent;
        if (got < 0 && errno != EINTR && errno != EAGAIN)
            return BusProbe::kAbsent;
        if (got > 0)
            received.append(buffer, static_cast<size_t>(got));
    }
    return BusProbe::kAnswers;
}

BusProbe ProbeBus(std::string_view addresses, Clock::time_point deadline)
{
    // A client takes the addresses in order, until one connects.
    while (!addresses.empty()) {
        const size_t semicolon = addresses.find(';');
        const std::string_view address = addresses.substr(0, semicolon);
        addresses = semicolon == std::string_view::npos ? std::string_view() : addresses.substr(semicolon + 1);
        if (address.empty())
            continue;
        const auto socket = UnixSocketOf(address);
        if (!socket)
            return BusProbe::kUnknown;
        const BusProbe probe = ProbeSocket(*socket, deadline);
        if (probe != BusProbe::kAbsent)
            return probe;
    }
    return BusProbe::kAbsent;
}

}  // namespace

bool SessionBusAnswers(std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) {
        const BusProbe probe = ProbeBus(address, deadline);
        return probe == BusProbe::kAnswers || probe == BusProbe::kUnknown;
    }
    // Without the variable, clients look for the user's bus in the runtime directory.
    const char* runtimeDir = getenv("XDG_RUNTIME_DIR");
    if (!runtimeDir || !*runtimeDir)
        return false;
    struct stat status {};
    const std::string path = std::string(runtimeDir) + "/bus";
    if (stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return false;
    const std::optional<SocketAddress> socket = SocketNamed(path, false);
    return socket && ProbeSocket(*socket, deadline) == BusProbe::kAnswers;
}

}  // namespace wexel::gtk
