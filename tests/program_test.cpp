#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "test_support.h"

using testing_support::RunCommand;

namespace {

struct CommandCase {
    const char* name;
    std::vector<std::string> args;
    scripted::Script answer;
    std::string out;
    int status;
    bool usage = false;  // the usage text on stderr, else nothing
};

// Cases are named by their name, not by their bytes.
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandTest, ResultLineAndStatus)
{
    const CommandCase& c = GetParam();
    const testing_support::Outcome outcome = RunCommand(c.args, c.answer);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.usage ? std::string(kUsageText) : std::string());
}

// clang-format off
const CommandCase kCommandCases[] = {
    {"NoArguments", {}, {}, "", 126, true},
    {"Rejected", {"--help"}, {}, "", 126, true},
    {"MessageAloneIsOK", {"hi"}, {}, "OK\n", 0},
    {"TypicalRun", {"--warning", "Disk almost full", "Ignore", "Clean"}, scripted::Press(1), "Clean\n", 1},
    {"ThirdButton", {"hi", "a", "b", "c"}, scripted::Press(2), "c\n", 2},
    {"LabelBytesUnchanged", {"hi", "a\tb\nc"}, {}, "a\tb\nc\n", 0},
    {"EmptyFieldUntouched", {"--textcontrol", "", "hi", "a", "b"}, {}, "a\t\n", 0},
    {"DefaultTextUntouched", {"--textcontrol", "/var/tmp", "hi", "a", "b"}, scripted::Press(1), "b\t/var/tmp\n", 1},
    {"TypedText", {"--textcontrol", "/var/tmp", "hi", "a", "b"}, scripted::Typed(1, "bluewhales"),
     "b\tbluewhales\n", 1},
    {"TypedMultibyte", {"--textcontrol", "", "hi"}, scripted::Typed(0, "h\xc3\xa9llo \xe2\x9c\x93 \xe6\x97\xa5"),
     "OK\th\xc3\xa9llo \xe2\x9c\x93 \xe6\x97\xa5\n", 0},
    {"NoDisplay", {"hi"}, scripted::NoDisplay(), "", 127},
    {"DisplayLost", {"hi"}, scripted::Press(scripted::kDisplayLost), "", 127},
    {"DisplayLostWithField", {"--textcontrol", "x", "hi", "a", "b"}, scripted::Press(scripted::kDisplayLost), "", 127},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Command, CommandTest, testing::ValuesIn(kCommandCases),
                         [](const testing::TestParamInfo<CommandCase>& param) {
                             return std::string(param.param.name);
                         });

// An alert that reports no button's index must not be taken for an answer,
// in release builds too.
TEST(Command, IndexOutOfRangeAborts)
{
    const testing_support::Outcome outcome = RunCommand({"hi", "a", "b", "c"}, scripted::Press(3));
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("but >= 0 && but <= 2"), std::string::npos) << outcome.err;
}

// The shell sees the signal itself, and no result line.
TEST(Command, EndedBySignal)
{
    const testing_support::Outcome outcome = RunCommand({"hi", "a", "b"}, scripted::EndedBy(SIGTERM));
    EXPECT_EQ(outcome.signal, SIGTERM);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
}

// A result line written to a pipe whose reader is gone: nobody is left to
// miss the label.
TEST(CommandDeathTest, BrokenPipeKeepsTheButtonsIndex)
{
    EXPECT_EXIT(
        {
            int ends[2];
            if (pipe(ends) != 0)
                _exit(100);
            close(ends[0]);
            dup2(ends[1], STDOUT_FILENO);
            testing_support::ResetArguments();
            scripted::script = scripted::Press(1);
            testing_support::Argv argv({"hi", "a", "b"});
            exit(wexel_main(argv.argc(), argv.argv()));
        },
        testing::ExitedWithCode(1), "^$");
}

// A result line that cannot be written: the status still gives the button,
// and one line on stderr says why the label is missing.
TEST(CommandDeathTest, FullDiskKeepsTheButtonsIndexAndSaysWhy)
{
    EXPECT_EXIT(
        {
            const int full = open("/dev/full", O_WRONLY);
            if (full < 0 || dup2(full, STDOUT_FILENO) < 0)
                _exit(100);
            testing_support::ResetArguments();
            scripted::script = scripted::Press(1);
            testing_support::Argv argv({"Saved?", "Keep", "Drop"});
            exit(wexel_main(argv.argc(), argv.argv()));
        },
        testing::ExitedWithCode(1), "^[^\n]*: the answer's label could not be written: No space left on device\n$");
}

}  // namespace
