// Baking a page's rotation into the page itself, in place: what the page shows stays where it
// is shown, but the page's own space becomes the shown one, so its /Rotate can be 0.
#include "KVPDFAnnotation.h"
#include "KVPDFBakedTurn.h"
#include "KVPDFDocument.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFOperandText.h"
#include "KVPDFPage.h"
#include "KVPDFPageComposition.h"
#include "KVPDFPlacedAnnotations.h"
#include "KVPDFValueHelpers.h"

#include <cmath>
#include <map>
#include <set>

namespace {

using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;

using kvpdf::resolved;

// The numbers of an array, or none when an element is not a number.
std::optional<std::vector<double>> numbersOf(const KVPDFObjectPtr &value)
{
    auto array = kv_cast<KVPDFObjectArray>(resolved(value));
    if (!array)
        return std::nullopt;
    std::vector<double> numbers;
    for (size_t i = 0; i < array->count(); ++i) {
        const KVPDFObjectPtr element = resolved(array->objectAtIndex(i));
        if (!element || (element->objectType() != KVPDFObject::TypeInteger && element->objectType() != KVPDFObject::TypeReal))
            return std::nullopt;
        numbers.push_back(double(element->realValue()));
    }
    return numbers;
}

std::shared_ptr<KVPDFObjectArray> arrayOf(const std::vector<double> &numbers)
{
    std::vector<KVPDFObjectPtr> elements;
    elements.reserve(numbers.size());
    for (double number : numbers)
        elements.push_back(KVPDFObjectReal::realWithFloat(float(number)));
    return KVPDFObjectArray::arrayWithArray(std::move(elements));
}

// Each (x, y) pair of a flat array of numbers through `transform`; a trailing odd number stays.
void mapPointArray(const Dictionary &dictionary, QByteArrayView key, const QTransform &transform)
{
    std::optional<std::vector<double>> numbers = numbersOf(dictionary->objectForKey(key));
    if (!numbers)
        return;
    for (size_t i = 0; i + 1 < numbers->size(); i += 2) {
        const QPointF point = transform.map(QPointF((*numbers)[i], (*numbers)[i + 1]));
        (*numbers)[i] = point.x();
        (*numbers)[i + 1] = point.y();
    }
    dictionary->setObject(key, arrayOf(*numbers));
}

void mapRectEntry(const Dictionary &dictionary, QByteArrayView key, const QTransform &transform)
{
    const KVPDFObjectPtr value = dictionary->objectForKey(key);
    if (!value || !numbersOf(value))
        return;
    const QRectF rect = transform.mapRect(KVPDFPage::getPDFRectFromArray(resolved(value)));
    dictionary->setObject(key, arrayOf({rect.left(), rect.top(), rect.right(), rect.bottom()}));
}

using StreamPtr = std::shared_ptr<KVPDFObjectStream>;

QByteArray contentOperands(const QTransform &m)
{
    using kvpdf::operandText;
    return operandText(m.m11()) + ' ' + operandText(m.m12()) + ' ' + operandText(m.m21()) + ' ' + operandText(m.m22()) + ' '
           + operandText(m.dx()) + ' ' + operandText(m.dy());
}

// A form field's MK R says which way the field reads, for readers that draw its appearance
// anew: when the page's turn is baked into the field, its upright turns by the same quarter turn
// `turn` (counter-clockwise, as R counts). A widget whose R ends at 0 keeps none.
void turnFieldReading(const Dictionary &dictionary, const QTransform &turn)
{
    auto subtype = kv_cast<KVPDFObjectName>(resolved(dictionary->objectForKey("Subtype")));
    if (!subtype || subtype->bytes() != "Widget")
        return;
    auto mk = kv_cast<KVPDFObjectDictionary>(resolved(dictionary->objectForKey("MK")));
    const int64_t r = KVPDFAnnotation::fieldReadingOf(dictionary);
    const int64_t degrees = std::llround(std::atan2(turn.m12(), turn.m11()) * 180 / M_PI);
    const int64_t turned = ((r + degrees) % 360 + 360) % 360;
    if (turned == 0 && !(mk && mk->objectForKey("R")))
        return;
    // The MK read from a file may be shared with other widgets, which keep theirs.
    auto copy = mk ? kv_cast<KVPDFObjectDictionary>(mk->copy()) : std::make_shared<KVPDFObjectDictionary>();
    if (turned == 0)
        copy->removeObjectForKey("R");
    else
        copy->setObject("R", KVPDFObjectInteger::integerWithLongLong(turned));
    dictionary->setObject("MK", copy);
}

// The opening a bake puts before the page's content: "q a b c d e f cm" and nothing else.
bool onlyTurns(const QByteArray &data)
{
    const QList<QByteArray> tokens = data.simplified().split(' ');
    if (tokens.size() != 8 || tokens.front() != "q" || tokens.back() != "cm")
        return false;
    for (qsizetype i = 1; i < 7; ++i) {
        bool number = false;
        tokens[i].toDouble(&number);
        if (!number)
            return false;
    }
    return true;
}

bool refersToStored(const KVPDFObjectPtr &value)
{
    auto reference = kv_cast<KVPDFObjectReference>(value);
    return reference && reference->objectNumber() != 0;
}

} // namespace

int KVPDFAnnotation::readingTurnOf(double r)
{
    if (!std::isfinite(r) || std::abs(r) > 1e9 || r != std::floor(r))
        return 0;
    const int64_t whole = int64_t(r);
    if (whole % 90 != 0)
        return 0;
    return int((whole % 360 + 360) % 360);
}

int KVPDFAnnotation::fieldReadingOf(const KVPDFObjectPtr &annotation)
{
    // Only a dictionary is an MK: a stream's own dictionary holds no field's reading.
    const auto mk = kv_cast<KVPDFObjectDictionary>(kvReadableEntry(annotation, "MK", u"Widget"));
    const KVPDFObjectPtr r = mk ? kvReadableEntry(mk, "R", u"Widget") : nullptr;
    if (!r || !kvIsNumber(r))
        return 0;
    return readingTurnOf(r->objectType() == KVPDFObject::TypeInteger ? double(r->longLongValue()) : double(r->realValue()));
}

void KVPDFAnnotation::turnFieldReading(const QTransform &turn)
{
    if (m_annotDict && !turn.isIdentity())
        ::turnFieldReading(m_annotDict, turn);
}

void KVPDFAnnotation::mapDictionaryPoints(const QTransform &transform)
{
    const Dictionary &dictionary = m_annotDict;
    if (!dictionary)
        return;
    for (const char *key : {"QuadPoints", "Vertices", "L", "CL"})
        mapPointArray(dictionary, key, transform);
    if (auto inks = kv_cast<KVPDFObjectArray>(resolved(dictionary->objectForKey("InkList")))) {
        std::vector<KVPDFObjectPtr> strokes;
        for (size_t i = 0; i < inks->count(); ++i) {
            auto holder = std::make_shared<KVPDFObjectDictionary>();
            holder->setObject("P", inks->objectAtIndex(i));
            mapPointArray(holder, "P", transform);
            strokes.push_back(holder->objectForKey("P"));
        }
        dictionary->setObject("InkList", KVPDFObjectArray::arrayWithArray(std::move(strokes)));
    }
}

namespace {

// The loop of KVPDFPage::turnAnnotations over `annotations`, its turned forms entered into `document`.
void turnEach(KVPDFDocument &document, const std::vector<std::shared_ptr<KVPDFAnnotation>> &annotations,
              const QTransform &upright, const std::function<std::optional<QTransform>(const KVPDFAnnotation &)> &turnedSince,
              KVPDFPage::RotationBakeShared &pass)
{
    QTransform turn;
    QByteArray turnKey;
    const auto turnedStream = [&document, &pass, &turn, &turnKey](const StreamPtr &stream) -> StreamPtr {
        // A copy this pass made is turned already (an AP met twice).
        if (!stream->dictionary() || pass.turnedCopies.count(stream.get()))
            return stream;
        StreamPtr &copy = pass.turnedAppearances[{stream, turnKey}];
        if (!copy) {
            copy = KVPDFAnnotation::turnedForm(stream, turn);
            document.setObject(copy, std::max<uint64_t>(document.objectCount(), 1), 0);
            copy->setDirect(false);
            pass.turnedCopies.insert(copy.get());
        }
        return copy;
    };
    for (const auto &annotation : annotations) {
        const Dictionary &dictionary = annotation ? annotation->annotDict() : nullptr;
        if (!dictionary)
            continue;
        const std::optional<QTransform> before = turnedSince ? turnedSince(*annotation) : std::nullopt;
        if (!before && upright.isIdentity())
            continue;
        const QTransform transform = before && before->isInvertible() ? before->inverted() * upright : upright;
        if (!before && annotation->showsUpright()) {
            // Readers show it upright on the turned page and on the baked one alike: only where
            // its upper-left corner shows moves.
            const KVPDFObjectPtr stored = resolved(dictionary->objectForKey("Rect"));
            const QRectF rect = KVPDFPage::getPDFRectFromArray(stored);
            // A note's Rect may have no size (its icon has its own): its corner still moves.
            const auto numbers = kv_cast<KVPDFObjectArray>(stored);
            if (numbers && numbers->count() >= 4) {
                const QRectF moved = KVPDFAnnotation::uprightMapped(rect, transform);
                dictionary->setObject("Rect", arrayOf({moved.left(), moved.top(), moved.right(), moved.bottom()}));
                annotation->setLocation(moved.topLeft());
                annotation->setSize(moved.size());
            }
            continue;
        }
        // Only the turn, to whole quarter turns: an appearance is fitted into its Rect, so where
        // its BBox lands does not matter, and an undone turn must leave none behind.
        turn = KVPDFAnnotation::quarterTurnOf(transform);
        turnKey = contentOperands(turn);
        mapRectEntry(dictionary, "Rect", transform);
        annotation->mapDictionaryPoints(transform);
        annotation->placeTurnedWithPage(transform, KVPDFPage::getPDFRectFromArray(resolved(dictionary->objectForKey("Rect"))));
        if (turn.isIdentity())
            continue;
        if (Dictionary turned = KVPDFAnnotation::appearanceWithStreams(dictionary->objectForKey("AP"), turnedStream))
            dictionary->setObject("AP", turned);
        if (Dictionary turned = KVPDFAnnotation::appearanceWithStreams(annotation->appearance(), turnedStream))
            annotation->setAppearance(turned);
        turnFieldReading(dictionary, turn);
    }
}

} // namespace

void KVPDFPage::turnAnnotations(const QTransform &upright,
                                const std::function<std::optional<QTransform>(const KVPDFAnnotation &)> &turnedSince,
                                RotationBakeShared &pass)
{
    turnEach(*m_document, annotationImprints(), upright, turnedSince, pass);
}

void kvpdf::addAnnotationsPlaced(KVPDFPage &page, const std::vector<std::shared_ptr<KVPDFAnnotation>> &annotations,
                                 const QTransform &placement)
{
    KVPDFDocument *document = page.document();
    if (!document)
        return;
    std::vector<std::shared_ptr<KVPDFAnnotation>> copies;
    for (const auto &annotation : annotations)
        if (auto copy = annotation ? std::dynamic_pointer_cast<KVPDFAnnotation>(annotation->copy()) : nullptr) {
            page.addImprint(copy);
            copies.push_back(std::move(copy));
        }
    KVPDFPage::RotationBakeShared pass;
    turnEach(*document, copies, placement, {}, pass);
}

bool KVPDFPage::unturnAnnotations(const std::function<std::optional<QTransform>(const KVPDFAnnotation &)> &turnedSince,
                                  RotationBakeShared *shared)
{
    willWrite();
    if (rotate().value_or(0) % 360 != 0 || !m_pageDictionary || !m_document || !turnedSince)
        return false;
    RotationBakeShared own;
    turnAnnotations(QTransform(), turnedSince, shared ? *shared : own);
    return true;
}

bool KVPDFPage::bakeRotation(const std::function<std::optional<QTransform>(const KVPDFAnnotation &)> &turnedSince,
                             RotationBakeShared *shared)
{
    willWrite();
    const int angle = rotate().value_or(0);
    if (angle % 90 != 0 || angle == 0 || !m_pageDictionary || !m_document)
        return false;

    const QTransform upright = KVPDFPageComposer::uprightTransform(*this);
    const QRectF visible = KVPDFPageComposer::visibleBox(*this);
    const QRectF shown = upright.mapRect(visible);
    const QRectF newBox(QPointF(0, 0), shown.size());
    const bool hadCropBox = cropBox().has_value();
    // The page's own objects are kept as the page shows them, from the corner of its visible
    // area (the cropped media box's); the baked page's visible area starts at the origin.
    const QPointF corner = croppedMediaBox().topLeft();

    // The annotations first: reading them needs the page as it was.
    RotationBakeShared own;
    turnAnnotations(upright, turnedSince, shared ? *shared : own);
    RotationBakeShared &pass = shared ? *shared : own;

    // The content drawn through the turn: one stream before the page's own and one after it, so
    // the page's streams (which other pages may share) stay as they are.
    std::vector<KVPDFObjectPtr> contents;
    const auto turnStream = [this, &pass](const QByteArray &data) {
        std::shared_ptr<KVPDFObjectStream> &stream = pass.turnStreams[data];
        if (!stream) {
            stream = KVPDFObjectStream::streamWithData(data);
            m_document->setObject(stream, std::max<uint64_t>(m_document->objectCount(), 1), 0);
            stream->setDirect(false);
        }
        return stream;
    };
    const std::shared_ptr<KVPDFObjectStream> before = turnStream("q " + contentOperands(upright) + " cm\n");
    const std::shared_ptr<KVPDFObjectStream> after = turnStream(QByteArray("\nQ\n"));
    contents.push_back(KVPDFObjectReference::referenceWithObject(before));
    if (const KVPDFObjectPtr own = m_pageDictionary->objectForKey("Contents")) {
        if (auto array = kv_cast<KVPDFObjectArray>(resolved(own)))
            for (const KVPDFObjectPtr &entry : array->value())
                contents.push_back(entry);
        else
            contents.push_back(own);
    }
    contents.push_back(KVPDFObjectReference::referenceWithObject(after));

    auto dictionary = kv_cast<KVPDFObjectDictionary>(m_pageDictionary->copy());
    dictionary->setObjectNumber(m_pageDictionary->objectNumber());
    dictionary->setGeneration(m_pageDictionary->generation());
    dictionary->setDirect(m_pageDictionary->isDirect());
    dictionary->setObject("Contents", KVPDFObjectArray::arrayWithArray(std::move(contents)));
    dictionary->setObject("MediaBox", makePDFRect(newBox));
    if (hadCropBox)
        dictionary->setObject("CropBox", makePDFRect(newBox));
    for (const char *key : {"BleedBox", "TrimBox", "ArtBox"})
        if (dictionary->objectForKey(key))
            mapRectEntry(dictionary, key, upright);
    dictionary->setObject("Rotate", KVPDFObjectInteger::integerWithLongLong(0));
    setPageDictionary(dictionary);
    if (dictionary->objectNumber())
        m_document->setObject(dictionary, dictionary->objectNumber(), dictionary->generation());
    // The baked page shows what the turned one showed at the same place, but from a corner at
    // the origin: its objects move by as much, or they would be drawn off by the old corner.
    if (const QPointF by = newBox.topLeft() - corner; !by.isNull())
        for (const auto &imprint : contentImprints())
            if (imprint && imprint->imprintType() == KVPDFImprint::ImprintContent)
                imprint->setLocation(imprint->location() + by);
    pass.pageTurns[this] = upright;
    return true;
}

std::optional<KVPDFBakedTurn> KVPDFBakedTurnOf(const KVPDFObjectPtr &contents)
{
    auto array = kv_cast<KVPDFObjectArray>(contents ? contents->resolvedObject() : nullptr);
    if (!array || array->count() < 2)
        return std::nullopt;
    const size_t last = array->count() - 1;
    auto opening = kv_cast<KVPDFObjectStream>(array->resolvedObjectAtIndex(0));
    auto closing = kv_cast<KVPDFObjectStream>(array->resolvedObjectAtIndex(last));
    if (!opening || !closing || !refersToStored(array->objectAtIndex(0)) || !refersToStored(array->objectAtIndex(last)))
        return std::nullopt;
    const QByteArray openingData = opening->decodedData();
    if (!opening->decodeComplete() || !closing->decodeComplete() || !onlyTurns(openingData)
        || closing->decodedData().trimmed() != "Q")
        return std::nullopt;
    KVPDFBakedTurn turn{array->objectAtIndex(0), array->objectAtIndex(last), uint64_t(openingData.size()), {}};
    for (size_t i = 1; i < last; ++i)
        turn.inner.push_back(array->objectAtIndex(i));
    return turn;
}
