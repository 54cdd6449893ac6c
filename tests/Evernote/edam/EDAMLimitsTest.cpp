// The service's published limits and constants, and what its patterns accept and refuse.
#include "EDAMErrors.h"
#include "EDAMLimits.h"
#include "EDAMUserStoreTypes.h"

#include <gtest/gtest.h>

namespace {

// One limit under test: `value` is what the accessor returned when the table was built, `expected`
// the literal written beside it. `name` is streamed only when the two differ, so that a failure
// inside the loop still tells which row it came from.
struct EDAMLimitsNumberRow {
    const char *name;
    int32_t value;
    int32_t expected;
};

// A pattern with texts it must match and texts it must not. The pattern is held by reference and
// not copied, so whatever a row is bound to has to stay alive as long as the table is in use.
struct EDAMLimitsPatternRow {
    const char *name;
    const QRegularExpression &pattern;
    QStringList accepted;
    QStringList refused;
};

} // namespace

TEST(EDAMLimitsTest, NumbersAreThoseThePublishedLimitsGive)
{
// `#Name` turns the accessor's identifier into the label while `Name()` calls it, so label and
// value cannot drift apart: EDAM_LIMITS_ROW(EDAM_GUID_LEN_MIN, 36) becomes {"EDAM_GUID_LEN_MIN",
// EDAMLimitsConstants::EDAM_GUID_LEN_MIN(), 36}.
#define EDAM_LIMITS_ROW(Name, Value) {#Name, EDAMLimitsConstants::Name(), Value}
    const EDAMLimitsNumberRow rows[] = {
        EDAM_LIMITS_ROW(EDAM_ATTRIBUTE_LEN_MIN, 1), EDAM_LIMITS_ROW(EDAM_ATTRIBUTE_LEN_MAX, 4096),
        EDAM_LIMITS_ROW(EDAM_ATTRIBUTE_LIST_MAX, 100), EDAM_LIMITS_ROW(EDAM_GUID_LEN_MIN, 36),
        EDAM_LIMITS_ROW(EDAM_GUID_LEN_MAX, 36), EDAM_LIMITS_ROW(EDAM_EMAIL_LEN_MIN, 6),
        EDAM_LIMITS_ROW(EDAM_EMAIL_LEN_MAX, 255), EDAM_LIMITS_ROW(EDAM_TIMEZONE_LEN_MIN, 1),
        EDAM_LIMITS_ROW(EDAM_TIMEZONE_LEN_MAX, 32), EDAM_LIMITS_ROW(EDAM_MIME_LEN_MIN, 3),
        EDAM_LIMITS_ROW(EDAM_MIME_LEN_MAX, 255), EDAM_LIMITS_ROW(EDAM_SEARCH_QUERY_LEN_MIN, 0),
        EDAM_LIMITS_ROW(EDAM_SEARCH_QUERY_LEN_MAX, 1024), EDAM_LIMITS_ROW(EDAM_HASH_LEN, 16),
        EDAM_LIMITS_ROW(EDAM_USER_USERNAME_LEN_MIN, 1), EDAM_LIMITS_ROW(EDAM_USER_USERNAME_LEN_MAX, 64),
        EDAM_LIMITS_ROW(EDAM_USER_NAME_LEN_MIN, 1), EDAM_LIMITS_ROW(EDAM_USER_NAME_LEN_MAX, 255),
        EDAM_LIMITS_ROW(EDAM_TAG_NAME_LEN_MIN, 1), EDAM_LIMITS_ROW(EDAM_TAG_NAME_LEN_MAX, 100),
        EDAM_LIMITS_ROW(EDAM_NOTE_TITLE_LEN_MIN, 1), EDAM_LIMITS_ROW(EDAM_NOTE_TITLE_LEN_MAX, 255),
        EDAM_LIMITS_ROW(EDAM_NOTE_CONTENT_LEN_MIN, 0), EDAM_LIMITS_ROW(EDAM_NOTE_CONTENT_LEN_MAX, 5242880),
        EDAM_LIMITS_ROW(EDAM_NOTEBOOK_NAME_LEN_MIN, 1), EDAM_LIMITS_ROW(EDAM_NOTEBOOK_NAME_LEN_MAX, 100),
        EDAM_LIMITS_ROW(EDAM_PUBLISHING_URI_LEN_MIN, 1), EDAM_LIMITS_ROW(EDAM_PUBLISHING_URI_LEN_MAX, 255),
        EDAM_LIMITS_ROW(EDAM_PUBLISHING_DESCRIPTION_LEN_MIN, 1),
        EDAM_LIMITS_ROW(EDAM_PUBLISHING_DESCRIPTION_LEN_MAX, 200),
        EDAM_LIMITS_ROW(EDAM_SAVED_SEARCH_NAME_LEN_MIN, 1), EDAM_LIMITS_ROW(EDAM_SAVED_SEARCH_NAME_LEN_MAX, 100),
        EDAM_LIMITS_ROW(EDAM_USER_PASSWORD_LEN_MIN, 6), EDAM_LIMITS_ROW(EDAM_USER_PASSWORD_LEN_MAX, 64),
        EDAM_LIMITS_ROW(EDAM_NOTE_TAGS_MAX, 100), EDAM_LIMITS_ROW(EDAM_NOTE_RESOURCES_MAX, 1000),
        EDAM_LIMITS_ROW(EDAM_USER_TAGS_MAX, 100000), EDAM_LIMITS_ROW(EDAM_USER_SAVED_SEARCHES_MAX, 100),
        EDAM_LIMITS_ROW(EDAM_USER_NOTES_MAX, 100000), EDAM_LIMITS_ROW(EDAM_USER_NOTEBOOKS_MAX, 100),
        EDAM_LIMITS_ROW(EDAM_USER_RECENT_MAILED_ADDRESSES_MAX, 10),
        EDAM_LIMITS_ROW(EDAM_USER_MAIL_LIMIT_DAILY_FREE, 50), EDAM_LIMITS_ROW(EDAM_USER_MAIL_LIMIT_DAILY_PREMIUM, 200),
        EDAM_LIMITS_ROW(EDAM_NOTE_SIZE_MAX_FREE, 26214400), EDAM_LIMITS_ROW(EDAM_NOTE_SIZE_MAX_PREMIUM, 52428800),
        EDAM_LIMITS_ROW(EDAM_RESOURCE_SIZE_MAX_FREE, 26214400),
        EDAM_LIMITS_ROW(EDAM_RESOURCE_SIZE_MAX_PREMIUM, 52428800),
        EDAM_LIMITS_ROW(EDAM_USER_LINKED_NOTEBOOK_MAX, 100), EDAM_LIMITS_ROW(EDAM_NOTEBOOK_SHARED_NOTEBOOK_MAX, 100),
    };
#undef EDAM_LIMITS_ROW
    // Pins the number of rows, because a row lost in an edit would leave the loop below passing. A
    // new limit needs this count raised with it.
    EXPECT_EQ(std::size(rows), 49u);
    // EXPECT rather than ASSERT inside the loop, so one run reports all the limits that differ and
    // not just the first.
    for (const EDAMLimitsNumberRow &row : rows)
        EXPECT_EQ(row.value, row.expected) << row.name;
    // Checked apart from the table, since the row macro reaches into EDAMLimitsConstants alone and
    // these two come from another class.
    EXPECT_EQ(EDAMUserStoreConstants::EDAM_VERSION_MAJOR(), 1);
    EXPECT_EQ(EDAMUserStoreConstants::EDAM_VERSION_MINOR(), 15);
}

TEST(EDAMLimitsTest, TextsAndSetsAreThePublishedOnes)
{
    using L = EDAMLimitsConstants;
    // Same order as the literal list it is compared with. The default type has to stay last,
    // because the set comparison further down cuts off the final element.
    const QStringList mimes{L::EDAM_MIME_TYPE_GIF(), L::EDAM_MIME_TYPE_JPEG(), L::EDAM_MIME_TYPE_PNG(),
                            L::EDAM_MIME_TYPE_WAV(), L::EDAM_MIME_TYPE_MP3(),  L::EDAM_MIME_TYPE_AMR(),
                            L::EDAM_MIME_TYPE_INK(), L::EDAM_MIME_TYPE_PDF(),  L::EDAM_MIME_TYPE_DEFAULT()};
    // The parentheses around the list keep the preprocessor from reading the commas between its
    // braces as separators of macro arguments. QStringList compares element by element, so the
    // order counts too.
    EXPECT_EQ(mimes, (QStringList{"image/gif", "image/jpeg", "image/png", "audio/wav", "audio/mpeg", "audio/amr",
                                  "application/vnd.evernote.ink", "application/pdf", "application/octet-stream"}));
    // `mimes.end() - 1` drops the ninth entry, application/octet-stream, so the set must hold
    // exactly the first eight. With another type moved to the end, that one would be left out and
    // the default wrongly expected.
    EXPECT_EQ(L::EDAM_MIME_TYPES(), QSet<QString>(mimes.begin(), mimes.end() - 1));
    EXPECT_FALSE(L::EDAM_MIME_TYPES().contains(QStringLiteral("application/octet-stream")));
    // Two calls must give the same address, which a set built anew on each call would not.
    EXPECT_EQ(&L::EDAM_MIME_TYPES(), &L::EDAM_MIME_TYPES()); // built once
    EXPECT_EQ(L::EDAM_PUBLISHING_URI_PROHIBITED(), QSet<QString>{QStringLiteral("..")});
    EXPECT_EQ((QStringList{L::EDAM_COMMERCE_SERVICE_GOOGLE(), L::EDAM_COMMERCE_SERVICE_PAYPAL(),
                           L::EDAM_COMMERCE_SERVICE_GIFT(), L::EDAM_COMMERCE_SERVICE_TRIALPAY()}),
              (QStringList{"Google", "Paypal", "Gift", "TrialPay"}));
    EXPECT_EQ((QStringList{EDAMTypesConstants::EDAM_NOTE_SOURCE_WEB_CLIP(), EDAMTypesConstants::EDAM_NOTE_SOURCE_MAIL_CLIP(),
                           EDAMTypesConstants::EDAM_NOTE_SOURCE_MAIL_SMTP_GATEWAY()}),
              (QStringList{"web.clip", "mail.clip", "mail.smtp"}));
}

TEST(EDAMLimitsTest, EachPatternCompilesAndJudgesExamplesOfItsOwnLimits)
{
    using L = EDAMLimitsConstants;
    // Digits and hyphens add up to 8+4+4+4+12+4 = 36 characters. The refused texts are made from
    // this one by a single change each: upper case, 35 characters, 37 characters.
    const QString guid = QStringLiteral("0123abcd-0123-4567-89ab-0123456789ab");
    // Stops the test at once, since the 35 and 37 character examples are only one off the limit if
    // this text is exactly at it.
    ASSERT_EQ(guid.size(), L::EDAM_GUID_LEN_MIN());
    // U+2028, the Unicode line separator: an attribute has to refuse it just as it refuses a plain
    // newline.
    const QString lineSeparator(QChar(0x2028));
    const EDAMLimitsPatternRow rows[] = {
        {"attribute", L::EDAM_ATTRIBUTE_REGEX(), {"a b", QString(4096, 'x')}, {"", "a\nb", "a" + lineSeparator, QString(4097, 'x')}},
        {"guid", L::EDAM_GUID_REGEX(), {guid}, {guid.toUpper(), guid.left(35), guid + "0"}},
        {"email local part", L::EDAM_EMAIL_LOCAL_REGEX(), {"a.b+c"}, {"a..b", ".a", "a b"}},
        {"email domain", L::EDAM_EMAIL_DOMAIN_REGEX(), {"example.com", "a-b.co.uk"}, {"example", "example.c", "a_b.com"}},
        {"email", L::EDAM_EMAIL_REGEX(), {"a.b@example.com"}, {"a@b", "@example.com", "a b@example.com"}},
        // Kept as published: each alternative is anchored on one side only.
        {"time zone", L::EDAM_TIMEZONE_REGEX(), {"Europe/Paris", "GMT+1", "GMT-10:30", "Europe/Paris;rm -rf"}, {"/Paris", "+1"}},
        {"MIME type", L::EDAM_MIME_REGEX(), {"application/vnd.evernote.ink", "image/png"}, {"image", "image/", "im age/png"}},
        {"search query", L::EDAM_SEARCH_QUERY_REGEX(), {"", "tag:x"}, {"a\tb", QString(1025, 'q')}},
        {"user name", L::EDAM_USER_USERNAME_REGEX(), {"a", "a-b_c9", QString(64, 'a')}, {"-a", "a_", "A", QString(65, 'a')}},
        {"name", L::EDAM_USER_NAME_REGEX(), {"Ann Lee"}, {"", "a\rb"}},
        {"tag name", L::EDAM_TAG_NAME_REGEX(), {"x", "two words"}, {"a,b", " a", "a ", ","}},
        {"note title", L::EDAM_NOTE_TITLE_REGEX(), {"T", "A title"}, {"", " T", "T\x01"}},
        {"notebook name", L::EDAM_NOTEBOOK_NAME_REGEX(), {"Books"}, {" Books", QString(101, 'b')}},
        {"saved search name", L::EDAM_SAVED_SEARCH_NAME_REGEX(), {"Recent"}, {"Recent ", ""}},
        {"publishing URI", L::EDAM_PUBLISHING_URI_REGEX(), {"my-notes_1.0~"}, {"my notes", "a/b", ""}},
        {"publishing description", L::EDAM_PUBLISHING_DESCRIPTION_REGEX(), {"About"}, {" About", QString(201, 'd')}},
        {"password", L::EDAM_USER_PASSWORD_REGEX(), {"abc123", "a[b]c\\-d"}, {"abc12", "abc 123", QString(65, 'p')}},
    };
    EXPECT_EQ(std::size(rows), 17u);
    for (const EDAMLimitsPatternRow &row : rows) {
        // ASSERT, because an invalid QRegularExpression matches nothing: the refused texts would
        // then all pass and prove nothing about the pattern.
        ASSERT_TRUE(row.pattern.isValid()) << row.name << ": " << qPrintable(row.pattern.errorString());
        // `match` searches anywhere in the text, so only the anchors inside a pattern make it
        // judge the whole of it.
        for (const QString &text : row.accepted)
            EXPECT_TRUE(row.pattern.match(text).hasMatch()) << row.name << " refused " << qPrintable(text);
        // Several refused texts sit one character past the upper limit, such as 4097 for an
        // attribute, 65 for a user name and 101 for a notebook name.
        for (const QString &text : row.refused)
            EXPECT_FALSE(row.pattern.match(text).hasMatch()) << row.name << " accepted " << qPrintable(text);
    }
    // Examples cannot tell apart two patterns that agree on them, so this one is also compared as
    // text.
    EXPECT_EQ(L::EDAM_GUID_REGEX().pattern(), QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
}

TEST(EDAMErrorsTest, ExceptionsCarryTheirNameTheReasonUnknownAndTheirFields)
{
    const EDAMUserException blank;
    EXPECT_EQ(blank.name(), QStringLiteral("EDAMUserException"));
    EXPECT_EQ(blank.reason(), QStringLiteral("unknown"));
    EXPECT_FALSE(blank.errorCodeIsSet());

    // The EDAMAllFields tag selects the constructor that takes the fields in order: code, message,
    // duration. `what()` shows them in that same order, with text in quotes and numbers bare.
    const EDAMSystemException system(EDAMAllFields{}, 19, QStringLiteral("busy"), 30);
    EXPECT_STREQ(system.what(), "EDAMSystemException(errorCode:19,message:\"busy\",rateLimitDuration:30)");
    // An absent text is shown as (null) without quotes, so it cannot be mistaken for a text that
    // reads "null".
    EXPECT_EQ(EDAMNotFoundException(EDAMAllFields{}, QStringLiteral("Note.guid"), std::nullopt).description(),
              QStringLiteral("EDAMNotFoundException(identifier:\"Note.guid\",key:(null))"));

    // Thrown and caught as Thrift's exception, it still tells what the service said.
    try {
        throw EDAMUserException(EDAMAllFields{}, 2, QStringLiteral("Note.title"));
    } catch (const apache::thrift::TException &failure) {
        // Caught by reference to the base, so the object keeps its own type and `what()` still
        // lists the fields; a catch by value would slice it.
        EXPECT_STREQ(failure.what(), "EDAMUserException(errorCode:2,parameter:\"Note.title\")");
    }

    // Only the code is set, so that the archive has to carry both states: errorCode must come back
    // set to 5 and parameter must come back unset.
    EDAMUserException coded;
    coded.setErrorCode(5);
    const EDAMUserException back = EDAMUserException::unarchived(coded.archived());
    EXPECT_EQ(back.name(), QStringLiteral("EDAMUserException"));
    EXPECT_EQ(back.reason(), QStringLiteral("unknown"));
    EXPECT_TRUE(back.errorCodeIsSet());
    EXPECT_EQ(back.errorCode(), 5);
    EXPECT_FALSE(back.parameterIsSet());
    // Looks into the archive itself: the number is stored under the field's name, which the round
    // trip alone would not show.
    EXPECT_EQ(coded.archived().value(QStringLiteral("errorCode")).toInteger(), 5);
}
