/*
 * Checks the helpers that turn arbitrary bytes into text for terminal cells, and the one-line edit
 * field built for such text. Sanitising, measuring, finding character boundaries, wrapping and
 * cutting are tested mostly from tables of small cases, with random bytes added for sanitising.
 * The FieldText tests then follow two views of one text: the raw bytes, which must survive
 * untouched where no edit reaches them, and the escaped window shown around the cursor. Cell
 * widths depend on the UTF-8 locale set during static initialisation.
 */
#include "text/display_width.h"
#include "text/field_text.h"
#include "text/sanitise.h"
#include "text/utf8.h"
#include "text/wrap.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <ostream>
#include <random>

// Byte strings here are split where a hex escape would run on into the next letter
// ("\xDC" "ber"); clang-format would put each part on a line of its own.
// clang-format off

using namespace wexel::text;

namespace {

// Widths come from the C library, which needs a UTF-8 character type.
const bool kLocaleSet = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

// U+FFFD in UTF-8, expected once for each byte that belongs to no valid character: the cut
// sequence "\xe6\x97" shows two of them.
const std::string kReplacement = "\xEF\xBF\xBD";

std::string times(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// True when s is valid UTF-8 holding nothing a terminal would act on.
bool safeForTerminal(const std::string& s)
{
    // The index moves by whole sequences at the foot of the loop, so each turn starts where a lead
    // byte must stand.
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F)
            return false;
        // The lead byte gives the length. Bytes 0x80 to 0xC1 get 0 and are refused: they are
        // continuation bytes, or leads that could only begin an overlong form.
        size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        // Checked before the continuation bytes are read, so that s[i + k] stays inside the
        // string.
        if (length == 0 || i + length > s.size())
            return false;
        for (size_t k = 1; k < length; k++) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        // U+0080 to U+009F are encoded as C2 80 to C2 9F, and some terminals obey them like escape
        // sequences. The second byte exists, as the length was 2.
        if (b == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0)
            return false;  // a C1 control
        i += length;
    }
    return true;
}

struct SanitiseCase {
    const char* name;
    std::string input;
    // When true, newline and tab pass through for a later step to lay out; when false they are
    // escaped as ^J and ^I.
    bool keepLayout;
    std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SanitiseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SanitiseTest : public testing::TestWithParam<SanitiseCase> {};

TEST_P(SanitiseTest, ShowsEveryByteSafely)
{
    ASSERT_TRUE(kLocaleSet);
    EXPECT_EQ(Sanitise(GetParam().input, GetParam().keepLayout), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SanitiseTest,
    testing::Values(SanitiseCase{"plain", "Disk almost full", false, "Disk almost full"},
                    SanitiseCase{"multibyte", "日本 naïve e\u0301", false, "日本 naïve e\u0301"},
                    SanitiseCase{"csi", "a\x1b[2Jb", false, "a^[[2Jb"},
                    SanitiseCase{"osc_title", "\x1b]2;owned\x07", false, "^[]2;owned^G"},
                    SanitiseCase{"cr_bs_del", "x\r\b\x7f", false, "x^M^H^?"},
                    SanitiseCase{"nul_byte_range_end", std::string("\x00\x1f", 2), false, "^@^_"},
                    SanitiseCase{"c1_csi", "\xc2\x9b" "31m", false, "\\u009b31m"},
                    SanitiseCase{"bidi_override", "a\u202eb", false, "a\\u202eb"},
                    SanitiseCase{"lone_byte", "a\xff" "b", false, "a" + kReplacement + "b"},
                    SanitiseCase{"raw_c1_byte", "\x9b", false, kReplacement},
                    SanitiseCase{"overlong", "\xc0\xaf", false, times(kReplacement, 2)},
                    SanitiseCase{"surrogate", "\xed\xa0\x80", false, times(kReplacement, 3)},
                    SanitiseCase{"truncated", "\xe6\x97", false, times(kReplacement, 2)},
                    SanitiseCase{"past_max", "\xf4\x90\x80\x80", false, times(kReplacement, 4)},
                    SanitiseCase{"layout_kept", "a\nb\tc", true, "a\nb\tc"},
                    SanitiseCase{"layout_escaped", "a\nb\tc", false, "a^Jb^Ic"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Sanitise, RandomBytesComeOutSafe)
{
    ASSERT_TRUE(kLocaleSet);
    // The seed is fixed so that a failing input comes back on the next run. Lengths start at 0,
    // which covers empty input too.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 40);
    for (int round = 0; round < 5000; round++) {
        std::string input;
        for (int i = length(random); i > 0; i--)
            input += static_cast<char>(byte(random));
        // Called without the layout argument, so newlines and tabs must be escaped by default;
        // safeForTerminal() refuses both.
        const std::string shown = Sanitise(input);
        ASSERT_TRUE(safeForTerminal(shown)) << testing::PrintToString(input);
        // Carets, backslashes and replacement characters in the output must not be escaped again,
        // or text that passes through twice would grow.
        EXPECT_EQ(Sanitise(shown), shown) << "a second pass changes nothing";
    }
}

// Cells are counted, not bytes or code points: each of the two wide characters takes 2, and the
// combining mark adds 0 to its base.
TEST(DisplayWidth, CountsCells)
{
    ASSERT_TRUE(kLocaleSet);
    EXPECT_EQ(DisplayWidth("abc"), 3);
    EXPECT_EQ(DisplayWidth("日本"), 4);
    EXPECT_EQ(DisplayWidth("e\u0301"), 1);
    EXPECT_EQ(DisplayWidth(""), 0);
}

TEST(AsciiOnly, ShowsEachCharacterBeyondAsciiAsOneQuestionMark)
{
    ASSERT_TRUE(kLocaleSet);
    EXPECT_EQ(AsciiOnly(Sanitise("Disk 日本 e\u0301 \xff ^[")), "Disk ?? e? ? ^[");
}

struct BoundaryCase {
    const char* name;
    std::string text;
    size_t offset;
    size_t codePointStart;
    size_t characterStart;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BoundaryCase& c, std::ostream* os)
{
    *os << c.name;
}

class BoundaryTest : public testing::TestWithParam<BoundaryCase> {};

TEST_P(BoundaryTest, AtOrBeforeTheOffset)
{
    ASSERT_TRUE(kLocaleSet);
    EXPECT_EQ(CodePointStart(GetParam().text, GetParam().offset), GetParam().codePointStart);
    EXPECT_EQ(CharacterStart(GetParam().text, GetParam().offset), GetParam().characterStart);
}

// "日" is three bytes; U+0301 (two bytes) combines with the "e" before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundaryTest,
    testing::Values(BoundaryCase{"ascii", "abc", 1, 1, 1},
                    BoundaryCase{"inside_a_sequence", "a日b", 3, 1, 1},
                    BoundaryCase{"on_a_lead_byte", "a日b", 1, 1, 1},
                    BoundaryCase{"on_a_mark", "xe\u0301y", 2, 2, 1},
                    BoundaryCase{"inside_a_mark", "xe\u0301y", 3, 2, 1},
                    BoundaryCase{"mark_at_the_start", "\u0301a", 1, 0, 0},
                    BoundaryCase{"stray_continuation_byte", "a\x80\x80" "b", 2, 2, 2},
                    BoundaryCase{"cut_short_sequence", "\xe6\x97", 1, 1, 1},
                    BoundaryCase{"at_the_end", "ab", 2, 2, 2},
                    BoundaryCase{"past_the_end", "ab", 9, 2, 2}),
    [](const auto& p) { return std::string(p.param.name); });

struct WrapCase {
    const char* name;
    std::string text;
    int width;
    std::vector<std::string> expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const WrapCase& c, std::ostream* os)
{
    *os << c.name;
}

class WrapTest : public testing::TestWithParam<WrapCase> {};

TEST_P(WrapTest, Lines)
{
    ASSERT_TRUE(kLocaleSet);
    EXPECT_EQ(Wrap(GetParam().text, GetParam().width), GetParam().expected);
}

// Width is in cells. At 11, "hello wide" takes 10 and the next word does not fit; the spaces at
// the break vanish, however many. A word too long for a line is split, and its rest shares a line
// with the next word only if both fit: "d ef" needs 4 of 3. A character wider than the line still
// gets a line, so wrapping always advances. Tabs go to stops of 8, but not beyond the width. Empty
// text gives one empty line, not none.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTest,
    testing::Values(WrapCase{"fits", "Disk almost full", 20, {"Disk almost full"}},
                    WrapCase{"at_space", "hello wide world", 11, {"hello wide", "world"}},
                    WrapCase{"spaces_dropped_at_break", "ab   cd", 3, {"ab", "cd"}},
                    WrapCase{"long_word_split", "abcdefgh", 3, {"abc", "def", "gh"}},
                    WrapCase{"space_after_split_word", "abcd ef", 3, {"abc", "d", "ef"}},
                    WrapCase{"wide_chars", "日本語", 5, {"日本", "語"}},
                    WrapCase{"wide_char_wider_than_width", "日本", 1, {"日", "本"}},
                    WrapCase{"combining_stays", "e\u0301e\u0301", 1, {"e\u0301", "e\u0301"}},
                    WrapCase{"newlines", "a\n\nb", 10, {"a", "", "b"}},
                    WrapCase{"tab_expanded", "ab\tc", 20, {"ab      c"}},
                    WrapCase{"tab_stops_at_width", "\t", 3, {"   "}},
                    WrapCase{"space_with_mark_is_not_a_break", " \u0301b", 1, {" \u0301", "b"}},
                    WrapCase{"leading_space_wide_char", " a日", 2, {" a", "日"}},
                    WrapCase{"empty", "", 5, {""}}),
    [](const auto& p) { return std::string(p.param.name); });

// A wide character is never halved: in 3 cells the second one does not fit, and one cell stays
// unused. A combining mark costs no cell, so it stays with its base even when the width is used
// up.
TEST(FitPrefix, CutsBetweenCharacters)
{
    ASSERT_TRUE(kLocaleSet);
    EXPECT_EQ(FitPrefix("日本", 3), "日");
    EXPECT_EQ(FitPrefix("e\u0301x", 1), "e\u0301");
    EXPECT_EQ(FitPrefix("abc", 10), "abc");
}

// The field holds the original bytes, not their shown form. Moving over an invalid byte and an
// Escape must neither replace them nor count as an edit.
TEST(FieldText, UntouchedBytesComeBackExactly)
{
    FieldText field("a\xff" "b\x1b");
    field.Home();
    field.Right();
    field.End();
    EXPECT_FALSE(field.Edited());
    EXPECT_EQ(field.Bytes(), "a\xff" "b\x1b");
}

// Each step is applied to the field; '<' Left, '>' Right, 'h' Home, 'e' End,
// 'b' Backspace, 'd' Delete, 'u' delete to start, anything else is inserted.
struct EditCase {
    const char* name;
    std::string start;
    // A step equal to one of the command characters cannot be typed as text here.
    std::vector<std::string> steps;
    std::string expected;
    std::optional<size_t> cursor = {};  // checked when given
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.name;
}

class FieldEditTest : public testing::TestWithParam<EditCase> {};

TEST_P(FieldEditTest, Edits)
{
    ASSERT_TRUE(kLocaleSet);
    // The cursor starts at the end of the text, which is why "insert_at_end" needs no move first.
    FieldText field(GetParam().start);
    for (const std::string& step : GetParam().steps) {
        if (step == "<")
            field.Left();
        else if (step == ">")
            field.Right();
        else if (step == "h")
            field.Home();
        else if (step == "e")
            field.End();
        else if (step == "b")
            field.Backspace();
        else if (step == "d")
            field.Delete();
        else if (step == "u")
            field.DeleteToStart();
        else
            field.Insert(step);
    }
    EXPECT_EQ(field.Bytes(), GetParam().expected);
    // Each case therefore needs at least one step that changes the text; "edges_are_safe" ends by
    // typing "x" for that.
    EXPECT_TRUE(field.Edited());
    if (GetParam().cursor) {
        EXPECT_EQ(field.Cursor(), *GetParam().cursor);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldEditTest,
    testing::Values(EditCase{"insert_at_end", "ab", {"c"}, "abc"},
                    EditCase{"insert_in_middle", "ac", {"<", "x"}, "axc"},
                    EditCase{"backspace_wide", "日本", {"b"}, "日"},
                    EditCase{"backspace_takes_combining_mark_with_base", "xe\u0301", {"b"}, "x"},
                    EditCase{"left_over_combined", "ae\u0301", {"<", "b"}, "e\u0301"},
                    EditCase{"delete_forward", "abc", {"h", "d"}, "bc"},
                    EditCase{"delete_to_start", "abc", {"<", "u"}, "c"},
                    EditCase{"invalid_byte_is_one_character", "a\xff" "b", {"<", "b"}, "ab"},
                    EditCase{"invalid_bytes_elsewhere_kept", "\xff" "ab", {"b", "ü"}, "\xff" "aü"},
                    EditCase{"edges_are_safe", "", {"b", "d", "<", ">", "u", "x"}, "x"},
                    // An edit can make one character of bytes on both sides of the cursor: the
                    // cursor goes after it when typing, before it when deleting.
                    EditCase{"insert_before_combining_mark", "\u0301", {"h", "a"}, "a\u0301", 3},
                    EditCase{"insert_joins_invalid_bytes", "\xe6\xa5", {"<", "\x97"}, "\xe6\x97\xa5", 3},
                    EditCase{"delete_joins_invalid_bytes", "\xe6" "a\x97\xa5", {"h", ">", "d"}, "\xe6\x97\xa5", 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FieldText, VisibleKeepsTheCursorInside)
{
    ASSERT_TRUE(kLocaleSet);
    FieldText field("0123456789日本");
    // The cursor needs a cell of its own at the end of the text, which leaves 5 of the 6: the two
    // wide characters take 4 and the "9" takes 1.
    FieldText::View view = field.Visible(6);
    EXPECT_EQ(view.text, "9日本");
    EXPECT_EQ(view.cursorColumn, 5);

    field.Home();
    view = field.Visible(6);
    EXPECT_EQ(view.text, "012345");
    EXPECT_EQ(view.cursorColumn, 0);
}

TEST(FieldText, VisibleStartsAtACharacterAfterAnEditJoinsOne)
{
    ASSERT_TRUE(kLocaleSet);
    FieldText field("\xe6\x97" "abc");
    // This call matters for more than its result: it scrolls the window to start at byte 1, which
    // the insertion below puts inside a character.
    ASSERT_EQ(field.Visible(5).text, kReplacement + "abc");  // scrolled past the first byte
    for (int i = 0; i < 3; i++)
        field.Left();
    // The cursor is at offset 2, so the byte completes the character begun by the first two. The
    // window has to start at offset 0 again, or half of it would be shown.
    field.Insert("\xa5");
    const FieldText::View view = field.Visible(5);
    EXPECT_EQ(view.text, "日abc");
    EXPECT_EQ(view.cursorColumn, 2);
}

// The column counts the escaped form: two cells each for Escape and the bell and one for each of
// the five other characters make 9.
TEST(FieldText, VisibleShowsControlsEscaped)
{
    ASSERT_TRUE(kLocaleSet);
    FieldText field("a\x1b]2;x\x07");
    EXPECT_EQ(field.Visible(20).text, "a^[]2;x^G");
    EXPECT_EQ(field.Visible(20).cursorColumn, 9);
}

// A text nearly as long as one argument can be, of wide, combining and invalid
// characters: the window is found from the cursor alone, at either end and
// in the middle.
TEST(FieldText, VisibleInALongText)
{
    ASSERT_TRUE(kLocaleSet);
    const std::string group = "日e\u0301\xff";  // three characters, four cells
    const std::string shown = "日e\u0301" + kReplacement;
    // At 7 bytes a group this makes 131068 bytes; Linux allows 131072 for one argument, its
    // closing NUL included.
    constexpr int kGroups = 18724;
    FieldText field(times(group, kGroups));
    // 59 cells before the cursor, and the wide character before them does not fit.
    FieldText::View view = field.Visible(60);
    // The "e" and the replacement take 2 cells and fourteen groups take 56, together 58. The wide
    // character before them would make 60, one more than the 59 available.
    EXPECT_EQ(view.text, "e\u0301" + kReplacement + times(shown, 14));
    EXPECT_EQ(view.cursorColumn, 58);

    field.Home();
    view = field.Visible(60);
    EXPECT_EQ(view.text, times(shown, 15));
    EXPECT_EQ(view.cursorColumn, 0);

    constexpr int kCharacters = 30000;
    for (int i = 0; i < kCharacters; i++)
        field.Right();
    // 30000 characters are 10000 groups of 7 bytes, so the cursor stands at byte 70000, on the
    // wide character that starts a group.
    EXPECT_EQ(field.Cursor(), kCharacters / 3 * group.size());
    view = field.Visible(60);
    // The wide character under the cursor fills columns 58 and 59, the last two of the window.
    EXPECT_EQ(view.text, "e\u0301" + kReplacement + times(shown, 14) + "日");
    EXPECT_EQ(view.cursorColumn, 58);
    EXPECT_FALSE(field.Edited());
}

}  // namespace
// clang-format on
