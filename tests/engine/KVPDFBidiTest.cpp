// A line in the order its glyphs stand, read in logical order: capitals stand for Hebrew letters
// (A alef .. Z shin), the rest for themselves.
#include "KVPDFBidi.h"

#include <gtest/gtest.h>

namespace {

QString hebrew(const char *text)
{
    QString out = QString::fromUtf8(text);
    for (QChar &c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(char16_t(0x05D0 + (c.unicode() - 'A')));
    return out;
}

struct BidiCase {
    const char *name;
    const char *visual;
    const char *reading;
};

class BidiLines : public testing::TestWithParam<BidiCase> { };

TEST_P(BidiLines, ReadInLogicalOrder)
{
    const BidiCase &c = GetParam();
    const QString visual = hebrew(c.visual);
    const kvpdf::BidiReading reading = kvpdf::readingOfVisualLine(visual);
    EXPECT_EQ(reading.text, hebrew(c.reading));
    // The order is a permutation that, bar mirroring, gives the text.
    ASSERT_EQ(reading.order.size(), size_t(visual.size()));
    std::vector<bool> seen(reading.order.size(), false);
    for (size_t k = 0; k < reading.order.size(); ++k) {
        const qsizetype v = reading.order[k];
        ASSERT_TRUE(v >= 0 && v < visual.size() && !seen[size_t(v)]);
        seen[size_t(v)] = true;
        const QChar read = reading.text[qsizetype(k)];
        EXPECT_TRUE(read == visual[v] || read == visual[v].mirroredChar()) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BidiLines,
    testing::Values(BidiCase{"LeftToRightStaysAsItIs", "a (b) c", "a (b) c"},
                    BidiCase{"HebrewTurnsRound", "NFMZ", "ZMFN"},
                    // The glyph on the left of a parenthesized phrase is its closing parenthesis.
                    BidiCase{"BracketsInRightToLeftTextAreMirrored", "(NFMZ) RA", "AR (ZMFN)"},
                    BidiCase{"BracketsAroundALeftToRightWordInside", "NF (ab) RA", "AR (ab) FN"},
                    // Two strong characters of each direction: right to left on a tie, unless a
                    // mark of direction tips it.
                    BidiCase{"ATieReadsRightToLeft", "ab NF", "FN ab"},
                    BidiCase{"ALeftToRightMarkTipsTheLine", "\u200Eab NF", "\u200Eab FN"},
                    BidiCase{"ARightToLeftMarkTipsTheLine", "abc NF\u200F\u200F", "\u200F\u200FFN abc"},
                    // Latin letters shown right to left by an override read in their own order.
                    BidiCase{"AnOverrideTurnsItsStretchRound", "x \u202Ecba\u202C", "x \u202Eabc\u202C"},
                    // In a right-to-left line a left-to-right isolate stands turned round, its
                    // closing character first.
                    BidiCase{"AnIsolateInsideRightToLeftText", "\u2069ab 12\u2066NFMZ", "ZMFN\u2066ab 12\u2069"},
                    BidiCase{"AnEmbeddingInsideRightToLeftText", "\u202Cab\u202A NFMZ", "ZMFN \u202Aab\u202C"},
                    BidiCase{"ACharacterWithoutAPartnerIsNeutral", "NF\u202C", "\u202CFN"}),
    [](const testing::TestParamInfo<BidiCase> &info) { return info.param.name; });

} // namespace
