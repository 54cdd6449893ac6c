/*
 * Reads and writes a handful of typed settings on top of KVDefaults, whose keys are spelled once
 * here. Each reader without arguments passes the standard user defaults to the overload that does
 * the work, so another KVDefaults object can be read in the same way. Stored values are checked
 * when they are read, and a malformed one yields the built-in fallback. The set-up copies shipped
 * values under keys that are still free, after which the readers find them like any stored value.
 */
#include "KVFolivoPreferences.h"

#include "JXNSColorExtensions.h"
#include "KVDefaults.h"
#include "KVNumbers.h"
#include "KVSystemFont.h"

#include <QFile>

#include <cmath>

QString KVFolivoPreferences = QStringLiteral("com.quorvane.FolivoPro");
const QString JXFolivoPrefsCustomHighlightColor = QStringLiteral("customHighlightColor");
const QString JXFolivoPrefsDefaultFont = QStringLiteral("defaultfont");
const QString KVFolivoPrefsCheckForUpdates = QStringLiteral("checkforupdates");
const QString KVFolivoPrefsCheckFrequency = QStringLiteral("checkfrequency");
const QString JXFolivoPrefsKeyboardIncrement = QStringLiteral("keyboardIncrement");
const QString JXFolivoPrefsConstrainAngle = QStringLiteral("constrainAngle");
const QString JXFolivoPrefsGridlineEvery = QStringLiteral("gridlineEvery");
const QString JXFolivoPrefsDefaultView = QStringLiteral("defaultview");
const QString JXFolivoPrefsDocMemory = QStringLiteral("rememberdocs");
const QString JXFolivoPrefsLockLargeImages = QStringLiteral("lockLargeImages");
const QString JXFolivoPrefsOCROnOpenDocument = QStringLiteral("ocrOnOpenDocument");
const QString JXFolivoPrefsOCROnTextSelection = QStringLiteral("ocrOnTextSelection");
const QString JXFolivoPrefsContinuousScrolling = QStringLiteral("continuousScrolling");
const QString JXFolivoPrefsKeepToolsSelected = QStringLiteral("keepToolsSelected");
const QString JXFolivoPrefsMeasurementUnits = QStringLiteral("measurementUnits");
const QString JXFolivoPrefsFacingPagesStart = QStringLiteral("facingPagesStart");
const QString JXFolivoPrefsWindowHeight = QStringLiteral("windowHeight");

// Built afresh at each call: a list taken before the set-up keeps the name entry 0 had then.
QStringList KVFolivoPreferenceTable()
{
    return {KVFolivoPreferences,
            JXFolivoPrefsCustomHighlightColor,
            JXFolivoPrefsDefaultFont,
            KVFolivoPrefsCheckForUpdates,
            KVFolivoPrefsCheckFrequency,
            JXFolivoPrefsKeyboardIncrement,
            JXFolivoPrefsConstrainAngle,
            JXFolivoPrefsGridlineEvery,
            JXFolivoPrefsDefaultView,
            JXFolivoPrefsDocMemory,
            JXFolivoPrefsLockLargeImages,
            JXFolivoPrefsOCROnOpenDocument,
            JXFolivoPrefsOCROnTextSelection,
            JXFolivoPrefsContinuousScrolling,
            JXFolivoPrefsKeepToolsSelected,
            JXFolivoPrefsMeasurementUnits,
            JXFolivoPrefsFacingPagesStart,
            JXFolivoPrefsWindowHeight};
}

QColor KVFolivoCustomHighlightColor() { return KVFolivoCustomHighlightColor(KVDefaults::standardUserDefaults()); }

QColor KVFolivoCustomHighlightColor(const KVDefaults &defaults)
{
    // An invalid colour is the sign for both an absent and an unreadable array, so one test covers
    // the two.
    const QColor color = JXNSColorExtensions::colorWithArray(defaults.arrayForKey(JXFolivoPrefsCustomHighlightColor));
    return color.isValid() ? color : QColor::fromRgbF(1, 1, 0, 0.4f);
}

std::shared_ptr<KVSystemFont> KVFolivoFont::systemFont() const { return KVSystemFont::fontWithName(name, size); }

KVFolivoFont KVFolivoDefaultFont() { return KVFolivoDefaultFont(KVDefaults::standardUserDefaults()); }

KVFolivoFont KVFolivoDefaultFont(const KVDefaults &defaults)
{
    const KVFolivoFont fallback{QStringLiteral("Helvetica"), 12};
    const QVariant stored = defaults.objectForKey(JXFolivoPrefsDefaultFont);
    // Only a real string is taken: a stored number is not converted, since it could not hold a
    // name.
    if (stored.typeId() != QMetaType::QString)
        return fallback;
    const QString text = stored.toString();
    // The last blank is the divider because names contain blanks themselves: "Nimbus Sans Bold
    // 10.5" has it at index 16, giving "Nimbus Sans Bold" and "10.5". No blank (-1) or only a
    // leading one (0) leaves no name.
    const qsizetype blank = text.lastIndexOf(QLatin1Char(' '));
    if (blank <= 0)
        return fallback;
    const QString name = text.left(blank).trimmed();
    const QByteArray sizeText = text.mid(blank + 1).toLatin1();
    size_t used = 0;
    const auto size = kvParseDouble(sizeText.constData(), sizeText.constData() + sizeText.size(), &used);
    // The number must use up the whole remainder, so "12pt" is not taken as 12. The range is
    // written as a negated "inside" test so that a NaN, which fails every comparison, is refused
    // too.
    if (name.isEmpty() || !size || used != static_cast<size_t>(sizeText.size()) || !(*size > 0 && *size <= 1000))
        return fallback;
    return {name, *size};
}

QString KVFolivoFontString(const KVFolivoFont &font)
{
    return font.name + QLatin1Char(' ') + QString::fromLatin1(kvFormatReal(font.size));
}

void KVFolivoPrefsSetupDefaults()
{
    KVFolivoPrefsSetupDefaults(KVDefaults::standardUserDefaults(), QStringLiteral(":/FolivoPrefsDefaults.json"), KVFolivoBundleIdentifier);
}

void KVFolivoPrefsSetupDefaults(KVDefaults &defaults, const QString &resourcePath, const QString &bundleIdentifier)
{
    KVFolivoPreferences = bundleIdentifier;
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const auto shipped = KVDefaults::parseSettingsText(file.readAll());
    if (!shipped)
        return;
    // An absent identifier gives an invalid QVariant, which is no map either, so the type test
    // below covers both cases.
    const QVariant forBundle = shipped->value(bundleIdentifier);
    if (forBundle.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap values = forBundle.toMap();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Testing each key by itself lets a later run add newly shipped settings without undoing
        // the user's choices.
        if (!defaults.contains(it.key()))
            defaults.setObject(it.key(), it.value());
    }
    defaults.synchronize();
}
