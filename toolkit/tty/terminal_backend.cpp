// The alert on the terminal: a box drawn with ncurses, or plain
// lines and prompts on a terminal that cannot place the cursor. It shows
// what the AlertSpec holds and lays it out itself, in cells.
#include <fcntl.h>

#include <cstdlib>
#include <memory>

#include "alert_content.h"
#include "backend.h"
#include "boxed_alert.h"
#include "line_mode.h"
#include "terminal_device.h"
#include "terminal_session.h"

namespace wexel::tty {

namespace {

class TerminalBackend : public Backend {
public:
    TerminalBackend(int fd, const std::string& codeset) : fTty(fd), fFilter(codeset) {}

    bool LaysOutItself() const override { return true; }

    Answer Run(const AlertSpec& alert) override
    {
        Answer answer;
        if (alert.buttons.empty())
            return answer;
        Content content = ReadContent(alert, fFilter);
        AlertInput input(alert);
        int signal = 0;
        TerminalLock lock(fTty.Get());
        if (!lock.Acquire(&signal))
            EndBySignal(signal);
        const char* term = getenv("TERM");
        bool shown = false;
        if (!WantsLineMode(term)) {
            TerminalSession session(fTty.Get());
            if (session.Open(term)) {
                shown = true;
                answer.button = BoxedAlert(session, content, fFilter, input).Run(&signal);
            }
        }
        if (!shown)
            answer.button = RunLineMode(fTty.Get(), content, input, fFilter, &signal);
        if (signal != 0)
            EndBySignal(signal);
        if (content.field) {
            answer.fieldEdited = content.field->Edited();
            answer.fieldText = fFilter.Encoded(content.field->Bytes());
        }
        return answer;
    }

private:
    UniqueFd fTty;
    TextFilter fFilter;
};

}  // namespace

}  // namespace wexel::tty

std::unique_ptr<wexel::Backend> wexel::OpenTerminalBackend()
{
    const int fd = tty::OpenTerminal();
    if (fd < 0)
        return nullptr;
    return std::make_unique<tty::TerminalBackend>(fd, tty::SetUpLocale());
}
