/*
 * Holds the digest, RC4, AES-128-CBC and random-byte functions to known answers, round trips and
 * refused input. RC4 can run as portable code or through OpenSSL's legacy provider; one table of
 * vectors serves both, and a sweep over lengths compares the two. The raw AES calls are checked
 * against reference blocks, and the tests for the calls that add an IV and padding then use them
 * to build expected bytes. The last test makes the library unavailable through a hook and has to
 * undo that for whatever runs after it.
 */
#include "KVCrypto.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Comparing hex text keeps failures readable and makes zero or high bytes visible in the output.
std::string hex(const QByteArray &b) { return b.toHex().toStdString(); }

// QByteArray::fromHex skips characters that are not hex digits, so a typing error in a constant
// gives a wrong or shorter value and no error.
QByteArray unhex(const char *h) { return QByteArray::fromHex(h); }

// Published known answers. MD5 from the algorithm's reference test suite; RC4 keystreams
// (the cipher applied to zero bytes) for the "01 02 03 ..." and "... 83 32 22 77 2a" key
// families; AES-128-CBC from the standard mode-of-operation examples.

const QByteArray kAesKey = unhex("2b3f4c92420bce57e3989dce43c2c7c5");
const QByteArray kAesIv = unhex("000102030405060708090a0b0c0d0e0f");
// Four whole blocks, so that blocks after the first test the chaining. Raw CBC adds nothing, which
// makes the ciphertext below exactly as long.
const QByteArray kAesPlain = unhex("6bc1bee22e409f96e93d7e117393172a"
                                   "ae2d8a571e03ac9c9eb76fac45af8e51"
                                   "30c81c46a35ce411e5fbc1191a0a52ef"
                                   "f69f2445df4f9b17ad2b417be66c3710");
const QByteArray kAesCipher = unhex("7649abac8119b246cee98e9b12e9197d"
                                    "5086cb9b507219ee95db113a917678b2"
                                    "73bed6b8e3c1743b7116e69e22229516"
                                    "3ff1caa1681fac09120eca307586e1a7");

TEST(KVCrypto, Md5MatchesReferenceDigests)
{
    struct Case {
        const char *name;
        QByteArray input;
        const char *expected;
    };
    // MD5 adds a marker byte and an eight-byte length before hashing 64-byte blocks, so 55 bytes
    // are the most that fit in one. With 62 bytes the total is 71 and a second block is needed.
    const std::vector<Case> cases = {
        {"empty input still runs the finalisation", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"single byte", "a", "0cc175b9c0f1b6a831c399e269772661"},
        {"short text", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"text with a space", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"62 bytes: the length no longer fits the first block", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"80 bytes span two blocks", QByteArray("1234567890").repeated(8), "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(kvcrypto::md5(c.input)), c.expected);
    }
}

TEST(KVCrypto, Md5OfPartsEqualsDigestOfTheirConcatenation)
{
    // The key derivation hashes password, O, P, ID in one go; losing, reordering or
    // separating a part would give a wrong file key that still looks like a digest.
    const QByteArray a = QByteArray(50, 'x');
    // The explicit length is needed because the first byte is zero: read as a C string, this
    // literal would be empty.
    const QByteArray b("\x00\x01\x02", 3);
    const QByteArray c = QByteArray(70, '\xff');
    // The parts are 50, 3 and 70 bytes long, so the first 64-byte block ends inside the third part
    // and must be filled across all three calls' worth of data.
    EXPECT_EQ(hex(kvcrypto::md5({a, b, c})), hex(kvcrypto::md5(a + b + c)));
    EXPECT_EQ(hex(kvcrypto::md5({QByteArray(), a, QByteArray()})), hex(kvcrypto::md5(a)));
    // Swapping two parts has to change the digest, which shows that the order of the list is
    // respected.
    EXPECT_NE(hex(kvcrypto::md5({a, b})), hex(kvcrypto::md5({b, a})));
}

// One known answer: the 16 keystream bytes that a key, given in hex, produces from the given
// offset on.
struct Rc4Vector {
    const char *name;
    const char *key;
    int offset;
    const char *keystream; // 16 bytes at offset
};

// The table is built on first use and shared by the portable and the OpenSSL test, so both are
// held to identical answers.
const std::vector<Rc4Vector> &rc4Vectors()
{
    static const std::vector<Rc4Vector> v = {
        {"40-bit key used at its own length, not widened to 16 bytes", "0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"40-bit key, second block: keystream carries on", "0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"40-bit key, offset 240: index wrap-around", "0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"40-bit key, offset 4096: state stays right over long data", "0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"56-bit key", "01020304050607", 0, "293f02d47f37c9b633f2af5285feb46b"},
        {"56-bit key, offset 16", "01020304050607", 16, "e620f1390d19bd84e2e0fd752031afc1"},
        {"56-bit key, offset 4096", "01020304050607", 4096, "e74b0b9731227fd37c0ec08a47ddd8b8"},
        {"64-bit key", "0102030405060708", 0, "97ab8a1bf0afb96132f2f67258da15a8"},
        {"64-bit key, offset 4096", "0102030405060708", 4096, "3fb46e2c8f0f068edce8cdcd7dfc5862"},
        {"80-bit key", "0102030405060708090a", 0, "ede3b04643e586cc907dc21851709902"},
        {"80-bit key, offset 16", "0102030405060708090a", 16, "03516ba78f413beb223aa5d4d2df6711"},
        {"80-bit key, offset 4096", "0102030405060708090a", 4096, "08b6be45124a43e2eb77953f84dc8553"},
        {"128-bit key", "0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"128-bit key, offset 16", "0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {"128-bit key, offset 4096", "0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
        {"256-bit key: longer than any file key",
         "0102030405060708090a0b0c0d0e0f10"
         "1112131415161718191a1b1c1d1e1f20",
         0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
        {"40-bit key with bytes above 0x7f", "833222772a", 0, "80ad97bdc973df8a2e879e92a497efda"},
        {"40-bit key with bytes above 0x7f, offset 4096", "833222772a", 4096, "bf42c3018c2f7c66bfde524975768115"},
        {"56-bit key with bytes above 0x7f", "1910833222772a", 16, "7ae627410c9a2be693df5bb7485a63e3"},
        {"64-bit key with bytes above 0x7f", "641910833222772a", 0, "bbf609de9413172d07660cb680716926"},
        {"80-bit key with bytes above 0x7f, offset 4096", "8b37641910833222772a", 4096, "5f6bfc73815874d97100f086979357d8"},
        {"128-bit key with bytes above 0x7f", "ebb46227c6cc8b37641910833222772a", 16, "c366fdeacf9ca80436be7c358424d20b"},
    };
    return v;
}

// Takes the cipher as a parameter, so that each implementation runs through the same vectors.
void checkRc4Vectors(const std::function<QByteArray(const QByteArray &, const QByteArray &)> &rc4)
{
    for (const Rc4Vector &v : rc4Vectors()) {
        SCOPED_TRACE(v.name);
        // RC4 combines data and keystream by XOR, so zero bytes come out as the keystream itself.
        // There is no way to jump ahead in it: for offset 4096 all 4,112 bytes are produced and
        // the first 4,096 ignored.
        const QByteArray out = rc4(unhex(v.key), QByteArray(v.offset + 16, '\0'));
        // Output of the wrong length stops the check here, before the slice below is compared.
        ASSERT_EQ(out.size(), v.offset + 16);
        EXPECT_EQ(hex(out.mid(v.offset)), v.keystream);
    }
}

TEST(KVCrypto, Rc4PortableMatchesPublishedKeystreams) { checkRc4Vectors(kvcrypto::detail::rc4Portable); }

TEST(KVCrypto, Rc4ThroughLegacyProviderMatchesPublishedKeystreams)
{
    // Without the provider rc4() would run the portable code, and this test would pass without
    // having exercised OpenSSL.
    if (!kvcrypto::legacyProviderAvailable())
        GTEST_SKIP() << "OpenSSL legacy provider not installed; rc4() uses the portable code";
    // The name rc4 covers two overloads and cannot be passed directly, so the lambda picks the one
    // that returns its output.
    checkRc4Vectors([](const QByteArray &key, const QByteArray &data) { return kvcrypto::rc4(key, data); });
}

TEST(KVCrypto, Rc4PathsAgreeAcrossKeyAndDataLengths)
{
    // Key lengths at the edges (1 byte, 256 bytes) and data that is empty or not a multiple
    // of anything; a length passed wrongly to OpenSSL shows up as a mismatch here.
    for (int keyLength : {1, 2, 5, 16, 17, 255, 256}) {
        for (int dataLength : {0, 1, 15, 16, 17, 1000, 5000}) {
            SCOPED_TRACE("key " + std::to_string(keyLength) + ", data " + std::to_string(dataLength));
            // The loop below writes each byte, so the uninitialised buffer is never read. Stepping
            // by 7 gives keys with bytes both above and below 0x7f.
            QByteArray key(keyLength, Qt::Uninitialized);
            for (int i = 0; i < keyLength; ++i)
                key[i] = char(255 - i * 7);
            QByteArray data(dataLength, Qt::Uninitialized);
            for (int i = 0; i < dataLength; ++i)
                data[i] = char(i * 31 + 5);
            QByteArray viaApi;
            // This overload reports success separately from the output. That matters for a data
            // length of 0, where an empty result is correct.
            ASSERT_TRUE(kvcrypto::rc4(key, data, viaApi));
            EXPECT_EQ(hex(viaApi), hex(kvcrypto::detail::rc4Portable(key, data)));
            // Encrypting twice with one key applies the same XOR twice, so the original data must
            // come back.
            EXPECT_EQ(hex(kvcrypto::rc4(key, viaApi)), hex(data)) << "not its own inverse";
        }
    }
}

TEST(KVCrypto, Rc4KnownAnswerForEdgeKeyLengths)
{
    // Computed independently; the 256-byte key makes the key index wrap exactly once.
    QByteArray key256(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        key256[i] = char(i);
    EXPECT_EQ(hex(kvcrypto::rc4(key256, QByteArray(16, '\0'))), "5e2eb7b20d86864f73d39dd95c5a1525");
    // A one-byte key is the lower limit: key setup has to reuse that single byte for all 256
    // steps.
    EXPECT_EQ(hex(kvcrypto::rc4("a", QByteArray(16, '\0'))), "10bc981e42d9854b2e6dad275c1cc5cb");
    EXPECT_EQ(hex(kvcrypto::rc4("Key", "Plaintext")), "bbf316e8d940af0ad3");
}

TEST(KVCrypto, Rc4RefusesKeysOutsideOneTo256Bytes)
{
    struct Case {
        const char *name;
        QByteArray key;
    };
    const std::vector<Case> cases = {
        {"empty key would pass the data through as if encrypted", QByteArray()},
        {"257-byte key would silently drop its last byte", QByteArray(257, 'k')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A non-empty start value shows that a refused call clears the output and does not merely
        // leave it alone.
        QByteArray out = "stale";
        EXPECT_FALSE(kvcrypto::rc4(c.key, "data", out));
        EXPECT_TRUE(out.isEmpty());
        // This overload has only an empty array to signal refusal with, which looks the same as
        // the result for empty data. Callers who must tell them apart need the overload above.
        EXPECT_TRUE(kvcrypto::rc4(c.key, "data").isEmpty());
        EXPECT_TRUE(kvcrypto::detail::rc4Portable(c.key, "data").isEmpty());
    }
}

TEST(KVCrypto, AesCbcRawMatchesReferenceExamples)
{
    QByteArray out;
    // 64 bytes go in and 64 must come out. The usual CBC padding would add another 16, even to
    // input that already ends on a block.
    ASSERT_TRUE(kvcrypto::aes128CbcEncryptRaw(kAesKey, kAesIv, kAesPlain, out));
    EXPECT_EQ(hex(out), hex(kAesCipher)) << "no padding block may be added";
    ASSERT_TRUE(kvcrypto::aes128CbcDecryptRaw(kAesKey, kAesIv, kAesCipher, out));
    EXPECT_EQ(hex(out), hex(kAesPlain)) << "no padding may be stripped";

    // Decrypting in place: out aliases in.
    QByteArray inPlace = kAesCipher;
    // The same array is input and output, so the function must not clear or resize the output
    // before it has finished reading the input.
    ASSERT_TRUE(kvcrypto::aes128CbcDecryptRaw(kAesKey, kAesIv, inPlace, inPlace));
    EXPECT_EQ(hex(inPlace), hex(kAesPlain));

    // No blocks at all is a valid whole number of blocks: the call succeeds and empties what the
    // previous call left in the output.
    ASSERT_TRUE(kvcrypto::aes128CbcEncryptRaw(kAesKey, kAesIv, QByteArray(), out));
    EXPECT_TRUE(out.isEmpty());
}

TEST(KVCrypto, AesCbcRawRefusesWrongSizes)
{
    struct Case {
        const char *name;
        QByteArray key;
        QByteArray iv;
        QByteArray in;
    };
    // Each case breaks one size and keeps the rest valid, so a refusal can only come from that
    // one. 17 bytes of data are one block and one byte over.
    const std::vector<Case> cases = {
        {"15-byte key would be read past its end", kAesKey.left(15), kAesIv, kAesPlain},
        {"17-byte key is not AES-128", kAesKey + "x", kAesIv, kAesPlain},
        {"short IV would be read past its end", kAesKey, kAesIv.left(8), kAesPlain},
        {"partial final block", kAesKey, kAesIv, kAesPlain.left(17)},
        {"less than one block", kAesKey, kAesIv, kAesPlain.left(15)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray out = "stale";
        EXPECT_FALSE(kvcrypto::aes128CbcEncryptRaw(c.key, c.iv, c.in, out));
        EXPECT_TRUE(out.isEmpty());
        // The refused encryption has just cleared the output, so it is filled again to show that
        // decryption clears it too.
        out = "stale";
        EXPECT_FALSE(kvcrypto::aes128CbcDecryptRaw(c.key, c.iv, c.in, out));
        EXPECT_TRUE(out.isEmpty());
    }
}

TEST(KVCrypto, AesWithIvRoundTripsAndPadsToWholeBlocks)
{
    // The sizes surround the block limits, where the amount of padding jumps from one byte at 15
    // to a full block at 16.
    for (int size : {0, 1, 15, 16, 17, 32}) {
        SCOPED_TRACE("plain size " + std::to_string(size));
        QByteArray plain(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            plain[i] = char(16 - i % 17); // bytes that look like padding must survive
        const QByteArray enc = kvcrypto::aes128EncryptWithIV(kAesKey, plain);
        // The IV takes 16 bytes and padding is always added, so 0 and 15 bytes of text both give
        // 32, 16 and 17 give 48, and 32 gives 64.
        EXPECT_EQ(enc.size(), 16 + (size / 16 + 1) * 16);
        const kvcrypto::AesDecryptResult dec = kvcrypto::aes128DecryptWithIV(kAesKey, enc);
        EXPECT_TRUE(dec.ok);
        EXPECT_FALSE(dec.badPadding);
        EXPECT_EQ(hex(dec.data), hex(plain));
    }
}

TEST(KVCrypto, AesWithIvLaysOutIvThenCipherTextOfPaddedData)
{
    // A whole block of data gets a whole block of padding (16 bytes of 16), else the reader
    // would strip real data that happens to end in a small byte.
    const QByteArray plain = kAesPlain.left(32);
    QByteArray expected;
    // The padding is written out by hand and encrypted raw, which checks the padding scheme
    // independently of the function under test.
    ASSERT_TRUE(kvcrypto::aes128CbcEncryptRaw(kAesKey, kAesIv, plain + QByteArray(16, '\x10'), expected));
    // A given IV replaces the random one, which makes the output repeatable and open to an exact
    // comparison.
    const QByteArray enc = kvcrypto::aes128EncryptWithIV(kAesKey, plain, kAesIv);
    EXPECT_EQ(enc.size(), 64);
    EXPECT_EQ(hex(enc), hex(kAesIv + expected));

    // Three bytes of text leave 13 to fill, and each filler byte holds that number, 0x0d.
    ASSERT_TRUE(kvcrypto::aes128CbcEncryptRaw(kAesKey, kAesIv, "abc" + QByteArray(13, '\x0d'), expected));
    EXPECT_EQ(hex(kvcrypto::aes128EncryptWithIV(kAesKey, "abc", kAesIv)), hex(kAesIv + expected));
}

TEST(KVCrypto, AesWithIvUsesAFreshIvEachTime)
{
    const QByteArray first = kvcrypto::aes128EncryptWithIV(kAesKey, "same text");
    const QByteArray second = kvcrypto::aes128EncryptWithIV(kAesKey, "same text");
    // Nine bytes of text pad to one block, which with the IV in front makes 32.
    ASSERT_EQ(first.size(), 32);
    ASSERT_EQ(second.size(), 32);
    EXPECT_NE(hex(first.left(16)), hex(second.left(16)));
    // The IV is mixed into the first block before encryption, so a new IV has to change the
    // ciphertext of equal text as well.
    EXPECT_NE(hex(first.mid(16)), hex(second.mid(16)));
}

TEST(KVCrypto, AesWithIvRefusesBadKeyOrIv)
{
    EXPECT_TRUE(kvcrypto::aes128EncryptWithIV(kAesKey.left(5), "x").isEmpty());
    EXPECT_TRUE(kvcrypto::aes128EncryptWithIV(kAesKey, "x", kAesIv.left(15)).isEmpty());
    // The data is well formed here, an IV and four whole blocks, so the failure is due to the
    // short key alone.
    const kvcrypto::AesDecryptResult r = kvcrypto::aes128DecryptWithIV(kAesKey.left(5), kAesIv + kAesCipher);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.data.isEmpty());
}

// IV followed by the raw CBC encryption of plain (whole blocks), so the decryptor sees
// exactly the padding bytes the case chooses.
QByteArray ivAndRawBlocks(const QByteArray &plain)
{
    QByteArray out;
    // A fatal ASSERT can be used only in functions returning void, so this records a failure and
    // carries on. Input that is not whole blocks is refused by the raw call and fails here.
    EXPECT_TRUE(kvcrypto::aes128CbcEncryptRaw(kAesKey, kAesIv, plain, out));
    return kAesIv + out;
}

TEST(KVCrypto, AesWithIvDecryptHandlesDamagedInput)
{
    // Fifteen bytes, so that one chosen byte completes the block and acts as its padding.
    const QByteArray text = "fifteen bytes!!";
    struct Case {
        const char *name;
        QByteArray input;
        bool ok;
        bool badPadding;
        QByteArray data;
    };
    // The last byte n decides. From 1 to 16, the last n bytes must all equal n and are stripped:
    // "\x03\x02" claims two bytes of 2, finds a 3, and sets badPadding while ok stays true. A last
    // byte of 0 or 17 is taken as data. Only a missing or short IV makes ok false here.
    const std::vector<Case> cases = {
        {"empty input has no IV", QByteArray(), false, false, QByteArray()},
        {"input shorter than the IV", kAesIv.left(15), false, false, QByteArray()},
        {"IV alone decrypts to nothing", kAesIv, true, false, QByteArray()},
        {"IV and a partial block: the partial block is dropped", kAesIv + "12345", true, false, QByteArray()},
        {"trailing partial block after valid data is dropped", ivAndRawBlocks(text + "\x01") + "tail", true, false, text},
        {"block of sixteen 16s strips to nothing", ivAndRawBlocks(QByteArray(16, '\x10')), true, false, QByteArray()},
        {"mismatched padding is reported and the data kept", ivAndRawBlocks("fourteen bytes\x03\x02"), true, true,
         "fourteen bytes\x03\x02"},
        {"padding byte above 16 counts as plain data, no report", ivAndRawBlocks("fifteen bytes!!\x11"), true, false,
         "fifteen bytes!!\x11"},
        {"final zero byte passes with nothing stripped", ivAndRawBlocks(QByteArray("fifteen bytes!!") + '\0'), true, false,
         QByteArray("fifteen bytes!!") + '\0'},
        {"two blocks of 16s: only one block is padding", ivAndRawBlocks(QByteArray(32, '\x10')), true, false,
         QByteArray(16, '\x10')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const kvcrypto::AesDecryptResult r = kvcrypto::aes128DecryptWithIV(kAesKey, c.input);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.badPadding, c.badPadding);
        // The data is compared for the failing cases too, where it must be empty.
        EXPECT_EQ(hex(r.data), hex(c.data));
    }
}

TEST(KVCrypto, RandomBytesRejectsBadSizes)
{
    unsigned char buf[4] = {};
    EXPECT_FALSE(kvcrypto::randomBytes(buf, -1));
    // A null buffer is refused when bytes are wanted but accepted for a count of 0, where nothing
    // is written.
    EXPECT_FALSE(kvcrypto::randomBytes(nullptr, 4));
    EXPECT_TRUE(kvcrypto::randomBytes(nullptr, 0));
    // The overload that returns an array gives an empty one both for a refused size and for a
    // count of 0.
    EXPECT_TRUE(kvcrypto::randomBytes(-1).isEmpty());
    EXPECT_TRUE(kvcrypto::randomBytes(0).isEmpty());
    // 2^-256 chance of a false alarm.
    EXPECT_NE(hex(kvcrypto::randomBytes(32)), hex(kvcrypto::randomBytes(32)));
}

TEST(KVCrypto, ConcurrentCallsGiveTheSameAnswers)
{
    // Shared cipher or digest state between calls would corrupt results only under load.
    const QByteArray key = "0123456789abcdef";
    // 300 repeats of 11 bytes make 3,300, enough for many blocks in each call.
    const QByteArray data = QByteArray("concurrent ").repeated(300);
    // The expected values are computed before the first thread starts, so they cannot be affected
    // by the concurrency being tested.
    const QByteArray md5Expected = kvcrypto::md5(data);
    const QByteArray rc4Expected = kvcrypto::rc4(key, data);
    // Each thread has a counter of its own and the vector keeps its size while they run, so no
    // lock is needed.
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop variable moves on. The rest is
        // captured by reference and has to outlive the threads, which the joins below ensure.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (kvcrypto::md5(data) != md5Expected || kvcrypto::rc4(key, data) != rc4Expected)
                    ++failures[t];
                // Each encryption draws a new IV, so the ciphertext has no fixed expected value
                // and only the round trip can be compared.
                const kvcrypto::AesDecryptResult r = kvcrypto::aes128DecryptWithIV(key, kvcrypto::aes128EncryptWithIV(key, data));
                if (!r.ok || r.data != data)
                    ++failures[t];
            }
        });
    }
    // Joining comes before the counters are read: it orders the threads' writes before the checks.
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

} // namespace

// When libcrypto does not load, every digest, cipher and random draw reports failure with
// nothing half-done, and RC4 still runs on our own implementation (encrypted files stay readable
// as far as RC4 goes, and a key from an empty digest is refused rather than used).
TEST(KVCrypto, WithoutTheLibraryEveryCallFailsExceptOurOwnRc4)
{
    // Setting the hook in a constructor and clearing it in the destructor restores the library
    // however the test is left, so later tests do not inherit the missing state.
    struct Missing {
        Missing() { kvcrypto::detail::setLibraryMissingForTests(true); }
        ~Missing() { kvcrypto::detail::setLibraryMissingForTests(false); }
    } missing;
    EXPECT_TRUE(kvcrypto::md5(QByteArray("abc")).isEmpty());
    // The streaming form has no status to return from add, so the failure shows up as an empty
    // result at the end.
    kvcrypto::Md5 streamed;
    streamed.add("abc");
    EXPECT_TRUE(streamed.result().isEmpty());
    QByteArray out = "stale";
    EXPECT_FALSE(kvcrypto::aes128CbcEncryptRaw(kAesKey, kAesIv, kAesPlain, out));
    EXPECT_FALSE(kvcrypto::aes128CbcDecryptRaw(kAesKey, kAesIv, kAesCipher, out));
    EXPECT_TRUE(kvcrypto::aes128EncryptWithIV(kAesKey, kAesPlain).isEmpty());
    EXPECT_TRUE(kvcrypto::aes128EncryptWithIV(kAesKey, kAesPlain, kAesIv).isEmpty());
    EXPECT_FALSE(kvcrypto::aes128DecryptWithIV(kAesKey, kAesIv + kAesCipher).ok);
    unsigned char buffer[8];
    EXPECT_FALSE(kvcrypto::randomBytes(buffer, 8));
    EXPECT_TRUE(kvcrypto::randomBytes(8).isEmpty());
    // The provider is part of the library and must count as absent too, which sends rc4() to the
    // portable code.
    EXPECT_FALSE(kvcrypto::legacyProviderAvailable());
    const QByteArray key = "Key", data = "Plaintext";
    EXPECT_EQ(hex(kvcrypto::rc4(key, data)), hex(kvcrypto::detail::rc4Portable(key, data)));
    // The own implementation keeps the rule on key length, so an empty digest used as a key is
    // still refused.
    EXPECT_FALSE(kvcrypto::rc4(QByteArray(), data, out));
}
