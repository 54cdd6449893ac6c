/*
 * Draws check boxes, radio buttons and push buttons and keeps that look in step with the stored
 * annotation entries. Setters change MK or a member, and a redraw then runs through update(),
 * which makes the content, and setup(), which writes AP, AS, MK, F and Rect back together. Check
 * boxes and radio buttons are content text built from fixed art; a push button is painted to a
 * one-page PDF, parsed back and installed as the appearance. Colours live in MK, not in members,
 * so MK must be written before a redraw reads it. A look loaded from the file blocks the redraw of
 * check boxes and radio buttons until it is dropped.
 */
#include "KVPDFAnnotationWidgetButton.h"

#include "KVColor.h"
#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFFieldAppearance.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFOperandText.h"
#include "KVPDFPage.h"
#include "KVPDFValueHelpers.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <cmath>

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;
using Entries = std::vector<std::pair<QByteArray, KVPDFObjectPtr>>;

// A hostile file can make any read raise; a key that cannot be read counts as absent.
KVPDFObjectPtr buttonEntry(const KVPDFObjectPtr &dictionary, QByteArrayView key)
{
    return kvReadableEntry(dictionary, key, u"Button");
}

// Gives null when the entry is absent, unreadable or of another type. Callers nest these lookups
// (AA, then D) without a test in between, so a null dictionary has to count as one without the
// key.
Dictionary dictionaryFor(const KVPDFObjectPtr &dictionary, QByteArrayView key)
{
    return kv_cast<KVPDFObjectDictionary>(buttonEntry(dictionary, key));
}

// The states of an AP entry: the dictionary itself, or a stream's dictionary.
Dictionary statesOf(const KVPDFObjectPtr &entry)
{
    if (auto stream = kv_cast<KVPDFObjectStream>(entry))
        return stream->dictionary();
    return kv_cast<KVPDFObjectDictionary>(entry);
}

// The form dictionary is reached through the document the given dictionary belongs to. A
// dictionary that belongs to no document, or a null one, gives null, and the DR lookup in the
// constructor then ends with no resources.
Dictionary acroFormOf(const KVPDFObjectDictionary *dictionary)
{
    KVPDFDocument *document = dictionary ? kvpdf::documentOf(*dictionary) : nullptr;
    return document ? dictionaryFor(document->rootObject(), "AcroForm") : nullptr;
}

// The art is drawn in the unit square with y running from 0 down to -1.
const char kCheckBoxArt[] = "f\n0.05 w 4 M 0 j 0 J []0 d \n0.84277 -0.04297 m\n0.84277 -0.04297 0.04297 -0.04297 0.04297 -0.04297 c\n"
                            "0.04297 -0.04297 0.04297 -0.84277 0.04297 -0.84277 c\n0.04297 -0.84277 0.84277 -0.84277 0.84277 -0.84277 c\n"
                            "0.84277 -0.84277 0.84277 -0.04297 0.84277 -0.04297 c\nh\nS\n";
// A circle of four curves around (0.5, -0.5) with radius 0.45557. Half the 0.05 line width added
// gives 0.48057, so the stroke stays inside the unit square. It has no leading "f" as the box art
// has, because the dot below fills itself.
const char kRadioArt[] = "0.05 w 4 M 0 j 0 J []0 d \n0.95557 -0.5 m\n0.95557 -0.24805 0.75195 -0.04443 0.5 -0.04443 c\n"
                         "0.24805 -0.04443 0.04443 -0.24805 0.04443 -0.5 c\n0.04443 -0.75195 0.24805 -0.95557 0.5 -0.95557 c\n"
                         "0.75195 -0.95557 0.95557 -0.75195 0.95557 -0.5 c\nh\nS\n";
// Radius 0.25 around the same centre, so the dot is half as wide as the square. Its own "f" ends
// the path before the ring is drawn.
const char kRadioDot[] = "0.75 -0.5 m\n0.75 -0.36182 0.63818 -0.25 0.5 -0.25 c\n0.36182 -0.25 0.25 -0.36182 0.25 -0.5 c\n"
                         "0.25 -0.63818 0.36182 -0.75 0.5 -0.75 c\n0.63818 -0.75 0.75 -0.63818 0.75 -0.5 c\nh\nf";
// Ends without a painting operator: the box art's leading "f" fills it.
const char kCheckMark[] =
    "0.9502 -0.96338 m\n0.84229 -0.84326 0.74219 -0.72021 0.64795 -0.5918 c\n0.55469 -0.46387 0.46826 -0.33252 0.38916 -0.19727 c\n"
    "0.38379 -0.1875 0.37598 -0.17383 0.36719 -0.15576 c\n0.34082 -0.10156 0.30176 -0.07471 0.25244 -0.07471 c\n"
    "0.23096 -0.07471 0.21338 -0.07764 0.2002 -0.08447 c\n0.18652 -0.09033 0.17383 -0.10059 0.16211 -0.1167 c\n"
    "0.15283 -0.12988 0.14307 -0.14697 0.13525 -0.16797 c\n0.12744 -0.18994 0.11719 -0.22119 0.10645 -0.2627 c\n"
    "0.10547 -0.26514 0.104 -0.26807 0.10352 -0.27197 c\n0.09033 -0.31787 0.08447 -0.34668 0.08447 -0.3584 c\n"
    "0.08447 -0.38184 0.09814 -0.40381 0.12549 -0.42334 c\n0.15332 -0.44336 0.18066 -0.45313 0.20752 -0.45313 c\n"
    "0.21631 -0.45313 0.22314 -0.45068 0.22852 -0.4458 c\n0.23438 -0.43994 0.24023 -0.42871 0.24756 -0.41211 c\n"
    "0.25195 -0.40137 0.25684 -0.3877 0.2627 -0.36963 c\n0.27734 -0.32959 0.28906 -0.31006 0.29834 -0.31006 c\n"
    "0.30615 -0.31006 0.33936 -0.35547 0.39648 -0.44629 c\n0.45117 -0.53271 0.49902 -0.60547 0.53809 -0.66455 c\n"
    "0.59326 -0.74707 0.63525 -0.80615 0.66406 -0.84326 c\n0.69238 -0.87939 0.71875 -0.90771 0.7417 -0.92676 c\n"
    "0.7627 -0.94385 0.78857 -0.95703 0.81982 -0.96631 c\n0.85156 -0.9751 0.89209 -0.98242 0.94141 -0.98535 c\n"
    "0.94141 -0.98535 0.9502 -0.96338 0.9502 -0.96338 c\n";

QByteArray number(double value) { return kvpdf::operandText(value); }

// r g b of a colour in device RGB; a missing colour gives 0 0 0.
QByteArray components(const std::optional<KVColor> &color)
{
    float r = 0, g = 0, b = 0;
    if (color && color->isValid()) {
        const QColor rgb = color->toQColor();
        r = float(rgb.redF());
        g = float(rgb.greenF());
        b = float(rgb.blueF());
    }
    return number(r) + ' ' + number(g) + ' ' + number(b);
}

// Builds one state as content text: background, matrix, mark when checked, then outline. The mark
// is filled in the text colour and the outline stroked in the border colour; the order matters
// because each part relies on the colours set just before it.
QByteArray stateStream(QSizeF size, bool checked, const KVPDFAnnotationWidgetButton::Colors &colors, const char *mark,
                       const char *box)
{
    // The rectangle is in points, so it has to come before the matrix that maps the unit square
    // onto the button. Without a valid fill it is left out, and the 0 0 0 that components() gives
    // for the missing fill paints nothing, since the text colour replaces it first.
    const QByteArray background = colors.fill && colors.fill->isValid()
                                      ? "0.000000 0.000000 " + number(size.width()) + ' ' + number(size.height()) + " re f"
                                      : QByteArray();
    const QByteArray text = components(colors.text);
    return components(colors.fill) + " rg " + background + ' ' + KVPDFAnnotationWidgetButton::ctmUsingSize(size) + ' ' + text
           + " rg " + text + " RG " + (checked ? QByteArray(mark) : QByteArray()) + ' ' + components(colors.border) + " RG "
           + QByteArray(box);
}

// Wraps content in a form XObject. The box is that of the upright button; a turn adds the Matrix
// that brings it round to the Rect, and a turn of 0 leaves Matrix out, which the PDF standard
// reads as the identity.
std::shared_ptr<KVPDFObjectStream> formStream(const QByteArray &data, const QRectF &bbox, int turn)
{
    auto stream = KVPDFObjectStream::streamByDeflatingData(data);
    const Dictionary &dictionary = stream->dictionary();
    dictionary->setObject("BBox", KVPDFAnnotation::arrayForRect(bbox));
    if (turn != 0)
        dictionary->setObject("Matrix",
                              KVPDFAnnotation::arrayForTransform(kvpdf::fieldappearance::turnedFormMatrix(turn, bbox.size())));
    dictionary->setObject("Type", KVPDFObjectName::nameWithBytes("XObject"));
    dictionary->setObject("Subtype", KVPDFObjectName::nameWithBytes("Form"));
    dictionary->setObject("FormType", KVPDFObjectInteger::integerWithLongLong(1));
    return stream;
}

using kvpdf::textOf;
}

// ---- Creation and loading ----------------------------------------------------------------

KVPDFAnnotationWidgetButton::KVPDFAnnotationWidgetButton()
{
    // A new button starts with these two entries alone; the first setup() replaces both and adds
    // Rect, AP, AS, MK and F.
    storeEntries({
        {"Type", KVPDFObjectName::nameWithBytes("Annot")},
        {"Subtype", KVPDFObjectName::nameWithBytes("Widget")},
    });
    setFieldType("Btn");
}

// The base constructor has already moved the field-level entries out of the widget's dictionary.
// What is read here (DR, MK, AP) are entries it leaves in place.
KVPDFAnnotationWidgetButton::KVPDFAnnotationWidgetButton(const Dictionary &dictionary, KVPDFPage *page)
    : KVPDFAnnotationWidget(dictionary, page)
{
    const Dictionary &widget = annotDict();
    if (!widget)
        return;
    // With a Parent, the widget's own DR is not consulted. Whichever of the two was asked, a
    // missing DR falls back to the one of the document's form.
    Dictionary resources = parent() ? dictionaryFor(parent(), "DR") : dictionaryFor(widget, "DR");
    if (!resources)
        resources = dictionaryFor(acroFormOf(widget.get()), "DR");
    setResources(resources);

    if (auto mk = dictionaryFor(widget, "MK"))
        if (auto caption = kv_cast<KVPDFObjectString>(buttonEntry(mk, "CA")))
            m_title = caption->stringValue();

    Dictionary appearances = dictionaryFor(widget, "AP");
    if (Dictionary states = statesOf(buttonEntry(appearances, "N")))
        for (const QByteArray &key : states->keys())
            if (key != "Off") {
                // The first state name other than Off becomes the export value: an N with the keys
                // Off and Yes gives "Yes". Further names are ignored.
                m_exportValue = QString::fromUtf8(key);
                break;
            }
    // A loaded appearance stays until a setter changes what it shows.
    m_keepsFileAppearance = appearances != nullptr;
}

KVPDFAnnotationWidgetButton::~KVPDFAnnotationWidgetButton() = default;

namespace {
// Shared by checkbox() and radio(). The order counts: setExportValue() draws the button, so the
// page, kind, name and value have to be in place before it.
std::shared_ptr<KVPDFAnnotationWidgetButton> newStateButton(std::shared_ptr<KVPDFAnnotationWidgetButton> button, const QString &name,
                                                            const QString &exportValue, KVPDFPage *page, bool radio)
{
    if (page)
        button->setPage(page->weak_from_this());
    // Has to precede the drawing, because buttonType() reads this flag to choose between box and
    // circle.
    if (radio)
        button->setRadioButton(true);
    button->setFieldName(name);
    // A new button starts unchecked: setup() compares this value with the export value and writes
    // AS Off.
    button->setValue(KVPDFObjectName::nameWithBytes("Off"));
    // This call makes the first appearance. With an empty export value update() returns before
    // drawing, and the button has no states yet.
    button->setExportValue(exportValue);
    return button;
}
}

std::shared_ptr<KVPDFAnnotationWidgetButton> KVPDFAnnotationWidgetButton::checkbox(const QString &name, const QString &exportValue,
                                                                                   KVPDFPage *page)
{
    return newStateButton(std::shared_ptr<KVPDFAnnotationWidgetButton>(new KVPDFAnnotationWidgetButton()), name, exportValue, page,
                          false);
}

std::shared_ptr<KVPDFAnnotationWidgetButton> KVPDFAnnotationWidgetButton::radio(const QString &name, const QString &exportValue,
                                                                                KVPDFPage *page)
{
    return newStateButton(std::shared_ptr<KVPDFAnnotationWidgetButton>(new KVPDFAnnotationWidgetButton()), name, exportValue, page,
                          true);
}

// The radio flag wins when both it and the push button flag are set; with neither, the button is a
// check box.
int KVPDFAnnotationWidgetButton::buttonType() const
{
    if (radioButton())
        return ButtonRadio;
    return pushButton() ? ButtonPush : ButtonCheck;
}

// ---- Streams and colours -----------------------------------------------------------------

void KVPDFAnnotationWidgetButton::setOnStream(const std::shared_ptr<KVPDFObjectStream> &stream) { m_onStream = stream; }

// Like setOnStream(), this replaces the kept stream alone; the AP entry is not touched, and the
// next setup() overwrites both streams.
void KVPDFAnnotationWidgetButton::setOffStream(const std::shared_ptr<KVPDFObjectStream> &stream) { m_offStream = stream; }

// Read from MK at each call, so a colour written with writeMKEntry() is seen at once by
// currentColors(). No BC means no border colour, which is not the same as black.
std::optional<KVColor> KVPDFAnnotationWidgetButton::borderColor() const
{
    auto mk = dictionaryFor(annotDict(), "MK");
    return mk ? colorFromArray(buttonEntry(mk, "BC")) : std::nullopt;
}

// The mark and the title share the border colour, and are black when there is none. Changing the
// border colour therefore recolours them too.
KVColor KVPDFAnnotationWidgetButton::textColor() const
{
    const std::optional<KVColor> border = borderColor();
    return border ? *border : KVColor::rgb(0, 0, 0);
}

KVPDFAnnotationWidgetButton::Colors KVPDFAnnotationWidgetButton::currentColors() const
{
    return {borderColor(), fillColor(), textColor()};
}

// Has to run before rebuild() wherever a check box or radio button must change its look: update()
// returns early while m_keepsFileAppearance is set. The resources go as well, since they belong to
// the look being given up.
void KVPDFAnnotationWidgetButton::dropLoadedAppearance()
{
    m_keepsFileAppearance = false;
    setAppearance(nullptr);
    setResources(nullptr);
}

void KVPDFAnnotationWidgetButton::rebuild(const Colors &colors)
{
    update(m_exportValue, rect(), colors);
}

void KVPDFAnnotationWidgetButton::setFillColor(const std::optional<KVColor> &color)
{
    // The key is written or removed here, before currentColors() reads MK back. Removal cannot be
    // left to setup(), which adds the colours it is given but takes none away. An invalid colour
    // counts as none.
    writeMKEntry("BG", color && color->isValid() ? kvpdf::fieldappearance::rgbArray(*color) : nullptr);
    dropLoadedAppearance();
    rebuild(currentColors());
}

void KVPDFAnnotationWidgetButton::setBorderColor(const std::optional<KVColor> &color)
{
    // As for BG, this comes before the redraw; the text colour follows from it as well.
    writeMKEntry("BC", color && color->isValid() ? kvpdf::fieldappearance::rgbArray(*color) : nullptr);
    dropLoadedAppearance();
    rebuild(currentColors());
}

// V is not changed with the name. When V is "Yes" and the export value becomes "A", the two no
// longer match, and setup() writes AS Off.
void KVPDFAnnotationWidgetButton::setExportValue(const QString &exportValue)
{
    m_exportValue = exportValue;
    dropLoadedAppearance();
    rebuild(currentColors());
}

// Does not drop a loaded appearance: on a check box or radio button from a file CA changes and the
// look stays, while a push button is drawn again in any case.
void KVPDFAnnotationWidgetButton::setTitle(const QString &title)
{
    m_title = title;
    auto caption = KVPDFObjectString::stringWithString(title);
    if (annotDict())
        caption->setContext(annotDict()->context());
    writeMKEntry("CA", caption);
    rebuild(currentColors());
}

void KVPDFAnnotationWidgetButton::setSize(QSizeF size)
{
    // An unchanged size must not cost the button the look it was loaded with.
    if (size == this->size())
        return;
    KVPDFAnnotationWidget::setSize(size);
    dropLoadedAppearance();
    rebuild(currentColors());
}

// Moves the button without redrawing it. The base setSize() is named on purpose: this class's own
// would drop the loaded appearance and rebuild it.
void KVPDFAnnotationWidgetButton::placeTurnedWithPage(const QTransform & /*turn*/, const QRectF &rect)
{
    setLocation(rect.topLeft());
    KVPDFAnnotationWidget::setSize(rect.size());
    // The cached PDF was made for the old rectangle.
    m_lastPDFData.clear();
}

// ---- Appearance --------------------------------------------------------------------------

QByteArray KVPDFAnnotationWidgetButton::ctmUsingSize(QSizeF size)
{
    // Fits the unit square into the smaller side and centres it. The negative y scale turns the
    // art, which runs from 0 to -1, upright. For a size of 30 by 20, s is 20 and the shifts are 5
    // and 0, so the art's centre (0.5, -0.5) lands on (15, 10), the centre of the button.
    const double w = size.width();
    const double h = size.height();
    const double s = float(w) < h ? w : h;
    return number(s) + " 0 0 -" + number(s) + ' ' + number((w - s) / 2) + ' ' + number((h - s) / 2) + " cm";
}

QByteArray KVPDFAnnotationWidgetButton::checkboxOfSize(QSizeF size, bool checked, const Colors &colors)
{
    return stateStream(size, checked, colors, kCheckMark, kCheckBoxArt);
}

QByteArray KVPDFAnnotationWidgetButton::radioOfSize(QSizeF size, bool checked, const Colors &colors)
{
    return stateStream(size, checked, colors, kRadioDot, kRadioArt);
}

// Decides whether to draw, makes the content for the button's kind and passes it to setup(). A
// check box or radio button is skipped without an export value or while it keeps its file's look;
// a push button passes both tests.
void KVPDFAnnotationWidgetButton::update(const QString &onName, const QRectF &frame, const Colors &colors)
{
    const int type = buttonType();
    // A push button has no states to name: it is drawn all the same.
    if (onName.isEmpty() && type != ButtonPush)
        return;
    if (m_keepsFileAppearance && type != ButtonPush) {
        m_lastPDFData.clear();
        return;
    }
    QByteArray onData, offData;
    bool placed = false;
    // Drawn as the button reads upright; MK R turns it onto the Rect.
    const QSizeF upright = kvpdf::fieldappearance::turnedFormSize(appearanceTurn(), frame.size());
    if (type == ButtonCheck) {
        onData = checkboxOfSize(upright, true, colors);
        offData = checkboxOfSize(upright, false, colors);
    } else if (type == ButtonRadio) {
        onData = radioOfSize(upright, true, colors);
        offData = radioOfSize(upright, false, colors);
    } else {
        // A push button looks the same in both states, so one content serves for both. The call
        // also has a side effect: on success the finished rendering is already installed as AP
        // when it returns.
        onData = offData = submitOfSize(upright, colors);
        // Content only comes back once the rendering was installed as AP, fonts and all.
        placed = !onData.isEmpty();
    }
    setup(offData, onData, onName, frame, colors, placed);
    m_lastPDFData.clear();
}

// Writes the new look into the stored entries. Everything taken from the old entries (AP, MK, F)
// is read before storeEntries() puts the new list in their place.
void KVPDFAnnotationWidgetButton::setup(const QByteArray &offData, const QByteArray &onData, const QString &onName,
                                        const QRectF &frame, const Colors &colors, bool keepPlacedAppearance)
{
    const int turn = appearanceTurn();
    const QRectF box(QPointF(0, 0), kvpdf::fieldappearance::turnedFormSize(turn, frame.size()));
    m_onStream = formStream(onData, box, turn);
    m_offStream = formStream(offData, box, turn);
    const QByteArray on = onName.toUtf8();
    auto states = KVPDFObjectDictionary::dictionaryWithDictionary({{"Off", KVPDFObjectReference::referenceWithObject(m_offStream)}});
    // An export value that is empty or "Off" gives no second state: Off would otherwise name both
    // streams.
    if (!on.isEmpty() && on != "Off")
        states->setValue({{on, KVPDFObjectReference::referenceWithObject(m_onStream)},
                          {"Off", KVPDFObjectReference::referenceWithObject(m_offStream)}});
    KVPDFObjectPtr appearances = KVPDFObjectDictionary::dictionaryWithDictionary({{"N", states}});
    // Its content names the rendering's fonts and colour spaces, which only the placed form
    // carries: the bare stream drew a push button as a filled box.
    if (KVPDFObjectPtr placed = keepPlacedAppearance ? buttonEntry(annotDict(), "AP") : nullptr)
        appearances = placed;

    // The changes go into a copy, because an MK read from a file can also serve other widgets.
    Dictionary old = dictionaryFor(annotDict(), "MK");
    auto mk = old ? kv_cast<KVPDFObjectDictionary>(old->copy()) : std::make_shared<KVPDFObjectDictionary>();
    // Colours are only added or replaced here. A missing one leaves the key as it stands, which is
    // why the setters remove BC or BG themselves beforehand.
    if (colors.border && colors.border->isValid())
        mk->setObject("BC", kvpdf::fieldappearance::rgbArray(*colors.border));
    if (colors.fill && colors.fill->isValid())
        mk->setObject("BG", kvpdf::fieldappearance::rgbArray(*colors.fill));
    if (isSubmitButton()) {
        // The title is stored as it is. When it is empty CA is an empty string; the word "Submit"
        // that draw() shows then is not saved.
        auto caption = KVPDFObjectString::stringWithString(m_title);
        if (annotDict())
            caption->setContext(annotDict()->context());
        mk->setObject("CA", caption);
    }

    // The button is on only when V equals its export value. In a radio group with V "A", the
    // button exporting "A" gets AS A and the one exporting "B" gets Off. An empty V is Off too.
    const QString current = textOf(value());
    const QByteArray state = !current.isEmpty() && current == onName ? on : QByteArrayLiteral("Off");

    // Whatever else F says (hidden, locked, no view) is the user's; a field must print.
    int64_t flags = 0;
    // A missing F, or one that is no integer, starts from 0.
    if (KVPDFObjectPtr f = buttonEntry(annotDict(), "F"); f && f->objectType() == KVPDFObject::TypeInteger)
        flags = f->longLongValue();
    // FlagPrint is a bit position counted from 1, as the PDF standard counts flags, hence the
    // shift by one less.
    flags |= int64_t(1) << (FlagPrint - 1);

    // Works on a copy of the list. The keys about to be written are taken out first, so that none
    // appears twice; the other entries, such as actions, carry over.
    Entries values = entries();
    static const QByteArray replaced[] = {"AS", "F", "MK", "Rect", "AP", "Type", "Subtype"};
    std::erase_if(values, [](const auto &entry) {
        return std::find(std::begin(replaced), std::end(replaced), entry.first) != std::end(replaced);
    });
    resetAppearance(values);
    values.emplace_back("AS", KVPDFObjectName::nameWithBytes(state));
    values.emplace_back("F", KVPDFObjectInteger::integerWithLongLong(flags));
    values.emplace_back("MK", mk);
    values.emplace_back("Rect", arrayForRect(frame));
    values.emplace_back("AP", appearances);
    values.emplace_back("Type", KVPDFObjectName::nameWithBytes("Annot"));
    values.emplace_back("Subtype", KVPDFObjectName::nameWithBytes("Widget"));
    storeEntries(std::move(values));
}

// Paints the button to a PDF, reads that back and installs it, returning the content. This is more
// than a query: AP, m_subs and m_renderedContent change. An empty result means nothing was
// installed. MK must already hold the wanted colours, since draw() takes them from there and not
// from the arguments.
QByteArray KVPDFAnnotationWidgetButton::submitOfSize(QSizeF size, const Colors &colors)
{
    (void)size;   // the renderer draws at the widget's size
    (void)colors; // and in the colours MK holds
    const QByteArray data = KVFolivoImprintRenderer::pdfDataForImprint(*this, false);
    if (data.isEmpty())
        return QByteArray();
    KVPDFOpenResult result = KVPDFOpenOK;
    std::shared_ptr<KVPDFDocument> rendering = KVPDFDocument::documentWithData(data, &result);
    if (!rendering || result != KVPDFOpenOK || !update(*rendering))
        return QByteArray();
    return m_renderedContent;
}

bool KVPDFAnnotationWidgetButton::update(KVPDFDocument &rendering)
{
    // The rendering is read completely before the button is touched, so a failure leaves AP and
    // the members as they were.
    std::optional<kvpdf::fieldappearance::Rendering> read = kvpdf::fieldappearance::fromRendering(rendering, "FVFont");
    if (!read) {
        kvLog(QStringLiteral("Button %1: the rendering cannot be read; its appearance stays").arg(fieldName()));
        return false;
    }
    installPlacedAppearance(*read);
    m_subs = read->subobjects;
    m_renderedContent = read->content;
    m_updatedOnce = true;
    return true;
}

// Paints in points from the origin, at the size the button has when upright. Both the title and
// the colours come from the button's current state.
void KVPDFAnnotationWidgetButton::draw(QPainter &painter, bool pressed) const
{
    const QRectF box = QRectF(QPointF(0, 0), kvpdf::fieldappearance::turnedFormSize(appearanceTurn(), size())).normalized();
    QPainterPath path;
    // The stroke is centred on the outline: half a point in keeps all of it on the page.
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const std::optional<KVColor> border = borderColor();
    // A pressed button is filled in its border colour; without a border colour the pressed face
    // stays unfilled.
    const std::optional<KVColor> fill = pressed ? border : fillColor();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill && fill->isValid())
        painter.fillPath(path, fill->toQColor());
    // The outline is drawn even without a border colour, in black.
    QPen pen(border && border->isValid() ? border->toQColor() : QColor(Qt::black), 1);
    // Joined as PDF joins by default (mitred, limit 10): Qt's pen bevels, and writes so into the
    // look made from this drawing.
    pen.setJoinStyle(Qt::SvgMiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
    // Set after the stroke: the clip runs along the middle of the outline and would cut off its
    // outer half. From here on it keeps a long title inside the button.
    painter.setClipPath(path);
    QFont font(QStringLiteral("DejaVu Sans"));
    // The size is fixed and does not follow the box, so a title too wide for the button is cut by
    // the clip.
    font.setPointSizeF(12);
    painter.setFont(font);
    painter.setPen(textColor().toQColor());
    painter.drawText(box, Qt::AlignCenter, m_title.isEmpty() ? QStringLiteral("Submit") : m_title);
    painter.restore();
}

QByteArray KVFolivoImprintRenderer::pdfDataForImprint(const KVPDFAnnotationWidgetButton &button, bool pressed)
{
    // Qt needs a GUI application to draw text with fonts. The empty result makes submitOfSize()
    // give up before it parses anything.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        kvLog(QStringLiteral("Push buttons are drawn only in a GUI application"));
        return QByteArray();
    }
    // Drawn as the button reads upright: the placed form turns it onto the Rect.
    const QSizeF size = kvpdf::fieldappearance::turnedFormSize(button.appearanceTurn(), button.size());
    // Written as a negated test so that a size that is not a number is refused along with zero and
    // negative ones.
    if (!(size.width() > 0 && size.height() > 0))
        return QByteArray();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter first and then the writer, so that the PDF is complete
        // before the buffer is read.
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one painter unit is one point, so the sizes in draw() need no
        // scaling.
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Folivo"));
        // ExactMatch keeps Qt from replacing the size by a standard page size close to it.
        writer.setPageSize(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        QPainter painter(&writer);
        button.draw(painter, pressed);
    }
    return buffer.data();
}

// ---- State and actions -------------------------------------------------------------------

bool KVPDFAnnotationWidgetButton::toggleState()
{
    const Dictionary &widget = annotDict();
    // The appearance held in memory comes before the AP entry. Only when both are missing are the
    // states drawn below, and never for a push button.
    Dictionary appearances = appearance() ? appearance() : dictionaryFor(widget, "AP");
    if (!appearances && buttonType() != ButtonPush && widget) {
        // A file that leaves drawing to the reader (NeedAppearances): the states are drawn
        // now, on the state the file names when it is not Off, else on the usual "Yes".
        if (m_exportValue.isEmpty()) {
            // V is asked before AS. With V Off and AS "A", V is passed over and the states become
            // "A" and Off.
            for (const KVPDFObjectPtr &named : {value(), buttonEntry(widget, "AS")})
                if (const QString text = textOf(named); !text.isEmpty() && text != QLatin1String("Off")) {
                    m_exportValue = text;
                    break;
                }
            if (m_exportValue.isEmpty())
                m_exportValue = QStringLiteral("Yes");
        }
        // Needed for rebuild() to draw at all: it lifts the hold on the file's look that update()
        // checks.
        dropLoadedAppearance();
        rebuild(currentColors());
        appearances = dictionaryFor(widget, "AP");
    }
    // Two states are needed to toggle. When N has fewer, the pressed states in D supply the names;
    // when D has fewer too, nothing changes and the result is false.
    Dictionary states = statesOf(buttonEntry(appearances, "N"));
    if (!states || states->count() < 2)
        states = statesOf(buttonEntry(appearances, "D"));
    if (!states || states->count() < 2)
        return false;
    const std::vector<QByteArray> keys = states->keys();
    auto as = kv_cast<KVPDFObjectName>(buttonEntry(widget, "AS"));
    // Switches between the first two names. With the keys Off and Yes, AS Off gives Yes and AS Yes
    // gives Off. A missing AS, or one naming a third state, gives the first key.
    const QByteArray next = as && as->bytes() == keys[0] ? keys[1] : keys[0];

    Entries values = entries();
    std::erase_if(values, [](const auto &entry) { return entry.first == "AS"; });
    values.emplace_back("AS", KVPDFObjectName::nameWithBytes(next));
    Entries none;
    // An empty list is passed, so whatever resetAppearance() does to its argument cannot reach
    // `values`, which still holds the AP with the states.
    resetAppearance(none);
    storeEntries(std::move(values));
    // V has to follow AS: setup() derives AS from V, so a later redraw would otherwise undo the
    // toggle.
    setValue(KVPDFObjectName::nameWithBytes(next));
    m_lastPDFData.clear();
    return true;
}

// The activation action A comes first; only without it is the mouse-down action, D of the
// additional actions AA, used.
std::shared_ptr<KVPDFObjectDictionary> KVPDFAnnotationWidgetButton::action() const
{
    if (Dictionary a = dictionaryFor(annotDict(), "A"))
        return a;
    return dictionaryFor(dictionaryFor(annotDict(), "AA"), "D");
}

// These are the Flags of the action, as a submit action has them, not the annotation's F or the
// field's Ff. Missing or non-integer Flags read as 0.
int64_t KVPDFAnnotationWidgetButton::flags() const
{
    KVPDFObjectPtr value = buttonEntry(action(), "Flags");
    return value && value->objectType() == KVPDFObject::TypeInteger ? value->longLongValue() : 0;
}

// Gives a null string unless the action's S is SubmitForm and it has an F; an action of another
// kind is not looked into further.
QString KVPDFAnnotationWidgetButton::submitURLString() const
{
    Dictionary a = action();
    auto s = kv_cast<KVPDFObjectName>(buttonEntry(a, "S"));
    if (!s || s->bytes() != "SubmitForm" || !buttonEntry(a, "F"))
        return QString();
    return kvpdfSubmitURL(a);
}

// The action's F must be a file specification dictionary with FS URL; the address is the string
// under that dictionary's own F. An F given as a plain string has no FS, so it is logged and gives
// a null string.
QString kvpdfSubmitURL(const std::shared_ptr<KVPDFObjectDictionary> &action)
{
    KVPDFObjectPtr file = buttonEntry(action, "F");
    if (!file)
        return QString();
    auto spec = kv_cast<KVPDFObjectDictionary>(file);
    auto fs = kv_cast<KVPDFObjectName>(buttonEntry(spec, "FS"));
    if (!fs || fs->bytes() != "URL") {
        kvLog(QStringLiteral("SubmitForm does not have FS URL entry"));
        return QString();
    }
    auto url = kv_cast<KVPDFObjectString>(buttonEntry(spec, "F"));
    return url ? url->stringValue() : QString();
}

QByteArray KVPDFAnnotationWidgetButton::pdfDataForButton()
{
    // Kept until the look changes: update(), toggleState() and placeTurnedWithPage() clear it, and
    // other code that changes the look has to do the same. An empty result is not kept, so the
    // next call tries again.
    if (m_lastPDFData.isEmpty())
        m_lastPDFData = pdfDataForAppearance("N");
    return m_lastPDFData;
}

// ---- Saving and copies -------------------------------------------------------------------

std::shared_ptr<KVPDFObjectDictionary> KVPDFAnnotationWidgetButton::makeField() const
{
    // The base writes V Off for a button without a value. A button made in this session has no
    // field dictionary and keeps that entry; for one read from a file it is taken out again below.
    Dictionary field = KVPDFAnnotationWidget::makeField();
    field->setObject("FT", KVPDFObjectName::nameWithBytes("Btn"));
    // A button read without V keeps having none: saving an untouched form leaves it as it was.
    if (!value() && fieldDictionary())
        field->removeObjectForKey("V");
    return field;
}

// The base copy comes first, since the steps below adjust the entries it put into the target. A
// button never drawn here has no kept streams, and its copy stays as the base made it.
void KVPDFAnnotationWidgetButton::copyButtonInto(KVPDFAnnotationWidgetButton &target) const
{
    copyWidgetInto(target);
    target.m_exportValue = m_exportValue;
    target.m_title = m_title;
    target.m_keepsFileAppearance = m_keepsFileAppearance;
    // A copy of a button we drew shows our look, pressed look included.
    target.m_updatedOnce = m_updatedOnce;
    if (!m_onStream || !m_offStream)
        return;
    // The states as AP names them now: a turn of the look (a copy put on a page its file turns
    // otherwise) replaces AP's streams, not the ones kept when they were drawn, and a copy of
    // the copy built on those would stand on its side under the turned MK R.
    const Dictionary shownStates = statesOf(buttonEntry(dictionaryFor(annotDict(), "AP"), "N"));
    // Looks a state up in the current AP and falls back to the kept stream when AP has no stream
    // of that name.
    const auto shown = [&shownStates](QByteArrayView name, const std::shared_ptr<KVPDFObjectStream> &kept) {
        auto stream = shownStates ? kv_cast<KVPDFObjectStream>(buttonEntry(shownStates, name)) : nullptr;
        return stream ? stream : kept;
    };
    // The copy's AP names streams of its own, so a change to one button's look leaves the
    // other's alone.
    target.m_onStream = kv_cast<KVPDFObjectStream>(shown(m_exportValue.toUtf8(), m_onStream)->copy());
    target.m_offStream = kv_cast<KVPDFObjectStream>(shown("Off", m_offStream)->copy());
    // While this button holds an appearance in memory, the target's AP entry is left as the base
    // copy made it.
    if (!target.m_onStream || !target.m_offStream || appearance())
        return;
    auto states = KVPDFObjectDictionary::dictionaryWithDictionary({
        {m_exportValue.toUtf8(), KVPDFObjectReference::referenceWithObject(target.m_onStream)},
        {"Off", KVPDFObjectReference::referenceWithObject(target.m_offStream)},
    });
    // The old AP is removed before the new one is added, so the list holds the key once.
    Entries values = target.entries();
    std::erase_if(values, [](const auto &entry) { return entry.first == "AP"; });
    values.emplace_back("AP", KVPDFObjectDictionary::dictionaryWithDictionary({{"N", states}}));
    target.storeEntries(std::move(values));
}

std::shared_ptr<KVPDFImprint> KVPDFAnnotationWidgetButton::copy() const
{
    // The default constructor sets the field type Btn, so the copy is a button even before its
    // members are filled.
    std::shared_ptr<KVPDFAnnotationWidgetButton> button(new KVPDFAnnotationWidgetButton());
    copyButtonInto(*button);
    return button;
}
