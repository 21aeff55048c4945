// The bytes a terminal sends for its keys, cut into one key at a time.
// A sequence the terminal's entry does not name must not come apart into an
// Escape followed by characters, or any key unknown to it would answer the
// alert. Every escape sequence is read whole: the ones the alert
// uses become named keys, the rest are dropped, and only an Escape that
// nothing follows within a wait is the Escape key.
#pragma once

#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

namespace wexel::tty {

// A mouse report, in cells from the top left corner.
struct MouseReport {
    enum class Kind {
        Press,
        Release,
        WheelUp,
        WheelDown,
        Other
    };
    Kind kind = Kind::Other;
    int row = 0;
    int column = 0;
};

// The keys the alert uses that are not characters; the keypad's Enter is
// told from Return, and a paste comes between its two brackets.
enum class NamedKey {
    BackTab,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    Delete,
    PageUp,
    PageDown,
    KeypadEnter,
    Mouse,
    PasteStart,
    PasteEnd,
};

// A named key, or else a character typed.
struct DecodedKey {
    std::optional<NamedKey> named;
    wint_t character = 0;
    MouseReport mouse;  // for NamedKey::Mouse
};

class KeyDecoder {
public:
    void Feed(std::string_view bytes) { fPending.append(bytes); }
    // The next whole key among the bytes fed so far; nothing when they end
    // before one does.
    std::optional<DecodedKey> Next();
    // Bytes wait for the rest of a sequence or character.
    bool Waiting() const { return !fPending.empty(); }
    // Nothing more came in time: a lone Escape is the Escape key, and what
    // else is left, the cut start of a sequence, is dropped.
    std::optional<DecodedKey> Expire();

private:
    std::string fPending;
};

}  // namespace wexel::tty
