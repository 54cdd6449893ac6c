/*
 * Runs tables of date strings through kvPDFDateParse and of QDateTime values through
 * kvPDFDateString, and compares the results with seconds since the epoch or with exact text.
 * utcSeconds gives expected instants that do not depend on the zone, while localFields asks the C
 * library what the clock shows in the zone now in force. A ScopedTimeZone therefore has to be
 * alive before a date without a zone is parsed or localFields is called. Text that names a zone
 * must mean one instant everywhere; text without one follows the zone of the process. The last
 * test joins both directions by formatting an instant and parsing the text back.
 */
#include "KVDates.h"

#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

// CTest reruns this suite under TZ=Asia/Kolkata, TZ=America/New_York and LC_ALL=de_DE.UTF-8;
// the cases that pin a zone switch TZ themselves, so they check the same thing in every run.
// Expectations for local time come from the C library's localtime_r, an oracle independent of
// Qt.
class KVDatesTest : public testing::Test {
protected:
    // A program starts in the "C" locale whatever LC_ALL says, so the German rerun only has an
    // effect because the environment's locale is adopted here. The locale belongs to the whole
    // process, which is why TearDown puts "C" back for the tests that follow.
    void SetUp() override { std::setlocale(LC_ALL, ""); }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

using ScopedTimeZone = KVScopedTimeZone;

// The zone the test runs in, one zone with daylight saving, one east of UTC by a half hour
// without it, and one whose daylight saving moves by half an hour.
const std::vector<const char *> kZones = {nullptr, "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe"};

// Turns the null entry of kZones into a label that can be read in a failure trace.
const char *zoneName(const char *zone) { return zone ? zone : "zone of the environment"; }

// Builds the date in Qt::UTC, so the result is the same whichever zone is set, and tables filled
// before a zone switch stay right after it. Months count from 1, unlike tm_mon.
qint64 utcSeconds(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch();
}

// The answer depends on the zone set at the moment of the call, so call it inside the scope under
// test. tm_year counts from 1900 and tm_mon from 0; tm_gmtoff is in seconds east of UTC and
// already includes daylight saving on that date.
struct tm localFields(qint64 seconds)
{
    const time_t t = time_t(seconds);
    struct tm fields { };
    localtime_r(&t, &fields);
    return fields;
}

// Pads 7 to "07" but leaves a longer number whole, and a minus sign would take up one of the two
// places, so callers pass values that are not negative.
QString twoDigits(long v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

// expectedOffset is in seconds east of UTC, so zones west of it are negative: -08'00' is -28800.
struct ZonedCase {
    const char *name;
    const char *text;
    qint64 expectedUtc;
    int expectedOffset;
};

// The written offset is subtracted from the written clock time: 14:25:01 at +05'30' is 08:55:01
// UTC. Fields out of range are pulled to the nearest legal value instead of spoiling the date, and
// the day is limited by the length of that month in that year. The offset clamps too: +99'99'
// becomes 23:59, and 14:25:01 on 7 March less 23:59 is 14:26:01 on 6 March.
TEST_F(KVDatesTest, ExplicitZoneGivesSameInstantInEveryTimeZone)
{
    const int ist = 5 * 3600 + 30 * 60;
    const std::vector<ZonedCase> cases = {
        {"full form east", "D:20240307142501+05'30'", utcSeconds(2024, 3, 7, 8, 55, 1), ist},
        {"trailing apostrophe missing", "D:20240307142501+05'30", utcSeconds(2024, 3, 7, 8, 55, 1), ist},
        {"no apostrophes", "D:20240307142501+0530", utcSeconds(2024, 3, 7, 8, 55, 1), ist},
        {"zone hours only", "D:20240307142501+05", utcSeconds(2024, 3, 7, 9, 25, 1), 5 * 3600},
        {"zone hours with apostrophe", "D:20240307142501+05'", utcSeconds(2024, 3, 7, 9, 25, 1), 5 * 3600},
        {"junk after zone ignored", "D:20240307142501+05'30'x", utcSeconds(2024, 3, 7, 8, 55, 1), ist},
        {"west", "D:20240307142501-08'00'", utcSeconds(2024, 3, 7, 22, 25, 1), -8 * 3600},
        {"west crosses into next day", "D:20240307222501-08'00'", utcSeconds(2024, 3, 8, 6, 25, 1), -8 * 3600},
        {"east crosses into previous year", "D:20240101003000+01'00'", utcSeconds(2023, 12, 31, 23, 30, 0), 3600},
        {"Z alone", "D:20240307142501Z", utcSeconds(2024, 3, 7, 14, 25, 1), 0},
        {"Z with zero offset", "D:20240307142501Z00'00'", utcSeconds(2024, 3, 7, 14, 25, 1), 0},
        {"zero offset with sign", "D:20240115120000+00'00'", utcSeconds(2024, 1, 15, 12, 0, 0), 0},
        {"no prefix", "20240307142501Z", utcSeconds(2024, 3, 7, 14, 25, 1), 0},
        {"no seconds", "D:202403071425Z", utcSeconds(2024, 3, 7, 14, 25, 0), 0},
        {"hour only", "D:2024030714+01'00'", utcSeconds(2024, 3, 7, 13, 0, 0), 3600},
        // Summer in New York: a zoned date must not pick up the local daylight-saving hour.
        {"summer date west", "D:20240715120000-04'00'", utcSeconds(2024, 7, 15, 16, 0, 0), -4 * 3600},
        {"winter date west", "D:20240115120000-05'00'", utcSeconds(2024, 1, 15, 17, 0, 0), -5 * 3600},
        {"month 13 and day 32 clamp", "D:20241332120000Z", utcSeconds(2024, 12, 31, 12, 0, 0), 0},
        {"month and day 00 clamp", "D:20240000Z", utcSeconds(2024, 1, 1, 0, 0, 0), 0},
        {"day 30 of February clamps to leap day", "D:20240230Z", utcSeconds(2024, 2, 29, 0, 0, 0), 0},
        {"day 29 of February clamps in a common year", "D:20230229Z", utcSeconds(2023, 2, 28, 0, 0, 0), 0},
        {"hour 24, minute and second 60 clamp", "D:20240307246060Z", utcSeconds(2024, 3, 7, 23, 59, 59), 0},
        {"zone fields clamp", "D:20240307142501+99'99'", utcSeconds(2024, 3, 6, 14, 26, 1), 23 * 3600 + 59 * 60},
    };
    for (const char *zone : kZones) {
        const ScopedTimeZone scope(zone);
        SCOPED_TRACE(zoneName(zone));
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const auto parsed = kvPDFDateParse(QString::fromLatin1(c.text));
            // An assertion that ends the test, because the lines below dereference the optional.
            ASSERT_TRUE(parsed);
            ASSERT_TRUE(parsed->isValid());
            EXPECT_EQ(parsed->toSecsSinceEpoch(), c.expectedUtc);
            // The instant alone would not show a lost offset: 08:55:01 at zero and 14:25:01 at
            // +05'30' are the same second.
            EXPECT_EQ(parsed->offsetFromUtc(), c.expectedOffset) << "the written offset is kept";
        }
    }
}

// The year is the one part that cannot be left out or clamped. Four zeros are refused although
// they are four digits, and so are digits outside ASCII, which QChar::isDigit would accept.
TEST_F(KVDatesTest, TextWithoutFourDigitYearIsNoDate)
{
    // The texts are QStrings here, not char pointers as in the other parsing tables, since the
    // last row cannot be written in Latin-1.
    const std::vector<std::pair<const char *, QString>> cases = {
        {"empty", QString()},
        {"prefix only", QStringLiteral("D:")},
        {"three digits", QStringLiteral("D:202")},
        {"two-digit year", QStringLiteral("D:99Z")},
        {"year 0000 placeholder", QStringLiteral("D:00000101000000Z")},
        {"letters", QStringLiteral("D:abcd")},
        {"letter inside year", QStringLiteral("D:20a4")},
        {"leading space", QStringLiteral(" D:2024")},
        {"other script's digits", QString::fromUtf8("D:\u0662\u0660\u0662\u0664")},
    };
    for (const auto &[name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(kvPDFDateParse(text), std::nullopt);
    }
}

// Fields that are left out take their lowest legal value, so "D:2024" is midnight on 1 January.
// With no zone in the text, that midnight is the one of the local clock and so a different instant
// in each of the three named zones.
TEST_F(KVDatesTest, YearAloneIsStartOfYearLocalTime)
{
    for (const char *zone : kZones) {
        const ScopedTimeZone scope(zone);
        SCOPED_TRACE(zoneName(zone));
        const auto parsed = kvPDFDateParse(QStringLiteral("D:2024"));
        ASSERT_TRUE(parsed);
        // A date with a fixed offset could name the same instant and pass the field checks below,
        // so the kind of date is checked by itself.
        EXPECT_EQ(parsed->timeSpec(), Qt::LocalTime);
        const struct tm fields = localFields(parsed->toSecsSinceEpoch());
        EXPECT_EQ(fields.tm_year + 1900, 2024);
        EXPECT_EQ(fields.tm_mon, 0);
        EXPECT_EQ(fields.tm_mday, 1);
        EXPECT_EQ(fields.tm_hour, 0);
        EXPECT_EQ(fields.tm_min, 0);
        EXPECT_EQ(fields.tm_sec, 0);
    }
}

// A sign counts as a zone only with two digits of hours behind it. With "+", "-5" or a stray
// letter the rest is dropped and the date is read as local time, not refused, and "-5" is not
// taken as five hours west.
TEST_F(KVDatesTest, NoZoneIsLocalTimeWithOffsetOfThatDate)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"summer", "D:20240715120000"},
        {"winter", "D:20240115120000"},
        {"summer, stray character where the zone goes", "D:20240715120000X"},
        {"winter, sign without zone hours", "D:20240115120000+"},
        {"winter, sign with one zone digit", "D:20240115120000-5"},
    };
    for (const char *zone : kZones) {
        const ScopedTimeZone scope(zone);
        SCOPED_TRACE(zoneName(zone));
        for (const auto &[name, text] : cases) {
            SCOPED_TRACE(name);
            const auto parsed = kvPDFDateParse(QString::fromLatin1(text));
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed->timeSpec(), Qt::LocalTime);
            const struct tm fields = localFields(parsed->toSecsSinceEpoch());
            EXPECT_EQ(fields.tm_year + 1900, 2024);
            EXPECT_EQ(fields.tm_mday, 15);
            EXPECT_EQ(fields.tm_hour, 12);
            EXPECT_EQ(fields.tm_min, 0);
            // The offset has to be that of the written date and not today's. In Lord Howe it is
            // 37800 seconds in July and 39600 in January, so the summer and winter rows catch a
            // parser that uses one offset for the whole year.
            EXPECT_EQ(parsed->offsetFromUtc(), fields.tm_gmtoff);
        }
    }
}

// Pins one zone, so the instants can be written out and need no oracle. The two rows around the
// change are one second apart in UTC, 06:59:59 and 07:00:00, though their clock times differ by an
// hour and a second.
TEST_F(KVDatesTest, NoZoneInNewYorkTakesDaylightSavingOfThatDate)
{
    const ScopedTimeZone scope("America/New_York");
    const std::vector<std::pair<const char *, std::pair<const char *, qint64>>> cases = {
        {"summer is four hours west", {"D:20240715120000", utcSeconds(2024, 7, 15, 16, 0, 0)}},
        {"winter is five hours west", {"D:20240115120000", utcSeconds(2024, 1, 15, 17, 0, 0)}},
        {"last second before spring forward", {"D:20240310015959", utcSeconds(2024, 3, 10, 6, 59, 59)}},
        {"first second after spring forward", {"D:20240310030000", utcSeconds(2024, 3, 10, 7, 0, 0)}},
        // 02:30 does not exist that night; read with the offset before the change, it lands at
        // 03:30 daylight time.
        {"time skipped by spring forward", {"D:20240310023000", utcSeconds(2024, 3, 10, 7, 30, 0)}},
    };
    for (const auto &[name, c] : cases) {
        SCOPED_TRACE(name);
        const auto parsed = kvPDFDateParse(QString::fromLatin1(c.first));
        ASSERT_TRUE(parsed);
        ASSERT_TRUE(parsed->isValid());
        EXPECT_EQ(parsed->toSecsSinceEpoch(), c.second);
    }

    // 01:30 on 3 November 2024 happens twice; either instant is a fair reading.
    const auto repeated = kvPDFDateParse(QStringLiteral("D:20241103013000"));
    ASSERT_TRUE(repeated);
    const qint64 seconds = repeated->toSecsSinceEpoch();
    // 05:30 UTC is the first 01:30, still four hours west, and 06:30 UTC the second, five hours
    // west. Anything else means that a wrong offset was used.
    EXPECT_TRUE(seconds == utcSeconds(2024, 11, 3, 5, 30, 0) || seconds == utcSeconds(2024, 11, 3, 6, 30, 0)) << seconds;
}

// zone is set before value is formatted; an empty expected text means that the date cannot be
// written.
struct DateFormatCase {
    const char *name;
    const char *zone;
    QDateTime value;
    QString expected;
};

// The output is in the zone of the process, whatever kind of date comes in: 14:25:01 UTC is
// written as 19:55:01+05'30' in Kolkata. An offset of zero gets Z in place of a sign but keeps its
// 00'00'. The year has exactly four places, so 987 is padded and 10000 gives no text, as an
// invalid date does.
TEST_F(KVDatesTest, FormatWritesLocalTimeWithOffsetOfThatDate)
{
    const QDateTime march = QDateTime(QDate(2024, 3, 7), QTime(14, 25, 1), Qt::UTC);
    const std::vector<DateFormatCase> cases = {
        {"UTC", "UTC", march, QStringLiteral("D:20240307142501Z00'00'")},
        {"east with minutes", "Asia/Kolkata", march, QStringLiteral("D:20240307195501+05'30'")},
        {"west in winter", "America/New_York", QDateTime(QDate(2024, 1, 15), QTime(17, 0), Qt::UTC),
         QStringLiteral("D:20240115120000-05'00'")},
        {"west in summer", "America/New_York", QDateTime(QDate(2024, 7, 15), QTime(16, 0), Qt::UTC),
         QStringLiteral("D:20240715120000-04'00'")},
        {"west with minutes", "America/St_Johns", march, QStringLiteral("D:20240307105501-03'30'")},
        {"date carrying its own offset is written in local time", "UTC",
         QDateTime(QDate(2024, 3, 7), QTime(14, 25, 1), Qt::OffsetFromUTC, 5 * 3600 + 30 * 60),
         QStringLiteral("D:20240307085501Z00'00'")},
        {"local date crosses midnight", "Asia/Kolkata", QDateTime(QDate(2023, 12, 31), QTime(20, 0), Qt::UTC),
         QStringLiteral("D:20240101013000+05'30'")},
        {"small year padded", "UTC", QDateTime(QDate(987, 1, 2), QTime(3, 4, 5), Qt::UTC),
         QStringLiteral("D:09870102030405Z00'00'")},
        {"invalid date", "UTC", QDateTime(), QString()},
        {"year beyond four digits", "UTC", QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The valid dates in the table are in UTC or carry an offset, so they keep their instants
        // although they were built before this switch.
        const ScopedTimeZone scope(c.zone);
        EXPECT_EQ(kvPDFDateString(c.value), c.expected);
    }
}

// The expected text is put together from localFields, so an error shared by formatter and parser
// cannot cancel itself out in the round trip.
TEST_F(KVDatesTest, LocalFormatRoundTripsOnBothSidesOfDaylightSaving)
{
    const std::vector<std::pair<const char *, qint64>> instants = {
        {"summer", utcSeconds(2024, 7, 15, 16, 30, 45)},
        {"winter", utcSeconds(2024, 1, 15, 16, 30, 45)},
    };
    for (const char *zone : kZones) {
        const ScopedTimeZone scope(zone);
        SCOPED_TRACE(zoneName(zone));
        for (const auto &[name, utc] : instants) {
            SCOPED_TRACE(name);
            // The local date is made inside the scope, so it belongs to the zone being tested.
            const QString text = kvPDFDateString(QDateTime::fromSecsSinceEpoch(utc, Qt::LocalTime));

            const struct tm fields = localFields(utc);
            const long offset = fields.tm_gmtoff;
            // The sign is split off first, because division and remainder of a negative offset
            // would both come out negative and twoDigits would print the minus. For Kolkata 19800
            // / 3600 gives 05 and the 1800 left over gives 30, so the summer instant reads
            // D:20240715220045+05'30'.
            const long magnitude = offset < 0 ? -offset : offset;
            const QString expected =
                QStringLiteral("D:") + QString::number(fields.tm_year + 1900) + twoDigits(fields.tm_mon + 1)
                + twoDigits(fields.tm_mday) + twoDigits(fields.tm_hour) + twoDigits(fields.tm_min) + twoDigits(fields.tm_sec)
                + QLatin1Char(offset < 0    ? '-'
                              : offset == 0 ? 'Z'
                                            : '+')
                + twoDigits(magnitude / 3600) + QLatin1Char('\'') + twoDigits(magnitude % 3600 / 60) + QLatin1Char('\'');
            EXPECT_EQ(text, expected);

            const auto parsed = kvPDFDateParse(text);
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed->toSecsSinceEpoch(), utc);
        }
    }
}

} // namespace
