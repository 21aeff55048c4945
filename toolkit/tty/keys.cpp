#include "keys.h"

namespace wexel::tty {

namespace {

constexpr wint_t kCtrlA = 0x01;
constexpr wint_t kCtrlE = 0x05;
constexpr wint_t kCtrlH = 0x08;
constexpr wint_t kCtrlU = 0x15;
constexpr wint_t kEscape = 0x1B;
constexpr wint_t kDelete = 0x7F;
// Below this a key is a control character.
constexpr wint_t kFirstPrintable = 0x20;

Key terminalAction(TerminalAction what, std::optional<Event> orElse = std::nullopt)
{
    return {what, orElse};
}

Key alertEvent(Event what)
{
    return {TerminalAction::None, what};
}

Key typed(wint_t code, std::optional<Event> orElse = std::nullopt)
{
    return {TerminalAction::Character, orElse, code};
}

}  // namespace

Key ReadKey(int status, wint_t code, bool pasting)
{
    if (status == KEY_CODE_YES) {
        switch (code) {
        case KEY_BTAB: return alertEvent(Event::FocusPrevious);
        case KEY_LEFT: return terminalAction(TerminalAction::CursorLeft, Event::FocusLeft);
        case KEY_RIGHT: return terminalAction(TerminalAction::CursorRight, Event::FocusRight);
        case KEY_UP: return terminalAction(TerminalAction::LineUp);
        case KEY_DOWN: return terminalAction(TerminalAction::LineDown);
        case KEY_PPAGE: return terminalAction(TerminalAction::PageUp);
        case KEY_NPAGE: return terminalAction(TerminalAction::PageDown);
        case KEY_HOME: return terminalAction(TerminalAction::Home);
        case KEY_END: return terminalAction(TerminalAction::End);
        case KEY_BACKSPACE: return terminalAction(TerminalAction::Backspace);
        case KEY_DC: return terminalAction(TerminalAction::Delete);
        case KEY_ENTER: return pasting ? Key{} : alertEvent(Event::PressFocused);
        case KEY_RESIZE: return terminalAction(TerminalAction::Resize);
        case KEY_MOUSE: return terminalAction(TerminalAction::Mouse);
        case kKeyPasteStart: return terminalAction(TerminalAction::PasteStart);
        case kKeyPasteEnd: return terminalAction(TerminalAction::PasteEnd);
        default: return {};
        }
    }
    if (pasting)
        return code < kFirstPrintable && code != '\t' && code != '\r' && code != '\n' ? Key{} : typed(code);
    switch (code) {
    case '\t': return alertEvent(Event::FocusNext);
    case '\r':
    case '\n': return alertEvent(Event::PressFocused);
    case kEscape: return alertEvent(Event::Cancel);
    case kDelete:
    case kCtrlH: return terminalAction(TerminalAction::Backspace);
    case kCtrlU: return terminalAction(TerminalAction::DeleteToStart);
    case kCtrlA: return terminalAction(TerminalAction::Home);
    case kCtrlE: return terminalAction(TerminalAction::End);
    case ' ': return typed(code, Event::PressFocused);
    default: return code < kFirstPrintable ? Key{} : typed(code);
    }
}

}  // namespace wexel::tty
