// The object library's payloads: what encodes decodes unchanged, and anything else any program
// could put under these names is refused.
#include "JXFolivoLibraryPayload.h"

#include "JXBezierPathText.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace Payload = JXFolivoLibraryPayload;

namespace {
// The accepted baseline for the refusal rows, which change one key at a time. The value types
// matter: rtf is a QByteArray and so a CBOR byte string, which is what the "RTF as a string" row
// swaps out.
QCborMap textMap()
{
    QCborMap map;
    map.insert(QStringLiteral("format"), QStringLiteral("JXFolivoText"));
    map.insert(QStringLiteral("version"), 1);
    map.insert(QStringLiteral("rtf"), QByteArray("{\\rtf1 Hello}"));
    map.insert(QStringLiteral("width"), 120.5);
    map.insert(QStringLiteral("height"), 40);
    return map;
}

// Here paths is a QString and so a CBOR text string, the reverse of rtf above; the "paths as
// bytes" row turns that around.
QCborMap bezierMap(const QString &paths)
{
    QCborMap map;
    map.insert(QStringLiteral("format"), QStringLiteral("JXFolivoBezier"));
    map.insert(QStringLiteral("version"), 1);
    map.insert(QStringLiteral("paths"), paths);
    return map;
}

// Edits a copy and returns it encoded, so the base is left as it was. Inserting under an existing
// key replaces its value, which lets a row spoil a field without removing it first.
QByteArray changed(const QCborMap &base, const std::function<void(QCborMap &)> &change)
{
    QCborMap map = base;
    change(map);
    return map.toCborValue().toCbor();
}
} // namespace

TEST(JXFolivoLibraryPayloadTest, TextAndPathsComeBackAsEncoded)
{
    // 14400 sits exactly on the accepted edge; the refusal rows try 14400.5.
    const Payload::Text text{QByteArray("{\\rtf1\\ansi Hello}"), QSizeF(200.25, 14400)};
    const auto decoded = Payload::decodeText(Payload::encodeText(text));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rtf, text.rtf);
    EXPECT_EQ(decoded->size, text.size);

    const JXBezierPathArray paths =
        JXBezierPathText::bezierPathsFromString(QStringLiteral("0 0 m\n72 72 l\n//\n10 10 m\n20 10 l\n20 20 l\nh\n"));
    // The "//" line separates paths: an open two-point line, then a closed triangle.
    ASSERT_EQ(paths.size(), 2u);
    const auto back = Payload::decodeBezier(Payload::encodeBezier(paths));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    // Compares both arrays as path text, so equality means the same drawing rather than the same
    // objects.
    EXPECT_EQ(JXBezierPathText::pathStringFromBezierPaths(*back), JXBezierPathText::pathStringFromBezierPaths(paths));
}

TEST(JXFolivoLibraryPayloadTest, HostileTextPayloadsAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QByteArray good = textMap().toCborValue().toCbor();
    // The baseline has to decode first, or each row below could be refused for a fault they all
    // share.
    ASSERT_TRUE(Payload::decodeText(good));
    // Single-fault inputs, mostly at an edge. The trailing zero byte is built with an explicit
    // length because a plain literal would end at the NUL and append nothing. NaN has its own row
    // since it compares false with any bound, so a test for "too small or too large" lets it pass.
    // The oversized RTF is exactly one byte over kMaxRTFBytes.
    struct Row {
        const char *fault;
        QByteArray input;
    } rows[] = {
        {"empty", QByteArray()},
        {"truncated CBOR", good.left(good.size() - 3)},
        {"bytes after the map", good + QByteArray("\x00", 1)},
        {"not CBOR at all", QByteArray("{\\rtf1 plain RTF}")},
        {"an array instead of a map", QCborValue(QCborArray{1, 2}).toCbor()},
        {"another format's map",
         changed(textMap(), [](QCborMap &m) { m.insert(QStringLiteral("format"), QStringLiteral("JXFolivoBezier")); })},
        {"another version", changed(textMap(), [](QCborMap &m) { m.insert(QStringLiteral("version"), 2); })},
        {"no version", changed(textMap(), [](QCborMap &m) { m.remove(QStringLiteral("version")); })},
        {"RTF as a string", changed(textMap(), [](QCborMap &m) { m.insert(QStringLiteral("rtf"), QStringLiteral("{\\rtf1}")); })},
        {"NaN width", changed(textMap(), [nan](QCborMap &m) { m.insert(QStringLiteral("width"), nan); })},
        {"1e9 height", changed(textMap(), [](QCborMap &m) { m.insert(QStringLiteral("height"), 1e9); })},
        {"just over the largest page", changed(textMap(), [](QCborMap &m) { m.insert(QStringLiteral("width"), 14400.5); })},
        {"zero width", changed(textMap(), [](QCborMap &m) { m.insert(QStringLiteral("width"), 0); })},
        {"negative height", changed(textMap(), [](QCborMap &m) { m.insert(QStringLiteral("height"), -5); })},
        {"size as text", changed(textMap(), [](QCborMap &m) { m.insert(QStringLiteral("width"), QStringLiteral("100")); })},
        {"RTF beyond the limit",
         changed(textMap(), [](QCborMap &m) { m.insert(QStringLiteral("rtf"), QByteArray(Payload::kMaxRTFBytes + 1, 'a')); })},
    };
    for (const Row &row : rows) {
        QString error;
        EXPECT_FALSE(Payload::decodeText(row.input, &error)) << row.fault;
        // A refusal must also fill in the message, not just return nothing.
        EXPECT_FALSE(error.isEmpty()) << row.fault;
    }
    // A later version's extra keys do not disturb this one.
    EXPECT_TRUE(Payload::decodeText(changed(textMap(), [](QCborMap &m) { m.insert(QStringLiteral("colour"), 3); })));
}

TEST(JXFolivoLibraryPayloadTest, HostilePathPayloadsAreRefused)
{
    QString manyPaths;
    // The <= makes kMaxPaths + 1 paths, one too many.
    for (size_t i = 0; i <= Payload::kMaxPaths; ++i)
        manyPaths += QStringLiteral("0 0 m\n1 1 l\n//\n");
    // One move plus kMaxElements + 1 lines, all in a single path, so the limit on paths cannot be
    // what refuses it.
    QString manyElements = QStringLiteral("0 0 m\n");
    for (size_t i = 0; i <= Payload::kMaxElements; ++i)
        manyElements += QStringLiteral("1 1 l\n");
    // The garbage row is a well-formed map with the right keys; it fails because its text yields
    // no path.
    struct Row {
        const char *fault;
        QByteArray input;
    } rows[] = {
        {"truncated", bezierMap(QStringLiteral("0 0 m\n1 1 l\n")).toCborValue().toCbor().chopped(2)},
        {"a text map", textMap().toCborValue().toCbor()},
        {"paths as bytes", changed(bezierMap({}), [](QCborMap &m) { m.insert(QStringLiteral("paths"), QByteArray("0 0 m")); })},
        {"draws nothing", bezierMap(QStringLiteral("garbage\n")).toCborValue().toCbor()},
        {"too many paths", bezierMap(manyPaths).toCborValue().toCbor()},
        {"too many elements", bezierMap(manyElements).toCborValue().toCbor()},
    };
    for (const Row &row : rows) {
        QString error;
        EXPECT_FALSE(Payload::decodeBezier(row.input, &error)) << row.fault;
        EXPECT_FALSE(error.isEmpty()) << row.fault;
    }
    // Non-finite numbers in the path text read as 0 (JXBezierPathText): never NaN in geometry.
    const auto paths = Payload::decodeBezier(bezierMap(QStringLiteral("nan 0 m\n1e40 5 l\n")).toCborValue().toCbor());
    ASSERT_TRUE(paths);
    // 1e40 is finite as a double but overflows a float, whose limit is about 3.4e38, so it is a
    // second route to a non-finite coordinate beside the literal nan. Either one would carry
    // through into the width.
    EXPECT_TRUE(std::isfinite((*paths)[0]->bounds().width()));
}
