// The working copy's update: the current bytes followed by an incremental update that holds
// the current page list, the pages, page tree and catalogue keeping the numbers the file has.
#include "KVPDFDocument.h"
#include "KVPDFDocument_shared.h"

#include "KVPDFDataWriter.h"
#include "KVPDFLog.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectEmitter.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "KVPDFReferenceTranslator.h"
#include "KVPDFTrailer.h"
#include "KVPDFValueHelpers.h"
#include "KVPDFWriteState.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;

using kvpdf::referenceTo;
using kvpdf::saving::documentID;
using kvpdf::saving::fillPagesObject;
using kvpdf::saving::pageTreeNodes;
using kvpdf::saving::writeFullRewrite;

struct NumberedObject {
    KVPDFObjectPtr object;
    uint64_t number = 0;
};

// The working copy's update: the page tree, the catalogue and the pages rewritten, each
// keeping the number it has in the file where it has one, so every reference the file already
// holds to a page, the page tree or the catalogue stays good.
class WorkingCopyUpdate {
public:
    WorkingCopyUpdate(KVPDFDocument &document, KVPDFWriteState &state, uint64_t fileSize)
        : m_document(document), m_state(state), m_fileSize(fileSize)
    {
    }

    // The first number past every object of the file and of the table; `fileSize` becomes the
    // file's own Size (at least past every section's highest number).
    static uint64_t firstNewNumber(KVPDFDocument &document, uint64_t &fileSize)
    {
        KVPDFTrailer *section = document.trailer();
        fileSize = uint64_t(std::max<int64_t>(section->trailerDictionary()->integerForKey("Size", 0), 0));
        for (KVPDFTrailer *older = section; older; older = older->prev())
            fileSize = std::max(fileSize, older->maxObjectNumber() + 1);
        uint64_t next = std::max(fileSize, document.objectCount());
        const std::vector<uint64_t> numbers = document.objectNumbers();
        if (!numbers.empty())
            next = std::max(next, numbers.back() + 1);
        return next;
    }

    // Rewrites the page tree, the catalogue and the pages; false when a page cannot be written.
    bool rewriteStructure()
    {
        m_state.newPagesObject = std::make_shared<KVPDFObjectDictionary>();
        m_state.markWritten(m_state.newPagesObject);
        keep(m_state.newPagesObject, m_document.pagesObject());
        for (const KVPDFObjectPtr &node : pageTreeNodes(m_document)) {
            m_state.pageTreeNodes.insert(node.get());
            m_state.translate(node, m_state.newPagesObject);
        }
        m_catalog = std::make_shared<KVPDFObjectDictionary>();
        m_state.markWritten(m_catalog);
        if (m_document.rootObject()) {
            m_state.translate(m_document.rootObject(), m_catalog);
            keep(m_catalog, m_document.rootObject());
        }
        const auto root = m_kept.find(m_state.newPagesObject.get());
        const uint64_t rootNumber = root != m_kept.end() ? root->second : 0;
        for (const auto &page : m_document.pages()) {
            if (!page || !page->pageDictionary())
                continue;
            if (const QByteArray *text = asWritten(page->pageDictionary(), rootNumber)) {
                // Listed under its number; the page itself is neither copied nor written.
                m_state.pageList.push_back(page->pageDictionary());
                m_named.insert(page->pageDictionary().get());
                m_state.translate(page->pageDictionary(), page->pageDictionary());
                m_state.workingCopyPages.emplace(page->pageDictionary()->objectNumber(), *text);
                continue;
            }
            Dictionary dictionary = m_document.page(*page, m_state.withImprints, m_state);
            if (!dictionary)
                return false;
            m_state.pageList.push_back(dictionary);
            m_state.markWritten(dictionary);
            m_state.translate(page->pageDictionary(), dictionary);
            keep(dictionary, page->pageDictionary());
        }
        if (const Dictionary &oldCatalog = m_document.rootObject())
            m_catalog->setValue(kv_cast<KVPDFObjectDictionary>(oldCatalog->copy())->value());
        m_catalog->setObject("Type", KVPDFObjectName::nameWithBytes("Catalog"));
        m_catalog->setObject("Pages", referenceTo(m_state.newPagesObject));
        fillPagesObject(m_state.newPagesObject, m_document.pagesObject(), m_state);
        return true;
    }

    // Copies what the rewritten objects reach, renumbering only what the file does not hold.
    void translate(KVPDFReferenceTranslator &translator)
    {
        for (const auto &page : m_state.pageList)
            if (!m_named.count(page.get()))
                translator.translateWithin(page);
        translator.translateWithin(m_state.newPagesObject);
        translator.translateWithin(m_catalog);
        translator.drain();
    }

    // Every object of the update with its number, in number order; `next` gives new numbers.
    std::vector<NumberedObject> numberObjects(const KVPDFReferenceTranslator &translator, uint64_t &next)
    {
        auto numberFor = [&](const KVPDFObjectPtr &object) {
            if (auto it = m_kept.find(object.get()); it != m_kept.end())
                return it->second;
            if (auto it = translator.keptNumbers().find(object.get());
                it != translator.keptNumbers().end() && m_usedNumbers.insert(it->second).second)
                return it->second;
            return next++;
        };
        std::vector<NumberedObject> objects;
        for (const auto &object : m_state.copyObjects)
            objects.push_back({object, numberFor(object)});
        for (const auto &page : m_state.pageList)
            if (!m_named.count(page.get()))
                objects.push_back({page, numberFor(page)});
        objects.push_back({m_state.newPagesObject, numberFor(m_state.newPagesObject)});
        objects.push_back({m_catalog, numberFor(m_catalog)});
        std::sort(objects.begin(), objects.end(),
                  [](const NumberedObject &a, const NumberedObject &b) { return a.number < b.number; });
        return objects;
    }

    Dictionary trailer(uint64_t size) const
    {
        auto trailer = std::make_shared<KVPDFObjectDictionary>();
        trailer->setObject("Root", referenceTo(m_catalog));
        trailer->setObject("Prev", KVPDFObjectInteger::integerWithLongLong(int64_t(m_document.startxref())));
        trailer->setObject("Size", KVPDFObjectInteger::integerWithLongLong(int64_t(size)));
        // Readers take Info from the newest trailer only; without it the title would be lost.
        if (KVPDFObjectPtr info = m_document.trailer()->trailerDictionary()->objectForKey("Info"))
            trailer->setObject("Info", info->copy());
        // Which version wrote the file decides how its markups' quadrilaterals are read, and
        // readers look at the newest trailer first.
        if (KVPDFObjectPtr version = m_document.trailer()->entryAlongChain("FolivoVersion"))
            trailer->setObject("FolivoVersion", version->copy());
        trailer->setObject("ID", documentID(m_document));
        return trailer;
    }

    // About how long the update writing `objects` comes out: their streams' data and a
    // generous allowance for each object's text and table row, the trailer and its table.
    static qsizetype estimatedLength(const std::vector<NumberedObject> &objects)
    {
        constexpr qsizetype kPerObject = 512;
        qsizetype length = 4096;
        for (const NumberedObject &entry : objects) {
            length += kPerObject;
            if (auto stream = kv_cast<KVPDFObjectStream>(entry.object))
                length += stream->rawDataView().size();
        }
        return length;
    }

    // Once written: the text of each page this update wrote, for the next one to compare with.
    void recordWrittenPages()
    {
        for (const auto &page : m_state.pageList) {
            if (m_named.count(page.get()))
                continue;
            QByteArray text;
            page->appendSyntax(text, KVPDFEncryption::Plain);
            m_state.workingCopyPages[page->objectNumber()] = std::move(text);
        }
    }

private:
    // The text an earlier working copy wrote for a page's dictionary, when the dictionary
    // still reads exactly so, under its own number in the file and below the root this update
    // writes: the bytes then hold the page as it stands. nullptr when the page must be written
    // (changed since, never written by a working copy, listed twice, or under another root).
    // The text decides, not the object: a page edited in place, or given another dictionary
    // under the same number, reads differently.
    const QByteArray *asWritten(const Dictionary &dictionary, uint64_t rootNumber)
    {
        const uint64_t number = dictionary->objectNumber();
        if (rootNumber == 0 || dictionary->context() != &m_document || number == 0 || number >= m_fileSize
            || dictionary->generation() != 0)
            return nullptr;
        const auto &written = m_document.workingCopyPages();
        const auto found = written.find(number);
        // The table's own object: references to the number then lead to this very page (a
        // duplicate carrying the number is written as a page of its own).
        if (found == written.end() || m_document.objectWithNumber(number) != dictionary)
            return nullptr;
        auto parent = kv_cast<KVPDFObjectReference>(dictionary->objectForKey("Parent"));
        const KVPDFObjectPtr parentTarget = parent ? parent->cachedTarget() : nullptr;
        if (!parent || (parentTarget ? parentTarget->objectNumber() : parent->objectNumber()) != rootNumber)
            return nullptr;
        QByteArray text;
        dictionary->appendSyntax(text, KVPDFEncryption::Plain);
        if (text != found->second || !m_usedNumbers.insert(number).second)
            return nullptr;
        return &found->second;
    }

    void keep(const KVPDFObjectPtr &written, const KVPDFObjectPtr &original)
    {
        if (original && original->context() == &m_document && original->objectNumber() != 0
            && m_usedNumbers.insert(original->objectNumber()).second)
            m_kept[written.get()] = original->objectNumber();
    }

    KVPDFDocument &m_document;
    KVPDFWriteState &m_state;
    const uint64_t m_fileSize;
    // Pages listed under the number an earlier working copy wrote them with (asWritten).
    std::unordered_set<const KVPDFObject *> m_named;
    Dictionary m_catalog;
    std::unordered_map<const KVPDFObject *, uint64_t> m_kept;
    std::unordered_set<uint64_t> m_usedNumbers;
};
} // namespace

namespace kvpdf::saving {
bool writeWorkingCopy(KVPDFDocument &document, KVPDFWriteState &state, KVPDFDataWriter &writer)
{
    const QByteArray &data = document.docData();
    KVPDFTrailer *section = document.trailer();
    if (data.isEmpty() || !section || !section->hasXref() || document.startxref() == 0 || document.isDecrypting()) {
        // An update needs a cross-reference section to point back at, and plain objects
        // cannot be added to bytes that are still encrypted.
        kvLog(QStringLiteral("The current bytes cannot take an update; writing a complete file"));
        state.fullRewrite = true;
        return writeFullRewrite(document, state, writer, true);
    }
    uint64_t fileSize = 0;
    uint64_t next = WorkingCopyUpdate::firstNewNumber(document, fileSize);

    // The working copy is the engine's own plain copy of the file, never encrypted.
    state.encrypt = false;

    WorkingCopyUpdate update(document, state, fileSize);
    if (!update.rewriteStructure())
        return false;
    KVPDFReferenceTranslator translator(document, state, fileSize);
    update.translate(translator);
    const std::vector<NumberedObject> objects = update.numberObjects(translator, next);
    // Size is one past the highest number the file holds: objects of the table the update
    // does not write (an annotation imported into the table, which only a save with imprints
    // writes) leave no gap at the end.
    const Dictionary trailer = update.trailer(std::max(fileSize, objects.back().number + 1));

    // The current bytes and the update in one buffer made once: the bytes run to megabytes,
    // and a buffer growing as the update comes would copy them again at every step.
    writer.expectLength(data.size() + update.estimatedLength(objects));
    if (!writer.appendData(data))
        return false;
    // The update must start on a line of its own.
    if (!data.endsWith('\n') && !data.endsWith('\r') && !writer.appendData(document.EOL()))
        return false;
    // References print their target's number: every object has its number before any is written.
    for (const NumberedObject &entry : objects)
        entry.object->setObjectNumber(entry.number);
    KVPDFObjectEmitter emitter(document, writer, state);
    for (const NumberedObject &entry : objects)
        if (!emitter.writeObject(entry.object, entry.number, false))
            return false;
    update.recordWrittenPages();
    return emitter.finish(trailer, KVPDFObjectEmitter::Table::Update);
}
} // namespace kvpdf::saving
