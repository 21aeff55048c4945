#include "line_mode.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "terminal_session.h"
#include "text/wrap.h"

namespace wexel::tty {

namespace {

// Lines as long as this are left for the terminal to wrap.
constexpr int kUnwrapped = INT_MAX / 2;

enum class LineStatus { Line, EndOfFile, HungUp };

LineStatus readLine(int fd, std::string* line)
{
    line->clear();
    for (;;) {
        char c;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return LineStatus::HungUp;
        if (got == 0) {
            if (!line->empty())
                return LineStatus::Line;
            pollfd pfd{fd, POLLIN, 0};
            return poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLHUP) ? LineStatus::HungUp : LineStatus::EndOfFile;
        }
        if (c == '\n')
            return LineStatus::Line;
        *line += c;
    }
}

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
    return "Answer " + numbers + " or a button's name; an empty line chooses " + std::to_string(c.defaultButton) +
           " (" + c.labels[static_cast<size_t>(c.defaultButton)] + ").\n";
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
        out += std::string(" (") + icon.name + ")";
    out += "\n";
    for (const std::string& line : text::Wrap(c.message, kUnwrapped))
        out += line + "\n";
    for (int i = 0; i < count; i++) {
        out += "  " + std::to_string(i) + ") " + c.labels[static_cast<size_t>(i)];
        out += i == c.defaultButton ? " (default)\n" : "\n";
    }
    if (!WriteAll(fd, filter.Encoded(out))) {
        *signal = SIGHUP;
        return -1;
    }

    std::string line;
    if (c.field) {
        WriteAll(fd, filter.Encoded("Text [" + filter.Safe(c.field->Bytes()) + "]: "));
        const LineStatus status = readLine(fd, &line);
        if (status == LineStatus::HungUp) {
            *signal = SIGHUP;
            return -1;
        }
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
    const std::string prompt = "Button 0-" + std::to_string(count - 1) + " [" + std::to_string(c.defaultButton) + "]: ";
    while (!input.Answered()) {
        WriteAll(fd, prompt);
        const LineStatus status = readLine(fd, &line);
        if (status == LineStatus::HungUp) {
            *signal = SIGHUP;
            return -1;
        }
        if (status == LineStatus::EndOfFile)
            input.Handle(Event::Cancel);
        else if (!answer(c, line, input))
            WriteAll(fd, filter.Encoded(accepted(c)));
    }
    return input.Choice();
}

}  // namespace wexel::tty
