#include "line_mode.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "posix.h"
#include "text/words.h"
#include "text/wrap.h"

namespace wexel::tty {

namespace {

// Lines as long as this are left for the terminal to wrap.
constexpr int kUnwrapped = INT_MAX / 2;

enum class LineStatus {
    Line,
    EndOfFile,
    Ended
};

// Reads the answers. A terminal that is not this process's controlling one
// would send the signals of its interrupt and quit keys to the processes it
// controls: there those keys end a line instead, and the alert ends by their
// signal itself, once the terminal's modes are put back.
class LineReader {
public:
    explicit LineReader(int fd) : fFd(fd)
    {
        if (ControlsThisProcess(fd) || tcgetattr(fd, &fSaved) != 0)
            return;
        // Signals wait from before the modes change until after they are put back.
        fSignals = std::make_unique<SignalGuard>();
        termios modes = fSaved;
        modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
        modes.c_cc[VEOL] = fSaved.c_cc[VINTR];
        modes.c_cc[VEOL2] = fSaved.c_cc[VQUIT];
        if (!fSignals->Valid() || tcsetattr(fd, TCSANOW, &modes) != 0)
            fSignals.reset();
        else
            fKeys = SignalKeys(fSaved);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader()
    {
        if (fSignals)
            tcsetattr(fFd, TCSANOW, &fSaved);
    }

    // A line without its newline; or Ended with *signal set, by a signal or a hang-up.
    LineStatus Read(std::string* line, int* signal)
    {
        line->clear();
        for (;;) {
            if (fSignals && !waitForInput(signal))
                return LineStatus::Ended;
            char c;
            const ssize_t got = read(fFd, &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 || (got == 0 && line->empty() && hungUp())) {
                *signal = SIGHUP;
                return LineStatus::Ended;
            }
            if (got == 0)
                return line->empty() ? LineStatus::EndOfFile : LineStatus::Line;
            if (const int sig = signalFor(c); sig != 0) {
                *signal = sig;
                return LineStatus::Ended;
            }
            if (c == '\n')
                return LineStatus::Line;
            *line += c;
        }
    }

private:
    bool hungUp() const
    {
        pollfd pfd{fFd, POLLIN, 0};
        return poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLHUP);
    }

    // False, with *signal set, when a signal comes first. A hang-up is
    // read, as input is.
    bool waitForInput(int* signal)
    {
        for (;;) {
            switch (WaitFor(fFd, *fSignals, signal)) {
            case Wake::Signalled: return false;
            case Wake::Input:
            case Wake::HungUp: return true;
            case Wake::Resized:
            case Wake::TimedOut: continue;
            }
        }
    }

    int signalFor(char c) const { return fSignals ? fKeys.SignalFor(static_cast<cc_t>(c)) : 0; }

    int fFd;
    termios fSaved{};
    SignalKeys fKeys;
    std::unique_ptr<SignalGuard> fSignals;
};

std::string trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// An empty answer is the default button; otherwise a button's index or its
// label as given. False when the line is none of these.
bool answer(const Content& c, const std::string& line, AlertInput& input)
{
    const std::string choice = trimmed(line);
    if (choice.empty()) {
        input.Handle(Event::PressDefault);
        return true;
    }
    if (choice.size() == 1 && choice[0] >= '0' && choice[0] < '0' + static_cast<int>(c.labels.size())) {
        input.Press(choice[0] - '0');
        return true;
    }
    for (size_t i = 0; i < c.rawLabels.size(); i++) {
        if (choice == c.rawLabels[i]) {
            input.Press(static_cast<int32>(i));
            return true;
        }
    }
    return false;
}

// What an answer can be, in one line, for whoever typed something else.
std::string accepted(const Content& c)
{
    const int count = static_cast<int>(c.labels.size());
    const std::string numbers = count == 1 ? "0" : "0-" + std::to_string(count - 1);
    return text::Fill(text::Words("Answer {0} or a button's name; an empty line chooses {1} ({2})."),
                      {numbers, std::to_string(c.defaultButton), c.labels[static_cast<size_t>(c.defaultButton)]}) +
        "\n";
}

}  // namespace

bool WantsLineMode(const char* term)
{
    return !term || !*term || strcmp(term, "dumb") == 0;
}

int RunLineMode(int fd, Content& c, AlertInput& input, const TextFilter& filter, int* signal)
{
    const int count = static_cast<int>(c.labels.size());

    std::string out = c.title;
    const Icon& icon = IconFor(c.type);
    if (*icon.name)
        out += std::string(" (") + text::Words(icon.name) + ")";
    out += "\n";
    for (const std::string& line : text::Wrap(c.message, kUnwrapped))
        out += line + "\n";
    for (int i = 0; i < count; i++) {
        out += "  " + std::to_string(i) + ") " + c.labels[static_cast<size_t>(i)];
        if (i == c.defaultButton)
            out += std::string(" ") + text::Words("(default)");
        out += "\n";
    }
    if (!WriteAll(fd, filter.Encoded(out))) {
        *signal = SIGHUP;
        return -1;
    }

    LineReader reader(fd);
    // A line counts only once the alert can have been read, as keys do on the box.
    AnswerGate gate;
    if (DiscardTypeahead(fd))
        gate.InputBefore(AnswerGate::Clock::now());
    gate.Shown();
    std::string line;
    if (c.field) {
        const std::string textPrompt =
            filter.Encoded(text::Fill(text::Words("Text [{0}]: "), {filter.Safe(c.field->Bytes())}));
        LineStatus status;
        do {
            WriteAll(fd, textPrompt);
            status = reader.Read(&line, signal);
        } while (status != LineStatus::Ended && !gate.Counts(AnswerGate::Clock::now()));
        if (status == LineStatus::Ended)
            return -1;
        if (status == LineStatus::EndOfFile) {
            input.Handle(Event::Cancel);
            return input.Choice();
        }
        // An empty answer keeps the text as it was.
        if (!line.empty()) {
            c.field.emplace("");
            c.field->Insert(filter.Decoded(line));
        }
    }
    const std::string prompt = filter.Encoded(text::Fill(
        text::Words("Button {0} [{1}]: "), {"0-" + std::to_string(count - 1), std::to_string(c.defaultButton)}));
    while (!input.Answered()) {
        WriteAll(fd, prompt);
        const LineStatus status = reader.Read(&line, signal);
        if (status == LineStatus::Ended)
            return -1;
        if (!gate.Counts(AnswerGate::Clock::now()))
            continue;
        if (status == LineStatus::EndOfFile)
            input.Handle(Event::Cancel);
        else if (!answer(c, line, input))
            WriteAll(fd, filter.Encoded(accepted(c)));
    }
    return input.Choice();
}

}  // namespace wexel::tty
