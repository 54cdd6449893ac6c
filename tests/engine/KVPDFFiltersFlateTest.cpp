// Flate: inflating what zlib made, damaged and capped streams, and compressing.
#include "KVPDFFilters.h"

#include "KVPDFLog.h"
#include "support/FilterTestData.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

using namespace filtertest;

namespace {

// Tests KVPDFInflate and KVPDFDeflate mostly against zlib itself: what zlib packs must inflate to
// the same bytes, and what KVPDFDeflate packs must be readable by zlib. Inflating reports a zlib
// status, or KVPDFInflateCapped when the output limit stops it, and hands back the bytes produced
// up to that point. Several tests repeat a damaged or capped case through KVPDFApplyFilter, where
// the status turns into complete being false and a logged message while the partial data stays.
TEST(KVPDFFiltersTest, InflateKnownZlibStreamOfHello)
{
    // Written out byte by byte, so this check does not depend on any compressor.
    const QByteArray stream = bytesOf({0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x06, 0x2c, 0x02, 0x15});
    const KVPDFFilterResult r = KVPDFInflate(stream, KVPDFMaxDecodedSize);
    EXPECT_EQ(r.zlibStatus, Z_STREAM_END);
    EXPECT_EQ(r.data, QByteArray("hello"));
}

TEST(KVPDFFiltersTest, InflateDataMadeByZlibCompress)
{
    struct Case {
        const char *name;
        QByteArray data;
        int level;
    };
    // A stored block holds at most 65535 bytes, so the 100000 bytes at level 0 need more than one.
    // The 4 MiB of zeros shrink to a few kilobytes, so the output has to grow far beyond any size
    // guessed from the input.
    const std::vector<Case> cases = {
        {"empty data", QByteArray(), Z_DEFAULT_COMPRESSION},
        {"short text", QByteArray("hello, world"), Z_DEFAULT_COMPRESSION},
        {"stored blocks at level 0", sampleText(100000), 0},
        {"text at best compression", sampleText(300000), 9},
        {"output more than a thousand times the input", QByteArray(4 * 1024 * 1024, '\0'), 9},
        {"random bytes that do not compress", Random(3).bytes(70000), Z_DEFAULT_COMPRESSION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const KVPDFFilterResult r = KVPDFInflate(zlibCompress(c.data, c.level), KVPDFMaxDecodedSize);
        EXPECT_EQ(r.zlibStatus, Z_STREAM_END);
        EXPECT_EQ(r.data, c.data);
    }
}

TEST(KVPDFFiltersTest, InflateAcceptsRawDeflateWithoutZlibHeader)
{
    // There is no header to recognise and no checksum at the end, yet the status must be the same
    // as for a full zlib stream.
    const QByteArray data = sampleText(5000);
    const KVPDFFilterResult r = KVPDFInflate(rawDeflate(data), KVPDFMaxDecodedSize);
    EXPECT_EQ(r.zlibStatus, Z_STREAM_END);
    EXPECT_EQ(r.data, data);
}

TEST(KVPDFFiltersTest, InflateIgnoresBytesAfterStreamEnd)
{
    // Decoding has to stop where the compressed stream ends; the extra bytes are neither output
    // nor an error.
    const KVPDFFilterResult r = KVPDFInflate(zlibCompress("abc") + "\r\nendstream", KVPDFMaxDecodedSize);
    EXPECT_EQ(r.zlibStatus, Z_STREAM_END);
    EXPECT_EQ(r.data, QByteArray("abc"));
}

TEST(KVPDFFiltersTest, InflateOfTruncatedStreamKeepsPrefix)
{
    const QByteArray data = sampleText(200000);
    const QByteArray compressed = zlibCompress(data);
    const KVPDFFilterResult inflated = KVPDFInflate(compressed.left(compressed.size() / 2), KVPDFMaxDecodedSize);
    const QByteArray &out = inflated.data;
    // zlib's code for being unable to go on, here because the input ran out; the data itself is
    // not at fault.
    EXPECT_EQ(inflated.zlibStatus, Z_BUF_ERROR);
    EXPECT_GT(out.size(), 0);
    EXPECT_LT(out.size(), data.size());
    // What did come out must be a true prefix, not merely something shorter.
    EXPECT_EQ(out, data.left(out.size()));

    KVPDFLogCapture log;
    const KVPDFFilterResult r = KVPDFApplyFilter("FlateDecode", compressed.left(compressed.size() / 2), {});
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.error, QStringLiteral("FlateDecode: decoding error."));
    EXPECT_EQ(r.data, out);
    EXPECT_TRUE(log.contains(QStringLiteral("FlateDecode: decoding error.")))
        << log.messages.join(QLatin1Char('\n')).toStdString();
}

TEST(KVPDFFiltersTest, InflateWithBadChecksumKeepsData)
{
    const QByteArray data = sampleText(50000);
    QByteArray compressed = zlibCompress(data);
    // The last byte belongs to the checksum after the compressed data. All the output exists
    // before the mismatch is noticed, so the status is an error although the data is whole. XOR
    // with a nonzero value is sure to change the byte.
    compressed[compressed.size() - 1] = static_cast<char>(compressed[compressed.size() - 1] ^ 0x5a);
    const KVPDFFilterResult inflated = KVPDFInflate(compressed, KVPDFMaxDecodedSize);
    EXPECT_EQ(inflated.zlibStatus, Z_DATA_ERROR);
    EXPECT_EQ(inflated.data, data);

    KVPDFLogCapture log;
    const KVPDFFilterResult r = KVPDFApplyFilter("Fl", compressed, {});
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.data, data);
    // The message uses the full filter name even though the abbreviation was asked for.
    EXPECT_TRUE(log.contains(QStringLiteral("FlateDecode: decoding error.")));
}

TEST(KVPDFFiltersTest, InflateStopsAtOutputCap)
{
    const QByteArray data(1024 * 1024, 'a');
    const QByteArray compressed = zlibCompress(data);
    struct Case {
        const char *name;
        qsizetype cap;
        int expectedCode;
        qsizetype expectedSize;
    };
    // A cap equal to the output must still end in Z_STREAM_END. A full buffer alone therefore does
    // not mean capped: 1048576 bytes under a cap of 1048576 are complete, under 1048575 they are
    // not.
    const std::vector<Case> cases = {
        {"cap far below the output", 4096, KVPDFInflateCapped, 4096},
        {"cap one byte short", data.size() - 1, KVPDFInflateCapped, data.size() - 1},
        {"cap equal to the output", data.size(), Z_STREAM_END, data.size()},
        {"zero cap", 0, KVPDFInflateCapped, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const KVPDFFilterResult inflated = KVPDFInflate(compressed, c.cap);
        EXPECT_EQ(inflated.zlibStatus, c.expectedCode);
        EXPECT_EQ(inflated.data, data.left(c.expectedSize));
    }

    KVPDFLogCapture log;
    // The cap is the fifth argument; the 1 before it is spelled out only to reach it.
    const KVPDFFilterResult r = KVPDFApplyFilter("FlateDecode", compressed, {}, 1, 1000);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.data, data.left(1000));
    EXPECT_TRUE(log.contains(QStringLiteral("Bailing on inflation at maximum decoded size")));
}

TEST(KVPDFFiltersTest, InflateRejectsGarbage)
{
    // No input at all is not a finished stream, unlike the compressed form of empty data, which
    // ends properly and gives zero bytes.
    const KVPDFFilterResult empty = KVPDFInflate(QByteArray(), KVPDFMaxDecodedSize);
    EXPECT_NE(empty.zlibStatus, Z_STREAM_END);
    EXPECT_TRUE(empty.data.isEmpty());
    EXPECT_NE(KVPDFInflate(QByteArray("\x78\x9c\xff\xff\xff\xff\xff\xff", 8), KVPDFMaxDecodedSize).zlibStatus, Z_STREAM_END);
}

TEST(KVPDFFiltersTest, DeflateRoundTripsThroughZlib)
{
    for (int level : {Z_DEFAULT_COMPRESSION, 0, 1, 9}) {
        SCOPED_TRACE(level);
        const QByteArray data = sampleText(120000);
        const KVPDFFilterResult deflated = KVPDFDeflate(data, level);
        ASSERT_TRUE(deflated.complete);
        const QByteArray &compressed = deflated.data;
        // Goes in as the room in the buffer and comes back as the number of bytes written.
        uLongf size = static_cast<uLongf>(data.size());
        QByteArray back(data.size(), Qt::Uninitialized);
        // Calls zlib directly, so that an error shared by KVPDFDeflate and KVPDFInflate could not
        // cancel itself out.
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(back.data()), &size,
                             reinterpret_cast<const Bytef *>(compressed.constData()), static_cast<uLong>(compressed.size())),
                  Z_OK);
        EXPECT_EQ(back, data);
    }
    // Empty input must still produce a real stream, one that inflates to its end.
    const KVPDFFilterResult compressed = KVPDFDeflate(QByteArray());
    ASSERT_TRUE(compressed.complete);
    const KVPDFFilterResult out = KVPDFInflate(compressed.data, KVPDFMaxDecodedSize);
    EXPECT_EQ(out.zlibStatus, Z_STREAM_END);
    EXPECT_TRUE(out.data.isEmpty());
}

// Compressors are kept and reused: nothing of one call (its input, its history, a refusal) may
// show in the next. Each result matches zlib's own one-shot compression at that level.
TEST(KVPDFFiltersTest, DeflateGivesTheSameBytesWhateverCameBefore)
{
    // One-shot reference: compress2 sets up a new stream on each call, so nothing can carry over.
    // compressBound gives the largest size the result can have, and the buffer is then cut to the
    // size actually written.
    const auto fresh = [](const QByteArray &data, int level) {
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        QByteArray out(qsizetype(size), Qt::Uninitialized);
        EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                            static_cast<uLong>(data.size()), level),
                  Z_OK);
        out.resize(qsizetype(size));
        return out;
    };
    const QByteArray large = sampleText(300000);
    // A prefix of large on purpose. If history from large survived, these bytes could be coded as
    // a reference to it and the output would differ from a fresh run.
    const QByteArray small = large.left(37);
    struct Step {
        QByteArray data;
        int level;
    };
    const Step steps[] = {{large, Z_DEFAULT_COMPRESSION}, {small, Z_DEFAULT_COMPRESSION}, {QByteArray(), Z_DEFAULT_COMPRESSION},
                          {small, 9}, {large, 1}, {small, 1}, {large.mid(1000, 5000), Z_DEFAULT_COMPRESSION}};
    // In the second round the first step follows a refused call, and every step meets whatever the
    // first round left behind.
    for (int round = 0; round < 2; ++round) {
        for (const Step &step : steps) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << step.data.size() << " bytes at " << step.level);
            const KVPDFFilterResult deflated = KVPDFDeflate(step.data, step.level);
            ASSERT_TRUE(deflated.complete);
            // Comparing bytes, not just the inflated content, also ties KVPDFDeflate to the
            // settings that compress2 uses.
            EXPECT_EQ(deflated.data, fresh(step.data, step.level));
        }
        // A refusal between the rounds must not spoil the compressions after it.
        EXPECT_FALSE(KVPDFDeflate(small, 42).complete);
    }
}

TEST(KVPDFFiltersTest, DeflateRefusesInvalidLevel)
{
    // zlib levels run from 0 to 9, with -1 for the default.
    const KVPDFFilterResult out = KVPDFDeflate("abc", 42);
    EXPECT_FALSE(out.complete);
    EXPECT_TRUE(out.data.isEmpty());
}

} // namespace
