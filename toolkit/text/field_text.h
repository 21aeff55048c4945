// The text of a one-line field and its editing, by characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wexel::text {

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
    // The cells that the bytes from one boundary to another take once sanitised.
    int shownWidth(size_t from, size_t to) const;

    std::string fBytes;
    size_t fCursor;
    size_t fScroll = 0;  // byte offset of the first visible character
    bool fEdited = false;
};

}  // namespace wexel::text
