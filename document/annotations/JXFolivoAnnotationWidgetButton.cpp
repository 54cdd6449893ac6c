#include "JXFolivoAnnotationWidgetButton.h"

#include "JXEditorHost.h"
#include "JXFolivoAnnotationSpace.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoFormSubmission.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "JXPDFImager.h"
#include "KVColor.h"
#include "KVNotificationCenter.h"
#include "KVPDFAnnotationWidgetButton.h"
#include "KVPDFAnnotationWidgetButtonSubmit.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVPDFValueHelpers.h"

#include <QPaintEngine>
#include <QPainter>

#include <cmath>

namespace {

constexpr double kNewButtonSide = 24.0;
const QByteArray kOff = QByteArrayLiteral("Off");
const QString kMailto = QStringLiteral("mailto:");

using kvpdf::textOf;

QByteArray appearanceState(KVPDFAnnotationWidgetButton &widget)
{
    const auto &dictionary = widget.annotDict();
    return dictionary ? dictionary->nameForKey("AS") : QByteArray();
}

// Brings AS to `state` through the engine's toggle, which switches between the two states of
// the appearance (from a state naming neither, to the first): at most two steps. False when the
// appearance has no such state.
bool showState(KVPDFAnnotationWidgetButton &widget, const QByteArray &state)
{
    for (int step = 0; step < 2 && appearanceState(widget) != state; ++step)
        if (!widget.toggleState())
            return false;
    return appearanceState(widget) == state;
}

// The on-state name. A check box or radio button read without appearance (its reader draws
// it) has none yet: the engine draws its states at the first switch, named by V or AS when
// not Off, else "Yes", and that is the name it is on by until then.
QString onStateName(KVPDFAnnotationWidgetButton &widget)
{
    if (!widget.exportValue().isEmpty())
        return widget.exportValue();
    const auto &dictionary = widget.annotDict();
    if (widget.buttonType() == KVPDFAnnotationWidgetButton::ButtonPush || widget.appearance()
        || (dictionary && dictionary->resolvedObjectForKey("AP")))
        return {};
    for (const KVPDFObjectPtr &named : {widget.value(), dictionary ? dictionary->resolvedObjectForKey("AS") : KVPDFObjectPtr()})
        if (const QString text = textOf(named); !text.isEmpty() && text != QLatin1String("Off"))
            return text;
    return QStringLiteral("Yes");
}

} // namespace

JXFolivoAnnotationWidgetButton::JXFolivoAnnotationWidgetButton() = default;
JXFolivoAnnotationWidgetButton::~JXFolivoAnnotationWidgetButton() = default;

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationWidgetButton::newInstance() const
{
    return std::make_shared<JXFolivoAnnotationWidgetButton>();
}

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationWidgetButtonCheckbox::newInstance() const
{
    return std::make_shared<JXFolivoAnnotationWidgetButtonCheckbox>();
}

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationWidgetButtonRadio::newInstance() const
{
    return std::make_shared<JXFolivoAnnotationWidgetButtonRadio>();
}

std::shared_ptr<KVPDFAnnotationWidgetButton> JXFolivoAnnotationWidgetButton::button() const
{
    return std::dynamic_pointer_cast<KVPDFAnnotationWidgetButton>(pdfImprint());
}

std::shared_ptr<KVPDFAnnotationWidgetButtonSubmit> JXFolivoAnnotationWidgetButton::submitButton() const
{
    return std::dynamic_pointer_cast<KVPDFAnnotationWidgetButtonSubmit>(pdfImprint());
}

bool JXFolivoAnnotationWidgetButton::isSubmitButton() const
{
    auto widget = button();
    return widget && (submitButton() || widget->isSubmitButton());
}

bool JXFolivoAnnotationWidgetButton::holdsAChoice() const
{
    // A push button (print, reset, a script) has no value and no states to switch: a value or a
    // reset must not write /V /Off onto it.
    return !isSubmitButton() && buttonType() != KVPDFAnnotationWidgetButton::ButtonPush;
}

int JXFolivoAnnotationWidgetButton::buttonType() const
{
    auto widget = button();
    return widget ? widget->buttonType() : 0;
}

QString JXFolivoAnnotationWidgetButton::description() const
{
    return QStringLiteral("button %1").arg(JXFolivoImprint::description());
}

// ---- Making and wrapping -------------------------------------------------------------------------

QString JXFolivoAnnotationWidgetButton::generateName(const QString &base, JXFolivoPage *page)
{
    return JXFolivoAnnotationWidgetText::generateName(base, page);
}

std::shared_ptr<JXFolivoAnnotationWidgetButton> JXFolivoAnnotationWidgetButton::imprintWithButtonType(int kind,
                                                                                                     JXFolivoPage *page)
{
    KVPDFPage *engine = page ? page->pdfPage().get() : nullptr;
    std::shared_ptr<KVPDFAnnotationWidgetButton> widget;
    std::shared_ptr<JXFolivoAnnotationWidgetButton> imprint;
    switch (kind) {
    case KindSubmit: {
        const QString name = generateName(QStringLiteral("Submit"), page);
        widget = KVPDFAnnotationWidgetButtonSubmit::submit(name, name, engine);
        imprint = std::make_shared<JXFolivoAnnotationWidgetButton>();
        break;
    }
    case KindCheckbox:
        widget = KVPDFAnnotationWidgetButton::checkbox(generateName(QStringLiteral("Checkbox"), page), QStringLiteral("TRUE"),
                                                       engine);
        imprint = std::make_shared<JXFolivoAnnotationWidgetButtonCheckbox>();
        break;
    case KindRadio: {
        const QString name = generateName(QStringLiteral("Radio"), page);
        widget = KVPDFAnnotationWidgetButton::radio(name, name, engine);
        imprint = std::make_shared<JXFolivoAnnotationWidgetButtonRadio>();
        break;
    }
    default:
        return nullptr;
    }
    if (!widget)
        return nullptr;
    // Its look is drawn to read upright on the page as shown.
    widget->setAppearanceTurn(JXFolivoAnnotationSpace::rotationOf(page));
    widget->setBorderColor(KVColor::gray(0));
    widget->setFillColor(KVColor::gray(1));
    placeNewRecordAtCorner(*widget, page, QSizeF(kNewButtonSide, kNewButtonSide));
    // A new button is off: V /Off as the engine made it (a check box or radio), none for a push button.
    if (kind == KindSubmit)
        widget->setValue(KVPDFObjectPtr());
    widget->setDictionary({{QStringLiteral("widgetButton"), QStringLiteral("widgetButton")}});
    imprint->initWith(widget, page);
    return imprint;
}

void JXFolivoAnnotationWidgetButton::initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    stillBeingInitialized();
    if (std::dynamic_pointer_cast<KVPDFAnnotationWidgetButton>(record))
        adoptRecordUntouched(record, page);
    else
        JXFolivoImprint::initWith(record, page);
    stillBeingInitialized();
    readState();
    if (auto widget = button()) {
        const std::optional<KVColor> border = widget->borderColor();
        JXFolivoImprint::setColor(border && border->isValid() ? border->toQColor() : QColor());
    }
    endInitialization();
}

void JXFolivoAnnotationWidgetButton::readState()
{
    auto widget = button();
    if (!widget) {
        m_checked = m_checkByDefault = false;
        return;
    }
    if (auto submit = submitButton()) {
        m_checked = submit->currentState() == 1;
        m_checkByDefault = false;
        return;
    }
    const QString exported = onStateName(*widget);
    m_checked = !exported.isEmpty() && textOf(widget->value()) == exported;
    m_checkByDefault = !exported.isEmpty() && textOf(widget->defaultValue()) == exported;
}

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationWidgetButton::copy() const
{
    auto widget = button();
    if (!widget)
        return JXFolivoImprint::copy();
    auto engineCopy = std::dynamic_pointer_cast<KVPDFAnnotationWidgetButton>(widget->copy());
    if (!engineCopy)
        return nullptr;
    auto twin = std::static_pointer_cast<JXFolivoAnnotationWidgetButton>(newInstance());
    twin->initWith(engineCopy, nullptr);
    // A copy starts off, whatever its original showed.
    if (twin->m_checked && !twin->isSubmitButton())
        twin->setOn(false);
    // The widget keeps its Rect until the copy is placed (takeRecordPointsAsShownOn, a move):
    // following the box now, before a turned page's Rect is put as shown, would read the
    // swapped sides as a resize and draw the button anew.
    twin->stillBeingInitialized();
    twin->setControlPoints(controlPoints().data(), nControlPoints());
    twin->endInitialization();
    // Colour and fill colour came with the widget's copy (MK) and were read on wrapping.
    twin->m_checked = false;
    twin->m_checkByDefault = false;
    keepRecordAsShownIn(*twin);
    return twin;
}

void JXFolivoAnnotationWidgetButton::takeRecordPointsAsShownOn(const JXFolivoPage *source)
{
    auto widget = button();
    const int turn = JXFolivoAnnotationSpace::rotationOf(source);
    if (!widget || turn == 0)
        return;
    const QRectF shown = JXFolivoAnnotationSpace::shownRect(source, turn, widget->rect(), widget->showsUpright());
    widget->placeTurnedWithPage(JXFolivoAnnotationSpace::fileToView(source, turn), shown);
}

void JXFolivoAnnotationWidgetButton::putRecordPointsOn(const JXFolivoPage *target)
{
    auto widget = button();
    const int turn = JXFolivoAnnotationSpace::rotationOf(target);
    if (!widget || turn == 0)
        return;
    const QRectF file = JXFolivoAnnotationSpace::fileRect(target, turn, widget->rect(), widget->showsUpright());
    widget->placeTurnedWithPage(JXFolivoAnnotationSpace::viewToFile(target, turn), file);
}

// ---- State ---------------------------------------------------------------------------------------

QString JXFolivoAnnotationWidgetButton::exportValue() const
{
    auto widget = button();
    return widget ? onStateName(*widget) : QString();
}

void JXFolivoAnnotationWidgetButton::setCheckByDefault(bool on)
{
    m_checkByDefault = on;
    auto widget = button();
    if (!widget || exportValue().isEmpty())
        return;
    widget->setDefaultValue(on ? KVPDFObjectName::nameWithString(exportValue()) : KVPDFObjectPtr());
}

void JXFolivoAnnotationWidgetButton::setDefaultValue(const QString &value)
{
    auto widget = button();
    const QString old = exportValue();
    if (!widget || isSubmitButton() || old.isEmpty() || value.isEmpty() || value == QLatin1String(kOff) || value == old)
        return;
    const bool on = m_checked;
    auto named = KVPDFObjectName::nameWithString(value);
    // V and DV first: the states drawn next take AS from V.
    if (on)
        widget->setValue(named);
    if (m_checkByDefault)
        widget->setDefaultValue(named);
    widget->setExportValue(value);
    readState();
    resized();
    reportChange();
    // The group's other buttons take the new choice as they take a click's.
    JXFolivoDocument *document = page() ? page()->document() : nullptr;
    if (on && document)
        document->setFieldName(fieldName(), value);
}

void JXFolivoAnnotationWidgetButton::reportChange()
{
    JXFolivoPage *p = page();
    if (!p)
        return;
    const QRectF drawn = bounds();
    p->pageChanged(this, &drawn, &drawn);
    if (JXFolivoDocument *document = p->document())
        document->updateChangeCount(JXDocumentChange::Done);
}

bool JXFolivoAnnotationWidgetButton::setOn(bool on)
{
    auto widget = button();
    if (!widget)
        return false;
    if (auto submit = submitButton()) {
        // The pressed look is display state: neither V nor AS, nothing to save.
        if ((submit->currentState() == 1) != on)
            submit->toggleState();
        m_checked = submit->currentState() == 1;
        // Only a button we drew gets our pressed look: a file's own button keeps its look.
        m_pressedLook =
            m_checked && submit->updatedOnce() ? KVFolivoImprintRenderer::pdfDataForImprint(*submit, true) : QByteArray();
        if (JXFolivoPage *p = page()) {
            const QRectF drawn = bounds();
            p->pageChanged(this, &drawn, &drawn);
        }
        return m_checked == on;
    }
    // A box without appearance has its states drawn by the engine's first switch, to read
    // upright on the page as shown.
    if (widget->exportValue().isEmpty() && !onStateName(*widget).isEmpty()) {
        // On a page nobody turns MK R stays as the file has it.
        if (annotationTurn() != 0)
            widget->setAppearanceTurn(fieldLookTurn());
        widget->toggleState();
    }
    const QString exported = widget->exportValue();
    if (on && exported.isEmpty())
        return false;
    const QByteArray state = on ? exported.toUtf8() : kOff;
    if (!showState(*widget, state))
        return false;
    // V as a name, the state shown; the engine's toggle wrote it so, a file may have had a string.
    widget->setValue(KVPDFObjectName::nameWithBytes(state));
    readState();
    reportChange();
    return m_checked == on;
}

void JXFolivoAnnotationWidgetButton::toggleState()
{
    setOn(!m_checked);
}

// ---- Form filling --------------------------------------------------------------------------------

bool JXFolivoAnnotationWidgetButton::permissionsAllowEditing() const
{
    return !readOnly() && page() && page()->document() && page()->document()->canFillForm();
}

void JXFolivoAnnotationWidgetButton::activateButton()
{
    auto widget = button();
    if (!widget)
        return;
    if (isSubmitButton()) {
        if (widget->submitOnMouseDown())
            doSubmit();
        setOn(true);
        return;
    }
    if (!permissionsAllowEditing())
        return;
    // A radio button is never switched off by a click.
    if (widget->buttonType() == KVPDFAnnotationWidgetButton::ButtonRadio && m_checked)
        return;
    if (!setOn(!m_checked))
        return;
    JXFolivoDocument *document = page() ? page()->document() : nullptr;
    if (!document)
        return;
    KVNotificationCenter::defaultCenter().post(
        fieldChange(), document,
        {{QStringLiteral("value"), m_checked ? exportValue() : QString()}, {QStringLiteral("fieldName"), fieldName()}});
}

void JXFolivoAnnotationWidgetButton::deactivateButton()
{
    if (!isSubmitButton() || !m_checked)
        return;
    setOn(false);
    auto widget = button();
    if (widget && !widget->submitOnMouseDown())
        doSubmit();
}

void JXFolivoAnnotationWidgetButton::doSubmit()
{
    if (m_submission || !isSubmitButton())
        return;
    auto self = std::static_pointer_cast<JXFolivoAnnotationWidgetButton>(weak_from_this().lock());
    if (!self)
        return;
    m_submission = JXFolivoFormSubmitter::submit(self, JXFolivoFormSubmitter::defaultPresenter());
}

bool JXFolivoAnnotationWidgetButton::keyPressesButton(int key)
{
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool JXFolivoAnnotationWidgetButton::keyDown(int key)
{
    if (!keyPressesButton(key))
        return false;
    activateButton();
    deactivateButton();
    return true;
}

bool JXFolivoAnnotationWidgetButton::contains(QPointF pagePoint) const
{
    return boundsPath().contains(pagePoint);
}

void JXFolivoAnnotationWidgetButton::assignViews(JXEditorHost *host, const QPointF *pagePoint, int clickCount, size_t pageNo)
{
    m_pageLocationOffset = host ? host->pageLocationOffset(pageNo) : QPointF();
    beingDragged(0);
    m_sheetAskedByPress = false;
    if (!pagePoint || !contains(*pagePoint))
        return;
    if (clickCount == 2 && isSubmitButton()) {
        m_sheetAskedByPress = true;
        editInDialog(host);
    }
    mouseDown(host, *pagePoint, clickCount);
}

void JXFolivoAnnotationWidgetButton::mouseDown(JXEditorHost *, QPointF, int)
{
    activateButton();
}

void JXFolivoAnnotationWidgetButton::mouseUp(JXEditorHost *host, QPointF pagePoint, int clickCount)
{
    if (!isSubmitButton())
        return;
    if (clickCount == 2) {
        // The press of this double click may have asked for the sheet already: once is enough.
        if (!std::exchange(m_sheetAskedByPress, false))
            editInDialog(host);
        // The press showed the button down; the sheet takes over from the submission.
        if (m_checked)
            setOn(false);
        return;
    }
    if (contains(pagePoint))
        deactivateButton();
}

void JXFolivoAnnotationWidgetButton::resignViews(JXEditorHost *host)
{
    if (host)
        beingDragged(0);
}

// ---- Field properties ----------------------------------------------------------------------------

QString JXFolivoAnnotationWidgetButton::fieldName() const
{
    auto widget = button();
    return widget ? widget->fieldName() : QString();
}

void JXFolivoAnnotationWidgetButton::setFieldName(const QString &name)
{
    if (auto widget = button())
        widget->setFieldName(name);
}

void JXFolivoAnnotationWidgetButton::setFieldName(const QString &name, const QVariant &value)
{
    auto widget = button();
    if (!widget || !holdsAChoice() || name != fieldName() || !value.canConvert<QString>())
        return;
    const QString posted = value.toString();
    const QString exported = onStateName(*widget);
    const bool on = !exported.isEmpty() && exported == posted;
    const QByteArray state = on ? exported.toUtf8() : kOff;
    const QByteArray newValue = posted.isEmpty() ? kOff : posted.toUtf8();
    bool changed = false;
    if (appearanceState(*widget) != state) {
        // A box without appearance has its states drawn by the engine's first switch.
        if (widget->exportValue().isEmpty()) {
            // On a page nobody turns MK R stays as the file has it.
            if (annotationTurn() != 0)
                widget->setAppearanceTurn(fieldLookTurn());
            widget->toggleState();
        }
        if (!showState(*widget, state) && on)
            return;
        changed = true;
    }
    // Every widget of the name carries the field's value, whichever of them the writer reads.
    auto current = kv_cast<KVPDFObjectName>(widget->value());
    if (!current || current->bytes() != newValue) {
        widget->setValue(KVPDFObjectName::nameWithBytes(newValue));
        changed = true;
    }
    readState();
    if (changed)
        reportChange();
}

void JXFolivoAnnotationWidgetButton::resetForm()
{
    auto widget = button();
    if (!widget || !holdsAChoice())
        return;
    // The field's default, taken as a namesake's value would be, so the widgets of a group end
    // in agreement however they stood.
    const QString reset = textOf(widget->defaultValue());
    const QString exported = onStateName(*widget);
    const bool on = !exported.isEmpty() && reset == exported;
    if (on == m_checked && appearanceState(*widget) == (on ? exported.toUtf8() : kOff))
        return;
    setFieldName(fieldName(), reset == QLatin1String("Off") ? QString() : reset);
}

QVariant JXFolivoAnnotationWidgetButton::valueOrNil() const
{
    auto widget = button();
    const QString value = widget ? textOf(widget->value()) : QString();
    return value.isEmpty() ? QVariant() : QVariant(value);
}

bool JXFolivoAnnotationWidgetButton::required() const
{
    auto widget = button();
    return widget && widget->required();
}

void JXFolivoAnnotationWidgetButton::setRequired(bool required)
{
    if (auto widget = button())
        widget->setRequired(required);
}

bool JXFolivoAnnotationWidgetButton::readOnly() const
{
    auto widget = button();
    return widget && widget->readOnly();
}

// ---- Scripting -----------------------------------------------------------------------------------

void JXFolivoAnnotationWidgetButton::setCheckedFromScript(bool on)
{
    if (on != m_checked)
        toggleState();
}

QString JXFolivoAnnotationWidgetButton::valueFromScript() const
{
    return valueOrNil().toString();
}

QString JXFolivoAnnotationWidgetButton::csvValueFromScript() const
{
    QString value = valueFromScript();
    if (value == QLatin1String("Off"))
        value.clear();
    value.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// ---- Submit action sheet -------------------------------------------------------------------------

JXFolivoAnnotationWidgetButton::SubmitSettings JXFolivoAnnotationWidgetButton::submitSettings() const
{
    SubmitSettings settings;
    auto widget = button();
    if (!widget)
        return settings;
    const QString url = widget->submitURLString();
    if (url.isNull())
        return settings;
    if (url.startsWith(kMailto)) {
        settings.submitType = 1;
        settings.email = url.mid(kMailto.size());
    } else {
        settings.submitType = 2;
        settings.url = url;
    }
    if (auto submit = submitButton()) {
        settings.includePDF = submit->folivoFlags() & 0x1;
        settings.includeIDTitle = submit->folivoFlags() & KVPDFAnnotationWidgetButtonSubmit::AddDocumentIDFields;
    }
    return settings;
}

void JXFolivoAnnotationWidgetButton::storeSubmitSettings(const SubmitSettings &settings)
{
    auto submit = submitButton();
    if (!submit || (settings.submitType != 1 && settings.submitType != 2))
        return;
    const QString url = settings.submitType == 1 ? kMailto + settings.email : settings.url;
    uint64_t flags = KVPDFAnnotationWidgetButtonSubmit::AddSubmitInformationPage;
    if (settings.includePDF)
        flags |= 0x1;
    if (settings.includeIDTitle)
        flags |= KVPDFAnnotationWidgetButtonSubmit::AddDocumentIDFields;
    submit->setSubmitURLString(url, flags);
    if (JXFolivoPage *p = page())
        if (JXFolivoDocument *document = p->document())
            document->updateChangeCount(JXDocumentChange::Done);
}

bool JXFolivoAnnotationWidgetButton::editInDialog(JXEditorHost *host)
{
    if (!host || !isSubmitButton())
        return false;
    return host->editSubmitButton(std::static_pointer_cast<JXFolivoAnnotationWidgetButton>(shared_from_this()));
}

// ---- Look ----------------------------------------------------------------------------------------

namespace {
std::optional<KVColor> engineColor(const QColor &color)
{
    return color.isValid() ? std::optional<KVColor>(KVColor(color)) : std::nullopt;
}
} // namespace

QColor JXFolivoAnnotationWidgetButton::fillColor() const
{
    auto widget = button();
    const std::optional<KVColor> fill = widget ? widget->fillColor() : std::nullopt;
    return fill && fill->isValid() ? fill->toQColor() : QColor();
}

void JXFolivoAnnotationWidgetButton::setFillColor(const QColor &color)
{
    auto widget = button();
    if (beingInitialized() || !widget)
        return;
    // On a page nobody turns MK R stays as the file has it.
    if (annotationTurn() != 0)
        widget->setAppearanceTurn(fieldLookTurn());
    widget->setFillColor(engineColor(color));
    m_pressedLook.clear();
    rerender();
}

void JXFolivoAnnotationWidgetButton::setColor(const QColor &color)
{
    auto widget = button();
    if (!beingInitialized() && widget) {
        const std::optional<KVColor> border = widget->borderColor();
        const QColor current = border && border->isValid() ? border->toQColor() : QColor();
        if (current != color) {
            // On a page nobody turns MK R stays as the file has it.
            if (annotationTurn() != 0)
                widget->setAppearanceTurn(fieldLookTurn());
            widget->setBorderColor(engineColor(color));
            m_pressedLook.clear();
        }
    }
    JXFolivoImprint::setColor(color);
}

QString JXFolivoAnnotationWidgetButton::title() const
{
    auto widget = button();
    return widget ? widget->title() : QString();
}

void JXFolivoAnnotationWidgetButton::setTitle(const QString &title)
{
    auto widget = button();
    if (beingInitialized() || !widget)
        return;
    // On a page nobody turns MK R stays as the file has it.
    if (annotationTurn() != 0)
        widget->setAppearanceTurn(fieldLookTurn());
    widget->setTitle(title);
    m_pressedLook.clear();
    resized();
    reportChange();
}

QStringList JXFolivoAnnotationWidgetButton::fillColorFromScript() const { return scriptComponentsOfColor(fillColor()); }

void JXFolivoAnnotationWidgetButton::setFillColorFromScript(const QStringList &components)
{
    const QColor color = colorFromScriptComponents(components);
    if (!color.isValid())
        return;
    setFillColor(color);
    resized();
}

void JXFolivoAnnotationWidgetButton::setColorFromScript(const QStringList &components)
{
    // Components that make no colour are ignored: nothing changed to lay out again.
    if (!colorFromScriptComponents(components).isValid())
        return;
    JXFolivoImprint::setColorFromScript(components);
    resized();
}

QRectF JXFolivoAnnotationWidgetButton::computeTextViewFrameRotation() const
{
    QRectF box = boundsWithRotation(nullptr);
    if (box.height() < 0)
        box = QRectF(box.x(), box.y() + box.height(), box.width(), -box.height());
    return box.translated(m_pageLocationOffset);
}

bool JXFolivoAnnotationWidgetButton::rectApproxEquals(const QRectF &a, const QRectF &b)
{
    return JXFolivoTextImprint::rectApproxEquals(a, b);
}

// ---- Drawing and geometry ------------------------------------------------------------------------

void JXFolivoAnnotationWidgetButton::draw(QPainter &painter)
{
    auto widget = button();
    if (!widget)
        return;
    const bool pressed = m_checked && !m_pressedLook.isEmpty() && submitButton();
    const QByteArray data = pressed ? m_pressedLook : widget->pdfDataForButton();
    if (data.isEmpty())
        return;
    // A print composes the look as the file's own objects (the appearance sink): poppler neither
    // reads nor draws it there, and could not draw into PDF output anyway.
    const QPaintDevice *device = painter.device();
    const QPaintEngine *engine = painter.paintEngine();
    const bool printed = (device && device->devType() == QInternal::Printer) || (engine && engine->type() == QPaintEngine::Pdf);
    // The bytes are our own one-page writing of the appearance: the engine reads its box without
    // its content, the same for the screen and a print, and poppler opens nothing here.
    const QRectF form = lookBox(data);
    double angle = 0;
    QRectF box = boundsWithRotation(&angle);
    if (box.height() < 0)
        box = QRectF(box.x(), box.y() + box.height(), box.width(), -box.height());
    // On a turned page readers draw the appearance into the Rect and turn it with the page; our
    // pressed look is drawn as the page shows the button.
    const std::optional<QTransform> pageTurn = pressed ? std::nullopt : pageTurnForDrawing();
    if (pageTurn) {
        box = pageTurn->inverted().mapRect(drawnBounds());
        angle = 0;
    }
    // The appearance's page is its box through its Matrix already, as a reader maps it: it is
    // fitted to the widget's box as it is (a Matrix applied again would turn it twice).
    if (!form.isEmpty() && !box.isEmpty()) {
        painter.save();
        if (pageTurn)
            painter.setTransform(*pageTurn, true);
        painter.translate(box.x(), box.y());
        if (std::fmod(angle, 360.0) != 0)
            painter.rotate(angle);
        painter.scale(box.width() / form.width(), box.height() / form.height());
        painter.translate(-form.x(), -form.y());
        // A print or a copy made as PDF takes it as it takes stored appearances (the sink first):
        // drawn by poppler onto such a painter it came out as nothing.
        if (printed) {
            drawOnePagePDF(painter, data, form);
            painter.restore();
            return;
        }
        // Its content is the file's, which poppler may take long over or never finish: while the
        // view paints, or a page bitmap is made, it is drawn on a drawing thread under the budget.
        drawPDFPage(painter, data, form, [data](QPainter &onto, const std::function<bool()> &shouldAbort) {
            std::shared_ptr<JXPDFImager> drawer = JXPDFImagerPool::shared()->pooledImagerForData(data, shouldAbort);
            if (!drawer)
                return false;
            const bool whole = drawer->drawPageUnlessAborted(0, 0, false, onto, shouldAbort);
            drawer->returnToPool();
            return whole;
        });
        painter.restore();
    }
}

QRectF JXFolivoAnnotationWidgetButton::lookBox(const QByteArray &data)
{
    const std::shared_ptr<KVPDFDocument> look = KVPDFDocument::documentWithData(data, nullptr);
    const std::shared_ptr<KVPDFPage> page = look && look->pageCount() > 0 ? look->pageAtIndex(0) : nullptr;
    return page ? page->croppedMediaBox() : QRectF();
}

void JXFolivoAnnotationWidgetButton::resized()
{
    auto widget = button();
    if (!widget) {
        JXFolivoImprint::resized();
        return;
    }
    rerender();
}

void JXFolivoAnnotationWidgetButton::rerenderInRect(const QRectF &rect)
{
    if (beingInitialized() || dragType() != 0)
        return;
    auto widget = button();
    if (!widget) {
        JXFolivoImprint::rerenderInRect(rect);
        return;
    }
    QVariantMap stored = widget->dictionary();
    stored.insert(QStringLiteral("widgetButton"), QStringLiteral("widgetButton"));
    stored.insert(QStringLiteral("controlPoints"), _controlPointsInPowerPCFormat());
    if (locked())
        stored.insert(QStringLiteral("locked"), true);
    else
        stored.remove(QStringLiteral("locked"));
    if (stored != widget->dictionary())
        widget->setDictionary(stored);
    // Setting the size redraws a loaded appearance: only a real change does. The box is the
    // page's as shown; the Rect lies on the unturned page, and a new appearance is turned onto
    // it by MK R (the page's turn, none for a field that keeps upright).
    const QRectF placed = recordRectForShown(rect);
    const auto same = [](double a, double b) { return std::abs(a - b) < 1e-3; };
    if (!same(widget->size().width(), placed.width()) || !same(widget->size().height(), placed.height())) {
        // On a page nobody turns MK R stays as the file has it.
        if (annotationTurn() != 0)
            widget->setAppearanceTurn(fieldLookTurn());
        widget->setSize(placed.size());
    }
    const QPointF location = placed.topLeft();
    if (!same(widget->location().x(), location.x()) || !same(widget->location().y(), location.y()))
        widget->setLocation(location);
    if (JXFolivoPage *p = page())
        p->pageChanged();
}
