/*
 * Builds the patterns and sets behind the accessors of EDAMLimitsConstants. Each is a
 * function-local static handed out by const reference, so later calls share the one object made by
 * the first. One macro line defines one pattern accessor.
 */
#include "EDAMLimits.h"

// Each pattern compiles once, the first time it is asked for (thread-safe static initialisation).
#define EDAM_PATTERN(Name, Text)                                                                              \
    const QRegularExpression &EDAMLimitsConstants::Name()                                                     \
    {                                                                                                         \
        static const QRegularExpression pattern(QStringLiteral(Text));                                        \
        return pattern;                                                                                       \
    }

// The raw strings keep backslashes as published. Qt matches by code point, so a character outside
// the basic plane counts once here but twice in QString::size(). Patterns with \p{Z} in the end
// classes also bar a space there, and their length is split: a tag name is 1 + 98 + 1 = 100.
EDAM_PATTERN(EDAM_ATTRIBUTE_REGEX, R"re(^[^\p{Cc}\p{Zl}\p{Zp}]{1,4096}$)re")
EDAM_PATTERN(EDAM_GUID_REGEX, R"re(^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$)re")
EDAM_PATTERN(EDAM_EMAIL_LOCAL_REGEX, R"re(^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*$)re")
EDAM_PATTERN(EDAM_EMAIL_DOMAIN_REGEX, R"re(^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*\.([A-Za-z]{2,})$)re")
EDAM_PATTERN(EDAM_EMAIL_REGEX, R"re(^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*\.([A-Za-z]{2,})$)re")
EDAM_PATTERN(EDAM_TIMEZONE_REGEX, R"re(^([A-Za-z_-]+(/[A-Za-z_-]+)*)|(GMT(-|\+)[0-9]{1,2}(:[0-9]{2})?)$)re")
EDAM_PATTERN(EDAM_MIME_REGEX, R"re(^[A-Za-z]+/[A-Za-z0-9._+-]+$)re")
EDAM_PATTERN(EDAM_SEARCH_QUERY_REGEX, R"re(^[^\p{Cc}\p{Zl}\p{Zp}]{0,1024}$)re")
EDAM_PATTERN(EDAM_USER_USERNAME_REGEX, R"re(^[a-z0-9]([a-z0-9_-]{0,62}[a-z0-9])?$)re")
EDAM_PATTERN(EDAM_USER_NAME_REGEX, R"re(^[^\p{Cc}\p{Zl}\p{Zp}]{1,255}$)re")
EDAM_PATTERN(EDAM_TAG_NAME_REGEX, R"re(^[^,\p{Cc}\p{Z}]([^,\p{Cc}\p{Zl}\p{Zp}]{0,98}[^,\p{Cc}\p{Z}])?$)re")
EDAM_PATTERN(EDAM_NOTE_TITLE_REGEX, R"re(^[^\p{Cc}\p{Z}]([^\p{Cc}\p{Zl}\p{Zp}]{0,253}[^\p{Cc}\p{Z}])?$)re")
EDAM_PATTERN(EDAM_NOTEBOOK_NAME_REGEX, R"re(^[^\p{Cc}\p{Z}]([^\p{Cc}\p{Zl}\p{Zp}]{0,98}[^\p{Cc}\p{Z}])?$)re")
EDAM_PATTERN(EDAM_SAVED_SEARCH_NAME_REGEX, R"re(^[^\p{Cc}\p{Z}]([^\p{Cc}\p{Zl}\p{Zp}]{0,98}[^\p{Cc}\p{Z}])?$)re")
EDAM_PATTERN(EDAM_PUBLISHING_URI_REGEX, R"re(^[a-zA-Z0-9.~_+-]{1,255}$)re")
EDAM_PATTERN(EDAM_PUBLISHING_DESCRIPTION_REGEX, R"re(^[^\p{Cc}\p{Z}]([^\p{Cc}\p{Zl}\p{Zp}]{0,198}[^\p{Cc}\p{Z}])?$)re")
EDAM_PATTERN(EDAM_USER_PASSWORD_REGEX, R"re(^[A-Za-z0-9!#$%&'()*+,./:;<=>?@^_`{|}~\[\]\\-]{6,64}$)re")

const QSet<QString> &EDAMLimitsConstants::EDAM_MIME_TYPES()
{
    // Filled from the accessors, so the set and the single values cannot drift apart. A QSet has
    // no dependable order, so use it for lookups and not for display.
    static const QSet<QString> types{EDAM_MIME_TYPE_GIF(), EDAM_MIME_TYPE_JPEG(), EDAM_MIME_TYPE_PNG(),
                                      EDAM_MIME_TYPE_WAV(),  EDAM_MIME_TYPE_MP3(),  EDAM_MIME_TYPE_AMR(),
                                      EDAM_MIME_TYPE_INK(),  EDAM_MIME_TYPE_PDF()};
    return types;
}

const QSet<QString> &EDAMLimitsConstants::EDAM_PUBLISHING_URI_PROHIBITED()
{
    // Needed beside EDAM_PUBLISHING_URI_REGEX, whose class admits dots: ".." passes the pattern
    // and is caught by this set.
    static const QSet<QString> prohibited{QStringLiteral("..")};
    return prohibited;
}
