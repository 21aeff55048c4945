// Text for a character terminal, with no terminal needed: making arbitrary
// bytes safe to write, measuring and wrapping them in cells, and editing a
// one-line field. Widths come from the C library's wcwidth(), so LC_CTYPE
// must name a UTF-8 locale (the terminal backend sees to it; tests set
// C.UTF-8).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wexel::tty {

// Returns valid UTF-8 that is safe to write to a terminal, whatever the
// input bytes are: C0 controls, DEL and the C1 controls become visible
// escapes (ESC -> "^[", DEL -> "^?", U+009B -> "\u009b"), as do the
// bidirectional overrides and isolates; invalid or overlong UTF-8 and
// surrogates become U+FFFD, one for each bad byte; characters the C library
// cannot print become U+FFFD too. With keepLayout, '\n' and '\t' pass
// through for Wrap() to lay out; otherwise they are escaped like the rest.
std::string Sanitise(std::string_view bytes, bool keepLayout = false);

// The number of cells that text from Sanitise() takes on one line.
int DisplayWidth(std::string_view text);

// Splits text from Sanitise(text, true) into lines of at most width cells:
// at '\n', else at the last space that fits, else between characters.
// A space that carries a combining mark is not a place to break. Tabs are
// expanded to the next multiple of 8 cells, or to the width on a line they
// begin. Spaces at a break are dropped. Never returns an empty vector; a
// character wider than width gets a line of its own.
std::vector<std::string> Wrap(std::string_view text, int width);

// The longest prefix of text from Sanitise() that fits in width cells,
// cut between characters (a combining mark stays with its base).
std::string_view FitPrefix(std::string_view text, int width);

// The text of a one-line field, edited by characters: a character is a
// base with the combining marks that follow it, or one invalid byte.
// The bytes of the text are kept as given; only what is inserted or deleted
// changes, so an untouched field gives its bytes back exactly.
class FieldText {
public:
    explicit FieldText(std::string_view bytes);

    const std::string& Bytes() const { return fBytes; }
    bool Edited() const { return fEdited; }
    // The cursor, as a byte offset that is always at a character boundary.
    size_t Cursor() const { return fCursor; }

    void Insert(std::string_view bytes);
    void Backspace();
    void Delete();
    bool Left();   // false when already at the start
    bool Right();  // false when already at the end
    void Home() { fCursor = 0; }
    void End() { fCursor = fBytes.size(); }
    void DeleteToStart();

    // What to show in a field width cells wide, scrolled so the cursor is
    // inside it: the visible text, already sanitised, and the cursor's cell
    // within it.
    struct View {
        std::string text;
        int cursorColumn = 0;
    };
    View Visible(int width);

private:
    size_t nextBoundary(size_t offset) const;
    size_t previousBoundary(size_t offset) const;
    // The boundary at or before offset: where the character holding it begins.
    size_t characterStart(size_t offset) const;
    // The cells that the bytes from one boundary to another take once sanitised.
    int shownWidth(size_t from, size_t to) const;

    std::string fBytes;
    size_t fCursor;
    size_t fScroll = 0;  // byte offset of the first visible character
    bool fEdited = false;
};

}  // namespace wexel::tty
