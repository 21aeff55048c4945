// The conversions for a terminal whose character set is not UTF-8.
#include "charset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ostream>

// Byte strings here are split where a hex escape would run on into the next letter
// ("\xDC" "ber"); clang-format would put each part on a line of its own.
// clang-format off

using wexel::tty::Charset;

namespace {

// Widths come from the C library, which needs a UTF-8 character type.
const bool kLocaleSet = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

struct Case {
    const char* name;
    const char* codeset;
    std::string given;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class DecodedTest : public testing::TestWithParam<Case> {};

TEST_P(DecodedTest, ReadsTheSetUnlessTheBytesAreUtf8)
{
    ASSERT_TRUE(kLocaleSet);
    const Charset charset(GetParam().codeset);
    ASSERT_TRUE(charset.Valid());
    EXPECT_EQ(charset.Decoded(GetParam().given), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, DecodedTest,
    testing::Values(Case{"Latin1", "ISO-8859-1", "\xDC" "ber", "\xC3\x9C" "ber"},
                    Case{"Utf8Already", "ISO-8859-1", "\xC3\x9C" "ber", "\xC3\x9C" "ber"},
                    Case{"Latin9Euro", "ISO-8859-15", "\xA4", "\xE2\x82\xAC"},
                    Case{"EucJpTwoBytes", "EUC-JP", "\xC6\xFC\xCB\xDC", "\xE6\x97\xA5\xE6\x9C\xAC"},
                    Case{"EucJpBadByteStays", "EUC-JP", "a\xC6" "b", "a\xC6" "b"},
                    Case{"AsciiBadByteStays", "ANSI_X3.4-1968", "x\xFFy", "x\xFFy"}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(Charset, WhatTheSetLacksIsSpelledOutBeforeLayoutAndIsOneQuestionMarkACellAfter)
{
    ASSERT_TRUE(kLocaleSet);
    const Charset latin1("ISO-8859-1");
    ASSERT_TRUE(latin1.Valid());
    EXPECT_EQ(latin1.Folded("\xC3\x9C \xE2\x80\xA6 \xE6\x97\xA5"), "\xC3\x9C ... ?");
    EXPECT_EQ(latin1.Representable("\xC3\x9C \xE2\x80\xA6 \xE6\x97\xA5"), "\xC3\x9C . ??");
    EXPECT_EQ(latin1.Encoded("\xC3\x9C" "ber \xE2\x80\xA6"), "\xDC" "ber .");
}

}  // namespace
// clang-format on
