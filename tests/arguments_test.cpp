/*
 * Checks how a command line turns into an Arguments record, and how that record prints its usage
 * text and picks a label. A table of ParseCase rows drives one parameterized test: each row's
 * words go through Argv into ArgvReceived, and the getters are compared with the rest of the row.
 * The plain tests below it cover the starting values, Usage and SetChoice. Each test builds its
 * own record and leaves the global one alone, so they can run in any order and need no display.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

using testing_support::Argv;

namespace {

// Rows fill these fields by position, so their order is part of the table: a field added in the
// middle shifts the values of the longer rows. Rejected rows stop after good and leave the rest at
// the defaults.
struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    bool good;
    // What a good record holds; an empty optional is a null string.
    std::optional<std::string> text = {};
    // Has to be given even when the command line names no button, because the parser then stores
    // "OK" itself: {"hi"} expects "hi" and "OK".
    std::optional<std::string> button0 = {};
    std::optional<std::string> button1 = {};
    std::optional<std::string> button2 = {};
    alert_type type = B_INFO_ALERT;
    bool modal = false;
    bool selectable = false;
    // Also stands for the expected HasTextControl: an empty optional means the option was absent,
    // while "" means it was given with an empty text.
    std::optional<std::string> defaultText = {};
};

// Cases are named by their name, not by their bytes.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

// Keeps a null pointer apart from an empty string and makes the comparison go by content; building
// a std::string from null would be undefined.
std::optional<std::string> held(const char* s)
{
    return s ? std::optional<std::string>(s) : std::nullopt;
}

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, RecordHoldsWhatTheCommandLineSays)
{
    const ParseCase& c = GetParam();
    Arguments record;
    Argv argv(c.args);
    record.ArgvReceived(argv.argc(), argv.argv());

    // Holds for rejected rows too, since ArgvReceived sets the flag before it looks at argc.
    EXPECT_TRUE(record.Received());
    ASSERT_EQ(record.Good(), c.good);
    // A rejected record may be half filled: "--modal --textcontrol" has already set modal when the
    // parser gives up. Its other fields are therefore not compared.
    if (!c.good)
        return;
    EXPECT_EQ(held(record.Text()), c.text);
    EXPECT_EQ(held(record.ButtonZero()), c.button0);
    EXPECT_EQ(held(record.ButtonOne()), c.button1);
    EXPECT_EQ(held(record.ButtonTwo()), c.button2);
    EXPECT_EQ(record.Type(), c.type);
    EXPECT_EQ(record.IsModal(), c.modal);
    EXPECT_EQ(record.IsSelectable(), c.selectable);
    EXPECT_EQ(record.HasTextControl(), c.defaultText.has_value());
    EXPECT_EQ(held(record.TextControlDefaultText()), c.defaultText);
    // Parsing leaves both results null; SetChoice sets the first, and the text field's destructor
    // the second.
    EXPECT_EQ(record.ChoiceText(), nullptr);
    EXPECT_EQ(record.TextControlReturnString(), nullptr);
}

// clang-format off
const ParseCase kParseCases[] = {
    // Grounds for rejection.
    {"NoArguments", {}, false},
    {"OptionsOnly", {"--modal"}, false},
    {"UnknownOption", {"--loud", "hi"}, false},
    {"Help", {"--help", "hi"}, false},
    {"BareDoubleDash", {"--", "hi"}, false},
    {"OtherCase", {"--Modal", "hi"}, false},
    {"OptionPrefix", {"--mod", "hi"}, false},
    {"TypeTwice", {"--info", "--info", "hi"}, false},
    {"TwoTypes", {"--warning", "--stop", "hi"}, false},
    {"TextControlLast", {"--modal", "--textcontrol"}, false},
    {"TextControlTakesTheOnlyText", {"--textcontrol", "hi"}, false},

    // Positional arguments.
    {"MessageAlone", {"hi"}, true, "hi", "OK"},
    {"OneLabel", {"hi", "Yes"}, true, "hi", "Yes"},
    {"ThreeLabels", {"hi", "a", "b", "c"}, true, "hi", "a", "b", "c"},
    {"FifthIgnored", {"hi", "a", "b", "c", "d", "e"}, true, "hi", "a", "b", "c"},
    {"SingleDashIsText", {"-x"}, true, "-x", "OK"},
    {"OptionAfterTextIsLabel", {"hi", "--modal"}, true, "hi", "--modal"},
    {"EmptyStrings", {"", "", ""}, true, "", "", ""},
    {"BytesUnchanged", {"t\xff\t\n", "\x01l"}, true, "t\xff\t\n", "\x01l"},

    // Options.
    {"Empty", {"--empty", "hi"}, true, "hi", "OK", {}, {}, B_EMPTY_ALERT},
    {"Info", {"--info", "hi"}, true, "hi", "OK", {}, {}, B_INFO_ALERT},
    {"Idea", {"--idea", "hi"}, true, "hi", "OK", {}, {}, B_IDEA_ALERT},
    {"Warning", {"--warning", "hi"}, true, "hi", "OK", {}, {}, B_WARNING_ALERT},
    {"Stop", {"--stop", "hi"}, true, "hi", "OK", {}, {}, B_STOP_ALERT},
    {"ModalSelectableRepeated", {"--modal", "--selectable", "--modal", "--selectable", "hi"}, true, "hi", "OK", {}, {},
     B_INFO_ALERT, true, true},
    {"TextControl", {"--textcontrol", "/var/tmp", "hi"}, true, "hi", "OK", {}, {}, B_INFO_ALERT, false, false,
     "/var/tmp"},
    {"TextControlEmpty", {"--textcontrol", "", "hi"}, true, "hi", "OK", {}, {}, B_INFO_ALERT, false, false, ""},
    {"TextControlTakesAnOption", {"--textcontrol", "--modal", "hi"}, true, "hi", "OK", {}, {}, B_INFO_ALERT, false,
     false, "--modal"},
    {"TextControlRepeatedReplaces", {"--textcontrol", "one", "--textcontrol", "two", "hi"}, true, "hi", "OK", {}, {},
     B_INFO_ALERT, false, false, "two"},
    {"Everything", {"--stop", "--modal", "--textcontrol", "d", "--selectable", "m", "x", "y", "z"}, true, "m", "x",
     "y", "z", B_STOP_ALERT, true, true, "d"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Arguments, ParseTest, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.name); });

TEST(Arguments, StartValues)
{
    Arguments record;
    EXPECT_FALSE(record.Good());
    EXPECT_FALSE(record.Received());
    EXPECT_EQ(record.Type(), B_INFO_ALERT);
    EXPECT_EQ(record.Text(), nullptr);
    EXPECT_EQ(record.ChoiceNumber(), 0);
    EXPECT_STREQ(record.Title(), "wexel");
}

TEST(Arguments, UsageTextByteForByte)
{
    // Spelled out again instead of using kUsageText, so that an edit to that constant fails here.
    const std::string expected =
        "usage: wexel [ <type> ] [ --modal ] [ --help ] [ --selectable ] [ --textcontrol <deftext> ] text [ button1 [ "
        "button2 [ button3 ]]]\n"
        "<type> is --empty | --info | --idea | --warning | --stop\n"
        "--modal makes the alert system modal and shows it in all workspaces.\n"
        "--selectable makes the text area mouse-selectable, so it can be copied and dragged elsewhere.\n"
        "--textcontrol adds a textcontrol object to the alert, so the user can enter a line of text.\n"
        "<deftext> is the default text of the text control object, use \"\" to have it empty.\n"
        "If any button argument is given, exit status is button number (starting with 0)\n"
        " and 'wexel' will print the title of the button pressed to stdout.\n"
        "The value of the text control is returned on the standard output,\n"
        " after the label of the pressed button and a tab character.\n"
        " Entering the text \"bluewhales\" and clicking Ok would give:\n"
        "Ok\tbluewhales\n";
    Arguments record;
    testing::internal::CaptureStderr();
    record.Usage();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

TEST(Arguments, SetChoicePointsAtTheLabel)
{
    Arguments record;
    Argv argv({"hi", "a", "b", "c"});
    record.ArgvReceived(argv.argc(), argv.argv());
    // Three labels were given, so none of these is null. EXPECT_EQ compares the addresses, which
    // shows that ChoiceText points into the record and is not a copy.
    const char* const labels[] = {record.ButtonZero(), record.ButtonOne(), record.ButtonTwo()};
    for (int32 but = 0; but <= 2; but++) {
        record.SetChoice(but);
        EXPECT_EQ(record.ChoiceNumber(), but);
        EXPECT_EQ(record.ChoiceText(), labels[but]);
    }
}

TEST(ArgumentsDeathTest, SetChoiceOutOfRangeAborts)
{
    // The nearest values outside 0 to 2 on either side.
    for (int32 but : {-1, 3}) {
        Arguments record;
        // The pattern is matched against the standard error of the dying process, where
        // WEXEL_CHECK prints its condition as written; rewording that condition breaks this test.
        // The check comes before the labels are read, so an unparsed record will do.
        EXPECT_DEATH(record.SetChoice(but), "but >= 0 && but <= 2");
    }
}

}  // namespace
