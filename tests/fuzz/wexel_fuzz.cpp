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
    return 0;
}
