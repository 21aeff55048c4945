// The alert on the controlling terminal. It draws with ncurses on /dev/tty,
// never on stdout or stderr, so a script can capture the answer while the
// alert shows. A terminal that cannot place the cursor gets plain lines and
// prompts instead.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "TextControl.h"
#include "alert_views.h"
#include "backend.h"
#include "text/display_width.h"
#include "text/field_text.h"
#include "text/sanitise.h"
#include "text/wrap.h"

namespace {

using wexel::text::DisplayWidth;
using wexel::text::FieldText;
using wexel::text::FitPrefix;
using wexel::text::Sanitise;
using wexel::text::Wrap;

// Escape is a key of its own, not the start of a sequence, after this long.
constexpr int kEscapeDelayMs = 25;
// The box, in cells.
constexpr int kPreferredTextWidth = 60;
// layOut() also uses this as its threshold for a narrow screen: at 60 columns or fewer the margin
// around the box is dropped.
constexpr int kMinFieldWidth = 30;
constexpr int kBorder = 1;
// The field's brackets are drawn one cell outside the text, the closing one in this padding, so it
// has to be at least 1.
constexpr int kPadX = 2;
constexpr int kIconWidth = 3;
constexpr int kIconGap = 2;
constexpr int kButtonGap = 2;
// A label cut to fit keeps at least this many cells, the ellipsis included.
constexpr int kMinLabelCells = 2;
const char* const kEllipsis = "\u2026";
// Must equal the display width of kEllipsis, since fitLabels() subtracts it from a label's cap
// before appending the ellipsis.
constexpr int kEllipsisCells = 1;
constexpr int kScreenMargin = 1;
// WorkArea() takes these when the terminal does not report a size.
constexpr int kFallbackRows = 24;
constexpr int kFallbackColumns = 80;
// Rows of the box besides the message and the field: two borders and the
// buttons, and blank rows above the message, above the buttons and below
// them, which a short screen goes without.
constexpr int kBoxRows = 3;
// These rows come and go together: layOut() either grants all three or none.
constexpr int kBlankRows = 3;
// Lines a message moves for PgUp and PgDn are the visible rows less this.
constexpr int kPageOverlap = 1;
// A terminal that keeps reporting input and gives none has gone away.
constexpr int kMaxEmptyWakes = 64;

const char* const kButtonOpen = "< ";
const char* const kButtonClose = " >";
const char* const kDefaultOpen = "<< ";
const char* const kDefaultClose = " >>";

// Bracketed paste: while it is on, the terminal puts kPasteStart and kPasteEnd around pasted text,
// which is how a pasted newline can be told from the Enter key.
const char* const kPasteOn = "\x1b[?2004h";
const char* const kPasteOff = "\x1b[?2004l";
const char* const kPasteStart = "\x1b[200~";
const char* const kPasteEnd = "\x1b[201~";
// Codes above KEY_MAX cannot clash with the keys ncurses defines. Open() binds them to the paste
// markers, and get_wch() then reports them as it does function keys.
constexpr int kKeyPasteStart = KEY_MAX + 1;
constexpr int kKeyPasteEnd = KEY_MAX + 2;

constexpr wint_t kCtrlA = 0x01;
constexpr wint_t kCtrlE = 0x05;
constexpr wint_t kCtrlH = 0x08;
constexpr wint_t kCtrlU = 0x15;
constexpr wint_t kEscape = 0x1B;
constexpr wint_t kDelete = 0x7F;
// Below this a key is a control character.
constexpr wint_t kFirstPrintable = 0x20;

// The signals that end the alert; the terminal is put back before each one
// is allowed to end the process. SIGWINCH only lays the alert out again.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

enum ColorPair : short { kPairNone = 0, kPairInfo, kPairIdea, kPairWarning, kPairStop };

// The full screen draws glyph in color, and line mode prints name in brackets after the title. A
// glyph takes kIconWidth cells, because layOut() reserves exactly that much beside the message.
struct Icon {
    const char* glyph;
    short color;
    const char* name;
};

// Indexed by alert type.
const Icon kIcons[] = {
    {"", COLOR_WHITE, ""},
    {"(i)", COLOR_BLUE, "info"},
    {"(*)", COLOR_GREEN, "idea"},
    {"/!\\", COLOR_YELLOW, "warning"},
    {"(X)", COLOR_RED, "stop"},
};

const Icon& iconFor(alert_type type)
{
    // A type outside the table gets entry 0, whose empty glyph and name show nothing, instead of
    // reading past the array.
    const int index = static_cast<int>(type);
    return kIcons[index >= 0 && index < static_cast<int>(std::size(kIcons)) ? index : 0];
}

// --- handles ---

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fFd(fd) {}
    // Two copies would both close the same descriptor, and the second close could hit an unrelated
    // file opened in between.
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd()
    {
        if (fFd >= 0)
            close(fFd);
    }
    int Get() const { return fFd; }
    bool Valid() const { return fFd >= 0; }

private:
    int fFd;
};

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// A stream of its own on the terminal, for ncurses to hold.
FilePtr openStream(int fd, const char* mode)
{
    // The stream gets a duplicate because fclose() closes the descriptor under it, and the
    // caller's descriptor has to stay open for poll(), ioctl() and line mode.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return nullptr;
    // Until fdopen() succeeds nothing owns the duplicate, so on failure it is closed by hand.
    FILE* file = fdopen(copy, mode);
    if (!file)
        close(copy);
    return FilePtr(file);
}

// A write to a terminal may take just part of the bytes, so the rest is sent again until none is
// left. An interrupted write is retried; any other failure gives false, perhaps after some bytes
// have gone out.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, as the loop would otherwise spin without making progress.
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Blocks the ending signals and SIGWINCH for as long as it lives and
// receives them on a descriptor instead, so that they are handled in the
// input loop where the terminal can be restored safely.
class SignalGuard {
public:
    SignalGuard()
    {
        // The signals have to be blocked for the descriptor to receive them; an unblocked one
        // would still run its handler or default action.
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kEndingSignals)
            sigaddset(&set, sig);
        sigaddset(&set, SIGWINCH);
        sigprocmask(SIG_BLOCK, &set, &fOldMask);
        // The actions are recorded before newterm() runs, so RestoreActions() can undo whatever
        // ncurses installs over them.
        for (size_t i = 0; i < std::size(kSaved); i++)
            sigaction(kSaved[i], nullptr, &fSaved[i]);
        // Non-blocking, so that Take() returns 0 when nothing is pending instead of stalling the
        // input loop.
        fFd = std::make_unique<UniqueFd>(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;
    // The mask goes back last. A signal still pending is delivered as soon as it is unblocked, and
    // by then the caller's own action has to be in place again.
    ~SignalGuard()
    {
        fFd.reset();
        RestoreActions();
        sigprocmask(SIG_SETMASK, &fOldMask, nullptr);
    }

    bool Valid() const { return fFd->Valid(); }
    int Fd() const { return fFd->Get(); }
    // ncurses installs handlers of its own for some of these; ours win.
    void RestoreActions()
    {
        for (size_t i = 0; i < std::size(kSaved); i++)
            sigaction(kSaved[i], &fSaved[i], nullptr);
    }
    // The next signal received, or 0.
    int Take()
    {
        signalfd_siginfo info;
        if (read(Fd(), &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            return 0;
        return static_cast<int>(info.ssi_signo);
    }

private:
    // Holds the signals of kEndingSignals plus SIGWINCH, the same set the constructor blocks. A
    // signal added to one list belongs in the other as well.
    static constexpr int kSaved[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH};
    sigset_t fOldMask;
    struct sigaction fSaved[std::size(kSaved)];
    std::unique_ptr<UniqueFd> fFd;
};

// Ends the process by sig, as if the alert had never caught it. The
// terminal has been restored by now.
[[noreturn]] void endBySignal(int sig)
{
    // This is the one place the toolkit ends the process: the shell must see
    // the signal itself, which no return value can carry.
    signal(sig, SIG_DFL);
    // A caller may itself have had the signal blocked, and raise() would then leave it pending and
    // return. Unblocking it makes the default action take effect at once.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Reached only if raise() did not end the process. The status follows the shell's convention
    // for a death by signal, for example 130 for SIGINT (2).
    _exit(128 + sig);
}

// --- what the alert shows ---

struct Content {
    std::string title;
    alert_type type = B_EMPTY_ALERT;
    std::string message;  // sanitised, with its newlines and tabs
    // Kept as the program gave them, since line mode compares a typed answer with these and not
    // with the sanitised text. The index is the same in both lists.
    std::vector<std::string> rawLabels;
    std::vector<std::string> labels;  // sanitised
    int defaultButton = 0;
    // Set together with field in readContent(), so whoever finds control non-null may use field.
    // The control belongs to the alert and is not freed here.
    BTextControl* control = nullptr;
    std::optional<FieldText> field;
    int focus = 0;  // a button's index, or kFieldFocus
};

// The value is part of the focus arithmetic: -1 sits directly before button 0, so moveFocus() can
// count through the field and the buttons as one range.
constexpr int kFieldFocus = -1;

// Safe() is for raw text and both sanitises and substitutes. Shown() alone is for text that is
// already sanitised, but may have gained non-ASCII characters since.
class TextFilter {
public:
    explicit TextFilter(bool asciiOnly) : fAsciiOnly(asciiOnly) {}

    // The one way user text reaches the terminal.
    std::string Safe(std::string_view bytes, bool keepLayout = false) const { return Shown(Sanitise(bytes, keepLayout)); }

    // Where the terminal's character set cannot show UTF-8, each
    // non-ASCII character is shown as '?'.
    std::string Shown(std::string text) const { return fAsciiOnly ? wexel::text::AsciiOnly(text) : text; }

private:
    bool fAsciiOnly;
};

// Takes a snapshot of the alert. Both ways of showing it work on this copy, and the alert itself
// is not touched again until Go() writes an edited field back.
Content readContent(BAlert& alert, const TextFilter& filter)
{
    Content c;
    c.title = filter.Safe(alert.Title());
    c.type = alert.Type();
    c.message = filter.Safe(alert.TextView() ? alert.TextView()->Text() : "", true);
    // A null label becomes an empty one rather than being skipped, because a button's position in
    // these lists is the index returned to the caller.
    for (int32 i = 0; i < alert.CountButtons(); i++) {
        const char* label = alert.ButtonLabel(i);
        c.rawLabels.emplace_back(label ? label : "");
        c.labels.push_back(filter.Safe(c.rawLabels.back()));
    }
    // A negative default button is taken as button 0, so Enter and an empty answer have a button
    // to choose.
    c.defaultButton = std::max<int>(0, alert.DefaultButton());
    c.focus = c.defaultButton;
    // The input field is looked for among the direct children of the text view. If there are
    // several text controls the last one is used.
    if (BTextView* text = alert.TextView()) {
        for (int32 i = 0; i < text->CountChildren(); i++) {
            if (auto* control = dynamic_cast<BTextControl*>(text->ChildAt(i))) {
                c.control = control;
                c.field.emplace(control->Text());
            }
        }
    }
    // The alert's current focus overrides the default button set above, but only if it is the
    // field or a button; any other view leaves the default focused.
    BView* focus = alert.CurrentFocus();
    if (c.control && focus == c.control)
        c.focus = kFieldFocus;
    else if (auto* button = dynamic_cast<wexel::ButtonView*>(focus))
        c.focus = button->Index();
    return c;
}

std::string buttonText(const std::string& label, bool isDefault)
{
    // With an empty label this is just the decoration, 6 cells for the default button and 4 for
    // another, which layOut() uses to find the room left for the labels.
    return std::string(isDefault ? kDefaultOpen : kButtonOpen) + label + (isDefault ? kDefaultClose : kButtonClose);
}

// Labels that together do not fit in room cells are cut, each to a fair
// share of the room (short ones keep their width and leave theirs to the
// others), so that every button, the default one too, stays on the screen.
std::vector<std::string> fitLabels(const std::vector<std::string>& labels, int room)
{
    std::vector<int> widths;
    int total = 0;
    for (const std::string& label : labels) {
        widths.push_back(DisplayWidth(label));
        total += widths.back();
    }
    // Labels that fit are returned untouched, and an empty list leaves here as well.
    if (total <= room || labels.empty())
        return labels;

    // Shares are handed out from the narrowest label to the widest, so that what a short label
    // does not use is already back in the pot when the longer ones are reached. The order holds
    // indices, as the result has to keep the order of the buttons.
    std::vector<int> order(labels.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return widths[size_t(a)] < widths[size_t(b)]; });
    std::vector<int> caps(labels.size());
    int left = std::max(0, room);
    for (size_t k = 0; k < order.size(); k++) {
        const size_t i = static_cast<size_t>(order[k]);
        // With room 20 and widths 4, 10 and 30, the first share is 20/3 = 6 and the label takes 4.
        // That leaves 16, so the second gets 16/2 = 8, and the third the remaining 8.
        const int share = left / static_cast<int>(order.size() - k);
        // The floor wins over the share when the room is very small. The remainder can then fall
        // below zero, and the labels after it still get kMinLabelCells each.
        caps[i] = std::max(kMinLabelCells, std::min(widths[i], share));
        left -= caps[i];
    }

    std::vector<std::string> fitted;
    for (size_t i = 0; i < labels.size(); i++) {
        // A label of width 10 with a cap of 8 becomes its first 7 cells and the ellipsis. Caps are
        // at least 2, so the prefix has at least one cell to fill.
        if (widths[i] <= caps[i])
            fitted.push_back(labels[i]);
        else
            fitted.push_back(std::string(FitPrefix(labels[i], caps[i] - kEllipsisCells)) + kEllipsis);
    }
    return fitted;
}

// --- layout, in cells ---

struct Layout {
    // Positions are screen cells counted from 0 at the top left, not offsets into the box, so the
    // drawing and the mouse code use them as they are.
    int top = 0, left = 0, height = 0, width = 0;
    int textTop = 0, textLeft = 0, textWidth = 0, textRows = 0;
    // The whole wrapped message. Only textRows of these lines show at a time, starting at the
    // alert's scroll position.
    std::vector<std::string> lines;
    int fieldRow = 0;
    int buttonsRow = 0;
    // Labels after fitting, still without decoration; buttonWidth does include it, so a click on
    // the brackets counts as one on the button.
    std::vector<std::string> buttonLabels;
    std::vector<int> buttonX, buttonWidth;
};

// Works from the outside in for the width (screen, box, labels, text) and then shares out the
// rows. It depends on nothing but its arguments, so it can be run again at each change of size.
// The caller has to clamp its scroll position afterwards, as the lines may have been wrapped anew.
Layout layOut(const Content& c, int rows, int columns)
{
    Layout l;
    const int margin = columns > 2 * kMinFieldWidth ? kScreenMargin : 0;
    const int iconPart = c.type == B_EMPTY_ALERT ? 0 : kIconWidth + kIconGap;
    // On 80 columns this is 80 - 2 - 6 = 72 cells between the paddings. The lower bound of 1 keeps
    // the later widths positive on a tiny screen.
    const int maxInner = std::max(1, columns - 2 * margin - 2 * (kBorder + kPadX));

    // Brackets and gaps cannot be shortened, so they are taken off first and the labels share what
    // is left. Two buttons, one of them the default, cost 6 + 4 + 2 = 12 cells.
    int decorations = 0;
    for (size_t i = 0; i < c.labels.size(); i++) {
        const bool isDefault = static_cast<int>(i) == c.defaultButton;
        decorations += DisplayWidth(buttonText("", isDefault)) + (i > 0 ? kButtonGap : 0);
    }
    l.buttonLabels = fitLabels(c.labels, maxInner - decorations);
    int buttonsWidth = 0;
    for (size_t i = 0; i < l.buttonLabels.size(); i++) {
        const bool isDefault = static_cast<int>(i) == c.defaultButton;
        l.buttonWidth.push_back(DisplayWidth(buttonText(l.buttonLabels[i], isDefault)));
        buttonsWidth += l.buttonWidth.back() + (i > 0 ? kButtonGap : 0);
    }

    // On 80 columns with an icon, 72 - 5 = 67 cells are free, and the preferred 60 applies. On 40
    // columns there is no margin, and 40 - 6 - 5 = 29 cells remain.
    const int wrapWidth = std::max(1, std::min(kPreferredTextWidth, maxInner - iconPart));
    l.lines = Wrap(c.message, wrapWidth);
    int textWidth = 0;
    for (const std::string& line : l.lines)
        textWidth = std::max(textWidth, DisplayWidth(line));
    if (c.field)
        textWidth = std::max(textWidth, std::min(kMinFieldWidth, maxInner - iconPart));

    // The box is as wide as the wider of message and button row, but no wider than the screen
    // allows.
    const int inner = std::min(maxInner, std::max(iconPart + textWidth, buttonsWidth));
    l.width = inner + 2 * (kBorder + kPadX);
    // Computed from the final box, not from the longest line, so the field stretches to the full
    // width when the buttons made the box wider.
    l.textWidth = std::max(1, inner - iconPart);

    // The field has a blank row below it when the others are there too.
    const int fieldRows = c.field ? 1 : 0;
    // Blank rows are kept only if at least one row of text still fits beside them. With a margin
    // of 1 that takes 9 screen rows, or 11 with a field.
    const int roomy = rows - 2 * margin >= kBoxRows + kBlankRows + 2 * fieldRows + 1 ? 1 : 0;
    const int chrome = kBoxRows + roomy * kBlankRows + fieldRows * (1 + roomy);
    // Without the blank rows the margins above and below are given up as well. On 24 roomy rows
    // the text may have 24 - 2 - 6 = 16 rows, or 14 with a field.
    const int rowsForText = rows - 2 * margin * roomy - chrome;
    // One row is kept even if the box then becomes taller than the screen; put() drops what falls
    // outside.
    l.textRows = std::max(1, std::min(static_cast<int>(l.lines.size()), rowsForText));
    l.height = chrome + l.textRows;

    l.top = std::max(0, (rows - l.height) / 2);
    l.left = std::max(0, (columns - l.width) / 2);
    l.textTop = l.top + kBorder + roomy;
    l.textLeft = l.left + kBorder + kPadX + iconPart;
    l.fieldRow = l.textTop + l.textRows + roomy;
    // For a roomy box of height 8 at row 0, this is 8 - 1 - 1 - 1 = 5: row 7 is the border and row
    // 6 the blank one above it.
    l.buttonsRow = l.top + l.height - kBorder - 1 - roomy;

    // The buttons are aligned to the right, but start no further left than the padding. With left
    // 10, width 50 and 20 cells of buttons, the first starts at 37 and the last ends at 56, just
    // before the padding.
    int x = std::max(l.left + kBorder + kPadX, l.left + l.width - kBorder - kPadX - buttonsWidth);
    for (int w : l.buttonWidth) {
        l.buttonX.push_back(x);
        x += w + kButtonGap;
    }
    return l;
}

// --- keys ---

// What a key means, whatever the focus; the alert decides what it does.
enum class Event {
    None,
    Next,
    Previous,
    Left,
    Right,
    Activate,
    Cancel,
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    Home,
    End,
    Backspace,
    Delete,
    DeleteToStart,
    Character,
    PasteStart,
    PasteEnd,
    Resize,
    Mouse,
};

// Depends on pasting so that pasted text cannot operate the alert: Enter, Escape and control
// characters in it do not turn into Activate, Cancel or editing commands.
Event eventFor(int status, wint_t key, bool pasting)
{
    // get_wch() gives function keys and characters in the same variable, and the numbers overlap.
    // The status alone tells which of the two key is.
    if (status == KEY_CODE_YES) {
        switch (key) {
        case KEY_BTAB: return Event::Previous;
        case KEY_LEFT: return Event::Left;
        case KEY_RIGHT: return Event::Right;
        case KEY_UP: return Event::LineUp;
        case KEY_DOWN: return Event::LineDown;
        case KEY_PPAGE: return Event::PageUp;
        case KEY_NPAGE: return Event::PageDown;
        case KEY_HOME: return Event::Home;
        case KEY_END: return Event::End;
        case KEY_BACKSPACE: return Event::Backspace;
        case KEY_DC: return Event::Delete;
        case KEY_ENTER: return pasting ? Event::None : Event::Activate;
        case KEY_RESIZE: return Event::Resize;
        case KEY_MOUSE: return Event::Mouse;
        case kKeyPasteStart: return Event::PasteStart;
        case kKeyPasteEnd: return Event::PasteEnd;
        default: return Event::None;
        }
    }
    // Tabs and line ends pass as characters so that the words around them stay apart; insert()
    // turns each into a space. Other control characters below kFirstPrintable are dropped.
    if (pasting)
        return key < kFirstPrintable && key != '\t' && key != '\r' && key != '\n' ? Event::None : Event::Character;
    switch (key) {
    case '\t': return Event::Next;
    case '\r':
    case '\n': return Event::Activate;
    case kEscape: return Event::Cancel;
    case kDelete:
    case kCtrlH: return Event::Backspace;
    case kCtrlU: return Event::DeleteToStart;
    case kCtrlA: return Event::Home;
    case kCtrlE: return Event::End;
    default: return key < kFirstPrintable ? Event::None : Event::Character;
    }
}

// --- the full-screen alert ---

struct ScreenCloser {
    // endwin() acts on the current screen, so this one is made current first. delscreen() frees
    // memory but does not restore the terminal, hence endwin() has to come before it.
    void operator()(SCREEN* screen) const
    {
        set_term(screen);
        if (!isendwin())
            endwin();
        delscreen(screen);
    }
};
using ScreenPtr = std::unique_ptr<SCREEN, ScreenCloser>;

class CursesAlert {
public:
    CursesAlert(int fd, Content& content, const TextFilter& filter) : fFd(fd), fContent(content), fFilter(filter) {}
    CursesAlert(const CursesAlert&) = delete;
    CursesAlert& operator=(const CursesAlert&) = delete;
    // Runs before the members are destroyed, so paste mode is switched off while the descriptor is
    // still open and before the screen is closed.
    ~CursesAlert()
    {
        if (fPasteMode)
            writeAll(fFd, kPasteOff);
    }

    // False when this terminal cannot show it; nothing has been drawn then.
    bool Open(const char* term)
    {
        // Without the signal descriptor the ending signals would be blocked and unseen, so the
        // screen is not used at all.
        if (!fSignals.Valid())
            return false;
        fOut = openStream(fFd, "w");
        fIn = openStream(fFd, "r");
        if (!fOut || !fIn)
            return false;
        // newterm() reports an unusable terminal by returning null, where initscr() would end the
        // process. It also lets the output go to a stream other than stdout.
        fScreen.reset(newterm(term, fOut.get(), fIn.get()));
        fSignals.RestoreActions();
        if (!fScreen)
            return false;
        // tigetstr() has two ways to say no: null for a capability the entry lacks and -1 for a
        // name that is no string capability. Without cursor addressing the caller falls back to
        // line mode.
        const char* cup = tigetstr("cup");
        if (!cup || cup == reinterpret_cast<char*>(-1))
            return false;

        cbreak();
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        // keypad() makes ncurses turn escape sequences into single key codes, the paste markers
        // included.
        keypad(stdscr, TRUE);
        // Run() waits in poll() and reads until get_wch() returns ERR, so get_wch() itself must
        // not wait.
        nodelay(stdscr, TRUE);
        // A delay the user chose through the environment is respected.
        if (!getenv("ESCDELAY"))
            set_escdelay(kEscapeDelayMs);
        define_key(kPasteStart, kKeyPasteStart);
        define_key(kPasteEnd, kKeyPasteEnd);
        // Turns off the recognition of clicks, so that a press and its release are reported at
        // once and separately; handleMouse() pairs them itself.
        mouseinterval(0);
        // Buttons 4 and 5 are the two directions of the wheel.
        mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
        setUpColors();
        return true;
    }

    // The index of the pressed button; or -1 with *signal set when a
    // signal or a hang-up ends the alert.
    int Run(int* signal)
    {
        relayOut();
        draw();
        if (fContent.field) {
            // Set before the bytes are written, so the destructor switches the mode off even if
            // the write fails halfway. The mode is requested only for an alert with a field, as a
            // paste has no use elsewhere.
            fPasteMode = true;
            writeAll(fFd, kPasteOn);
        }
        int emptyWakes = 0;
        while (fChoice < 0) {
            // Both descriptors are waited for together, without a time limit, so a signal wakes
            // the loop even when no key is pressed.
            pollfd fds[] = {{fFd, POLLIN, 0}, {fSignals.Fd(), POLLIN, 0}};
            if (poll(fds, std::size(fds), -1) < 0) {
                if (errno == EINTR)
                    continue;
                *signal = SIGHUP;
                return -1;
            }
            // Signals are looked at before the state of the terminal. If a hang-up comes together
            // with a signal, the process then ends by the signal it really received and not by an
            // assumed SIGHUP.
            if (fds[1].revents & POLLIN) {
                const int sig = fSignals.Take();
                if (sig == SIGWINCH) {
                    resize();
                    draw();
                } else if (sig != 0) {
                    *signal = sig;
                    return -1;
                }
            }
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                *signal = SIGHUP;
                return -1;
            }
            // A wake that brought only a signal stops here and does not count as an empty one.
            if (!(fds[0].revents & POLLIN))
                continue;
            bool gotKey = false;
            wint_t key;
            int status;
            // Takes all waiting keys before drawing once, which keeps a long paste from repainting
            // for each character. fPasting is read anew for each key, since the key before it may
            // have been a paste marker.
            while (fChoice < 0 && (status = get_wch(&key)) != ERR) {
                gotKey = true;
                handle(eventFor(status, key, fPasting), key);
            }
            // An incomplete sequence can cause a wake without a key, so a few are tolerated. Any
            // key starts the count again.
            emptyWakes = gotKey ? 0 : emptyWakes + 1;
            if (emptyWakes >= kMaxEmptyWakes) {
                *signal = SIGHUP;
                return -1;
            }
            if (fChoice < 0)
                draw();
        }
        return fChoice;
    }

private:
    void setUpColors()
    {
        // NO_COLOR counts only when it is not empty. Without colours the icon is still drawn in
        // bold.
        const char* noColor = getenv("NO_COLOR");
        if ((noColor && *noColor) || !has_colors() || start_color() == ERR)
            return;
        // -1 stands for the terminal's own background and may be used in a pair only after
        // use_default_colors() has succeeded.
        const short background = use_default_colors() == OK ? -1 : COLOR_BLACK;
        // The alert type serves both as the index into kIcons and as the number of the colour
        // pair, which lets drawIcon() pass the type to COLOR_PAIR().
        for (int type = B_INFO_ALERT; type <= B_STOP_ALERT; type++)
            init_pair(static_cast<short>(type), kIcons[type].color, background);
        fColors = true;
    }

    // SIGWINCH goes to the descriptor and not to a handler of ncurses, so ncurses has to be told
    // the new size here. If the size cannot be read the old one stays, and the layout is made
    // again all the same.
    void resize()
    {
        winsize size{};
        if (ioctl(fFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
            resize_term(size.ws_row, size.ws_col);
        relayOut();
    }

    void relayOut()
    {
        fLayout = layOut(fContent, LINES, COLS);
        // The new layout may have fewer lines or more visible rows, which can leave the old scroll
        // position beyond the end.
        clampScroll();
        // A resized terminal may have moved or lost what was on it, so the next refresh repaints
        // everything instead of sending differences.
        clearok(curscr, TRUE);
    }

    // 20 lines in 16 visible rows can scroll by 4; a message that fits gives 0.
    int maxScroll() const { return std::max(0, static_cast<int>(fLayout.lines.size()) - fLayout.textRows); }
    void clampScroll() { fScroll = std::clamp(fScroll, 0, maxScroll()); }
    void scrollBy(int lines)
    {
        fScroll += lines;
        clampScroll();
    }

    // Writes text that Sanitise() made, cut to width cells and to the screen.
    void put(int row, int column, std::string_view text, int width)
    {
        // Width is counted in cells, while mvaddnstr() wants bytes. FitPrefix() does the
        // conversion by returning the part of the text that fits.
        width = std::min(width, COLS - column);
        if (width <= 0 || row < 0 || row >= LINES || column < 0)
            return;
        const std::string_view fit = FitPrefix(text, width);
        mvaddnstr(row, column, fit.data(), static_cast<int>(fit.size()));
    }

    void drawBox()
    {
        const Layout& l = fLayout;
        const int right = l.left + l.width - 1;
        const int bottom = l.top + l.height - 1;
        // The box is blanked first, then come the edges, the corners over their ends, and last the
        // title and the arrows on top of the border. Each step overwrites cells of an earlier one,
        // so the order matters.
        for (int row = l.top; row <= bottom; row++)
            mvhline(row, l.left, ' ', l.width);
        mvhline(l.top, l.left + 1, ACS_HLINE, l.width - 2);
        mvhline(bottom, l.left + 1, ACS_HLINE, l.width - 2);
        mvvline(l.top + 1, l.left, ACS_VLINE, l.height - 2);
        mvvline(l.top + 1, right, ACS_VLINE, l.height - 2);
        mvaddch(l.top, l.left, ACS_ULCORNER);
        mvaddch(l.top, right, ACS_URCORNER);
        mvaddch(bottom, l.left, ACS_LLCORNER);
        mvaddch(bottom, right, ACS_LRCORNER);

        const std::string title = " " + fContent.title + " ";
        const int titleWidth = std::min(DisplayWidth(title), l.width - 2);
        attron(A_BOLD);
        put(l.top, l.left + (l.width - titleWidth) / 2, title, titleWidth);
        attroff(A_BOLD);

        // Arrows on the right border, level with the first and the last visible line, show that
        // there is more text in that direction.
        if (fScroll > 0)
            mvaddch(l.textTop, right, ACS_UARROW);
        if (fScroll < maxScroll())
            mvaddch(l.textTop + l.textRows - 1, right, ACS_DARROW);
    }

    void drawIcon()
    {
        if (fContent.type == B_EMPTY_ALERT)
            return;
        const Icon& icon = iconFor(fContent.type);
        const attr_t attrs = A_BOLD | (fColors ? COLOR_PAIR(fContent.type) : 0);
        attron(attrs);
        mvaddstr(fLayout.textTop, fLayout.left + kBorder + kPadX, icon.glyph);
        attroff(attrs);
    }

    void draw()
    {
        const Layout& l = fLayout;
        erase();
        drawBox();
        drawIcon();
        for (int i = 0; i < l.textRows; i++) {
            const size_t line = static_cast<size_t>(fScroll + i);
            if (line < l.lines.size())
                put(l.textTop + i, l.textLeft, l.lines[line], l.textWidth);
        }

        // If neither the field nor a button below claims the cursor, it rests at the left edge of
        // the button row.
        int cursorRow = l.buttonsRow, cursorColumn = l.left;
        if (fContent.field) {
            // Visible() is given the width in cells and returns the part of the text to show along
            // with the cursor's column within it, so a text longer than the field can still be
            // edited.
            const FieldText::View view = fContent.field->Visible(l.textWidth);
            mvaddch(l.fieldRow, l.textLeft - 1, '[');
            mvaddch(l.fieldRow, l.textLeft + l.textWidth, ']');
            attron(A_UNDERLINE);
            mvhline(l.fieldRow, l.textLeft, ' ', l.textWidth);
            put(l.fieldRow, l.textLeft, fFilter.Shown(view.text), l.textWidth);
            attroff(A_UNDERLINE);
            if (fContent.focus == kFieldFocus) {
                cursorRow = l.fieldRow;
                cursorColumn = l.textLeft + view.cursorColumn;
            }
        }

        // The column of the right border. Button text is cut before it, so buttons that are too
        // wide together do not draw over the frame.
        const int boxRight = l.left + l.width - kBorder;
        for (size_t i = 0; i < fContent.labels.size(); i++) {
            const int index = static_cast<int>(i);
            attr_t attrs = A_NORMAL;
            if (index == fContent.defaultButton)
                attrs |= A_BOLD;
            if (index == fContent.focus) {
                attrs |= A_REVERSE;
                cursorRow = l.buttonsRow;
                cursorColumn = l.buttonX[i];
            }
            attron(attrs);
            // The label was filtered in readContent(), but fitLabels() may have added an ellipsis
            // since, and that has to be replaced too where UTF-8 cannot be shown.
            put(l.buttonsRow, l.buttonX[i], fFilter.Shown(buttonText(l.buttonLabels[i], index == fContent.defaultButton)),
                boxRight - l.buttonX[i]);
            attroff(attrs);
        }

        // The cursor sits on what has the focus, for screen readers too; it blinks only in the field.
        curs_set(fContent.focus == kFieldFocus ? 1 : 0);
        move(cursorRow, cursorColumn);
        refresh();
    }

    // Gives -1 for the gaps between the buttons and for any other row.
    int buttonAt(int row, int column) const
    {
        if (row != fLayout.buttonsRow)
            return -1;
        for (size_t i = 0; i < fLayout.buttonX.size(); i++) {
            if (column >= fLayout.buttonX[i] && column < fLayout.buttonX[i] + fLayout.buttonWidth[i])
                return static_cast<int>(i);
        }
        return -1;
    }

    void moveFocus(int step)
    {
        const int count = static_cast<int>(fContent.labels.size());
        // The field comes first in the order, as -1.
        const int first = fContent.field ? kFieldFocus : 0;
        const int span = count - first;
        // Wraps round at both ends; span is added because % keeps the sign of a negative number.
        // With a field and two buttons span is 3: from button 1 a step forward gives -1 + 3 % 3 =
        // -1, the field. It needs at least one button or a field, and Go() turns away an alert
        // without buttons.
        fContent.focus = first + ((fContent.focus - first + step) % span + span) % span;
    }

    void handleMouse()
    {
        MEVENT event;
        if (getmouse(&event) != OK)
            return;
        if (event.bstate & BUTTON4_PRESSED) {
            scrollBy(-1);
            return;
        }
        if (event.bstate & BUTTON5_PRESSED) {
            scrollBy(1);
            return;
        }
        const int button = buttonAt(event.y, event.x);
        // A press only moves the focus and remembers the button. The choice is made on release,
        // and only over the same button, so the user can still change their mind by moving off it.
        if (event.bstate & BUTTON1_PRESSED) {
            fPressed = button;
            if (button >= 0)
                fContent.focus = button;
            else if (fContent.field && event.y == fLayout.fieldRow)
                fContent.focus = kFieldFocus;
        }
        if (event.bstate & BUTTON1_CLICKED && button >= 0)
            fChoice = button;
        if (event.bstate & BUTTON1_RELEASED) {
            if (button >= 0 && button == fPressed)
                fChoice = button;
            fPressed = -1;
        }
    }

    void insert(wint_t key)
    {
        // The control characters that get this far are the tabs and line ends of a paste, as
        // eventFor() drops the others.
        if (fPasting && key < kFirstPrintable)
            key = ' ';  // the field holds one line
        char bytes[MB_LEN_MAX];
        mbstate_t state{};
        // The field takes bytes in the locale's encoding. A character that the encoding cannot
        // express is left out.
        const size_t length = wcrtomb(bytes, static_cast<wchar_t>(key), &state);
        if (length != static_cast<size_t>(-1))
            fContent.field->Insert(std::string_view(bytes, length));
    }

    void handle(Event event, wint_t key)
    {
        // Many keys have two meanings: in the field they edit the text, elsewhere they move the
        // focus or scroll the message.
        const bool inField = fContent.field && fContent.focus == kFieldFocus;
        const int count = static_cast<int>(fContent.labels.size());
        switch (event) {
        case Event::None: break;
        case Event::Next: moveFocus(1); break;
        case Event::Previous: moveFocus(-1); break;
        // From the first button Left goes on to the field, if there is one. Unlike Tab it does not
        // wrap round.
        case Event::Left:
            if (inField)
                fContent.field->Left();
            else if (fContent.focus > 0)
                fContent.focus--;
            else if (fContent.field)
                fContent.focus = kFieldFocus;
            break;
        case Event::Right:
            if (inField) {
                // When Right() reports false the focus moves on to the first button, so the arrow
                // key leads out of the field.
                if (!fContent.field->Right() && count > 0)
                    fContent.focus = 0;
            } else if (fContent.focus < count - 1) {
                fContent.focus++;
            }
            break;
        // Enter in the field has no button of its own to press, so it chooses the default one.
        case Event::Activate: fChoice = inField ? fContent.defaultButton : fContent.focus; break;
        // Escape answers with button 0, as the end of input does in line mode.
        case Event::Cancel: fChoice = 0; break;
        case Event::LineUp: scrollBy(-1); break;
        case Event::LineDown: scrollBy(1); break;
        // With 16 visible rows a page is 15 lines, so one line stays in view as a guide; with a
        // single row it still moves by 1.
        case Event::PageUp: scrollBy(-std::max(1, fLayout.textRows - kPageOverlap)); break;
        case Event::PageDown: scrollBy(std::max(1, fLayout.textRows - kPageOverlap)); break;
        case Event::Home:
            if (inField)
                fContent.field->Home();
            else
                fScroll = 0;
            break;
        case Event::End:
            if (inField)
                fContent.field->End();
            else
                fScroll = maxScroll();
            break;
        case Event::Backspace:
            if (inField)
                fContent.field->Backspace();
            break;
        case Event::Delete:
            if (inField)
                fContent.field->Delete();
            break;
        case Event::DeleteToStart:
            if (inField)
                fContent.field->DeleteToStart();
            break;
        case Event::Character:
            if (inField)
                insert(key);
            else if (key == ' ' && !fPasting)
                fChoice = fContent.focus;
            break;
        case Event::PasteStart: fPasting = true; break;
        case Event::PasteEnd: fPasting = false; break;
        case Event::Resize: relayOut(); break;
        case Event::Mouse: handleMouse(); break;
        }
    }

    // Borrowed from the backend, which closes it; the streams below hold duplicates.
    int fFd;
    // Changed in place: the focus and the field's text are edited here, and Go() reads the field
    // after this object is gone.
    Content& fContent;
    const TextFilter& fFilter;
    // Declared first so that it is destroyed last, after the terminal is restored.
    SignalGuard fSignals;
    // Both streams are declared before the screen, so they are destroyed after it and endwin() can
    // still write to the terminal.
    FilePtr fOut;
    FilePtr fIn;
    ScreenPtr fScreen;
    Layout fLayout;
    int fScroll = 0;
    // Any value from 0 up ends the loop in Run() and is returned as the answer.
    int fChoice = -1;
    // The button under the last press, or -1; the release is compared with it.
    int fPressed = -1;
    bool fColors = false;
    bool fPasting = false;
    bool fPasteMode = false;
};

// --- plain lines, for terminals that cannot place the cursor ---

enum class LineStatus { Line, EndOfFile, HungUp };

// Reads one byte at a time so that nothing after the newline is taken from the terminal, which
// matters for the next prompt and for the program that reads it afterwards. The newline is not
// stored.
LineStatus readLine(int fd, std::string* line)
{
    line->clear();
    for (;;) {
        char c;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return LineStatus::HungUp;
        if (got == 0) {
            // Input that ends without a newline still counts as a line. The end itself is seen
            // again at the next read.
            if (!line->empty())
                return LineStatus::Line;
            // read() gives 0 both for an end-of-file key and for a terminal that has gone. Asking
            // poll() for POLLHUP, without waiting, tells them apart: the first cancels the alert,
            // the second ends the process.
            pollfd pfd{fd, POLLIN, 0};
            return poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLHUP) ? LineStatus::HungUp : LineStatus::EndOfFile;
        }
        if (c == '\n')
            return LineStatus::Line;
        *line += c;
    }
}

std::string trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Tries an empty answer, then a number, then a label, so a button labelled with a digit loses to
// the index of the same digit. With three buttons "2" gives 2, while "3" is compared with the
// labels. -1 makes the caller ask again.
int chosenButton(const Content& c, const std::string& answer)
{
    const std::string choice = trimmed(answer);
    if (choice.empty())
        return c.defaultButton;
    if (choice.size() == 1 && choice[0] >= '0' && choice[0] < '0' + static_cast<int>(c.labels.size()))
        return choice[0] - '0';
    for (size_t i = 0; i < c.rawLabels.size(); i++) {
        if (choice == c.rawLabels[i])
            return static_cast<int>(i);
    }
    return -1;
}

// The index of the chosen button; or -1 with *signal set on a hang-up.
int runLineMode(int fd, Content& c, const TextFilter& filter, int* signal)
{
    // Lines as long as this are left for the terminal to wrap.
    constexpr int kUnwrapped = INT_MAX / 2;
    const int count = static_cast<int>(c.labels.size());

    // The whole text is gathered first and sent with one call, so a terminal that has gone is
    // noticed before anything is asked.
    std::string out = c.title;
    const Icon& icon = iconFor(c.type);
    if (*icon.name)
        out += std::string(" (") + icon.name + ")";
    out += "\n";
    for (const std::string& line : Wrap(c.message, kUnwrapped))
        out += line + "\n";
    for (int i = 0; i < count; i++) {
        out += "  " + std::to_string(i) + ") " + c.labels[static_cast<size_t>(i)];
        out += i == c.defaultButton ? " (default)\n" : "\n";
    }
    if (!writeAll(fd, out)) {
        *signal = SIGHUP;
        return -1;
    }

    std::string line;
    if (c.field) {
        // The field holds the text as entered, so it is sanitised before it is printed.
        writeAll(fd, "Text [" + filter.Safe(c.field->Bytes()) + "]: ");
        const LineStatus status = readLine(fd, &line);
        if (status == LineStatus::HungUp) {
            *signal = SIGHUP;
            return -1;
        }
        if (status == LineStatus::EndOfFile)
            return 0;
        // An empty answer keeps the text as it was.
        if (!line.empty()) {
            // Starts from an empty field, so that the answer replaces the old text instead of
            // being added to it.
            c.field.emplace("");
            c.field->Insert(line);
        }
    }
    const std::string prompt = "Button 0-" + std::to_string(count - 1) + " [" + std::to_string(c.defaultButton) + "]: ";
    for (;;) {
        writeAll(fd, prompt);
        const LineStatus status = readLine(fd, &line);
        if (status == LineStatus::HungUp) {
            *signal = SIGHUP;
            return -1;
        }
        // The end of input has to end the loop: reading again could give the same result for ever.
        if (status == LineStatus::EndOfFile)
            return 0;
        const int chosen = chosenButton(c, line);
        if (chosen >= 0)
            return chosen;
    }
}

bool lineModeTerminal(const char* term)
{
    return !term || !*term || strcmp(term, "dumb") == 0;
}

// --- the backend ---

// Wide characters need a UTF-8 character type; a locale left unset is taken as UTF-8.
bool setUpLocale()
{
    // setlocale() returns null if the environment names a locale that is not installed, and the
    // one in force before then stays. That case is treated like an unset locale.
    const char* chosen = setlocale(LC_CTYPE, "");
    if (!chosen || strcmp(chosen, "C") == 0 || strcmp(chosen, "POSIX") == 0) {
        if (strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
            setlocale(LC_CTYPE, "C.UTF-8");
    }
    // Asks for the character set really in force, whether or not the change above worked. False
    // makes the backend show '?' for non-ASCII characters.
    return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

class TerminalBackend : public wexel::Backend {
public:
    TerminalBackend(int fd, bool utf8) : fTty(fd), fFilter(!utf8) {}

    // The units are character cells, so a button is one row high and the spacing is one blank row.
    wexel::AlertMetrics Metrics() override
    {
        wexel::AlertMetrics m;
        m.padding = kPadX;
        m.spacing = 1;
        m.iconSize = kIconWidth;
        m.buttonHeight = 1;
        m.minButtonWidth = 0;
        m.textWidth = kPreferredTextWidth;
        return m;
    }

    // The text passes through the same filter and wrapping as when it is shown, so the measured
    // size is that of the shown text. The height is the number of lines.
    BSize TextSize(const char* text, float maxWidth) override
    {
        const auto lines = Wrap(fFilter.Safe(text ? text : "", true), static_cast<int>(maxWidth));
        BSize size;
        for (const std::string& line : lines)
            size.width = std::max(size.width, static_cast<float>(DisplayWidth(line)));
        size.height = static_cast<float>(lines.size());
        return size;
    }

    float ButtonWidth(const char* label) override
    {
        // The wider default decoration is counted for each label, as the call does not say which
        // button it is for. "OK" gives 2 + 3 + 3 = 8 cells.
        return static_cast<float>(DisplayWidth(fFilter.Safe(label ? label : "")) + DisplayWidth(kDefaultOpen) +
                                  DisplayWidth(kDefaultClose));
    }

    float FieldHeight() override { return 1; }

    BSize WorkArea() override
    {
        winsize size{};
        if (ioctl(fTty.Get(), TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
            size.ws_row = kFallbackRows;
            size.ws_col = kFallbackColumns;
        }
        // The margins are taken off on both sides, so the fallback of 80 by 24 gives 78 by 22.
        return {static_cast<float>(size.ws_col - 2 * kScreenMargin), static_cast<float>(size.ws_row - 2 * kScreenMargin)};
    }

    int32 Go(BAlert& alert) override
    {
        Content content = readContent(alert, fFilter);
        // The code after this relies on at least one button, for the focus as well as for the
        // prompt "Button 0-n".
        if (content.labels.empty())
            return -1;
        int signal = 0;
        int choice = -1;
        const char* term = getenv("TERM");
        bool shown = false;
        if (!lineModeTerminal(term)) {
            // The scope matters: leaving it restores the terminal, the signal actions and the
            // mask, and all of that has to happen before line mode prints or endBySignal() ends
            // the process.
            CursesAlert curses(fTty.Get(), content, fFilter);
            if (curses.Open(term)) {
                shown = true;
                choice = curses.Run(&signal);
            }
        }
        if (!shown)
            choice = runLineMode(fTty.Get(), content, fFilter, &signal);
        if (signal != 0)
            endBySignal(signal);
        // An unedited field leaves the control alone. An edited one is written back whichever
        // button was chosen, the cancelling one included.
        if (content.control && content.field->Edited())
            content.control->SetText(content.field->Bytes().c_str());
        return choice;
    }

private:
    UniqueFd fTty;
    TextFilter fFilter;
};

}  // namespace

std::unique_ptr<wexel::Backend> wexel::OpenTerminalBackend()
{
    // /dev/tty is the controlling terminal even when the standard streams are redirected. Without
    // one, as in a background service, the open fails and there is no terminal backend.
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    return std::make_unique<TerminalBackend>(fd, setUpLocale());
}
