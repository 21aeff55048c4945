// The alert on the terminal: a box drawn on its screen, or plain
// lines and prompts on a terminal that cannot place the cursor. It shows
// what the AlertSpec holds and lays it out itself, in cells.
#include <fcntl.h>

#include <cstdlib>
#include <memory>

#include "alert_content.h"
#include "backend.h"
#include "boxed_alert.h"
#include "charset.h"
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
        if (!lock.Acquire(&signal)) {
            answer.outcome = Outcome::Signalled(signal);
            return answer;
        }
        const char* term = getenv("TERM");
        bool shown = false;
        int button = -1;
        if (!WantsLineMode(term)) {
            TerminalSession session(fTty.Get(), fFilter);
            if (session.Open(term)) {
                shown = true;
                button = BoxedAlert(session, content, fFilter, input).Run(&signal);
            }
        }
        if (!shown)
            button = RunLineMode(fTty.Get(), content, input, fFilter, &signal);
        // The terminal is as it was by now: the signal can end the process.
        if (signal != 0)
            answer.outcome = Outcome::Signalled(signal);
        else if (button >= 0)
            answer.outcome = Outcome::Pressed(button);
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
