#pragma once
// The text recognition languages, shared by the program (which shows the choice in the OCR
// options and stores it as "ocrLanguages") and the recognition helper (which reads it and hands
// its engine the languages).
//
// Numbers: each language has the recognizer's own number ("languageEnum", 0..122, not the
// table's order) and a two-letter code (the localized "ISOLangCode" picks the language a user
// gets when nothing is chosen). The engine names languages by their three-letter pack codes.
//
// The stored list: entries {"languageName" (the localized name, kept for older readers),
// "languageEnum", "languageEnabled"} under "ocrLanguages", in the order the user sees them.
//
// Bad input: the stored list is the user's file and may hold anything; entries that are not
// maps, numbers outside 0..122 and numbers the table does not know are ignored.
// Threads: pure functions over constant data (ocrLanguages() reads the store, which locks); any
// thread.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <span>

class KVDefaults;

inline const QString KVOCRLanguagesPreference = QStringLiteral("ocrLanguages");

namespace kvocrlanguages {

struct Language {
    const char *name;       // English name, the key of its localized name
    int languageEnum;       // the recognizer's number
    const char *isoCode;    // two-letter code of the user's language
    const char *engineCode; // the engine's language pack
};

// Numbers the stored list may use: 0 .. kLanguageNumbers - 1.
inline constexpr int kLanguageNumbers = 123;

// The twelve languages in the options' fixed order.
std::span<const Language> table();

// The twelve entries in the table's order, made afresh on each call: the localized name, the
// number, and enabled only for the language whose code is `isoLangCode` (none when no language
// has that code).
QVariantList defaultOCRLanguages(const QString &isoLangCode);

// The list a user edits and the program offers: the stored "ocrLanguages" in its stored order,
// items that are not entries left out; the default list when the key is absent, is no list or
// holds no entry, as the helper then recognises the user's language.
QVariantList ocrLanguages(const KVDefaults &defaults, const QString &isoLangCode);

// The name a list shows for `entry`: the localized name of its number when the table knows it,
// so a change of the program's language renames every row; else the stored "languageName".
QString displayName(const QVariantMap &entry);

// The engine's language string ("deu+fra"): each stored entry sets its number's flag to whether
// its "languageEnabled" is non-zero, later entries winning; the enabled numbers in ascending
// order. With none enabled, the language whose code is `isoLangCode`; with no such language,
// empty, and the engine keeps its default.
QString engineLanguages(const QVariantList &entries, const QString &isoLangCode);

// `languages` ("deu+fra"; empty stands for the engine's default, "eng") without the packs that
// `installed` lacks, in their order; empty when none is left, as recognising in a language nobody
// chose would pass for success. The dropped codes go to `missing`.
QString installedLanguages(const QString &languages, const QStringList &installed, QStringList *missing = nullptr);

// The folder the engine reads its language packs from: $TESSDATA_PREFIX when it names an
// existing folder (the engine's own rule), else the first of the distributions' folders that
// exists; empty when there is none.
QString tessdataFolder();
// The packs in `folder` (the codes of its *.traineddata files), sorted; none for an empty or
// missing folder.
QStringList installedPacks(const QString &folder = tessdataFolder());

// The engine code of the language `entry` stands for when the table knows its number, else empty.
QString engineCode(const QVariantMap &entry);
// What a user reads about missing packs (engine codes): which languages lack them and the
// command that installs them, or empty for none.
QString missingPacksSentence(const QStringList &codes);
// The name a list shows for `entry` given the installed packs: displayName(), followed by a note
// with the command that installs the pack when the table's language has none.
QString displayName(const QVariantMap &entry, const QStringList &installed);
// True when `entry` is a language of the table whose pack `installed` lacks: such a row cannot be
// ticked.
bool packMissing(const QVariantMap &entry, const QStringList &installed);

// Why a run with the stored `entries` (and the user's language `isoLangCode`) would recognise in
// none of the chosen languages: missingPacksSentence() of the chosen packs; empty when at least
// one of them is installed.
QString runRefusal(const QVariantList &entries, const QString &isoLangCode, const QStringList &installed);

} // namespace kvocrlanguages
