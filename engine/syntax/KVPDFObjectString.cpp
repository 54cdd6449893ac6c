/*
 * Holds a PDF string's bytes and turns them to and from file syntax. Parsing reads a literal or
 * hex body into raw bytes, which may still be cipher text when the string comes from an encrypted
 * document. The getters, the serialiser and the copier first go through one lazy decryption step,
 * which finds the numbered object the string belongs to and publishes the plain bytes once under a
 * lock. That step depends on the string's container and context, so both must be in place before
 * the first read of an encrypted string. Writing starts from the plain bytes and encrypts them
 * again when the output asks for it.
 */
#include "KVPDFObjectString.h"

#include "KVPDFObjectContext.h"
#include "KVPDFExceptions.h"
#include "KVPDFLazyState.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFParser.h"
#include "KVPDFTextString.h"

KVPDFObjectString::KVPDFObjectString() { m_type = TypeString; }

uint64_t KVPDFObjectString::encodingFor(const QByteArray &bytes)
{
    // The size test comes first, so an empty or one-byte string is never indexed past its end and
    // counts as Latin-1. Both byte orders pass: FE FF 00 41 and FF FE 41 00 each give
    // EncodingUTF16.
    return bytes.size() >= 2 && uint8_t(bytes[0]) >= 0xFE && uint8_t(bytes[1]) >= 0xFE ? EncodingUTF16 : EncodingLatin1;
}

std::shared_ptr<KVPDFObjectString> KVPDFObjectString::stringWithString(const QString &text)
{
    auto string = std::make_shared<KVPDFObjectString>();
    string->setString(text);
    return string;
}

std::shared_ptr<KVPDFObjectString> KVPDFObjectString::stringWithData(const QByteArray &bytes)
{
    auto string = std::make_shared<KVPDFObjectString>();
    string->setData(bytes);
    return string;
}

void KVPDFObjectString::setString(const QString &text)
{
    willWrite();
    m_bytes = kvEncodeTextString(text);
    m_encoding = uint8_t(encodingFor(m_bytes));
    m_isText = true;
    m_literal = true;
    // The new bytes are plain, so the flag must say so; otherwise the next getter could run them
    // through the cipher.
    m_decrypted = true;
}

void KVPDFObjectString::setData(const QByteArray &bytes)
{
    willWrite();
    m_bytes = bytes;
    m_encoding = uint8_t(encodingFor(bytes));
    m_isText = false;
    // A byte value is written as hex, so no byte in it needs escaping.
    m_literal = false;
    m_decrypted = true;
}

uint64_t KVPDFObjectString::readLiteral(const char *data, uint64_t size, uint64_t position, QByteArray &out)
{
    const auto *b = reinterpret_cast<const uint8_t *>(data);
    uint64_t p = position;
    // Starts at 1 for the opening parenthesis the caller has already passed. For the body "a(b)c)"
    // it goes 1, 2, 1, 0, so the inner pair is kept as data and only the last parenthesis ends the
    // string.
    int depth = 1;
    while (p < size) {
        const uint8_t c = b[p++];
        if (c == '\\') {
            // A backslash that is the last byte of the data is dropped, and the loop's exit
            // answers `size`.
            if (p >= size)
                break;
            const uint8_t e = b[p++];
            switch (e) {
            case 'n': out.append('\n'); break;
            case 'r': out.append('\r'); break;
            case 't': out.append('\t'); break;
            case 'b': out.append('\b'); break;
            case 'f': out.append('\f'); break;
            case '\r':
                if (p < size && b[p] == '\n')
                    ++p;
                break;
            case '\n': break;
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    // Takes up to two more octal digits and stops at the first other byte. For
                    // \101 the value goes 1, 8, 65, giving "A"; for \777 it reaches 511, and the
                    // mask below keeps 255.
                    for (int i = 0; i < 2 && p < size && b[p] >= '0' && b[p] <= '7'; ++i)
                        value = value * 8 + (b[p++] - '0');
                    out.append(char(value & 0xFF));
                } else {
                    out.append(char(e));
                }
            }
        } else if (c == '(') {
            ++depth;
            out.append('(');
        } else if (c == ')') {
            if (--depth == 0)
                return p;
            out.append(')');
        } else if (c == '\r') {
            if (p < size && b[p] == '\n')
                ++p;
            out.append('\n');
        } else {
            out.append(char(c));
        }
    }
    return size;
}

std::optional<uint64_t> KVPDFObjectString::readHex(const char *data, uint64_t size, uint64_t position, QByteArray &out)
{
    const auto *b = reinterpret_cast<const uint8_t *>(data);
    // The high digit waiting for its partner, or -1 when none is. The body "414>" gives the bytes
    // 41 and 40, the last 4 being taken as a high digit.
    int pending = -1;
    for (uint64_t p = position; p < size;) {
        const uint8_t c = b[p++];
        if (c == '>') {
            if (pending >= 0)
                out.append(char(pending * 16));
            return p;
        }
        if (kvIsWhite(c))
            continue;
        const int v = kvHexValue(c);
        if (v < 0)
            return std::nullopt;
        if (pending < 0) {
            pending = v;
        } else {
            out.append(char(pending * 16 + v));
            pending = -1;
        }
    }
    return std::nullopt;
}

std::shared_ptr<KVPDFObjectString> KVPDFObjectString::stringAtOffset(uint64_t offset, const QByteArray &data,
                                                                     KVPDFObjectContext *source, int stringType, bool dataOnly,
                                                                     bool indexed)
{
    auto string = std::make_shared<KVPDFObjectString>();
    if (source) {
        string->m_context = source;
        // Once the document is past decryption the bytes count as plain from the start; until then
        // the string stays marked as cipher text and is decrypted on first use.
        string->m_decrypted = source->pastDecryption();
    }
    const auto *b = reinterpret_cast<const uint8_t *>(data.constData());
    const uint64_t size = uint64_t(data.size());
    // An offset at or past the end reads as byte 0, which matches neither bracket, so both
    // branches throw instead of reading outside the data.
    const uint8_t first = offset < size ? b[offset] : 0;
    bool literal = stringType == StringLiteral || (stringType == StringByFirstByte && first == '(');
    uint64_t p = offset + 1;
    QByteArray bytes;
    if (!literal) {
        if (first != '<')
            throw FolivoParseFailure("Hex string must start with '<'.");
        const std::optional<uint64_t> end = readHex(data.constData(), size, p, bytes);
        if (!end)
            throw FolivoParseFailure("Hex string must end with '>'.");
        p = *end;
        string->m_isText = false;
    } else {
        if (first != '(')
            throw FolivoParseFailure("String literal must start with '('.");
        p = readLiteral(data.constData(), size, p, bytes);
        // A literal that is indexed or starts with a zero byte is treated as binary: it loses its
        // text mark and will be written back as hex. The test sees the bytes as stored, before any
        // decryption.
        const bool binary = indexed || (!bytes.isEmpty() && bytes[0] == 0);
        if (binary)
            literal = false;
        string->m_isText = !binary && !dataOnly;
    }
    string->m_literal = literal;
    string->m_bytes = bytes;
    string->m_encoding = uint8_t(encodingFor(bytes));
    // The length in the file, brackets and escapes included, not the number of decoded bytes:
    // "(a\)b)" has a raw length of 6 but holds 3 bytes.
    string->m_rawLength = p - offset;
    return string;
}

bool KVPDFObjectString::encryptionNumber(uint64_t &number, uint64_t &generation) const
{
    // Object number 0 means the object has no number of its own, so the search goes on to the
    // containers.
    if (objectNumber()) {
        number = objectNumber();
        generation = this->generation();
        return true;
    }
    KVPDFObjectPtr up = m_container.lock();
    // The step limit ends the walk even if the container chain loops back on itself.
    for (int i = 0; up && i < 100000; ++i) {
        if (up->objectNumber()) {
            number = up->objectNumber();
            generation = up->generation();
            return true;
        }
        up = up->immediateContainer();
    }
    return false;
}

bool KVPDFObjectString::insideEncryptDictionary() const
{
    if (!m_context || !m_context->encryptDictionary())
        return false;
    const KVPDFObject *encrypt = m_context->encryptDictionary().get();
    KVPDFObjectPtr outer = container();
    // Matches by identity or by object number, so another instance of the same numbered object
    // also counts. The nonzero test keeps two unnumbered dictionaries from matching on 0.
    return outer.get() == encrypt || (outer && outer->objectNumber() && outer->objectNumber() == encrypt->objectNumber());
}

bool KVPDFObjectString::insideObjectStream() const
{
    if (m_flags & FlagCompressed)
        return true;
    KVPDFObjectPtr outer = container();
    return outer && (outer->flags() & FlagCompressed);
}

void KVPDFObjectString::decryptIfNeeded()
{
    // The acquire load pairs with the release stores below, so a thread that sees the flag set
    // also sees the plain bytes. When the context is not decrypting, the flag is left clear and a
    // later call tries again.
    if (m_decrypted.load(std::memory_order_acquire) || !m_context || !m_context->isDecrypting())
        return;
    if (insideObjectStream()) {
        // Object streams are decrypted as a whole; their strings are already plain.
        m_decrypted.store(true, std::memory_order_release);
        return;
    }
    // A cross-reference stream is never encrypted, and its dictionary is the file's trailer:
    // the ID strings in it are the plain ones the file key was made from.
    if (auto stream = kv_cast<KVPDFObjectStream>(container());
        stream && stream->dictionary() && stream->dictionary()->nameForKey("Type") == "XRef") {
        m_decrypted.store(true, std::memory_order_release);
        return;
    }
    uint64_t number = 0, generation = 0;
    // Without a number there is no way to decrypt, so the bytes stay as they are and the flag
    // stays clear; a call made after the string has a numbered container can still succeed.
    if (!encryptionNumber(number, generation))
        return;
    // The cipher text changes only when the plain text is published: read it under the lock (a
    // shallow copy), decrypt outside it.
    QByteArray cipher;
    {
        std::lock_guard<std::mutex> guard(kvpdf::lazyStateLock(this));
        if (m_decrypted.load(std::memory_order_relaxed))
            return;
        cipher = m_bytes;
    }
    QByteArray plain = m_context->decryptData(cipher, number, generation);
    const uint64_t encoding = encodingFor(plain);
    std::lock_guard<std::mutex> guard(kvpdf::lazyStateLock(this));
    // Two threads may both have decrypted the same bytes. The first to get here publishes, and the
    // other drops its result, so bytes already being read are not replaced.
    if (m_decrypted.load(std::memory_order_relaxed))
        return;
    m_bytes = std::move(plain);
    m_encoding.store(uint8_t(encoding), std::memory_order_relaxed);
    m_decrypted.store(true, std::memory_order_release);
}

void KVPDFObjectString::decryptStringsBelow(const KVPDFObjectPtr &root)
{
    // An explicit stack replaces recursion, so deeply nested arrays and dictionaries do not use up
    // the call stack.
    std::vector<KVPDFObjectPtr> pending{root};
    std::vector<KVPDFObjectPtr> children;
    while (!pending.empty()) {
        KVPDFObjectPtr object = std::move(pending.back());
        pending.pop_back();
        if (!object)
            continue;
        if (auto string = kv_cast<KVPDFObjectString>(object)) {
            string->decryptIfNeeded();
            continue;
        }
        if (object->objectType() == TypeReference)
            continue;
        children.clear();
        object->appendChildren(children, false);
        pending.insert(pending.end(), children.begin(), children.end());
    }
}

QByteArray KVPDFObjectString::stringData()
{
    decryptIfNeeded();
    return m_bytes;
}

QString KVPDFObjectString::stringValue()
{
    decryptIfNeeded();
    return kvDecodeTextString(m_bytes);
}

QByteArray KVPDFObjectString::syntax(KVPDFEncryption encryption)
{
    QByteArray bytes = stringData();
    // Text the program sets is stored big-endian already; bytes read from a file are written as
    // they were read, since a binary string (an ID) may start with FF FE by chance.
    // The Encrypt dictionary's own strings (O, U) are never encrypted.
    if (m_context && kvpdf::encrypts(encryption, *m_context) && !insideEncryptDictionary()) {
        // The number found here picks the key the bytes are encrypted with. If neither the string
        // nor a container has one, the bytes are written plain.
        uint64_t number = 0, generation = 0;
        if (encryptionNumber(number, generation))
            bytes = m_context->encryptWithWriteKey(bytes, number, generation, KVPDFObjectContext::CryptString);
    }
    QByteArray out;
    if (!m_literal) {
        static const char hex[] = "0123456789ABCDEF";
        out.reserve(bytes.size() * 2 + 2);
        out.append('<');
        for (char ch : bytes) {
            // The cast to unsigned matters: where char is signed, a byte such as 0xAB would be
            // negative and index outside the digit table.
            out.append(hex[uint8_t(ch) >> 4]);
            out.append(hex[uint8_t(ch) & 15]);
        }
        out.append('>');
        return out;
    }
    out.reserve(bytes.size() + bytes.size() / 8 + 2);
    out.append('(');
    // Every parenthesis is escaped, balanced or not, so the output reads back correctly whatever
    // the bytes are, cipher text included. A CR must be escaped too, because readLiteral() turns a
    // bare one into LF.
    for (char ch : bytes) {
        switch (ch) {
        case '(': out.append("\\("); break;
        case ')': out.append("\\)"); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\f': out.append("\\f"); break;
        case '\r': out.append("\\r"); break;
        default: out.append(ch);
        }
    }
    out.append(')');
    return out;
}

void KVPDFObjectString::copyStringInto(KVPDFObjectString &target)
{
    // Decrypt while this string's object number is known: the copy will have another or none.
    decryptIfNeeded();
    copyBaseInto(target);
    const bool decrypted = m_decrypted.load(std::memory_order_acquire);
    target.m_bytes = m_bytes;
    target.m_encoding.store(m_encoding.load(std::memory_order_relaxed), std::memory_order_relaxed);
    target.m_literal = m_literal;
    target.m_isText = m_isText;
    target.m_decrypted.store(decrypted, std::memory_order_relaxed);
    // The copy leaves its container; remember that its bytes came from an object stream.
    if (!decrypted && insideObjectStream())
        target.m_flags |= FlagCompressed;
}

KVPDFObjectPtr KVPDFObjectString::copy()
{
    auto string = std::make_shared<KVPDFObjectString>();
    copyStringInto(*string);
    return string;
}

QString KVPDFObjectString::description()
{
    // Both values go into one arg() call, which fills the places in a single pass, so a "%1"
    // inside the string's own text is not taken for a place marker.
    return QStringLiteral("<KVPDFObjectString (%1)>: %2")
        .arg(m_literal ? QStringLiteral("literal") : QStringLiteral("hex"), stringValue());
}
