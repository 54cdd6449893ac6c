// The Standard security handler's side of the document: checks at open, passwords, per-object
// encryption and decryption.
#include "KVPDFDocument.h"

#include "KVCrypto.h"
#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectBoolean.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectString.h"
#include "KVPDFStandardSecurity.h"
#include "KVPDFTrailer.h"

namespace {
// Each call reads the dictionary afresh, so callers that change an entry build this again. An
// entry that is absent or of another type leaves the field at the default used here or in
// KVPDFStandardSecurity. The caller chooses `firstID`: the file's own ID to open it, the written
// ID to make new keys, or empty bytes when just the key length is wanted.
KVPDFStandardSecurity securityFrom(KVPDFObjectDictionary &encrypt, const QByteArray &firstID)
{
    KVPDFStandardSecurity security;
    security.revision = int(encrypt.integerForKey("R", 2));
    // Length is optional with crypt filters (V 4), whose methods use 128-bit keys; without
    // them the default is 40 bits.
    security.lengthBits = int(encrypt.integerForKey("Length", encrypt.integerForKey("V", 0) == 4 ? 128 : 0));
    // P is a signed 32-bit value, but some files write it unsigned: 4294967292 becomes -4 here,
    // the same bits, which matters because P goes into the key.
    security.permissions = int32_t(encrypt.integerForKey("P", 0));
    if (auto o = kv_cast<KVPDFObjectString>(encrypt.resolvedObjectForKey("O")))
        security.ownerValue = o->stringData();
    if (auto u = kv_cast<KVPDFObjectString>(encrypt.resolvedObjectForKey("U")))
        security.userValue = u->stringData();
    if (auto metadata = kv_cast<KVPDFObjectBoolean>(encrypt.resolvedObjectForKey("EncryptMetadata")))
        security.encryptMetadata = metadata->boolValue();
    security.firstID = firstID;
    return security;
}

// Strings of the Encrypt dictionary are stored in clear.
void markPlain(const KVPDFObjectPtr &object)
{
    if (auto string = kv_cast<KVPDFObjectString>(object)) {
        string->markDecrypted();
    } else if (auto dictionary = kv_cast<KVPDFObjectDictionary>(object)) {
        for (const auto &entry : dictionary->value())
            markPlain(entry.second);
    } else if (auto array = kv_cast<KVPDFObjectArray>(object)) {
        for (const auto &element : array->value())
            markPlain(element);
    }
}
}

// Empty when there is no trailer, no ID array or no string at its start. Key making takes the
// empty bytes as they are, so the caller need not tell these cases apart.
QByteArray KVPDFDocument::firstIDBytes() const
{
    auto ids = m_structure.trailer && m_structure.trailer->trailerDictionary()
                   ? kv_cast<KVPDFObjectArray>(m_structure.trailer->trailerDictionary()->resolvedObjectForKey("ID"))
                   : nullptr;
    // The file's own first element, as its keys were made with it; a file without an ID made
    // them with empty bytes.
    auto first = ids ? kv_cast<KVPDFObjectString>(ids->resolvedObjectAtIndex(0)) : nullptr;
    if (!first)
        return QByteArray();
    // Must come before the bytes are read: the trailer's ID is stored in clear, and it is needed
    // before there is any key to decrypt with.
    first->markDecrypted();
    return first->stringData();
}

// The ID in m_contents wins over the trailer's, since a save writes that one; keys for writing
// have to match it or the saved file would not open with its own password.
QByteArray KVPDFDocument::writtenIDBytes() const
{
    auto first = m_contents.docID ? kv_cast<KVPDFObjectString>(m_contents.docID->resolvedObjectAtIndex(0)) : nullptr;
    return first ? first->stringData() : firstIDBytes();
}

// Decides from Filter, V, R and the crypt filters whether the file can be read, and sets the read
// methods on the way. It needs encryptDictionary in place but no key, so validatePassword can run
// it again before trying a password.
KVPDFOpenResult KVPDFDocument::checkSecurityHandler()
{
    auto encrypt = m_security.encryptDictionary;
    const QByteArray filter = encrypt->nameForKey("Filter");
    const int64_t v = encrypt->integerForKey("V", 0);
    const int64_t r = encrypt->integerForKey("R", 2);
    auto unsupported = [&](const QString &reason) {
        if (!reason.isEmpty())
            kvLog(reason);
        kvLog(QStringLiteral("Folivo does not support the %1-%2 security handler.").arg(QString::fromLatin1(filter)).arg(v));
        return KVPDFOpenUnsupportedSecurity;
    };
    if (filter != "Standard" || !(v == 1 || v == 2 || v == 4))
        return unsupported(QString());
    if (r < 2 || r > 4)
        return unsupported(QStringLiteral("Security handler revision %1 (AES-256) is not supported").arg(r));
    // V 1 and V 2 have no crypt filters and use RC4 for everything; for V 4 both values are
    // replaced below.
    m_security.readStringMethod = m_security.readStreamMethod = CryptMethod::RC4;
    if (v == 4) {
        auto filters = kv_cast<KVPDFObjectDictionary>(encrypt->resolvedObjectForKey("CF"));
        auto methodOf = [&](QByteArrayView key, CryptMethod &method) -> bool {
            // An absent filter name means Identity: that data is stored in clear.
            const QByteArray name = encrypt->nameForKey(key);
            if (name.isEmpty() || name == "Identity") {
                method = CryptMethod::None;
                return true;
            }
            // With StmF naming StdCF, CF is searched for StdCF and its CFM decides: AESV2 gives
            // AES. A name that CF does not define is read as V2, so as RC4.
            auto filterDictionary = filters ? kv_cast<KVPDFObjectDictionary>(filters->resolvedObjectForKey(name)) : nullptr;
            const QByteArray cfm = filterDictionary ? filterDictionary->nameForKey("CFM") : QByteArray("V2");
            if (cfm == "V2")
                method = CryptMethod::RC4;
            else if (cfm == "AESV2")
                method = CryptMethod::AES;
            else if (cfm == "None")
                method = CryptMethod::None;
            else
                return false;
            return true;
        };
        if (!methodOf("StrF", m_security.readStringMethod) || !methodOf("StmF", m_security.readStreamMethod))
            return unsupported(QStringLiteral("Crypt filter methods other than V2 and AESV2 not supported"));
    }
    if (auto metadata = kv_cast<KVPDFObjectBoolean>(encrypt->resolvedObjectForKey("EncryptMetadata")))
        m_security.encryptMetadata = metadata->boolValue();
    m_security.aesEncryption = m_security.readStringMethod == CryptMethod::AES;
    return KVPDFOpenOK;
}

// Tries the empty user password, with which many protected files open unasked. When that fails,
// the dictionary and filePermissions stay set, and validatePassword carries on from them.
KVPDFOpenResult KVPDFDocument::setupSecurity()
{
    auto trailerDictionary = m_structure.trailer->trailerDictionary();
    m_security.encryptDictionary = kv_cast<KVPDFObjectDictionary>(trailerDictionary->resolvedObjectForKey("Encrypt"));
    if (!m_security.encryptDictionary) {
        kvLog(QStringLiteral("The Encrypt entry is not a dictionary"));
        return KVPDFOpenUnsupportedSecurity;
    }
    // Before anything reads O and U: they are the input of the key check and have to be taken as
    // stored.
    markPlain(m_security.encryptDictionary);
    const KVPDFOpenResult checked = checkSecurityHandler();
    if (checked != KVPDFOpenOK)
        return checked;
    // Set before acceptKey, which copies it to accessPermissions, and also before the early
    // return, so a password given later finds it.
    m_security.filePermissions = int32_t(m_security.encryptDictionary->integerForKey("P", 0));
    const KVPDFStandardSecurity security = securityFrom(*m_security.encryptDictionary, firstIDBytes());
    const KVPDFUnlockedKey unlocked = security.authenticate({QByteArray()}, false);
    if (unlocked.key.isEmpty())
        return KVPDFOpenNeedsPassword;
    acceptKey(unlocked);
    return KVPDFOpenOK;
}

// Fills both halves of the state from one key: readKey and the read methods for the bytes at hand,
// encryptKey and the write methods for the next save. They part later, when the plain copy drops
// readKey or the passwords change.
void KVPDFDocument::acceptKey(const KVPDFUnlockedKey &unlocked)
{
    const int stated = securityFrom(*m_security.encryptDictionary, QByteArray()).lengthBits;
    if (unlocked.lengthBits != stated)
        kvLog(QStringLiteral("The Encrypt dictionary's Length does not fit its key, which has %1 bits")
                  .arg(unlocked.key.size() * 8));
    m_security.readKey = unlocked.key;
    // Stays set after readKey is cleared; validatePassword takes a non-empty fileKey as the sign
    // that the document is open.
    m_security.fileKey = unlocked.key;
    // Ownership once shown is kept: a later unlock with the user password does not take it away.
    m_security.isOwner = unlocked.owner || m_security.isOwner;
    m_security.accessPermissions = m_security.filePermissions;
    // Written again with the same protection unless the passwords change.
    m_security.encryptKey = unlocked.key;
    m_security.userPassword = unlocked.userPassword;
    // Records which ID encryptKey was made with, so keyWithWrittenID can tell whether a save under
    // another ID needs a new key.
    m_security.keyID = firstIDBytes();
    m_security.keyBits = unlocked.lengthBits;
    m_security.stringMethod = m_security.readStringMethod;
    m_security.streamMethod = m_security.readStreamMethod;
    m_security.encryptionStatus = EncryptionEncrypting;
}

// Has two uses, told apart by fileKey: while it is empty, a right password opens the document and
// reads it; afterwards, a right password can raise the user to owner and changes nothing else.
KVPDFPasswordResult KVPDFDocument::validatePassword(const QString &password)
{
    if (!m_security.encryptDictionary)
        return awaitingPassword() ? KVPDFPasswordResult::Refused : KVPDFPasswordResult::Accepted;
    if (!m_security.fileKey.isEmpty() && m_security.isOwner)
        return KVPDFPasswordResult::Accepted;
    // A handler the open refused stays refused, whatever a password would compute under it.
    if (m_security.fileKey.isEmpty() && checkSecurityHandler() != KVPDFOpenOK)
        return KVPDFPasswordResult::Refused;
    // Once open, the dictionary in force was made with the ID the document writes.
    const KVPDFStandardSecurity security =
        securityFrom(*m_security.encryptDictionary, m_security.fileKey.isEmpty() ? firstIDBytes() : m_security.keyID);
    const KVPDFUnlockedKey unlocked = security.authenticate(KVPDFStandardSecurity::passwordForms(password), true);
    if (unlocked.key.isEmpty())
        return KVPDFPasswordResult::Refused;
    if (!m_security.fileKey.isEmpty()) {
        // Already open: a second password can only show that the user is the owner. The data
        // is the plain copy by now and must not be read or decrypted again.
        m_security.isOwner = unlocked.owner || m_security.isOwner;
        return KVPDFPasswordResult::Accepted;
    }
    acceptKey(unlocked);
    KVPDFLogCapture capture;
    m_openCapture = &capture;
    try {
        finishOpen();
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("Exception: %1").arg(QString::fromStdString(failure.reason())));
    }
    // Runs after finishOpen, so the ID compared is the one the document holds once it has been
    // read.
    keyWithWrittenID();
    // The capture is local to this call, so the pointer must be cleared before returning. The
    // catch above makes sure this is reached when reading throws a FolivoException.
    m_openCapture = nullptr;
    for (const KVPDFWarning &warning : capture.records)
        m_warningSink.add(warning);
    return KVPDFPasswordResult::Accepted;
}

// Makes dictionary and write key agree with the ID and key length of the next save. If Length says
// 40 but the key was found at 128 bits, Length becomes 128 and U and the key stay. If the ID
// differs, U and the key are computed again from the user password; O does not depend on the ID
// and is kept. readKey and fileKey are left alone, as they belong to the bytes that were read.
void KVPDFDocument::keyWithWrittenID()
{
    if (!m_security.encryptDictionary || m_security.encryptKey.isEmpty())
        return;
    const QByteArray id = writtenIDBytes();
    KVPDFStandardSecurity security = securityFrom(*m_security.encryptDictionary, id);
    const bool lengthStated = security.lengthBits == m_security.keyBits;
    if (id == m_security.keyID && lengthStated)
        return;
    // Changed as a copy and swapped in at the end: a SecuritySnapshot shares the old dictionary by
    // pointer and must still find it as it was.
    auto dictionary = kv_cast<KVPDFObjectDictionary>(m_security.encryptDictionary->copy());
    dictionary->setContext(this);
    if (!lengthStated) {
        // Has to precede the U and key computations below, which work with this length.
        security.lengthBits = m_security.keyBits;
        dictionary->setObject("Length", KVPDFObjectInteger::integerWithLongLong(m_security.keyBits));
    }
    if (id != m_security.keyID) {
        security.userValue = security.computeUserValue(m_security.userPassword);
        dictionary->setObject("U", KVPDFObjectString::stringWithData(security.userValue));
        m_security.encryptKey = security.fileKey(m_security.userPassword);
        m_security.keyID = id;
    }
    markPlain(dictionary);
    m_security.encryptDictionary = dictionary;
}

// The dictionary is shared, not copied. That holds as long as code changing the protection puts in
// a new dictionary, as setUserPassword and keyWithWrittenID do, and does not edit the one in
// force.
KVPDFDocument::SecuritySnapshot KVPDFDocument::securitySnapshot() const
{
    SecuritySnapshot snapshot;
    snapshot.m_state = m_security;
    return snapshot;
}

// Puts back the reading side too. A snapshot therefore belongs to the bytes it was taken with: an
// old readKey would make decryptData run over data that is plain already.
void KVPDFDocument::restoreSecurity(const SecuritySnapshot &snapshot) { m_security = snapshot.m_state; }

// Two empty passwords remove the protection; anything else builds a new dictionary, O, U and write
// key. Nothing is encrypted here, the next save does that, and the read key and read methods stay
// untouched.
void KVPDFDocument::setUserPassword(const QString &userPassword, const QString &ownerPassword, int64_t permissions,
                                    bool encryptMetadata)
{
    willWrite();
    if (userPassword.isEmpty() && ownerPassword.isEmpty()) {
        if (!m_security.isOwner && m_security.encryptDictionary) {
            kvLog(QStringLiteral("Only the owner may remove the passwords"));
            return;
        }
        m_security.encryptDictionary.reset();
        m_security.encryptKey.clear();
        m_security.encryptionStatus = EncryptionNone;
        return;
    }
    // The keys go with the ID the save writes: a document made from nothing gets it now.
    if (!m_contents.docID)
        setUpDocumentID();
    std::shared_ptr<KVPDFObjectDictionary> dictionary;
    if (m_security.encryptDictionary) {
        // The copy keeps V, R, Length and the crypt filters, so the write methods already set
        // still fit it.
        dictionary = kv_cast<KVPDFObjectDictionary>(m_security.encryptDictionary->copy());
    } else {
        // New protection is 128-bit RC4: a 40-bit key falls to a search in hours. A file that
        // keeps its own dictionary above keeps its handler, so old files re-save as they were.
        dictionary = std::make_shared<KVPDFObjectDictionary>();
        dictionary->setObject("Filter", KVPDFObjectName::nameWithBytes("Standard"));
        dictionary->setObject("V", KVPDFObjectInteger::integerWithLongLong(2));
        dictionary->setObject("R", KVPDFObjectInteger::integerWithLongLong(3));
        dictionary->setObject("Length", KVPDFObjectInteger::integerWithLongLong(128));
        m_security.stringMethod = m_security.streamMethod = CryptMethod::RC4;
        m_security.aesEncryption = false;
    }
    dictionary->setContext(this);
    const int revision = int(dictionary->integerForKey("R", 2));
    // The bits the format reserves are set; P as written is what the document holds.
    const uint32_t reserved = revision >= 3 ? 0xFFFFF0C0u : 0xFFFFFFC0u;
    const uint32_t meaningful = revision >= 3 ? 0x00000F3Cu : 0x0000003Cu;
    // With revision 3 and permissions 4, the mask keeps 4 and the reserved bits make it
    // 0xFFFFF0C4, written as -3900. Revision 2 gives 0xFFFFFFC4, which is -60. Bits outside both
    // masks, such as the lowest two, come out as zero.
    const auto p = int32_t((uint32_t(permissions) & meaningful) | reserved);
    dictionary->setObject("P", KVPDFObjectInteger::integerWithLongLong(p));
    if (revision >= 4)
        dictionary->setObject("EncryptMetadata", KVPDFObjectBoolean::boolWithBool(encryptMetadata));
    else
        encryptMetadata = true;

    // New keys go with the ID the next save writes.
    KVPDFStandardSecurity security = securityFrom(*dictionary, writtenIDBytes());
    security.permissions = p;
    security.encryptMetadata = encryptMetadata;
    const QByteArray user = KVPDFStandardSecurity::passwordBytes(userPassword);
    const QByteArray owner = KVPDFStandardSecurity::passwordBytes(ownerPassword);
    // The order matters: O and P are part of what the file key is made from, and U is made with
    // that key. Computing U or the key before O is set would give values no password fits.
    security.ownerValue = security.computeOwnerValue(owner, user);
    security.userValue = security.computeUserValue(user);
    dictionary->setObject("O", KVPDFObjectString::stringWithData(security.ownerValue));
    dictionary->setObject("U", KVPDFObjectString::stringWithData(security.userValue));
    m_security.encryptDictionary = dictionary;
    markPlain(dictionary);
    m_security.encryptMetadata = encryptMetadata;
    m_security.accessPermissions = p;
    m_security.encryptKey = security.fileKey(user);
    m_security.userPassword = user;
    // ID and length are those the key was just made with, so keyWithWrittenID finds nothing to
    // change until the written ID does.
    m_security.keyID = security.firstID;
    m_security.keyBits = security.lengthBits;
    m_security.encryptionStatus = EncryptionEncrypting;
}

// Looks at the dictionary alone, not at whether a key exists. Cross-reference streams are in clear
// because a reader needs them to find the Encrypt dictionary in the first place.
bool KVPDFDocument::streamIsEncrypted(const KVPDFObjectDictionary &streamDictionary)
{
    auto &dictionary = const_cast<KVPDFObjectDictionary &>(streamDictionary);
    const QByteArray type = dictionary.nameForKey("Type");
    if (type == "XRef")
        return false;
    if (type == "Metadata" && !m_security.encryptMetadata)
        return false;
    // A Crypt filter of the stream's own: without a name, or named Identity, it is in clear.
    KVPDFObjectPtr filter = dictionary.resolvedObjectForKey("Filter");
    QByteArray first;
    KVPDFObjectPtr parameters = dictionary.resolvedObjectForKey("DecodeParms");
    // Just the first filter counts, with the parameters at the same place. Filter [/Crypt
    // /FlateDecode] with DecodeParms [<< /Name /Identity >> null] gives Crypt and Identity, so
    // false.
    if (auto array = kv_cast<KVPDFObjectArray>(filter)) {
        auto name = kv_cast<KVPDFObjectName>(array->resolvedObjectAtIndex(0));
        first = name ? name->bytes() : QByteArray();
        if (auto parameterArray = kv_cast<KVPDFObjectArray>(parameters))
            parameters = parameterArray->resolvedObjectAtIndex(0);
    } else if (auto name = kv_cast<KVPDFObjectName>(filter)) {
        first = name->bytes();
    }
    if (first == "Crypt") {
        auto p = kv_cast<KVPDFObjectDictionary>(parameters);
        const QByteArray name = p ? p->nameForKey("Name") : QByteArray();
        if (name.isEmpty() || name == "Identity")
            return false;
    }
    return true;
}

QByteArray KVPDFDocument::decryptData(const QByteArray &data, uint64_t number, uint64_t generation, CryptTarget target)
{
    // An empty read key means the bytes are plain. Clearing it is how the document switches to its
    // decrypted copy without its callers changing.
    if (m_security.readKey.isEmpty())
        return data;
    const CryptMethod method = target == CryptStream ? m_security.readStreamMethod : m_security.readStringMethod;
    switch (method) {
    case CryptMethod::None: return data;
    case CryptMethod::RC4:
        // The key is derived from the object's number and generation, so these must be the ones
        // the object has in the encrypted file, not ones given to it later.
        return kvcrypto::rc4(KVPDFStandardSecurity::objectKey(m_security.readKey, number, generation, false), data);
    case CryptMethod::AES: {
        const auto result =
            kvcrypto::aes128DecryptWithIV(KVPDFStandardSecurity::objectKey(m_security.readKey, number, generation, true), data);
        if (!result.ok) {
            kvLog(QStringLiteral("Object %1 %2: AES data shorter than its initialisation vector").arg(number).arg(generation));
            return QByteArray();
        }
        // Bad padding is logged and the data still handed on, so a slightly damaged object stays
        // usable; data too short for the initialisation vector gives empty bytes above.
        if (result.badPadding)
            kvLog(QStringLiteral("Invalid AES padding."));
        return result.data;
    }
    }
    return data;
}

QByteArray KVPDFDocument::encryptData(const QByteArray &data, uint64_t number, uint64_t generation, CryptTarget target)
{
    return isEncrypting() ? encryptWithWriteKey(data, number, generation, target) : data;
}

// Asks for a key but not for the encryption status, unlike encryptData, which returns the data
// unchanged unless the document is encrypting.
QByteArray KVPDFDocument::encryptWithWriteKey(const QByteArray &data, uint64_t number, uint64_t generation, CryptTarget target)
{
    if (!hasEncryptionKey())
        return data;
    switch (methodFor(target)) {
    case CryptMethod::None: return data;
    case CryptMethod::RC4:
        return kvcrypto::rc4(KVPDFStandardSecurity::objectKey(m_security.encryptKey, number, generation, false), data);
    case CryptMethod::AES:
        return kvcrypto::aes128EncryptWithIV(KVPDFStandardSecurity::objectKey(m_security.encryptKey, number, generation, true),
                                             data);
    }
    return data;
}

// Takes over another document's protection for writing. Nothing happens if the source has none in
// force, for instance after its passwords were removed. readKey and the read methods are not
// taken, as they describe the source's bytes and not this document's.
void KVPDFDocument::adoptProtection(const KVPDFDocument &source)
{
    const Security &from = source.m_security;
    if (!from.encryptDictionary || from.encryptKey.isEmpty() || from.encryptionStatus != EncryptionEncrypting)
        return;
    if (!m_contents.docID)
        setUpDocumentID();
    auto dictionary = kv_cast<KVPDFObjectDictionary>(from.encryptDictionary->copy());
    dictionary->setContext(this);
    markPlain(dictionary);
    m_security.encryptDictionary = dictionary;
    m_security.fileKey = from.fileKey;
    m_security.encryptKey = from.encryptKey;
    m_security.userPassword = from.userPassword;
    // Still the source's ID at this point. The call at the end compares it with this document's
    // own and, where they differ, makes U and the key again from the user password taken over
    // above; without that, the saved file would not accept its password.
    m_security.keyID = from.keyID;
    m_security.keyBits = from.keyBits;
    m_security.stringMethod = from.stringMethod;
    m_security.streamMethod = from.streamMethod;
    m_security.aesEncryption = from.aesEncryption;
    m_security.encryptMetadata = from.encryptMetadata;
    m_security.isOwner = from.isOwner;
    m_security.filePermissions = from.filePermissions;
    m_security.accessPermissions = from.accessPermissions;
    m_security.encryptionStatus = EncryptionEncrypting;
    keyWithWrittenID();
}
