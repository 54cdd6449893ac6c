/*
 * Maps stored OCR choices to the language codes the engine takes and to the texts a user reads
 * about them. The constant table links each number to its codes and name; stored entries reach it
 * through storedNumber and a range check. engineLanguages turns entries into a code string,
 * installedLanguages drops the codes without a pack, and runRefusal chains the two to explain a
 * run that would have nothing left. The caller supplies the installed codes, which installedPacks
 * can read from a folder.
 */
#include "KVOCRLanguages.h"

#include "KVDefaults.h"
#include "KVLocalizedStrings.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace kvocrlanguages {

namespace {
constexpr Language kLanguages[] = {
    {"English", 0, "en", "eng"},   {"German", 1, "de", "deu"},     {"French", 2, "fr", "fra"},
    {"Spanish", 10, "es", "spa"},  {"Italian", 13, "it", "ita"},   {"Dutch", 3, "nl", "nld"},
    {"Norwegian", 4, "nn", "nor"}, {"Swedish", 5, "sv", "swe"},    {"Finnish", 6, "fi", "fin"},
    {"Danish", 7, "da", "dan"},    {"Portuguese", 9, "pt", "por"}, {"Catalan", 11, "ca", "cat"},
};

// Searches instead of indexing, since the rows are not in number order and the numbers have gaps,
// such as 8 and 12; the pointer refers to the constant table and stays valid.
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
    // A negative number passes through unchanged, so callers test for below 0 and not just for -1;
    // text such as "3" converts, while a missing value gives -1.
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
    // Only the type was checked above, so a map with an unknown number stays in the list;
    // displayName and engineLanguages deal with it.
    return stored.isEmpty() ? defaultOCRLanguages(isoLangCode) : stored;
}

QString displayName(const QVariantMap &entry)
{
    const qint64 number = storedNumber(entry.value(QStringLiteral("languageEnum")));
    // The range check comes before the narrowing to int; otherwise 4294967297 would wrap to 1 and
    // read as German.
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
        // Plain assignment lets a later entry switch a number off again. A value that is neither a
        // bool nor a positive number, such as the text "yes", counts as off.
        flags[size_t(number)] = enabled.typeId() == QMetaType::Bool ? enabled.toBool() : storedNumber(enabled) > 0;
    }
    QStringList codes;
    for (int number = 0; number < kLanguageNumbers; ++number) {
        if (!flags[size_t(number)])
            continue;
        // A number in range but absent from the table, such as 8, adds no code; if nothing else is
        // enabled, `isoLangCode` decides below.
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
    QStringList codes = languages.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    // The engine's default needs a pack too, so "eng" is checked like any other code and can
    // itself land in `missing`, which is appended to and not cleared.
    if (codes.isEmpty())
        codes.push_back(QStringLiteral("eng"));
    QStringList kept;
    for (const QString &code : std::as_const(codes)) {
        if (installed.contains(code))
            kept.push_back(code);
        else if (missing)
            missing->push_back(code);
    }
    return kept.join(QLatin1Char('+'));
}

QString tessdataFolder()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty() && QFileInfo(prefix).isDir())
        return QDir::cleanPath(prefix);
    for (const char *folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                               "/usr/share/tessdata", "/usr/local/share/tessdata"})
        if (QFileInfo(QString::fromLatin1(folder)).isDir())
            return QString::fromLatin1(folder);
    return {};
}

QStringList installedPacks(const QString &folder)
{
    // An empty path would make QDir list the working directory.
    if (folder.isEmpty())
        return {};
    QStringList codes;
    const QFileInfoList packs = QDir(folder).entryInfoList({QStringLiteral("*.traineddata")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &pack : packs)
        codes.push_back(pack.completeBaseName());
    return codes;
}

QString engineCode(const QVariantMap &entry)
{
    const qint64 number = storedNumber(entry.value(QStringLiteral("languageEnum")));
    const Language *language = number >= 0 && number < kLanguageNumbers ? languageNumbered(int(number)) : nullptr;
    return language ? QString::fromLatin1(language->engineCode) : QString();
}

QString missingPacksSentence(const QStringList &codes)
{
    if (codes.isEmpty())
        return {};
    QStringList names;
    QStringList packages;
    for (const QString &code : codes) {
        QString name = code;
        for (const Language &language : kLanguages)
            if (code == QLatin1StringView(language.engineCode))
                name = KVLocalizedString(QString::fromLatin1(language.name));
        names.push_back(name);
        packages.push_back(QStringLiteral("tesseract-ocr-") + code);
    }
    const QString command = QStringLiteral("apt install ") + packages.join(QLatin1Char(' '));
    if (codes.size() == 1)
        return KVLocalizedString(QStringLiteral("The text recognition language pack for %1 is not installed. Install it with “%2”."))
            .arg(names.first(), command);
    // The last name gets its own placeholder: deu, fra and ita read as "German, French" and
    // "Italian", while the command, joined earlier, still lists all three packages.
    const QString last = names.takeLast();
    return KVLocalizedString(QStringLiteral("The text recognition language packs for %1 and %2 are not installed. Install them with “%3”."))
        .arg(names.join(QStringLiteral(", ")), last, command);
}

bool packMissing(const QVariantMap &entry, const QStringList &installed)
{
    const QString code = engineCode(entry);
    // An unknown number has no code and so does not count as missing; its row keeps the plain
    // name.
    return !code.isEmpty() && !installed.contains(code);
}

QString displayName(const QVariantMap &entry, const QStringList &installed)
{
    const QString name = displayName(entry);
    if (!packMissing(entry, installed))
        return name;
    return KVLocalizedString(QStringLiteral("%1 (not installed: apt install tesseract-ocr-%2)")).arg(name, engineCode(entry));
}

QString runRefusal(const QVariantList &entries, const QString &isoLangCode, const QStringList &installed)
{
    QStringList missing;
    // One installed pack is enough to go ahead, and the missing ones are then not mentioned. When
    // none is left, `missing` holds at least one code, so the sentence is not empty.
    if (!installedLanguages(engineLanguages(entries, isoLangCode), installed, &missing).isEmpty())
        return {};
    return missingPacksSentence(missing);
}

} // namespace kvocrlanguages
