/*
 * Checks how stored language entries and the user's own language become the string of pack codes
 * given to the text recognition engine. The entries choose the languages, the installed packs then
 * narrow that choice, and a choice with no pack left gives a refusal text instead of a run. The
 * same numbers also decide the name a row shows. The list of installed packs is passed in as an
 * argument, so the outcome does not depend on the machine; the one test that reads a folder points
 * TESSDATA_PREFIX at its own.
 */
#include "KVLocalizedStrings.h"
#include "KVOCRLanguages.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {
// Both values are QVariants so that rows can store them as numbers, booleans or text, all of which
// must be understood.
QVariantMap ocrLanguageEntry(const QVariant &number, const QVariant &enabled)
{
    return QVariantMap{{QStringLiteral("languageEnum"), number}, {QStringLiteral("languageEnabled"), enabled}};
}
} // namespace

TEST(KVOCRLanguagesTest, StoredEntriesChooseTheEngineLanguages)
{
    // The codes come out in the order of the language numbers, not of the entries: 2 (French)
    // stored before 1 (German) still gives "deu+fra". When no usable entry is enabled, the ISO
    // code decides. So entry 1 switched on and then off again leaves nothing, and "fr" gives
    // "fra".
    const struct {
        const char *name;
        QVariantList entries;
        const char *isoLangCode;
        const char *expected;
    } rows[] = {
        {"German and French, the user's language not consulted",
         {ocrLanguageEntry(2, true), ocrLanguageEntry(1, 1), ocrLanguageEntry(0, false)}, "it", "deu+fra"},
        {"none stored: the user's language", {}, "de", "deu"},
        {"all disabled: the user's language", {ocrLanguageEntry(0, false), ocrLanguageEntry(1, 0)}, "it", "ita"},
        {"Norwegian's code is nn", {}, "nn", "nor"},
        {"a language without an entry: the engine's default", {}, "ja", ""},
        {"a later entry wins", {ocrLanguageEntry(1, true), ocrLanguageEntry(1, false)}, "fr", "fra"},
        {"numbers outside the flags and unknown numbers are ignored",
         {ocrLanguageEntry(200, true), ocrLanguageEntry(-1, true), ocrLanguageEntry(8, true), ocrLanguageEntry(122, true)},
         "es", "spa"},
        {"items that are not entries are ignored", {QStringLiteral("deu"), 5, ocrLanguageEntry(13, true)}, "en", "ita"},
        {"a numeric text reads as its number", {ocrLanguageEntry(QStringLiteral("10"), QStringLiteral("1"))}, "en", "spa"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(kvocrlanguages::engineLanguages(row.entries, QString::fromLatin1(row.isoLangCode)),
                  QString::fromLatin1(row.expected))
            << row.name;
}

// Packs that are missing are dropped; when none of the chosen ones is left nothing is, so that
// no page is recognised in a language nobody chose, and the refusal names the packs and the
// command that installs them.
TEST(KVOCRLanguagesTest, MissingPacksAreDroppedAndNoneLeftRefusesTheRun)
{
    const QStringList installed{QStringLiteral("eng"), QStringLiteral("deu"), QStringLiteral("osd")};
    QStringList missing;
    // The remaining codes keep their order when one in the middle is dropped.
    EXPECT_EQ(kvocrlanguages::installedLanguages(QStringLiteral("deu+fin+eng"), installed, &missing), QStringLiteral("deu+eng"));
    EXPECT_EQ(missing, QStringList{QStringLiteral("fin")});
    // Emptied so that the next check sees only the names of its own call.
    missing.clear();
    EXPECT_EQ(kvocrlanguages::installedLanguages(QStringLiteral("ita"), installed, &missing), QString());
    EXPECT_EQ(missing, QStringList{QStringLiteral("ita")});
    // An empty choice stands for the engine's default, which comes out as "eng" when that pack is
    // installed and as nothing when no pack is. The list of missing packs is optional.
    EXPECT_EQ(kvocrlanguages::installedLanguages(QString(), installed), QStringLiteral("eng"));
    EXPECT_EQ(kvocrlanguages::installedLanguages(QString(), {}), QString());

    const QString italian = QStringLiteral("The text recognition language pack for Italian is not installed. "
                                           "Install it with “apt install tesseract-ocr-ita”.");
    // An empty refusal means the run may go ahead, and one installed pack among the chosen ones is
    // enough: Italian beside English runs. With nothing ticked the user's language counts as the
    // choice, so "it" is refused and "de" is not. Several names follow the language numbers, so
    // Spanish (10) comes before Italian (13) although it is stored after it.
    const struct {
        const char *name;
        QVariantList entries;
        const char *isoLangCode;
        QString refusal;
    } rows[] = {
        {"Italian alone, English unticked", {ocrLanguageEntry(0, false), ocrLanguageEntry(13, true)}, "en", italian},
        {"Italian beside English", {ocrLanguageEntry(0, true), ocrLanguageEntry(13, true)}, "en", QString()},
        {"nothing ticked: the user's Italian", {ocrLanguageEntry(0, false)}, "it", italian},
        {"nothing ticked: the user's German", {}, "de", QString()},
        {"two missing",
         {ocrLanguageEntry(13, true), ocrLanguageEntry(10, true)},
         "en",
         QStringLiteral("The text recognition language packs for Spanish and Italian are not installed. "
                        "Install them with “apt install tesseract-ocr-spa tesseract-ocr-ita”.")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(kvocrlanguages::runRefusal(row.entries, QString::fromLatin1(row.isoLangCode), installed), row.refusal) << row.name;
}

// The packs are the engine's tessdata folder's: $TESSDATA_PREFIX when it names a folder (as the
// engine reads it), each *.traineddata a pack; a row whose pack is missing says what installs it.
TEST(KVOCRLanguagesTest, InstalledPacksAreTheFilesOfTheEnginesFolder)
{
    QTemporaryDir dir;
    // Empty files will do, since a pack is known by its file name; the text file must not be
    // listed.
    for (const char *name : {"eng.traineddata", "fra.traineddata", "notes.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A null array means the variable was not set, which is different from set but empty.
    const QByteArray before = qgetenv("TESSDATA_PREFIX");
    qputenv("TESSDATA_PREFIX", QFile::encodeName(dir.path()));
    EXPECT_EQ(kvocrlanguages::tessdataFolder(), QDir::cleanPath(dir.path()));
    const QStringList installed = kvocrlanguages::installedPacks();
    EXPECT_EQ(installed, (QStringList{QStringLiteral("eng"), QStringLiteral("fra")}));
    // A folder that does not exist must not be taken from the variable. The checks further down
    // use the list read before this change.
    qputenv("TESSDATA_PREFIX", QFile::encodeName(dir.filePath(QStringLiteral("none"))));
    EXPECT_NE(kvocrlanguages::tessdataFolder(), dir.filePath(QStringLiteral("none")));
    // The environment is shared by the whole process, so later tests need the old state back,
    // including a variable that was not set.
    before.isNull() ? qunsetenv("TESSDATA_PREFIX") : qputenv("TESSDATA_PREFIX", before);

    const QVariantMap italian = ocrLanguageEntry(13, true);
    EXPECT_TRUE(kvocrlanguages::packMissing(italian, installed));
    // Given the list of packs, the name carries the install hint; called without it, as in the
    // last test, it is the plain name.
    EXPECT_EQ(kvocrlanguages::displayName(italian, installed), QStringLiteral("Italian (not installed: apt install tesseract-ocr-ita)"));
    EXPECT_FALSE(kvocrlanguages::packMissing(ocrLanguageEntry(2, true), installed));
    EXPECT_EQ(kvocrlanguages::displayName(ocrLanguageEntry(2, true), installed), QStringLiteral("French"));
    // A number the table does not know names no pack.
    EXPECT_FALSE(kvocrlanguages::packMissing(ocrLanguageEntry(99, true), installed));
}

TEST(KVOCRLanguagesTest, EveryLanguageHasItsOwnNumberCodeAndPack)
{
    QSet<int> numbers;
    QSet<QString> codes;
    for (const kvocrlanguages::Language &language : kvocrlanguages::table()) {
        EXPECT_LT(language.languageEnum, kvocrlanguages::kLanguageNumbers);
        numbers.insert(language.languageEnum);
        codes.insert(QString::fromLatin1(language.isoCode));
        // With no entries the language is found by its ISO code alone, so two rows sharing a code
        // could not each give back their own engine code.
        EXPECT_EQ(kvocrlanguages::engineLanguages({}, QString::fromLatin1(language.isoCode)),
                  QString::fromLatin1(language.engineCode));
    }
    // Sets drop duplicates, so a repeated number or code makes the size fall short. Adding a
    // language means raising both counts.
    EXPECT_EQ(numbers.size(), 12);
    EXPECT_EQ(codes.size(), 12);
}

TEST(KVOCRLanguagesTest, ARowShowsTheCurrentNameOfItsNumberAndAnUnknownNumberItsStoredName)
{
    struct Row {
        const char *name;
        QVariant number;
        QString stored;
        QString shown;
    };
    // The number decides whenever the table knows it: 1 stored with "Deutsch" shows "German". Text
    // "2" and the real number 13.0 count as numbers too. Otherwise the stored name is shown, and
    // if that is empty so is the result.
    const Row rows[] = {
        {"stored in another language", 1, QStringLiteral("Deutsch"), QStringLiteral("German")},
        {"a number as text", QStringLiteral("2"), QStringLiteral("Französisch"), QStringLiteral("French")},
        {"a real number", 13.0, QString(), QStringLiteral("Italian")},
        {"a number the table lacks", 200, QStringLiteral("Klingon"), QStringLiteral("Klingon")},
        {"a free number of the recognizer", 8, QStringLiteral("Icelandic"), QStringLiteral("Icelandic")},
        {"no number", QStringLiteral("x"), QStringLiteral("Latin"), QStringLiteral("Latin")},
        {"a negative number", -1, QString(), QString()},
    };
    for (const Row &row : rows) {
        QVariantMap entry = ocrLanguageEntry(row.number, true);
        // The helper sets only the number and the flag, so the stored name is added here.
        entry.insert(QStringLiteral("languageName"), row.stored);
        EXPECT_EQ(kvocrlanguages::displayName(entry), row.shown) << row.name;
    }
    // Every name of the table is in the program's strings, where a translation replaces it.
    for (const kvocrlanguages::Language &language : kvocrlanguages::table())
        EXPECT_FALSE(KVStringsTable::mainTable().text(QString::fromLatin1(language.name), {}).isEmpty()) << language.name;
}
