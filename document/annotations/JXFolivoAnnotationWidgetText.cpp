#include "JXFolivoAnnotationWidgetText.h"

#include "JXEditorHost.h"
#include "JXFolivoDocument.h"
#include "JXFolivoFieldTextView.h"
#include "JXFolivoPage.h"
#include "JXLayoutManager.h"
#include "JXPDFImageRenderer.h"
#include "JXNSTextStorageExtensions.h"
#include "JXTextView.h"
#include "KVColor.h"
#include "KVFolivoPreferences.h"
#include "KVLastResult.h"
#include "KVNotificationCenter.h"
#include "KVPDFFieldAppearance.h"
#include "KVPDFAnnotationWidgetText.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVPDFValueHelpers.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

namespace text = JXNSTextStorageExtensions;

namespace {

constexpr QChar kBullet = QChar(0x2022);
constexpr double kSmallestFitSize = 4.0;
constexpr double kFitStep = 0.25;
// Field flags (Ff) the widget does not name.
constexpr uint64_t kFileSelectFlag = 0x100000;
constexpr uint64_t kCombFlag = 0x1000000;

using kvpdf::textOf;

} // namespace

JXFolivoAnnotationWidgetText::JXFolivoAnnotationWidgetText() = default;
JXFolivoAnnotationWidgetText::~JXFolivoAnnotationWidgetText() = default;

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationWidgetText::newInstance() const
{
    return std::make_shared<JXFolivoAnnotationWidgetText>();
}

std::shared_ptr<KVPDFAnnotationWidgetText> JXFolivoAnnotationWidgetText::widget() const
{
    return std::dynamic_pointer_cast<KVPDFAnnotationWidgetText>(pdfImprint());
}

// ---- Making and wrapping -------------------------------------------------------------------------

QString JXFolivoAnnotationWidgetText::generateName(const QString &base, JXFolivoPage *page)
{
    QStringList taken;
    if (page)
        taken = page->document() ? page->document()->widgetNames() : page->widgetNames();
    // Fields the engine page holds but no imprint stands for yet (pages not drawn) count too.
    if (page && page->pdfPage())
        if (KVPDFDocument *engine = page->pdfPage()->document())
            for (const auto &each : engine->pages())
                if (each)
                    for (const auto &annotation : each->widgets())
                        if (auto widget = std::dynamic_pointer_cast<KVPDFAnnotationWidget>(annotation))
                            taken.push_back(widget->fieldName());
    for (qint64 n = 1;; ++n) {
        const QString name = base + QString::number(n);
        if (!taken.contains(name))
            return name;
    }
}

std::shared_ptr<JXFolivoAnnotationWidgetText> JXFolivoAnnotationWidgetText::imprintWithTextStorage(const QTextDocument &typed,
                                                                                                   JXFolivoPage *page)
{
    KVPDFPage *engine = page ? page->pdfPage().get() : nullptr;
    auto widget =
        KVPDFAnnotationWidgetText::imprintWithData(QByteArray(), computeOriginOffsetWithPage(page, QPointF(0, 0)), engine);
    widget->setValue(KVPDFObjectString::stringWithString(typed.toPlainText()));
    widget->setFieldName(generateName(QStringLiteral("TextField"), page));
    placeNewRecordAtCorner(*widget, page, QSizeF(100, 50));
    widget->setDictionary(
        {{QStringLiteral("textData"), text::getTextData(typed)}, {QStringLiteral("widgetText"), QStringLiteral("widgetText")}});
    auto field = std::make_shared<JXFolivoAnnotationWidgetText>();
    field->initWith(widget, page);
    return field;
}

QFont JXFolivoAnnotationWidgetText::fontFromDA(KVPDFAnnotationWidgetText &widget, std::optional<QColor> *color)
{
    QString name;
    double size = 0;
    std::optional<KVColor> daColor;
    widget.getFontName(&name, &size, &daColor);
    if (color)
        *color = daColor && daColor->isValid() ? std::optional<QColor>(daColor->toQColor()) : std::nullopt;
    const KVFolivoFont fallback = KVFolivoDefaultFont();
    // "Helvetica-BoldOblique": the family before the dash, the style words after it.
    QString family = name;
    QString style;
    if (const qsizetype dash = name.indexOf(QLatin1Char('-')); dash > 0) {
        family = name.left(dash);
        style = name.mid(dash + 1).toLower();
    } else {
        // A face's full name with its blanks taken out, as DA names it: "HelveticaBold".
        for (const QLatin1String suffix : {QLatin1String("BoldItalic"), QLatin1String("BoldOblique"), QLatin1String("Bold"),
                                           QLatin1String("Italic"), QLatin1String("Oblique")}) {
            if (name.size() > suffix.size() && name.endsWith(suffix)) {
                family = name.left(name.size() - suffix.size());
                style = QString(suffix).toLower();
                break;
            }
        }
    }
    if (family.isEmpty() || systemLacksFamily(family))
        family = fallback.name;
    QFont font(family);
    font.setFamilies({family});
    font.setBold(style.contains(QLatin1String("bold")));
    font.setItalic(style.contains(QLatin1String("italic")) || style.contains(QLatin1String("oblique")));
    font.setPointSizeF(size > 0 && std::isfinite(size) ? size : fallback.size);
    return font;
}

std::unique_ptr<QTextDocument> JXFolivoAnnotationWidgetText::createTextStorage(KVPDFAnnotationWidgetText &widget,
                                                                               const QString &string)
{
    std::optional<QColor> color;
    const QFont font = fontFromDA(widget, &color);
    auto document = std::make_unique<QTextDocument>();
    QTextCharFormat format;
    format.setFontFamilies(font.families());
    format.setFontPointSize(font.pointSizeF());
    if (font.bold())
        format.setFontWeight(QFont::Bold);
    if (font.italic())
        format.setFontItalic(true);
    if (color)
        format.setForeground(*color);
    QTextCursor cursor(document.get());
    // The empty block's format is what the first key typed into an empty field takes.
    cursor.setBlockCharFormat(format);
    cursor.insertText(string, format);
    text::applyAlignment(*document, translateJustificationToAlignment(widget.justification()));
    return document;
}

void JXFolivoAnnotationWidgetText::initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    auto field = std::dynamic_pointer_cast<KVPDFAnnotationWidgetText>(record);
    if (!field) {
        // A stored dictionary without its widget: the text imprint's reading, no field yet.
        JXFolivoTextImprint::initWith(record, page);
        return;
    }
    // The text imprint reads its text from "textData", which a field read from a file lacks:
    // its text is the widget's value in the DA font. Nothing is written back to the widget, so
    // an unedited field saves as it was read.
    const QVariantMap stored = field->dictionary();
    const QString value = textOf(field->value());
    std::unique_ptr<QTextDocument> text = createTextStorage(*field, value);
    stillBeingInitialized();
    adoptRecordUntouched(record, page);
    stillBeingInitialized();
    setTextStorageQuietly(*text);
    m_sizeToFit = field->sizeToFit();
    m_lastValue = value;
    m_hasLastValue = true;
    if (const std::optional<KVColor> background = field->fillColor(); background && background->isValid())
        setTextBackgroundColorQuietly(background->toQColor());
    endInitialization();
    attachWidget(field);
    // A password typed before a save that read the file back: the file holds no V, the
    // document holds the text.
    JXFolivoDocument *document = page ? page->document() : nullptr;
    if (field->password() && !field->value() && document) {
        if (const std::optional<QString> typed = document->typedPassword(fieldName())) {
            setTextStorageQuietly(*createTextStorage(*field, *typed));
            m_lastValue = *typed;
            m_passwordKept = true;
        }
    }
}

void JXFolivoAnnotationWidgetText::attachWidget(const std::shared_ptr<KVPDFAnnotationWidgetText> &field)
{
    if (!field)
        return;
    if (pdfImprint() != field)
        setPDFImprint(field);
    Pending pending = std::exchange(m_pending, {});
    if (pending.fieldName)
        setFieldName(*pending.fieldName);
    if (pending.defaultValue)
        setDefaultValue(*pending.defaultValue);
    if (pending.maxLength)
        setMaxLength(*pending.maxLength);
    if (pending.required)
        setRequired(*pending.required);
    if (pending.multiline)
        setMultiline(*pending.multiline);
    if (pending.scroll)
        setScroll(*pending.scroll);
    if (pending.sizeToFit)
        setSizeToFit(*pending.sizeToFit);
    if (pending.background)
        setTextBackgroundColor(*pending.background);
}

void JXFolivoAnnotationWidgetText::setTextBackgroundColor(const QColor &color)
{
    if (!beingInitialized()) {
        if (auto field = widget()) {
            const std::optional<KVColor> fill =
                color.isValid() && color.alpha() > 0 ? std::optional<KVColor>(KVColor(color.toRgb())) : std::nullopt;
            const std::optional<KVColor> stored = field->fillColor();
            const auto shown = [](const std::optional<KVColor> &c) { return c && c->isValid() ? c->toQColor().rgb() : 0u; };
            if (fill.has_value() != (stored && stored->isValid()) || shown(fill) != shown(stored))
                field->setFillColor(fill);
        } else {
            m_pending.background = color;
        }
    }
    JXFolivoTextImprint::setTextBackgroundColor(color);
}

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationWidgetText::copy() const
{
    auto twin = std::make_shared<JXFolivoAnnotationWidgetText>();
    auto field = widget();
    if (!field)
        return JXFolivoTextImprint::copy();
    auto engineCopy = std::dynamic_pointer_cast<KVPDFAnnotationWidgetText>(field->copy());
    if (!engineCopy)
        return nullptr;
    engineCopy->setValue(KVPDFObjectString::stringWithString(plainText()));
    twin->initWith(engineCopy, nullptr);
    twin->setControlPoints(controlPoints().data(), nControlPoints());
    twin->setWrap(wrap());
    keepRecordAsShownIn(*twin);
    return twin;
}

QVariantMap JXFolivoAnnotationWidgetText::makeImprintDictionaryFrom(const QVariantMap &dictionary) const
{
    QVariantMap stored = dictionary;
    stored.insert(QStringLiteral("widgetText"), QStringLiteral("widgetText"));
    // The widget builds V and its appearance from "textData": a password gives it bullets.
    if (password() && m_mask)
        stored.insert(QStringLiteral("textData"), text::getTextData(*m_mask));
    return stored;
}

// ---- Alignment -----------------------------------------------------------------------------------

int JXFolivoAnnotationWidgetText::translateJustificationToAlignment(int quadding)
{
    return quadding == 1 ? 2 : quadding == 2 ? 1 : 0;
}

int JXFolivoAnnotationWidgetText::translateAlignmentToJustification(int alignment)
{
    return alignment == 1 ? 2 : alignment == 2 ? 1 : 0;
}

// ---- Field properties ----------------------------------------------------------------------------

QString JXFolivoAnnotationWidgetText::plainText() const { return textStorage().toPlainText(); }

QString JXFolivoAnnotationWidgetText::fieldName() const
{
    if (auto field = widget())
        return field->fieldName();
    return m_pending.fieldName.value_or(QString());
}

void JXFolivoAnnotationWidgetText::setFieldName(const QString &name)
{
    if (auto field = widget())
        field->setFieldName(name);
    else
        m_pending.fieldName = name;
}

void JXFolivoAnnotationWidgetText::setDefaultValue(const QVariant &value)
{
    auto field = widget();
    if (!field) {
        m_pending.defaultValue = value;
        return;
    }
    if (value.isValid() && !value.isNull())
        field->setDefaultValue(value.toString());
    else
        field->setDefaultValue(KVPDFObjectPtr());
}

QVariant JXFolivoAnnotationWidgetText::defaultValue() const
{
    auto field = widget();
    if (!field || !field->defaultValue())
        return {};
    return textOf(field->defaultValue());
}

uint64_t JXFolivoAnnotationWidgetText::maxLength() const
{
    if (auto field = widget())
        return field->maxLength();
    return m_pending.maxLength.value_or(0);
}

void JXFolivoAnnotationWidgetText::setMaxLength(uint64_t length)
{
    if (auto field = widget())
        field->setMaxLength(length);
    else
        m_pending.maxLength = length;
}

bool JXFolivoAnnotationWidgetText::required() const
{
    if (auto field = widget())
        return field->required();
    return m_pending.required.value_or(false);
}

void JXFolivoAnnotationWidgetText::setRequired(bool required)
{
    if (auto field = widget())
        field->setRequired(required);
    else
        m_pending.required = required;
}

bool JXFolivoAnnotationWidgetText::readOnly() const
{
    auto field = widget();
    return field && field->readOnly();
}

bool JXFolivoAnnotationWidgetText::multiline() const
{
    if (auto field = widget())
        return field->multiline();
    return m_pending.multiline.value_or(false);
}

void JXFolivoAnnotationWidgetText::setMultiline(bool multiline)
{
    auto field = widget();
    if (!field) {
        m_pending.multiline = multiline;
        return;
    }
    if (field->multiline() == multiline)
        return;
    field->setMultiline(multiline);
    if (!beingInitialized())
        resizedWithRefresh();
}

int JXFolivoAnnotationWidgetText::combCells() const
{
    auto field = widget();
    if (!field || !(field->fieldFlags() & kCombFlag) || (field->fieldFlags() & kFileSelectFlag) || field->multiline()
        || field->password())
        return 0;
    // More cells than a field can show a character in would only make the layout's numbers huge.
    constexpr uint64_t kMostCells = 10000;
    return int(std::min(field->maxLength(), kMostCells));
}

bool JXFolivoAnnotationWidgetText::scroll() const
{
    if (m_sizeToFit)
        return false;
    if (auto field = widget())
        return field->scroll();
    return m_pending.scroll.value_or(true);
}

void JXFolivoAnnotationWidgetText::setScroll(bool scroll)
{
    auto field = widget();
    if (!field) {
        m_pending.scroll = scroll;
        return;
    }
    if (field->scroll() == scroll)
        return;
    field->setScroll(scroll);
    if (!beingInitialized())
        resizedWithRefresh();
}

void JXFolivoAnnotationWidgetText::setSizeToFit(bool fit)
{
    auto field = widget();
    if (!field) {
        m_pending.sizeToFit = fit;
        return;
    }
    m_sizeToFit = fit;
    field->setSizeToFit(fit);
    m_fitSize = 0;
    rerenderImprint();
}

bool JXFolivoAnnotationWidgetText::password() const
{
    auto field = widget();
    return field && field->password();
}

// ---- Form operations -----------------------------------------------------------------------------

void JXFolivoAnnotationWidgetText::replaceTextFromOutside(const QString &string)
{
    auto field = widget();
    if (!field)
        return;
    // Always in the DA's font, colour and quadding, never the old text's. The widgets of a field
    // given one value mostly share these: the text is made and put in its stored form once for
    // them all, keyed by all that createTextStorage reads.
    std::optional<QColor> color;
    const QFont font = fontFromDA(*field, &color);
    using Key = std::tuple<QStringList, double, bool, bool, std::optional<QColor>, int, QString>;
    thread_local KVLastResult<Key, std::pair<QByteArray, QString>> lastStored;
    const std::pair<QByteArray, QString> &stored =
        lastStored.get(Key{font.families(), font.pointSizeF(), font.bold(), font.italic(), color, field->justification(), string}, [&] {
            const std::unique_ptr<QTextDocument> replacement = createTextStorage(*field, string);
            return std::pair<QByteArray, QString>(text::getTextData(*replacement), text::alphaString(*replacement));
        });
    setStoredTextStorage(stored.first, stored.second);
}

void JXFolivoAnnotationWidgetText::setFieldName(const QString &name, const QVariant &value)
{
    if (name != fieldName() || !value.canConvert<QString>())
        return;
    const QString string = value.toString();
    if (string == plainText())
        return;
    // The value came from the exchange, which reaches every field of the name from the one
    // walk: posting it again would nest a walk per namesake (as deep as the form is wide).
    m_lastValue = string;
    m_hasLastValue = true;
    replaceTextFromOutside(string);
}

void JXFolivoAnnotationWidgetText::resetForm()
{
    const QString reset = defaultValue().toString();
    if (reset != plainText())
        replaceTextFromOutside(reset);
}

QVariant JXFolivoAnnotationWidgetText::valueFromScript() const
{
    auto field = widget();
    if (!field || !field->value())
        return password() && (m_updated || m_passwordKept) ? QVariant(plainText()) : QVariant();
    return textOf(field->value());
}

void JXFolivoAnnotationWidgetText::commitEditInProgress()
{
    if (m_rendering || !isEditing() || !hasFirstResponder() || !widget())
        return;
    // Editing holds the field as dragged, which keeps typing from re-rendering it.
    const int drag = dragType();
    beingDragged(0);
    rerenderImprint();
    // An edit the commit ended must not stay held: the field would never be drawn anew.
    beingDragged(isEditing() ? drag : 0);
}

QVariant JXFolivoAnnotationWidgetText::valueOrNil() const
{
    // Pages hold their fields as shared, never const, objects: only the callers' view is const.
    const_cast<JXFolivoAnnotationWidgetText *>(this)->commitEditInProgress();
    // A password's value is removed from the widget once committed: the imprint holds it.
    const QString value = password() && (m_updated || m_passwordKept) ? plainText() : valueFromScript().toString();
    return value.isEmpty() ? QVariant() : QVariant(value);
}

void JXFolivoAnnotationWidgetText::setValueFromScript(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QString)
        return;
    const QString string = value.toString();
    if (string != plainText())
        replaceTextFromOutside(string);
    if (JXFolivoPage *p = page()) {
        double angle = 0;
        const QRectF b = boundsWithRotation(&angle);
        p->pageChanged(this, &b, &b);
    }
}

QString JXFolivoAnnotationWidgetText::csvValueFromScript() const
{
    QString value = valueOrNil().toString();
    value.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// ---- Commit --------------------------------------------------------------------------------------

std::unique_ptr<QTextDocument> JXFolivoAnnotationWidgetText::maskedText() const
{
    auto field = widget();
    const QString bullets(plainText().size(), kBullet);
    if (!field) {
        auto document = std::make_unique<QTextDocument>();
        document->setPlainText(bullets);
        return document;
    }
    std::unique_ptr<QTextDocument> masked = createTextStorage(*field, bullets);
    if (m_sizeToFit && m_fitSize > 0)
        text::setSizeOfTextTo(*masked, float(m_fitSize));
    return masked;
}

void JXFolivoAnnotationWidgetText::rerenderImprint()
{
    if (beingInitialized() || dragType() != 0)
        return;
    auto field = widget();
    if (!field) {
        JXFolivoTextImprint::rerenderImprint();
        return;
    }
    const auto rendering = qScopeGuard([this, was = std::exchange(m_rendering, true)] { m_rendering = was; });
    // Border, width, colours and flags may have changed since the view was made; the
    // appearance shows the text from its beginning, however it was scrolled. A commit while
    // the field is edited gives the user's scroll back afterwards.
    auto *view = dynamic_cast<JXFolivoFieldTextView *>(textView());
    const QPointF scrolled = view ? view->scrollOffset() : QPointF();
    if (view) {
        view->setBorder(JXFolivoFieldBorder::fromWidget(*field));
        view->setMultiline(multiline());
        view->setScrolls(scroll());
        view->setComb(combCells());
        view->setScrollOffset(QPointF());
    }
    const bool secret = password();
    // The password is rendered as bullets: the view lays the mask out while it is drawn. The
    // mask is made once the view is, which may have refitted an auto-sized field's size.
    const bool temporary = !textView();
    if (secret) {
        if (temporary)
            prepareTextView();
        m_mask = maskedText();
        textView()->setTextStorage(m_mask.get());
    }
    JXFolivoTextImprint::rerenderImprint();
    if (secret && textView())
        textView()->setTextStorage(&textStorage());
    if (secret && temporary)
        releaseTextView();
    if (view && isEditing() && textView() == view)
        view->setScrollOffset(scrolled);
    m_updated = true;
    const QString current = plainText();
    if (!current.isEmpty())
        field->setJustification(translateAlignmentToJustification(text::alignment(textStorage())));
    KVPDFAnnotationWidgetText::TextView textView;
    std::optional<QColor> color;
    const QFont font = fontFromDA(*field, &color);
    textView.fontName = daFontName(font);
    textView.daFace = textView.fontName;
    textView.fontSize = m_sizeToFit ? 0 : font.pointSizeF();
    if (color)
        textView.textColor = KVColor(*color);
    // The rendering shows the field as the page does; MK R (the page's turn, none
    // for a field that keeps upright) lays it on the Rect.
    // On a page nobody turns MK R stays as the file has it.
    if (annotationTurn() != 0)
        field->setAppearanceTurn(fieldLookTurn());
    field->update(&textView);
    if (secret) {
        field->setValue(KVPDFObjectPtr());
        if (JXFolivoDocument *document = page() ? page()->document() : nullptr)
            document->setTypedPassword(fieldName(), current);
    }
    m_mask.reset();
    if (m_hasLastValue && m_lastValue == current)
        return;
    m_lastValue = current;
    m_hasLastValue = true;
    JXFolivoDocument *document = page() ? page()->document() : nullptr;
    if (!document)
        return;
    KVNotificationCenter::defaultCenter().post(fieldChange(), document,
                                               {{QStringLiteral("value"), current}, {QStringLiteral("fieldName"), fieldName()}});
}

void JXFolivoAnnotationWidgetText::setOptionsInRenderer(JXPDFImageRenderer &renderer) const
{
    JXFolivoTextImprint::setOptionsInRenderer(renderer);
    // A value committed to a field is drawn alike in each of its widgets of one size.
    renderer.setReusesWrittenText(true);
}

// ---- Font panel ----------------------------------------------------------------------------------

QString JXFolivoAnnotationWidgetText::daFontName(const QFont &font)
{
    const QString family = font.families().isEmpty() ? font.family() : font.families().first();
    const bool bold = font.bold();
    const bool italic = font.italic();
    if (!bold && !italic)
        return family;
    return family + (bold && italic ? QStringLiteral("-BoldItalic") : bold ? QStringLiteral("-Bold") : QStringLiteral("-Italic"));
}

void JXFolivoAnnotationWidgetText::convertFontWithSender(const std::function<QFont(const QFont &)> &convert)
{
    auto field = widget();
    if (!field || !convert) {
        JXFolivoTextImprint::convertFontWithSender(convert);
        return;
    }
    QFont base = fontFromDA(*field);
    if (!plainText().isEmpty()) {
        QTextCursor first(&textStorage());
        first.setPosition(1);
        const QFont font = first.charFormat().font();
        if (!font.families().isEmpty() || !font.family().isEmpty())
            base = font;
    }
    const QFont converted = convert(base);
    // Runs of other fonts (a paste, an old rich text) would each ask DA for theirs: the whole
    // text takes the one font.
    QTextCharFormat format;
    format.setFontFamilies(converted.families().isEmpty() ? QStringList{converted.family()} : converted.families());
    format.setFontWeight(converted.bold() ? QFont::Bold : QFont::Normal);
    format.setFontItalic(converted.italic());
    format.setFontPointSize(converted.pointSizeF() > 0 ? converted.pointSizeF() : base.pointSizeF());
    QTextCursor all(&textStorage());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(format);
    all.mergeBlockCharFormat(format);
    const QString name = daFontName(converted);
    const double size = converted.pointSizeF() > 0 ? converted.pointSizeF() : base.pointSizeF();
    field->setFontName(name);
    field->setFontSize(size);
    field->setFontName(name, size);
    m_updated = true;
    if (m_sizeToFit) {
        m_fitSize = 0;
        handleSizeToFit(plainText(), true);
    }
    const bool temporary = !textView();
    prepareTextView();
    if (temporary && !isEditing())
        releaseTextView();
    rerenderImprint();
}

// ---- Typing --------------------------------------------------------------------------------------

double JXFolivoAnnotationWidgetText::fontSize() const
{
    if (m_sizeToFit && m_fitSize > 0)
        return m_fitSize;
    if (auto field = widget())
        return fontFromDA(*field).pointSizeF();
    return KVFolivoDefaultFont().size;
}

bool JXFolivoAnnotationWidgetText::fits(const QString &newText, double size, bool autoSized) const
{
    if (newText.size() < 2)
        return true;
    auto field = widget();
    const QFont da = field ? fontFromDA(*field) : QFont();
    QTextCharFormat format;
    format.setFontFamilies(da.families().isEmpty() ? QStringList{da.family()} : da.families());
    format.setFontWeight(da.bold() ? QFont::Bold : QFont::Normal);
    format.setFontItalic(da.italic());
    format.setFontPointSize(size);
    // The layout's own font and measure (one unit a point), as the field's text view lays the
    // text: a screen's measure would be a third wider at 96 dpi.
    const QFontMetricsF metrics(JXLayoutManager::layoutFont(format), JXLayoutManager::layoutDevice());
    double angle = 0;
    const QRectF box = boundsWithRotation(&angle);
    // The space inside the border and the margin, as the text view lays its lines.
    const QRectF inside =
        JXFolivoFieldTextView::textRectIn(QRectF(0, 0, std::abs(box.width()), std::abs(box.height())),
                                          field ? JXFolivoFieldBorder::fromWidget(*field) : JXFolivoFieldBorder());
    if (const int cells = combCells(); cells > 0) {
        // Each character has its cell, the whole space inside the border cut MaxLen ways.
        const double border = field ? JXFolivoFieldBorder::fromWidget(*field).insetWidth() : 0.0;
        const double cell = std::max(0.0, std::abs(box.width()) - 2 * border) / cells;
        for (const QChar character : newText)
            if (metrics.horizontalAdvance(character) > (autoSized ? cell - 1.0 : cell + 1.0))
                return false;
        return true;
    }
    if (multiline()) {
        const QRectF used = metrics.boundingRect(QRectF(0, 0, std::max(1.0, inside.width()), 1e6), Qt::TextWordWrap, newText);
        return used.height() < inside.height();
    }
    // One line is centred vertically: only its width decides. A fixed-size field lets the last
    // glyph reach a point past the edge; an auto-sized one keeps a point inside it.
    const double advance = metrics.horizontalAdvance(newText);
    return autoSized ? advance <= std::max(1.0, inside.width() - 1.0) : advance <= inside.width() + 1.0;
}

double JXFolivoAnnotationWidgetText::largestFittingSize(const QString &newText, double upper) const
{
    // The largest quarter-point size from 4 up to `upper` at which the text fits, found by
    // halving (a text that fits at one size fits at every smaller one): a few measurements
    // where stepping down a quarter at a time would take up to one per quarter point.
    if (fits(newText, upper, true))
        return upper;
    int low = int(std::ceil(kSmallestFitSize / kFitStep));
    int high = int(std::floor(upper / kFitStep)) - (std::fmod(upper, kFitStep) == 0 ? 1 : 0);
    if (high < low || !fits(newText, low * kFitStep, true))
        return 0;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (fits(newText, middle * kFitStep, true))
            low = middle;
        else
            high = middle - 1;
    }
    return low * kFitStep;
}

bool JXFolivoAnnotationWidgetText::handleSizeToFit(const QString &newText, bool bothWays)
{
    const double ceiling = KVFolivoDefaultFont().size;
    const double current = m_fitSize > 0 ? m_fitSize : ceiling;
    // Typing never grows the font; deleting grows it back as far as the default size.
    double size = newText.isEmpty() ? ceiling : largestFittingSize(newText, bothWays ? std::max(ceiling, current) : current);
    if (size < kSmallestFitSize) {
        // Text that no longer fits even at the smallest size may still lose characters: the
        // field keeps that size, or a value read from the file could never be shortened.
        if (!bothWays)
            return false;
        size = kSmallestFitSize;
    }
    if (size != m_fitSize) {
        m_fitSize = size;
        text::setSizeOfTextTo(textStorage(), float(size));
    }
    return true;
}

bool JXFolivoAnnotationWidgetText::shouldChangeText(int location, int length, const QString &replacement)
{
    const QString current = plainText();
    location = std::clamp(location, 0, int(current.size()));
    length = std::clamp(length, 0, int(current.size()) - location);
    const qsizetype after = current.size() - length + replacement.size();
    if (maxLength() != 0 && uint64_t(after) > maxLength())
        return false;
    if (!multiline()
        && (replacement.contains(QLatin1Char('\n')) || replacement.contains(QLatin1Char('\r'))
            || replacement.contains(QChar(0x2029))))
        return false;
    const QString changed = QString(current).replace(location, length, replacement);
    if (m_sizeToFit)
        return handleSizeToFit(changed, replacement.size() < length);
    if (isFixedSize())
        return fits(changed, fontSize(), false);
    return true;
}

bool JXFolivoAnnotationWidgetText::permissionsAllowEditing() const
{
    return !readOnly() && page() && page()->document() && page()->document()->canFillForm();
}

// ---- Drawing and editing -------------------------------------------------------------------------

void JXFolivoAnnotationWidgetText::prepareForDrawing(JXEditorHost *host, size_t pageNo)
{
    // An unedited field keeps its widget's Rect as read: nothing is refitted here.
    if (!m_updated && !isEditing()) {
        rememberHost(host, pageNo);
        return;
    }
    JXFolivoTextImprint::prepareForDrawing(host, pageNo);
}

void JXFolivoAnnotationWidgetText::fitSizeBox()
{
    auto *view = dynamic_cast<JXFolivoFieldTextView *>(textView());
    if (!view)
        return;
    view->setMultiline(multiline());
    view->setScrolls(scroll());
    view->setComb(combCells());
    if (isEditing() && view->scrollToCaret() && host())
        host()->imprintNeedsDisplay(*this);
}

void JXFolivoAnnotationWidgetText::selectionMoved()
{
    auto *view = dynamic_cast<JXFolivoFieldTextView *>(textView());
    if (view && isEditing() && view->scrollToCaret() && host())
        host()->imprintNeedsDisplay(*this);
}

std::unique_ptr<JXTextView> JXFolivoAnnotationWidgetText::createTextView(const QRectF &frame)
{
    auto view = std::make_unique<JXFolivoFieldTextView>(frame, &textStorage());
    view->setHandlePlainTextOnlyOnPaste(true);
    view->setMultiline(multiline());
    view->setScrolls(scroll());
    view->setComb(combCells());
    if (auto field = widget())
        view->setBorder(JXFolivoFieldBorder::fromWidget(*field));
    // Stored text, or a value a script or a namesake gave, may not fit at the size the field
    // last had: it is fitted before it is shown or rendered, not at the first keystroke.
    if (m_sizeToFit)
        handleSizeToFit(plainText(), true);
    return view;
}

void JXFolivoAnnotationWidgetText::textViewFrameChanged()
{
    // A box made smaller may no longer hold the text at its size, a larger one a bigger size.
    if (m_sizeToFit)
        handleSizeToFit(plainText(), true);
}

void JXFolivoAnnotationWidgetText::drawText(QPainter &painter, QTextDocument &text)
{
    double angle = 0;
    QRectF b = boundsWithRotation(&angle);
    if (b.height() < 0)
        b = QRectF(b.x(), b.y() + b.height(), b.width(), -b.height());
    JXFolivoFieldTextView view(QRectF(0, 0, b.width(), b.height()), &text);
    view.setMultiline(multiline());
    view.setComb(combCells());
    if (auto field = widget())
        view.setBorder(JXFolivoFieldBorder::fromWidget(*field));
    painter.save();
    painter.setClipPath(boundsPath(), Qt::IntersectClip);
    if (std::fmod(angle, 360.0) != 0) {
        QTransform turn;
        turn.translate(b.x(), b.y());
        turn.rotate(angle);
        turn.translate(-b.x(), -b.y());
        painter.setTransform(turn, true);
    }
    painter.translate(b.x(), b.y() + b.height());
    painter.scale(1, -1);
    view.setDrawsToScreen(false);
    view.drawRect(painter, view.bounds());
    painter.restore();
}

void JXFolivoAnnotationWidgetText::drawIn(QPainter &painter)
{
    auto field = widget();
    if (!field) {
        JXFolivoTextImprint::drawIn(painter);
        return;
    }
    const bool secret = password();
    if (!m_updated && !isEditing()) {
        // A password read with a clear appearance still shows only bullets, and a value the
        // file's look does not show is drawn as readers draw it; the record is left as read.
        if (secret) {
            drawBackground(painter);
            drawText(painter, *maskedText());
            return;
        }
        if (kvpdf::fieldappearance::lacksValue(*field)) {
            drawBackground(painter);
            const std::unique_ptr<QTextDocument> value(textStorage().clone());
            drawText(painter, *value);
            return;
        }
        drawStoredAppearanceAsShown(painter, bounds());
        return;
    }
    if (secret && textView()) {
        m_mask = maskedText();
        textView()->setTextStorage(m_mask.get());
        JXFolivoTextImprint::drawIn(painter);
        if (textView())
            textView()->setTextStorage(&textStorage());
        m_mask.reset();
        return;
    }
    if (!isEditing() && plainText().isEmpty() && !textBackgroundColor().isValid()
        && JXFolivoFieldBorder::fromWidget(*field).drawn()) {
        // The text box draws nothing without text or background; an empty field still shows
        // its border.
        const std::shared_ptr<KVPDFDocument> rendered = field->document();
        if (!rendered || rendered->pageCount() == 0)
            rerenderImprint();
        JXFolivoImprint::drawIn(painter);
        return;
    }
    JXFolivoTextImprint::drawIn(painter);
}
