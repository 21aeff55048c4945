/*
 * Turns a terminfo entry into the strings and flags that drawing needs. Read fills them in one
 * pass, with the helpers before it choosing how the line glyphs are drawn and which mouse mode to
 * ask for. An empty string stands for a capability that the entry lacks and no fallback supplies.
 * Cursor addressing, the scrolling region and the colours are kept with their parameters
 * unexpanded, and the methods after Read fill them in on each call. The colour methods depend on
 * fAnsiColors, which Read sets when it picks the colour strings.
 */
#include "capabilities.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "parameters.h"
#include "text/utf8.h"

namespace wexel::tty {

namespace {

// setf and setb number red and blue the other way round from the ANSI colours
// of setaf and setab.

constexpr std::string_view kMouseSgrReport = "\x1b[<";
// Mode 1000 reports button presses and releases; 1006 has them sent in the SGR form, which large
// column numbers do not overflow.
const char* const kMouseButtonsSgrOn = "\x1b[?1006;1000h";
const char* const kMouseButtonsSgrOff = "\x1b[?1006;1000l";
const char* const kMouseButtonsOn = "\x1b[?1000h";
const char* const kMouseButtonsOff = "\x1b[?1000l";
const char* const kCarriageReturn = "\r";

// Each glyph's letter in acsc, its character in Unicode, and in ASCII where
// the terminal has neither.
struct GlyphCodes {
    char acs;
    char32_t unicode;
    char ascii;
};
// The rows must stay in the order of Glyph, since an entry is found by its index alone.
const GlyphCodes kGlyphCodes[kGlyphs] = {
    {'l', 0x250C, '+'}, {'k', 0x2510, '+'}, {'m', 0x2514, '+'}, {'j', 0x2518, '+'},
    {'q', 0x2500, '-'}, {'x', 0x2502, '|'}, {'-', 0x2191, '^'}, {'.', 0x2193, 'v'},
};

std::string stringOf(const Terminfo& entry, String string)
{
    const std::optional<std::string_view> s = entry.Get(string);
    return s ? WithoutPadding(*s) : std::string();
}

// Swaps the red and blue bits: yellow, 3, is red and green, so it becomes 6. Black, green and
// white read the same both ways.
int bgr(int color)
{
    switch (color) {
    case kRed: return kBlue;
    case kBlue: return kRed;
    case kYellow: return kCyan;
    case kCyan: return kYellow;
    default: return color;
    }
}

// A null text contains nothing; strstr must not be given one.
bool contains(const char* text, const char* part)
{
    return text && strstr(text, part);
}

// Some terminals ignore the alternate character set in a UTF-8 locale: the
// Linux console, and any whose entry says so with U8. They get the
// characters of Unicode, as ncurses gives them; NCURSES_NO_UTF8_ACS
// overrides.
bool unicodeLines(const Terminfo& entry, const char* term)
{
    if (const char* chosen = getenv("NCURSES_NO_UTF8_ACS"))
        return atoi(chosen) != 0;
    // A negative number means the entry has no U8. An explicit 0 is an answer too, and keeps the
    // name test below from being reached.
    if (const int u8 = entry.ExtendedNumber("U8"); u8 >= 0)
        return u8 != 0;
    return contains(term, "linux");
}

// The character the terminal's acsc pairs with letter, or 0.
unsigned char alternateFor(std::string_view acsc, char letter)
{
    // Steps by pairs so that a drawn character is not taken for a letter: in "lqqx" the letter q
    // gives x. An odd last byte is ignored.
    for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
        if (acsc[i] == letter)
            return static_cast<unsigned char>(acsc[i + 1]);
    }
    return 0;
}

void readGlyphs(Capabilities& c, const Terminfo& entry, const char* term, bool unicodeLocale)
{
    const std::string acsc = stringOf(entry, String::AcsChars);
    const bool unicode = unicodeLocale && unicodeLines(entry, term);
    for (int i = 0; i < kGlyphs; i++) {
        const GlyphCodes& codes = kGlyphCodes[i];
        GlyphForm& form = c.glyphs[i];
        const unsigned char alternate = alternateFor(acsc, codes.acs);
        // Each glyph is settled on its own, so a terminal whose acsc has only some of the letters
        // can mix forms.
        if (alternate != 0 && !unicode) {
            // The byte is a character of the terminal's set; above ASCII it
            // is taken as a Latin-1 one, which the terminal's set encodes.
            text::AppendUtf8(form.text, alternate);
            form.alternate = true;
        } else if (unicodeLocale) {
            text::AppendUtf8(form.text, codes.unicode);
        } else {
            form.text = std::string(1, codes.ascii);
        }
    }
}

void readMouse(Capabilities& c, const Terminfo& entry, const char* term)
{
    if (const std::optional<std::string_view> xm = entry.ExtendedString("XM")) {
        c.mouseOn = Expand(*xm, {1});
        c.mouseOff = Expand(*xm, {0});
        return;
    }
    const std::optional<std::string_view> report = entry.Get(String::KeyMouse);
    // The prefix of the terminal's mouse key shows which form of report it sends, so the mode
    // asked for has to match it.
    if (report && report->starts_with(kMouseSgrReport)) {
        c.mouseOn = kMouseButtonsSgrOn;
        c.mouseOff = kMouseButtonsSgrOff;
    } else if (report || contains(term, "xterm")) {
        c.mouseOn = kMouseButtonsOn;
        c.mouseOff = kMouseButtonsOff;
    }
}

}  // namespace

std::optional<Capabilities> Capabilities::Read(const Terminfo& entry, const char* term, bool unicodeLocale)
{
    Capabilities c;
    c.fCursorAddress = stringOf(entry, String::CursorAddress);
    if (c.fCursorAddress.empty() || entry.Has(Flag::GenericType) || entry.Has(Flag::HardCopy))
        return std::nullopt;
    c.enterScreen = stringOf(entry, String::EnterCaMode);
    c.leaveScreen = stringOf(entry, String::ExitCaMode);
    c.carriageReturn = stringOf(entry, String::CarriageReturn);
    if (c.carriageReturn.empty())
        c.carriageReturn = kCarriageReturn;
    c.enableAlternate = stringOf(entry, String::EnaAcs);
    c.exitInsert = stringOf(entry, String::ExitInsertMode);
    if (entry.Has(Flag::AutoRightMargin))
        c.enterAutoMargins = stringOf(entry, String::EnterAmMode);
    c.fScrollRegion = stringOf(entry, String::ChangeScrollRegion);
    c.clear = stringOf(entry, String::ClearScreen);
    // Homing has to come first, because the second string clears only from the cursor onwards.
    if (c.clear.empty()) {
        const std::string home = stringOf(entry, String::CursorHome),
                          rest = stringOf(entry, String::ClearToEndOfScreen);
        if (!home.empty() && !rest.empty())
            c.clear = home + rest;
    }

    c.normal = stringOf(entry, String::ExitAttributeMode);
    if (c.normal.empty()) {
        // All nine parameters of sgr at zero ask for no attributes.
        if (const std::optional<std::string_view> sgr = entry.Get(String::SetAttributes))
            c.normal = Expand(*sgr, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    c.bold = stringOf(entry, String::EnterBoldMode);
    c.underline = stringOf(entry, String::EnterUnderlineMode);
    c.reverse = stringOf(entry, String::EnterReverseMode);
    c.altOn = stringOf(entry, String::EnterAltCharsetMode);
    c.altOff = stringOf(entry, String::ExitAltCharsetMode);
    c.hideCursor = stringOf(entry, String::CursorInvisible);
    c.showCursor = stringOf(entry, String::CursorNormal);
    c.keypadOn = stringOf(entry, String::KeypadTransmit);
    c.keypadOff = stringOf(entry, String::KeypadLocal);
    readMouse(c, entry, term);

    c.fSetForeground = stringOf(entry, String::SetAForeground);
    c.fSetBackground = stringOf(entry, String::SetABackground);
    c.fAnsiColors = !c.fSetForeground.empty() && !c.fSetBackground.empty();
    // Both strings are replaced even if only one was missing, so the two colour methods can share
    // one numbering.
    if (!c.fAnsiColors) {
        c.fSetForeground = stringOf(entry, String::SetForeground);
        c.fSetBackground = stringOf(entry, String::SetBackground);
    }
    // Without both counts and both strings, colors stays 0 and HasColors is false.
    if (entry.Get(Number::MaxColors) >= 0 && entry.Get(Number::MaxPairs) >= 0 && !c.fSetForeground.empty() &&
        !c.fSetBackground.empty())
        c.colors = entry.Get(Number::MaxColors);
    c.defaultColors = stringOf(entry, String::OrigPair);
    if (c.defaultColors.empty())
        c.defaultColors = stringOf(entry, String::OrigColors);

    c.lines = entry.Get(Number::Lines);
    c.columns = entry.Get(Number::Columns);
    // With the newline glitch the cursor waits at the right margin after the last column, so
    // filling the last cell does not scroll.
    c.lastCellScrolls = entry.Has(Flag::AutoRightMargin) && !entry.Has(Flag::EatNewlineGlitch);
    c.moveInAttributes = entry.Has(Flag::MoveStandoutMode);
    readGlyphs(c, entry, term, unicodeLocale);
    return c;
}

std::string Capabilities::Move(int row, int column) const
{
    return Expand(fCursorAddress, {row, column});
}

std::string Capabilities::WholeScrollRegion(int rows) const
{
    // Rows count from 0 and the last is included: 24 rows give 0 and 23.
    return fScrollRegion.empty() ? std::string() : Expand(fScrollRegion, {0, rows - 1});
}

std::string Capabilities::Foreground(int color) const
{
    // Red goes out as 1 through setaf, but as 4 through setf.
    return Expand(fSetForeground, {fAnsiColors ? color : bgr(color)});
}

std::string Capabilities::Background(int color) const
{
    return Expand(fSetBackground, {fAnsiColors ? color : bgr(color)});
}

}  // namespace wexel::tty
