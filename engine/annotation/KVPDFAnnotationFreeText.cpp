/*
 * Turns a free-text annotation's entries into fields, writes changed fields back, and rebuilds the
 * box's normal appearance from a separate rendering document. The constructor reads the entries;
 * after that a setter changes its field first and then stores the matching entry through write().
 * The font and border colour share DA, and the text colour sits in DS beside the font, so changing
 * one of them rewrites the whole string from the fields. Drawing is a step of its own: update()
 * takes over an edit, refreshes DA and DS, reads the rendering and hands its content to
 * updateAppearance(), which stores the new AP. A change of border style discards the stored look,
 * so update() has to follow it.
 */
#include "KVPDFAnnotationFreeText.h"

#include "KVPDFAnnotationEdits.h"
#include "KVNumbers.h"
#include "KVPDFAnnotationShape.h"
#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFFieldAppearance.h"
#include "KVPDFFont.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDate.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFServices.h"

#include <array>
#include <cmath>

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;
using Entries = std::vector<std::pair<QByteArray, KVPDFObjectPtr>>;

const QByteArray kFontResource = QByteArrayLiteral("FVFont");

KVPDFObjectPtr freeTextEntry(const Dictionary &dictionary, QByteArrayView key) { return kvReadableEntry(dictionary, key, u"FreeText"); }

QString freeTextOf(const Dictionary &dictionary, QByteArrayView key) { return kvpdf::annotation::readText(dictionary, key, u"FreeText"); }

using kvpdf::annotation::textString;

// Reduces a colour to the three components that DA, DS and C are written with. Gray is repeated
// three times, CMYK is converted through QColor, and an invalid colour gives black. Alpha is
// dropped, so a caller that needs it must carry it over itself.
std::array<float, 3> rgbOf(const KVColor &color)
{
    const auto c = color.components();
    switch (color.space()) {
    case KVColor::Space::Gray: return {c[0], c[0], c[0]};
    case KVColor::Space::RGB: return {c[0], c[1], c[2]};
    case KVColor::Space::CMYK: {
        const QColor rgb = color.toQColor().toRgb();
        return {float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF())};
    }
    case KVColor::Space::Invalid: break;
    }
    return {0, 0, 0};
}

using kvpdf::annotation::withAlpha;

// A number read from `text` at `position`; nullopt when none starts there.
std::optional<double> numberAt(const QByteArray &text, qsizetype position)
{
    // The bounds are checked first because callers pass positions just past a blank, which can be
    // the end of the text.
    if (position < 0 || position >= text.size())
        return std::nullopt;
    return kvParseDouble(text.constData() + position, text.constData() + text.size());
}

// A name as written in content ("#20" and the like decoded).
QString decodedName(const QByteArray &written)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < written.size(); ++i) {
        // Both hex digits must lie inside the name. "A#20B" becomes "A B", whereas a cut-off "A#2"
        // keeps its characters as they are.
        if (written[i] == '#' && i + 2 < written.size() && std::isxdigit(uchar(written[i + 1]))
            && std::isxdigit(uchar(written[i + 2]))) {
            bool ok = false;
            const int value = written.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                bytes += char(value);
                i += 2;
                continue;
            }
        }
        bytes += written[i];
    }
    return QString::fromUtf8(bytes);
}

// The six characters that PDF syntax treats as white space, NUL among them.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

// Where operator `op` (with its leading blank) stands as a whole token, or -1.
qsizetype operatorAt(const QByteArray &text, const QByteArray &op)
{
    // A hit counts only when the text ends or a blank follows. Searching "0 gs 1 g" for " g"
    // passes over the one in "gs" and returns the last one. The blank at the front of the operator
    // likewise keeps " g" from matching inside "rg".
    for (qsizetype from = 0;;) {
        const qsizetype at = text.indexOf(op, from);
        if (at < 0)
            return -1;
        const qsizetype end = at + op.size();
        if (end == text.size() || isBlank(text[end]))
            return at;
        from = at + 1;
    }
}

QByteArray hexByte(float component)
{
    // The fraction is cut off, not rounded: 0.5 gives 127 and so "7f". Components outside 0 to 1
    // are clamped, and small values get a leading zero so that DS always has six digits.
    const int value = std::clamp(int(component * 255), 0, 255);
    return QByteArray::number(value, 16).rightJustified(2, '0');
}
}

// Starts from the service's default font and lets the entries override it field by field. An entry
// that is missing or of the wrong kind leaves its field at the default, so a damaged dictionary
// still gives a usable box.
KVPDFAnnotationFreeText::KVPDFAnnotationFreeText(const Dictionary &dictionary, KVPDFPage *page)
    : KVPDFAnnotation(dictionary, page)
{
    const Dictionary &own = annotDict();
    m_contents = freeTextOf(own, "Contents");
    m_fillColor = colorFromArray(freeTextEntry(own, "C"));

    const KVPDFDefaultFont font = KVPDFServices::defaultTextFont();
    m_fontName = font.name;
    m_fontSize = float(font.size);
    if (auto da = kv_cast<KVPDFObjectString>(freeTextEntry(own, "DA"))) {
        const DA parsed = parseDA(da->stringValue());
        m_borderColor = parsed.color;
        // Name and size are taken together. A DA without a font name therefore keeps the default
        // size too, though its colour is still used.
        if (!parsed.fontName.isEmpty()) {
            m_fontName = parsed.fontName;
            m_fontSize = parsed.fontSize;
        }
    }
    if (auto ds = kv_cast<KVPDFObjectString>(freeTextEntry(own, "DS"))) {
        const QByteArray text = ds->stringValue().toLatin1();
        const qsizetype hash = text.indexOf('#');
        qsizetype end = hash + 1;
        // Takes up to eight hex digits after the first '#'. Only the low 24 bits are used below,
        // so "#336699" gives 0.2, 0.4, 0.6. Without a '#', or with no digit behind it, ok stays
        // false and the text colour keeps its default.
        while (hash >= 0 && end < text.size() && std::isxdigit(uchar(text[end])) && end - hash <= 8)
            ++end;
        bool ok = false;
        const uint value = hash >= 0 ? text.mid(hash + 1, end - hash - 1).toUInt(&ok, 16) : 0;
        if (ok)
            m_textColor =
                KVColor::rgb(float((value >> 16) & 255) / 255, float((value >> 8) & 255) / 255, float(value & 255) / 255);
    }
    KVPDFObjectPtr opacity = freeTextEntry(own, "CA");
    if (!opacity) {
        // A look that fades itself keeps the alpha in its own form instead (updateAppearance).
        try {
            const std::shared_ptr<KVPDFObjectStream> look = appearanceStream("N");
            const KVPDFObjectPtr kept = look && look->dictionary() ? look->dictionary()->resolvedObjectForKey("CA") : nullptr;
            // The open range matches the one for which updateAppearance() fades the look and takes
            // CA out of the annotation. Without this step a half-transparent box would be read
            // back as opaque.
            if (kvIsNumber(kept) && kept->realValue() > 0 && kept->realValue() < 1)
                opacity = kept;
        } catch (const FolivoException &) {
            // A look that cannot be read gives no opacity.
        }
    }
    if (kvIsNumber(opacity) && std::isfinite(opacity->realValue()))
        m_alpha = std::clamp(float(opacity->realValue()), 0.0f, 1.0f);
    m_title = freeTextOf(own, "T");
    if (auto date = kv_cast<KVPDFObjectString>(freeTextEntry(own, "M")))
        m_modified = KVPDFObjectDate::dateFromPDFString(*date);
    m_name = freeTextOf(own, "NM");
    m_subject = freeTextOf(own, "Subj");
    const KVPDFObjectPtr quadding = freeTextEntry(own, "Q");
    // The value is clamped while still 64 bits wide, so a huge number can't wrap into the valid
    // range when it is narrowed to int.
    if (kvIsNumber(quadding))
        m_quadding = std::clamp(int(std::clamp<int64_t>(quadding->longLongValue(), 0, 2)), 0, 2);
    KVPDFAnnotationShape::extractStrokeFromBorderStyleDict(kv_cast<KVPDFObjectDictionary>(freeTextEntry(own, "BS")), nullptr,
                                                           &m_strokeWidth, &m_strokePattern);
}

// Builds the complete dictionary first, so that the constructor fills the fields from it just as
// for a box read from a document. The date and geometry are then set through the ordinary setters.
// The fill is reduced to RGB without its alpha, and an invalid fill colour leaves C out.
std::shared_ptr<KVPDFAnnotationFreeText> KVPDFAnnotationFreeText::annotationWithContents(const QString &contents,
                                                                                         const QRectF &rect, const QString &title,
                                                                                         KVPDFPage *page,
                                                                                         const std::optional<KVColor> &fillColor)
{
    std::vector<KVPDFObjectDictionary::Entry> entries{
        {"Type", KVPDFObjectName::nameWithBytes("Annot")},
        {"Subtype", KVPDFObjectName::nameWithBytes("FreeText")},
        {"Subj", textString(QStringLiteral("TextBox"), nullptr)},
        {"Contents", textString(contents, nullptr)},
        {"T", textString(title, nullptr)},
        {"CA", KVPDFObjectReal::realWithFloat(1.0f)},
    };
    if (fillColor && fillColor->isValid()) {
        const auto rgb = rgbOf(*fillColor);
        entries.emplace_back("C", arrayFromColor(KVColor::rgb(rgb[0], rgb[1], rgb[2])));
    }
    auto box =
        std::make_shared<KVPDFAnnotationFreeText>(KVPDFObjectDictionary::dictionaryWithDictionary(std::move(entries)), page);
    box->setModifiedNow();
    box->setLocation(rect.topLeft());
    box->setSize(rect.size());
    return box;
}

KVPDFAnnotationFreeText::~KVPDFAnnotationFreeText() = default;

QDateTime KVPDFAnnotationFreeText::modified()
{
    // A box without a readable date gets the current time once and keeps it, so repeated calls
    // agree. The dictionary isn't touched; only setModified() writes M.
    if (!m_modified)
        m_modified = QDateTime::currentDateTime();
    return *m_modified;
}

// The one path by which the setters reach the dictionary: copy the entries, apply the changes,
// store the result. With look set, the stored appearance is reset in the same batch, so the new
// entry is never stored beside a look drawn for the old one.
void KVPDFAnnotationFreeText::write(std::initializer_list<std::pair<QByteArray, KVPDFObjectPtr>> changes, bool look)
{
    kvpdf::annotation::Entries values = entries();
    kvpdf::annotation::apply(values, changes);
    if (look)
        resetAppearance(values);
    storeEntries(std::move(values));
}

void KVPDFAnnotationFreeText::setContents(const QString &contents)
{
    // Null means no change here. To empty the box a caller must pass an empty string that is not
    // null, as update() does.
    if (contents.isNull())
        return;
    m_contents = contents;
    write({{"Contents", textString(contents, nullptr)}});
}

void KVPDFAnnotationFreeText::setTitle(const QString &title)
{
    m_title = title;
    write({{"T", textString(title, annotDict())}});
}

void KVPDFAnnotationFreeText::setFillColor(const std::optional<KVColor> &color)
{
    if (color && color->isValid()) {
        const auto rgb = rgbOf(*color);
        // The field keeps the given alpha after the conversion to RGB. No colour, or an invalid
        // one, removes C instead.
        m_fillColor = KVColor::rgb(rgb[0], rgb[1], rgb[2], color->alpha());
        write({{"C", arrayFromColor(*m_fillColor)}});
    } else {
        m_fillColor.reset();
        write({{"C", nullptr}});
    }
}

void KVPDFAnnotationFreeText::setBorderColor(const std::optional<KVColor> &color)
{
    // The border colour has no entry of its own. It is written as the rg operator of DA, and the
    // constructor reads it back from there.
    m_borderColor = color && color->isValid() ? color : std::nullopt;
    updateDA();
}

void KVPDFAnnotationFreeText::setTextColor(const KVColor &color)
{
    m_textColor = color.isValid() ? color : KVColor::gray(0);
    updateDS();
}

void KVPDFAnnotationFreeText::setAlpha(float alpha)
{
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    // The fill's alpha follows the box's, so the two don't drift apart after a change of opacity.
    if (m_fillColor)
        m_fillColor = withAlpha(*m_fillColor, alpha);
    write({{"CA", KVPDFObjectReal::realWithFloat(alpha)}});
}

void KVPDFAnnotationFreeText::setModified(const QDateTime &date)
{
    m_modified = date;
    auto string = KVPDFObjectDate::dateWithDate(date);
    if (annotDict())
        string->setContext(annotDict()->context());
    write({{"M", string}});
}

void KVPDFAnnotationFreeText::setName(const QString &name)
{
    m_name = name;
    write({{"NM", textString(name, nullptr)}});
}

void KVPDFAnnotationFreeText::setSubject(const QString &subject)
{
    m_subject = subject;
    write({{"Subj", textString(subject, nullptr)}});
}

void KVPDFAnnotationFreeText::writeBorderStyle()
{
    // An empty dash pattern means a solid line (S), any other a dashed one (D). Passing true
    // resets the look, since a stored drawing would still show the old border.
    const QByteArray style = m_strokePattern.empty() ? QByteArrayLiteral("S") : QByteArrayLiteral("D");
    write({{"BS", KVPDFAnnotationShape::makeBorderStyleDict(style, m_strokeWidth, m_strokePattern)}}, true);
}

void KVPDFAnnotationFreeText::setStrokeWidth(float width)
{
    m_strokeWidth = width;
    writeBorderStyle();
}

void KVPDFAnnotationFreeText::setStrokePattern(const std::vector<double> &pattern)
{
    m_strokePattern.clear();
    // Stored at float precision so that the pattern in memory equals the one read back from BS.
    for (double length : pattern)
        m_strokePattern.push_back(double(float(length)));
    writeBorderStyle();
}

// ---- DA and DS ---------------------------------------------------------------------------

void KVPDFAnnotationFreeText::updateDA()
{
    // Without a font name or with size 0 no valid Tf can be written, so the DA already stored is
    // left alone. A border colour set in that state stays in the field only.
    if (m_fontName.isEmpty() || m_fontSize == 0)
        return;
    QByteArray da;
    // Without a border colour the rg operator is left out, and parseDA() then reports no colour.
    // Writing black here would lose the difference between no border colour and a black one.
    if (m_borderColor) {
        for (float component : rgbOf(*m_borderColor))
            da += kvFormatFixed(component, 3) + ' ';
        da += "rg ";
    }
    da += KVPDFObjectName::escapedName(m_fontName.toUtf8()) + ' ' + kvFormatFixed(m_fontSize, 2) + " Tf";
    write({{"DA", KVPDFObjectString::stringWithData(da)}});
}

void KVPDFAnnotationFreeText::updateDS()
{
    const auto rgb = rgbOf(m_textColor);
    const QString ds = QStringLiteral("font: ") + m_fontName + QStringLiteral(",sans-serif ")
                       + QString::fromLatin1(kvFormatFixed(m_fontSize, 2)) + QStringLiteral("pt; text-align:left; color:#")
                       + QString::fromLatin1(hexByte(rgb[0]) + hexByte(rgb[1]) + hexByte(rgb[2]));
    write({{"DS", textString(ds, nullptr)}});
}

// Finds the colour and font by locating their operators and reading backwards, since operands come
// before the operator in PDF content. What can't be read stays at the result's default, and the
// constructor then keeps its own values.
KVPDFAnnotationFreeText::DA KVPDFAnnotationFreeText::parseDA(const QString &daText)
{
    DA result;
    const QByteArray da = daText.toLatin1();
    struct Operator {
        QByteArray text;
        int operands;
    };
    for (const Operator &op : {Operator{" g", 1}, Operator{" rg", 3}, Operator{" k", 4}}) {
        const qsizetype at = operatorAt(da, op.text);
        if (at < 0)
            continue;
        std::vector<float> values(size_t(op.operands), 0.0f);
        qsizetype end = at;
        bool ok = true;
        // Walks left from the operator, filling the last operand first. For "1 0 0.5 rg" it reads
        // 0.5, then 0, then 1, and the result is in written order. end marks the blank behind the
        // operand being read; an empty or missing operand clears ok and no colour is set.
        for (int i = op.operands - 1; i >= 0 && ok; --i) {
            const qsizetype blank = end > 0 ? da.lastIndexOf(' ', end - 1) : -1;
            const std::optional<double> value = numberAt(da, blank + 1);
            ok = value && blank + 1 < end;
            if (ok)
                values[size_t(i)] = float(*value);
            end = blank;
        }
        if (ok) {
            if (op.operands == 1)
                result.color = KVColor::gray(values[0]);
            else if (op.operands == 3)
                result.color = KVColor::rgb(values[0], values[1], values[2]);
            else
                result.color = KVColor::cmyk(values[0], values[1], values[2], values[3]);
        }
        // The first operator found, in the order g, rg, k, settles the matter even if its operands
        // were bad; the others are not tried.
        break;
    }
    const qsizetype tf = operatorAt(da, " Tf");
    if (tf >= 0) {
        // The nearest slash before Tf starts the font name, so a name earlier in the string is
        // passed over. In "/F1 12 Tf" the name runs to the first blank and the size is read right
        // behind it; a missing or non-finite size becomes 0.
        const qsizetype slash = da.lastIndexOf('/', tf);
        if (slash >= 0) {
            qsizetype blank = slash + 1;
            while (blank < tf && !isBlank(da[blank]))
                ++blank;
            const QString name = decodedName(da.mid(slash + 1, blank - slash - 1));
            if (!name.isEmpty()) {
                result.fontName = KVPDFFont::regularName(name);
                result.fontSize = float(numberAt(da, blank + 1).value_or(0));
                if (!std::isfinite(result.fontSize))
                    result.fontSize = 0;
            }
        }
    }
    return result;
}

// ---- The appearance ----------------------------------------------------------------------

void KVPDFAnnotationFreeText::update(const Edit *edit)
{
    if (edit) {
        // Only a change of text renews the modification date; a new font or size alone doesn't. A
        // null text from the edit becomes an empty one, because setContents() ignores null.
        if (edit->text != m_contents) {
            setContents(edit->text.isNull() ? QString(QLatin1String("")) : edit->text);
            setModifiedNow();
        }
        if (!edit->fontName.isEmpty())
            m_fontName = edit->fontName;
        // A size of zero, below zero or not finite keeps the current one, which protects
        // updateDA() from having nothing to write.
        if (std::isfinite(edit->fontSize) && edit->fontSize > 0)
            m_fontSize = float(edit->fontSize);
    }
    // DA and DS are written before the rendering is looked at, so they hold the new font even when
    // one of the exits below leaves the look as it was.
    updateDA();
    updateDS();

    const std::shared_ptr<KVPDFDocument> &rendering = document();
    if (!rendering) {
        kvLog(QStringLiteral("Free-text box has no rendering; its appearance stays"));
        return;
    }
    std::optional<kvpdf::fieldappearance::Rendering> read = kvpdf::fieldappearance::fromRendering(*rendering, kFontResource);
    if (!read) {
        kvLog(QStringLiteral("Free-text box: the rendering cannot be read; its appearance stays"));
        return;
    }
    m_subs = read->subobjects;
    updateAppearance(read->content, read->mediaBox, read->resources, edit ? edit->quarterTurns : 0);
}

void KVPDFAnnotationFreeText::updateAppearance(const QByteArray &content, const QRectF &mediaBox, const Dictionary &resources,
                                               int quarterTurns)
{
    // This is the document the annotation's dictionary belongs to, used for its line ending. It
    // isn't document(), which update() reads the drawing from.
    KVPDFDocument *document = annotDict() ? kvpdf::documentOf(*annotDict()) : nullptr;
    const QByteArray eol = document ? document->EOL() : QByteArrayLiteral("\n");
    const QRectF box = rect();
    QByteArray data = "q 1 0 0 1 " + kvFormatFixed(box.x()) + ' ' + kvFormatFixed(box.y()) + " cm" + eol;
    // Brings any count into 0 to 3. The extra + 4 is needed because % keeps the sign in C++: -1
    // gives 3, and 5 gives 1.
    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    if (quarterTurns != 0 && mediaBox.isValid() && mediaBox.width() > 0 && mediaBox.height() > 0) {
        // Turned about the rendering's corner, then moved and scaled onto the box.
        QTransform turn;
        turn.rotate(90.0 * quarterTurns);
        turn = quarterTurnOf(turn);
        // Turning moves the drawing off the origin, so its new bounds are measured to shift it
        // back. A 200 by 100 rendering turned once covers x -100 to 0 and y 0 to 200; it is moved
        // right by 100, then scaled by 0.5 both ways for a 50 by 100 box.
        const QRectF turned = turn.mapRect(QRectF(QPointF(0, 0), mediaBox.size()));
        // QTransform applies the left factor first, so the order reads as it happens: corner to
        // origin, turn, shift back, scale. Swapping factors would misplace the drawing.
        const QTransform onto = QTransform::fromTranslate(-mediaBox.x(), -mediaBox.y()) * turn
                                * QTransform::fromTranslate(-turned.x(), -turned.y())
                                * QTransform::fromScale(box.width() / turned.width(), box.height() / turned.height());
        data += kvFormatFixed(onto.m11()) + ' ' + kvFormatFixed(onto.m12()) + ' ' + kvFormatFixed(onto.m21()) + ' '
                + kvFormatFixed(onto.m22()) + ' ' + kvFormatFixed(onto.dx()) + ' ' + kvFormatFixed(onto.dy()) + " cm" + eol;
    } else if (mediaBox.isValid() && box.width() > 0 && box.height() > 0 && mediaBox != QRectF(QPointF(0, 0), box.size())) {
        const double sx = box.width() / mediaBox.width();
        const double sy = box.height() / mediaBox.height();
        // The offset is scaled as well, because cm adds it after scaling. With a media box
        // starting at x 10 and sx 0.5 the offset is -5, which brings the corner to 0. A rendering
        // that already has the box's size at the origin needs no second cm.
        data += kvFormatFixed(sx) + " 0 0 " + kvFormatFixed(sy) + ' ' + kvFormatFixed(-mediaBox.x() * sx) + ' '
                + kvFormatFixed(-mediaBox.y() * sy) + " cm" + eol;
    }
    // The content keeps its line ends: a comment in it must not swallow what follows.
    data += content + eol + "Q" + eol;

    auto stream = KVPDFObjectStream::streamByDeflatingData(data);
    Dictionary formResources = resources ? resources : std::make_shared<KVPDFObjectDictionary>();
    // When resources were passed in, ProcSet is set on that very object, not on a copy.
    formResources->setObject("ProcSet", KVPDFObjectArray::arrayWithArray(
                                            {KVPDFObjectName::nameWithBytes("PDF"), KVPDFObjectName::nameWithBytes("Text")}));
    const Dictionary &dictionary = stream->dictionary();
    dictionary->setObject("BBox", arrayForRect(box));
    // The content is drawn at the box's place on the page, and Matrix shifts it back. For a box at
    // (100, 200), BBox starts there and Matrix moves that corner to the origin.
    dictionary->setObject("Matrix", arrayForTransform(QTransform::fromTranslate(-box.x(), -box.y())));
    dictionary->setObject("Type", KVPDFObjectName::nameWithBytes("XObject"));
    dictionary->setObject("Subtype", KVPDFObjectName::nameWithBytes("Form"));
    dictionary->setObject("FormType", KVPDFObjectInteger::integerWithLongLong(1));
    dictionary->setObject("Resources", formResources);

    // CA fades the box as one group, background, border and text together. Readers differ on
    // whether they apply CA to a stored look, so the look fades itself: the drawing becomes a
    // transparency group painted at the alpha, CA leaves the dictionary, and the look's own
    // form keeps the alpha (a key no reader draws by) for reading back.
    std::shared_ptr<KVPDFObjectStream> shown = stream;
    // Alpha 0 and 1 don't count as faded: the look is stored plain and CA is left as it stands in
    // the annotation.
    const bool faded = m_alpha > 0 && m_alpha < 1;
    if (faded) {
        // The outer form below carries the same Matrix. Keeping it here too would shift the
        // drawing twice.
        dictionary->removeObjectForKey("Matrix");
        dictionary->setObject(
            "Group", KVPDFObjectDictionary::dictionaryWithDictionary({{"S", KVPDFObjectName::nameWithBytes("Transparency")}}));
        // CA governs strokes and ca fills, so both are needed for the whole group to fade evenly.
        auto state = KVPDFObjectDictionary::dictionaryWithDictionary({{"Type", KVPDFObjectName::nameWithBytes("ExtGState")},
                                                                      {"CA", KVPDFObjectReal::realWithFloat(m_alpha)},
                                                                      {"ca", KVPDFObjectReal::realWithFloat(m_alpha)}});
        shown = KVPDFObjectStream::streamByDeflatingData("q /Faded gs /Look Do Q" + eol);
        const Dictionary &outer = shown->dictionary();
        outer->setObject("BBox", arrayForRect(box));
        outer->setObject("Matrix", arrayForTransform(QTransform::fromTranslate(-box.x(), -box.y())));
        outer->setObject("Type", KVPDFObjectName::nameWithBytes("XObject"));
        outer->setObject("Subtype", KVPDFObjectName::nameWithBytes("Form"));
        outer->setObject("FormType", KVPDFObjectInteger::integerWithLongLong(1));
        outer->setObject("Resources", KVPDFObjectDictionary::dictionaryWithDictionary(
                                          {{"XObject", KVPDFObjectDictionary::dictionaryWithDictionary(
                                                           {{"Look", KVPDFObjectReference::referenceWithObject(stream)}})},
                                           {"ExtGState", KVPDFObjectDictionary::dictionaryWithDictionary({{"Faded", state}})}}));
        outer->setObject("CA", KVPDFObjectReal::realWithFloat(m_alpha));
    }

    auto appearance = KVPDFObjectDictionary::dictionaryWithDictionary({{"N", KVPDFObjectReference::referenceWithObject(shown)}});
    // Fetched only now, so the copy includes the DA and DS that update() has just written.
    Entries values = entries();
    resetAppearance(values);
    // CA must go, or a reader that applies it to stored looks would fade the box twice: 0.5 would
    // show as 0.25.
    if (faded)
        std::erase_if(values, [](const auto &entry) { return entry.first == "CA"; });
    // Appended without a search, which relies on resetAppearance() having removed the previous AP.
    // Q, by contrast, may still be there and is looked up to avoid a duplicate key.
    values.emplace_back("AP", appearance);
    auto quadding = std::find_if(values.begin(), values.end(), [](const auto &entry) { return entry.first == "Q"; });
    if (quadding != values.end())
        quadding->second = KVPDFObjectInteger::integerWithLongLong(m_quadding);
    else
        values.emplace_back("Q", KVPDFObjectInteger::integerWithLongLong(m_quadding));
    // AP, Q and the removal of CA are stored in one go, so the dictionary never holds the faded
    // look together with CA.
    storeEntries(std::move(values));
}

std::shared_ptr<KVPDFImprint> KVPDFAnnotationFreeText::copy() const
{
    // The dictionary copy carries every key and the appearance already; going through the
    // setters would drop the appearance (BS) and leave the copy blank until it is drawn again.
    std::shared_ptr<KVPDFAnnotationFreeText> box(new KVPDFAnnotationFreeText());
    // The new box was constructed without a dictionary, so no field has been read from entries.
    // Each one is copied by hand below, and a field added to the class has to be added here as
    // well or the copy keeps its default.
    copyAnnotationInto(*box);
    box->m_contents = m_contents;
    box->m_title = m_title;
    box->m_fillColor = m_fillColor;
    box->m_borderColor = m_borderColor;
    box->m_textColor = m_textColor;
    box->m_alpha = m_alpha;
    box->m_fontName = m_fontName;
    box->m_fontSize = m_fontSize;
    box->m_modified = m_modified;
    box->m_name = m_name;
    box->m_subject = m_subject;
    box->m_quadding = m_quadding;
    box->m_strokeWidth = m_strokeWidth;
    box->m_strokePattern = m_strokePattern;
    box->m_subs = m_subs;
    return box;
}
