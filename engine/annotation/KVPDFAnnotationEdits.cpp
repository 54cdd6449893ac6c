/*
 * Reads damaged annotation entries into plain Qt values and builds the PDF objects that go back in
 * their place. The readers go through readKey(), so an unreadable entry looks like an absent one
 * and the caller falls back to its default. On the writing side a caller builds values with
 * textString(), dateString() or pointsAsPDFArray(), then passes them to apply() on a copy of the
 * entries. Nothing here stores that copy; the caller does so afterwards.
 */
#include "KVPDFAnnotationEdits.h"

#include "KVPDFExceptions.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDate.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectString.h"

#include <algorithm>
#include <cmath>

namespace kvpdf::annotation {
KVPDFObjectPtr readKey(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, QByteArrayView key, QStringView owner)
{
    return kvReadableEntry(dictionary, key, owner);
}

QString readText(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, QByteArrayView key, QStringView owner)
{
    if (auto string = kv_cast<KVPDFObjectString>(readKey(dictionary, key, owner)))
        return string->stringValue();
    return QString();
}

std::optional<QDateTime> readDate(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, QByteArrayView key,
                                  QStringView owner)
{
    if (auto string = kv_cast<KVPDFObjectString>(readKey(dictionary, key, owner)))
        return KVPDFObjectDate::dateFromPDFString(*string);
    return std::nullopt;
}

std::optional<float> readNumber(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, QByteArrayView key, QStringView owner)
{
    const KVPDFObjectPtr number = readKey(dictionary, key, owner);
    // An infinite or NaN number counts as absent, so it can't reach later arithmetic.
    if (!kvIsNumber(number) || !std::isfinite(number->realValue()))
        return std::nullopt;
    return number->realValue();
}

std::vector<double> storedDashLengths(const std::vector<double> &lengths)
{
    std::vector<double> stored;
    stored.reserve(lengths.size());
    // Going through float makes the lengths in memory equal to those read back: 0.1 becomes about
    // 0.100000001, while 3 stays 3.
    for (double length : lengths)
        stored.push_back(double(float(length)));
    return stored;
}

void apply(Entries &entries, std::initializer_list<Change> changes)
{
    for (const Change &change : changes) {
        const QByteArray &key = change.first;
        // The search is repeated for each change because erase and emplace_back invalidate
        // iterators. It also lets a later change in the list see what an earlier one did to the
        // same key.
        auto found = std::find_if(entries.begin(), entries.end(), [&key](const auto &entry) { return entry.first == key; });
        if (!change.second) {
            if (found != entries.end())
                entries.erase(found);
        } else if (found != entries.end()) {
            // Replacing in place keeps the key's position among the entries.
            found->second = change.second;
        } else {
            entries.emplace_back(key, change.second);
        }
    }
}

KVPDFObjectPtr textString(const QString &text, const std::shared_ptr<KVPDFObjectDictionary> &owner)
{
    // A null text is turned into an empty one that is not null before the string object is made.
    auto string = KVPDFObjectString::stringWithString(text.isNull() ? QString(QLatin1String("")) : text);
    if (owner)
        string->setContext(owner->context());
    return string;
}

KVPDFObjectPtr dateString(const QDateTime &date, const std::shared_ptr<KVPDFObjectDictionary> &owner)
{
    auto string = KVPDFObjectDate::dateWithDate(date);
    if (owner)
        string->setContext(owner->context());
    return string;
}

KVColor withAlpha(const KVColor &color, float alpha)
{
    const auto c = color.components();
    // The colour is rebuilt in its own space, so a CMYK colour isn't converted just to change its
    // alpha. An invalid colour comes back as it was, without the alpha.
    switch (color.space()) {
    case KVColor::Space::Gray: return KVColor::gray(c[0], alpha);
    case KVColor::Space::RGB: return KVColor::rgb(c[0], c[1], c[2], alpha);
    case KVColor::Space::CMYK: return KVColor::cmyk(c[0], c[1], c[2], c[3], alpha);
    case KVColor::Space::Invalid: break;
    }
    return color;
}

bool partialAlpha(const KVColor &color) { return color.isValid() && color.alpha() != 1.0f && color.alpha() != 0.0f; }

std::shared_ptr<KVPDFObjectArray> pointsAsPDFArray(const std::vector<QPointF> &points)
{
    std::vector<KVPDFObjectPtr> numbers;
    numbers.reserve(points.size() * 2);
    for (const QPointF &point : points) {
        numbers.push_back(KVPDFObjectReal::realWithFloat(float(point.x())));
        numbers.push_back(KVPDFObjectReal::realWithFloat(float(point.y())));
    }
    return KVPDFObjectArray::arrayWithArray(std::move(numbers));
}

std::vector<QPointF> pointArrayFromPDFArrayPoints(const KVPDFObjectPtr &object)
{
    std::vector<QPointF> points;
    auto array = kv_cast<KVPDFObjectArray>(object ? object->resolvedObject() : nullptr);
    if (!array)
        return points;
    auto number = [&array](size_t i) {
        KVPDFObjectPtr element;
        // A failure is caught per element, so one bad reference costs one coordinate and the later
        // pairs keep their alignment.
        try {
            element = array->resolvedObjectAtIndex(i);
        } catch (const FolivoException &) {
        }
        const float value = kvIsNumber(element) ? element->realValue() : 0.0f;
        return std::isfinite(value) ? double(value) : 0.0;
    };
    const size_t count = array->count();
    points.reserve(count / 2);
    // The test on i + 1 drops an unpaired last number: five numbers give two points.
    for (size_t i = 0; i + 1 < count; i += 2)
        points.emplace_back(number(i), number(i + 1));
    return points;
}

QString lineEnding(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, int index, QStringView owner)
{
    const QString none = QStringLiteral("None");
    auto endings = kv_cast<KVPDFObjectArray>(readKey(dictionary, "LE", owner));
    // The sign is tested before the cast, since a negative index would become a huge size_t.
    if (!endings || index < 0 || size_t(index) >= endings->count())
        return none;
    try {
        if (auto name = kv_cast<KVPDFObjectName>(endings->resolvedObjectAtIndex(size_t(index))))
            return name->stringValue();
    } catch (const FolivoException &) {
    }
    return none;
}

QRectF boundsOfPoints(std::span<const QPointF> points)
{
    if (points.empty())
        return QRectF();
    // Starting from the first point rather than from 0, 0 keeps the origin out of the result. The
    // points (10, 20) and (4, 30) give x 4, y 20, width 6, height 10; a single point gives a
    // rectangle of zero size.
    double left = points.front().x(), right = left, bottom = points.front().y(), top = bottom;
    for (const QPointF &point : points) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        bottom = std::min(bottom, point.y());
        top = std::max(top, point.y());
    }
    return QRectF(left, bottom, right - left, top - bottom);
}
}
