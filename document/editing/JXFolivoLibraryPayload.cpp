/*
 * Turns text boxes and drawing paths into CBOR bytes and reads such bytes back under strict
 * limits. Both decoders first pass through one shared gate, which checks size, CBOR form, format
 * name and version, and only then look at their own keys. Cheap checks come before costly ones, so
 * an oversized input is refused before anything large is built from it. A refusal gives nullopt
 * and, if the caller passed a string, the reason.
 */
#include "JXFolivoLibraryPayload.h"

#include "JXBezierPathText.h"

#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>

#include <cmath>

namespace JXFolivoLibraryPayload {

namespace {
const QString kFormatKey = QStringLiteral("format");
const QString kVersionKey = QStringLiteral("version");

// Fills in the reason if the caller wants one. The callers write `return refuse(...),
// std::nullopt`: the comma operator drops the false and returns the empty optional, which keeps
// each refusal to one statement.
bool refuse(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// The one map of `format` the whole of `data` holds, or nothing.
std::optional<QCborMap> readMap(const QByteArray &data, const QString &format, QString *error)
{
    if (data.isEmpty())
        return refuse(error, QStringLiteral("The payload is empty.")), std::nullopt;
    if (data.size() > kMaxPayloadBytes)
        return refuse(error, QStringLiteral("The payload is too large.")), std::nullopt;
    QCborStreamReader reader(data);
    // Reads one CBOR item and stops behind it, so the reader's offset afterwards tells whether the
    // input held more than that item.
    const QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError)
        return refuse(error, QStringLiteral("The payload is not CBOR: %1").arg(reader.lastError().toString())), std::nullopt;
    if (reader.currentOffset() != data.size())
        return refuse(error, QStringLiteral("The payload has bytes after its end.")), std::nullopt;
    if (!value.isMap())
        return refuse(error, QStringLiteral("The payload is not a map.")), std::nullopt;
    const QCborMap map = value.toMap();
    // A missing or mistyped format key reads as an empty string, so it fails this comparison too.
    if (map.value(kFormatKey).toString() != format)
        return refuse(error, QStringLiteral("The payload is not of the format %1.").arg(format)), std::nullopt;
    const QCborValue version = map.value(kVersionKey);
    // The type is tested as well because toInteger() also converts a double: a version written as
    // 1.0 is refused.
    if (!version.isInteger() || version.toInteger() != kVersion)
        return refuse(error, QStringLiteral("The payload's version is not %1.").arg(kVersion)), std::nullopt;
    return map;
}

// A side length in points, or nothing unless it is a finite number above 0 and at most kMaxSide.
// Whole numbers stored as CBOR integers count too: 612 gives 612.0, 14400 passes, 14400.5 and 0 do
// not.
std::optional<double> side(const QCborMap &map, const QString &key)
{
    const QCborValue value = map.value(key);
    if (!value.isDouble() && !value.isInteger())
        return std::nullopt;
    const double side = value.toDouble();
    if (!std::isfinite(side) || side <= 0 || side > kMaxSide)
        return std::nullopt;
    return side;
}
} // namespace

// Checks no limits itself: a box 20000 points wide is encoded, but decodeText refuses it.
QByteArray encodeText(const Text &text)
{
    QCborMap map;
    map.insert(kFormatKey, QStringLiteral("JXFolivoText"));
    map.insert(kVersionKey, kVersion);
    map.insert(QStringLiteral("rtf"), text.rtf);
    map.insert(QStringLiteral("width"), text.size.width());
    map.insert(QStringLiteral("height"), text.size.height());
    return map.toCborValue().toCbor();
}

std::optional<Text> decodeText(const QByteArray &data, QString *error)
{
    const std::optional<QCborMap> map = readMap(data, QStringLiteral("JXFolivoText"), error);
    if (!map)
        return std::nullopt;
    const QCborValue rtf = map->value(QStringLiteral("rtf"));
    if (!rtf.isByteArray())
        return refuse(error, QStringLiteral("The text payload has no RTF.")), std::nullopt;
    // The payload limit alone would let through RTF of 8.5 MiB, since it is 9 MiB to leave room
    // for the map around the data.
    if (rtf.toByteArray().size() > kMaxRTFBytes)
        return refuse(error, QStringLiteral("The text payload's RTF is too large.")), std::nullopt;
    const std::optional<double> width = side(*map, QStringLiteral("width"));
    const std::optional<double> height = side(*map, QStringLiteral("height"));
    if (!width || !height)
        return refuse(error, QStringLiteral("The text payload's size is not a finite size up to %1 points.").arg(kMaxSide)),
               std::nullopt;
    return Text{rtf.toByteArray(), QSizeF(*width, *height)};
}

QByteArray encodeBezier(const JXBezierPathArray &paths)
{
    QCborMap map;
    map.insert(kFormatKey, QStringLiteral("JXFolivoBezier"));
    map.insert(kVersionKey, kVersion);
    map.insert(QStringLiteral("paths"), JXBezierPathText::pathStringFromBezierPaths(paths));
    return map.toCborValue().toCbor();
}

// Bounds the text by length, separators and line breaks before parsing it, then counts the
// elements really made.
std::optional<JXBezierPathArray> decodeBezier(const QByteArray &data, QString *error)
{
    const std::optional<QCborMap> map = readMap(data, QStringLiteral("JXFolivoBezier"), error);
    if (!map)
        return std::nullopt;
    const QCborValue text = map->value(QStringLiteral("paths"));
    if (!text.isString())
        return refuse(error, QStringLiteral("The path payload has no path text.")), std::nullopt;
    const QString pathText = text.toString();
    if (pathText.size() > kMaxPathTextBytes)
        return refuse(error, QStringLiteral("The path payload is too large.")), std::nullopt;
    // Counted before the paths are made, so a text of millions of separators makes no paths.
    if (size_t(pathText.count(QLatin1String(JXBezierPathText::kSeparator))) + 1 > kMaxPaths)
        return refuse(error, QStringLiteral("The path payload has more than %1 paths.").arg(kMaxPaths)), std::nullopt;
    // A coarse limit ahead of the parse: 200,000 + 1000 × 8 = 208,000 line breaks pass, one more
    // does not. The exact element count is checked on the parsed paths below.
    if (size_t(pathText.count(QLatin1Char('\n'))) > kMaxElements + kMaxPaths * 8)
        return refuse(error, QStringLiteral("The path payload has more than %1 elements.").arg(kMaxElements)), std::nullopt;
    JXBezierPathArray paths = JXBezierPathText::bezierPathsFromString(pathText);
    size_t elements = 0;
    JXBezierPathArray kept;
    for (const auto &path : paths) {
        // Null entries are dropped here, which is what lets callers use each returned path without
        // a test.
        if (!path)
            continue;
        elements += size_t(path->elementCount());
        kept.push_back(path);
    }
    if (elements > kMaxElements)
        return refuse(error, QStringLiteral("The path payload has more than %1 elements.").arg(kMaxElements)), std::nullopt;
    // Also catches a text that gave no paths at all, so the array returned below holds at least
    // one path with elements.
    if (elements == 0)
        return refuse(error, QStringLiteral("The path payload draws nothing.")), std::nullopt;
    return kept;
}

} // namespace JXFolivoLibraryPayload
