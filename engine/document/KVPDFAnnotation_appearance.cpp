// The annotation's appearance streams: the one a key names, its one-page PDF (cached, grown or
// over a backdrop), its Matrix, and the stored appearances turned with their page.
#include "KVPDFAnnotation.h"
#include "KVPDFAppearanceBackdrop.h"

#include "KVPDFExceptions.h"
#include "KVPDFLazyState.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {
using Entries = std::vector<std::pair<QByteArray, KVPDFObjectPtr>>;

// Both the member lookup and the free backdrop function read through here, so they choose the same
// stream. A null dictionary, a missing AP or a missing key gives null, and exceptions from the
// lookups pass on to the caller.
std::shared_ptr<KVPDFObjectStream> appearanceStreamIn(const std::shared_ptr<KVPDFObjectDictionary> &dictionary,
                                                      const QByteArray &key)
{
    auto appearances = kv_cast<KVPDFObjectDictionary>(dictionary ? dictionary->resolvedObjectForKey("AP") : nullptr);
    if (!appearances)
        return nullptr;
    KVPDFObjectPtr entry = appearances->resolvedObjectForKey(key);
    if (!entry)
        return nullptr;
    if (auto stream = kv_cast<KVPDFObjectStream>(entry))
        return stream;
    // A dictionary of states (check boxes, radio buttons): the state AS names is what shows.
    if (auto states = kv_cast<KVPDFObjectDictionary>(entry)) {
        // Without AS, or with an AS that names no stored state, the result is null: no other state
        // is shown in its place.
        const QByteArray state = dictionary->nameForKey("AS");
        if (auto stream = kv_cast<KVPDFObjectStream>(state.isEmpty() ? nullptr : states->resolvedObjectForKey(state)))
            return stream;
        return nullptr;
    }
    // Reached only when the entry exists but is neither a stream nor a dictionary; missing entries
    // and unmatched states have returned quietly above.
    kvLog(QStringLiteral("appearance %1 returned as other than stream; should be stream; will fail gracefully")
              .arg(QString::fromLatin1(key)));
    return nullptr;
}
} // namespace

std::shared_ptr<KVPDFObjectStream> KVPDFAnnotation::appearanceStream(const QByteArray &key) const
{
    return appearanceStreamIn(m_annotDict, key);
}

// An appearance held in m_appearance is read before the stored AP. The result is nullopt rather
// than identity when there is no stream, no Matrix array or a lookup throws, so a caller can tell
// "none" from a real identity matrix.
std::optional<QTransform> KVPDFAnnotation::matrix() const
{
    try {
        auto appearances = m_appearance;
        if (!appearances && m_annotDict)
            appearances = kv_cast<KVPDFObjectDictionary>(m_annotDict->resolvedObjectForKey("AP"));
        if (!appearances)
            return std::nullopt;
        KVPDFObjectPtr normal = appearances->resolvedObjectForKey("N");
        auto stream = kv_cast<KVPDFObjectStream>(normal);
        // A dictionary of states needs AS from m_annotDict to pick one; without that dictionary
        // the stream stays null and the answer is nullopt.
        if (auto states = kv_cast<KVPDFObjectDictionary>(normal); states && m_annotDict)
            stream = kv_cast<KVPDFObjectStream>(states->resolvedObjectForKey(m_annotDict->nameForKey("AS")));
        KVPDFObjectPtr matrix = stream ? stream->resolvedObjectForKey("Matrix") : nullptr;
        if (!kv_cast<KVPDFObjectArray>(matrix))
            return std::nullopt;
        return transformForArray(matrix);
    } catch (const FolivoException &) {
        return std::nullopt;
    }
}

// AP is taken out of the list passed in, not out of m_annotDict. Both caches go with it, since
// they hold pages drawn from the appearance being dropped.
void KVPDFAnnotation::resetAppearance(Entries &entries)
{
    std::erase_if(entries, [](const auto &entry) { return entry.first == "AP"; });
    m_appearancePDFData.clear();
    m_grownAppearances.clear();
}

namespace {
// Where an appearance's one page lies and how its form is placed on it.
struct AppearancePage {
    // The form's BBox in the form's own space, before its Matrix is applied.
    QRectF box;
    QTransform matrix;
    // The page in the space after the Matrix: the bounds of the mapped box, plus any margins.
    QRectF page;
};

// The margins are fractions of the box as shown, after the Matrix, so for a form turned a quarter
// the left margin is measured on the turned width.
AppearancePage appearancePageOf(const std::shared_ptr<KVPDFObjectStream> &stream, const QMarginsF &grown)
{
    AppearancePage laid;
    laid.box = KVPDFPage::getPDFRectFromArray(stream->resolvedObjectForKey("BBox"));
    // A page maps the box, turned by the form's Matrix, onto Rect; an appearance drawn
    // alone must show what the page shows, so the Matrix is applied here too.
    laid.matrix = KVPDFAnnotation::usableFormMatrix(stream->resolvedObjectForKey("Matrix"), laid.box).value_or(QTransform());
    // PDF's top is the larger y: the top margin grows the box's bottom edge as QRectF sees it.
    const QRectF shown = laid.matrix.mapRect(laid.box);
    // For a shown box 200 wide and 100 high at the origin, a left margin of 0.1 and a bottom
    // margin of 0.2 move the lower left corner to (-20, -20), giving a page of 220 by 120.
    laid.page = shown.adjusted(-grown.left() * shown.width(), -grown.bottom() * shown.height(), grown.right() * shown.width(),
                               grown.top() * shown.height());
    return laid;
}
} // namespace

// The result depends on the backdrop, so it is built anew at each call and kept in neither cache.
// A missing stream and a failed drawing both give empty data.
QByteArray kvpdf::appearanceDataOverBackdrop(const KVPDFAnnotation &annotation, const QByteArray &key, const QMarginsF &grown,
                                             const Backdrop &backdrop)
{
    try {
        std::shared_ptr<KVPDFObjectStream> stream = appearanceStreamIn(annotation.annotDict(), key);
        if (!stream)
            return QByteArray();
        const AppearancePage laid = appearancePageOf(stream, grown);
        return onePageDataForFormOverBackdrop(stream, laid.page, laid.matrix, laid.box, backdrop);
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("Appearance %1 could not be drawn over the page: %2")
                  .arg(QString::fromLatin1(key), QString::fromStdString(failure.reason())));
        return QByteArray();
    }
}

// Touches neither cache, which lets both readers below call it without holding the lazy-state
// lock. Empty data means either no stream or a logged failure.
QByteArray KVPDFAnnotation::buildAppearanceData(const QByteArray &key, const QMarginsF &grown)
{
    try {
        std::shared_ptr<KVPDFObjectStream> stream = appearanceStream(key);
        if (!stream)
            return QByteArray();
        const AppearancePage laid = appearancePageOf(stream, grown);
        return KVPDFImprint::onePageDataForForm(stream, arrayForRect(laid.page), laid.matrix, laid.box);
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("Appearance %1 could not be rendered: %2")
                  .arg(QString::fromLatin1(key), QString::fromStdString(failure.reason())));
        return QByteArray();
    }
}

// Empty data counts as not yet drawn, so an appearance that gave nothing is tried again at the
// next call.
QByteArray KVPDFAnnotation::pdfDataForAppearance(const QByteArray &key)
{
    {
        std::lock_guard<std::mutex> guard(kvpdf::lazyStateLock(this));
        if (!m_appearancePDFData.isEmpty())
            return m_appearancePDFData;
    }
    // Rendered unlocked; a page-image thread and another reader may both render it, and the
    // first result is kept.
    const QByteArray data = buildAppearanceData(key, QMarginsF());
    // Checked again because another thread may have stored its result while the lock was free;
    // every caller then gets the bytes that were kept.
    std::lock_guard<std::mutex> guard(kvpdf::lazyStateLock(this));
    if (m_appearancePDFData.isEmpty())
        m_appearancePDFData = data;
    return m_appearancePDFData;
}

QByteArray KVPDFAnnotation::pdfDataForAppearance(const QByteArray &key, const QMarginsF &grown)
{
    // Negative, infinite and NaN margins become 0, so a page can grow but never shrink: (-0.1,
    // 0.2, NaN, 0) is treated as (0, 0.2, 0, 0). With nothing left to grow, the plain cached page
    // serves.
    auto held = [](double margin) { return std::isfinite(margin) && margin > 0 ? margin : 0.0; };
    const QMarginsF margins(held(grown.left()), held(grown.top()), held(grown.right()), held(grown.bottom()));
    if (margins.isNull())
        return pdfDataForAppearance(key);
    auto same = [](const QMarginsF &a, const QMarginsF &b) {
        // Margins are fractions, so on a look 200 units wide this tolerance is about 0.003 units;
        // rounding in a caller's sums does not cause a new drawing.
        constexpr double within = 1.0 / 65536;
        return std::abs(a.left() - b.left()) < within && std::abs(a.top() - b.top()) < within
               && std::abs(a.right() - b.right()) < within && std::abs(a.bottom() - b.bottom()) < within;
    };
    {
        std::lock_guard<std::mutex> guard(kvpdf::lazyStateLock(this));
        for (auto kept = m_grownAppearances.begin(); kept != m_grownAppearances.end(); ++kept)
            if (same(kept->first, margins)) {
                // Moves the hit to the front and keeps the others in order: A, B, C with C found
                // becomes C, A, B. The last entry is thus the one unused for longest.
                std::rotate(m_grownAppearances.begin(), kept, kept + 1);
                return m_grownAppearances.front().second;
            }
    }
    const QByteArray data = buildAppearanceData(key, margins);
    std::lock_guard<std::mutex> guard(kvpdf::lazyStateLock(this));
    m_grownAppearances.insert(m_grownAppearances.begin(), {margins, data});
    // Four sizes are kept; a fifth drops the least recently used.
    if (m_grownAppearances.size() > 4)
        m_grownAppearances.pop_back();
    return data;
}

// Replacements are set on a copy. A replacer that returns null or the same stream leaves that
// entry as it was, and null comes back when nothing was replaced, so callers need not store
// anything.
std::shared_ptr<KVPDFObjectDictionary> KVPDFAnnotation::appearanceWithStreams(const KVPDFObjectPtr &appearance,
                                                                              const StreamReplacer &replaced)
{
    auto dictionary = kv_cast<KVPDFObjectDictionary>(appearance ? appearance->resolvedObject() : nullptr);
    if (!dictionary || !replaced)
        return nullptr;
    auto result = kv_cast<KVPDFObjectDictionary>(dictionary->copy());
    bool changed = false;
    const auto reference = [&replaced, &changed](const std::shared_ptr<KVPDFObjectStream> &stream) -> KVPDFObjectPtr {
        const std::shared_ptr<KVPDFObjectStream> other = replaced(stream);
        if (!other || other == stream)
            return nullptr;
        changed = true;
        // PDF requires streams to be indirect objects, so the replacement is entered by reference.
        return KVPDFObjectReference::referenceWithObject(other);
    };
    const auto resolved = [](const KVPDFObjectPtr &object) { return object ? object->resolvedObject() : nullptr; };
    for (const char *key : {"N", "R", "D"}) {
        const KVPDFObjectPtr entry = resolved(dictionary->objectForKey(key));
        if (auto stream = kv_cast<KVPDFObjectStream>(entry)) {
            if (KVPDFObjectPtr turned = reference(stream))
                result->setObject(key, turned);
        } else if (auto states = kv_cast<KVPDFObjectDictionary>(entry)) {
            // The loop walks the original states while the new ones go into the copy, so the
            // container being iterated is not changed.
            auto replacedStates = kv_cast<KVPDFObjectDictionary>(states->copy());
            for (const auto &[name, value] : states->value())
                if (auto state = kv_cast<KVPDFObjectStream>(resolved(value)))
                    if (KVPDFObjectPtr turned = reference(state))
                        replacedStates->setObject(name, turned);
            // Set even if none of these states was replaced; if nothing else changes either, the
            // whole result is discarded below.
            result->setObject(key, replacedStates);
        }
    }
    return changed ? result : nullptr;
}

// Works on a copy so that the given stream keeps its Matrix. BBox stays as it is, because it is
// measured before the Matrix applies.
std::shared_ptr<KVPDFObjectStream> KVPDFAnnotation::turnedForm(const std::shared_ptr<KVPDFObjectStream> &stream,
                                                               const QTransform &turn)
{
    auto copy = stream ? kv_cast<KVPDFObjectStream>(stream->copy()) : nullptr;
    if (!copy || !copy->dictionary())
        return nullptr;
    const KVPDFObjectPtr stored = copy->dictionary()->objectForKey("Matrix");
    const QTransform matrix = transformForArray(stored ? stored->resolvedObject() : nullptr);
    // QTransform applies the left factor first, so the stored Matrix acts and then the turn. With
    // a Matrix moving by (10, 0) and a quarter turn anticlockwise, the form's origin goes to (10,
    // 0) and on to (0, 10); the other order would leave it at (10, 0).
    copy->dictionary()->setObject("Matrix", arrayForTransform(matrix * turn));
    return copy;
}

// Turns the stored AP and m_appearance alike, because matrix() prefers the second while
// appearanceStream() reads the first.
void KVPDFAnnotation::turnAppearances(const QTransform &turn)
{
    if (turn.isIdentity() || !m_annotDict)
        return;
    // A stream met twice (R the same as N, a state shared) is turned once.
    std::unordered_map<const KVPDFObjectStream *, std::shared_ptr<KVPDFObjectStream>> turned;
    const StreamReplacer turnOnce = [&turned, &turn](const std::shared_ptr<KVPDFObjectStream> &stream) {
        // Held by reference, so the copy made below lands in the map. If no copy can be made it
        // stays null, and appearanceWithStreams keeps the original stream.
        std::shared_ptr<KVPDFObjectStream> &copy = turned[stream.get()];
        if (!copy)
            copy = turnedForm(stream, turn);
        return copy;
    };
    if (auto stored = appearanceWithStreams(m_annotDict->objectForKey("AP"), turnOnce)) {
        // The entries are copied, only the value of AP is exchanged, and the whole list is stored
        // back in its order.
        Entries values = entries();
        for (auto &[key, value] : values)
            if (key == "AP")
                value = stored;
        storeEntries(std::move(values));
    }
    if (auto own = appearanceWithStreams(m_appearance, turnOnce))
        m_appearance = own;
    turnFieldReading(turn);
    // Cached pages were drawn with the old Matrix and would go on showing the look unturned.
    m_appearancePDFData.clear();
    m_grownAppearances.clear();
}
