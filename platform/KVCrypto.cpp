#include "KVCrypto.h"

#include "KVLazyLibrary.h"

#include <atomic>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <utility>

namespace kvcrypto {
namespace {

constexpr qsizetype kAesBlock = 16;
// EVP update calls take an int length; larger inputs go through in pieces. A multiple of the
// AES block, so CBC chaining carries across pieces unchanged (RC4 carries its state anyway).
constexpr qsizetype kChunk = qsizetype(1) << 30;

// libcrypto is opened at the first digest or cipher, not when the program starts: only an
// encrypted file and a save that encrypts or needs a fresh file identifier use it, and loading it
// cost every process that opens a file 1.5 MB of resident pages, a tenth of what opening and
// walking a long file needs in all.
struct CryptoCalls {
    decltype(&OSSL_LIB_CTX_new) libCtxNew;
    decltype(&OSSL_PROVIDER_load) providerLoad;
    decltype(&EVP_MD_fetch) mdFetch;
    decltype(&EVP_CIPHER_fetch) cipherFetch;
    decltype(&ERR_clear_error) clearError;
    decltype(&EVP_CIPHER_CTX_new) cipherCtxNew;
    decltype(&EVP_CIPHER_CTX_free) cipherCtxFree;
    decltype(&EVP_CipherInit_ex2) cipherInit;
    decltype(&EVP_CIPHER_CTX_set_key_length) cipherSetKeyLength;
    decltype(&EVP_CIPHER_CTX_set_padding) cipherSetPadding;
    decltype(&EVP_CipherUpdate) cipherUpdate;
    decltype(&EVP_CipherFinal_ex) cipherFinal;
    decltype(&EVP_MD_CTX_new) mdCtxNew;
    decltype(&EVP_MD_CTX_free) mdCtxFree;
    decltype(&EVP_DigestInit_ex2) digestInit;
    decltype(&EVP_DigestUpdate) digestUpdate;
    decltype(&EVP_DigestFinal_ex) digestFinal;
    decltype(&RAND_bytes_ex) randBytes;
};

// Null when libcrypto does not load: then every digest and cipher fails as when OpenSSL fails.
const CryptoCalls *crypto()
{
    return KVLazyLibrary::callsOnce<CryptoCalls, decltype(&OSSL_LIB_CTX_new), decltype(&OSSL_PROVIDER_load),
                                    decltype(&EVP_MD_fetch), decltype(&EVP_CIPHER_fetch), decltype(&ERR_clear_error),
                                    decltype(&EVP_CIPHER_CTX_new), decltype(&EVP_CIPHER_CTX_free),
                                    decltype(&EVP_CipherInit_ex2), decltype(&EVP_CIPHER_CTX_set_key_length),
                                    decltype(&EVP_CIPHER_CTX_set_padding), decltype(&EVP_CipherUpdate),
                                    decltype(&EVP_CipherFinal_ex), decltype(&EVP_MD_CTX_new), decltype(&EVP_MD_CTX_free),
                                    decltype(&EVP_DigestInit_ex2), decltype(&EVP_DigestUpdate),
                                    decltype(&EVP_DigestFinal_ex), decltype(&RAND_bytes_ex)>(
        FOLIVO_CRYPTO_SONAME, "OSSL_LIB_CTX_new", "OSSL_PROVIDER_load", "EVP_MD_fetch", "EVP_CIPHER_fetch",
        "ERR_clear_error", "EVP_CIPHER_CTX_new", "EVP_CIPHER_CTX_free", "EVP_CipherInit_ex2",
        "EVP_CIPHER_CTX_set_key_length", "EVP_CIPHER_CTX_set_padding", "EVP_CipherUpdate", "EVP_CipherFinal_ex",
        "EVP_MD_CTX_new", "EVP_MD_CTX_free", "EVP_DigestInit_ex2", "EVP_DigestUpdate", "EVP_DigestFinal_ex",
        "RAND_bytes_ex");
}

struct Algorithms {
    const CryptoCalls *calls = nullptr; // null when libcrypto did not load, and then all below
    OSSL_LIB_CTX *libctx = nullptr;
    EVP_MD *md5 = nullptr;
    EVP_CIPHER *aes128Cbc = nullptr;
    EVP_CIPHER *rc4 = nullptr; // null when the legacy provider could not be loaded
};

Algorithms *makeAlgorithms()
{
    auto *a = new Algorithms;
    a->calls = crypto();
    if (!a->calls)
        return a;
    const CryptoCalls &c = *a->calls;
    // Our own context reads no configuration file, so what is available does not depend on
    // how the system's OpenSSL is set up beyond which provider modules are installed.
    a->libctx = c.libCtxNew();
    if (a->libctx) {
        // Provider handles stay loaded for the life of the process.
        c.providerLoad(a->libctx, "default");
        c.providerLoad(a->libctx, "legacy");
        a->md5 = c.mdFetch(a->libctx, "MD5", nullptr);
        a->aes128Cbc = c.cipherFetch(a->libctx, "AES-128-CBC", nullptr);
        a->rc4 = c.cipherFetch(a->libctx, "RC4", nullptr);
    }
    // A missing legacy module is expected and handled; its errors must not surface later in
    // an unrelated caller's error queue on this thread.
    c.clearError();
    return a;
}

const Algorithms &loadedAlgorithms()
{
    // Built once (thread-safe static initialisation) and never freed: static objects in
    // other files may still hash or encrypt while the process exits.
    static const Algorithms *const instance = makeAlgorithms();
    return *instance;
}

std::atomic<bool> g_libraryMissingForTests{false};

const Algorithms &algorithms()
{
    static const Algorithms missing;
    return g_libraryMissingForTests.load(std::memory_order_relaxed) ? missing : loadedAlgorithms();
}

struct CipherCtxFree {
    // A context exists only when libcrypto loaded.
    void operator()(EVP_CIPHER_CTX *c) const { loadedAlgorithms().calls->cipherCtxFree(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char *bytes(QByteArrayView v) { return reinterpret_cast<const unsigned char *>(v.data()); }

bool validRc4Key(const QByteArray &key) { return !key.isEmpty() && key.size() <= 256; }

// Runs an initialised context over in. Only for ciphers that emit exactly as many bytes as
// they take (RC4, CBC without padding on whole blocks); anything else is reported as failure.
bool runCipher(const CryptoCalls &c, EVP_CIPHER_CTX *ctx, QByteArrayView in, QByteArray &out)
{
    QByteArray result(in.size(), Qt::Uninitialized);
    auto *dst = reinterpret_cast<unsigned char *>(result.data());
    for (qsizetype done = 0; done < in.size();) {
        const int piece = int(std::min(kChunk, in.size() - done));
        int written = 0;
        if (c.cipherUpdate(ctx, dst + done, &written, bytes(in) + done, piece) != 1 || written != piece)
            return false;
        done += piece;
    }
    // Whole-block input with padding off leaves nothing buffered, so the final call must
    // write nothing; the scratch block keeps a misbehaving cipher from writing past result.
    unsigned char tail[EVP_MAX_BLOCK_LENGTH];
    int tailLength = 0;
    if (c.cipherFinal(ctx, tail, &tailLength) != 1 || tailLength != 0)
        return false;
    out = std::move(result);
    return true;
}

bool rc4OpenSsl(const CryptoCalls &c, const EVP_CIPHER *cipher, const QByteArray &key, const QByteArray &data, QByteArray &out)
{
    CipherCtx ctx(c.cipherCtxNew());
    // The key length must be set before the key goes in: RC4 defaults to 16 bytes and would
    // otherwise read past a shorter key, or ignore the end of a longer one.
    return ctx && c.cipherInit(ctx.get(), cipher, nullptr, nullptr, 1, nullptr) == 1
           && c.cipherSetKeyLength(ctx.get(), int(key.size())) == 1
           && c.cipherInit(ctx.get(), nullptr, bytes(key), nullptr, 1, nullptr) == 1 && runCipher(c, ctx.get(), data, out);
}

bool aesCbc(bool encrypt, QByteArrayView key16, QByteArrayView iv16, QByteArrayView in, QByteArray &out)
{
    const Algorithms &a = algorithms();
    const EVP_CIPHER *cipher = a.aes128Cbc;
    if (!cipher || key16.size() != kAesBlock || iv16.size() != kAesBlock || in.size() % kAesBlock != 0)
        return false;
    const CryptoCalls &c = *a.calls;
    CipherCtx ctx(c.cipherCtxNew());
    return ctx && c.cipherInit(ctx.get(), cipher, bytes(key16), bytes(iv16), encrypt ? 1 : 0, nullptr) == 1
           && c.cipherSetPadding(ctx.get(), 0) == 1 && runCipher(c, ctx.get(), in, out);
}

} // namespace

QByteArray md5(const QByteArray &data) { return md5({QByteArrayView(data)}); }

QByteArray md5(std::initializer_list<QByteArrayView> parts)
{
    Md5 digest;
    for (QByteArrayView part : parts)
        digest.add(part);
    return digest.result();
}

struct Md5::State {
    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    ~State()
    {
        if (ctx)
            loadedAlgorithms().calls->mdCtxFree(ctx);
    }
    EVP_MD_CTX *ctx = algorithms().calls ? algorithms().calls->mdCtxNew() : nullptr;
    bool failed = false;
};

Md5::Md5() : m_state(std::make_unique<State>())
{
    const EVP_MD *md = algorithms().md5;
    m_state->failed = !md || !m_state->ctx || algorithms().calls->digestInit(m_state->ctx, md, nullptr) != 1;
}

Md5::~Md5() = default;

void Md5::add(QByteArrayView piece)
{
    if (!m_state->failed && !piece.isEmpty())
        m_state->failed = loadedAlgorithms().calls->digestUpdate(m_state->ctx, piece.data(), size_t(piece.size())) != 1;
}

QByteArray Md5::result()
{
    if (m_state->failed)
        return {};
    m_state->failed = true; // the context is spent
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (loadedAlgorithms().calls->digestFinal(m_state->ctx, reinterpret_cast<unsigned char *>(digest.data()), &length) != 1 || length != 16)
        return {};
    digest.truncate(16);
    return digest;
}

bool rc4(const QByteArray &key, const QByteArray &data, QByteArray &out)
{
    if (!validRc4Key(key)) {
        out.clear();
        return false;
    }
    if (const EVP_CIPHER *cipher = algorithms().rc4) {
        QByteArray result;
        if (!rc4OpenSsl(*algorithms().calls, cipher, key, data, result)) {
            out.clear();
            return false;
        }
        out = std::move(result);
        return true;
    }
    out = detail::rc4Portable(key, data);
    return true;
}

QByteArray rc4(const QByteArray &key, const QByteArray &data)
{
    QByteArray out;
    rc4(key, data, out);
    return out;
}

bool aes128CbcEncryptRaw(const QByteArray &key16, const QByteArray &iv16, const QByteArray &in, QByteArray &out)
{
    QByteArray result;
    const bool ok = aesCbc(true, key16, iv16, in, result);
    out = std::move(result);
    return ok;
}

bool aes128CbcDecryptRaw(const QByteArray &key16, const QByteArray &iv16, const QByteArray &in, QByteArray &out)
{
    QByteArray result;
    const bool ok = aesCbc(false, key16, iv16, in, result);
    out = std::move(result);
    return ok;
}

QByteArray aes128EncryptWithIV(const QByteArray &key16, const QByteArray &plain)
{
    const QByteArray iv = randomBytes(int(kAesBlock));
    if (iv.size() != kAesBlock)
        return {};
    return aes128EncryptWithIV(key16, plain, iv);
}

QByteArray aes128EncryptWithIV(const QByteArray &key16, const QByteArray &plain, const QByteArray &iv16)
{
    if (key16.size() != kAesBlock || iv16.size() != kAesBlock)
        return {};
    // Always at least one byte of padding, so the reader can tell padding from data.
    const qsizetype pad = kAesBlock - plain.size() % kAesBlock;
    QByteArray padded;
    padded.reserve(plain.size() + pad);
    padded.append(plain).append(pad, char(pad));
    QByteArray cipherText;
    if (!aesCbc(true, key16, iv16, padded, cipherText))
        return {};
    return iv16 + cipherText;
}

AesDecryptResult aes128DecryptWithIV(const QByteArray &key16, const QByteArray &data)
{
    AesDecryptResult result;
    if (key16.size() != kAesBlock || data.size() < kAesBlock)
        return result;
    const QByteArrayView view(data);
    // A truncated stream still yields its whole blocks; the loose tail cannot be decrypted.
    const qsizetype body = (data.size() - kAesBlock) / kAesBlock * kAesBlock;
    if (!aesCbc(false, key16, view.first(kAesBlock), view.sliced(kAesBlock, body), result.data))
        return result;
    result.ok = true;
    if (result.data.isEmpty())
        return result;
    // The body is at least one block, so p <= 16 bytes are always there to compare.
    const int p = static_cast<unsigned char>(result.data.back());
    if (p > kAesBlock)
        return result;
    const qsizetype start = result.data.size() - p;
    for (qsizetype i = start; i < result.data.size(); ++i) {
        if (static_cast<unsigned char>(result.data[i]) != p) {
            result.badPadding = true;
            return result;
        }
    }
    result.data.truncate(start);
    return result;
}

bool randomBytes(unsigned char *buf, int n)
{
    if (n < 0 || (n > 0 && !buf))
        return false;
    if (n == 0)
        return true;
    const Algorithms &a = algorithms();
    return a.calls && a.calls->randBytes(a.libctx, buf, size_t(n), 0) == 1;
}

QByteArray randomBytes(int n)
{
    if (n < 0)
        return {};
    QByteArray out(n, Qt::Uninitialized);
    if (!randomBytes(reinterpret_cast<unsigned char *>(out.data()), n))
        return {};
    return out;
}

bool legacyProviderAvailable() { return algorithms().rc4 != nullptr; }

namespace detail {

QByteArray rc4Portable(const QByteArray &key, const QByteArray &data)
{
    if (!validRc4Key(key))
        return {};
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const qsizetype keyLength = key.size();
    std::array<unsigned char, 256> s;
    std::iota(s.begin(), s.end(), 0);
    unsigned char j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<unsigned char>(j + s[i] + k[i % keyLength]);
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), Qt::Uninitialized);
    unsigned char i = 0;
    j = 0;
    for (qsizetype n = 0; n < data.size(); ++n) {
        ++i;
        j = static_cast<unsigned char>(j + s[i]);
        std::swap(s[i], s[j]);
        const unsigned char keystream = s[static_cast<unsigned char>(s[i] + s[j])];
        out[n] = static_cast<char>(static_cast<unsigned char>(data[n]) ^ keystream);
    }
    return out;
}


void setLibraryMissingForTests(bool missing) { g_libraryMissingForTests.store(missing); }
} // namespace detail

} // namespace kvcrypto
