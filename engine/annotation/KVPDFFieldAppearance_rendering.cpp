// A field's rendering read into the parts of its appearance stream: the content with the field
// font renamed, deep copies of the resources it names, and the form placed at the widget's box.
#include "KVPDFFieldAppearance.h"
#include "KVPDFFieldAppearance_shared.h"

#include "KVPDFAnnotation.h"
#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFOperandText.h"
#include "KVPDFPage.h"

#include <algorithm>

namespace kvpdf::fieldappearance {
namespace {
// The resource categories whose entries content names by operator operands.
const char *const kCategories[] = {"Font", "ColorSpace", "ExtGState", "Pattern", "Shading", "XObject", "Properties"};

// The deep copy of `value` and, for a copy of an indirect object, a reference to it; the new
// references are gathered in `subobjects`.
KVPDFObjectPtr copiedEntry(const KVPDFObjectPtr &value, std::vector<KVPDFObjectPtr> &subobjects)
{
    std::vector<KVPDFObjectPtr> copies = KVPDFAnnotation::copySubtreeFor(value);
    if (copies.empty() || !copies.front())
        return nullptr;
    for (const KVPDFObjectPtr &copy : copies)
        if (copy && copy->objectType() == KVPDFObject::TypeReference)
            subobjects.push_back(copy);
    return copies.front();
}
}

namespace {
// The part of a rendering's reading that depends on its bytes and the field font's name alone.
struct ReadContent {
    QByteArray content;
    QRectF mediaBox;
    QByteArray operand;
    QByteArray fontName;
    std::set<QByteArray> used;
};

// Decodes page 0's content and gives the field font its name; nullopt when it does not decode.
std::optional<ReadContent> readContent(KVPDFPage &page, const QByteArray &resourceName)
{
    ReadContent read;
    read.mediaBox = page.mediaBox();
    const std::vector<std::shared_ptr<KVPDFObjectStream>> streams = page.contentStreams();
    // One stream: contentStreams() joins several into one.
    if (!streams.empty() && streams.front())
        read.content = streams.front()->decodedData();
    if (std::any_of(streams.begin(), streams.end(), [](const auto &stream) { return !stream->decodeComplete(); }))
        return std::nullopt;
    read.operand = firstFontOperand(read.content);
    if (!read.operand.isEmpty()) {
        read.fontName = decodedName(read.operand);
        const std::set<QByteArray> used = namesUsed(read.content);
        if (!resourceName.isEmpty() && resourceName != read.fontName && !used.count(resourceName)) {
            read.content = renameName(read.content, read.operand, "/" + resourceName);
            read.fontName = resourceName;
        }
    }
    read.used = namesUsed(read.content);
    return read;
}

// The widgets of a field given one value are rendered alike and share the parsed rendering:
// its content is decoded and tokenised once for them all. Keyed by the rendering's bytes, so a
// document of other bytes (or one built in memory, without bytes) is read afresh.
struct ReadMemo {
    QByteArray data;
    QByteArray resourceName;
    ReadContent read;
};

// The copies of the resources a rendering names, for the widgets of a field given one value:
// each copied indirect object is made once and reached from every widget's own dictionaries
// through a reference of its own (a save writes a shared object once); a direct entry (a small
// graphics state, a colour space's name) belongs to one container and is copied for each. Keyed
// like ReadMemo; `source` is the rendering copied from, which the copies' direct objects still
// name as their document.
struct SharedEntry {
    const char *category;
    QByteArray stored;
    // The copied indirect object; for a direct entry, the first copy, which each widget copies.
    KVPDFObjectPtr target;
    bool direct = false;
};
struct CopiesMemo {
    QByteArray data;
    QByteArray resourceName;
    std::shared_ptr<KVPDFDocument> source;
    std::vector<SharedEntry> entries;
    // The references below the entries' targets.
    std::vector<KVPDFObjectPtr> nested;
};
thread_local std::optional<CopiesMemo> lastCopies;
thread_local std::optional<ReadMemo> lastRead;
} // namespace

std::optional<Rendering> fromRendering(KVPDFDocument &rendering, const QByteArray &resourceName, bool shareCopies)
{
    try {
        std::shared_ptr<KVPDFPage> page = rendering.pageAtIndex(0);
        if (!page || !page->pageDictionary()) {
            kvLog(QStringLiteral("Field rendering has no page"));
            return std::nullopt;
        }
        const QByteArray &data = rendering.docData();
        if (data.isEmpty() || !lastRead || lastRead->resourceName != resourceName || lastRead->data != data) {
            std::optional<ReadContent> read = readContent(*page, resourceName);
            if (!read) {
                kvLog(QStringLiteral("Field rendering content does not decode"));
                return std::nullopt;
            }
            lastRead = ReadMemo{data, resourceName, std::move(*read)};
        }
        const ReadContent &read = lastRead->read;
        Rendering result;
        result.mediaBox = read.mediaBox;
        result.content = read.content;
        const QByteArray &operand = read.operand;
        const QByteArray &fontName = read.fontName;
        const std::set<QByteArray> &used = read.used;

        std::shared_ptr<KVPDFDocument> source = shareCopies ? rendering.weak_from_this().lock() : nullptr;
        if (source && lastCopies && lastCopies->resourceName == resourceName && lastCopies->data == data) {
            result.resources = std::make_shared<KVPDFObjectDictionary>();
            for (const SharedEntry &entry : lastCopies->entries) {
                auto kept = kv_cast<KVPDFObjectDictionary>(result.resources->objectForKey(entry.category));
                if (!kept) {
                    kept = std::make_shared<KVPDFObjectDictionary>();
                    result.resources->setObject(entry.category, kept);
                }
                KVPDFObjectPtr value;
                if (entry.direct) {
                    value = copiedEntry(entry.target, result.subobjects);
                    if (!value)
                        continue;
                } else {
                    value = KVPDFObjectReference::referenceWithObject(entry.target);
                    result.subobjects.push_back(value);
                }
                kept->setObject(entry.stored, value);
                if (entry.stored == fontName && qstrcmp(entry.category, "Font") == 0)
                    result.fontReference = value;
            }
            result.subobjects.insert(result.subobjects.end(), lastCopies->nested.begin(), lastCopies->nested.end());
            result.fontName = fontName;
            result.source = lastCopies->source;
            return result;
        }
        // Filled as the entries are copied; dropped when one cannot be shared.
        std::optional<CopiesMemo> copies;
        if (source && !data.isEmpty())
            copies = CopiesMemo{data, resourceName, source, {}, {}};

        std::shared_ptr<KVPDFObjectDictionary> pageResources = page->resources();
        result.resources = std::make_shared<KVPDFObjectDictionary>();
        for (const char *category : kCategories) {
            auto entries = pageResources ? kv_cast<KVPDFObjectDictionary>(pageResources->resolvedObjectForKey(category))
                                         : nullptr;
            if (!entries)
                continue;
            auto kept = std::make_shared<KVPDFObjectDictionary>();
            for (const auto &[key, value] : entries->value()) {
                // The field font is stored under its new name.
                const QByteArray stored = (!operand.isEmpty() && qstrcmp(category, "Font") == 0 && key == decodedName(operand))
                                              ? fontName
                                              : key;
                if (!value || !used.count(stored))
                    continue;
                try {
                    const size_t before = result.subobjects.size();
                    KVPDFObjectPtr copy = copiedEntry(value, result.subobjects);
                    if (!copy) {
                        copies.reset();
                        continue;
                    }
                    if (copies && copy->objectType() == KVPDFObject::TypeReference && copy->resolvedObject()) {
                        copies->entries.push_back({category, stored, copy->resolvedObject(), false});
                        // The entry's own reference comes first; the rest lie below its target.
                        copies->nested.insert(copies->nested.end(), result.subobjects.begin() + qsizetype(before) + 1,
                                              result.subobjects.end());
                    } else if (copies) {
                        copies->entries.push_back({category, stored, copy, true});
                    }
                    kept->setObject(stored, copy);
                    if (stored == fontName && qstrcmp(category, "Font") == 0)
                        result.fontReference = copy;
                } catch (const FolivoException &failure) {
                    copies.reset();
                    kvLog(QStringLiteral("Field rendering resource %1 could not be copied: %2")
                              .arg(QString::fromLatin1(key), QString::fromStdString(failure.reason())));
                }
            }
            if (kept->count() > 0)
                result.resources->setObject(category, kept);
        }
        result.fontName = fontName;
        if (copies) {
            result.source = copies->source;
            lastCopies = std::move(copies);
        }
        return result;
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("Field rendering unreadable: %1").arg(QString::fromStdString(failure.reason())));
        return std::nullopt;
    }
}

std::shared_ptr<KVPDFObjectStream> placedForm(const Rendering &rendering, const QRectF &frame, const KVPDFObjectDictionary *owner,
                                              int turn)
{
    KVPDFDocument *document = owner ? kvpdf::documentOf(*owner) : nullptr;
    const QByteArray eol = document ? document->EOL() : QByteArrayLiteral("\n");
    turn = quarterTurn(turn);
    const QSizeF box = turnedFormSize(turn, frame.size());
    // Unturned, the form lies at the frame itself, as it always did; turned, its own box starts
    // at the origin and the Matrix lays it onto the frame.
    const QPointF at = turn == 0 ? frame.topLeft() : QPointF();
    QByteArray data = "q 1 0 0 1 " + operandText(at.x()) + ' ' + operandText(at.y()) + " cm" + eol;
    const QRectF &media = rendering.mediaBox;
    if (media.isValid() && box.width() > 0 && box.height() > 0 && media != QRectF(QPointF(0, 0), box)) {
        const double sx = box.width() / media.width();
        const double sy = box.height() / media.height();
        data += operandText(sx) + " 0 0 " + operandText(sy) + ' ' + operandText(-media.x() * sx) + ' '
                + operandText(-media.y() * sy) + " cm" + eol;
    }
    data += rendering.content + eol + "Q" + eol;

    auto stream = KVPDFObjectStream::streamByDeflatingData(data);
    auto resources = rendering.resources ? kv_cast<KVPDFObjectDictionary>(rendering.resources->copy())
                                         : std::make_shared<KVPDFObjectDictionary>();
    resources->setObject("ProcSet", KVPDFObjectArray::arrayWithArray({KVPDFObjectName::nameWithBytes("PDF"),
                                                                      KVPDFObjectName::nameWithBytes("Text")}));
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = stream->dictionary();
    dictionary->setObject("BBox", KVPDFAnnotation::arrayForRect(QRectF(at, box)));
    const QTransform matrix = turn == 0 ? QTransform::fromTranslate(-frame.x(), -frame.y()) : turnedFormMatrix(turn, box);
    dictionary->setObject("Matrix", KVPDFAnnotation::arrayForTransform(matrix));
    dictionary->setObject("Type", KVPDFObjectName::nameWithBytes("XObject"));
    dictionary->setObject("Subtype", KVPDFObjectName::nameWithBytes("Form"));
    dictionary->setObject("FormType", KVPDFObjectInteger::integerWithLongLong(1));
    dictionary->setObject("Resources", resources);
    return stream;
}

int quarterTurn(double r) { return KVPDFAnnotation::readingTurnOf(r); }

QTransform turnedFormMatrix(int turn, QSizeF size)
{
    switch (quarterTurn(turn)) {
    case 90: return QTransform(0, 1, -1, 0, size.height(), 0);
    case 180: return QTransform(-1, 0, 0, -1, size.width(), size.height());
    case 270: return QTransform(0, -1, 1, 0, 0, size.width());
    default: return QTransform();
    }
}

QSizeF turnedFormSize(int turn, QSizeF rect) { return quarterTurn(turn) % 180 ? rect.transposed() : rect; }
}
