#include "wrap.h"

#include <algorithm>

#include "display_width.h"

namespace wexel::text {

namespace {

constexpr int kTabStop = 8;

}  // namespace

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
            const Character c = CharacterAt(text, i);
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

}  // namespace wexel::text
