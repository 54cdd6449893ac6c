// Bytes rebuilt and read again in place: the plain copy of an encrypted file and the working
// copy made at open, and the refresh after objects of the table changed in memory. The page
// objects survive every one of them (the layers above hold them, with their imprints).
#include "KVPDFDocument.h"

#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVPDFTrailer.h"
#include "KVPDFXrefWriter.h"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;

// A copy that refers to nothing: references are replaced by copies of their targets. The
// security state outlives the object table it was read from, and a reference into a table
// that is gone would lead nowhere. Encrypt dictionaries are small and shallow; the depth bound
// stops one that refers to itself, and `budget` (objects still to copy, spent as they are
// copied) one that refers into the rest of the file: the same objects reached along many
// paths would otherwise be copied once per path, exponentially often. A copy that runs out of
// budget answers nullptr.
KVPDFObjectPtr detachedCopy(const KVPDFObjectPtr &object, int depth, int &budget)
{
    if (!object || depth > 16 || --budget < 0)
        return nullptr;
    KVPDFObjectPtr value = object;
    if (value->objectType() == KVPDFObject::TypeReference)
        value = value->resolvedObject();
    if (!value || value->objectType() == KVPDFObject::TypeReference)
        return nullptr;
    if (auto dictionary = kv_cast<KVPDFObjectDictionary>(value)) {
        std::vector<KVPDFObjectDictionary::Entry> entries;
        for (const auto &[key, entry] : dictionary->value()) {
            KVPDFObjectPtr copy = detachedCopy(entry, depth + 1, budget);
            if (budget < 0)
                return nullptr;
            if (copy)
                entries.emplace_back(key, copy);
        }
        return KVPDFObjectDictionary::dictionaryWithDictionary(std::move(entries));
    }
    if (auto array = kv_cast<KVPDFObjectArray>(value)) {
        std::vector<KVPDFObjectPtr> elements;
        for (const auto &element : array->value()) {
            elements.push_back(detachedCopy(element, depth + 1, budget));
            if (budget < 0)
                return nullptr;
        }
        return KVPDFObjectArray::arrayWithArray(std::move(elements));
    }
    return value->copy();
}

// The Encrypt dictionary, detached. Each entry may hold at most a few hundred objects (a
// crypt filter dictionary holds a handful); a larger one is no part of the security handler
// and is left out with a log line, so the keys the handler needs are kept whatever else a
// damaged dictionary refers to.
std::shared_ptr<KVPDFObjectDictionary> detachedEncryptDictionary(const std::shared_ptr<KVPDFObjectDictionary> &encrypt)
{
    if (!encrypt)
        return nullptr;
    constexpr int kEntryBudget = 512;
    std::vector<KVPDFObjectDictionary::Entry> entries;
    for (const auto &[key, entry] : encrypt->value()) {
        int budget = kEntryBudget;
        KVPDFObjectPtr copy = detachedCopy(entry, 1, budget);
        if (budget < 0) {
            kvLog(QStringLiteral("The Encrypt dictionary's entry %1 refers to too much of the file; it is left out")
                      .arg(QString::fromLatin1(key)));
            continue;
        }
        if (copy)
            entries.emplace_back(key, copy);
    }
    return KVPDFObjectDictionary::dictionaryWithDictionary(std::move(entries));
}

bool isStructureStream(const KVPDFObjectPtr &object)
{
    auto stream = kv_cast<KVPDFObjectStream>(object);
    if (!stream || !stream->dictionary())
        return false;
    const QByteArray type = stream->dictionary()->nameForKey("Type");
    return type == "ObjStm" || type == "XRef";
}
}

KVPDFOpenResult KVPDFDocument::decryptedRewrite()
{
    willWrite();
    QByteArray plain;
    {
        // While decrypting, the writer writes no Encrypt dictionary and nothing encrypted.
        const EncryptionStatus saved = m_security.encryptionStatus;
        m_security.encryptionStatus = EncryptionDecrypting;
        plain = currentDataWithImprints(true, 0);
        m_security.encryptionStatus = saved;
    }
    if (plain.isEmpty()) {
        kvLog(QStringLiteral("The decrypted copy could not be written; the file is read as it is"));
        return KVPDFOpenOK;
    }

    // What the next save needs to encrypt again, held apart from the table that goes now.
    Security kept = m_security;
    kept.encryptDictionary = detachedEncryptDictionary(m_security.encryptDictionary);
    const std::shared_ptr<KVPDFObjectArray> docID = m_contents.docID;

    reset();
    m_bytes.data = plain;
    if (!versionAndEOF() || !workTrailer()) {
        kvLog(QStringLiteral("The decrypted copy does not read back"));
        return KVPDFOpenBroken;
    }
    m_contents.docID = docID;
    const KVPDFOpenResult result = finishOpen();

    // The plain copy is read in clear from now on; the rest of the security state is for writing.
    m_security = std::move(kept);
    if (m_security.encryptDictionary)
        m_security.encryptDictionary->setContext(this);
    m_security.readKey.clear();
    m_security.encryptionStatus = m_security.encryptKey.isEmpty() ? EncryptionNone : EncryptionEncrypting;
    m_structure.pastDecryption = true;
    return result;
}

bool KVPDFDocument::workingCopyRewrite(std::vector<std::shared_ptr<KVPDFPage>> *renumbered)
{
    const QByteArray working = currentDataWithImprints(false);
    if (working.isEmpty()) {
        kvLog(QStringLiteral("The working copy could not be written; the file's own bytes stay in use"));
        return false;
    }
    if (!readDocDataOrKeep(working, QStringLiteral("The working copy does not read back; the file's own bytes stay in use"))) {
        m_writtenWorkingPages.clear();
        return false;
    }
    m_bytes.workingPages = std::move(m_writtenWorkingPages);
    m_writtenWorkingPages.clear();
    numberPagesByPlace(renumbered);
    return true;
}

void KVPDFDocument::numberPagesByPlace(std::vector<std::shared_ptr<KVPDFPage>> *renumbered)
{
    m_bytes.pages.clear();
    m_bytes.pages.reserve(m_contents.pages.size());
    for (size_t i = 0; i < m_contents.pages.size(); ++i) {
        const std::shared_ptr<KVPDFPage> &page = m_contents.pages[i];
        m_bytes.pages.push_back(page);
        if (!page || page->pageNumberInDocument() == uint64_t(i))
            continue;
        page->setPageNumberInDocument(uint64_t(i));
        if (renumbered)
            renumbered->push_back(page);
    }
}

bool KVPDFDocument::pagesDrawFromData() const
{
    for (const auto &page : m_contents.pages) {
        if (!page)
            continue;
        const uint64_t number = page->pageNumberInDocument();
        if (page->document() != this || number >= m_bytes.pages.size() || m_bytes.pages[size_t(number)].lock() != page)
            return false;
    }
    return true;
}

bool KVPDFDocument::takePagesIntoData(std::vector<std::shared_ptr<KVPDFPage>> *renumbered)
{
    if (pagesDrawFromData())
        return true;
    return workingCopyRewrite(renumbered);
}

bool KVPDFDocument::readDocDataOrKeep(const QByteArray &data, const QString &failure)
{
    const QByteArray previous = m_bytes.data;
    m_bytes.data = data;
    if (refreshDocData())
        return true;
    kvLog(failure);
    m_bytes.data = previous;
    refreshDocData();
    return false;
}

bool KVPDFDocument::updateDocData()
{
    willWrite();
    const QByteArray changed = changedDocData();
    if (changed.isEmpty())
        return false;
    if (!readDocDataOrKeep(changed, QStringLiteral("The rebuilt document does not read back; the previous bytes stay in use")))
        return false;
    // The rebuilt bytes hold the table's objects, which need not be the pages' own dictionaries:
    // nothing in them is known to be a page as a working copy wrote it.
    m_bytes.workingPages.clear();
    // The working copy lists the pages in their current order, which a page moved since the
    // last one no longer has in the rebuilt bytes: its number follows it there.
    const QByteArray working = currentDataWithImprints(false);
    if (!working.isEmpty()) {
        m_bytes.data = working;
        m_bytes.workingPages = std::move(m_writtenWorkingPages);
        m_writtenWorkingPages.clear();
        numberPagesByPlace();
    } else {
        m_bytes.pages.clear();
    }
    return true;
}

QByteArray KVPDFDocument::changedDocData()
{
    if (!m_structure.rootObject)
        return QByteArray();
    // Always plain: this is the engine's own copy, never a file for others.
    const EncryptionStatus savedStatus = m_security.encryptionStatus;
    m_security.encryptionStatus = EncryptionNone;

    const std::vector<uint64_t> numbers = objectNumbers();
    const uint64_t size = numbers.empty() ? 1 : numbers.back() + 1;

    QByteArray out = "%PDF-1.3" + m_bytes.eol;
    KVPDFXrefWriter xref;
    for (uint64_t number : numbers) {
        KVPDFObjectPtr object;
        try {
            const KVPDFObjectPtr entry = objectWithNumber(number);
            object = resolveObject(number, entry ? entry->generation() : 0);
            // A null object and a free entry mean the same.
            if (!object || object->objectType() == KVPDFObject::TypeUnknown || object->objectType() == KVPDFObject::TypeNull
                || object->objectType() == KVPDFObject::TypeReference || isStructureStream(object))
                continue;
            const QByteArray text = object->indirectObject();
            xref.addObject(number, uint64_t(out.size()), object->generation());
            out.append(text);
        } catch (const FolivoException &failure) {
            kvLog(QStringLiteral("Object %1 could not be read and is left out: %2")
                      .arg(number)
                      .arg(QString::fromStdString(failure.reason())));
        }
    }

    const uint64_t xrefOffset = uint64_t(out.size());
    out.append(xref.tableWithOneSection(0, size, 0, m_bytes.eol));

    // A fresh trailer: the newest section's dictionary may be a cross-reference stream's, whose
    // W, Index and Filter describe a table that is not there.
    auto trailer = std::make_shared<KVPDFObjectDictionary>();
    trailer->setObject("Size", KVPDFObjectInteger::integerWithLongLong(int64_t(size)));
    trailer->setObject("Root", KVPDFObjectReference::referenceWithObject(m_structure.rootObject));
    const Dictionary oldTrailer = m_structure.trailer ? m_structure.trailer->trailerDictionary() : nullptr;
    if (KVPDFObjectPtr info = oldTrailer ? oldTrailer->objectForKey("Info") : nullptr)
        trailer->setObject("Info", info->copy());
    // The refreshed bytes have no older trailer left to hold it: the version that wrote the
    // file decides how its markups' quadrilaterals are read.
    if (KVPDFObjectPtr version = m_structure.trailer ? m_structure.trailer->entryAlongChain("FolivoVersion") : nullptr)
        trailer->setObject("FolivoVersion", version->copy());
    if (m_contents.docID)
        trailer->setObject("ID", m_contents.docID->copy());
    out.append(KVPDFXrefWriter::trailerAndEnd(trailer, xrefOffset, m_bytes.eol));
    m_security.encryptionStatus = savedStatus;
    return out;
}

bool KVPDFDocument::refreshDocData()
{
    willWrite();
    // The old objects may still be held (annotations, the layers above): keep them alive, and
    // take them apart only with the document.
    for (auto &entry : m_table.objects)
        if (entry.second)
            m_retired.push_back(entry.second);
    m_table = {};
    m_structure = {};

    if (!readStructureAgain())
        return false;
    if (auto version = kv_cast<KVPDFObjectName>(m_structure.rootObject->resolvedObjectForKey("Version")))
        if (!version->stringValue().isEmpty())
            m_bytes.pdfVersion = version->stringValue();
    m_structure.hasFields = m_structure.rootObject->objectForKey("AcroForm") != nullptr;
    setPagesObject(kv_cast<KVPDFObjectDictionary>(m_structure.rootObject->resolvedObjectForKey("Pages")));
    givePagesTheirDictionaries(pageDictionariesInTree());
    return true;
}

bool KVPDFDocument::readStructureAgain()
{
    try {
        if (!versionAndEOF() || !workTrailer())
            return false;
        auto trailerDictionary = m_structure.trailer->trailerDictionary();
        // Rebuilt bytes are plain; only bytes still encrypted keep the read key.
        if (!trailerDictionary->objectForKey("Encrypt"))
            m_security.readKey.clear();
        if (!trailerDictionary->objectForKey("Encrypt") || isDecrypting())
            m_structure.trailer->handleAllDeferredResolves(&m_table.objectStreams);
        if (!m_structure.rootObject)
            m_structure.rootObject = kv_cast<KVPDFObjectDictionary>(trailerDictionary->resolvedObjectForKey("Root"));
        return m_structure.rootObject != nullptr;
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("Exception: %1").arg(QString::fromStdString(failure.reason())));
        return false;
    }
}

void KVPDFDocument::givePagesTheirDictionaries(const std::vector<std::shared_ptr<KVPDFObjectDictionary>> &leaves)
{
    // Pages are matched by object number: the page list may have been reordered since the
    // bytes were made, so the i-th page need not be the i-th page of the tree.
    std::map<std::pair<uint64_t, uint64_t>, size_t> byNumber;
    for (size_t i = 0; i < leaves.size(); ++i)
        if (leaves[i]->objectNumber() != 0)
            byNumber.emplace(std::make_pair(leaves[i]->objectNumber(), leaves[i]->generation()), i);
    std::vector<bool> taken(leaves.size(), false);
    std::vector<KVPDFPage *> unmatched;
    size_t ownPages = 0;
    for (const auto &page : m_contents.pages) {
        if (!page || page->document() != this)
            continue; // a page brought in from another document keeps its own dictionary
        const Dictionary &old = page->pageDictionary();
        auto it = old ? byNumber.find({old->objectNumber(), old->generation()}) : byNumber.end();
        if (it == byNumber.end() && old && old->objectNumber() != 0) {
            // A page imported since the tree was written is in the table but in no tree: the
            // rebuilt bytes hold its dictionary under its own number. A renumbered rewrite puts
            // every page in its tree, so a page dictionary found here outside the tree is it.
            auto own = kv_cast<KVPDFObjectDictionary>(resolveObject(old->objectNumber(), old->generation()));
            if (own && own->nameForKey("Type") == "Page") {
                page->setPageDictionary(own);
                page->resetContent();
                continue;
            }
        }
        ++ownPages;
        if (it == byNumber.end() || taken[it->second]) {
            unmatched.push_back(page.get());
            continue;
        }
        taken[it->second] = true;
        page->setPageDictionary(leaves[it->second]);
        page->resetContent();
    }
    // Numbers change when the bytes were a complete rewrite; the order did not.
    if (!unmatched.empty() && ownPages == leaves.size()) {
        size_t next = 0;
        for (KVPDFPage *page : unmatched) {
            while (next < leaves.size() && taken[next])
                ++next;
            if (next == leaves.size())
                break;
            taken[next] = true;
            page->setPageDictionary(leaves[next]);
            page->resetContent();
        }
    } else if (!unmatched.empty()) {
        kvLog(QStringLiteral("%1 pages were not found in the re-read page tree and keep their old dictionaries")
                  .arg(unmatched.size()));
    }
}
