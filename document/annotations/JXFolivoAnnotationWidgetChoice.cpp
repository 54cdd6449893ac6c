/*
 * Fills, stores and draws a choice form field (a list, a pop-up or an editable combo box) over one
 * engine widget. Picks, typed text, script values, resets and values from same-named fields meet
 * in store(), which compares them with values() and writes selection and value to the widget. When
 * it reports a change, changedAfterStore() draws the appearance anew and tells the page; post()
 * then informs same-named fields, except where the value itself came from that exchange. look()
 * gathers what to show and drawLook() paints it, both on the page and into the one-page PDF that
 * rerenderImprint() hands to the widget. Name, required and multiline set before there is a widget
 * wait in m_pending until attachWidget().
 */
#include "JXFolivoAnnotationWidgetChoice.h"

#include "JXEditorHost.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVColor.h"
#include "KVFolivoPreferences.h"
#include "KVNotificationCenter.h"
#include "KVPDFFieldAppearance.h"
#include "KVPDFAnnotationWidgetChoice.h"
#include "KVPDFDocument.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVPDFValueHelpers.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPaintDevice>
#include <QPdfWriter>

#include <cmath>

namespace {

using kvpdf::textOf;

// The margin between the field's edge and its text, in points.
constexpr double kInset = 2.0;
// The size for new widgets, and rowPointSize()'s answer when the widget names no size above zero.
constexpr double kRowPointSize = 10.0;
const QColor kSelectedRow(153, 193, 241);

// The square at the right of a combo box, in its y-down frame, that the window's arrow takes and
// its text leaves free.
QRectF arrowSquare(const QRectF &frame)
{
    // The cap at a third of the width keeps two thirds for the text in a narrow box: 100 x 24
    // gives a side of 24, 30 x 24 only 10.
    const double side = std::min(frame.height(), frame.width() / 3);
    return QRectF(frame.width() - side, 0, side, frame.height());
}

// The field's box as drawn (a flipped height made positive) and the map from its y-down frame,
// origin at its top-left corner, onto the page, turned by `angle` about the box's origin.
QTransform frameToPage(QRectF &box, double angle)
{
    // The caller's box is changed in place, so its width and height must be read after this call.
    // A box at y 100 with height -24 becomes y 76, height 24.
    if (box.height() < 0)
        box = QRectF(box.x(), box.y() + box.height(), box.width(), -box.height());
    // Stays the identity for an angle of 0 or a whole number of full turns.
    QTransform turn;
    if (std::fmod(angle, 360.0) != 0) {
        // QTransform applies the last of these calls first: the box's origin goes to zero, the
        // turn happens there, then it moves back.
        turn.translate(box.x(), box.y());
        turn.rotate(angle);
        turn.translate(-box.x(), -box.y());
    }
    // The left factor applies first: flip, move, turn. Frame point (0, 0) lands on the box's
    // top-left corner (x, y + height) and (0, height) on (x, y), before the turn.
    return QTransform::fromScale(1, -1) * QTransform::fromTranslate(box.x(), box.y() + box.height()) * turn;
}

} // namespace

JXFolivoAnnotationWidgetChoice::JXFolivoAnnotationWidgetChoice() = default;

// The view's control holds the field (shared), so a field with a live control is not destroyed
// before the view lets the control go.
JXFolivoAnnotationWidgetChoice::~JXFolivoAnnotationWidgetChoice() = default;

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationWidgetChoice::newInstance() const
{
    return std::make_shared<JXFolivoAnnotationWidgetChoice>();
}

// Null while the imprint has no record or one of another type, so callers test it before use.
std::shared_ptr<KVPDFAnnotationWidgetChoice> JXFolivoAnnotationWidgetChoice::widget() const
{
    return std::dynamic_pointer_cast<KVPDFAnnotationWidgetChoice>(pdfImprint());
}

QString JXFolivoAnnotationWidgetChoice::description() const
{
    return QStringLiteral("choice %1").arg(JXFolivoImprint::description());
}

// ---- Making and wrapping -------------------------------------------------------------------------

std::shared_ptr<JXFolivoAnnotationWidgetChoice> JXFolivoAnnotationWidgetChoice::imprintWithCombo(bool combo, JXFolivoPage *page)
{
    KVPDFPage *engine = page ? page->pdfPage().get() : nullptr;
    auto widget = KVPDFAnnotationWidgetChoice::choice(JXFolivoAnnotationWidgetText::generateName(QStringLiteral("Choice"), page),
                                                      combo, engine);
    placeNewRecordAtCorner(*widget, page, QSizeF(100, 24));
    widget->setDictionary({{QStringLiteral("widgetChoice"), QStringLiteral("widgetChoice")}});
    // The font the look draws its rows in, so a reader that draws the field itself matches it.
    widget->setDefaultAppearanceFont(KVFolivoDefaultFont().name, kRowPointSize);
    auto field = std::make_shared<JXFolivoAnnotationWidgetChoice>();
    // Wrapping comes last, when name, box, dictionary and font are already on the widget.
    field->initWith(widget, page);
    return field;
}

void JXFolivoAnnotationWidgetChoice::initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    auto field = std::dynamic_pointer_cast<KVPDFAnnotationWidgetChoice>(record);
    if (!field) {
        // A stored dictionary without its widget: an imprint of its box, no field yet.
        adoptRecordUntouched(record, page);
        return;
    }
    // The widget's Rect, value, options and appearance are the saved truth: nothing is written.
    adoptRecordUntouched(record, page);
    attachWidget(field);
}

// Binds the widget, then applies what was set while there was none. The record has to be in place
// first: without widget() the setters below would only write back into m_pending.
void JXFolivoAnnotationWidgetChoice::attachWidget(const std::shared_ptr<KVPDFAnnotationWidgetChoice> &field)
{
    if (!field)
        return;
    if (pdfImprint() != field)
        setPDFImprint(field);
    // Emptied as it is taken, so attaching again does not apply old settings a second time.
    Pending pending = std::exchange(m_pending, {});
    if (pending.fieldName)
        setFieldName(*pending.fieldName);
    if (pending.required)
        setRequired(*pending.required);
    if (pending.multiline)
        setMultiline(*pending.multiline);
}

// ---- Rules ---------------------------------------------------------------------------------------

JXFolivoAnnotationWidgetChoice::Kind JXFolivoAnnotationWidgetChoice::kindOf(const KVPDFAnnotationWidgetChoice &widget)
{
    // The combo flag decides first; whether text may be edited matters only for a combo box.
    if (!widget.combo())
        return Kind::List;
    return widget.allowEdit() ? Kind::EditableCombo : Kind::PopUp;
}

// An array gives one text for each string or name in it and skips the rest, so the result can be
// shorter than the array. A lone string or name gives one text, possibly empty; other objects give
// none.
QStringList JXFolivoAnnotationWidgetChoice::textsOfValue(const KVPDFObjectPtr &value)
{
    if (!value)
        return {};
    if (auto array = kv_cast<KVPDFObjectArray>(value)) {
        QStringList texts;
        for (size_t i = 0; i < array->count(); ++i) {
            KVPDFObjectPtr element;
            try {
                element = array->resolvedObjectAtIndex(i);
            } catch (...) {
                // An element that cannot be resolved costs only itself; the remaining ones are
                // still read.
                continue;
            }
            if (element && (element->objectType() == KVPDFObject::TypeString || element->objectType() == KVPDFObject::TypeName))
                texts.push_back(textOf(element));
        }
        return texts;
    }
    if (value->objectType() == KVPDFObject::TypeString || value->objectType() == KVPDFObject::TypeName)
        return {textOf(value)};
    return {};
}

// The form in which values travel between fields: none is "", one is a string, several are a
// string list. valuesOfVariant() turns them back.
QVariant JXFolivoAnnotationWidgetChoice::variantOfValues(const QStringList &values)
{
    // An empty string, not an invalid variant: valuesOfVariant() reads it as "clear the field",
    // while it would refuse an invalid one and the receiver would keep its value.
    if (values.isEmpty())
        return QString();
    if (values.size() == 1)
        return values.front();
    return values;
}

// No result means the variant has a type this field does not take; an empty list is a valid value
// that clears the field.
std::optional<QStringList> JXFolivoAnnotationWidgetChoice::valuesOfVariant(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList();
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString();
        return text.isEmpty() ? QStringList() : QStringList{text};
    }
    return std::nullopt;
}

// The values a and b give the cell "a|b" with its quotes. No value and the single value Off both
// give an empty quoted cell.
QString JXFolivoAnnotationWidgetChoice::csvCell(const QStringList &values)
{
    if (values.isEmpty() || (values.size() == 1 && values.front() == QLatin1String("Off")))
        return QStringLiteral("\"\"");
    QString joined = values.join(QLatin1Char('|'));
    // Inner quotes are doubled before the outer ones are added, which must stay single.
    joined.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + joined + QLatin1Char('"');
}

// Values that no option exports are dropped. The set also merges duplicates and sorts by row, so
// the order of `values` is lost.
std::set<size_t> JXFolivoAnnotationWidgetChoice::indexesForValues(const KVPDFAnnotationWidgetChoice &widget,
                                                                  const QStringList &values)
{
    std::set<size_t> indexes;
    for (const QString &value : values)
        if (const int64_t index = widget.exportIndexForValue(value); index >= 0)
            indexes.insert(size_t(index));
    return indexes;
}

// ---- State ---------------------------------------------------------------------------------------

JXFolivoAnnotationWidgetChoice::Kind JXFolivoAnnotationWidgetChoice::kind() const
{
    auto field = widget();
    return field ? kindOf(*field) : Kind::List;
}

QStringList JXFolivoAnnotationWidgetChoice::optionNames() const
{
    QStringList names;
    if (auto field = widget())
        for (const auto &option : field->options())
            names.push_back(option.name);
    return names;
}

// The rows to highlight, from the widget's selection or, failing that, from its value. The result
// can be empty although there is a value, when no option matches it.
std::set<size_t> JXFolivoAnnotationWidgetChoice::shownSelection() const
{
    auto field = widget();
    if (!field)
        return {};
    if (field->combo()) {
        // A combo box shows the option its one value names, if any.
        const QStringList texts = textsOfValue(field->value());
        if (texts.isEmpty())
            return {};
        const int64_t index = field->exportIndexForValue(texts.front());
        return index >= 0 ? std::set<size_t>{size_t(index)} : std::set<size_t>{};
    }
    // A selection that was set counts even when empty; otherwise a list cleared by the user would
    // fall back to its value and show the old rows again.
    if (field->selectionWasSet() || !field->selection().empty())
        return field->selection();
    return indexesForValues(*field, textsOfValue(field->value()));
}

// The field's current value as export texts, the measure store() compares new values with. An
// empty combo text counts as no value.
QStringList JXFolivoAnnotationWidgetChoice::values() const
{
    auto field = widget();
    if (!field)
        return {};
    if (field->combo()) {
        const QStringList texts = textsOfValue(field->value());
        return texts.isEmpty() || texts.front().isEmpty() ? QStringList() : QStringList{texts.front()};
    }
    if (!field->selectionWasSet()) {
        // An unchosen list answers the value it was read with, option or not; without one, the
        // rows its I selects.
        QStringList texts = textsOfValue(field->value());
        texts.removeAll(QString());
        if (!texts.isEmpty())
            return texts;
    }
    QStringList exported;
    // In row order, whatever order the rows were picked in.
    for (size_t index : field->selection())
        exported.push_back(field->exportValueForIndex(int64_t(index)));
    return exported;
}

QString JXFolivoAnnotationWidgetChoice::comboText() const
{
    auto field = widget();
    if (!field || !field->combo())
        return QString();
    const QStringList texts = textsOfValue(field->value());
    return texts.isEmpty() ? QString() : texts.front();
}

// ---- Storing and posting -------------------------------------------------------------------------

// V follows a list's selection at once, as a save writes it, so that every reader of the widget
// agrees with the rows shown.
void JXFolivoAnnotationWidgetChoice::writeValueFromSelection(KVPDFAnnotationWidgetChoice &field)
{
    // One selected row becomes a string, several an array of strings. With none selected, an
    // existing value becomes the empty string, while a widget without a value does not gain one.
    std::vector<KVPDFObjectPtr> texts;
    for (size_t index : field.selection()) {
        auto string = KVPDFObjectString::stringWithString(field.exportValueForIndex(int64_t(index)));
        if (field.annotDict())
            string->setContext(field.annotDict()->context());
        texts.push_back(string);
    }
    if (texts.size() == 1)
        field.setValue(texts.front());
    else if (texts.size() > 1)
        field.setValue(KVPDFObjectArray::arrayWithArray(std::move(texts)));
    else if (field.value())
        field.setValue(KVPDFObjectString::stringWithString(QString()));
}

// True only when something was written; callers redraw and post on that answer alone. It neither
// redraws nor posts itself.
bool JXFolivoAnnotationWidgetChoice::store(const QStringList &values)
{
    auto field = widget();
    if (!field)
        return false;
    // An unchanged value ends here, which spares the redraw and a needless message to the
    // same-named fields.
    if (values == this->values())
        return false;
    if (field->combo()) {
        const QString text = values.isEmpty() ? QString() : values.front();
        // A text that matches no option still becomes the value; only the selection is then empty.
        // That is how typed text is kept.
        const int64_t index = field->exportIndexForValue(text);
        field->setSelection(index >= 0 ? std::set<size_t>{size_t(index)} : std::set<size_t>{});
        // setExportValue drops the appearance: the re-render that follows builds the new one.
        field->setExportValue(text);
        return true;
    }
    // Unlike a combo box, a list keeps only values that one of its options exports.
    std::set<size_t> indexes = indexesForValues(*field, values);
    // A single-choice list keeps the lowest row, not the first value given: values naming rows 3
    // and 1 leave row 1.
    if (!field->multiSelect() && indexes.size() > 1)
        indexes = {*indexes.begin()};
    field->setSelection(indexes);
    // Reads back the selection just set, so it has to follow setSelection().
    writeValueFromSelection(*field);
    return true;
}

// Announces the value with the document as sender; a field without page or document tells nobody.
// Callers that stored a value pass values() rather than what they were asked to store, since
// store() may have dropped part of it.
void JXFolivoAnnotationWidgetChoice::post(const QStringList &values)
{
    JXFolivoDocument *document = page() ? page()->document() : nullptr;
    if (!document)
        return;
    KVNotificationCenter::defaultCenter().post(
        fieldChange(), document,
        {{QStringLiteral("value"), variantOfValues(values)}, {QStringLiteral("fieldName"), fieldName()}});
}

// The common end of a stored change. The appearance is rebuilt before the page is told, and the
// same box is passed twice because only the content changed.
void JXFolivoAnnotationWidgetChoice::changedAfterStore()
{
    rerenderImprint();
    if (JXFolivoPage *p = page()) {
        double angle = 0;
        const QRectF b = boundsWithRotation(&angle);
        p->pageChanged(this, &b, &b);
    }
}

// Takes a choice of rows; an empty set clears the field.
void JXFolivoAnnotationWidgetChoice::choose(const std::set<size_t> &indexes)
{
    auto field = widget();
    if (!field)
        return;
    QStringList chosen;
    for (size_t index : indexes)
        if (index < field->options().size())
            chosen.push_back(field->exportValueForIndex(int64_t(index)));
    // The set is sorted, so the lowest row is the one that stays.
    if ((field->combo() || !field->multiSelect()) && chosen.size() > 1)
        chosen = {chosen.front()};
    if (!store(chosen))
        return;
    changedAfterStore();
    if (JXFolivoDocument *document = page() ? page()->document() : nullptr)
        document->updateChangeCount(JXDocumentChange::Done);
    post(values());
}

// Text equal to an option's export value selects that option as well, through store(). Empty text
// clears the field; the other kinds ignore the call.
void JXFolivoAnnotationWidgetChoice::chooseTypedText(const QString &text)
{
    if (kind() != Kind::EditableCombo)
        return;
    if (!store(text.isEmpty() ? QStringList() : QStringList{text}))
        return;
    changedAfterStore();
    if (JXFolivoDocument *document = page() ? page()->document() : nullptr)
        document->updateChangeCount(JXDocumentChange::Done);
    post(values());
}

// ---- Field properties ----------------------------------------------------------------------------

QString JXFolivoAnnotationWidgetChoice::fieldName() const
{
    if (auto field = widget())
        return field->fieldName();
    return m_pending.fieldName.value_or(QString());
}

void JXFolivoAnnotationWidgetChoice::setFieldName(const QString &name)
{
    if (auto field = widget())
        field->setFieldName(name);
    else
        m_pending.fieldName = name;
}

// The receiving end of the exchange. A field of another name, a value of an unknown type and a
// value already held are left alone; the last case also stops the field that posted it.
void JXFolivoAnnotationWidgetChoice::setFieldName(const QString &name, const QVariant &value)
{
    if (name != fieldName())
        return;
    const std::optional<QStringList> taken = valuesOfVariant(value);
    if (!taken || *taken == values())
        return;
    // The value came from the exchange, which reaches every namesake from the one walk.
    if (store(*taken))
        changedAfterStore();
}

// Resetting means emptying: the default value is not consulted. The posted value is "", which
// clears the same-named fields too.
void JXFolivoAnnotationWidgetChoice::resetForm()
{
    if (values().isEmpty())
        return;
    if (!store({}))
        return;
    changedAfterStore();
    post({});
}

// An invalid variant for no value, where variantOfValues() alone would answer an empty string.
QVariant JXFolivoAnnotationWidgetChoice::valueOrNil() const
{
    const QStringList current = values();
    if (current.isEmpty())
        return {};
    return variantOfValues(current);
}

// Only the first value, even when a list has several rows selected; "" when there is none.
QVariant JXFolivoAnnotationWidgetChoice::valueFromScript() const
{
    const QStringList current = values();
    return current.isEmpty() ? QString() : current.front();
}

void JXFolivoAnnotationWidgetChoice::setValueFromScript(const QVariant &value)
{
    // Other types, such as numbers or lists, change nothing.
    if (value.metaType().id() != QMetaType::QString)
        return;
    const QString text = value.toString();
    QStringList parts;
    // Only a list splits its text: "a|b" asks for the values a and b there, while a combo box
    // takes it as one text with the bar in it.
    if (!text.isEmpty())
        parts = kind() == Kind::List ? text.split(QLatin1Char('|')) : QStringList{text};
    if (!store(parts))
        return;
    changedAfterStore();
    post(values());
}

QString JXFolivoAnnotationWidgetChoice::csvValueFromScript() const { return csvCell(values()); }

bool JXFolivoAnnotationWidgetChoice::required() const
{
    if (auto field = widget())
        return field->required();
    return m_pending.required.value_or(false);
}

void JXFolivoAnnotationWidgetChoice::setRequired(bool required)
{
    if (auto field = widget())
        field->setRequired(required);
    else
        m_pending.required = required;
}

bool JXFolivoAnnotationWidgetChoice::readOnly() const
{
    auto field = widget();
    return field && field->readOnly();
}

// One switch with two meanings: editable text for a combo box, several selected rows for a list.
bool JXFolivoAnnotationWidgetChoice::multiline() const
{
    auto field = widget();
    if (!field)
        return m_pending.multiline.value_or(false);
    return field->combo() ? field->allowEdit() : field->multiSelect();
}

// Sets the switch multiline() reads. Without a widget it is only remembered, and attachWidget()
// comes back here with it.
void JXFolivoAnnotationWidgetChoice::setMultiline(bool multiline)
{
    auto field = widget();
    if (!field) {
        m_pending.multiline = multiline;
        return;
    }
    if (this->multiline() == multiline)
        return;
    if (field->combo()) {
        field->setAllowEdit(multiline);
    } else {
        // Asked before the mode changes, while all selected rows can still be counted.
        const bool reduces = !multiline && shownSelection().size() > 1;
        // The selection shown may come from V alone: make it the widget's before it is cut.
        if (reduces && !field->selectionWasSet())
            field->setSelection(shownSelection());
        field->setMultiSelect(multiline);
        // Runs after the switch, so the value carries what the selection holds by then.
        if (reduces)
            writeValueFromSelection(*field);
    }
    // While the imprint is being set up the flag is stored, but nothing is shown or drawn.
    if (beingInitialized())
        return;
    // An open control was built for the previous mode, so the host is asked to show it again.
    if (m_liveHost)
        m_liveHost->showChoiceControl(std::static_pointer_cast<JXFolivoAnnotationWidgetChoice>(shared_from_this()), m_livePageNo);
    rerenderImprint();
    if (JXFolivoPage *p = page()) {
        double angle = 0;
        const QRectF b = boundsWithRotation(&angle);
        p->pageChanged(this, &b, &b);
    }
}

QColor JXFolivoAnnotationWidgetChoice::fillColor() const
{
    auto field = widget();
    const std::optional<KVColor> fill = field ? field->fillColor() : std::nullopt;
    return fill && fill->isValid() ? fill->toQColor() : QColor();
}

void JXFolivoAnnotationWidgetChoice::setFillColor(const QColor &color)
{
    auto field = widget();
    if (beingInitialized() || !field)
        return;
    // An invalid colour removes the fill.
    field->setFillColor(color.isValid() ? std::optional<KVColor>(KVColor(color)) : std::nullopt);
    changedAfterStore();
}

void JXFolivoAnnotationWidgetChoice::setFillColorFromScript(const QStringList &components)
{
    const QColor color = colorFromScriptComponents(components);
    if (!color.isValid())
        return;
    setFillColor(color);
    resized();
}

void JXFolivoAnnotationWidgetChoice::setColorFromScript(const QStringList &components)
{
    // Components that make no colour are ignored: nothing changed to lay out again.
    if (!colorFromScriptComponents(components).isValid())
        return;
    JXFolivoImprint::setColorFromScript(components);
    resized();
}

// Asks for the right to fill in forms, not to change the document. A field without page or
// document cannot be edited.
bool JXFolivoAnnotationWidgetChoice::permissionsAllowEditing() const
{
    return !readOnly() && page() && page()->document() && page()->document()->canFillForm();
}

// ---- Drawing -------------------------------------------------------------------------------------

JXFolivoAnnotationWidgetChoice::Look JXFolivoAnnotationWidgetChoice::look() const
{
    // Copies everything drawLook() needs, so the painting itself no longer touches the widget.
    Look look;
    auto field = widget();
    look.kind = kind();
    look.rows = optionNames();
    look.selected = shownSelection();
    if (field) {
        look.topIndex = size_t(field->topIndex());
        if (const std::optional<KVColor> background = field->fillColor(); background && background->isValid())
            look.background = background->toQColor();
    }
    if (look.kind != Kind::List) {
        look.text = comboText();
        // A pop-up shows the option's name, an editable combo box its text.
        if (look.kind == Kind::PopUp && !look.selected.empty() && *look.selected.begin() < size_t(look.rows.size()))
            look.text = look.rows.at(qsizetype(*look.selected.begin()));
        else if (look.kind == Kind::EditableCombo && !look.selected.empty() && *look.selected.begin() < size_t(look.rows.size()))
            look.text = look.rows.at(qsizetype(*look.selected.begin()));
    }
    look.font = QFont(KVFolivoDefaultFont().name);
    look.font.setPointSizeF(rowPointSize());
    return look;
}

double JXFolivoAnnotationWidgetChoice::rowPointSize() const
{
    // A size of 0, PDF's mark for automatic sizing, falls back to the constant, as does a missing
    // widget.
    auto field = widget();
    const double size = field ? field->defaultAppearanceFontSize() : 0;
    return size > 0 ? size : kRowPointSize;
}

// The arrow in page coordinates, empty for a list. drawLook() only leaves room for it, so it does
// not become part of the saved appearance.
QPainterPath JXFolivoAnnotationWidgetChoice::dropDownArrow() const
{
    if (kind() == Kind::List)
        return {};
    double angle = 0;
    QRectF box = boundsWithRotation(&angle);
    const QTransform toPage = frameToPage(box, angle);
    // Tested after frameToPage(), which has made a negative height positive; before that a flipped
    // box would count as empty.
    if (box.isEmpty())
        return {};
    const QRectF square = arrowSquare(QRectF(0, 0, box.width(), box.height()));
    // For a 100 x 24 box the square is 24 wide and centred at (88, 12): the triangle runs from x
    // 83.2 to 92.8 and from y 9.6 down to its tip at 14.4.
    const double side = square.width() * 0.4;
    const QPointF centre = square.center();
    QPainterPath arrow;
    arrow.moveTo(centre.x() - side / 2, centre.y() - side / 4);
    arrow.lineTo(centre.x() + side / 2, centre.y() - side / 4);
    arrow.lineTo(centre.x(), centre.y() + side / 4);
    arrow.closeSubpath();
    return toPage.map(arrow);
}

// Expects a painter that already maps page coordinates with y up; the frame's own y-down map is
// put on top of it.
void JXFolivoAnnotationWidgetChoice::drawLook(QPainter &painter, const Look &look, const QRectF &box, double angle)
{
    QRectF b = box;
    const QTransform toPage = frameToPage(b, angle);
    if (b.isEmpty())
        return;
    painter.save();
    painter.setTransform(toPage, true);
    const QRectF frame(0, 0, b.width(), b.height());
    painter.setClipRect(frame, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.background.isValid())
        painter.fillRect(frame, look.background);
    QFont font = look.font;
    // A short field draws its text to fit its height.
    const double rowLimit = look.kind == Kind::List ? frame.height() : frame.height() - 2 * kInset;
    double size = font.pointSizeF();
    if (size * 1.25 > rowLimit && rowLimit > 2)
        size = std::max(2.0, rowLimit / 1.25);
    // Point sizes count at the device's resolution: the look's sizes are page points, which a
    // screen or an image (96 dpi) would otherwise draw a third larger than the saved look.
    const QPaintDevice *device = painter.device();
    const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 72.0;
    // On a 96 dpi screen 10 points become 7.5, which Qt draws 10 units high; on the 72 dpi writer
    // of rerenderImprint() the size stays 10.
    font.setPointSizeF(size * 72.0 / dpi);
    painter.setFont(font);
    // Measured for the same device the text is drawn on, so that row heights fit the glyphs.
    const QFontMetricsF metrics(font, device);
    painter.setPen(Qt::black);
    if (look.kind == Kind::List) {
        const double rowHeight = std::ceil(metrics.height()) + 1;
        double y = 0;
        // Starts at the scrolled-to row. The cap at the row count makes a top row beyond the end
        // draw no rows.
        for (qsizetype row = qsizetype(std::min<size_t>(look.topIndex, size_t(look.rows.size()))); row < look.rows.size();
             ++row) {
            // A row that begins inside the frame is still drawn; the clip cuts off what hangs
            // over.
            if (y >= frame.height())
                break;
            const QRectF line(0, y, frame.width(), rowHeight);
            // The highlight goes under the text and would cover it if painted later.
            if (look.selected.count(size_t(row)))
                painter.fillRect(line, kSelectedRow);
            painter.drawText(line.adjusted(kInset, 0, -kInset, 0), Qt::AlignLeft | Qt::AlignVCenter, look.rows.at(row));
            y += rowHeight;
        }
    } else {
        // In a 100 x 24 box the text gets 72 points, from x 2 to x 74, and the arrow's square
        // begins at 76.
        const QRectF textBox(kInset, 0, frame.width() - arrowSquare(frame).width() - 2 * kInset, frame.height());
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, look.text);
    }
    painter.restore();
}

void JXFolivoAnnotationWidgetChoice::draw(QPainter &painter)
{
    double angle = 0;
    const QRectF b = boundsWithRotation(&angle);
    drawLook(painter, look(), b, angle);
}

void JXFolivoAnnotationWidgetChoice::drawIn(QPainter &painter)
{
    auto field = widget();
    if (!field) {
        JXFolivoImprint::drawIn(painter);
        return;
    }
    // Until the field changes it shows the appearance it was read with; a field without one,
    // or whose look does not show its value, shows its own look.
    if (!m_updated && !kvpdf::fieldappearance::lacksValue(*field) && !field->pdfDataForAppearance("N").isEmpty()) {
        drawStoredAppearanceAsShown(painter, bounds());
        return;
    }
    draw(painter);
}

void JXFolivoAnnotationWidgetChoice::prepareToSave()
{
    // A field made here is saved with a look even when nobody changed it: no reader is asked to
    // draw fields anew, so one without a look would show blank.
    auto field = widget();
    // A field that rerenderImprint() has already handled, or that has an appearance entry, is left
    // as it is.
    if (!field || m_updated || field->fieldDictionary() || kvReadableEntry(field->annotDict(), "AP", u"Choice field"))
        return;
    rerenderImprint();
}

// Draws the field into a one-page PDF of the box's size, reads that back as a document and gives
// it to the widget as its appearance, then brings box, turn and stored dictionary in line.
void JXFolivoAnnotationWidgetChoice::rerenderImprint()
{
    // Nothing is rebuilt during set-up or while the field is being dragged.
    if (beingInitialized() || dragType() != 0)
        return;
    auto field = widget();
    if (!field)
        return;
    // Set before anything can fail: from here on drawIn() paints the current look, even if the box
    // is empty or the PDF below cannot be read.
    m_updated = true;
    const QRectF rect = drawnBounds();
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends painter and writer before the buffer is read; the PDF is complete
        // only then.
        QPdfWriter writer(&buffer);
        // At 72 dpi one painter unit is one point, so page coordinates need no scaling.
        writer.setResolution(72);
        // An exact match keeps Qt from replacing the field's size with a similar standard paper
        // size.
        writer.setPageLayout(QPageLayout(QPageSize(rect.size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        // Page coordinates (y up) onto the writer's page (y down from the top).
        painter.translate(0, rect.height());
        // The calls take effect from the last to the first: the box's lower-left corner goes to
        // zero, y is flipped, and the corner ends at (0, height), the bottom of the writer's page.
        painter.scale(1, -1);
        painter.translate(-rect.x(), -rect.y());
        draw(painter);
    }
    KVPDFOpenResult result = KVPDFOpenBroken;
    std::shared_ptr<KVPDFDocument> rendered = KVPDFDocument::documentWithData(buffer.data(), &result);
    if (!rendered || result != KVPDFOpenOK || rendered->pageCount() == 0) {
        kvLog(QStringLiteral("The rendering of choice field %1 did not parse; its appearance stays").arg(fieldName()));
        return;
    }
    field->setDocument(rendered);
    // The appearance is placed in the widget's box: a turned or moved field takes its new one.
    // Drawn as the page shows it, it is turned back onto the Rect by MK R:
    // the page's turn, none for a field that keeps upright.
    const QRectF placed = recordRectForShown(rect);
    field->setSize(placed.size());
    field->setLocation(placed.topLeft());
    // On a page nobody turns MK R stays as the file has it.
    if (annotationTurn() != 0)
        field->setAppearanceTurn(fieldLookTurn());
    // Built anew each time, so "locked" is present only while the field is locked.
    QVariantMap stored{{QStringLiteral("controlPoints"), _controlPointsInPowerPCFormat()},
                       {QStringLiteral("widgetChoice"), QStringLiteral("widgetChoice")}};
    if (locked())
        stored.insert(QStringLiteral("locked"), true);
    field->setDictionary(stored);
    field->update();
    // The page's cached picture goes last, once the widget holds the new appearance.
    if (JXFolivoPage *p = page())
        p->releaseCachedImprint(this);
}

// ---- The live control ----------------------------------------------------------------------------

void JXFolivoAnnotationWidgetChoice::assignViews(JXEditorHost *host, const QPointF *pagePoint, int, size_t pageNo)
{
    // The control opens only for a routed press with a point, on a field that has its widget and
    // may be filled in.
    if (!host || !pagePoint || !widget() || !permissionsAllowEditing())
        return;
    // Kept so that setMultiline() can show the control again and resignViews() can take it away.
    m_liveHost = host;
    m_livePageNo = pageNo;
    host->showChoiceControl(std::static_pointer_cast<JXFolivoAnnotationWidgetChoice>(shared_from_this()), pageNo);
}

void JXFolivoAnnotationWidgetChoice::resignViews(JXEditorHost *host)
{
    // A null host closes the control wherever it is; a host that is not showing it changes
    // nothing.
    if (!m_liveHost || (host && host != m_liveHost))
        return;
    // Cleared before the host is called, so a second resignViews() during the removal returns at
    // once.
    JXEditorHost *live = std::exchange(m_liveHost, nullptr);
    live->removeChoiceControl(this);
}
