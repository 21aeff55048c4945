// What the terminal's keys mean. One function reads a decoded key:
// keys that move the focus or answer carry one of the alert's events, which
// wexel::AlertInput turns into focus moves and the answer; the rest are the
// terminal's own (editing the field, scrolling the message, a paste, a
// resize, the mouse).
#pragma once

#include <cwchar>
#include <optional>

#include "backend.h"
#include "key_decoder.h"

namespace wexel::tty {

// What the terminal does with a key itself. Some keys have an event too,
// which goes to the alert when the terminal has nothing to do with the key
// where the focus is: Left and Right move the field's cursor, and the focus
// only when the cursor cannot move; a Space goes into the field, and on a
// button presses it.
enum class TerminalAction {
    None,
    CursorLeft,
    CursorRight,
    Home,  // the start of the field, else the top of the message
    End,   // the end of the field, else the bottom of the message
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    Backspace,
    Delete,
    DeleteToStart,
    Character,
    PasteStart,
    PasteEnd,
    Mouse,
};

struct Key {
    TerminalAction action = TerminalAction::None;
    std::optional<wexel::Event> event;
    wint_t character = 0;  // for TerminalAction::Character
};

// The meaning of a key KeyDecoder gave. In a paste every character is
// text: none of them answers or moves the focus.
Key ReadKey(const DecodedKey& key, bool pasting);

}  // namespace wexel::tty
