/*
 * Gives each decoded key its meaning as a terminal action, an alert event, or an action with an
 * event to fall back on. Named keys are settled first, then characters within a paste, then
 * control characters and plain text. An empty Key means that the key does nothing. No state is
 * kept here: the caller follows PasteStart and PasteEnd and passes the result as pasting.
 */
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

Key ReadKey(const DecodedKey& key, bool pasting)
{
    if (key.named) {
        switch (*key.named) {
        case NamedKey::BackTab: return alertEvent(Event::FocusPrevious);
        case NamedKey::Left: return terminalAction(TerminalAction::CursorLeft, Event::FocusLeft);
        case NamedKey::Right: return terminalAction(TerminalAction::CursorRight, Event::FocusRight);
        case NamedKey::Up: return terminalAction(TerminalAction::LineUp);
        case NamedKey::Down: return terminalAction(TerminalAction::LineDown);
        case NamedKey::PageUp: return terminalAction(TerminalAction::PageUp);
        case NamedKey::PageDown: return terminalAction(TerminalAction::PageDown);
        case NamedKey::Home: return terminalAction(TerminalAction::Home);
        case NamedKey::End: return terminalAction(TerminalAction::End);
        case NamedKey::Delete: return terminalAction(TerminalAction::Delete);
        // Ignored in a paste, where it would otherwise press the focused button.
        case NamedKey::KeypadEnter: return pasting ? Key{} : alertEvent(Event::PressFocused);
        case NamedKey::Mouse: return terminalAction(TerminalAction::Mouse);
        case NamedKey::PasteStart: return terminalAction(TerminalAction::PasteStart);
        case NamedKey::PasteEnd: return terminalAction(TerminalAction::PasteEnd);
        }
        return {};
    }
    const wint_t code = key.character;
    // Comes before the switch so that a pasted tab or newline is text and not a focus move or an
    // answer. Other control characters, Escape among them, are dropped.
    if (pasting)
        return code < kFirstPrintable && code != '\t' && code != '\r' && code != '\n' ? Key{} : typed(code);
    switch (code) {
    case '\t': return alertEvent(Event::FocusNext);
    case '\r':
    case '\n': return alertEvent(Event::PressFocused);
    case kEscape: return alertEvent(Event::Cancel);
    // Terminals differ in which of the two codes their Backspace key sends.
    case kDelete:
    case kCtrlH: return terminalAction(TerminalAction::Backspace);
    case kCtrlU: return terminalAction(TerminalAction::DeleteToStart);
    case kCtrlA: return terminalAction(TerminalAction::Home);
    case kCtrlE: return terminalAction(TerminalAction::End);
    // The one character with an event as well: it is typed into the field, or presses the button
    // that has the focus.
    case ' ': return typed(code, Event::PressFocused);
    // Control characters without a meaning above, such as Ctrl+B (0x02), do nothing.
    default: return code < kFirstPrintable ? Key{} : typed(code);
    }
}

}  // namespace wexel::tty
