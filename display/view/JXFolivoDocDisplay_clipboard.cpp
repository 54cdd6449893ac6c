#include "JXFolivoDocDisplay.h"

#include "JXFolivoCopyBuffer.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoLazyMimeData.h"
#include "JXFolivoPage.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXFolivoProxyImageImprint.h"
#include "JXFolivoTextImprint.h"
#include "JXForegroundDrawing.h"
#include "KVImageRep.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVUndoManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTextDocument>

namespace types = JXFolivoPasteboardTypes;

namespace {

// TIFF of one placed image made from its own picture, not from a rendering of the page: its
// pixels at their own resolution, or its PDF drawn at one pixel per point.
QByteArray tiffOfImage(JXFolivoImprint &image)
{
    JXForegroundDrawing::StopWatch drawing;
    if (const KVImageRep *rep = image.computeImageRep()) {
        if (rep->kind() == KVImageRep::Kind::Bitmap && !rep->bitmap().isNull())
            return KVBitmapTIFFData(rep->bitmap());
        if (rep->kind() == KVImageRep::Kind::PDF)
            return JXFolivoCopyBuffer::tiffFromPDFData(rep->getImageData());
    }
    // Its bitmap was cancelled or ran past its budget: drawing the page instead would make the
    // user wait, or cancel, a second time.
    if (drawing.stopped())
        return {};
    return JXFolivoCopyBuffer::tiffFromPDFData(image.imageData());
}

// A picture for a copy is drawn while events are handled, and a copy made meanwhile is the newer
// one: one in this program's buffer, or any other that reached the clipboard (text copied in a
// field, another program's).
class NewerCopyWatch {
public:
    NewerCopyWatch() : m_serial(JXFolivoCopyBuffer::shared().serial())
    {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            m_connection = QObject::connect(clipboard, &QClipboard::dataChanged, [this] { ++m_changes; });
    }
    ~NewerCopyWatch() { QObject::disconnect(m_connection); }
    NewerCopyWatch(const NewerCopyWatch &) = delete;
    NewerCopyWatch &operator=(const NewerCopyWatch &) = delete;
    bool newerCopy() const { return m_changes > 0 || JXFolivoCopyBuffer::shared().serial() != m_serial; }

private:
    uint64_t m_serial;
    int m_changes = 0;
    QMetaObject::Connection m_connection;
};

} // namespace

void JXFolivoDocDisplay::setClipboardData(QMimeData *data)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setMimeData(data);
    else
        delete data;
}

QMimeData *JXFolivoDocDisplay::declareSelectedTypesForPasteboard()
{
    if (hasTextSelection())
        return new JXFolivoLazyMimeData({types::string(), types::rtf()}, {});
    if (m_selection.empty())
        return nullptr;
    QStringList formats{types::pdf(), types::imprints(), types::tiff()};
    if (m_selection.size() == 1 && dynamic_cast<JXFolivoTextImprint *>(m_selection.front().get()))
        formats << types::rtf() << types::string();
    // The formats render the buffer's copy as it is now, and only while it is the current
    // one: data of an older copy still asked for must not answer with a newer copy's objects.
    const uint64_t serial = JXFolivoCopyBuffer::shared().serial();
    return new JXFolivoLazyMimeData(formats, [serial](const QString &format) {
        const JXFolivoCopyBuffer &buffer = JXFolivoCopyBuffer::shared();
        if (buffer.serial() != serial)
            return QByteArray();
        if (format == types::imprints())
            return buffer.markerData();
        return buffer.dataForType(format);
    });
}

QByteArray JXFolivoDocDisplay::pasteboardDataForType(const QString &type) const
{
    return JXFolivoCopyBuffer::shared().dataForType(type);
}

bool JXFolivoDocDisplay::copy(const QString &title)
{
    if (!m_document->allowsTakingContentInto(nullptr)) {
        showPermissionsDisallowDialog(title);
        return false;
    }
    JXFolivoPage *page = editingPage();
    if (!page)
        return false;
    JXFolivoCopyBuffer &buffer = JXFolivoCopyBuffer::shared();
    if (hasTextSelection()) {
        QMimeData *data = selectedTextMimeData();
        if (!data)
            return false;
        buffer.clear();
        setClipboardData(data);
        return true;
    }
    if (m_hasSelectionRect && paletteItemSelectsRect())
        return copySelectedRectAsImage();
    if (m_selection.empty())
        return false;
    // In the page's stacking order; a page image is copied as the placed image it stands for.
    Imprints copies;
    for (const auto &imprint : page->imprints()) {
        if (std::find(m_selection.begin(), m_selection.end(), imprint) == m_selection.end())
            continue;
        std::shared_ptr<JXFolivoImprint> copy;
        if (const auto *proxy = dynamic_cast<const JXFolivoProxyImageImprint *>(imprint.get()))
            copy = proxy->imageImprint();
        else
            copy = imprint->copy();
        if (copy)
            copies.push_back(std::move(copy));
        else
            kvLog(QStringLiteral("A selected object could not be copied and is left out"));
    }
    if (copies.empty())
        return false;
    buffer.setImprints(m_document, copies);
    QMimeData *data = declareSelectedTypesForPasteboard();
    if (!data)
        return false;
    data->setData(types::imprints(), buffer.markerData());
    // One placed image gives its own pixels at once: other programs then get the picture
    // itself, not a rendering of it.
    if (copies.size() == 1 && copies.front()->className() == QStringLiteral("JXFolivoImprint")) {
        const NewerCopyWatch watch;
        const QPointer<JXFolivoDocDisplay> self(this);
        const QByteArray tiff = tiffOfImage(*copies.front());
        if (!self || watch.newerCopy()) {
            delete data;
            return false;
        }
        if (!tiff.isEmpty())
            data->setData(types::tiff(), tiff);
    }
    setClipboardData(data);
    return true;
}

void JXFolivoDocDisplay::cut(const QString &title)
{
    if (m_selection.empty())
        return;
    // Taking objects off a page changes its content: assembly, which only moves whole pages,
    // does not allow it.
    if (!m_document->canModify() || !m_document->allowsTakingContentInto(nullptr)) {
        showPermissionsDisallowDialog(title);
        return;
    }
    // Objects whose copy failed stay on the page: the clipboard still holds an older copy, and
    // deleting them would leave only that to paste back. The copy may handle events while it
    // draws: a selection changed meanwhile holds objects that were never copied.
    const Imprints copied = m_selection;
    if (!copy(title))
        return;
    if (m_selection != copied) {
        kvLog(QStringLiteral("The selection changed while it was copied: nothing is cut"));
        return;
    }
    delete_(title);
    undoManager().setActionName(KVLocalizedString(QStringLiteral("FolivoMenuCut")));
}

void JXFolivoDocDisplay::paste(const QString &title)
{
    if (!m_document->canModify()) {
        showPermissionsDisallowDialog(title);
        return;
    }
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    JXFolivoCopyBuffer &buffer = JXFolivoCopyBuffer::shared();
    // A marker counts only when it is this instance's current copy's: another instance's, or
    // an older copy's, would paste whatever this buffer happens to hold.
    const auto marked = [&](const QString &type, JXFolivoCopyBuffer::Kind kind) {
        return data && buffer.kind() == kind && data->hasFormat(type) && buffer.isCurrentMarker(data->data(type));
    };
    const bool pages = marked(types::pages(), JXFolivoCopyBuffer::Kind::Pages);
    const bool imprints = !pages && marked(types::imprints(), JXFolivoCopyBuffer::Kind::Imprints);
    if (pages && !m_document->canAssembleDocument()) {
        showPermissionsDisallowDialog(title);
        return;
    }
    if (!editingPage())
        return;
    if (m_hasSelectionRect)
        clearSelectionRect();
    bool pasted = false;
    if (imprints) {
        const Imprints copies = buffer.freshImprintCopies();
        testGridTopmostItem(copies);
        addItems(copies);
        pasted = !copies.empty();
    } else if (pages) {
        insertItemsCopyFirst(buffer.pages());
        pasted = true;
    } else if (data) {
        pasted = insertFromPasteboard(data);
    }
    // Named only when the paste made a step: naming with nothing recorded would rename the
    // user's previous step.
    if (pasted)
        undoManager().setActionName(KVLocalizedString(QStringLiteral("FolivoMenuPaste")));
}

bool JXFolivoDocDisplay::copySelectedRectAsImage()
{
    JXFolivoPage *page = editingPage();
    if (!page || !m_hasSelectionRect)
        return false;
    JXFolivoCopyBuffer::shared().clear();
    const QByteArray pdf = page->PDFdataInRect(m_selectionRect, true);
    if (pdf.isEmpty()) {
        kvLog(QStringLiteral("The selected rectangle could not be copied"));
        return false;
    }
    const NewerCopyWatch watch;
    const QPointer<JXFolivoDocDisplay> self(this);
    const QByteArray tiff = JXFolivoCopyBuffer::tiffFromPDFData(pdf);
    if (!self || watch.newerCopy())
        return false;
    // Without its picture the copy still gives its PDF.
    auto *data =
        new JXFolivoLazyMimeData(tiff.isEmpty() ? QStringList{types::pdf()} : QStringList{types::pdf(), types::tiff()}, {});
    data->setData(types::pdf(), pdf);
    if (!tiff.isEmpty())
        data->setData(types::tiff(), tiff);
    setClipboardData(data);
    return true;
}
