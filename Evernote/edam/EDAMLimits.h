// The limits the note service enforces on its records' values (lengths, patterns, counts,
// sizes), the MIME types it knows, its payment services and its note-source markers, as the
// service publishes them. The service enforces them and answers a breach with an
// EDAMUserException; the client sends without checking.
//
// Patterns are kept character for character as published, compiled once on first use. One is
// looser than its name suggests: EDAM_TIMEZONE_REGEX's two alternatives are each anchored on one
// side only, so "Europe/Paris;rm -rf" matches; the service owns it, so it stays as published.
#pragma once

#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <cstdint>

// Holds no state, so no object is needed. The numbers are constexpr functions and can be used in
// constant expressions, while the patterns and sets are objects made at run time. Several numbers
// also appear inside a pattern, and the two must be changed together.
class EDAMLimitsConstants
{
public:
    // Lengths in characters, sizes in bytes.
    static constexpr int32_t EDAM_ATTRIBUTE_LEN_MIN() { return 1; }
    // The same bound as the {1,4096} in EDAM_ATTRIBUTE_REGEX.
    static constexpr int32_t EDAM_ATTRIBUTE_LEN_MAX() { return 4096; }
    static constexpr int32_t EDAM_ATTRIBUTE_LIST_MAX() { return 100; }
    // Minimum and maximum are equal because the form is fixed: 8 + 4 + 4 + 4 + 12 = 32 hexadecimal
    // digits and 4 hyphens make 36.
    static constexpr int32_t EDAM_GUID_LEN_MIN() { return 36; }
    static constexpr int32_t EDAM_GUID_LEN_MAX() { return 36; }
    static constexpr int32_t EDAM_EMAIL_LEN_MIN() { return 6; }
    // The e-mail patterns set no upper length, so this bound has to be tested separately.
    static constexpr int32_t EDAM_EMAIL_LEN_MAX() { return 255; }
    static constexpr int32_t EDAM_TIMEZONE_LEN_MIN() { return 1; }
    // Also absent from the pattern: EDAM_TIMEZONE_REGEX repeats its parts without a limit.
    static constexpr int32_t EDAM_TIMEZONE_LEN_MAX() { return 32; }
    // One letter, the slash and one more character, as in "a/b", is the least EDAM_MIME_REGEX
    // takes.
    static constexpr int32_t EDAM_MIME_LEN_MIN() { return 3; }
    static constexpr int32_t EDAM_MIME_LEN_MAX() { return 255; }
    // Zero because an empty query is valid, which the {0,1024} of its pattern allows too.
    static constexpr int32_t EDAM_SEARCH_QUERY_LEN_MIN() { return 0; }
    static constexpr int32_t EDAM_SEARCH_QUERY_LEN_MAX() { return 1024; }
    static constexpr int32_t EDAM_HASH_LEN() { return 16; }
    static constexpr int32_t EDAM_USER_USERNAME_LEN_MIN() { return 1; }
    // The pattern reaches 64 as 1 + 62 + 1, since the first and last characters may not be a
    // hyphen or underscore. Its tail is optional, which lets a single character through.
    static constexpr int32_t EDAM_USER_USERNAME_LEN_MAX() { return 64; }
    static constexpr int32_t EDAM_USER_NAME_LEN_MIN() { return 1; }
    static constexpr int32_t EDAM_USER_NAME_LEN_MAX() { return 255; }
    static constexpr int32_t EDAM_TAG_NAME_LEN_MIN() { return 1; }
    static constexpr int32_t EDAM_TAG_NAME_LEN_MAX() { return 100; }
    static constexpr int32_t EDAM_NOTE_TITLE_LEN_MIN() { return 1; }
    // In the pattern this is 1 + 253 + 1, the two ends being held to a stricter class.
    static constexpr int32_t EDAM_NOTE_TITLE_LEN_MAX() { return 255; }
    static constexpr int32_t EDAM_NOTE_CONTENT_LEN_MIN() { return 0; }
    // 5 * 1024 * 1024.
    static constexpr int32_t EDAM_NOTE_CONTENT_LEN_MAX() { return 5242880; }
    static constexpr int32_t EDAM_NOTEBOOK_NAME_LEN_MIN() { return 1; }
    static constexpr int32_t EDAM_NOTEBOOK_NAME_LEN_MAX() { return 100; }
    static constexpr int32_t EDAM_PUBLISHING_URI_LEN_MIN() { return 1; }
    static constexpr int32_t EDAM_PUBLISHING_URI_LEN_MAX() { return 255; }
    static constexpr int32_t EDAM_PUBLISHING_DESCRIPTION_LEN_MIN() { return 1; }
    // In the pattern this is 1 + 198 + 1.
    static constexpr int32_t EDAM_PUBLISHING_DESCRIPTION_LEN_MAX() { return 200; }
    static constexpr int32_t EDAM_SAVED_SEARCH_NAME_LEN_MIN() { return 1; }
    static constexpr int32_t EDAM_SAVED_SEARCH_NAME_LEN_MAX() { return 100; }
    static constexpr int32_t EDAM_USER_PASSWORD_LEN_MIN() { return 6; }
    static constexpr int32_t EDAM_USER_PASSWORD_LEN_MAX() { return 64; }
    static constexpr int32_t EDAM_NOTE_TAGS_MAX() { return 100; }
    static constexpr int32_t EDAM_NOTE_RESOURCES_MAX() { return 1000; }
    static constexpr int32_t EDAM_USER_TAGS_MAX() { return 100000; }
    static constexpr int32_t EDAM_USER_SAVED_SEARCHES_MAX() { return 100; }
    static constexpr int32_t EDAM_USER_NOTES_MAX() { return 100000; }
    static constexpr int32_t EDAM_USER_NOTEBOOKS_MAX() { return 100; }
    static constexpr int32_t EDAM_USER_RECENT_MAILED_ADDRESSES_MAX() { return 10; }
    static constexpr int32_t EDAM_USER_MAIL_LIMIT_DAILY_FREE() { return 50; }
    static constexpr int32_t EDAM_USER_MAIL_LIMIT_DAILY_PREMIUM() { return 200; }
    // 25 * 1024 * 1024; the premium figure is twice that. Both fit an int32_t, but a sum of many
    // such sizes may not, so add them up in 64 bits.
    static constexpr int32_t EDAM_NOTE_SIZE_MAX_FREE() { return 26214400; }
    static constexpr int32_t EDAM_NOTE_SIZE_MAX_PREMIUM() { return 52428800; }
    // Equal to the limit for a whole note, so one resource at its maximum leaves no room for
    // others in that note.
    static constexpr int32_t EDAM_RESOURCE_SIZE_MAX_FREE() { return 26214400; }
    static constexpr int32_t EDAM_RESOURCE_SIZE_MAX_PREMIUM() { return 52428800; }
    static constexpr int32_t EDAM_USER_LINKED_NOTEBOOK_MAX() { return 100; }
    static constexpr int32_t EDAM_NOTEBOOK_SHARED_NOTEBOOK_MAX() { return 100; }

    static const QRegularExpression &EDAM_ATTRIBUTE_REGEX();
    static const QRegularExpression &EDAM_GUID_REGEX();
    static const QRegularExpression &EDAM_EMAIL_LOCAL_REGEX();
    static const QRegularExpression &EDAM_EMAIL_DOMAIN_REGEX();
    // The local pattern, an @ and the domain pattern joined; a change to one of the three belongs
    // in the others too.
    static const QRegularExpression &EDAM_EMAIL_REGEX();
    static const QRegularExpression &EDAM_TIMEZONE_REGEX();
    static const QRegularExpression &EDAM_MIME_REGEX();
    static const QRegularExpression &EDAM_SEARCH_QUERY_REGEX();
    static const QRegularExpression &EDAM_USER_USERNAME_REGEX();
    static const QRegularExpression &EDAM_USER_NAME_REGEX();
    // Stricter than the notebook name pattern in one point: a comma is refused anywhere in a tag
    // name.
    static const QRegularExpression &EDAM_TAG_NAME_REGEX();
    static const QRegularExpression &EDAM_NOTE_TITLE_REGEX();
    static const QRegularExpression &EDAM_NOTEBOOK_NAME_REGEX();
    // The same text as EDAM_NOTEBOOK_NAME_REGEX, under its own name so that either can change
    // alone.
    static const QRegularExpression &EDAM_SAVED_SEARCH_NAME_REGEX();
    static const QRegularExpression &EDAM_PUBLISHING_URI_REGEX();
    static const QRegularExpression &EDAM_PUBLISHING_DESCRIPTION_REGEX();
    static const QRegularExpression &EDAM_USER_PASSWORD_REGEX();

    // QStringLiteral keeps the characters in static data, so returning by value costs no heap
    // copy.
    static QString EDAM_MIME_TYPE_GIF() { return QStringLiteral("image/gif"); }
    static QString EDAM_MIME_TYPE_JPEG() { return QStringLiteral("image/jpeg"); }
    static QString EDAM_MIME_TYPE_PNG() { return QStringLiteral("image/png"); }
    static QString EDAM_MIME_TYPE_WAV() { return QStringLiteral("audio/wav"); }
    static QString EDAM_MIME_TYPE_MP3() { return QStringLiteral("audio/mpeg"); }
    static QString EDAM_MIME_TYPE_AMR() { return QStringLiteral("audio/amr"); }
    static QString EDAM_MIME_TYPE_INK() { return QStringLiteral("application/vnd.evernote.ink"); }
    static QString EDAM_MIME_TYPE_PDF() { return QStringLiteral("application/pdf"); }
    static QString EDAM_MIME_TYPE_DEFAULT() { return QStringLiteral("application/octet-stream"); }

    // These are values to compare or send as spelled; QString's == minds case, so "PayPal" does
    // not equal "Paypal" below.
    static QString EDAM_COMMERCE_SERVICE_GOOGLE() { return QStringLiteral("Google"); }
    static QString EDAM_COMMERCE_SERVICE_PAYPAL() { return QStringLiteral("Paypal"); }
    static QString EDAM_COMMERCE_SERVICE_GIFT() { return QStringLiteral("Gift"); }
    static QString EDAM_COMMERCE_SERVICE_TRIALPAY() { return QStringLiteral("TrialPay"); }

    // The MIME types the service knows, without the default type.
    static const QSet<QString> &EDAM_MIME_TYPES();
    // Test a URI against this set as well as the pattern, since the pattern alone lets ".."
    // through.
    static const QSet<QString> &EDAM_PUBLISHING_URI_PROHIBITED();
};

// Markers that say where a note came from. They are defined inline, so this class needs nothing
// from the .cpp.
class EDAMTypesConstants
{
public:
    static QString EDAM_NOTE_SOURCE_WEB_CLIP() { return QStringLiteral("web.clip"); }
    static QString EDAM_NOTE_SOURCE_MAIL_CLIP() { return QStringLiteral("mail.clip"); }
    // The value is shorter than the name suggests: compare with "mail.smtp", without the word
    // gateway.
    static QString EDAM_NOTE_SOURCE_MAIL_SMTP_GATEWAY() { return QStringLiteral("mail.smtp"); }
};
