#include "terminal_text.h"

#include <algorithm>
#include <cwchar>

namespace wexel::tty {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kFirstC1 = 0x80;
constexpr char32_t kLastC1 = 0x9F;
constexpr char32_t kCaretOffset = 0x40;  // ^A is 0x01 + 0x40
constexpr int kTabStop = 8;

struct Decoded {
    char32_t cp;
    size_t length;
    bool valid;
};

bool continuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return b >= low && b <= high;
}

// One code point, or one bad byte; never reads past the end.
Decoded decode(std::string_view s, size_t i)
{
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    const size_t left = s.size() - i;
    if (b < 0x80)
        return {b, 1, true};
    size_t length = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        cp = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0;  // overlong
        else if (b == 0xED)
            high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        cp = b & 0x07;
        if (b == 0xF0)
            low = 0x90;  // overlong
        else if (b == 0xF4)
            high = 0x8F;  // past U+10FFFF
    } else {
        return {kReplacement, 1, false};
    }
    if (left < length || !continuation(at(i + 1), low, high))
        return {kReplacement, 1, false};
    for (size_t k = 1; k < length; k++) {
        if (!continuation(at(i + k)))
            return {kReplacement, 1, false};
        cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    return {cp, length, true};
}

void append(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Characters that reorder or hide what follows them on a terminal that does
// bidirectional layout.
bool bidiControl(char32_t cp)
{
    return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void appendHexEscape(std::string& out, char32_t cp)
{
    static const char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(cp >> shift) & 0xF];
}

int cellWidth(char32_t cp)
{
    const int width = wcwidth(static_cast<wchar_t>(cp));
    return width < 0 ? 1 : width;
}

// A base code point and the zero-width code points after it, in text that
// Sanitise() made.
struct Character {
    size_t begin;
    size_t end;
    int width;
};

// Whether the code point at i joins the character before it.
bool combines(std::string_view text, size_t i)
{
    const Decoded d = decode(text, i);
    return d.valid && d.cp >= 0x20 && wcwidth(static_cast<wchar_t>(d.cp)) == 0;
}

Character characterAt(std::string_view text, size_t i)
{
    const Decoded first = decode(text, i);
    Character c{i, i + first.length, cellWidth(first.cp)};
    while (c.end < text.size() && combines(text, c.end))
        c.end += decode(text, c.end).length;
    return c;
}

constexpr size_t kLongestSequence = 4;

// Where the code point holding offset begins, as decoding from the start
// would find it. A byte that is not a continuation byte always begins one,
// so the answer is never more than a sequence's length back.
size_t codePointStart(std::string_view text, size_t offset)
{
    for (size_t back = 0; back < kLongestSequence && back <= offset; back++) {
        const size_t lead = offset - back;
        if (!continuation(static_cast<unsigned char>(text[lead])))
            return lead + decode(text, lead).length > offset ? lead : offset;
    }
    return offset;
}

}  // namespace

std::string Sanitise(std::string_view bytes, bool keepLayout)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const Decoded d = decode(bytes, i);
        i += d.length;
        if (!d.valid) {
            append(out, kReplacement);
        } else if (keepLayout && (d.cp == '\n' || d.cp == '\t')) {
            out += static_cast<char>(d.cp);
        } else if (d.cp < 0x20) {
            out += '^';
            out += static_cast<char>(d.cp + kCaretOffset);
        } else if (d.cp == kDelete) {
            out += "^?";
        } else if ((d.cp >= kFirstC1 && d.cp <= kLastC1) || bidiControl(d.cp)) {
            appendHexEscape(out, d.cp);
        } else if (d.cp >= 0x80 && wcwidth(static_cast<wchar_t>(d.cp)) < 0) {
            append(out, kReplacement);
        } else {
            append(out, d.cp);
        }
    }
    return out;
}

int DisplayWidth(std::string_view text)
{
    int width = 0;
    for (size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        // A zero-width character at the very start still takes no cell.
        width += cellWidth(d.cp);
        i += d.length;
    }
    return width;
}

std::string_view FitPrefix(std::string_view text, int width)
{
    int used = 0;
    size_t end = 0;
    while (end < text.size()) {
        const Character c = characterAt(text, end);
        if (used + c.width > width)
            break;
        used += c.width;
        end = c.end;
    }
    return text.substr(0, end);
}

std::vector<std::string> Wrap(std::string_view text, int width)
{
    if (width < 1)
        width = 1;
    std::vector<std::string> lines;
    std::string line;
    int lineWidth = 0;
    // Where the last space of the line is, so a word that overflows can move down whole.
    size_t spaceAt = std::string::npos;
    // Spaces that a line break falls into are dropped, however many there are.
    bool atBreak = false;

    const auto trimmedEnd = [](std::string& s) {
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
    };
    // What moves down comes from after the line's last space, so it holds none.
    const auto breakLine = [&](std::string rest) {
        lines.push_back(std::move(line));
        line = std::move(rest);
        lineWidth = DisplayWidth(line);
        spaceAt = std::string::npos;
        atBreak = line.empty();
    };

    size_t i = 0;
    while (i <= text.size()) {
        if (i == text.size() || text[i] == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            lineWidth = 0;
            spaceAt = std::string::npos;
            atBreak = false;
            i++;
            continue;
        }
        std::string piece;
        int pieceWidth;
        // A space with a combining mark on it is a character to show, not a place to break.
        bool blank = true;
        if (text[i] == '\t') {
            pieceWidth = kTabStop - lineWidth % kTabStop;
            // A tab cannot break the line it begins, so there it stops at the width.
            if (line.empty())
                pieceWidth = std::min(pieceWidth, width);
            piece.assign(static_cast<size_t>(pieceWidth), ' ');
            i++;
        } else {
            const Character c = characterAt(text, i);
            piece = text.substr(c.begin, c.end - c.begin);
            pieceWidth = c.width;
            blank = piece == " ";
            i = c.end;
        }

        if (blank && atBreak)
            continue;
        atBreak = false;
        if (lineWidth + pieceWidth > width && !line.empty()) {
            if (blank) {
                trimmedEnd(line);
                breakLine({});
                continue;
            }
            // After spaces that begin a line, the word can be too long to move down with the piece.
            std::string rest = spaceAt == std::string::npos ? std::string() : line.substr(spaceAt + 1);
            if (spaceAt != std::string::npos && DisplayWidth(rest) + pieceWidth <= width) {
                line.resize(spaceAt);
                trimmedEnd(line);
                breakLine(std::move(rest));
            } else {
                breakLine({});
            }
        }
        if (blank)
            spaceAt = line.size() + piece.size() - 1;
        line += piece;
        lineWidth += pieceWidth;
        atBreak = false;
    }
    return lines;
}

FieldText::FieldText(std::string_view bytes) : fBytes(bytes), fCursor(fBytes.size()) {}

size_t FieldText::nextBoundary(size_t offset) const
{
    if (offset >= fBytes.size())
        return fBytes.size();
    return characterAt(fBytes, offset).end;
}

// A character begins at the start of the text and at every code point that
// does not combine, so boundaries are found near the offset, never by
// walking from the start.
size_t FieldText::previousBoundary(size_t offset) const
{
    if (offset == 0 || fBytes.empty())
        return 0;
    return characterStart(std::min(offset, fBytes.size()) - 1);
}

size_t FieldText::characterStart(size_t offset) const
{
    if (offset >= fBytes.size())
        return fBytes.size();
    size_t start = codePointStart(fBytes, offset);
    while (start > 0 && combines(fBytes, start))
        start = codePointStart(fBytes, start - 1);
    return start;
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
    const size_t start = characterStart(fCursor);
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
    fCursor = characterStart(start);
    fEdited = true;
}

void FieldText::Delete()
{
    if (fCursor >= fBytes.size())
        return;
    fBytes.erase(fCursor, nextBoundary(fCursor) - fCursor);
    fCursor = characterStart(fCursor);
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
    fScroll = fScroll > fBytes.size() ? 0 : characterStart(fScroll);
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

}  // namespace wexel::tty
