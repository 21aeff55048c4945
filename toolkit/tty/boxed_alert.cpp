#include "boxed_alert.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>

#include "text/display_width.h"
#include "text/utf8.h"

namespace wexel::tty {

namespace {

// Lines a message moves for PgUp and PgDn are the visible rows less this.
constexpr int kPageOverlap = 1;
// Below this a typed key is a control character.
constexpr wint_t kFirstPrintable = 0x20;

}  // namespace

int BoxedAlert::Run(int* signal)
{
    setUpColors();
    relayOut();
    if (fContent.field)
        fSession.BracketPaste();
    // The alert counts as shown once its first frame is on the terminal.
    draw();
    if (fSession.DiscardTypeahead())
        fGate.InputBefore(AnswerGate::Clock::now());
    fGate.Shown();
    KeyDecoder keys;
    std::string bytes;
    while (!fInput.Answered()) {
        // Bytes left over may be the start of a sequence whose rest is on its way.
        switch (fSession.Wait(signal, keys.Waiting() ? fSession.EscapeWaitMs() : -1)) {
        case Wake::HungUp: *signal = SIGHUP; return -1;
        case Wake::Signalled: return -1;
        case Wake::Resized:
            relayOut();
            draw();
            continue;
        case Wake::TimedOut:
            if (const std::optional<DecodedKey> key = keys.Expire())
                take(*key, AnswerGate::Clock::now());
            break;
        case Wake::Input:
            if (!fSession.Read(&bytes)) {
                *signal = SIGHUP;
                return -1;
            }
            keys.Feed(bytes);
            const AnswerGate::Clock::time_point arrived = AnswerGate::Clock::now();
            while (!fInput.Answered()) {
                const std::optional<DecodedKey> key = keys.Next();
                if (!key)
                    break;
                if (!key->named && (*signal = fSession.SignalFor(key->character)) != 0)
                    return -1;
                take(*key, arrived);
            }
            break;
        }
        if (!fInput.Answered())
            draw();
    }
    return fInput.Choice();
}

void BoxedAlert::setUpColors()
{
    const char* noColor = getenv("NO_COLOR");
    const Capabilities& terminal = fSession.Terminal();
    if ((noColor && *noColor) || !terminal.HasColors())
        return;
    // Everything but the mark keeps the terminal's own colours.
    const int bright = terminal.colors >= kBrightColors ? kBrightOffset : 0;
    const Icon& icon = IconFor(fContent.type);
    fIconStyle.foreground = icon.foreground + (icon.bold ? bright : 0);
    fIconStyle.background = icon.background + (icon.brightBackground ? bright : 0);
    fIconStyle.bold = icon.bold;
}

void BoxedAlert::relayOut()
{
    Screen& screen = fSession.Cells();
    fLayout = LayOut(fContent, screen.Rows(), screen.Columns(), fInput.Focus());
    fLayoutFocus = fInput.Focus();
    clampScroll();
    screen.Invalidate();
}

int BoxedAlert::maxScroll() const
{
    return std::max(0, static_cast<int>(fLayout.lines.size()) - fLayout.textRows);
}

void BoxedAlert::clampScroll()
{
    fScroll = std::clamp(fScroll, 0, maxScroll());
}

void BoxedAlert::scrollBy(int lines)
{
    fScroll += lines;
    clampScroll();
}

// --- drawing ---

// Writes text that is safe already, cut to width cells and to the screen.
void BoxedAlert::put(int row, int column, std::string_view text, int width, Style style)
{
    Screen& screen = fSession.Cells();
    width = std::min(width, screen.Columns() - column);
    if (width <= 0 || row < 0 || row >= screen.Rows() || column < 0)
        return;
    screen.Put(row, column, text::FitPrefix(text, width), style);
}

void BoxedAlert::drawBox()
{
    Screen& screen = fSession.Cells();
    const Layout& l = fLayout;
    const int bottom = l.top + l.height - 1;
    for (int row = l.top; row <= bottom; row++)
        screen.Blank(row, l.left, l.width, Style{});
    if (l.framed)
        drawBorder();
    if (l.textRows > 0 && fScroll > 0)
        screen.Put(l.textTop, l.markColumn, Glyph::UpArrow, Style{});
    if (l.textRows > 0 && fScroll < maxScroll())
        screen.Put(l.textTop + l.textRows - 1, l.markColumn, Glyph::DownArrow, Style{});
}

void BoxedAlert::drawBorder()
{
    Screen& screen = fSession.Cells();
    const Layout& l = fLayout;
    const int right = l.left + l.width - 1;
    const int bottom = l.top + l.height - 1;
    screen.HorizontalLine(l.top, l.left + 1, l.width - 2, Glyph::Horizontal, Style{});
    screen.HorizontalLine(bottom, l.left + 1, l.width - 2, Glyph::Horizontal, Style{});
    screen.VerticalLine(l.top + 1, l.left, l.height - 2, Glyph::Vertical, Style{});
    screen.VerticalLine(l.top + 1, right, l.height - 2, Glyph::Vertical, Style{});
    screen.Put(l.top, l.left, Glyph::UpperLeft, Style{});
    screen.Put(l.top, right, Glyph::UpperRight, Style{});
    screen.Put(bottom, l.left, Glyph::LowerLeft, Style{});
    screen.Put(bottom, right, Glyph::LowerRight, Style{});

    const std::string title = " " + fContent.title + " ";
    const int titleWidth = std::min(text::DisplayWidth(title), l.width - 2);
    put(l.top, l.left + (l.width - titleWidth) / 2, title, titleWidth, Style{.bold = true});
}

void BoxedAlert::drawIcon()
{
    if (fContent.type == B_EMPTY_ALERT || fLayout.textRows == 0)
        return;
    const Icon& icon = IconFor(fContent.type);
    fSession.Cells().Put(fLayout.textTop, fLayout.iconLeft, icon.glyph, fIconStyle);
}

void BoxedAlert::draw()
{
    // Which buttons a short screen shows follows the focus.
    if (fInput.Focus() != fLayoutFocus)
        relayOut();
    const Layout& l = fLayout;
    Screen& screen = fSession.Cells();
    screen.Erase();
    drawBox();
    drawIcon();
    for (int i = 0; i < l.textRows; i++) {
        const size_t line = static_cast<size_t>(fScroll + i);
        if (line < l.lines.size())
            put(l.textTop + i, TextColumn(l, text::DisplayWidth(l.lines[line])), l.lines[line], l.textWidth, Style{});
    }

    int cursorRow = l.buttonRow[static_cast<size_t>(fContent.defaultButton)], cursorColumn = l.left;
    if (fContent.field && l.fieldRow != kHiddenRow) {
        const text::FieldText::View view = fContent.field->Visible(l.textWidth);
        screen.Put(l.fieldRow, l.textLeft - 1, "[", Style{});
        screen.Put(l.fieldRow, l.textLeft + l.textWidth, "]", Style{});
        const Style underlined{.underline = true};
        screen.Blank(l.fieldRow, l.textLeft, l.textWidth, underlined);
        // The cursor takes a cell of its own at the end of the text.
        const int textColumn = TextColumn(l, text::DisplayWidth(view.text) + 1);
        put(l.fieldRow, textColumn, fFilter.Shown(view.text), l.textWidth, underlined);
        if (fInput.InField()) {
            cursorRow = l.fieldRow;
            cursorColumn = textColumn + view.cursorColumn;
        }
    }

    for (size_t i = 0; i < fContent.labels.size(); i++) {
        const int index = static_cast<int>(i);
        if (l.buttonRow[i] == kHiddenRow)
            continue;
        Style style{.bold = index == fContent.defaultButton};
        if (index == fInput.Focus()) {
            style.reverse = true;
            cursorRow = l.buttonRow[i];
            cursorColumn = l.buttonX[i];
        }
        put(l.buttonRow[i], l.buttonX[i], fFilter.Shown(l.buttonTexts[i]), l.innerRight - l.buttonX[i], style);
    }

    // The cursor sits on what has the focus, for screen readers too; it blinks only in the field.
    screen.PlaceCursor(cursorRow, cursorColumn, fInput.InField());
    fSession.Show();
}

// --- input ---

int BoxedAlert::buttonAt(int row, int column) const
{
    for (size_t i = 0; i < fLayout.buttonX.size(); i++) {
        if (row == fLayout.buttonRow[i] && column >= fLayout.buttonX[i] &&
            column < fLayout.buttonX[i] + fLayout.buttonWidth[i])
            return static_cast<int>(i);
    }
    return -1;
}

// A key or a click that comes before the person can have seen the alert
// does nothing at all: it neither answers nor types, moves or scrolls.
void BoxedAlert::take(const DecodedKey& key, AnswerGate::Clock::time_point at)
{
    if (!fGate.Counts(at))
        return;
    if (key.named == NamedKey::Mouse)
        fMouse = key.mouse;
    handle(ReadKey(key, fPasting));
}

// Keys the terminal has nothing to do with where the focus is go on to the
// alert as its events.
void BoxedAlert::handle(const Key& key)
{
    if (!act(key) && key.event)
        fInput.Handle(*key.event);
}

// True when the terminal did what the key asks itself.
bool BoxedAlert::act(const Key& key)
{
    const bool inField = fInput.InField();
    switch (key.action) {
    case TerminalAction::None: return false;
    case TerminalAction::CursorLeft: return inField && fContent.field->Left();
    case TerminalAction::CursorRight: return inField && fContent.field->Right();
    case TerminalAction::Home:
        if (inField)
            fContent.field->Home();
        else
            fScroll = 0;
        return true;
    case TerminalAction::End:
        if (inField)
            fContent.field->End();
        else
            fScroll = maxScroll();
        return true;
    case TerminalAction::LineUp: scrollBy(-1); return true;
    case TerminalAction::LineDown: scrollBy(1); return true;
    case TerminalAction::PageUp: scrollBy(-std::max(1, fLayout.textRows - kPageOverlap)); return true;
    case TerminalAction::PageDown: scrollBy(std::max(1, fLayout.textRows - kPageOverlap)); return true;
    case TerminalAction::Backspace:
        if (inField)
            fContent.field->Backspace();
        return true;
    case TerminalAction::Delete:
        if (inField)
            fContent.field->Delete();
        return true;
    case TerminalAction::DeleteToStart:
        if (inField)
            fContent.field->DeleteToStart();
        return true;
    case TerminalAction::Character:
        if (!inField)
            return false;
        insert(key.character);
        return true;
    case TerminalAction::PasteStart: fPasting = true; return true;
    case TerminalAction::PasteEnd: fPasting = false; return true;
    case TerminalAction::Mouse: handleMouse(); return true;
    }
    return false;
}

// A button is pressed by a click that starts and ends on it.
void BoxedAlert::handleMouse()
{
    const int button = buttonAt(fMouse.row, fMouse.column);
    switch (fMouse.kind) {
    case MouseReport::Kind::WheelUp: scrollBy(-1); break;
    case MouseReport::Kind::WheelDown: scrollBy(1); break;
    case MouseReport::Kind::Press:
        fPressed = button;
        if (button >= 0)
            fInput.SetFocus(button);
        else if (fContent.field && fMouse.row == fLayout.fieldRow)
            fInput.SetFocus(kFieldFocus);
        break;
    case MouseReport::Kind::Release:
        if (button >= 0 && button == fPressed)
            fInput.Press(button);
        fPressed = -1;
        break;
    case MouseReport::Kind::Other: break;
    }
}

void BoxedAlert::insert(wint_t key)
{
    if (fPasting && key < kFirstPrintable)
        key = ' ';  // the field holds one line
    // The field holds UTF-8 whatever the terminal's set; the C library reads
    // a typed character as a code point in any locale.
    std::string bytes;
    text::AppendUtf8(bytes, static_cast<char32_t>(key));
    fContent.field->Insert(bytes);
}

}  // namespace wexel::tty
