/*
 * Restores how a document was last viewed and stores it again, using one map in the defaults that
 * holds an entry per document key. Reading prefers the document's entry for page, mode and zoom
 * and falls back to the general preferences, while continuous scrolling, spread pairing, page
 * numbers and direction come from the preferences in either case. Saving drops the entry when the
 * view is at its defaults and replaces it otherwise. The readStart functions also write: they
 * store the remember preference as on when it is absent, and saving and rememberedStartPage then
 * consult that stored value.
 */
#include "JXFolivoViewMemory.h"

#include "JXFolivoDocFraming.h"
#include "JXFolivoDocument.h"
#include "KVDefaults.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kRememberDocs = QStringLiteral("rememberdocs");

bool remembersDocuments(KVDefaults &defaults)
{
    if (!defaults.contains(kRememberDocs)) {
        defaults.setBool(kRememberDocs, true);
        return true;
    }
    return defaults.boolForKey(kRememberDocs);
}

std::optional<QVariantMap> entryFor(KVDefaults &defaults, const QString &key)
{
    if (key.isEmpty() || !defaults.contains(JXFolivoDocMemoryKey))
        return std::nullopt;
    // A key without an entry gives an invalid QVariant, so the type check below turns away both
    // unknown documents and malformed entries.
    const QVariant entry = defaults.dictionaryForKey(JXFolivoDocMemoryKey).value(key);
    if (entry.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return entry.toMap();
}

// The two display flags are written as the strings "true" and "false"; anything else is off.
bool stringFlag(KVDefaults &defaults, const QString &key, bool fallback)
{
    // The fallback serves only an absent key: a stored "1" or "yes" reads as off even where the
    // fallback is true.
    if (!defaults.contains(key))
        return fallback;
    return defaults.stringForKey(key).toLower() == QLatin1String("true");
}

} // namespace

namespace JXFolivoViewMemory {

// A null document gives an empty key, which entryFor and save both refuse.
QString documentKey(const KVPDFDocument *document) { return document ? document->docID(0) : QString(); }

bool startsWithSubmitInstructions(const KVPDFDocument *document)
{
    if (!document || document->pageCount() < 2)
        return false;
    const std::shared_ptr<KVPDFPage> first = document->pageAtIndex(0);
    if (!first || !first->pageDictionary())
        return false;
    // Only the lowest bit counts: flags of 3 answer true, 2 answers false.
    return (first->pageDictionary()->integerForKey("FolivoFlags", 0) & 0x1) != 0;
}

// The preference counts modes from 1, so 1 gives single and 2 gives facing; 0, negatives and 3
// upward all end as single.
int viewStateForDefaultView(long long defaultView)
{
    const long long mode = defaultView >= 1 ? defaultView - 1 : defaultView;
    return mode == JXFolivoDocFraming::FacingPages ? JXFolivoDocFraming::FacingPages
                                                   : JXFolivoDocFraming::SinglePage;
}

JXFolivoViewStart readStart(KVDefaults &defaults, const QString &key, long pageCount, bool submitInstructionsFirst)
{
    JXFolivoViewStart start;
    start.continuousScrolling = defaults.boolForKey(QStringLiteral("continuousScrolling"));

    std::optional<QVariantMap> entry;
    if (remembersDocuments(defaults))
        entry = entryFor(defaults, key);
    if (entry) {
        start.hasDocMemory = true;
        start.startPage = long(entry->value(QStringLiteral("startPage")).toLongLong());
        // Entries store the mode from 0, so 1 is added to suit the conversion: a stored 1 becomes
        // 2 and comes back as facing.
        start.viewState = viewStateForDefaultView(entry->value(QStringLiteral("viewState")).toLongLong() + 1);
        if (entry->contains(QStringLiteral("contentWidth")))
            start.contentSize = QSizeF(entry->value(QStringLiteral("contentWidth")).toDouble(),
                                       entry->value(QStringLiteral("contentHeight")).toDouble());
        bool ok = false;
        const double zoom = entry->value(QStringLiteral("zoom")).toDouble(&ok);
        start.zoom = JXFolivoDocFraming::clampZoom(ok ? zoom : 1.0);
        // The document may have fewer pages than when it was saved: page 12 of a document now 5
        // pages long becomes 4, and without pages it becomes 0.
        start.startPage = std::clamp(start.startPage, 0L, std::max(pageCount - 1, 0L));
    } else {
        if (submitInstructionsFirst && pageCount >= 2)
            start.startPage = 1;
        start.viewState = viewStateForDefaultView(defaults.integerForKey(QStringLiteral("defaultview")));
    }

    start.facingPageOne = defaults.integerForKey(QStringLiteral("facingPagesStart")) == 0;
    start.showPageNumbers = stringFlag(defaults, QStringLiteral("showPageNumbers"), true);
    start.pagesRightToLeft = stringFlag(defaults, QStringLiteral("pagesRightToLeft"), false);
    return start;
}

JXFolivoViewStart readStart(KVDefaults &defaults, JXFolivoDocument &document)
{
    const KVPDFDocument *engine = document.pdfDocument().get();
    return readStart(defaults, documentKey(engine), long(document.pageCount()), startsWithSubmitInstructions(engine));
}

// Answers the stored page as it is, not held to the page count, so the caller must do that.
std::optional<long> rememberedStartPage(KVDefaults &defaults, const QString &key)
{
    if (!defaults.boolForKey(kRememberDocs))
        return std::nullopt;
    const std::optional<QVariantMap> entry = entryFor(defaults, key);
    if (!entry)
        return std::nullopt;
    return long(entry->value(QStringLiteral("startPage")).toLongLong());
}

bool isAtDefaults(const JXFolivoViewSnapshot &view)
{
    return view.viewState == JXFolivoDocFraming::SinglePage && view.singlePageZoom == 1.0 && view.startPage == 0;
}

bool save(KVDefaults &defaults, const QString &key, bool hasFileLocation, const JXFolivoViewSnapshot &view,
          const QDateTime &now)
{
    if (!defaults.boolForKey(kRememberDocs) || !hasFileLocation || key.isEmpty())
        return false;
    bool wrote = false;
    if (isAtDefaults(view)) {
        if (defaults.contains(JXFolivoDocMemoryKey)) {
            // The map is stored whole, so it is read, changed and written back to keep the other
            // documents' entries.
            QVariantMap memory = defaults.dictionaryForKey(JXFolivoDocMemoryKey);
            if (memory.remove(key) > 0)
                wrote = defaults.setObject(JXFolivoDocMemoryKey, memory);
        }
    } else {
        QVariantMap memory = defaults.dictionaryForKey(JXFolivoDocMemoryKey);
        const QVariantMap entry{
            {QStringLiteral("viewState"), view.viewState},
            {QStringLiteral("zoom"), JXFolivoDocFraming::clampZoom(view.zoom)},
            {QStringLiteral("startPage"), qint64(std::max(view.startPage, 0L))},
            {QStringLiteral("contentWidth"), view.contentSize.width()},
            {QStringLiteral("contentHeight"), view.contentSize.height()},
            {QStringLiteral("lastAccess"), now.toUTC()},
        };
        memory.insert(key, entry);
        wrote = defaults.setObject(JXFolivoDocMemoryKey, memory);
    }
    defaults.synchronize();
    return wrote;
}

} // namespace JXFolivoViewMemory
