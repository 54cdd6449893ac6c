// Whether redaction can see everything a page draws under its boxes: content that did not
// decode, an inline image whose samples are part of the content bytes, or text in a font whose
// codes cannot be read would each leave something the edit cannot take out.
#include "KVPDFRedaction.h"

#include "KVPDFContentInterpreter.h"
#include "KVPDFDocument.h"
#include "KVPDFGraphicsState.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "KVPDFTextBlob.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

bool finiteRect(const QRectF &r)
{
    return std::isfinite(r.left()) && std::isfinite(r.right()) && std::isfinite(r.top()) && std::isfinite(r.bottom());
}

// Overlap with area: rectangles that only share an edge do not meet.
bool meets(const QRectF &a, const QRectF &b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

bool meetsAny(const QRectF &rect, const std::vector<QRectF> &boxes)
{
    const QRectF r = rect.normalized();
    if (!finiteRect(r))
        return true;
    return std::any_of(boxes.begin(), boxes.end(), [&r](const QRectF &box) { return meets(r, box); });
}

QString objectName(const KVPDFObjectStream &stream)
{
    return stream.objectNumber() ? QStringLiteral("%1 %2").arg(stream.objectNumber()).arg(stream.generation())
                                 : QStringLiteral("(direct)");
}

KVPDFRedactionCheck refused(KVPDFRedactionRefusal refusal, const QString &detail)
{
    kvLog(QStringLiteral("Redaction refused: %1").arg(detail));
    return {refusal, detail};
}

// Rides behind the state keeper: the page's inline images by the box the unit square takes
// under the CTM at BI, and the first thing the pass could not read whole.
class CheckSink : public KVPDFContentSink {
public:
    explicit CheckSink(const KVPDFGraphicsStateKeeper &keeper) : m_keeper(keeper) { }

    void inlineImage(const KVPDFContentEvent &, const KVPDFInlineImage &image) override
    {
        m_inlineImages.push_back(m_keeper.state().CTM.mapRect(QRectF(0, 0, 1, 1)));
        if (!image.ended)
            note(QStringLiteral("an inline image without its end"));
    }
    void formBegin(const KVPDFContentEvent &event, const std::shared_ptr<KVPDFObjectStream> &form) override
    {
        if (form && !form->decodeComplete())
            note(QStringLiteral("form %1 (%2) did not decode completely")
                     .arg(QString::fromLatin1(event.name(0)), objectName(*form)));
    }
    void fault(KVPDFContentFault fault, uint64_t, int) override
    {
        switch (fault) {
        case KVPDFContentFault::FormTooDeep:
        case KVPDFContentFault::FormBudget:
        case KVPDFContentFault::BadResource:
        case KVPDFContentFault::UnendedInlineImage:
            note(QStringLiteral("the content was not read whole: %1").arg(QString::fromLatin1(kvContentFaultName(fault))));
            break;
        default: break;
        }
    }

    const std::vector<QRectF> &inlineImages() const { return m_inlineImages; }
    const QString &unread() const { return m_unread; }

private:
    void note(const QString &what)
    {
        if (m_unread.isEmpty())
            m_unread = what;
    }

    const KVPDFGraphicsStateKeeper &m_keeper;
    std::vector<QRectF> m_inlineImages;
    QString m_unread;
};

// The page's content parts as the page joins them: imprints this program draws live and its
// own markers are not content.
std::vector<std::shared_ptr<KVPDFObjectStream>> contentParts(KVPDFPage &page)
{
    std::vector<std::shared_ptr<KVPDFObjectStream>> parts;
    const auto &dictionary = page.pageDictionary();
    if (!dictionary)
        return parts;
    const KVPDFObjectPtr contents = dictionary->resolvedObjectForKey("Contents");
    if (auto single = kv_cast<KVPDFObjectStream>(contents)) {
        parts.push_back(single);
        return parts;
    }
    auto array = kv_cast<KVPDFObjectArray>(contents);
    for (size_t i = 0; array && i < array->count(); ++i) {
        auto stream = kv_cast<KVPDFObjectStream>(array->resolvedObjectAtIndex(i));
        const auto &keys = stream ? stream->dictionary() : nullptr;
        if (!stream || (keys && (keys->objectForKey("FolivoImprint") || keys->objectForKey("FolivoMarker"))))
            continue;
        parts.push_back(stream);
    }
    return parts;
}

// Where a run in a font that cannot be read may lie: its measured box when it has one, else one
// em each way of the baseline and one em along it for every byte of its operand, which no
// font's codes outrun by much.
QRectF unreadableRunBox(const KVPDFTextBlob &run)
{
    if (run.width > 0)
        return QRectF(run.location.x(), run.location.y() + double(run.descent), double(run.width), double(run.height()));
    const double ems = double(std::max<uint64_t>(run.dataRange.length, 1));
    const double size = double(run.TfontSize);
    const QTransform trm =
        QTransform(size * double(run.ThorizontalScaling), 0, 0, size, 0, double(run.Trise)) * run.textMatrix * run.CTM;
    return trm.mapRect(QRectF(0, -1, ems, 2));
}

} // namespace

KVPDFRedactionCheck KVPDFCheckRedaction(KVPDFPage &page, const std::vector<QRectF> &given)
{
    std::vector<QRectF> boxes;
    for (const QRectF &box : given) {
        const QRectF r = box.normalized();
        // A box without area covers nothing; one that is not finite covers everything.
        if (!finiteRect(r))
            boxes.emplace_back(-1e30, -1e30, 2e30, 2e30);
        else if (r.width() > 0 && r.height() > 0)
            boxes.push_back(r);
    }
    if (boxes.empty())
        return {};

    try {
        page.prepareForSelection();

        // Every part of the content decoded, and the join not stopped at its cap.
        const std::vector<std::shared_ptr<KVPDFObjectStream>> parts = contentParts(page);
        qsizetype whole = 0;
        for (const auto &part : parts) {
            whole += part->decodedData().size() + 1;
            if (!part->decodeComplete())
                return refused(KVPDFRedactionRefusal::NotDecoded,
                               QStringLiteral("content stream %1 did not decode completely").arg(objectName(*part)));
        }
        const QByteArray data = KVPDFPage::joinedContent(parts, QStringLiteral("A page checked for redaction"));
        if (data.size() != whole)
            return refused(KVPDFRedactionRefusal::NotDecoded, QStringLiteral("the page's content is too large to read whole"));

        // Forms and inline images, through a pass of the page's own: the page keeps no record
        // of either.
        KVPDFGraphicsState initial;
        const QPointF origin = page.cropBox().value_or(page.mediaBox()).topLeft();
        initial.CTM = QTransform::fromTranslate(-origin.x(), -origin.y());
        KVPDFGraphicsStateKeeper keeper(initial);
        CheckSink check(keeper);
        KVPDFContentSinkList sinks({&keeper, &check});
        KVPDFContentInterpreter interpreter(sinks, page.document());
        const KVPDFContentStats stats = interpreter.interpret(data, page.resources());
        if (!check.unread().isEmpty())
            return refused(KVPDFRedactionRefusal::NotDecoded, check.unread());
        if (stats.stopped)
            return refused(KVPDFRedactionRefusal::NotDecoded, QStringLiteral("the content has too many faults to be read whole"));
        for (const QRectF &image : check.inlineImages())
            if (meetsAny(image, boxes))
                return refused(KVPDFRedactionRefusal::InlineImage, QStringLiteral("an inline image lies under a box"));

        for (const std::shared_ptr<KVPDFTextBlob> &run : page.textBlobs()) {
            // A show of numbers alone moves the pen and shows nothing, whatever the font.
            if (!run || !(run->string.isNull() || (!run->font && !run->string.isEmpty())))
                continue;
            if (meetsAny(unreadableRunBox(*run), boxes))
                return refused(KVPDFRedactionRefusal::UnreadableFont,
                               QStringLiteral("text under a box is in font %1, which cannot be read")
                                   .arg(QString::fromLatin1(run->Tfont.isEmpty() ? QByteArray("(none)") : run->Tfont)));
        }
    } catch (const std::exception &failure) {
        return refused(KVPDFRedactionRefusal::NotDecoded,
                       QStringLiteral("the page's content cannot be read: %1").arg(QString::fromUtf8(failure.what())));
    }
    return {};
}
