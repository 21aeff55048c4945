#include "alert_content.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <iterator>

#include "text/words.h"

namespace wexel::tty {

namespace {

// Indexed by alert type.
const Icon kIcons[] = {
    {"", COLOR_WHITE, COLOR_BLACK, false, false, ""},
    {"(i)", COLOR_WHITE, COLOR_BLUE, true, false, text::WordsLater("info")},
    {"(*)", COLOR_BLACK, COLOR_GREEN, false, false, text::WordsLater("idea")},
    {"/!\\", COLOR_BLACK, COLOR_YELLOW, false, true, text::WordsLater("warning")},
    {"(X)", COLOR_WHITE, COLOR_RED, true, false, text::WordsLater("stop")},
};

}  // namespace

const Icon& IconFor(alert_type type)
{
    const int index = static_cast<int>(type);
    return kIcons[index >= 0 && index < static_cast<int>(std::size(kIcons)) ? index : 0];
}

Content ReadContent(const AlertSpec& alert, const TextFilter& filter)
{
    Content c;
    c.title = filter.Safe(alert.title);
    c.type = alert.type;
    c.message = filter.Safe(alert.message, true);
    for (const ButtonSpec& button : alert.buttons) {
        c.rawLabels.push_back(button.label);
        c.labels.push_back(filter.Safe(button.label));
    }
    c.defaultButton = alert.defaultButton;
    c.rightToLeft = alert.rightToLeft;
    if (alert.field)
        c.field.emplace(filter.Decoded(alert.field->text));
    return c;
}

}  // namespace wexel::tty
