/*
 * Expands terminfo capability strings. Expand() first takes out the padding marks, then a Machine
 * walks the string once, copying plain characters to fOut and carrying out each % code on a stack
 * of values. Each call has its own stack, parameters and lowercase variables, while the uppercase
 * variables in gStatic last from call to call and are shared without a lock. Malformed input
 * throws no error: missing values count as 0 and unknown codes write nothing themselves.
 */
#include "parameters.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace wexel::tty {

namespace {

constexpr size_t kParameters = 9;
constexpr size_t kVariables = 26;
// ncurses' stack is this deep; a push past it is dropped.
constexpr size_t kStackDepth = 20;
// A field wider than this is cut to it: no terminal asks for one.
constexpr int kMaxFieldWidth = 64;
constexpr int kDecimal = 10;

// A default Value is the number 0, which is what a parameter not given, a variable not set and a
// pop from an empty stack all yield.
struct Value {
    bool isText = false;
    int number = 0;
    std::string text;
};

class Machine {
public:
    explicit Machine(std::initializer_list<int> parameters)
    {
        size_t i = 0;
        for (const int p : parameters) {
            // Parameters past the ninth are dropped, as %p has a single digit to name them.
            if (i < kParameters)
                fParameters[i++].number = p;
        }
    }

    std::string Run(std::string_view s);

private:
    void push(Value v)
    {
        if (fStack.size() < kStackDepth)
            fStack.push_back(std::move(v));
    }
    void push(int n) { push(Value{false, n, {}}); }
    Value pop()
    {
        if (fStack.empty())
            return {};
        Value v = std::move(fStack.back());
        fStack.pop_back();
        return v;
    }
    int popNumber()
    {
        const Value v = pop();
        return v.isText ? 0 : v.number;
    }
    void format(std::string_view options, char conversion);
    void binary(char op);
    // Past the %e or %; that ends the branch at i, at this nesting; with
    // elseToo, a %e ends it as well as a %;.
    size_t skip(std::string_view s, size_t i, bool elseToo) const;

    std::array<Value, kParameters> fParameters{};
    std::array<Value, kVariables> fDynamic{};
    std::vector<Value> fStack;
    std::string fOut;
};

// Fixed for the whole process, as ncurses keeps them.
std::array<Value, kVariables> gStatic{};

// Builds a new printf format from the options instead of passing them on, so that it holds nothing
// but known flags, bounded numbers and one conversion, and takes exactly one argument.
void Machine::format(std::string_view options, char conversion)
{
    // options holds only flags, digits and a dot; the field is bounded.
    std::string f = "%";
    int width = 0, precision = 0;
    bool inPrecision = false;
    for (const char c : options) {
        // Only a zero ahead of the width is a flag: "02" gives the flag and width 2, while "10"
        // gives width 10.
        if (c == '0' && width == 0 && !inPrecision) {
            f += c;  // pads with zeros
        } else if (isdigit(static_cast<unsigned char>(c))) {
            int& n = inPrecision ? precision : width;
            // Cut at each digit, so the product stays below 650 and a long run of digits cannot
            // overflow: "999" goes 9, 64, 64.
            n = std::min(n * kDecimal + (c - '0'), kMaxFieldWidth);
        } else if (c == '.') {
            inPrecision = true;
        } else if (c == '-' || c == '+' || c == '#' || c == ' ') {
            f += c;
        }
    }
    if (width > 0)
        f += std::to_string(width);
    if (inPrecision)
        f += "." + std::to_string(precision);
    char buffer[2 * kMaxFieldWidth + 2];
    if (conversion == 's') {
        const Value v = pop();
        const std::string text = v.isText ? v.text : std::to_string(v.number);
        f += 's';
        snprintf(buffer, sizeof buffer, f.c_str(), text.substr(0, kMaxFieldWidth).c_str());
    } else {
        f += conversion;
        snprintf(buffer, sizeof buffer, f.c_str(), popNumber());
    }
    fOut += buffer;
}

void Machine::binary(char op)
{
    // The operand pushed last comes off first, so b is the right-hand one: 10 and then 3 with %-
    // gives 7.
    const int b = popNumber(), a = popNumber();
    switch (op) {
    // Computed as unsigned, where overflow wraps; in a signed int it would be undefined.
    case '+': push(static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b))); break;
    case '-': push(static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b))); break;
    case '*': push(static_cast<int>(static_cast<unsigned>(a) * static_cast<unsigned>(b))); break;
    // Division by zero, and INT_MIN by -1, whose result does not fit an int, can stop the process.
    // Both give 0 here.
    case '/': push(b != 0 && !(b == -1 && a == INT_MIN) ? a / b : 0); break;
    case 'm': push(b != 0 && !(b == -1 && a == INT_MIN) ? a % b : 0); break;
    case '&': push(a & b); break;
    case '|': push(a | b); break;
    case '^': push(a ^ b); break;
    case '=': push(a == b); break;
    case '>': push(a > b); break;
    case '<': push(a < b); break;
    case 'A': push(a && b); break;
    case 'O': push(a || b); break;
    default: break;
    }
}

// Returns the index just after the code that ends the branch, or the end of the string when there
// is none, which also ends Run(). Each %? met on the way raises depth, so the %e and %; of an
// inner conditional are passed over.
size_t Machine::skip(std::string_view s, size_t i, bool elseToo) const
{
    int depth = 0;
    while (i < s.size()) {
        if (s[i] != '%' || i + 1 >= s.size()) {
            i++;
            continue;
        }
        const char c = s[i + 1];
        // Steps over both characters, so that the second '%' of a "%%" is not taken for the start
        // of another code.
        i += 2;
        if (c == '?') {
            depth++;
        } else if (c == ';') {
            if (depth == 0)
                return i;
            depth--;
        } else if (c == 'e' && elseToo && depth == 0) {
            return i;
        }
    }
    return i;
}

std::string Machine::Run(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i++];
        if (c != '%') {
            fOut += c;
            continue;
        }
        if (i >= s.size())
            break;
        char code = s[i++];
        switch (code) {
        case '%': fOut += '%'; break;
        case 'c': {
            const int n = popNumber();
            // ncurses sends a zero as 0200, which the terminal reads as one.
            fOut += n == 0 ? '\200' : static_cast<char>(n);
            break;
        }
        case 'p':
            if (i < s.size() && s[i] >= '1' && s[i] <= '9')
                push(fParameters[static_cast<size_t>(s[i] - '1')]);
            // Passes the digit even when it names no parameter, or it would be copied to the
            // output.
            i++;
            break;
        case 'P':
        case 'g':
            if (i < s.size()) {
                const char name = s[i++];
                Value* slot = nullptr;
                if (name >= 'a' && name <= 'z')
                    slot = &fDynamic[static_cast<size_t>(name - 'a')];
                else if (name >= 'A' && name <= 'Z')
                    slot = &gStatic[static_cast<size_t>(name - 'A')];
                // With a name that is not a letter, neither code touches the stack.
                if (slot && code == 'P')
                    *slot = pop();
                else if (slot)
                    push(*slot);
            }
            break;
        case '\'':
            // %'A' pushes 65. The character is pushed as unsigned, so one above 127 does not turn
            // negative.
            if (i + 1 < s.size() && s[i + 1] == '\'') {
                push(static_cast<unsigned char>(s[i]));
                i += 2;
            }
            break;
        case '{': {
            // A number too long for an int wraps, as ncurses' does.
            unsigned n = 0;
            while (i < s.size() && isdigit(static_cast<unsigned char>(s[i])))
                n = n * kDecimal + static_cast<unsigned>(s[i++] - '0');
            if (i < s.size() && s[i] == '}')
                i++;
            push(static_cast<int>(n));
            break;
        }
        case 'l': {
            const Value v = pop();
            push(static_cast<int>(v.isText ? v.text.size() : 0));
            break;
        }
        case '!': push(!popNumber()); break;
        case '~': push(~popNumber()); break;
        case 'i':
            // For terminals that count rows and columns from 1. It affects only parameters pushed
            // after it: "%i%p1%d;%p2%d" with 4 and 9 gives "5;10".
            for (size_t p = 0; p < 2; p++)
                fParameters[p].number = static_cast<int>(static_cast<unsigned>(fParameters[p].number) + 1);
            break;
        // Nothing to do when run; the mark matters to skip(), which counts it.
        case '?': break;
        case 't':
            // A false condition goes on after the matching %e, or after %; when there is no else
            // part.
            if (!popNumber())
                i = skip(s, i, true);
            break;
        // Reached by running to the end of a branch that was taken, so everything up to the
        // matching %; is passed over, further %e branches included.
        case 'e': i = skip(s, i, false); break;
        case ';': break;
        default:
            // Tested before the printf fields, so %- and %+ are arithmetic. A field that starts
            // with one of these flags needs the colon, as in "%:-5d".
            if (std::string_view("+-*/m&|^=><AO").find(code) != std::string_view::npos) {
                binary(code);
                break;
            }
            // A printf-style field: %[[:]flags][width[.precision]][doxXs].
            {
                // Without a colon, code is already the field's first character, so the field
                // starts one back. "%03d" with 7 on the stack gives "007", and "%d" has no
                // options.
                const size_t from = code == ':' ? i : i - 1;
                size_t end = from;
                while (end < s.size() && std::string_view("-+# .0123456789").find(s[end]) != std::string_view::npos)
                    end++;
                // When no conversion follows, i stays just after code, and the rest is copied as
                // plain text.
                if (end < s.size() && std::string_view("doxXs").find(s[end]) != std::string_view::npos) {
                    format(s.substr(from, end - from), s[end]);
                    i = end + 1;
                }
            }
            break;
        }
    }
    return fOut;
}

}  // namespace

std::string WithoutPadding(std::string_view capability)
{
    std::string out;
    for (size_t i = 0; i < capability.size();) {
        if (capability.compare(i, 2, "$<") == 0) {
            size_t end = i + 2;
            while (end < capability.size() &&
                   (isdigit(static_cast<unsigned char>(capability[end])) || capability[end] == '.' ||
                    capability[end] == '*' || capability[end] == '/'))
                end++;
            if (end < capability.size() && capability[end] == '>' && end > i + 2) {
                i = end + 1;
                continue;
            }
        }
        out += capability[i++];
    }
    return out;
}

// The padding goes first, so the Machine never copies a delay mark from the capability to its
// output.
std::string Expand(std::string_view capability, std::initializer_list<int> parameters)
{
    return Machine(parameters).Run(WithoutPadding(capability));
}

}  // namespace wexel::tty
