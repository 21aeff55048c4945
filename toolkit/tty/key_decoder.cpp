/*
 * Cuts the bytes waiting in fPending into keys. Next() has parse() look at the front of the
 * buffer, and parse() picks a reader by the first bytes: control sequence, SS3 sequence or plain
 * character. The reader answers with a key, a stretch to skip, or Incomplete, which leaves the
 * buffer as it is for the next Feed(). When the wait for more bytes runs out, the caller ends it
 * with Expire().
 */
#include "key_decoder.h"

#include <cwchar>

namespace wexel::tty {

namespace {

constexpr char kEscape = '\x1b';
// ECMA-48's ranges for the bytes of a control sequence.
constexpr unsigned char kFirstParameter = 0x30, kLastParameter = 0x3F;
constexpr unsigned char kFirstIntermediate = 0x20, kLastIntermediate = 0x2F;
constexpr unsigned char kFirstFinal = 0x40, kLastFinal = 0x7E;
// xterm's mouse reports: the original one carries three bytes offset by
// 32, the SGR one decimal numbers; both count cells from 1.
constexpr int kMouseByteOffset = 32;
constexpr int kMouseButtonBits = 3;
constexpr int kMouseRelease = 3;
constexpr int kMouseWheel = 64;
constexpr int kMouseMotion = 32;
constexpr int kMouseModifiers = 4 | 8 | 16;
constexpr size_t kX10ReportBytes = 3;
// The application keypad's keys j..y are the characters * + , - . / 0..9.
constexpr char kKeypadFirst = 'j', kKeypadLast = 'y';
// The difference is 64, so 'p' (112) becomes '0' (48) and 'y' (121) becomes '9' (57).
constexpr char kKeypadOffset = 'j' - '*';

enum class Kind {
    Key,
    Skip,
    Incomplete
};

// length is the number of bytes to take off the buffer. It is at least 1 for Key and Skip, or
// Next() would loop without end or repeat a key; Incomplete takes none.
struct Parsed {
    Kind kind;
    size_t length = 0;
    DecodedKey key;
};

DecodedKey typed(wint_t character)
{
    DecodedKey key;
    key.character = character;
    return key;
}

DecodedKey namedKey(NamedKey name)
{
    DecodedKey key;
    key.named = name;
    return key;
}

Parsed incomplete()
{
    return {Kind::Incomplete, 0, {}};
}
Parsed skip(size_t length)
{
    return {Kind::Skip, length, {}};
}
Parsed named(size_t length, NamedKey key)
{
    return {Kind::Key, length, namedKey(key)};
}
Parsed character(size_t length, wint_t code)
{
    return {Kind::Key, length, typed(code)};
}

bool in(unsigned char b, unsigned char first, unsigned char last)
{
    return b >= first && b <= last;
}

Parsed parseCharacter(std::string_view s)
{
    wchar_t wide;
    mbstate_t state{};
    // The state is new each time because an unfinished character stays in the buffer and is read
    // again from its first byte. The bytes are read in the set of the current LC_CTYPE locale.
    const size_t length = mbrtowc(&wide, s.data(), s.size(), &state);
    if (length == static_cast<size_t>(-2))
        return incomplete();
    // Drops only the one bad byte, so that reading can pick up again at the next.
    if (length == static_cast<size_t>(-1))
        return skip(1);
    // mbrtowc returns 0 for a NUL, which still takes up one byte.
    return character(length == 0 ? 1 : length, static_cast<wint_t>(wide));
}

MouseReport mouseReport(int buttons, bool released, int column, int row)
{
    MouseReport m;
    m.row = row - 1;
    m.column = column - 1;
    // Shift, Meta and Control are cleared first, so a wheel turn with Shift (64 + 4) still
    // compares equal to 64. Motion is tested before the buttons because a drag carries the
    // button's bits too, and the wheel before Press because the low two bits of 64 are 0, like the
    // left button's.
    const int button = buttons & ~kMouseModifiers;
    if (button & kMouseMotion)
        m.kind = MouseReport::Kind::Other;
    else if (button == kMouseWheel)
        m.kind = MouseReport::Kind::WheelUp;
    else if (button == kMouseWheel + 1)
        m.kind = MouseReport::Kind::WheelDown;
    else if (released || (button & kMouseButtonBits) == kMouseRelease)
        m.kind = MouseReport::Kind::Release;
    else if ((button & kMouseButtonBits) == 0)
        m.kind = MouseReport::Kind::Press;
    return m;
}

Parsed mouse(size_t length, const MouseReport& report)
{
    Parsed p = named(length, NamedKey::Mouse);
    p.key.mouse = report;
    return p;
}

// "<b;x;y" of an SGR mouse report, or false.
bool sgrNumbers(std::string_view params, int numbers[3])
{
    if (params.empty() || params[0] != '<')
        return false;
    params.remove_prefix(1);
    for (int i = 0; i < 3; i++) {
        int value = 0;
        size_t digits = 0;
        // Six digits at most keep value within an int. A seventh is left over where a ';' or the
        // end should be, and the report is refused.
        while (digits < params.size() && params[digits] >= '0' && params[digits] <= '9' && digits < 6)
            value = value * 10 + (params[digits++] - '0');
        if (digits == 0)
            return false;
        numbers[i] = value;
        params.remove_prefix(digits);
        if (i < 2) {
            if (params.empty() || params[0] != ';')
                return false;
            params.remove_prefix(1);
        }
    }
    return params.empty();
}

// The keys the alert uses, by the parameters and final byte of their
// sequence, whichever of the common forms the terminal sends.
std::optional<NamedKey> cursorKey(char last)
{
    switch (last) {
    case 'A': return NamedKey::Up;
    case 'B': return NamedKey::Down;
    case 'C': return NamedKey::Right;
    case 'D': return NamedKey::Left;
    case 'H': return NamedKey::Home;
    case 'F': return NamedKey::End;
    default: return std::nullopt;
    }
}

// Compares the parameters whole, so a key with a modifier, such as "3;5" for Ctrl+Delete, matches
// nothing and is dropped.
std::optional<NamedKey> tildeKey(std::string_view params)
{
    if (params == "1" || params == "7")
        return NamedKey::Home;
    if (params == "4" || params == "8")
        return NamedKey::End;
    if (params == "3")
        return NamedKey::Delete;
    if (params == "5")
        return NamedKey::PageUp;
    if (params == "6")
        return NamedKey::PageDown;
    return std::nullopt;
}

Parsed parseCsi(std::string_view s)
{
    // The Linux console's F1..F5 are ESC [ [ and a letter.
    constexpr size_t kStart = 2;
    // Has to come before the general reading, where the second '[' would count as the final byte
    // and the letter after it as a typed character.
    if (s.size() > kStart && s[kStart] == '[')
        return s.size() > kStart + 1 ? skip(kStart + 2) : incomplete();
    // The original mouse report: ESC [ M and three bytes.
    if (s.size() > kStart && s[kStart] == 'M') {
        const size_t length = kStart + 1 + kX10ReportBytes;
        if (s.size() < length)
            return incomplete();
        // The bytes are read as unsigned because columns and rows past 95 give values above 127. A
        // space and two '!' (32, 33, 33) are a left press in the top left cell.
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[kStart + 1 + i]) - kMouseByteOffset; };
        return mouse(length, mouseReport(byte(0), false, byte(1), byte(2)));
    }
    // Parameters come first, then intermediates, then one final byte. Reaching the end of the
    // bytes before the final one means waiting for more.
    size_t i = kStart;
    while (i < s.size() && in(static_cast<unsigned char>(s[i]), kFirstParameter, kLastParameter))
        i++;
    const size_t paramsEnd = i;
    while (i < s.size() && in(static_cast<unsigned char>(s[i]), kFirstIntermediate, kLastIntermediate))
        i++;
    if (i == s.size())
        return incomplete();
    // The offending byte stays in the buffer: it may be the Escape that starts the next key.
    if (!in(static_cast<unsigned char>(s[i]), kFirstFinal, kLastFinal))
        return skip(i);  // broken off; what broke it is read on its own
    const size_t length = i + 1;
    const std::string_view params = s.substr(kStart, paramsEnd - kStart);
    // A sequence with modifiers, such as "1;5A" for Ctrl+Up, is not plain and gets dropped as a
    // whole.
    const bool plain = paramsEnd == i && (params.empty() || params == "1");
    const char last = s[i];
    int numbers[3];
    // "<0;12;5" with a final 'M' is a left press at column 11, row 4, counted from 0. With 'm' it
    // is a release.
    if ((last == 'M' || last == 'm') && paramsEnd == i && sgrNumbers(params, numbers))
        return mouse(length, mouseReport(numbers[0], last == 'm', numbers[1], numbers[2]));
    if (plain && last == 'Z')
        return named(length, NamedKey::BackTab);
    if (plain && cursorKey(last))
        return named(length, *cursorKey(last));
    if (last == '~' && paramsEnd == i) {
        if (params == "200")
            return named(length, NamedKey::PasteStart);
        if (params == "201")
            return named(length, NamedKey::PasteEnd);
        if (const auto code = tildeKey(params))
            return named(length, *code);
    }
    return skip(length);
}

// Reads ESC O and a final byte. ESC O with nothing after it counts as incomplete, so Alt+O waits
// here until Expire() drops it.
Parsed parseSs3(std::string_view s)
{
    constexpr size_t kStart = 2;
    size_t i = kStart;
    while (i < s.size() && in(static_cast<unsigned char>(s[i]), kFirstParameter, kLastParameter))
        i++;
    if (i == s.size())
        return incomplete();
    if (!in(static_cast<unsigned char>(s[i]), kFirstFinal, kLastFinal))
        return skip(i);
    const size_t length = i + 1;
    const char last = s[i];
    // Parameters here mean a modifier, as in ESC O 5 A.
    if (i != kStart)
        return skip(length);
    if (cursorKey(last))
        return named(length, *cursorKey(last));
    if (last == 'M')
        return named(length, NamedKey::KeypadEnter);
    if (last >= kKeypadFirst && last <= kKeypadLast)
        return character(length, static_cast<wint_t>(last - kKeypadOffset));
    return skip(length);
}

// s must not be empty. The call to itself keeps to that, since a lone Escape has returned before
// it, and each level takes off one Escape. ESC ESC [ A is thus skipped as one sequence of four
// bytes.
Parsed parse(std::string_view s)
{
    if (s[0] != kEscape)
        return parseCharacter(s);
    if (s.size() == 1)
        return incomplete();
    if (s[1] == '[')
        return parseCsi(s);
    if (s[1] == 'O')
        return parseSs3(s);
    // Escape before a key is that key with Alt (or Meta), which the alert
    // does not use.
    const Parsed rest = parse(s.substr(1));
    // The key after the Escape is still arriving; skipping now would let its remaining bytes
    // through as typed characters.
    if (rest.kind == Kind::Incomplete)
        return rest;
    return skip(1 + rest.length);
}

}  // namespace

// Skipped sequences are passed over in the loop, so an empty result means that the buffer is empty
// or ends inside a key.
std::optional<DecodedKey> KeyDecoder::Next()
{
    while (!fPending.empty()) {
        const Parsed p = parse(fPending);
        if (p.kind == Kind::Incomplete)
            return std::nullopt;
        fPending.erase(0, p.length);
        if (p.kind == Kind::Key)
            return p.key;
    }
    return std::nullopt;
}

// Call it only when Next() has returned nothing and the wait has run out. Called earlier, it would
// throw away keys that are already whole or the start of one whose rest is on its way.
std::optional<DecodedKey> KeyDecoder::Expire()
{
    const bool loneEscape = fPending.size() == 1 && fPending[0] == kEscape;
    fPending.clear();
    if (loneEscape)
        return typed(static_cast<wint_t>(kEscape));
    return std::nullopt;
}

}  // namespace wexel::tty
