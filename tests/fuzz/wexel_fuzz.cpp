// Fuzz target: an argument vector and a scripted answer, run through the
// parser and then through the whole program in this process, against the
// scripted display. Every broken rule aborts, which the fuzzer reports.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "test_support.h"

#include <clocale>

#include "text/display_width.h"
#include "text/field_text.h"
#include "text/sanitise.h"
#include "text/utf8.h"
#include "text/wrap.h"

namespace {

#define FUZZ_CHECK(expr) ((expr) ? void(0) : fail(#expr, __LINE__))

[[noreturn]] void fail(const char* what, int line)
{
    fprintf(stderr, "wexel_fuzz.cpp:%d: broken: %s\n", line, what);
    abort();
}

// An argument vector as the kernel hands one over, but with every string and
// the pointer array in a heap block of its exact size, so that the address
// sanitizer catches a read past any of them.
class HeapArgv {
public:
    explicit HeapArgv(const std::vector<std::string>& args)
    {
        fArgc = static_cast<int>(args.size()) + 1;
        fArgv = static_cast<char**>(malloc(sizeof(char*) * (args.size() + 2)));
        fArgv[0] = strdup("wexel");
        for (size_t i = 0; i < args.size(); i++) {
            fArgv[i + 1] = static_cast<char*>(malloc(args[i].size() + 1));
            memcpy(fArgv[i + 1], args[i].c_str(), args[i].size() + 1);
        }
        fArgv[fArgc] = nullptr;
    }
    ~HeapArgv()
    {
        for (int i = 0; i < fArgc; i++)
            free(fArgv[i]);
        free(fArgv);
    }
    HeapArgv(const HeapArgv&) = delete;
    HeapArgv& operator=(const HeapArgv&) = delete;

    int argc() const { return fArgc; }
    char** argv() const { return fArgv; }

private:
    int fArgc = 0;
    char** fArgv = nullptr;
};

bool same(const char* a, const char* b)
{
    return (a == nullptr) == (b == nullptr) && (a == nullptr || strcmp(a, b) == 0);
}

void checkRecord(const Arguments& record)
{
    FUZZ_CHECK(record.Received());
    if (record.Good()) {
        FUZZ_CHECK(record.Text() != nullptr);
        FUZZ_CHECK(record.ButtonZero() != nullptr);
    }
    FUZZ_CHECK(record.ButtonTwo() == nullptr || record.ButtonOne() != nullptr);
    FUZZ_CHECK(!record.HasTextControl() || record.TextControlDefaultText() != nullptr);
    FUZZ_CHECK(record.ChoiceText() == nullptr);
    FUZZ_CHECK(record.TextControlReturnString() == nullptr);
}

// Catches what the program writes to stdout, in memory and without a child.
// The fuzzer itself reports on stderr, which stays as it is.
class StdoutCapture {
public:
    StdoutCapture()
    {
        fFile = memfd_create("wexel-fuzz-stdout", 0);
        fSaved = dup(STDOUT_FILENO);
        FUZZ_CHECK(fFile != -1 && fSaved != -1);
    }

    void Begin()
    {
        fflush(stdout);
        FUZZ_CHECK(ftruncate(fFile, 0) == 0 && lseek(fFile, 0, SEEK_SET) == 0);
        FUZZ_CHECK(dup2(fFile, STDOUT_FILENO) == STDOUT_FILENO);
    }

    std::string End()
    {
        fflush(stdout);
        FUZZ_CHECK(dup2(fSaved, STDOUT_FILENO) == STDOUT_FILENO);
        const off_t length = lseek(fFile, 0, SEEK_END);
        FUZZ_CHECK(length >= 0);
        std::string data(static_cast<size_t>(length), '\0');
        FUZZ_CHECK(pread(fFile, data.data(), data.size(), 0) == length);
        return data;
    }

private:
    int fFile = -1;
    int fSaved = -1;
};

// The whole program in this process: its record is the global one, so it is
// given fresh start values before and its strings are freed after.
void checkProgram(const fuzz_input::Case& c, const Arguments& parsed)
{
    static StdoutCapture capture;

    const char* const labels[] = {parsed.ButtonZero(), parsed.ButtonOne(), parsed.ButtonTwo()};
    const int32 buttons = parsed.ButtonTwo() ? 3 : parsed.ButtonOne() ? 2 : 1;
    const int32 press = c.press % buttons;

    testing_support::ResetArguments();
    scripted::script = {};
    scripted::script.press = press;
    scripted::script.typed = c.typed;
    scripted::record = {};

    HeapArgv argv(c.args);
    capture.Begin();
    const int status = wexel_main(argv.argc(), argv.argv());
    const std::string out = capture.End();

    FUZZ_CHECK(status == press);
    FUZZ_CHECK(scripted::record.shown);
    FUZZ_CHECK(scripted::record.text == parsed.Text());
    FUZZ_CHECK(scripted::record.labels.size() == static_cast<size_t>(buttons));
    for (int32 i = 0; i < buttons; i++)
        FUZZ_CHECK(scripted::record.labels[static_cast<size_t>(i)] == labels[i]);
    FUZZ_CHECK(scripted::record.fieldText.has_value() == parsed.HasTextControl());
    if (parsed.HasTextControl())
        FUZZ_CHECK(*scripted::record.fieldText == parsed.TextControlDefaultText());

    std::string expected = labels[press];
    if (parsed.HasTextControl())
        expected += "\t" + c.typed.value_or(parsed.TextControlDefaultText());
    expected += "\n";
    FUZZ_CHECK(out == expected);

    // The program leaves its application object to the end of the process.
    delete be_app;
    testing_support::ResetArguments();
    scripted::script = {};
    scripted::record = {};
}

// Decodes UTF-8 strictly (no overlong forms, surrogates or code points past
// U+10FFFF) and checks each code point; false at the first bad byte.
template <typename Accept>
bool eachCodePoint(std::string_view s, Accept accept)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
        const unsigned char lead = byte(i);
        size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
        if (length == 0 || i + length > s.size())
            return false;
        char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; k++) {
            if ((byte(i + k) & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (byte(i + k) & 0x3F);
        }
        const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < shortest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF || !accept(cp))
            return false;
        i += length;
    }
    return true;
}

// Nothing that a terminal would act on: no C0 or C1 control, no DEL, no
// bidirectional override or isolate; with layout, newlines and tabs.
bool terminalSafe(std::string_view s, bool layout)
{
    return eachCodePoint(s, [layout](char32_t cp) {
        if (layout && (cp == '\n' || cp == '\t'))
            return true;
        return cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F) && !(cp >= 0x202A && cp <= 0x202E) &&
            !(cp >= 0x2066 && cp <= 0x2069);
    });
}

// No character is wider than two cells, so a line over the width holds one.
constexpr int kWidestCharacter = 2;

void checkTerminalText(const std::string& bytes, int width)
{
    const std::string shown = wexel::text::Sanitise(bytes);
    FUZZ_CHECK(terminalSafe(shown, false));
    FUZZ_CHECK(wexel::text::DisplayWidth(shown) >= 0);

    const std::string laidOut = wexel::text::Sanitise(bytes, true);
    FUZZ_CHECK(terminalSafe(laidOut, true));
    const std::vector<std::string> lines = wexel::text::Wrap(laidOut, width);
    FUZZ_CHECK(!lines.empty());
    for (const std::string& line : lines) {
        FUZZ_CHECK(terminalSafe(line, false));
        FUZZ_CHECK(wexel::text::DisplayWidth(line) <= std::max(width, kWidestCharacter));
    }

    for (const char c : wexel::text::AsciiOnly(shown))
        FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80 && c >= 0x20);

    // A boundary is where decoding from the start lands, at or before the offset.
    const size_t offset = bytes.empty() ? 0 : static_cast<size_t>(width) % bytes.size();
    size_t landed = 0;
    while (landed < bytes.size() && landed + wexel::text::DecodeAt(bytes, landed).length <= offset)
        landed += wexel::text::DecodeAt(bytes, landed).length;
    FUZZ_CHECK(wexel::text::CodePointStart(bytes, offset) == landed);
    FUZZ_CHECK(wexel::text::CharacterStart(bytes, offset) <= wexel::text::CodePointStart(bytes, offset));

    const std::string_view prefix = wexel::text::FitPrefix(shown, width);
    FUZZ_CHECK(shown.compare(0, prefix.size(), prefix) == 0);
    FUZZ_CHECK(wexel::text::DisplayWidth(prefix) <= width);

    wexel::text::FieldText field(bytes);
    const wexel::text::FieldText::View view = field.Visible(width);
    FUZZ_CHECK(terminalSafe(view.text, false));
    FUZZ_CHECK(view.cursorColumn >= 0 && view.cursorColumn <= width);
    FUZZ_CHECK(field.Bytes() == bytes);
}

// The field edited the way a person might: keys chosen by the typed text's bytes.
void checkFieldEditing(const std::string& start, const std::string& keys, int width)
{
    wexel::text::FieldText field(start);
    for (const char key : keys) {
        switch (static_cast<unsigned char>(key) % 8) {
        case 0: field.Left(); break;
        case 1: field.Right(); break;
        case 2: field.Backspace(); break;
        case 3: field.Delete(); break;
        case 4: field.Home(); break;
        case 5: field.End(); break;
        case 6: field.DeleteToStart(); break;
        default: field.Insert(std::string_view(&key, 1)); break;
        }
        FUZZ_CHECK(field.Cursor() <= field.Bytes().size());
        const wexel::text::FieldText::View view = field.Visible(width);
        FUZZ_CHECK(terminalSafe(view.text, false));
        FUZZ_CHECK(view.cursorColumn >= 0 && view.cursorColumn <= width);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz_input::Case c = fuzz_input::Decode(data, size);
    HeapArgv argv(c.args);

    Arguments parsed;
    parsed.ArgvReceived(argv.argc(), argv.argv());
    checkRecord(parsed);

    // The global record must come out the same from the same vector.
    testing_support::ResetArguments();
    arguments.ArgvReceived(argv.argc(), argv.argv());
    FUZZ_CHECK(arguments.Good() == parsed.Good());
    FUZZ_CHECK(same(arguments.Text(), parsed.Text()));
    FUZZ_CHECK(same(arguments.TextControlDefaultText(), parsed.TextControlDefaultText()));
    testing_support::ResetArguments();

    if (parsed.Good())
        checkProgram(c, parsed);

    // Widths come from the C library, which needs a UTF-8 locale.
    static const bool locale = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    FUZZ_CHECK(locale);
    for (const std::string& arg : c.args)
        checkTerminalText(arg, c.width);
    if (c.typed)
        checkFieldEditing(c.args.empty() ? std::string() : c.args.back(), *c.typed, c.width);
    return 0;
}
