/*
 * Reads, edits and draws a text note and the pop-up window that belongs to it. The note's setters
 * change a member and store the entries again; a new fill colour also redraws the bubbles in the
 * appearance and empties the icon cache. For display, openIcon() and closedIcon() turn the D or N
 * look into one-page PDF data, or draw a built-in icon when the note has no usable look, and keep
 * the bytes. Note and pop-up point at each other: setText() writes both links, while joinParent()
 * only connects the two objects and leaves their dictionaries alone.
 */
#include "KVPDFAnnotationText.h"

#include "KVPDFAnnotationEdits.h"
#include "KVNumbers.h"
#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectBoolean.h"
#include "KVPDFObjectDate.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;
using Entries = std::vector<std::pair<QByteArray, KVPDFObjectPtr>>;

KVPDFObjectPtr noteEntry(const Dictionary &dictionary, QByteArrayView key) { return kvReadableEntry(dictionary, key, u"Note"); }

QString noteTextOf(const Dictionary &dictionary, QByteArrayView key) { return kvpdf::annotation::readText(dictionary, key, u"Note"); }

using kvpdf::annotation::textString;

KVPDFObjectPtr valueOf(const Entries &values, const QByteArray &key)
{
    auto found = std::find_if(values.begin(), values.end(), [&key](const auto &entry) { return entry.first == key; });
    return found == values.end() ? nullptr : found->second;
}

// A null value removes the key, a known key is replaced where it stands, and a new one is
// appended. The search before appending is what keeps a key from appearing twice in the list.
void change(Entries &values, const QByteArray &key, const KVPDFObjectPtr &value)
{
    auto found = std::find_if(values.begin(), values.end(), [&key](const auto &entry) { return entry.first == key; });
    if (!value) {
        if (found != values.end())
            values.erase(found);
    } else if (found != values.end()) {
        found->second = value;
    } else {
        values.emplace_back(key, value);
    }
}

// One colour operator, its numbers in the fixed form every locale writes alike.
QByteArray colorOperator(const KVColor &color, bool stroke)
{
    // Each number is followed by a space and the operator comes last, as PDF wants operands first:
    // an RGB colour ends in RG for strokes and rg for fills.
    QByteArray out;
    for (float value : color.components())
        out += kvFormatFixed(double(value)) + ' ';
    switch (color.space()) {
    case KVColor::Space::Gray: return out + (stroke ? "G" : "g");
    case KVColor::Space::RGB: return out + (stroke ? "RG" : "rg");
    case KVColor::Space::CMYK: return out + (stroke ? "K" : "k");
    case KVColor::Space::Invalid: break;
    }
    // The numbers gathered so far are thrown away, since operands without an operator would spoil
    // the content stream.
    return QByteArray();
}

// The bubble with its tail, y flipped: one closed path that the icon fills, then strokes.
constexpr char kBubblePath[] =
    "3.5166 -1.14258 m 3.5166 -1.14258 12.2998 -4.75391 12.2998 -4.75391 c 12.2998 -4.75391 16.20508 -4.75391 "
    "16.20508 -4.75391 c 17.93164 -4.75391 19.33008 -6.00391 19.33008 -7.73047 c 19.33008 -7.73047 19.33008 -13.19385 "
    "19.33008 -13.19385 c 19.33008 -14.91895 17.93164 -16.46631 16.20508 -16.46631 c 16.20508 -16.46631 3.7085 -16.46631 "
    "3.7085 -16.46631 c 1.98291 -16.46631 0.58398 -14.91895 0.58398 -13.19385 c 0.58398 -13.19385 0.58398 -7.73047 "
    "0.58398 -7.73047 c 0.58398 -6.27441 1.58008 -5.10059 2.92725 -4.75391 c 2.92725 -4.75391 7.61475 -4.75391 7.61475 "
    "-4.75391 c 7.61475 -4.75391 3.5166 -1.14258 3.5166 -1.14258 c h";

std::shared_ptr<KVPDFObjectStream> iconStream(const QByteArray &beforeFill, const QByteArray &beforeStroke, const QRectF &bbox)
{
    // The path is written twice because f uses it up, and a colour operator may not stand between
    // building a path and painting it. The matrix turns y over: the path runs from y -16.47 to
    // -1.14 and lands between 1.14 and 16.47, inside a box that starts at 0. Its size is fixed, so
    // `bbox` clips the bubble but does not scale it.
    const QByteArray content = beforeFill + " 1 0 0 -1 0 0 cm 0 i " + kBubblePath + " f " + beforeStroke
                               + " 1 w 4 M 0 j 0 J []0 d " + kBubblePath + " S";
    auto stream = KVPDFObjectStream::streamWithData(content);
    const Dictionary &dictionary = stream->dictionary();
    dictionary->setObject("Type", KVPDFObjectName::nameWithBytes("XObject"));
    dictionary->setObject("Subtype", KVPDFObjectName::nameWithBytes("Form"));
    dictionary->setObject("BBox", KVPDFAnnotation::arrayForRect(bbox));
    return stream;
}

// The icon box starts at the origin wherever the note sits on the page, so a move does not affect
// the icon streams; only the size counts.
QRectF iconBox(QSizeF size) { return QRectF(QPointF(0, 0), size); }
}

// ---- The note ----------------------------------------------------------------------------

KVPDFAnnotationText::KVPDFAnnotationText(const Dictionary &dictionary, KVPDFPage *page) : KVPDFAnnotation(dictionary, page)
{
    const Dictionary &own = annotDict();
    m_contents = noteTextOf(own, "Contents");
    m_fillColor = colorFromArray(noteEntry(own, "C"));
    m_title = noteTextOf(own, "T");
    if (auto date = kv_cast<KVPDFObjectString>(noteEntry(own, "M")))
        m_modified = KVPDFObjectDate::dateFromPDFString(*date);
    m_name = noteTextOf(own, "NM");
    m_subject = noteTextOf(own, "Subj");
}

std::shared_ptr<KVPDFAnnotationText> KVPDFAnnotationText::annotationWithContents(const QString &contents, const QRectF &popupRect,
                                                                                 const QString &title, KVPDFPage *page,
                                                                                 const QRectF &iconRect, const KVColor &fillColor,
                                                                                 std::shared_ptr<KVPDFAnnotationPopup> *popup)
{
    const KVColor color = fillColor.isValid() ? fillColor : defaultTextNoteColor();
    // One appearance object goes both into AP and to setAppearance(); setFillColor() later
    // compares the two by pointer.
    const Dictionary appearance = makeAPDictWithColor(color, iconBox(iconRect.size()));
    auto dictionary = KVPDFObjectDictionary::dictionaryWithDictionary({
        {"Type", KVPDFObjectName::nameWithBytes("Annot")},
        {"Subtype", KVPDFObjectName::nameWithBytes("Text")},
        {"C", arrayFromColor(color)},
        {"Subj", textString(QStringLiteral("Note"), nullptr)},
        {"Contents", textString(contents, nullptr)},
        {"T", textString(title, nullptr)},
        {"AP", appearance},
    });
    auto note = std::make_shared<KVPDFAnnotationText>(dictionary, page);
    note->setAppearance(appearance);
    // Goes through the setter because the constructor only reads M, and a new note has to carry
    // its date in the dictionary.
    note->setModified(QDateTime::currentDateTime());
    note->setLocation(iconRect.topLeft());
    note->setSize(iconRect.size());
    // The pop-up is made whether or not the caller asks for it, and the note holds it from here
    // on. It comes after the note is complete, as linking needs the note's shared pointer and its
    // dictionary.
    std::shared_ptr<KVPDFAnnotationPopup> made = createDefaultPopup(note, popupRect, page);
    if (popup)
        *popup = made;
    return note;
}

KVPDFAnnotationText::~KVPDFAnnotationText() = default;

QDateTime KVPDFAnnotationText::modified()
{
    if (!m_modified)
        m_modified = QDateTime::currentDateTime();
    return *m_modified;
}

// The changes are gathered in one list and stored once; a null value removes its key.
void KVPDFAnnotationText::write(std::initializer_list<std::pair<QByteArray, KVPDFObjectPtr>> changes)
{
    Entries values = entries();
    for (const auto &[key, value] : changes)
        change(values, key, value);
    storeEntries(std::move(values));
}

// Rich text has no member: it is looked up in the entries on each call, and null means there is no
// RC.
KVPDFObjectPtr KVPDFAnnotationText::richContents() const { return valueOf(entries(), "RC"); }

void KVPDFAnnotationText::setRichContents(const KVPDFObjectPtr &richText) { write({{"RC", richText}}); }

void KVPDFAnnotationText::setContents(const QString &contents)
{
    m_contents = contents;
    // Only Contents changes here; an RC entry stays as it is and has its own setter.
    write({{"Contents", textString(contents, annotDict())}});
}

void KVPDFAnnotationText::setTitle(const QString &title)
{
    m_title = title;
    write({{"T", textString(title, annotDict())}});
}

void KVPDFAnnotationText::setName(const QString &name)
{
    m_name = name;
    write({{"NM", textString(name, nullptr)}});
}

void KVPDFAnnotationText::setSubject(const QString &subject)
{
    m_subject = subject;
    write({{"Subj", textString(subject, nullptr)}});
}

void KVPDFAnnotationText::setModified(const QDateTime &date)
{
    m_modified = date;
    auto string = KVPDFObjectDate::dateWithDate(date);
    if (annotDict())
        string->setContext(annotDict()->context());
    write({{"M", string}});
}

// Gives a copy of the AP dictionary whose N and D are freshly drawn bubbles in the current fill
// colour, or null when neither could be replaced, which tells the caller to leave the look alone.
// The dictionary passed in is not changed.
Dictionary KVPDFAnnotationText::recoloured(const Dictionary &appearance) const
{
    if (!appearance)
        return nullptr;
    auto copy = kv_cast<KVPDFObjectDictionary>(appearance->copy());
    if (!copy)
        return nullptr;
    // A copy is a new object: the AP dictionary itself may be shared as well.
    copy->setObjectNumber(0);
    copy->setGeneration(0);
    const QRectF box = iconBox(size());
    const KVColor color = fillColor();
    bool replaced = false;
    for (const char *key : {"N", "D"}) {
        KVPDFObjectPtr entry;
        try {
            // A failure concerns this entry alone: with an unreadable D the N bubble is still
            // recoloured, and D stays in the copy as it was.
            entry = appearance->resolvedObjectForKey(key);
        } catch (const FolivoException &failure) {
            kvLog(QStringLiteral("Note appearance %1 unreadable: %2")
                      .arg(QLatin1String(key), QString::fromStdString(failure.reason())));
            continue;
        }
        // An absent entry is not invented, and a dictionary of states is left as it is; only a
        // plain stream is replaced.
        if (!kv_cast<KVPDFObjectStream>(entry))
            continue;
        const bool open = qstrcmp(key, "D") == 0;
        copy->setObject(
            key, KVPDFObjectReference::referenceWithObject(open ? openButtonStream(color, box) : closedButtonStream(color, box)));
        replaced = true;
    }
    return replaced ? copy : nullptr;
}

void KVPDFAnnotationText::setFillColor(const KVColor &color)
{
    // This must come before recoloured(), which draws with fillColor(). An invalid colour gives
    // the default note colour here, whereas for a shape it removes the key.
    m_fillColor = color.isValid() ? color : defaultTextNoteColor();
    Entries values = entries();
    change(values, "C", arrayFromColor(*m_fillColor));
    auto stored = kv_cast<KVPDFObjectDictionary>(noteEntry(annotDict(), "AP"));
    if (Dictionary recolouredStored = recoloured(stored)) {
        // The old AP leaves the list first, so the new one can simply be appended without ending
        // up there twice.
        resetAppearance(values);
        values.emplace_back("AP", recolouredStored);
        // A replacement appearance that was the stored one stays the stored one.
        if (appearance() == stored)
            setAppearance(recolouredStored);
    }
    if (appearance() && appearance() != stored)
        if (Dictionary recolouredOwn = recoloured(appearance()))
            setAppearance(recolouredOwn);
    storeEntries(std::move(values));
    // The cached icons show the former colour; an empty cache makes the next openIcon() or
    // closedIcon() call draw again.
    m_openIcon.clear();
    m_closedIcon.clear();
}

void KVPDFAnnotationText::setPopup(const std::shared_ptr<KVPDFAnnotationPopup> &popup)
{
    m_popup = popup;
    // Only the note's side is written here. Parent belongs to the pop-up and is set by its
    // setText(), which calls this method in turn. A null pop-up, or one without a dictionary,
    // removes the key.
    write({{"Popup", popup && popup->annotDict() ? KVPDFObjectReference::referenceWithObject(popup->annotDict()) : nullptr}});
}

std::shared_ptr<KVPDFAnnotationPopup> KVPDFAnnotationText::createDefaultPopup(const std::shared_ptr<KVPDFAnnotationText> &note,
                                                                              const QRectF &rect, KVPDFPage *page)
{
    // The pop-up starts closed. setText() links both directions, so the note keeps the pop-up
    // alive even if the caller drops the returned pointer.
    auto popup = KVPDFAnnotationPopup::annotationWithRect(rect, KVPDFAnnotationPopup::kDefaultFlags, false, page);
    popup->setText(note);
    return popup;
}

std::shared_ptr<KVPDFObjectStream> KVPDFAnnotationText::openButtonStream(const KVColor &color, const QRectF &bbox)
{
    const KVColor black = KVColor::gray(0);
    // The open icon is a black bubble with its outline in the note's colour, the reverse of the
    // closed one.
    return iconStream(colorOperator(color, true) + ' ' + colorOperator(black, false), colorOperator(color, false), bbox);
}

std::shared_ptr<KVPDFObjectStream> KVPDFAnnotationText::closedButtonStream(const KVColor &color, const QRectF &bbox)
{
    const KVColor black = KVColor::gray(0);
    // Both colours are set before the fill: the bubble takes the note's colour and the outline is
    // black.
    return iconStream(colorOperator(black, true) + ' ' + colorOperator(color, false), colorOperator(black, false), bbox);
}

Dictionary KVPDFAnnotationText::makeAPDictWithColor(const KVColor &color, const QRectF &bbox)
{
    // N is the look a viewer shows at rest, so it holds the closed icon, and D holds the open one;
    // recoloured() relies on the same pairing. The streams go in by reference because PDF requires
    // a stream to be an indirect object.
    return KVPDFObjectDictionary::dictionaryWithDictionary({
        {"D", KVPDFObjectReference::referenceWithObject(openButtonStream(color, bbox))},
        {"N", KVPDFObjectReference::referenceWithObject(closedButtonStream(color, bbox))},
    });
}

QByteArray KVPDFAnnotationText::pdfDataForIcon(const QByteArray &key) const
{
    try {
        // The AP in the dictionary comes first; an appearance set on the object serves only when
        // there is none.
        auto appearances = kv_cast<KVPDFObjectDictionary>(noteEntry(annotDict(), "AP"));
        if (!appearances)
            appearances = appearance();
        if (!appearances)
            return QByteArray();
        KVPDFObjectPtr entry = appearances->resolvedObjectForKey(key);
        // An entry may be a dictionary of named states instead of a stream, and AS then picks one:
        // with states On and Off and AS /On, the On stream is drawn. Without AS no state is chosen
        // and the result is empty.
        if (auto states = kv_cast<KVPDFObjectDictionary>(entry)) {
            const QByteArray state = annotDict() ? annotDict()->nameForKey("AS") : QByteArray();
            entry = state.isEmpty() ? nullptr : states->resolvedObjectForKey(state);
        }
        auto stream = kv_cast<KVPDFObjectStream>(entry);
        if (!stream)
            return QByteArray();
        return KVPDFImprint::onePageDataForForm(stream, arrayForRect(iconBox(size())));
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("Note icon %1 could not be drawn: %2")
                  .arg(QString::fromLatin1(key), QString::fromStdString(failure.reason())));
        return QByteArray();
    }
}

QByteArray KVPDFAnnotationText::openIcon()
{
    // Empty bytes mean "not drawn yet", so an icon that could not be drawn is tried again on the
    // next call. The built-in icon looks the same open and closed.
    if (m_openIcon.isEmpty())
        m_openIcon = showsStandardIcon() ? standardIconData(iconName(), fillColor()) : pdfDataForIcon("D");
    return m_openIcon;
}

QByteArray KVPDFAnnotationText::closedIcon()
{
    if (m_closedIcon.isEmpty())
        m_closedIcon = showsStandardIcon() ? standardIconData(iconName(), fillColor()) : pdfDataForIcon("N");
    return m_closedIcon;
}

bool KVPDFAnnotationText::showsStandardIcon() const
{
    const QSizeF box = size();
    // Written as a negated test so that a width or height that is not a number counts as no area
    // too.
    if (!(box.width() > 0 && box.height() > 0))
        return true;
    try {
        // The N look alone decides for both icons. One that raises counts as missing, so the note
        // still shows something.
        return !appearanceStream("N");
    } catch (const FolivoException &) {
        return true;
    }
}

QByteArray KVPDFAnnotationText::iconName() const
{
    const QByteArray name = annotDict() ? annotDict()->nameForKey("Name") : QByteArray();
    // Lets through just the names that standardIconData() can draw. Any other name, or none,
    // becomes Note, which is also the last branch there; a new icon has to be added in both
    // places.
    for (const char *known : {"Comment", "Key", "Note", "Help", "NewParagraph", "Paragraph", "Insert"})
        if (name == known)
            return name;
    return QByteArrayLiteral("Note");
}

QByteArray KVPDFAnnotationText::standardIconData(const QByteArray &name, const KVColor &color)
{
    // Drawn on a 24-point square, y up: the body filled in the note's colour, then its outline
    // and marks in black.
    QByteArray body, marks;
    if (name == "Comment") {
        body = "3 8 m 3 21 l 21 21 l 21 8 l 12 8 l 7 3 l 8 8 l h";
        marks = "7 17 m 17 17 l 7 13 m 15 13 l";
    } else if (name == "Key") {
        body = "4.5 15 m 4.5 18.6 7.4 21.5 11 21.5 c 14.6 21.5 17.5 18.6 17.5 15 c 17.5 11.4 14.6 8.5 11 8.5 c "
               "7.4 8.5 4.5 11.4 4.5 15 c h";
        marks = "14.5 10.5 m 20 3 l 17.5 5.5 m 19.5 7 l 9 17 m 9 18.1 9.9 19 11 19 c 12.1 19 13 18.1 13 17 c 13 15.9 12.1 15 11 "
                "15 c 9.9 15 9 15.9 9 17 c h";
    } else if (name == "Help") {
        body = "2.5 12 m 2.5 17.2 6.8 21.5 12 21.5 c 17.2 21.5 21.5 17.2 21.5 12 c 21.5 6.8 17.2 2.5 12 2.5 c "
               "6.8 2.5 2.5 6.8 2.5 12 c h";
        marks = "8.5 15 m 8.5 17 10 18.5 12 18.5 c 14 18.5 15.5 17 15.5 15 c 15.5 12.5 12 12.5 12 9.5 c 12 8.5 l "
                "12 6.5 m 12 5.5 l";
    } else if (name == "NewParagraph") {
        body = "12 21.5 m 20 9 l 4 9 l h";
        marks = "5 6 m 5 2.5 l 8 6 l 8 2.5 l 11 2.5 m 11 6 l 13 6 l 14 6 14 4.5 13 4.5 c 11 4.5 l";
    } else if (name == "Paragraph") {
        body = "13 21 m 9 21 6 18.5 6 15.5 c 6 12.5 9 10 13 10 c h";
        marks = "13 21 m 13 3 l 17 21 m 17 3 l 13 21 m 19 21 l";
    } else if (name == "Insert") {
        // This icon has no marks, which is why `marks` is tested before it is added below.
        body = "12 20 m 21 4 l 17 4 l 12 13 l 7 4 l 3 4 l h";
    } else {
        body = "4 2.5 m 4 21.5 l 15 21.5 l 20 16.5 l 20 2.5 l h";
        marks = "15 21.5 m 15 16.5 l 20 16.5 l 7 13 m 17 13 l 7 10 m 17 10 l 7 7 m 14 7 l";
    }
    const QByteArray fill = stringFromColor(color.isValid() ? color : defaultTextNoteColor(), false);
    // The operator b closes, fills and outlines the body in one go, so the body must hold path
    // operators only. The marks form a second path that is stroked but not filled, so their open
    // lines enclose no colour.
    QByteArray content = fill + " 0 G 1 w 0 j 1 J " + body + " b";
    if (!marks.isEmpty())
        content += ' ' + marks + " S";
    // The page is this fixed square and not the note's own box, which may have no area when the
    // built-in icon is chosen.
    const QRectF square(0, 0, kStandardIconSide, kStandardIconSide);
    auto stream = KVPDFObjectStream::streamWithData(content);
    const Dictionary &dictionary = stream->dictionary();
    dictionary->setObject("Type", KVPDFObjectName::nameWithBytes("XObject"));
    dictionary->setObject("Subtype", KVPDFObjectName::nameWithBytes("Form"));
    dictionary->setObject("BBox", arrayForRect(square));
    return KVPDFImprint::onePageDataForForm(stream, arrayForRect(square));
}

std::shared_ptr<KVPDFImprint> KVPDFAnnotationText::copy() const
{
    // The dictionary copy carries every key and the appearance already; going through the
    // setters would rebuild the icon and lose a look the note was read with.
    std::shared_ptr<KVPDFAnnotationText> note(new KVPDFAnnotationText());
    copyAnnotationInto(*note);
    // Handing over the same appearance is enough: recoloured() works on a copy, so a later colour
    // change in one note does not reach the other.
    note->setAppearance(appearance());
    note->m_contents = m_contents;
    note->m_title = m_title;
    note->m_modified = m_modified;
    note->m_name = m_name;
    note->m_subject = m_subject;
    note->m_fillColor = m_fillColor;
    // The pop-up is copied along with its note. setText() then points its Parent at the new note
    // and, through setPopup(), the new note's Popup at it; otherwise both copied dictionaries
    // would go on naming the source's partners.
    auto popup = m_popup ? std::dynamic_pointer_cast<KVPDFAnnotationPopup>(m_popup->copy()) : nullptr;
    if (popup)
        popup->setText(note);
    else if (note->annotDict() && note->annotDict()->objectForKey("Popup"))
        // A pop-up the page never read (not in Annots) stays the source's alone.
        note->write({{"Popup", nullptr}});
    return note;
}

// ---- The pop-up --------------------------------------------------------------------------

KVPDFAnnotationPopup::KVPDFAnnotationPopup(const Dictionary &dictionary, KVPDFPage *page) : KVPDFAnnotation(dictionary, page) { }

std::shared_ptr<KVPDFAnnotationPopup> KVPDFAnnotationPopup::annotationWithRect(const QRectF &rect, int64_t flags, bool open,
                                                                               KVPDFPage *page)
{
    auto dictionary = KVPDFObjectDictionary::dictionaryWithDictionary({
        {"Type", KVPDFObjectName::nameWithBytes("Annot")},
        {"Subtype", KVPDFObjectName::nameWithBytes("Popup")},
        {"Open", KVPDFObjectBoolean::boolWithBool(open)},
        {"F", KVPDFObjectInteger::integerWithLongLong(flags)},
    });
    // The pop-up has no Parent yet; setText() adds it.
    auto popup = std::make_shared<KVPDFAnnotationPopup>(dictionary, page);
    popup->setLocation(rect.topLeft());
    popup->setSize(rect.size());
    return popup;
}

KVPDFAnnotationPopup::~KVPDFAnnotationPopup() = default;

// Links the pop-up to its parent in memory and in the dictionary; a null parent removes Parent. A
// parent that is no text note gets no link back from here.
void KVPDFAnnotationPopup::setText(const std::shared_ptr<KVPDFAnnotation> &parent)
{
    m_text = parent;
    Entries values = entries();
    // The note holds its pop-up through Popup; a strong link back would keep both alive.
    change(values, "Parent",
           parent && parent->annotDict() ? KVPDFObjectReference::referenceWithObjectWeakly(parent->annotDict()) : nullptr);
    storeEntries(std::move(values));
    // The test spares a second write of Popup when the note already holds this pop-up.
    // shared_from_this() needs a shared owner, so this cannot be called from a constructor.
    if (auto note = std::dynamic_pointer_cast<KVPDFAnnotationText>(parent); note && note->popup().get() != this)
        note->setPopup(shared_from_this());
}

// Connects the two objects without storing anything, for links the dictionaries already state. The
// note's member is set directly because setPopup() would write Popup, and reading alone would then
// count as a change.
void KVPDFAnnotationPopup::joinParent(const std::shared_ptr<KVPDFAnnotation> &parent)
{
    m_text = parent;
    if (auto note = std::dynamic_pointer_cast<KVPDFAnnotationText>(parent))
        note->m_popup = shared_from_this();
}

bool KVPDFAnnotationPopup::isOpen() const
{
    // Read from the dictionary on each call, not kept in a member; a missing, unreadable or
    // non-boolean Open counts as closed.
    auto open = kv_cast<KVPDFObjectBoolean>(kvReadableEntry(annotDict(), "Open", u"Popup"));
    return open && open->boolValue();
}

void KVPDFAnnotationPopup::setOpen(bool open)
{
    Entries values = entries();
    change(values, "Open", KVPDFObjectBoolean::boolWithBool(open));
    storeEntries(std::move(values));
}

// This is the Contents entry of the pop-up itself, separate from the note's text; null means it
// has none, and setting null removes it.
KVPDFObjectPtr KVPDFAnnotationPopup::ownContents() const { return valueOf(entries(), "Contents"); }

void KVPDFAnnotationPopup::setOwnContents(const KVPDFObjectPtr &contents)
{
    Entries values = entries();
    change(values, "Contents", contents);
    storeEntries(std::move(values));
}

std::shared_ptr<KVPDFImprint> KVPDFAnnotationPopup::copy() const
{
    std::shared_ptr<KVPDFAnnotationPopup> popup(new KVPDFAnnotationPopup());
    copyAnnotationInto(*popup);
    // The copy still names the source's parent. When a whole note is copied,
    // KVPDFAnnotationText::copy() redirects it with setText(); a pop-up copied by itself keeps the
    // old parent until someone does the same.
    popup->m_text = m_text;
    return popup;
}
