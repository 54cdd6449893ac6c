#include "KVOCRLanguages.h"

#include "KVDefaults.h"
#include "KVLocalizedStrings.h"

#include <array>

namespace kvocrlanguages {

namespace {
constexpr Language kLanguages[] = {
    {"English", 0, "en", "eng"},   {"German", 1, "de", "deu"},     {"French", 2, "fr", "fra"},
    {"Spanish", 10, "es", "spa"},  {"Italian", 13, "it", "ita"},   {"Dutch", 3, "nl", "nld"},
    {"Norwegian", 4, "nn", "nor"}, {"Swedish", 5, "sv", "swe"},    {"Finnish", 6, "fi", "fin"},
    {"Danish", 7, "da", "dan"},    {"Portuguese", 9, "pt", "por"}, {"Catalan", 11, "ca", "cat"},
};

const Language *languageNumbered(int number)
{
    for (const Language &language : kLanguages)
        if (language.languageEnum == number)
            return &language;
    return nullptr;
}

// A stored number or flag, read as the platform read unsigned integers: a negative or
// non-numeric value is out of range.
qint64 storedNumber(const QVariant &value)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? number : -1;
}
} // namespace

std::span<const Language> table() { return kLanguages; }

QVariantList defaultOCRLanguages(const QString &isoLangCode)
{
    QVariantList list;
    list.reserve(qsizetype(std::size(kLanguages)));
    for (const Language &language : kLanguages)
        list.push_back(QVariantMap{{QStringLiteral("languageName"), KVLocalizedString(QString::fromLatin1(language.name))},
                                   {QStringLiteral("languageEnum"), language.languageEnum},
                                   {QStringLiteral("languageEnabled"), isoLangCode == QLatin1StringView(language.isoCode)}});
    return list;
}

QVariantList ocrLanguages(const KVDefaults &defaults, const QString &isoLangCode)
{
    QVariantList stored;
    // A hand-edited settings file may hold anything here; the list's users expect entries.
    for (const QVariant &item : defaults.arrayForKey(KVOCRLanguagesPreference))
        if (item.typeId() == QMetaType::QVariantMap)
            stored.push_back(item);
    return stored.isEmpty() ? defaultOCRLanguages(isoLangCode) : stored;
}

QString displayName(const QVariantMap &entry)
{
    const qint64 number = storedNumber(entry.value(QStringLiteral("languageEnum")));
    if (const Language *language = number >= 0 && number < kLanguageNumbers ? languageNumbered(int(number)) : nullptr)
        return KVLocalizedString(QString::fromLatin1(language->name));
    return entry.value(QStringLiteral("languageName")).toString();
}

QString engineLanguages(const QVariantList &entries, const QString &isoLangCode)
{
    std::array<bool, kLanguageNumbers> flags{};
    for (const QVariant &item : entries) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = item.toMap();
        const qint64 number = storedNumber(entry.value(QStringLiteral("languageEnum")));
        if (number < 0 || number >= kLanguageNumbers)
            continue;
        const QVariant enabled = entry.value(QStringLiteral("languageEnabled"));
        flags[size_t(number)] = enabled.typeId() == QMetaType::Bool ? enabled.toBool() : storedNumber(enabled) > 0;
    }
    QStringList codes;
    for (int number = 0; number < kLanguageNumbers; ++number) {
        if (!flags[size_t(number)])
            continue;
        if (const Language *language = languageNumbered(number))
            codes.push_back(QString::fromLatin1(language->engineCode));
    }
    if (!codes.isEmpty())
        return codes.join(QLatin1Char('+'));
    for (const Language &language : kLanguages)
        if (isoLangCode == QLatin1StringView(language.isoCode))
            return QString::fromLatin1(language.engineCode);
    return {};
}

QString installedLanguages(const QString &languages, const QStringList &installed, QStringList *missing)
{
    QStringList kept;
    for (const QString &code : languages.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        if (installed.contains(code))
            kept.push_back(code);
        else if (missing)
            missing->push_back(code);
    }
    return kept.isEmpty() ? QStringLiteral("eng") : kept.join(QLatin1Char('+'));
}

} // namespace kvocrlanguages
