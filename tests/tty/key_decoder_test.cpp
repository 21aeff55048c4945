/*
 * Feeds raw input bytes to a KeyDecoder and compares the named keys, characters and mouse reports
 * that come out. The table cases go through decode(), which feeds everything at once, drains
 * Next() and then calls Expire() as if no more input had come. The remaining tests drive the
 * decoder by hand, to look at its state between reads, at random input and at the mouse fields.
 * Characters beyond ASCII depend on the locale set during static initialisation, so tests that
 * need it assert kLocaleSet first.
 */
#include "key_decoder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace wexel::tty;

namespace {

// Characters are read in the locale's character set.
const bool kLocaleSet = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

constexpr wint_t kEscape = 0x1B;

// The comparable part of a decoded key, without the mouse fields. Equality looks at the character
// even when a key is named, so the decoder has to leave it 0 for named keys, as key() does.
struct Decoded {
    std::optional<NamedKey> named;
    wint_t character;
    bool operator==(const Decoded& other) const { return named == other.named && character == other.character; }
};

// GoogleTest prints mismatches through this; a named key shows as its enumerator's number.
std::ostream& operator<<(std::ostream& out, const Decoded& d)
{
    if (d.named)
        return out << "key " << static_cast<int>(*d.named);
    return out << "char " << d.character;
}

Decoded key(NamedKey named)
{
    return {named, 0};
}
Decoded ch(wint_t character)
{
    return {std::nullopt, character};
}

// What the decoder makes of bytes that arrive at once, and then of the wait
// after them.
std::vector<Decoded> decode(const std::string& bytes)
{
    KeyDecoder decoder;
    decoder.Feed(bytes);
    std::vector<Decoded> keys;
    // Next() gives nothing once no complete key is left, though bytes of an unfinished sequence
    // may still be held.
    while (const auto k = decoder.Next())
        keys.push_back({k->named, k->character});
    // The wait turns a lone Escape into a key, but gives nothing for a cut sequence such as
    // "\x1b[1;".
    if (const auto k = decoder.Expire())
        keys.push_back({k->named, k->character});
    EXPECT_FALSE(decoder.Waiting());
    return keys;
}

struct Case {
    const char* name;
    std::string bytes;
    std::vector<Decoded> keys;
};

// clang-format off
const Case kCases[] = {
    {"LoneEscape", "\x1b", {ch(kEscape)}},
    {"HomeAndEndOfTmux", "\x1b[1~\x1b[4~", {key(NamedKey::Home), key(NamedKey::End)}},
    {"HomeAndEndOfXterm", "\x1bOH\x1b[F", {key(NamedKey::Home), key(NamedKey::End)}},
    {"ArrowsBothModes", "\x1b[A\x1bOB\x1b[1C\x1bOD", {key(NamedKey::Up), key(NamedKey::Down), key(NamedKey::Right), key(NamedKey::Left)}},
    {"PagesDeleteBacktab", "\x1b[5~\x1b[6~\x1b[3~\x1b[Z", {key(NamedKey::PageUp), key(NamedKey::PageDown), key(NamedKey::Delete), key(NamedKey::BackTab)}},
    {"KeypadEnterAndDigit", "\x1bOM\x1bOq", {key(NamedKey::KeypadEnter), ch('1')}},
    {"PasteBrackets", "\x1b[200~a\x1b[201~",
     {key(NamedKey::PasteStart), ch('a'), key(NamedKey::PasteEnd)}},
    {"AltLetter", "\x1by", {}},
    {"AltNonAscii", "\x1b\xc3\xbc", {}},
    {"AltArrow", "\x1b\x1b[A", {}},
    {"FunctionKeys", "\x1bOP\x1b[15~\x1b[25~\x1b[[A", {}},
    {"ModifiedArrow", "\x1b[1;5D", {}},
    {"UnknownSequence", "\x1b[1;2;3z\x1b[?99~", {}},
    {"TextAroundDropped", "a\x1b[99~b", {ch('a'), ch('b')}},
    {"Utf8", "\xc3\xbc\xe6\x97\xa5", {ch(0xFC), ch(0x65E5)}},
    {"InvalidByteDropped", "\xff" "a", {ch('a')}},
    {"CutSequenceDropped", "\x1b[1;", {}},
    {"ControlEndsSequence", "\x1b[1\r", {ch('\r')}},
    {"LongSequenceDropped", "\x1b[" + std::string(40, '1') + "~x", {ch('x')}},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class DecodeTest : public testing::TestWithParam<Case> {};

TEST_P(DecodeTest, Keys)
{
    ASSERT_TRUE(kLocaleSet);
    EXPECT_EQ(decode(GetParam().bytes), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(KeyDecoder, DecodeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(KeyDecoder, SequenceArrivingApartIsOneKey)
{
    // The same decoder takes all three reads, because the unfinished sequence has to survive
    // between calls to Feed().
    KeyDecoder decoder;
    decoder.Feed("\x1b");
    EXPECT_FALSE(decoder.Next());
    EXPECT_TRUE(decoder.Waiting());
    decoder.Feed("[");
    EXPECT_FALSE(decoder.Next());
    decoder.Feed("A");
    const auto k = decoder.Next();
    ASSERT_TRUE(k);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((Decoded{k->named, k->character}), key(NamedKey::Up));
    EXPECT_FALSE(decoder.Waiting());
}

// Whatever bytes arrive together, an Escape among them is never the Escape
// key: only the wait after a lone one makes it that.
TEST(KeyDecoder, EscapeOnlyAfterTheWait)
{
    ASSERT_TRUE(kLocaleSet);
    // Escape is listed three times to come up more often. Picks are single bytes, so UTF-8
    // sequences also arrive cut or out of order.
    const std::string alphabet = "\x1b\x1b\x1b[O;~<Mm0159AZaq \r\t\x7f\xc3\xbc\xe6\x97";
    // A fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1), length(1, 12);
    constexpr int kRounds = 20000;
    for (int round = 0; round < kRounds; round++) {
        std::string bytes;
        for (size_t n = length(random); n > 0; n--)
            bytes += alphabet[pick(random)];
        KeyDecoder decoder;
        decoder.Feed(bytes);
        while (const auto k = decoder.Next())
            ASSERT_FALSE(!k->named && k->character == kEscape) << testing::PrintToString(bytes);
        // The result is ignored: here a trailing Escape may rightly become the key. What matters
        // is that nothing stays pending.
        decoder.Expire();
        ASSERT_FALSE(decoder.Waiting()) << testing::PrintToString(bytes);
    }
}

TEST(KeyDecoder, MouseReports)
{
    // Rows and columns are expected from 0. In "\x1b[M !#" the column byte '!' is 33, less 32 and
    // 1 gives 0, and the row byte '#' is 35, which gives 2. The "<" form sends decimals, column
    // first: 12;5 is row 4, column 11.
    struct Report {
        std::string bytes;
        MouseReport::Kind kind;
        int row, column;
    };
    // clang-format off
    const Report reports[] = {
        {"\x1b[M !#", MouseReport::Kind::Press, 2, 0},     // original form, from 1 and offset by 32
        {"\x1b[M#!#", MouseReport::Kind::Release, 2, 0},
        {"\x1b[<0;12;5M", MouseReport::Kind::Press, 4, 11},
        {"\x1b[<0;12;5m", MouseReport::Kind::Release, 4, 11},
        {"\x1b[<64;1;1M", MouseReport::Kind::WheelUp, 0, 0},
        {"\x1b[<65;1;1M", MouseReport::Kind::WheelDown, 0, 0},
        {"\x1b[<32;3;3M", MouseReport::Kind::Other, 2, 2},  // a drag
    };
    // clang-format on
    for (const Report& r : reports) {
        KeyDecoder decoder;
        decoder.Feed(r.bytes);
        const auto k = decoder.Next();
        // The message leaves out the leading Escape, which a terminal showing the log would act
        // on.
        ASSERT_TRUE(k) << r.bytes.substr(1);
        EXPECT_EQ(k->named, NamedKey::Mouse) << r.bytes.substr(1);
        EXPECT_EQ(k->mouse.kind, r.kind) << r.bytes.substr(1);
        EXPECT_EQ(k->mouse.row, r.row) << r.bytes.substr(1);
        EXPECT_EQ(k->mouse.column, r.column) << r.bytes.substr(1);
    }
}

}  // namespace
