// Reduces GTK's built-in Adwaita style sheet to the rules that can apply to
// the alert's windows, for a build step. A selector is kept when every
// compound in it could match one of the style nodes those windows are made
// of; a selector that cannot match any of them never changes a computed
// style, so dropping it keeps every style the same. Rules are kept in their
// order and whole, so the cascade between them is unchanged; at-rules (the
// named colours, the animations) are kept as they are.
//
// usage: wexel-theme-subset input.css output.css
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The node names and style classes of every node the alert's windows hold:
// the window, the layout and drawing area ("widget"), labels, buttons, the
// field, the scrolling text view with its scroll bars, and what GTK adds on
// its own to those (selections, the overwrite cursor, the touch text
// handles and their popover, the drag icon, the window's tiling states), and
// the title bar it draws where the compositor does not (its buttons, title
// and separator, the window's client-side decoration classes).
// clang-format off
const std::set<std::string, std::less<>> kNodeNames = {
    "*", "window", "decoration", "widget", "box", "label", "button", "entry", "selection", "block-cursor",
    "undershoot", "overshoot", "scrolledwindow", "junction", "textview", "text", "border", "scrollbar",
    "contents", "trough", "slider", "cursor-handle", "popover", "image", "headerbar", "separator",
};
// clang-format on
// clang-format off
const std::set<std::string, std::less<>> kClasses = {
    "background", "text-button", "suggested-action", "default", "frame", "view", "left", "right", "top",
    "bottom", "horizontal", "vertical", "popup", "dnd", "touch-selection", "magnifier", "insertion-cursor",
    "maximized", "fullscreen", "tiled", "tiled-top", "tiled-left", "tiled-right", "tiled-bottom",
    "titlebar", "default-decoration", "titlebutton", "close", "minimize", "maximize", "title", "subtitle",
    "csd", "solid-csd", "ssd",
};
// clang-format on

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Whether a compound (a node name and its classes, ids and pseudo-classes)
// could match a node of the alert. Pseudo-classes are states, and any
// state may come; an :not() is met by nodes without what it names.
bool compoundMayMatch(std::string_view compound)
{
    size_t i = 0;
    const auto readName = [&] {
        const size_t start = i;
        while (i < compound.size() && isNameChar(compound[i]))
            i++;
        return compound.substr(start, i - start);
    };
    if (i < compound.size() && compound[i] == '*') {
        i++;
    } else if (i < compound.size() && isNameChar(compound[i])) {
        if (!kNodeNames.contains(readName()))
            return false;
    }
    while (i < compound.size()) {
        const char c = compound[i++];
        if (c == '.') {
            if (!kClasses.contains(readName()))
                return false;
        } else if (c == '#') {
            return false;  // no node of the alert has a name of its own
        } else if (c == ':') {
            readName();
            if (i < compound.size() && compound[i] == '(') {
                int depth = 0;
                do {
                    if (compound[i] == '(')
                        depth++;
                    else if (compound[i] == ')')
                        depth--;
                    i++;
                } while (i < compound.size() && depth > 0);
            }
        } else {
            return false;  // not a selector this tool understands: leave it to the full theme
        }
    }
    return true;
}

bool selectorMayMatch(std::string_view selector)
{
    std::string compound;
    int depth = 0;
    for (const char c : selector) {
        if (depth == 0 && (isspace(static_cast<unsigned char>(c)) || c == '>' || c == '+' || c == '~')) {
            if (!compound.empty() && !compoundMayMatch(compound))
                return false;
            compound.clear();
            continue;
        }
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        compound += c;
    }
    return compound.empty() || compoundMayMatch(compound);
}

std::vector<std::string_view> splitSelectors(std::string_view list)
{
    std::vector<std::string_view> selectors;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < list.size(); i++) {
        depth += list[i] == '(' ? 1 : list[i] == ')' ? -1 : 0;
        if (depth == 0 && list[i] == ',') {
            selectors.push_back(trim(list.substr(start, i - start)));
            start = i + 1;
        }
    }
    selectors.push_back(trim(list.substr(start)));
    return selectors;
}

class Reader {
public:
    explicit Reader(std::string text) : fText(std::move(text)) {}

    bool AtEnd()
    {
        SkipSpaceAndComments();
        return fPos >= fText.size();
    }

    // Up to (not including) the first of the stop characters outside quotes.
    std::string_view Until(std::string_view stops)
    {
        const size_t start = fPos;
        while (fPos < fText.size() && stops.find(fText[fPos]) == std::string_view::npos) {
            if (fText[fPos] == '"' || fText[fPos] == '\'')
                SkipQuoted();
            else
                fPos++;
        }
        return std::string_view(fText).substr(start, fPos - start);
    }

    // A block from its opening brace through the matching closing brace.
    std::string_view Block()
    {
        const size_t start = fPos;
        int depth = 0;
        while (fPos < fText.size()) {
            const char c = fText[fPos];
            if (c == '"' || c == '\'') {
                SkipQuoted();
                continue;
            }
            fPos++;
            if (c == '{') {
                depth++;
            } else if (c == '}' && --depth == 0) {
                break;
            }
        }
        return std::string_view(fText).substr(start, fPos - start);
    }

    char Next() { return fPos < fText.size() ? fText[fPos++] : '\0'; }
    char Peek() const { return fPos < fText.size() ? fText[fPos] : '\0'; }

private:
    void SkipQuoted()
    {
        const char quote = fText[fPos++];
        while (fPos < fText.size() && fText[fPos] != quote)
            fPos += fText[fPos] == '\\' ? 2 : 1;
        fPos++;
    }

    void SkipSpaceAndComments()
    {
        for (;;) {
            while (fPos < fText.size() && isspace(static_cast<unsigned char>(fText[fPos])))
                fPos++;
            if (fText.compare(fPos, 2, "/*") != 0)
                return;
            const size_t end = fText.find("*/", fPos + 2);
            fPos = end == std::string::npos ? fText.size() : end + 2;
        }
    }

    std::string fText;
    size_t fPos = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: wexel-theme-subset input.css output.css\n";
        return 2;
    }
    std::ifstream input(argv[1], std::ios::binary);
    std::stringstream text;
    text << input.rdbuf();
    if (!input || text.str().empty()) {
        std::cerr << "wexel-theme-subset: cannot read " << argv[1] << "\n";
        return 1;
    }

    Reader reader(text.str());
    std::string out;
    size_t rules = 0;
    size_t kept = 0;
    while (!reader.AtEnd()) {
        const std::string_view prelude = reader.Until("{;");
        if (reader.Peek() == ';') {
            reader.Next();
            out.append(trim(prelude)).append(";\n");
            continue;
        }
        const std::string_view block = reader.Block();
        if (trim(prelude).starts_with('@')) {
            out.append(trim(prelude)).append(" ").append(block).append("\n");
            continue;
        }
        rules++;
        std::string selectors;
        for (const std::string_view selector : splitSelectors(prelude)) {
            if (!selectorMayMatch(selector))
                continue;
            selectors.append(selectors.empty() ? "" : ", ").append(selector);
        }
        if (selectors.empty())
            continue;
        kept++;
        out.append(selectors).append(" ").append(block).append("\n");
    }

    std::ofstream output(argv[2], std::ios::binary);
    output << out;
    output.close();
    if (!output) {
        std::cerr << "wexel-theme-subset: cannot write " << argv[2] << "\n";
        return 1;
    }
    std::printf("wexel-theme-subset: kept %zu of %zu rules, %zu bytes\n", kept, rules, out.size());
    return 0;
}
