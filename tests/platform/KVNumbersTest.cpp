/*
 * Runs the number formatters and parsers through tables of input and exact expected output, under
 * whatever locale the environment sets. The formatters turn a value into text, and the parsers go
 * the other way over a begin and end pointer. A parser returns an empty optional when no number
 * starts at begin, and can report how many characters it used, which is what lets a caller carry
 * on after the number. Values out of range are clamped to the nearest limit by the parsers but
 * read as zero by the stored float rule.
 */
#include "KVNumbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// Every case runs under the user's locale, as it would inside a Qt application; CTest reruns
// this suite with LC_ALL=de_DE.UTF-8, whose decimal comma must not reach PDF syntax.
class KVNumbersTest : public testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_ALL, ""); }
    // The locale belongs to the whole process, so it goes back to "C" here; otherwise a later test
    // in the same binary would inherit it.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// About 1.8e308, with 309 digits before the point. It sizes the longest fixed output and is also
// the value a parse that overflows must give.
constexpr double kMax = std::numeric_limits<double>::max();

// The name goes to SCOPED_TRACE, so a failure inside the shared loop tells which row broke.
struct FormatCase {
    const char *name;
    double value;
    const char *expected;
};

TEST_F(KVNumbersTest, LocaleWithDecimalCommaDoesNotReachOutput)
{
    const char *lcAll = std::getenv("LC_ALL");
    // Five characters are compared so that any encoding suffix matches, as in de_DE.UTF-8. Under
    // other locales the assertion is skipped and the checks below still run.
    if (lcAll && std::strncmp(lcAll, "de_DE", 5) == 0) {
        // Proves the environment is really in force, or the checks below prove nothing.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    // Both values have a fraction, so a formatter bound to the locale would show a comma here. A
    // parser bound to it would stop at the point in "0.5" and return 0.
    EXPECT_EQ(kvFormatReal(0.5), "0.5");
    EXPECT_EQ(kvFormatFixed(1234.5), "1234.500000");
    const std::string text = "0.5";
    EXPECT_EQ(kvParseDouble(text.data(), text.data() + text.size()), 0.5);
}

TEST_F(KVNumbersTest, IntegersKeepFullRange)
{
    EXPECT_EQ(kvFormatSigned(0), "0");
    EXPECT_EQ(kvFormatSigned(-12), "-12");
    // The smallest value has no positive counterpart in int64_t, so code that negates before
    // printing digits would overflow on it.
    EXPECT_EQ(kvFormatSigned(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(kvFormatSigned(std::numeric_limits<int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(kvFormatUnsigned(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
}

TEST_F(KVNumbersTest, FixedMatchesCInCLocale)
{
    // Without a second argument the result has six decimals, as printf gives for %f. A negative
    // value that rounds to zero keeps its sign: -1e-9 gives "-0.000000". Only the values that are
    // not finite depart from C, which would print a word for them.
    const std::vector<FormatCase> cases = {
        {"half", 0.5, "0.500000"},
        {"negative quarter", -0.25, "-0.250000"},
        {"large value printed without exponent", 1e20, "100000000000000000000.000000"},
        {"binary value below the decimal tie rounds down", 0.0000005, "0.000000"},
        {"negative zero keeps its sign like C", -0.0, "-0.000000"},
        {"tiny negative keeps its sign like C", -1e-9, "-0.000000"},
        {"NaN has no PDF spelling", kNaN, "0"},
        {"infinity has no PDF spelling", kInf, "0"},
        {"negative infinity has no PDF spelling", -kInf, "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The result is a QByteArray, so comparing it with a char pointer compares the text, not
        // the addresses.
        EXPECT_EQ(kvFormatFixed(c.value), c.expected);
    }
}

TEST_F(KVNumbersTest, FixedHonoursDecimals)
{
    // 2.5 and 0.125 are exact in binary, which makes them true ties: 0.125 lies midway between
    // 0.12 and 0.13, and the even last digit wins. Most decimal fractions are stored slightly
    // above or below their tie and round by that difference instead.
    EXPECT_EQ(kvFormatFixed(2.5, 0), "2") << "an exact tie rounds to even, as C does";
    EXPECT_EQ(kvFormatFixed(0.125, 2), "0.12") << "an exact tie rounds to even, as C does";
    EXPECT_EQ(kvFormatFixed(1.0 / 3.0, 2), "0.33");
    EXPECT_EQ(kvFormatFixed(3.75, -4), "4") << "negative decimals count as 0";
    // 309 integer digits, a point and six decimals make 316 characters. The prefix check covers
    // the 17 leading digits.
    const QByteArray max = kvFormatFixed(kMax);
    EXPECT_EQ(max.size(), 309 + 7) << "the largest double must fit the buffer in full";
    EXPECT_TRUE(max.startsWith("17976931348623157")) << max.constData();
}

TEST_F(KVNumbersTest, RealIsShortestCleanForm)
{
    // The result equals the six-decimal form without its trailing fraction zeros, bare point or
    // sign on zero. 0.1 + 0.2 is stored as 0.30000000000000004, gives 0.300000 at six decimals and
    // ends as "0.3". Trimming has to stop at the point, or 100 would shrink to "1".
    const std::vector<FormatCase> cases = {
        {"trailing zeros dropped", 0.5, "0.5"},
        {"integer loses its point", -12.0, "-12"},
        {"zeros of an integer part survive trimming", 100.0, "100"},
        {"zeros of a large integer survive trimming", 1234500.0, "1234500"},
        {"zero", 0.0, "0"},
        {"negative zero", -0.0, "0"},
        {"tiny negative rounds to zero without sign", -1e-7, "0"},
        {"six decimals kept", 0.000001, "0.000001"},
        {"seventh decimal rounds away", 2.0000004, "2"},
        {"binary noise hidden", 0.1 + 0.2, "0.3"},
        {"negative fraction", -0.125, "-0.125"},
        {"NaN", kNaN, "0"},
        {"infinity", kInf, "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kvFormatReal(c.value), c.expected);
    }
}

// The text is a std::string so that rows can build inputs of 400 digits and know their length. The
// consumed count is 0 exactly where no value is expected.
struct ParseDoubleCase {
    const char *name;
    std::string text;
    std::optional<double> expected;
    size_t consumed;
};

TEST_F(KVNumbersTest, ParseDoubleReadsPdfNumbers)
{
    // An exponent counts only when a digit follows the e and its optional sign, so "2e+x" gives 2
    // and uses one character. Clamped numbers are still consumed whole: "1e400" uses all 5, so a
    // caller never resumes in the middle of a number. A zero mantissa stays zero whatever the
    // exponent, and 16777217 is 2^24 + 1, the first integer a float cannot hold.
    const std::vector<ParseDoubleCase> cases = {
        {"integer", "123", 123.0, 3},
        {"negative fraction", "-0.5", -0.5, 4},
        {"plus sign with bare fraction", "+.5", 0.5, 3},
        {"trailing point", "5.", 5.0, 2},
        {"negative bare fraction", "-.002", -0.002, 5},
        {"stops at delimiter", "3 0 R", 3.0, 1},
        {"stops at second point", "12.5.6", 12.5, 4},
        {"stops before name", "7/Name", 7.0, 1},
        {"exponent", "1e3", 1000.0, 3},
        {"signed upper-case exponent", "1.5E-2", 0.015, 6},
        {"exponent without digits is left alone", "2e", 2.0, 1},
        {"signed exponent without digits is left alone", "2e+x", 2.0, 1},
        {"hex is not read", "0x10", 0.0, 1},
        {"correctly rounded, not accumulated", "0.1", 0.1, 3},
        {"beyond single precision", "16777217", 16777217.0, 8},
        {"long mantissa rounds to nearest", "0.30000000000000004441", 0.30000000000000004, 22},
        {"overflow clamps to largest finite", "1e400", kMax, 5},
        {"negative overflow clamps", "-1e400", -kMax, 6},
        {"overflow without exponent clamps", "1" + std::string(400, '0'), kMax, 401},
        {"huge exponent does not wrap", "1e99999999999999999999", kMax, 22},
        {"underflow gives zero", "1e-400", 0.0, 6},
        {"underflow without exponent gives zero", "0." + std::string(400, '0') + "1", 0.0, 403},
        {"zero with huge exponent", "0e99999", 0.0, 7},
        {"empty", "", std::nullopt, 0},
        {"point alone", ".", std::nullopt, 0},
        {"sign alone", "-", std::nullopt, 0},
        {"two signs", "+-5", std::nullopt, 0},
        {"sign then point", "-.", std::nullopt, 0},
        {"leading space not skipped", " 5", std::nullopt, 0},
        {"letters", "abc", std::nullopt, 0},
        {"infinity spelled out", "inf", std::nullopt, 0},
        {"infinity with sign", "-infinity", std::nullopt, 0},
        {"not a number spelled out", "nan", std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects 99, so a parser that leaves the count untouched is caught, also when it
        // finds no number and has to write 0.
        size_t consumed = 99;
        const auto value = kvParseDouble(c.text.data(), c.text.data() + c.text.size(), &consumed);
        // The comparison is exact, with no tolerance, because parsing must give the nearest
        // double.
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST_F(KVNumbersTest, ParseDoubleStopsAtEndPointer)
{
    // Tokens are offsets into a larger buffer: nothing past `end` may be read.
    const std::string text = "12345e7";
    size_t consumed = 0;
    // The buffer goes on with more digits, but end cuts it after "123". With end after six
    // characters the range is "12345e", so the e is left over and 5 characters are used.
    EXPECT_EQ(kvParseDouble(text.data(), text.data() + 3, &consumed), 123.0);
    EXPECT_EQ(consumed, 3u);
    EXPECT_EQ(kvParseDouble(text.data(), text.data() + 6, &consumed), 12345.0) << "an exponent cut off by end is no exponent";
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(kvParseDouble(text.data(), text.data()), std::nullopt);
    // Two null pointers form an empty range and give no number. The call above also shows that the
    // count may be omitted.
    EXPECT_EQ(kvParseDouble(nullptr, nullptr, &consumed), std::nullopt);
}

TEST_F(KVNumbersTest, ParseDoubleKeepsNegativeZeroSign)
{
    const std::string text = "-0";
    const auto value = kvParseDouble(text.data(), text.data() + text.size());
    // Stops the test here if there is no value, since the next line dereferences the optional.
    ASSERT_TRUE(value);
    // -0.0 == 0.0 is true, so an equality row in the table could not tell the two apart; only the
    // sign bit does.
    EXPECT_TRUE(std::signbit(*value));
}

struct ParseSignedCase {
    const char *name;
    std::string text;
    std::optional<int64_t> expected;
    size_t consumed;
};

TEST_F(KVNumbersTest, ParseSignedClampsAndAdvances)
{
    constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
    // The limits are not symmetric: 9223372036854775808 clamps to one less when positive but is
    // exact when negative. Digits past the limit are still consumed, so the run of 23 nines uses
    // 23 characters and leaves the space behind it.
    const std::vector<ParseSignedCase> cases = {
        {"zero", "0", 0, 1},
        {"negative", "-12", -12, 3},
        {"plus sign", "+7", 7, 2},
        {"leading zeros", "007", 7, 3},
        {"stops at point", "12.5", 12, 2},
        {"stops at delimiter", "12 0 R", 12, 2},
        {"largest exact", "9223372036854775807", kMax64, 19},
        {"one past largest clamps", "9223372036854775808", kMax64, 19},
        {"smallest exact", "-9223372036854775808", kMin64, 20},
        {"one past smallest clamps", "-9223372036854775809", kMin64, 20},
        {"long run consumed in full", "99999999999999999999999 ", kMax64, 23},
        {"long negative run consumed in full", "-99999999999999999999999", kMin64, 24},
        {"empty", "", std::nullopt, 0},
        {"sign alone", "-", std::nullopt, 0},
        {"sign then letter", "+x", std::nullopt, 0},
        {"bare fraction is no integer", ".5", std::nullopt, 0},
        {"leading space not skipped", " 5", std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        size_t consumed = 99;
        const auto value = kvParseSigned(c.text.data(), c.text.data() + c.text.size(), &consumed);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST_F(KVNumbersTest, ParseSignedStopsAtEndPointer)
{
    const std::string text = "4567";
    size_t consumed = 0;
    EXPECT_EQ(kvParseSigned(text.data(), text.data() + 2, &consumed), 45);
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(kvParseSigned(nullptr, nullptr, &consumed), std::nullopt);
}

struct ParseUnsignedCase {
    const char *name;
    std::string text;
    std::optional<uint64_t> expected;
    size_t consumed;
};

TEST_F(KVNumbersTest, ParseUnsignedSaturatesAndAdvances)
{
    constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();
    // Unlike kvParseSigned, this parser takes no sign at all: "+7" is no number and uses nothing.
    // 9223372036854775808 is 2^63, which must come through unclamped although int64_t cannot hold
    // it.
    const std::vector<ParseUnsignedCase> cases = {
        {"zero", "0", 0, 1},
        {"leading zeros", "0012", 12, 4},
        {"stops at white space", "12 0 R", 12, 2},
        {"past the signed range", "9223372036854775808", 9223372036854775808ull, 19},
        {"largest exact", "18446744073709551615", kMaxU64, 20},
        {"one past largest saturates", "18446744073709551616", kMaxU64, 20},
        {"long run consumed in full", "999999999999999999999999999999 obj", kMaxU64, 30},
        {"sign is no digit", "+7", std::nullopt, 0},
        {"minus is no digit", "-7", std::nullopt, 0},
        {"empty", "", std::nullopt, 0},
        {"leading space not skipped", " 5", std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        size_t consumed = 99;
        const auto value = kvParseUnsigned(c.text.data(), c.text.data() + c.text.size(), &consumed);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(consumed, c.consumed);
    }
    size_t consumed = 99;
    const std::string text = "4567";
    EXPECT_EQ(kvParseUnsigned(text.data(), text.data() + 2, &consumed), 45u);
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(kvParseUnsigned(nullptr, nullptr, &consumed), std::nullopt);
}

} // namespace

TEST_F(KVNumbersTest, StoredFloatReadsWhatAFloatCannotHoldAsZero)
{
    // About 3.4e38, and still accepted in both signs. Beyond it the result is 0, not this limit;
    // the range has to be settled before the conversion, because casting a double that a float
    // cannot represent is undefined in C++.
    const float fMax = std::numeric_limits<float>::max();
    const struct {
        const char *name;
        double value;
        float expected;
    } cases[] = {
        {"in range", 0.25, 0.25f},
        {"largest float", double(fMax), fMax},
        {"negative largest float", -double(fMax), -fMax},
        {"beyond single precision", 1e40, 0.0f},
        {"negative beyond single precision", -1e40, 0.0f},
        {"infinity", kInf, 0.0f},
        {"not a number", kNaN, 0.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kvStoredFloat(c.value), c.expected);
    }
    // Text goes through the same rule.
    EXPECT_EQ(kvLeadingFloat(QStringLiteral(" 1e40")), 0.0f);
    // The number at the front is used and the text after it ignored.
    EXPECT_EQ(kvLeadingFloat(QStringLiteral("0.5x")), 0.5f);
}
