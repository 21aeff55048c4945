// The compiled terminfo reader, the parameterised strings, and what the
// screen sends from them, without a terminal: entries built here byte by
// byte, whole or broken.
#include "capabilities.h"
#include "parameters.h"
#include "screen.h"
#include "terminfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>

#include <clocale>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

using wexel::tty::Capabilities;
using wexel::tty::Expand;
using wexel::tty::Flag;
using wexel::tty::Glyph;
using wexel::tty::Number;
using wexel::tty::Screen;
using wexel::tty::String;
using wexel::tty::Style;
using wexel::tty::Terminfo;
using wexel::tty::TextFilter;
using wexel::tty::WithoutPadding;

namespace {

// A case's name as GoogleTest takes it: letters, digits and underscores.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& param)
{
    // Works for any case type with a name member. "negative count" becomes "negative_count"; names
    // in one suite must still differ after this, since GoogleTest needs them unique.
    std::string name = param.param.name;
    for (char& c : name) {
        // The cast is needed because isalnum() is undefined for negative values other than EOF,
        // which a plain char can hold.
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

// The magic numbers of the two compiled formats, in octal. They differ in the size of the numbers
// section's values: 16 bits for the first, 32 for the second.
constexpr int kLegacy = 0432;
constexpr int kWide = 01036;
// Stored for a number or string the entry lacks; put() writes it as all one bits in either width.
constexpr int kAbsent = -1;

// A compiled entry as tic writes one: the header, the names, the flags, the
// numbers (of 16 or 32 bits), the string offsets and table, and optionally
// the extended section with one number and one string.
struct EntryBytes {
    int magic = kLegacy;
    // The keys of these maps are the capabilities' positions in terminfo's fixed order, since a
    // compiled entry holds no names for them.
    std::map<int, bool> flags;
    std::map<int, int> numbers;
    std::map<int, std::string> strings;
    bool extended = false;

    std::string Build() const
    {
        // Only the numbers grow in the wide format; the header and the string offsets keep two
        // bytes each.
        const size_t width = magic == kWide ? 4 : 2;
        const std::string names = "test|a test terminal";
        // A section reaches up to its highest index, which a std::map holds last. Strings 5 and 10
        // therefore give 11 offsets, and the nine gaps are written as absent.
        const int flagCount = flags.empty() ? 0 : flags.rbegin()->first + 1;
        const int numberCount = numbers.empty() ? 0 : numbers.rbegin()->first + 1;
        const int stringCount = strings.empty() ? 0 : strings.rbegin()->first + 1;
        std::string table;
        std::vector<int> offsets(static_cast<size_t>(stringCount), kAbsent);
        for (const auto& [index, value] : strings) {
            // The offset is taken before the string is appended, so it points at its first byte in
            // the table.
            offsets[static_cast<size_t>(index)] = static_cast<int>(table.size());
            table += value + '\0';
        }
        std::string out;
        // Six values of two bytes make the 12-byte header. The length of the names includes their
        // closing NUL.
        for (const int n : {magic, static_cast<int>(names.size() + 1), flagCount, numberCount, stringCount,
                            static_cast<int>(table.size())})
            put(out, n, 2);
        out += names + '\0';
        for (int i = 0; i < flagCount; i++)
            out += flags.count(i) && flags.at(i) ? '\1' : '\0';
        // The numbers must start at an even offset, so an odd total of names and flags is followed
        // by one zero byte.
        if (out.size() % 2)
            out += '\0';
        for (int i = 0; i < numberCount; i++)
            put(out, numbers.count(i) ? numbers.at(i) : kAbsent, width);
        for (const int offset : offsets)
            put(out, offset, 2);
        out += table;
        if (extended) {
            // The extended section also starts at an even offset, which depends on the length of
            // the string table before it.
            if (out.size() % 2)
                out += '\0';
            // XM's value comes first, then the two names. The NULs are appended as characters
            // because one inside the literal would end it early.
            const std::string extTable = std::string("\x1b[?1000%?%p1%t h%el%;") + '\0' + "U8" + '\0' + "XM" + '\0';
            // The extended header: no flags, one number, one string, three strings in the table (a
            // value and two names), and the table's size.
            for (const int n : {0, 1, 1, 3, static_cast<int>(extTable.size())})
                put(out, n, 2);
            put(out, 1, width);  // U8#1
            put(out, 0, 2);      // XM's value
            // Offsets of names count from the end of the values, not from the start of the table.
            // "U8" and its NUL take three bytes, so "XM" is at 3.
            put(out, 0, 2);      // the names: U8, then XM
            put(out, 3, 2);
            out += extTable;
        }
        return out;
    }

    // Writes the low bytes first, as the format asks on every machine. Through uint32_t the shift
    // is well defined for negatives, and -1 becomes ff ff or ff ff ff ff.
    static void put(std::string& out, int value, size_t width)
    {
        for (size_t i = 0; i < width; i++)
            out += static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xff);
    }
};

// The base entry for most tests here: automatic margins, the newline glitch, 80 columns, 24 lines
// and 256 colours, with strings for cursor addressing (10) and clearing (5). The latter ends in a
// delay, so callers can see that padding is not sent. Changing its layout also moves the offsets
// that the broken entries rely on.
EntryBytes vt100Like(int magic = kLegacy)
{
    EntryBytes e;
    e.magic = magic;
    e.flags = {{1, true}, {4, true}};
    e.numbers = {{0, 80}, {2, 24}, {13, 256}};
    e.strings = {{10, "\x1b[%i%p1%d;%p2%dH"}, {5, "\x1b[H\x1b[2J$<50>"}};
    return e;
}

TEST(TerminfoTest, ReadsBothFormats)
{
    for (const int magic : {kLegacy, kWide}) {
        const std::optional<Terminfo> entry = Terminfo::Parse(vt100Like(magic).Build());
        ASSERT_TRUE(entry) << magic;
        EXPECT_TRUE(entry->Has(Flag::AutoRightMargin));
        EXPECT_FALSE(entry->Has(Flag::MoveStandoutMode));
        EXPECT_EQ(entry->Get(Number::Columns), 80);
        EXPECT_EQ(entry->Get(Number::MaxColors), 256);
        // This number comes right after the last one stored, so it must read as absent and not
        // from the bytes that follow.
        EXPECT_EQ(entry->Get(Number::MaxPairs), -1);
        EXPECT_EQ(entry->Get(String::CursorAddress), "\x1b[%i%p1%d;%p2%dH");
        EXPECT_FALSE(entry->Get(String::ExitCaMode));
        EXPECT_FALSE(entry->Get(String::SetAForeground));  // past the entry's table
    }
}

TEST(TerminfoTest, ReadsTheExtendedSection)
{
    EntryBytes e = vt100Like(kWide);
    e.extended = true;
    const std::optional<Terminfo> entry = Terminfo::Parse(e.Build());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->ExtendedNumber("U8"), 1);
    EXPECT_EQ(entry->ExtendedString("XM"), "\x1b[?1000%?%p1%t h%el%;");
    // The name exists, but as a string: asking for it as a number must find nothing.
    EXPECT_EQ(entry->ExtendedNumber("XM"), -1);
    EXPECT_FALSE(entry->ExtendedString("E3"));
}

struct Broken {
    const char* name;
    std::string bytes;
};

void PrintTo(const Broken& b, std::ostream* os)
{
    *os << b.name;
}

// Works on a copy, so calls can be nested and kGood stays whole. The position must lie inside the
// string, as it is not checked.
std::string withByte(std::string bytes, size_t at, char value)
{
    bytes[at] = value;
    return bytes;
}

// The string offsets of vt100Like() follow a header of 12 bytes, names of
// 21, five flags and fourteen numbers; cup's is the eleventh.
const std::string kGood = vt100Like().Build();
// This adds up to 87: ten offsets of two bytes come before cup's, and the last 1 picks its high
// byte. The parts before the numbers add up to 38, which is even, so no padding byte comes in
// between.
constexpr size_t kCupOffsetHighByte = 12 + 21 + 5 + 14 * 2 + 10 * 2 + 1;

class BrokenTest : public testing::TestWithParam<Broken> {};

TEST_P(BrokenTest, IsNoEntry)
{
    EXPECT_FALSE(Terminfo::Parse(GetParam().bytes));
}

// Each case breaks one thing in a good entry. Bytes 4 and 5 are the flag count, and ff ff reads as
// -1. Byte 3 is the high byte of the names' length, which grows from 21 to 32533, far beyond the
// data. Overwriting the last byte removes the NUL of the last string, which would then run out of
// the table.
INSTANTIATE_TEST_SUITE_P(Entries, BrokenTest,
                         testing::Values(Broken{"empty", ""}, Broken{"header only", kGood.substr(0, 12)},
                                         Broken{"bad magic", withByte(kGood, 0, 0x1b)},
                                         Broken{"negative count", withByte(withByte(kGood, 4, '\xff'), 5, '\xff')},
                                         Broken{"names past the end", withByte(kGood, 3, 0x7f)},
                                         Broken{"string offset out of range",
                                                withByte(kGood, kCupOffsetHighByte, 0x7f)},
                                         Broken{"string without its end", withByte(kGood, kGood.size() - 1, 'x')}),
                         caseName<Broken>);

TEST(TerminfoTest, EveryShorterFileIsNoEntry)
{
    EntryBytes e = vt100Like(kWide);
    const std::string whole = e.Build();
    // The header states the size of every section, so a file cut at any byte promises more than it
    // holds.
    for (size_t size = 0; size < whole.size(); size++)
        EXPECT_FALSE(Terminfo::Parse(whole.substr(0, size))) << size;
    // A cut extended section leaves the entry, without its extensions.
    e.extended = true;
    const std::string longer = e.Build();
    // Extensions count as a whole: even when the cut leaves the bytes of U8 in place, its value
    // must not be reported.
    for (size_t size = whole.size(); size < longer.size(); size++) {
        const std::optional<Terminfo> entry = Terminfo::Parse(longer.substr(0, size));
        ASSERT_TRUE(entry) << size;
        EXPECT_EQ(entry->ExtendedNumber("U8"), -1) << size;
    }
}

// A directory of entries of its own, named in TERMINFO and TERMINFO_DIRS
// for as long as it lives.
class Directories : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's
        // directory.
        fRoot = std::filesystem::temp_directory_path() / ("terminfo-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(fRoot);
        // The search also looks in .terminfo under HOME, so this keeps the user's own entries out
        // of the results.
        setenv("HOME", fRoot.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("TERMINFO");
        unsetenv("TERMINFO_DIRS");
        std::filesystem::remove_all(fRoot);
    }
    // Returns the directory that TERMINFO should name, not the path of the file written. The sub
    // argument is the one-letter or hex directory that terminfo keeps between the two.
    std::string write(const std::string& dir, const std::string& sub, const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = fRoot / dir / sub;
        std::filesystem::create_directories(path);
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before a lookup reads it.
        std::ofstream(path / name, std::ios::binary) << bytes;
        return (fRoot / dir).string();
    }
    std::filesystem::path fRoot;
};

TEST_F(Directories, FindsTheEntryByItsFirstLetterOrItsHexForm)
{
    setenv("TERMINFO", write("own", "t", "test-letter", kGood).c_str(), 1);
    EXPECT_TRUE(Terminfo::Find("test-letter"));
    // 0x74 is the letter "t". Each of the two names exists in one form only, so both forms have to
    // be tried.
    write("own", "74", "test-hex", kGood);
    EXPECT_TRUE(Terminfo::Find("test-hex"));
    EXPECT_FALSE(Terminfo::Find("test-missing-nowhere"));
}

TEST_F(Directories, SkipsABrokenEntryForTheNextDirectory)
{
    // Twenty bytes end inside the names, after a whole header, so the file is found but cannot be
    // parsed.
    setenv("TERMINFO", write("first", "t", "test-broken", kGood.substr(0, 20)).c_str(), 1);
    const std::string second = write("second", "t", "test-broken", kGood);
    setenv("TERMINFO_DIRS", (":" + second).c_str(), 1);
    EXPECT_TRUE(Terminfo::Find("test-broken"));
    // With the second directory gone only the broken file is left, which shows that the earlier
    // success came from there.
    unsetenv("TERMINFO_DIRS");
    EXPECT_FALSE(Terminfo::Find("test-broken"));
}

// The order is TERMINFO, the home directory, TERMINFO_DIRS, then the system's places. The empty
// element between "/a" and "/b" stands for the default directory, which is why
// "/usr/share/terminfo" appears twice: repeats are kept.
TEST_F(Directories, SearchesWhereNcursesDoes)
{
    setenv("TERMINFO", "/own", 1);
    setenv("TERMINFO_DIRS", "/a::/b", 1);
    const std::vector<std::string> expected = {
        "/own",          fRoot.string() + "/.terminfo", "/a", "/usr/share/terminfo", "/b", "/etc/terminfo",
        "/lib/terminfo", "/usr/share/terminfo"};
    EXPECT_EQ(Terminfo::SearchPath(), expected);
}

// An entry is really there for such a name to reach: "../own/t/test", looked up under its first
// letter ".", would lead back to the file just written.
TEST_F(Directories, TakesNoNameThatIsAPath)
{
    write("own", "t", "test", kGood);
    setenv("TERMINFO", (fRoot / "own").c_str(), 1);
    for (const char* name : {"", ".", "..", "t/test", "../own/t/test"})
        EXPECT_FALSE(Terminfo::Find(name)) << name;
    EXPECT_FALSE(Terminfo::Find(nullptr));
}

struct Expansion {
    const char* name;
    std::string capability;
    std::vector<int> parameters;
    std::string expected;
};

void PrintTo(const Expansion& e, std::ostream* os)
{
    *os << e.name;
}

// Fills the list up to the nine parameters Expand() takes, so a case gives only the leading ones
// it needs; the rest are 0.
std::string expand(const std::string& capability, const std::vector<int>& p)
{
    auto at = [&](size_t i) { return i < p.size() ? p[i] : 0; };
    return Expand(capability, {at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8)});
}

// Picks one of three forms by colour number: 3 gives "33", 11 gives "9" and 11 - 8 = 3, so "93",
// and 196 gives "38;5;196".
const std::string kSetaf256 = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
// Each of the first six parameters adds its own code when it is not zero. The ninth picks the
// shift character at the end, \016 when set and \017 when not.
const std::string kLinuxSgr =
    "\x1b[0;10%?%p1%t;7%;%?%p2%t;4%;%?%p3%t;7%;%?%p4%t;5%;%?%p5%t;2%;%?%p6%t;1%;m%?%p9%t\016%e\017%;";

class ExpandTest : public testing::TestWithParam<Expansion> {};

TEST_P(ExpandTest, FillsInTheParameters)
{
    EXPECT_EQ(expand(GetParam().capability, GetParam().parameters), GetParam().expected);
}

// With %i the first two parameters grow by one, so 4 and 9 become 5 and 10. In the vt52 case a
// space (32) is added to each: 0 gives a space and 1 gives "!". The variable case stores 21,
// pushes it twice and adds up to 42. On an empty stack the operators find zeros: "%+%d" gives "0",
// %c gives \200 and %s gives another "0". In that expected literal the octal escape ends after
// three digits, so the last 0 is a character.
INSTANTIATE_TEST_SUITE_P(
    Strings, ExpandTest,
    testing::Values(Expansion{"cup counts from one with %i", "\x1b[%i%p1%d;%p2%dH", {4, 9}, "\x1b[5;10H"},
                    Expansion{"setaf of eight colours", kSetaf256, {3}, "\x1b[33m"},
                    Expansion{"setaf of sixteen colours", kSetaf256, {11}, "\x1b[93m"},
                    Expansion{"setaf of 256 colours", kSetaf256, {196}, "\x1b[38;5;196m"},
                    Expansion{"setf numbers with arithmetic", "\x1b[%p1%{30}%+%dm", {4}, "\x1b[34m"},
                    Expansion{"vt52 cup as characters", "\x1bY%p1%' '%+%c%p2%' '%+%c", {0, 1}, "\x1bY !"},
                    Expansion{"a zero character is sent as 0200", "%p1%c", {0}, "\200"},
                    Expansion{
                        "sgr with the ninth parameter", kLinuxSgr, {0, 0, 0, 0, 0, 1, 0, 0, 1}, "\x1b[0;10;1m\016"},
                    Expansion{"sgr with none", kLinuxSgr, {}, "\x1b[0;10m\017"},
                    Expansion{"an else-if chain", "%?%p1%{1}%=%ta%e%p1%{2}%=%tb%ec%;", {2}, "b"},
                    Expansion{"nested conditionals", "%?%p1%t%?%p2%tx%ey%;%ez%;", {1, 0}, "y"},
                    Expansion{"variables", "%p1%Pa%ga%ga%+%d", {21}, "42"},
                    Expansion{"printf fields", "%p1%03d|%p1%x|%p1%:-4d|", {10}, "010|a|10  |"},
                    Expansion{"a literal percent", "100%%", {}, "100%"},
                    Expansion{"padding is dropped", "\x1b[H$<5>\x1b[2J$<2.5*/>", {}, "\x1b[H\x1b[2J"},
                    Expansion{"an empty stack gives zeros", "%+%d%c%s", {}, "0\2000"},
                    Expansion{"division by zero gives zero", "%p1%{0}%/%d", {7}, "0"},
                    Expansion{"a string that ends in a percent", "ab%", {}, "ab"}),
    caseName<Expansion>);

// Only a complete delay with a number in it is padding. Letters, nothing at all or a missing ">"
// leave the text as it was.
TEST(WithoutPaddingTest, KeepsWhatIsNoDelay)
{
    EXPECT_EQ(WithoutPadding("a$<b>c$<>d$<5"), "a$<b>c$<>d$<5");
}

// The machine's own entries, when it has them, read as tic wrote them.
TEST(TerminfoTest, ReadsTheSystemEntries)
{
    // Settings from the shell that runs the tests could name other directories, so the search is
    // left to the system's own.
    unsetenv("TERMINFO");
    unsetenv("TERMINFO_DIRS");
    const std::optional<Terminfo> xterm = Terminfo::Find("xterm-256color");
    const std::optional<Terminfo> linux = Terminfo::Find("linux");
    if (!xterm || !linux)
        GTEST_SKIP() << "no xterm-256color or linux entry on this machine";
    EXPECT_EQ(xterm->Get(Number::MaxColors), 256);
    EXPECT_EQ(expand(std::string(*xterm->Get(String::CursorAddress)), {0, 0}), "\x1b[1;1H");
    // The same capability turns mouse reports on with 1 and off with 0; the "h" at the end shows
    // that the first branch was taken.
    EXPECT_EQ(expand(std::string(*xterm->ExtendedString("XM")), {1}), "\x1b[?1006;1000h");
    EXPECT_EQ(linux->ExtendedNumber("U8"), 1);
    EXPECT_EQ(expand(std::string(*linux->Get(String::SetAttributes)), {0, 0, 0, 0, 0, 1}), "\x1b[0;10;1m\017");
}

// How the lines are drawn: the terminal's alternate set where its acsc has
// the character and it does not ignore that set in UTF-8, else Unicode in a
// UTF-8 locale and ASCII in another.
struct Lines {
    const char* name;
    // Pairs of characters: the VT100 name of a line character, then what this terminal sends for
    // it. "q" is the horizontal line and "x" the vertical one.
    std::string acsc;
    bool u8;
    const char* term;
    bool unicodeLocale;
    std::string horizontal;
    bool alternate;
};

void PrintTo(const Lines& l, std::ostream* os)
{
    *os << l.name;
}

class LinesTest : public testing::TestWithParam<Lines> {};

TEST_P(LinesTest, FollowTheTerminalAndTheLocale)
{
    const Lines& l = GetParam();
    // This variable is a user's override for line drawing and could otherwise change the expected
    // result.
    unsetenv("NCURSES_NO_UTF8_ACS");
    EntryBytes e = vt100Like();
    e.extended = l.u8;
    // acsc is string 146. With an empty text it is left out altogether, so the entry reads as
    // having none.
    if (!l.acsc.empty())
        e.strings[146] = l.acsc;
    const std::optional<Terminfo> entry = Terminfo::Parse(e.Build());
    ASSERT_TRUE(entry);
    const std::optional<Capabilities> c = Capabilities::Read(*entry, l.term, l.unicodeLocale);
    ASSERT_TRUE(c);
    const wexel::tty::GlyphForm& form = c->glyphs[static_cast<int>(Glyph::Horizontal)];
    EXPECT_EQ(form.text, l.horizontal);
    EXPECT_EQ(form.alternate, l.alternate);
}

// The two U8 cases differ only in the locale: the alternate set is given up only where UTF-8 can
// replace it. The Linux console is treated that way without U8, by its terminal name, here with a
// suffix. Where "q" is missing from acsc, the locale decides between U+2500 and "-". In the last
// case byte 0xC4 is held as the character U+00C4 and still marked as alternate.
INSTANTIATE_TEST_SUITE_P(
    Glyphs, LinesTest,
    testing::Values(Lines{"acsc", "qqxx", false, "xterm", true, "q", true},
                    Lines{"acsc outside UTF-8", "qqxx", false, "xterm", false, "q", true},
                    Lines{"U8 in UTF-8", "qqxx", true, "xterm", true, "\u2500", false},
                    Lines{"U8 outside UTF-8", "qqxx", true, "xterm", false, "q", true},
                    Lines{"the Linux console", "qqxx", false, "linux-16color", true, "\u2500", false},
                    Lines{"not in acsc", "xx", false, "xterm", true, "\u2500", false},
                    Lines{"not in acsc outside UTF-8", "xx", false, "xterm", false, "-", false},
                    Lines{"a code page's character", "q\304", false, "ansi", true, "\u00c4", true}),
    caseName<Lines>);

TEST(CapabilitiesTest, NeedAScreenThatPlacesTheCursor)
{
    EntryBytes e = vt100Like();
    EXPECT_TRUE(Capabilities::Read(*Terminfo::Parse(e.Build()), "test", true));
    for (const int flag : {6, 7}) {  // generic, hard copy
        // A fresh copy for each flag, so that each of them alone must be enough for refusal.
        EntryBytes odd = e;
        odd.flags[flag] = true;
        EXPECT_FALSE(Capabilities::Read(*Terminfo::Parse(odd.Build()), "test", true)) << flag;
    }
    // String 10 is cursor addressing; without it there is no way to place text.
    e.strings.erase(10);
    EXPECT_FALSE(Capabilities::Read(*Terminfo::Parse(e.Build()), "test", true));
}

// A screen of 3 rows by 4 columns on a terminal like vt100Like().
class ScreenTest : public testing::Test {
protected:
    // Builds the chain that a screen needs: entry, capabilities, screen, then a size. Each step is
    // asserted because the next one dereferences its result.
    void SetUp() override
    {
        ASSERT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8"));
        EntryBytes e = vt100Like();
        e.flags = {{1, true}};  // automatic margins without the newline glitch
        // Readable marks for turning bold on (27) and all attributes off (39), easy to find in the
        // expected output.
        e.strings[27] = "<b>";
        e.strings[39] = "<0>";
        fEntry = Terminfo::Parse(e.Build());
        ASSERT_TRUE(fEntry);
        fTerminal = Capabilities::Read(*fEntry, "test", true);
        ASSERT_TRUE(fTerminal);
        fScreen.emplace(*fTerminal, fFilter);
        fScreen->Resize(3, 4);
    }
    // The members are declared in the order they are built. Destruction runs in reverse, so the
    // screen goes before the capabilities and the entry it came from.
    std::optional<Terminfo> fEntry;
    std::optional<Capabilities> fTerminal;
    TextFilter fFilter{""};
    std::optional<Screen> fScreen;
};

TEST_F(ScreenTest, SendsOnlyTheRowsThatChanged)
{
    fScreen->Put(0, 0, "ab", Style{});
    fScreen->Put(1, 1, "c", Style{.bold = true});
    fScreen->PlaceCursor(2, 0, true);
    // The first frame clears the screen, without the delay in that string, and then sends the rows
    // with text. Positions are sent counting from 1, so row 1, column 1 becomes 2;2. Row 2 is
    // blank and is not sent; the last sequence places the cursor.
    EXPECT_EQ(fScreen->Frame(), "\x1b[H\x1b[2J\x1b[1;1Hab\x1b[2;2H<b>c<0>\x1b[3;1H");
    // After erasing, "ab" is written again just as before, so the first row equals what the
    // terminal shows and is left out. Only the cell that went from "c" to "d" is sent.
    fScreen->Erase();
    fScreen->Put(0, 0, "ab", Style{});
    fScreen->Put(1, 1, "d", Style{.bold = true});
    EXPECT_EQ(fScreen->Frame(), "\x1b[2;2H<b>d<0>\x1b[3;1H");
    // With nothing changed, only the cursor's position is sent.
    EXPECT_EQ(fScreen->Frame(), "\x1b[3;1H");
}

TEST_F(ScreenTest, BlanksWhatIsLeftOfAWideCharacter)
{
    fScreen->Put(0, 0, "\u5b57x", Style{});
    fScreen->PlaceCursor(0, 0, true);
    EXPECT_EQ(fScreen->Frame(), "\x1b[H\x1b[2J\x1b[1;1H\u5b57x\x1b[1;1H");
    // The wide character covers columns 0 and 1. Writing to column 1 destroys it, so column 0 must
    // turn into a space and be sent as well; the "x" in column 2 is unchanged and is not.
    fScreen->Put(0, 1, "a", Style{});
    EXPECT_EQ(fScreen->Frame(), "\x1b[1;1H a\x1b[1;1H");
}

// This terminal wraps as soon as its last column is written, so a character in the bottom right
// cell would scroll the whole screen up. The "z" is therefore held back, and only "wxy" is sent.
TEST_F(ScreenTest, LeavesTheLastCellThatWouldScroll)
{
    fScreen->Put(2, 0, "wxyz", Style{});
    fScreen->PlaceCursor(0, 0, true);
    EXPECT_EQ(fScreen->Frame(), "\x1b[H\x1b[2J\x1b[3;1Hwxy\x1b[1;1H");
}

}  // namespace
