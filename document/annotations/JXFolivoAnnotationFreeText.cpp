/*
 * Shows and edits a PDF free-text annotation as a text box. The engine record holds the contents,
 * colours, border, alpha and font, while the inherited text storage holds the text as typed.
 * m_updated chooses the path: an untouched box shows its stored appearance, or a look drawn from
 * the record's values when it has none; a changed box is rendered by the base class, and
 * rerenderImprint hands text, font and turn back to the record. The record's alpha fades
 * background, border and text as one group, so each is drawn opaque first.
 */
#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoLookGroup.h"

#include "JXBezierPathAttributeExtensions.h"
#include "JXFolivoAnnotationText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXNSTextStorageExtensions.h"
#include "JXPDFImageRenderer.h"
#include "JXTextView.h"
#include "KVColor.h"
#include "KVFolivoPreferences.h"
#include "KVPDFAnnotationFreeText.h"
#include "KVPDFDocument.h"

#include <QPainter>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace text = JXNSTextStorageExtensions;

JXFolivoAnnotationFreeText::JXFolivoAnnotationFreeText() = default;
JXFolivoAnnotationFreeText::~JXFolivoAnnotationFreeText() = default;

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationFreeText::newInstance() const
{
    return std::make_shared<JXFolivoAnnotationFreeText>();
}

// Null when there is no record or it is of another kind; each caller has to test it, and many then
// fall back to the base class.
std::shared_ptr<KVPDFAnnotationFreeText> JXFolivoAnnotationFreeText::freeText() const
{
    return std::dynamic_pointer_cast<KVPDFAnnotationFreeText>(pdfImprint());
}

QString JXFolivoAnnotationFreeText::description() const
{
    auto annotation = freeText();
    return QStringLiteral("freetext annotation '%1' annotation: %2")
        .arg(textStorage().toPlainText(), annotation ? annotation->contents() : QString());
}

// Gives a font the system has, whatever the file names. An empty or missing family is replaced by
// the default one, and a size that is zero, negative or not finite by the default size.
QFont JXFolivoAnnotationFreeText::boxFont(const KVPDFAnnotationFreeText &annotation)
{
    const KVFolivoFont fallback = KVFolivoDefaultFont();
    const QString name = annotation.fontName();
    // "Helvetica-BoldOblique": the family before the dash, the style words after it.
    QString family = name;
    QString style;
    // A dash at the very start does not split the name, as that would leave an empty family.
    if (const qsizetype dash = name.indexOf(QLatin1Char('-')); dash > 0) {
        family = name.left(dash);
        style = name.mid(dash + 1).toLower();
    }
    if (family.isEmpty() || systemLacksFamily(family)) {
        family = fallback.name;
        // The style words belonged to the missing family: a bold font that is not installed
        // becomes the default family in its regular style, at the annotation's own size.
        style.clear();
    }
    QFont font(family);
    font.setFamilies({family});
    font.setBold(style.contains(QLatin1String("bold")));
    font.setItalic(style.contains(QLatin1String("italic")) || style.contains(QLatin1String("oblique")));
    const double size = annotation.fontSize();
    font.setPointSizeF(size > 0 && std::isfinite(size) ? size : fallback.size);
    return font;
}

// Makes a document with the whole string in one format, the record's font and text colour. Without
// a free-text record the format stays empty and the document's defaults apply.
std::unique_ptr<QTextDocument> JXFolivoAnnotationFreeText::textFor(const QString &string) const
{
    auto document = std::make_unique<QTextDocument>();
    auto annotation = freeText();
    QTextCharFormat format;
    if (annotation) {
        const QFont font = boxFont(*annotation);
        format.setFontFamilies(font.families());
        format.setFontPointSize(font.pointSizeF());
        if (font.bold())
            format.setFontWeight(QFont::Bold);
        if (font.italic())
            format.setFontItalic(true);
        if (annotation->textColor().isValid())
            format.setForeground(annotation->textColor().toQColor());
    }
    QTextCursor cursor(document.get());
    cursor.insertText(string, format);
    return document;
}

// Makes a new box of 100 by 50 points with a white fill. The record is set on the box before the
// text is built, and initWith follows only when the record's dictionary is complete.
std::shared_ptr<JXFolivoAnnotationFreeText> JXFolivoAnnotationFreeText::imprintWithString(const QString &string,
                                                                                          JXFolivoPage *page)
{
    KVPDFPage *engine = page ? page->pdfPage().get() : nullptr;
    const QRectF rect(computeOriginOffsetWithPage(page, QPointF(0, 0)), QSizeF(100, 50));
    auto annotation = KVPDFAnnotationFreeText::annotationWithContents(string, rect, JXFolivoAnnotationText::userFullName(),
                                                                      engine, KVColor::rgb(1, 1, 1));
    annotation->setSize(QSizeF(100, 50));
    auto box = std::make_shared<JXFolivoAnnotationFreeText>();
    box->m_updated = true;
    {
        // The dictionary's text is the box's own, in the box's font.
        box->setPDFImprint(annotation);
        // textFor reads the font and colour from the box's record, which is why the record had to
        // be set first.
        std::unique_ptr<QTextDocument> typed = box->textFor(string);
        annotation->setDictionary(
            {{QStringLiteral("textData"), text::getTextData(*typed)}, {QStringLiteral("freeText"), QStringLiteral("freeText")}});
    }
    annotation->setModifiedNow();
    box->initWith(annotation, page);
    // Whatever initWith did to the flag, a new box counts as changed, so prepareForDrawing and
    // drawIn take the rendered path instead of looking for a stored appearance.
    box->m_updated = true;
    return box;
}

// Fills the box from the record without marking it as changed. A record of another kind is left to
// the base class.
void JXFolivoAnnotationFreeText::initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    auto annotation = std::dynamic_pointer_cast<KVPDFAnnotationFreeText>(record);
    if (!annotation) {
        JXFolivoTextImprint::initWith(record, page);
        return;
    }
    stillBeingInitialized();
    adoptRecordUntouched(record, page);
    stillBeingInitialized();
    std::unique_ptr<QTextDocument> typed = textFor(annotation->contents());
    setTextStorageQuietly(*typed);
    // setTextBackgroundColor does nothing during initialization and would otherwise write back to
    // the record, so the quiet setter is used. The record keeps its alpha apart from the fill, and
    // the two are joined into one colour here.
    if (const std::optional<KVColor> &fill = annotation->fillColor(); fill && fill->isValid()) {
        QColor background = fill->toQColor();
        background.setAlphaF(std::clamp(annotation->alpha(), 0.0f, 1.0f));
        setTextBackgroundColorQuietly(background);
    }
    endInitialization();
}

// ---- Properties ------------------------------------------------------------------------------------

QColor JXFolivoAnnotationFreeText::color() const
{
    // The box's colour is its border colour; only without a valid one does the base class answer.
    auto annotation = freeText();
    if (annotation && annotation->borderColor() && annotation->borderColor()->isValid())
        return annotation->borderColor()->toQColor();
    return JXFolivoTextImprint::color();
}

// Sets border and text together. An invalid colour removes the border colour and turns the text
// black.
void JXFolivoAnnotationFreeText::setColor(const QColor &color)
{
    if (beingInitialized())
        return;
    auto annotation = freeText();
    if (!annotation) {
        JXFolivoImprint::setColor(color);
        return;
    }
    annotation->setBorderColor(color.isValid() ? std::optional<KVColor>(KVColor(color)) : std::nullopt);
    // The text takes the colour too; setTextColor re-renders.
    setTextColor(color.isValid() ? color : QColor(Qt::black));
}

// An invalid colour means no fill. The alpha comes from the record and is clamped, since a file
// may hold a value outside 0 to 1.
QColor JXFolivoAnnotationFreeText::textBackgroundColor() const
{
    auto annotation = freeText();
    if (!annotation || !annotation->fillColor() || !annotation->fillColor()->isValid())
        return QColor();
    QColor fill = annotation->fillColor()->toQColor();
    fill.setAlphaF(std::clamp(annotation->alpha(), 0.0f, 1.0f));
    return fill;
}

// Splits the colour in two: red at half opacity is stored as the fill (1, 0, 0) and the alpha 0.5.
// That alpha belongs to the whole annotation, so a translucent background fades border and text as
// well.
void JXFolivoAnnotationFreeText::setTextBackgroundColor(const QColor &color)
{
    if (beingInitialized())
        return;
    auto annotation = freeText();
    if (annotation) {
        if (color.isValid()) {
            const QColor rgb = color.toRgb();
            annotation->setFillColor(KVColor::rgb(float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF())));
            annotation->setAlpha(float(rgb.alphaF()));
        } else {
            annotation->setFillColor(std::nullopt);
            // Without this reset the text and border would stay faded by the alpha of a fill that
            // is gone.
            annotation->setAlpha(1.0f);
        }
    }
    JXFolivoTextImprint::setTextBackgroundColor(color);
    resized();
}

float JXFolivoAnnotationFreeText::strokeWidthF() const
{
    auto annotation = freeText();
    return annotation ? annotation->strokeWidth() : 0.0f;
}

void JXFolivoAnnotationFreeText::setStrokeWidthF(float width)
{
    if (beingInitialized())
        return;
    if (auto annotation = freeText())
        annotation->setStrokeWidth(width);
    // The border width is part of the text inset, so the box is resized before it is rendered
    // again.
    resizedWithRefresh();
    rerender();
}

QList<qreal> JXFolivoAnnotationFreeText::patternArray() const
{
    auto annotation = freeText();
    // Fewer than two entries make no dash and gap, so the line counts as solid.
    if (!annotation || annotation->strokePatternCount() < 2)
        return {};
    return QList<qreal>(annotation->strokePattern().begin(), annotation->strokePattern().end());
}

void JXFolivoAnnotationFreeText::setPatternArray(const QList<qreal> &pattern)
{
    if (beingInitialized())
        return;
    if (auto annotation = freeText())
        annotation->setStrokePattern(std::vector<double>(pattern.begin(), pattern.end()));
    rerender();
}

// A box on no page, or on a page of no document, cannot be edited.
bool JXFolivoAnnotationFreeText::permissionsAllowEditing() const
{
    return page() && page()->document() && page()->document()->canModifyAnnotations();
}

QString JXFolivoAnnotationFreeText::contentsFromScript() const
{
    // During editing the typed text may be ahead of the record, so the storage answers.
    if (isEditing())
        return textStorage().toPlainText();
    auto annotation = freeText();
    return annotation ? annotation->contents() : QString();
}

void JXFolivoAnnotationFreeText::setContentsFromScript(const QString &string)
{
    auto annotation = freeText();
    // During editing, or without a record, only the text storage changes and the box is fitted to
    // it. Otherwise the record gets contents, author and date, and the storage follows so that
    // both hold the same string.
    if (isEditing() || !annotation) {
        setTextStorage(*textFor(string));
        fitSizeBox();
    } else {
        annotation->setContents(string);
        annotation->setTitle(JXFolivoAnnotationText::userFullName());
        annotation->setModifiedNow();
        setTextStorageQuietly(*textFor(string));
    }
    if (page() && page()->document())
        page()->document()->updateChangeCount(JXDocumentChange::Done);
}

// ---- Geometry --------------------------------------------------------------------------------------

QSizeF JXFolivoAnnotationFreeText::margin() const
{
    // One point more than the base class on each axis. The text view and drawUnrendered both use
    // this margin, so the text keeps its place between them.
    const QSizeF text = JXFolivoTextImprint::margin();
    return {text.width() + 1, text.height() + 1};
}

double JXFolivoAnnotationFreeText::textBorderWidth() const
{
    const double width = strokeWidthF();
    // A width read from a file may be anything: beyond a page's size it only empties the frame.
    if (!(width > 0) || !std::isfinite(width))
        return 0;
    return std::floor(std::min(width, 14400.0) + 0.99);
}

// Takes margin and border off every side. With a margin of 3 and a border of 2, a 100 by 50 frame
// becomes 90 by 40. Each inset stops at half the frame, so a frame 6 high shrinks to height 0 and
// never turns inside out. A frame without positive height is returned as it is.
QRectF JXFolivoAnnotationFreeText::insetTextFrame(const QRectF &frame, QSizeF margin, double borderWidth)
{
    if (!(frame.height() > 0))
        return frame;
    const double dx = std::min(margin.width() + borderWidth, frame.width() / 2);
    const double dy = std::min(margin.height() + borderWidth, frame.height() / 2);
    return frame.adjusted(dx, dy, -dx, -dy);
}

QRectF JXFolivoAnnotationFreeText::computeTextViewFrameRotation(double *rotation, bool *reflect) const
{
    return insetTextFrame(JXFolivoTextImprint::computeTextViewFrameRotation(rotation, reflect), margin(), textBorderWidth());
}

// ---- Fonts -----------------------------------------------------------------------------------------

void JXFolivoAnnotationFreeText::convertFontWithSender(const std::function<QFont(const QFont &)> &convert)
{
    if (!convert)
        return;
    JXFolivoTextImprint::convertFontWithSender(convert, textStorage());
    // The box refits to the converted text before it renders; re-rendering hands the engine the
    // last run's font and rebuilds the appearance.
    m_updated = true;
    if (!beingInitialized())
        fitSizeBox();
    rerenderImprint();
}

void JXFolivoAnnotationFreeText::fontAttributesInto(QList<QFont> &fonts) const
{
    auto annotation = freeText();
    // Empty text has no run to take a font from, so the record's font stands in for it.
    if (!textStorage().isEmpty() || !annotation) {
        JXFolivoTextImprint::fontAttributesInto(fonts);
        return;
    }
    const QFont font = boxFont(*annotation);
    if (!fonts.contains(font))
        fonts.append(font);
}

// ---- Rendering -------------------------------------------------------------------------------------

std::unique_ptr<JXTextView> JXFolivoAnnotationFreeText::createTextView(const QRectF &frame)
{
    std::unique_ptr<JXTextView> view = JXFolivoTextImprint::createTextView(frame);
    // rerenderImprint gives the record one plain string and one font, so styles pasted onto single
    // runs would not reach it.
    view->setHandlePlainTextOnlyOnPaste(true);
    view->setMultiline(true);
    view->setWantsTextColorChanges(false);
    return view;
}

void JXFolivoAnnotationFreeText::setOptionsInRenderer(JXPDFImageRenderer &renderer) const
{
    // The rendering is opaque: CA fades the whole box as one (drawIn, the engine's look).
    QColor background = textBackgroundColor();
    if (background.isValid()) {
        background.setAlphaF(1.0f);
        renderer.setFillColor(background);
    }
    auto annotation = freeText();
    if (annotation && annotation->borderColor() && annotation->borderColor()->isValid())
        renderer.setColor(annotation->borderColor()->toQColor());
    renderer.setStrokeWidth(strokeWidthF());
    renderer.setPatternArray(patternArray());
}

// Adds the same marker entry that imprintWithString writes, so the dictionary of a rendered box
// carries it too.
QVariantMap JXFolivoAnnotationFreeText::makeImprintDictionaryFrom(const QVariantMap &dictionary) const
{
    QVariantMap stored = dictionary;
    stored.insert(QStringLiteral("freeText"), QStringLiteral("freeText"));
    return stored;
}

// Renders the box through the base class and then writes text, font and turn into the record. It
// does nothing during initialization or a drag, so whoever ends those has to call it again for the
// record to follow.
void JXFolivoAnnotationFreeText::rerenderImprint()
{
    if (beingInitialized() || dragType() != 0)
        return;
    JXFolivoTextImprint::rerenderImprint();
    auto annotation = freeText();
    if (!annotation)
        return;
    // From here on the stored appearance is no longer shown as read: drawing goes through the
    // rendering.
    m_updated = true;
    const QFont font = boxFont(*annotation);
    // Starts with the record's own font; family and size are then replaced separately, each only
    // when the text's format names one.
    KVPDFAnnotationFreeText::Edit edit;
    edit.text = textStorage().toPlainText();
    edit.fontName = font.family();
    edit.fontSize = annotation->fontSize() > 0 ? annotation->fontSize() : font.pointSizeF();
    // The engine keeps the font of the last run; an empty box the font typing starts with.
    QTextCharFormat format;
    if (textStorage().isEmpty()) {
        format.setFont(emptyTextFont(textStorage()), QTextCharFormat::FontPropertiesSpecifiedOnly);
    } else {
        const QTextBlock last = textStorage().lastBlock();
        // When the text ends in an empty line there is no last run, the format stays empty and the
        // record's font is kept.
        if (last.isValid() && !last.text().isEmpty()) {
            QTextCursor cursor(last);
            // At the end of a block the cursor reports the format of the character before it. Text
            // that starts in one font at 18 points and ends in another at 12 gives the record the
            // second font at 12.
            cursor.movePosition(QTextCursor::EndOfBlock);
            format = cursor.charFormat();
        }
    }
    if (!format.fontFamilies().toStringList().isEmpty())
        edit.fontName = format.fontFamilies().toStringList().front();
    if (format.fontPointSize() > 0)
        edit.fontSize = format.fontPointSize();
    // Rendered as its page shows it; the file keeps it on the unturned page.
    if (!keepsUpright())
        edit.quarterTurns = annotationTurn() / 90;
    // A box turned by 270 degrees passes 3 quarter turns; one that keeps upright leaves the value
    // the edit starts with.
    annotation->update(&edit);
}

void JXFolivoAnnotationFreeText::prepareForDrawing(JXEditorHost *host, size_t pageNo)
{
    // An unedited box keeps its Rect as read: nothing is refitted here.
    if (!m_updated && !isEditing()) {
        // The host and page number are still noted, though the base class's preparation is
        // skipped.
        rememberHost(host, pageNo);
        return;
    }
    JXFolivoTextImprint::prepareForDrawing(host, pageNo);
}

void JXFolivoAnnotationFreeText::drawBorder(QPainter &painter) const
{
    const float width = strokeWidthF();
    // Without a width or a valid colour there is no border; a zero-width pen would still draw a
    // hairline.
    if (width <= 0 || !color().isValid())
        return;
    QPen pen(color(), width);
    // PDF strokes with butt caps and mitred corners; a square cap would lengthen every dash by
    // the width, a bevelled corner would show the background beyond the border.
    pen.setCapStyle(Qt::FlatCap);
    JXBezierPathAttributeExtensions::setLineJoin(pen);
    JXBezierPathAttributeExtensions::setLinePatternFromArray(pen, patternArray());
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The rectangle moves in by half the width, so the stroke stays inside the box: a border of 4
    // on a 100 by 50 box is drawn along a 96 by 46 rectangle and covers the outer 4 points.
    painter.drawRect(boundsPath().boundingRect().adjusted(width / 2, width / 2, -width / 2, -width / 2));
    painter.restore();
}

void JXFolivoAnnotationFreeText::drawBackground(QPainter &painter)
{
    JXFolivoTextImprint::drawBackground(painter);
    // Drawn after the background, which would otherwise cover the border.
    drawBorder(painter);
}

// Draws a box that has no stored appearance from the record's values and the text storage, without
// rendering or changing it.
void JXFolivoAnnotationFreeText::drawUnrendered(QPainter &painter)
{
    QColor background = textBackgroundColor();
    const float width = strokeWidthF();
    if (textStorage().isEmpty() && !background.isValid() && width <= 0)
        return;
    double angle = 0;
    QRectF b = boundsWithRotation(&angle);
    // A rectangle with negative height is turned over: y 100 with height -50 becomes y 50 with
    // height 50, as the text placing below counts from the lower edge.
    if (b.height() < 0)
        b = QRectF(b.x(), b.y() + b.height(), b.width(), -b.height());
    if (background.isValid())
        background.setAlphaF(1.0);
    // CA fades the whole box once and as one, as readers fade a look they draw from the keys:
    // the border and the text too, not only the background that carries it as its alpha, and
    // the border's inner half over the background shows the border alone.
    auto annotation = freeText();
    const double alpha = annotation ? std::clamp(annotation->alpha(), 0.0f, 1.0f) : 1.0;
    // The group's area reaches past the box by the border width and one more point, so nothing at
    // the edge is cut off.
    const QRectF area = boundsPath().boundingRect().adjusted(-width - 1, -width - 1, width + 1, width + 1);
    jxfolivo::drawLookAsGroup(painter, alpha, area, [&](QPainter &onto) {
        onto.save();
        if (background.isValid())
            onto.fillPath(boundsPath(), background);
        drawBorder(onto);
        // The inset is taken in the box's own coordinates, starting at (0, 0); the transforms
        // below carry it to its place.
        const QRectF inside = insetTextFrame(QRectF(0, 0, b.width(), b.height()), margin(), textBorderWidth());
        JXTextView view(QRectF(0, 0, inside.width(), inside.height()), &textStorage());
        view.setMultiline(true);
        // Clipped before the turn is applied, because boundsPath() is in the painter's outer
        // coordinates, as the fill above uses it.
        onto.setClipPath(boundsPath(), Qt::IntersectClip);
        // A box turned with its page (or by the user) lays its text along its own edges.
        if (std::fmod(angle, 360.0) != 0)
            onto.setTransform(JXFolivoImprintGeometry::rotationAbout(b.topLeft(), angle), true);
        // The text view runs downwards, the page upwards. For a box at (10, 20) sized 100 by 50,
        // the view's origin lands at (10, 70), the top-left corner, and its y 50 at the bottom
        // edge, y 20.
        onto.translate(b.x(), b.y() + b.height());
        onto.scale(1, -1);
        onto.translate(inside.topLeft());
        view.setDrawsToScreen(false);
        view.drawRect(onto, view.bounds());
        onto.restore();
    });
}

// Chooses between the look as read, for an untouched box, and the base class's rendering, for one
// that was changed or is being edited. A record of another kind is left to the base class.
void JXFolivoAnnotationFreeText::drawIn(QPainter &painter)
{
    auto annotation = freeText();
    if (!annotation) {
        JXFolivoTextImprint::drawIn(painter);
        return;
    }
    // Nothing of an untouched box is rendered anew, so it looks as the file describes it. While it
    // is edited the live text has to show instead.
    if (!m_updated && !isEditing()) {
        if (!annotation->pdfDataForAppearance("N").isEmpty())
            drawStoredAppearanceAsShown(painter, bounds());
        else
            drawUnrendered(painter);
        return;
    }
    // A box with no text, fill or border has nothing to show, except during editing.
    if (textStorage().isEmpty() && !textBackgroundColor().isValid() && strokeWidthF() <= 0 && !isEditing())
        return;
    // The rendering and the text being edited are drawn opaque and faded by CA as one group,
    // as the saved look fades: the background alone carried the alpha before.
    const double alpha = std::clamp(annotation->alpha(), 0.0f, 1.0f);
    // A fully opaque box needs no group, and its background has no alpha to take out.
    if (alpha >= 1.0) {
        JXFolivoTextImprint::drawIn(painter);
        return;
    }
    const QColor background = textBackgroundColor();
    QColor opaque = background;
    if (opaque.isValid())
        opaque.setAlphaF(1.0f);
    // Puts the translucent background back when the scope ends, even if the drawing throws. It has
    // to outlive the group drawing below.
    struct Keep {
        JXFolivoAnnotationFreeText &box;
        QColor background;
        ~Keep() { box.setTextBackgroundColorQuietly(background); }
    } keep{*this, background};
    // The group already applies the alpha. A background that kept its own would be faded twice, at
    // 0.5 down to 0.25.
    setTextBackgroundColorQuietly(opaque);
    const double width = strokeWidthF();
    const QRectF area = boundsPath().boundingRect().adjusted(-width - 1, -width - 1, width + 1, width + 1);
    jxfolivo::drawLookAsGroup(painter, alpha, area, [this](QPainter &onto) { JXFolivoTextImprint::drawIn(onto); });
}

// Makes a twin on no page with its own copy of the record. Null when the engine gives no free-text
// copy.
std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationFreeText::copy() const
{
    auto annotation = freeText();
    if (!annotation)
        return JXFolivoTextImprint::copy();
    auto engineCopy = std::dynamic_pointer_cast<KVPDFAnnotationFreeText>(annotation->copy());
    if (!engineCopy)
        return nullptr;
    // The contents come from the text storage, since text still being typed may not have reached
    // the record.
    engineCopy->setContents(textStorage().toPlainText());
    engineCopy->setModifiedNow();
    auto twin = std::make_shared<JXFolivoAnnotationFreeText>();
    twin->initWith(engineCopy, nullptr);
    // Carried over so that the twin of an untouched box still shows the stored appearance, and the
    // twin of a changed one its rendering.
    twin->m_updated = m_updated;
    // initWith filled the twin with plain text in one font; the original storage replaces it, so
    // runs keep their own formats.
    twin->setTextStorageQuietly(textStorage());
    twin->setControlPoints(controlPoints().data(), nControlPoints());
    twin->setWrap(wrap());
    keepRecordAsShownIn(*twin);
    return twin;
}
