#include "alert_content.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <iterator>

#include "text/sanitise.h"

namespace wexel::tty {

namespace {

// Indexed by alert type.
const Icon kIcons[] = {
    {"", COLOR_WHITE, ""},
    {"(i)", COLOR_BLUE, "info"},
    {"(*)", COLOR_GREEN, "idea"},
    {"/!\\", COLOR_YELLOW, "warning"},
    {"(X)", COLOR_RED, "stop"},
};

}  // namespace

const Icon& IconFor(alert_type type)
{
    const int index = static_cast<int>(type);
    return kIcons[index >= 0 && index < static_cast<int>(std::size(kIcons)) ? index : 0];
}

std::string TextFilter::Safe(std::string_view bytes, bool keepLayout) const
{
    return Shown(text::Sanitise(bytes, keepLayout));
}

std::string TextFilter::Shown(std::string text) const
{
    return fAsciiOnly ? text::AsciiOnly(text) : text;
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
    if (alert.field)
        c.field.emplace(alert.field->text);
    return c;
}

}  // namespace wexel::tty
