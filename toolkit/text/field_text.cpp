#include "field_text.h"

#include <algorithm>

#include "display_width.h"
#include "sanitise.h"

namespace wexel::text {

FieldText::FieldText(std::string_view bytes) : fBytes(bytes), fCursor(fBytes.size()) {}

size_t FieldText::nextBoundary(size_t offset) const
{
    if (offset >= fBytes.size())
        return fBytes.size();
    return CharacterAt(fBytes, offset).end;
}

size_t FieldText::previousBoundary(size_t offset) const
{
    if (offset == 0 || fBytes.empty())
        return 0;
    return CharacterStart(fBytes, std::min(offset, fBytes.size()) - 1);
}

// Bytes on both sides of an edit can make one character (a mark typed before
// a base, the missing bytes of a sequence), so the cursor is moved out of it:
// past it after typing, before it after deleting.
void FieldText::Insert(std::string_view bytes)
{
    if (bytes.empty())
        return;
    fBytes.insert(fCursor, bytes);
    fCursor += bytes.size();
    const size_t start = CharacterStart(fBytes, fCursor);
    if (start != fCursor)
        fCursor = nextBoundary(start);
    fEdited = true;
}

void FieldText::Backspace()
{
    if (fCursor == 0)
        return;
    const size_t start = previousBoundary(fCursor);
    fBytes.erase(start, fCursor - start);
    fCursor = CharacterStart(fBytes, start);
    fEdited = true;
}

void FieldText::Delete()
{
    if (fCursor >= fBytes.size())
        return;
    fBytes.erase(fCursor, nextBoundary(fCursor) - fCursor);
    fCursor = CharacterStart(fBytes, fCursor);
    fEdited = true;
}

bool FieldText::Left()
{
    if (fCursor == 0)
        return false;
    fCursor = previousBoundary(fCursor);
    return true;
}

bool FieldText::Right()
{
    if (fCursor >= fBytes.size())
        return false;
    fCursor = nextBoundary(fCursor);
    return true;
}

void FieldText::DeleteToStart()
{
    if (fCursor == 0)
        return;
    fBytes.erase(0, fCursor);
    fCursor = 0;
    fEdited = true;
}

int FieldText::shownWidth(size_t from, size_t to) const
{
    // Each character is shown as Sanitise() makes it, which may be wider than the bytes suggest.
    return DisplayWidth(Sanitise(std::string_view(fBytes).substr(from, to - from)));
}

// Only the characters near the cursor are measured, so a long text costs no
// more to show than a short one.
FieldText::View FieldText::Visible(int width)
{
    if (width < 1)
        width = 1;
    // An edit can have made the first visible character part of an earlier one.
    fScroll = fScroll > fBytes.size() ? 0 : CharacterStart(fBytes, fScroll);
    if (fCursor < fScroll)
        fScroll = fCursor;
    // The cursor takes a cell of its own at the end of the text. Counting back
    // from the cursor finds the earliest start that keeps it in view.
    int beforeCursor = 0;
    size_t start = fCursor;
    while (start > fScroll) {
        const size_t earlier = previousBoundary(start);
        const int w = shownWidth(earlier, start);
        if (beforeCursor + w + 1 > width)
            break;
        beforeCursor += w;
        start = earlier;
    }
    fScroll = start;
    // When the end of the text is in view, as much before it is shown as fits.
    int toEnd = beforeCursor;
    for (size_t i = fCursor; i < fBytes.size() && toEnd + 1 <= width;) {
        const size_t next = nextBoundary(i);
        toEnd += shownWidth(i, next);
        i = next;
    }
    while (fScroll > 0 && toEnd + 1 <= width) {
        const size_t earlier = previousBoundary(fScroll);
        const int w = shownWidth(earlier, fScroll);
        if (toEnd + w + 1 > width)
            break;
        toEnd += w;
        beforeCursor += w;
        fScroll = earlier;
    }

    View view;
    view.cursorColumn = beforeCursor;
    int used = 0;
    for (size_t i = fScroll; i < fBytes.size();) {
        const size_t next = nextBoundary(i);
        const std::string shown = Sanitise(std::string_view(fBytes).substr(i, next - i));
        const int w = DisplayWidth(shown);
        if (used + w > width)
            break;
        view.text += shown;
        used += w;
        i = next;
    }
    return view;
}

}  // namespace wexel::text
