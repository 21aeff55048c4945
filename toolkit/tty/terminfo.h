// A terminal's compiled terminfo entry (term(5)), found where ncurses finds
// it. The file is outside input: every count, offset and length in it is
// checked, and a file that does not hold together is no entry at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexel::tty {

// The capabilities the alert uses, by their place in the compiled tables.
enum class Flag {
    AutoRightMargin = 1,
    EatNewlineGlitch = 4,
    GenericType = 6,
    HardCopy = 7,
    MoveStandoutMode = 14,
};

enum class Number {
    Columns = 0,
    Lines = 2,
    MaxColors = 13,
    MaxPairs = 14,
};

enum class String {
    CarriageReturn = 2,
    ChangeScrollRegion = 3,
    ClearScreen = 5,
    ClearToEndOfScreen = 7,
    CursorAddress = 10,
    CursorHome = 12,
    CursorInvisible = 13,
    CursorNormal = 16,
    EnterAltCharsetMode = 25,
    EnterBoldMode = 27,
    EnterCaMode = 28,
    EnterReverseMode = 34,
    EnterUnderlineMode = 36,
    ExitAltCharsetMode = 38,
    ExitAttributeMode = 39,
    ExitCaMode = 40,
    ExitInsertMode = 42,
    KeypadLocal = 88,
    KeypadTransmit = 89,
    SetAttributes = 131,
    AcsChars = 146,
    EnterAmMode = 151,
    EnaAcs = 155,
    OrigPair = 297,
    OrigColors = 298,
    SetForeground = 302,
    SetBackground = 303,
    KeyMouse = 355,
    SetAForeground = 359,
    SetABackground = 360,
};

class Terminfo {
public:
    // The entry of the terminal named name, from the first directory that
    // holds a sound one; nothing when none does or the name cannot be one.
    static std::optional<Terminfo> Find(const char* name);
    // A compiled entry; nothing when the bytes are not one.
    static std::optional<Terminfo> Parse(std::string_view file);

    bool Has(Flag flag) const;
    // -1 when the entry has no such number.
    int Get(Number number) const;
    // Nothing when the entry has no such string.
    std::optional<std::string_view> Get(String string) const;
    // A user-defined capability, named as in the entry's extended section.
    int ExtendedNumber(std::string_view name) const;
    std::optional<std::string_view> ExtendedString(std::string_view name) const;

    // Where the entry of name is looked for, in order: $TERMINFO,
    // ~/.terminfo, each of $TERMINFO_DIRS (an empty one is the system's),
    // then the system's.
    static std::vector<std::string> SearchPath();

private:
    // Strings are kept as their offsets into the file, each checked to end
    // inside it; -1 for none.
    struct Extended {
        int name = -1;
        int number = -1;
        int text = -1;
    };

    std::optional<std::string_view> text(int at) const;
    const Extended* extended(std::string_view name) const;

    std::string fFile;
    std::vector<bool> fFlags;
    std::vector<int> fNumbers;
    std::vector<int> fStrings;
    std::vector<Extended> fExtended;
};

}  // namespace wexel::tty
