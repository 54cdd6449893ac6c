#include "JXFolivoTextImprint.h"

#include "JXEditorHost.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprintGeometry.h"
#include "JXFolivoPage.h"
#include "JXNSTextStorageExtensions.h"
#include "JXPDFImageRenderer.h"
#include "JXTextView.h"
#include "KVLastResult.h"
#include "KVLog.h"
#include "KVNotificationCenter.h"
#include "KVPDFAnnotation.h"
#include "KVPDFDocument.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "KVRTF.h"
#include "KVUndoManager.h"
#include "JXDrawingChecks.h"
#include "JXFolivoSuccessors.h"

#include <QFontInfo>
#include <QPaintEngine>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace geometry = JXFolivoImprintGeometry;
namespace text = JXNSTextStorageExtensions;

namespace {

using jxfolivo::drawsToScreen;

bool isTurned(double angle) { return std::fmod(angle, 360.0) != 0; }

// The stored form of a text, enough to bring it back exactly: RTF and the opacity of its runs.
struct TextSnapshot {
    QByteArray rtf;
    QString alpha;
};

TextSnapshot snapshotOf(const QTextDocument &document) { return {text::getTextData(document), text::alphaString(document)}; }

std::unique_ptr<QTextDocument> documentFrom(const QByteArray &rtf, const QString &alpha)
{
    std::unique_ptr<QTextDocument> document = text::textStorageWithData(rtf);
    text::applyAlphaString(*document, alpha);
    return document;
}

// The same text, for a caller that hands over a text to copy: the widgets of a field given one
// value each take the same text, which is read from its stored form once and then copied (the
// copy has no undo steps of its own, as a read text has none).
std::unique_ptr<QTextDocument> documentCopiedFrom(const QByteArray &rtf, const QString &alpha)
{
    thread_local KVLastResult<std::pair<QByteArray, QString>, std::shared_ptr<const QTextDocument>> last;
    const std::shared_ptr<const QTextDocument> &read =
        last.get({rtf, alpha}, [&] { return std::shared_ptr<const QTextDocument>(documentFrom(rtf, alpha)); });
    std::unique_ptr<QTextDocument> copy(read->clone());
    copy->clearUndoRedoStacks();
    copy->setModified(read->isModified());
    return copy;
}

// What a view lays of its text: the right end of its widest line, the bottom of its last, and
// how many lines.
struct LaidText {
    QSizeF size;
    size_t lines = 0;
};

LaidText laidText(JXTextView &view)
{
    view.initPaths();
    LaidText laid;
    JXLayoutManager &layout = view.layoutManager();
    const std::vector<JXLayoutManager::LineFragment> fragments = layout.lineFragments();
    double width = 0, height = 0;
    for (const JXLayoutManager::LineFragment &fragment : fragments) {
        const QList<QRectF> used = layout.rectArrayForGlyphRange(fragment.range);
        if (!used.isEmpty())
            width = std::max(width, used.first().right());
        height = std::max(height, fragment.rect.bottom());
    }
    laid.size = {width, height};
    laid.lines = fragments.size();
    return laid;
}

// A box that grows with its text is checked against a view this much narrower than the width
// it takes (points), and widened by steps from kWidthSlackStep, each twice the last.
constexpr double kWidthHair = 1.0 / 64;
constexpr double kWidthSlackStep = 0.25;
constexpr int kWidthSlackTries = 8;

// The box in its own frame with a negative height made positive (the box moved down by it).
QRectF uprightBox(QRectF box, bool *reflect)
{
    if (reflect)
        *reflect = box.height() < 0;
    if (box.height() < 0)
        box = QRectF(box.x(), box.y() + box.height(), box.width(), -box.height());
    return box;
}

} // namespace

JXFolivoTextImprint::JXFolivoTextImprint() : m_textStorage(std::make_unique<QTextDocument>()) { }

JXFolivoTextImprint::~JXFolivoTextImprint()
{
    releaseTextView();
    if (m_textStorage)
        QObject::disconnect(m_textStorage.get(), nullptr, nullptr, nullptr);
}

QString JXFolivoTextImprint::textWasEditedNotification() { return QStringLiteral("textWasEditedNotification"); }

std::shared_ptr<JXFolivoTextImprint> JXFolivoTextImprint::imprintWithTextStorage(const QTextDocument &text, JXFolivoPage *page)
{
    auto record = KVPDFImprint::imprintWithData(QByteArray(), computeOriginOffsetWithPage(page, QPointF(0, 0)));
    record->setSize(QSizeF(100, 50));
    record->setDictionary({{QStringLiteral("textData"), text::getTextData(text)}});
    auto imprint = std::make_shared<JXFolivoTextImprint>();
    imprint->initWith(record, page);
    imprint->setTextStorageInternal(documentFrom(text::getTextData(text), text::alphaString(text)));
    return imprint;
}

void JXFolivoTextImprint::initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    // The text is in place before the base reads the points, which re-renders nothing while
    // the imprint is being initialised.
    stillBeingInitialized();
    const QVariantMap dictionary = record ? record->dictionary() : QVariantMap();
    const QVariant background = dictionary.value(QStringLiteral("backgroundColor"));
    m_backgroundColor = background.metaType().id() == QMetaType::QColor ? background.value<QColor>() : QColor();
    if (dictionary.contains(QStringLiteral("textData")))
        setTextStorageInternal(documentFrom(dictionary.value(QStringLiteral("textData")).toByteArray(),
                                            dictionary.value(QStringLiteral("alphaString")).toString()));
    else
        setTextStorageInternal(std::make_unique<QTextDocument>());
    m_wrap = dictionary.value(QStringLiteral("wrap")).toInt();
    m_textViewCreatedForScaling = false;
    m_pageLocationOffset = QPointF();
    JXFolivoImprint::initWith(record, page);
}

std::shared_ptr<JXFolivoImprint> JXFolivoTextImprint::newInstance() const { return std::make_shared<JXFolivoTextImprint>(); }

std::shared_ptr<JXFolivoImprint> JXFolivoTextImprint::copy() const
{
    std::shared_ptr<JXFolivoImprint> twin = JXFolivoImprint::copy();
    if (auto text = std::dynamic_pointer_cast<JXFolivoTextImprint>(twin)) {
        text->setTextStorageInternal(documentFrom(text::getTextData(*m_textStorage), text::alphaString(*m_textStorage)));
        text->m_wrap = m_wrap;
        text->m_backgroundColor = m_backgroundColor;
    }
    return twin;
}

QString JXFolivoTextImprint::description() const
{
    return QStringLiteral("text imprint %1 %2").arg(m_textStorage->toPlainText(), JXFolivoImprint::description());
}

// ---- Text ----------------------------------------------------------------------------------------

void JXFolivoTextImprint::setTextStorageInternal(std::unique_ptr<QTextDocument> document)
{
    if (m_textStorage)
        QObject::disconnect(m_textStorage.get(), nullptr, nullptr, nullptr);
    if (m_textView)
        m_textView->setTextStorage(document.get());
    m_textStorage = std::move(document);
    // contentsChange needs a document layout, which nothing here makes: contentsChanged comes
    // with every edit.
    QObject::connect(m_textStorage.get(), &QTextDocument::contentsChanged, m_textStorage.get(), [this] { textChanged(); });
}

void JXFolivoTextImprint::setTextStorage(const QTextDocument &document)
{
    setStoredTextStorage(text::getTextData(document), text::alphaString(document));
}

void JXFolivoTextImprint::setStoredTextStorage(const QByteArray &rtf, const QString &alpha)
{
    setTextStorageInternal(documentCopiedFrom(rtf, alpha));
    resizedNoChange();
    rerenderImprint();
}

void JXFolivoTextImprint::setTextStorageQuietly(const QTextDocument &document)
{
    setTextStorageInternal(documentFrom(text::getTextData(document), text::alphaString(document)));
}

QByteArray JXFolivoTextImprint::textData() const
{
    return pdfImprint() ? pdfImprint()->dictionary().value(QStringLiteral("textData")).toByteArray() : QByteArray();
}

QString JXFolivoTextImprint::searchStringRep() const { return m_textStorage->toPlainText(); }

void JXFolivoTextImprint::setColor(const QColor &color, QTextDocument &document)
{
    text::removeAttribute(document, QTextFormat::ForegroundBrush);
    // Black is what uncoloured text draws in: storing it would only add runs.
    if (!color.isValid() || color == QColor(Qt::black))
        return;
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(color);
    cursor.mergeCharFormat(format);
}

void JXFolivoTextImprint::setTextColor(const QColor &color)
{
    setColor(color, *m_textStorage);
    rerenderImprint();
    pageChangedInPlace();
}

void JXFolivoTextImprint::pageChangedInPlace()
{
    if (JXFolivoPage *p = page()) {
        const QRectF b = drawnBounds();
        p->pageChanged(this, &b, &b);
    }
}

QColor JXFolivoTextImprint::textColor() const
{
    for (QTextBlock block = m_textStorage->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QBrush brush = it.fragment().charFormat().foreground();
            if (it.fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush) && brush.style() != Qt::NoBrush)
                return brush.color();
        }
    }
    return Qt::black;
}

void JXFolivoTextImprint::setTextBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    resized();
}

// ---- Geometry ------------------------------------------------------------------------------------

bool JXFolivoTextImprint::systemLacksFamily(const QString &family)
{
    static const QString fallback = QFontInfo(QFont(QStringLiteral("Zq Folivo No Such Font 7x"))).family();
    return QFontInfo(QFont(family)).family() == fallback;
}

QPointF JXFolivoTextImprint::offsetForHeight(double height, double theta)
{
    return QTransform().rotate(theta + 180).map(QPointF(0, height));
}

bool JXFolivoTextImprint::rectApproxEquals(const QRectF &a, const QRectF &b)
{
    auto h = [](double v) { return int32_t(v * 100); };
    return h(a.x()) == h(b.x()) && h(a.y()) == h(b.y()) && h(a.width()) == h(b.width()) && h(a.height()) == h(b.height());
}

QRectF JXFolivoTextImprint::computeTextViewFrameRotation(double *rotation, bool *reflect) const
{
    double angle = 0;
    const QRectF box = uprightBox(boundsWithRotation(&angle), reflect);
    if (rotation)
        *rotation = angle;
    return box.translated(m_pageLocationOffset);
}

void JXFolivoTextImprint::resized(bool changed)
{
    const std::shared_ptr<KVPDFImprint> &record = pdfImprint();
    QRectF previous = record ? QRectF(record->location(), record->size()) : QRectF();
    if (page())
        previous = shownRecordRect();
    const QRectF d = drawnBounds();
    if (record) {
        const QRectF placed = recordRectForShown(d);
        // An annotation lies on the file's unturned page: a turn of the page alone leaves its
        // Rect where it was, and the file's look, which the save turns with the page. Drawn
        // anew, a text field or a free text box would lose that look to a turn. A look of ours
        // was drawn for the box as it showed, and is drawn again for the box as it shows now.
        const auto same = [](double a, double b) { return std::abs(a - b) < 1e-3; };
        if (changed && showsFilesLook() && page() && page()->turnInProgress() && !turnsWithPage()
            && same(placed.x(), record->location().x()) && same(placed.y(), record->location().y())
            && same(placed.width(), record->size().width()) && same(placed.height(), record->size().height())) {
            changed = false;
            // The page's picture of it shows it unturned.
            page()->releaseCachedImprint(this);
        }
        record->setLocation(placed.topLeft());
        record->setSize(placed.size());
    }
    if (m_textView) {
        double rotation = 0;
        bool reflect = false;
        const QRectF frame = computeTextViewFrameRotation(&rotation, &reflect);
        if (changed || !rectApproxEquals(frame, m_textView->frame())) {
            m_textView->setFrame(frame);
            textViewFrameChanged();
        }
        m_textView->setReflectVertically(reflect);
        if (int(rotation * 100) != int(m_textView->frameRotation() * 100))
            m_textView->setFrameRotation(rotation);
        // While the user types the box re-renders when editing ends.
        if (changed && !m_editing)
            rerenderImprint();
        if (page() && changed && !beingInitialized()) {
            const QRectF b = bounds();
            page()->pageChanged(this, &b, &previous);
        }
        return;
    }
    const std::shared_ptr<KVPDFDocument> document = record ? record->document() : nullptr;
    const bool rendered = document && document->pageCount() > 0;
    if (changed || (!rendered && !std::dynamic_pointer_cast<KVPDFAnnotation>(record)))
        rerenderImprint();
    if (page() && changed && !beingInitialized())
        page()->pageChanged();
}

void JXFolivoTextImprint::resizedWithRefresh()
{
    fitSizeBox();
    resized(true);
}

QSizeF JXFolivoTextImprint::measuredTextSize()
{
    if (m_wrap == 1 || text::containsWrapNeedingAlignment(*m_textStorage)) {
        const LaidText laid = laidText(*m_textView);
        return {std::max({laid.size.width(), m_textView->bounds().width(), 1.0}), laid.size.height()};
    }
    // Lines 10,000 long never wrap: the box takes the longest line.
    JXTextView unbounded(QRectF(0, 0, 10000, 10000), m_textStorage.get());
    const LaidText longest = laidText(unbounded);
    // A line exactly as wide as its text can still break: the line breaker counts the ink a last
    // glyph puts past its advance, and the box's width comes back to the view through a scaling
    // and floats. The width grows until a view a hair narrower lays the same lines; failing
    // that, the box takes the height of the lines that view lays, so no line goes unseen.
    double width = std::max(longest.size.width(), 1.0);
    double step = kWidthSlackStep;
    LaidText fitted = longest;
    for (int tries = 0; tries < kWidthSlackTries; ++tries) {
        JXTextView narrow(QRectF(0, 0, width - kWidthHair, 10000), m_textStorage.get());
        fitted = laidText(narrow);
        if (fitted.lines <= longest.lines)
            return {width, longest.size.height()};
        width += step;
        step *= 2;
    }
    return {width, std::max(longest.size.height(), fitted.size.height())};
}

void JXFolivoTextImprint::fitSizeBox()
{
    const bool temporary = !m_textView && !m_textStorage->isEmpty();
    if (temporary)
        prepareTextView();
    if (!m_textView || nControlPoints() == 0) {
        if (temporary)
            releaseTextView();
        return;
    }
    const QSizeF used = measuredTextSize();
    const double neededHeight = used.height() + 2 * margin().height() + 2 * textBorderWidth();
    const double neededWidth = used.width() + 2 * margin().width() + 2 * textBorderWidth();
    double angle = 0;
    const QRectF b = boundsWithRotation(&angle);
    const double sx = b.width() < 0.999 ? 1.0 : neededWidth / b.width();
    const double sy = b.height() < 0.999 ? 1.0 : neededHeight / b.height();
    if (sx != 1.0 || sy != 1.0) {
        const QPointF first = controlPoints()[0];
        scaleAroundTranslation(QTransform::fromTranslate(-first.x(), -first.y()), QTransform::fromScale(sx, sy));
        // The edge away from the first point stays: the box grows or shrinks downwards in its
        // own frame. An axis left unscaled does not move.
        const double growth = b.height() * sy - b.height();
        if (growth != 0) {
            const QPointF offset = offsetForHeight(growth, angle);
            transform(QTransform::fromTranslate(offset.x(), offset.y()));
        }
    }
    if (temporary)
        releaseTextView();
}

void JXFolivoTextImprint::fixTransform()
{
    const QRectF d = drawnBounds();
    const std::shared_ptr<KVPDFImprint> &record = pdfImprint();
    if (record)
        record->setLocation(recordRectForShown(d).topLeft());
    if (beingInitialized())
        return;
    const std::shared_ptr<KVPDFDocument> document = record ? record->document() : nullptr;
    if (!document || document->pageCount() == 0 || document->pageAtIndex(0)->mediaBox().size() != d.size())
        resized();
}

bool JXFolivoTextImprint::hitTest(QPointF point) const { return boundsPath().contains(point); }

bool JXFolivoTextImprint::permissionsAllowEditing() const
{
    return page() && page()->document() && page()->document()->canModify();
}

// ---- Rendering -----------------------------------------------------------------------------------

void JXFolivoTextImprint::setOptionsInRenderer(JXPDFImageRenderer &renderer) const
{
    if (m_backgroundColor.isValid())
        renderer.setFillColor(m_backgroundColor);
}

bool JXFolivoTextImprint::adoptRendering(const QByteArray &data, const QRectF &rect)
{
    const std::shared_ptr<KVPDFImprint> &record = pdfImprint();
    if (!record)
        return false;
    // The widgets of a field given one value render the same bytes: they share one parsed
    // document, as stored imprints that draw alike do. Nothing writes to a rendering.
    // Held weakly: it lives as long as a widget shows it.
    thread_local QByteArray lastData;
    thread_local std::weak_ptr<KVPDFDocument> lastParsed;
    std::shared_ptr<KVPDFDocument> rendered = !data.isEmpty() && data == lastData ? lastParsed.lock() : nullptr;
    if (!rendered) {
        KVPDFOpenResult result = KVPDFOpenBroken;
        rendered = data.isEmpty() ? nullptr : KVPDFDocument::documentWithData(data, &result);
        if (!rendered || result != KVPDFOpenOK || rendered->pageCount() == 0) {
            kvLog(QStringLiteral("A new rendering of a text box did not parse; the previous one stays"));
            return false;
        }
        lastData = data;
        lastParsed = rendered;
    }
    record->setDocument(rendered);
    const QRectF placed = recordRectForShown(rect);
    record->setSize(placed.size());
    record->setLocation(placed.topLeft());
    return true;
}

void JXFolivoTextImprint::rerenderImprint()
{
    if (beingInitialized() || dragType() != 0)
        return;
    const bool temporary = !m_textView;
    if (temporary)
        prepareTextView();
    double angle = 0;
    bool reflect = false;
    const QRectF b = uprightBox(boundsWithRotation(&angle), &reflect);
    const QTransform turn = isTurned(angle) ? geometry::rotationAbout(b.topLeft(), angle) : QTransform();
    m_textView->setReflectVertically(reflect);
    const QRectF d = drawnBounds();

    JXPDFImageRenderer renderer(d);
    renderer.setTransform(turn);
    renderer.translateOriginToPoint(-d.topLeft());
    renderer.setImagedSize(b.size());
    const QRectF frame = computeTextViewFrameRotation(nullptr).translated(-m_pageLocationOffset);
    m_textView->setDrawsToScreen(false);
    renderer.setTextView(m_textView.get(), b.topLeft(), frame.topLeft());
    setOptionsInRenderer(renderer);
    renderer.setDoScale(false);
    const QByteArray data = renderer.pdfDataInsideRect(d);
    adoptRendering(data, d);

    if (const std::shared_ptr<KVPDFImprint> &record = pdfImprint()) {
        QVariantMap dictionary;
        dictionary.insert(QStringLiteral("controlPoints"), _controlPointsInPowerPCFormat());
        dictionary.insert(QStringLiteral("textData"), text::getTextData(*m_textStorage));
        dictionary.insert(QStringLiteral("alphaString"), text::alphaString(*m_textStorage));
        if (m_backgroundColor.isValid())
            dictionary.insert(QStringLiteral("backgroundColor"), m_backgroundColor);
        if (m_wrap != 0)
            dictionary.insert(QStringLiteral("wrap"), m_wrap);
        dictionary.insert(QStringLiteral("locked"), locked());
        record->setDictionary(makeImprintDictionaryFrom(dictionary));
    }
    if (temporary)
        releaseTextView();
    if (page()) {
        page()->releaseCachedImprint(this);
        page()->pageChanged();
    }
}

// ---- Drawing -------------------------------------------------------------------------------------

void JXFolivoTextImprint::drawBackground(QPainter &painter)
{
    if (!m_backgroundColor.isValid())
        return;
    painter.save();
    painter.fillPath(boundsPath(), m_backgroundColor);
    painter.restore();
}

namespace {
// From the text view's y-down coordinates to the page's, for a box `upright` turned by `angle`.
QTransform viewToPage(const QRectF &upright, double angle)
{
    QTransform toPage;
    if (isTurned(angle))
        toPage = geometry::rotationAbout(upright.topLeft(), angle);
    toPage.translate(upright.x(), upright.y() + upright.height());
    toPage.scale(1, -1);
    return toPage;
}
} // namespace

QRectF JXFolivoTextImprint::pageRectForViewRect(const QRectF &rect) const
{
    double angle = 0;
    bool reflect = false;
    const QRectF b = uprightBox(boundsWithRotation(&angle), &reflect);
    return viewToPage(b, angle).mapRect(rect);
}

std::vector<QRectF> JXFolivoTextImprint::pageRectsForRange(int location, int length)
{
    std::vector<QRectF> rects;
    const int characters = m_textStorage->characterCount() - 1;
    if (location < 0 || length <= 0 || location > characters || length > characters - location)
        return rects;
    const bool made = !m_textView;
    prepareTextView();
    if (!m_textView)
        return rects;
    double angle = 0;
    bool reflect = false;
    uprightBox(boundsWithRotation(&angle), &reflect);
    m_textView->setReflectVertically(reflect);
    for (const QRectF &rect : m_textView->rectsForRange({location, length}))
        rects.push_back(pageRectForViewRect(rect));
    if (made && !m_editing)
        releaseTextView();
    return rects;
}

void JXFolivoTextImprint::drawLiveText(QPainter &painter, bool editing)
{
    if (!m_textView)
        return;
    double angle = 0;
    bool reflect = false;
    const QRectF b = uprightBox(boundsWithRotation(&angle), &reflect);
    m_textView->setReflectVertically(reflect);
    const QTransform toView = viewToPage(b, angle);
    painter.save();
    painter.setClipPath(boundsPath(), Qt::IntersectClip);
    painter.setTransform(toView, true);
    m_textView->setDrawsToScreen(editing);
    // A pass on the screen repaints what was marked, after a keystroke its lines alone: the
    // glyphs of the rest would cost as much as the box.
    QRectF exposed = m_textView->bounds();
    if (const QPaintEngine *engine = painter.paintEngine(); engine && !engine->systemClip().isEmpty()) {
        bool invertible = false;
        const QTransform fromDevice = painter.deviceTransform().inverted(&invertible);
        if (invertible)
            exposed &= fromDevice.mapRect(QRectF(engine->systemClip().boundingRect()).adjusted(-1, -1, 1, 1));
    }
    m_textView->drawRect(painter, exposed);
    if (editing)
        m_textView->drawInsertionPoint(painter, Qt::black, true);
    m_textView->setDrawsToScreen(false);
    painter.restore();
    // What an input method is composing may run past the box, which refits only once it is
    // committed: it is not clipped to the box.
    if (editing && !m_textView->markedText().isEmpty()) {
        painter.save();
        painter.setTransform(toView, true);
        m_textView->drawMarkedText(painter, Qt::black);
        painter.restore();
    }
}

void JXFolivoTextImprint::drawIn(QPainter &painter)
{
    const bool screen = drawsToScreen(painter);
    if (!screen && !shouldPrint())
        return;
    if (dragType() == 0 && m_textViewCreatedForScaling) {
        releaseTextView();
        m_textViewCreatedForScaling = false;
    } else if (dragType() == 3 && !m_textView) {
        prepareTextView();
        m_textViewCreatedForScaling = true;
    }
    if (m_textView && screen && m_textView->bounds().width() > 0 && m_textView->bounds().height() > 0) {
        const QSizeF size = m_textView->bounds().size();
        if (m_editing) {
            m_lastDrawnSize = size;
            drawBackground(painter);
            drawLiveText(painter, true);
            return;
        }
        if (size != m_lastDrawnSize) {
            m_lastDrawnSize = size;
            drawBackground(painter);
            drawLiveText(painter, false);
            return;
        }
    }
    if (m_textStorage->isEmpty() && !m_backgroundColor.isValid())
        return;
    const std::shared_ptr<KVPDFDocument> document = pdfImprint() ? pdfImprint()->document() : nullptr;
    if (!document || document->pageCount() == 0)
        rerenderImprint();
    JXFolivoImprint::drawIn(painter);
}

// ---- Editing in place ----------------------------------------------------------------------------

std::unique_ptr<JXTextView> JXFolivoTextImprint::createTextView(const QRectF &frame)
{
    return std::make_unique<JXTextView>(frame, m_textStorage.get());
}

void JXFolivoTextImprint::prepareTextView()
{
    if (!m_textView) {
        double rotation = 0;
        m_textView = createTextView(computeTextViewFrameRotation(&rotation));
        m_textView->setFrameRotation(rotation);
    }
    resizedNoChange();
}

void JXFolivoTextImprint::releaseTextView() { m_textView.reset(); }

void JXFolivoTextImprint::rememberHost(JXEditorHost *host, size_t pageNo)
{
    if (host && !m_editing) {
        m_host = host;
        m_pageNo = pageNo;
    }
}

void JXFolivoTextImprint::prepareForDrawing(JXEditorHost *host, size_t pageNo)
{
    if (host && !m_editing) {
        m_host = host;
        m_pageNo = pageNo;
    }
    resizedNoChange();
}

void JXFolivoTextImprint::resignViews(JXEditorHost *host)
{
    if (!host || !m_editing)
        return;
    endTypingRun();
    m_editing = false;
    beingDragged(0);
    // The refit each edit posts may not have run yet (keys that came together, a save or a
    // click at once after typing): the box fits its text before its look is drawn, or the last
    // words would lie outside it, stored but unseen.
    fitSizeBox();
    rerenderImprint();
    m_pageLocationOffset = QPointF();
    host->removeEditor(this);
    releaseTextView();
    host->imprintNeedsDisplay(*this);
    // The host is handed over again with the next preparation or editing.
    if (m_host == host)
        m_host = nullptr;
}

QPointF JXFolivoTextImprint::textViewPointForPagePoint(QPointF pagePoint) const
{
    double angle = 0;
    const QRectF b = uprightBox(boundsWithRotation(&angle), nullptr);
    QPointF p = pagePoint;
    if (isTurned(angle))
        p = geometry::rotationAbout(b.topLeft(), -angle).map(p);
    return QPointF(p.x() - b.x(), b.y() + b.height() - p.y());
}

void JXFolivoTextImprint::assignViews(JXEditorHost *host, const QPointF *pagePoint, int clickCount, size_t pageNo)
{
    m_host = host;
    m_pageNo = pageNo;
    m_pageLocationOffset = host ? host->pageLocationOffset(pageNo) : QPointF();
    prepareTextView();
    if (!m_textView)
        return;
    beingDragged(1);
    m_editing = true;
    if (host)
        host->showEditor(std::static_pointer_cast<JXFolivoTextImprint>(shared_from_this()), pageNo);
    if (pagePoint && boundsPath().contains(*pagePoint) && !hasFirstResponder()) {
        setFocus();
        const int index = m_textView->characterLocationAtPoint(textViewPointForPagePoint(*pagePoint));
        const QString plain = m_textStorage->toPlainText();
        int start = index;
        int end = index;
        if (clickCount == 2 && !plain.isEmpty()) {
            QTextBoundaryFinder words(QTextBoundaryFinder::Word, plain);
            words.setPosition(std::min<qsizetype>(index, plain.size()));
            start = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                        ? index
                        : std::max<qsizetype>(0, words.toPreviousBoundary());
            words.setPosition(start);
            end = std::max<qsizetype>(start, words.toNextBoundary());
        } else if (clickCount >= 3) {
            const QTextBlock block = m_textStorage->findBlock(index);
            start = block.position();
            end = block.position() + block.length();
            end = std::min(end, int(plain.size()));
        }
        selectRange(start, end - start);
    }
    if (host)
        host->imprintNeedsDisplay(*this);
}

void JXFolivoTextImprint::textChangedEnd()
{
    if (!m_editing)
        return;
    if (JXFolivoPage *p = page()) {
        const QRectF b = bounds();
        p->pageChanged(this, &b, &b, true);
    }
    if (m_host)
        resignViews(m_host);
}

bool JXFolivoTextImprint::setFocus()
{
    if (!m_textView)
        prepareTextView();
    if (!m_host)
        return false;
    return m_host->editorHasFocus(this) || m_host->focusEditor(this);
}

void JXFolivoTextImprint::selectAndSetFocus()
{
    selectRange(0, int(m_textStorage->characterCount() - 1));
    setFocus();
}

void JXFolivoTextImprint::selectRange(int location, int length, bool redisplay)
{
    if (!m_textView)
        return;
    const int total = std::max(0, m_textStorage->characterCount() - 1);
    location = std::clamp(location, 0, total);
    length = std::clamp(length, 0, total - location);
    m_textView->setSelectedRange({location, length});
    selectionMoved();
    if (m_host && redisplay)
        m_host->imprintNeedsDisplay(*this);
}

void JXFolivoTextImprint::clearSelection()
{
    if (m_textView && m_textView->selectedRange().length != 0)
        selectRange(0, 0);
}

bool JXFolivoTextImprint::hasFirstResponder() const { return m_textView && m_editing && m_host && m_host->editorHasFocus(this); }

void JXFolivoTextImprint::textChanged()
{
    if (beingInitialized())
        return;
    if (m_host && m_editing && nControlPoints() > 0)
        m_host->postRefit(shared_from_this());
    if (JXFolivoPage *p = page()) {
        p->releaseCachedImprint(this);
        if (JXFolivoDocument *document = p->document())
            KVNotificationCenter::defaultCenter().post(textWasEditedNotification(), document,
                                                       {{QStringLiteral("page"), QVariant::fromValue(p)}});
    }
}

void JXFolivoTextImprint::noteTyping()
{
    if (m_typingRun)
        return;
    JXFolivoDocument *document = page() ? page()->document() : nullptr;
    if (!document)
        return;
    m_typingRun = true;
    const TextSnapshot before = snapshotOf(*m_textStorage);
    registerTextUndo(document, before.rtf, before.alpha);
    document->undoManager().setActionName(QStringLiteral("Typing"));
    document->updateChangeCount(JXDocumentChange::Done);
}

bool JXFolivoTextImprint::replaceCharacters(int location, int length, const QString &replacement)
{
    const int characters = m_textStorage->characterCount() - 1;
    if (location < 0 || length < 0 || location > characters || length > characters - location)
        return false;
    if (!permissionsAllowEditing() || !shouldChangeText(location, length, replacement))
        return false;
    endTypingRun();
    JXFolivoDocument *document = page() ? page()->document() : nullptr;
    if (document) {
        const TextSnapshot before = snapshotOf(*m_textStorage);
        registerTextUndo(document, before.rtf, before.alpha);
    }
    QTextCursor cursor(m_textStorage.get());
    cursor.setPosition(location);
    cursor.setPosition(location + length, QTextCursor::KeepAnchor);
    cursor.insertText(replacement);
    if (document)
        document->updateChangeCount(document->undoManager().isUndoing() ? JXDocumentChange::Undone : JXDocumentChange::Done);
    if (m_editing) {
        if (m_textView)
            m_textView->setSelectedRange({location, int(replacement.size())});
        return true;
    }
    fitSizeBox();
    rerenderImprint();
    return true;
}

void JXFolivoTextImprint::registerTextUndo(JXFolivoDocument *document, const QByteArray &rtf, const QString &alpha)
{
    // Held where a save's read-back can point it at the box (or field) read back in this one's
    // place, which then also stands as the step's target.
    auto self = std::make_shared<std::weak_ptr<JXFolivoImprint>>(weak_from_this());
    document->undoManager().registerUndo(
        this,
        [self, rtf, alpha] {
            if (auto imprint = std::dynamic_pointer_cast<JXFolivoTextImprint>(self->lock()))
                imprint->restoreText(rtf, alpha);
        },
        [self](const KVUndoSuccessors &with, const void *&target) {
            const auto *successors = dynamic_cast<const JXFolivoSuccessors *>(&with);
            if (!successors || !successors->take(*self))
                return false;
            const auto imprint = std::dynamic_pointer_cast<JXFolivoTextImprint>(self->lock());
            if (!imprint)
                return false;
            target = imprint.get();
            return true;
        });
}

void JXFolivoTextImprint::restoreText(const QByteArray &rtf, const QString &alpha)
{
    endTypingRun();
    JXFolivoDocument *document = page() ? page()->document() : nullptr;
    if (document) {
        const TextSnapshot now = snapshotOf(*m_textStorage);
        registerTextUndo(document, now.rtf, now.alpha);
    }
    // The same document object stays, so a text view laying it out keeps working.
    kvrtf::read(rtf, *m_textStorage);
    text::applyAlphaString(*m_textStorage, alpha);
    if (m_textView)
        m_textView->setSelectedRange({std::max(0, m_textStorage->characterCount() - 1), 0});
    if (document)
        document->updateChangeCount(document->undoManager().isUndoing() ? JXDocumentChange::Undone : JXDocumentChange::Done);
    if (!m_editing) {
        fitSizeBox();
        rerenderImprint();
    }
}
