#include "KVPDFDocument.h"

#include "KVPDFFont.h"
#include "KVPDFGuards.h"
#include "KVPDFLog.h"
#include "KVPDFObjectNull.h"
#include "KVPDFObjectReference.h"
#include "KVPDFPage.h"
#include "KVPDFParser.h"
#include "KVPDFTrailer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {
// Reading scopes of this thread, of any document: the write entry leaves a reader's own
// values alone.
thread_local int t_readingDepth = 0;
}

KVPDFDocument::KVPDFDocument() = default;

// ---- Background readers ------------------------------------------------------------------------

KVPDFDocument::ReaderRegistration KVPDFDocument::registerBackgroundReader(std::function<void()> stop)
{
    auto reader = std::make_shared<BackgroundReaders::Reader>(BackgroundReaders::Reader{std::move(stop)});
    {
        std::lock_guard<std::mutex> hold(m_readers.lock);
        m_readers.registered.push_back(reader);
        m_readers.count.store(int(m_readers.registered.size()), std::memory_order_release);
    }
    // The handle may outlive the document: it finds it through a weak link.
    return ReaderRegistration(reader.get(), [document = weak_from_this(), reader](void *) {
        const std::shared_ptr<KVPDFDocument> held = document.lock();
        if (!held)
            return;
        std::lock_guard<std::mutex> hold(held->m_readers.lock);
        std::erase(held->m_readers.registered, reader);
        held->m_readers.count.store(int(held->m_readers.registered.size()), std::memory_order_release);
    });
}

int KVPDFDocument::backgroundReaderCount() const { return m_readers.count.load(std::memory_order_acquire); }

void KVPDFDocument::willWrite()
{
    if (t_readingDepth > 0)
        return;
    if (m_readers.count.load(std::memory_order_acquire) > 0) {
        std::vector<std::shared_ptr<BackgroundReaders::Reader>> readers;
        {
            std::lock_guard<std::mutex> hold(m_readers.lock);
            readers = m_readers.registered;
        }
        for (const std::shared_ptr<BackgroundReaders::Reader> &reader : readers)
            if (reader->stop)
                reader->stop();
    }
#if defined(__SANITIZE_THREAD__)
    if (const int reading = m_readers.reading.load(std::memory_order_acquire); reading > 0) {
        std::fprintf(stderr, "KVPDFDocument %p: a write while %d background reader(s) read it\n", static_cast<void *>(this), reading);
        std::abort();
    }
#endif
}

KVPDFDocument::ReadingScope::ReadingScope(KVPDFDocument &document) : m_document(document)
{
    ++t_readingDepth;
    m_document.m_readers.reading.fetch_add(1, std::memory_order_acq_rel);
}

KVPDFDocument::ReadingScope::~ReadingScope()
{
    m_document.m_readers.reading.fetch_sub(1, std::memory_order_acq_rel);
    --t_readingDepth;
}

KVPDFDocument::ReadingOnThisThread::ReadingOnThisThread() { ++t_readingDepth; }

KVPDFDocument::ReadingOnThisThread::~ReadingOnThisThread() { --t_readingDepth; }

KVPDFDocument::~KVPDFDocument()
{
    // Every copy of the bytes goes before the mapped file does, so it can let go of its mapping.
    reset();
    m_file.reset();
}

void KVPDFDocument::releaseObjects()
{
    // Objects point at each other through references (page <-> parent, annotation <-> page);
    // break those cycles so the graph is freed with the document.
    std::unordered_map<uint64_t, KVPDFObjectPtr> objects;
    std::vector<KVPDFObjectPtr> retired;
    {
        std::lock_guard<std::mutex> guard(m_tableMutex);
        objects.swap(m_table.objects);
        m_table.rows.clear();
        retired.swap(m_retired);
    }
    for (auto &entry : objects)
        if (entry.second)
            entry.second->releaseGraph();
    for (auto &object : retired)
        if (object)
            object->releaseGraph();
    m_fonts.clear();
}

std::shared_ptr<KVPDFFont> KVPDFDocument::lookupFont(const KVPDFObjectDictionary &fontDictionary) const
{
    for (const auto &font : m_fonts)
        if (font->isEqualToDictionary(fontDictionary))
            return font;
    return nullptr;
}

void KVPDFDocument::addFont(const std::shared_ptr<KVPDFFont> &font)
{
    if (font)
        m_fonts.push_back(font);
}

namespace {
// A row in 8 bytes: the kind in the low 3 bits; for a row in the file the generation in the next
// 16 and the position in the top 45 (32 TB); for a member the stream in the next 25 (numbers up
// to kMaxObjectNumber) and the index in the top 36. A row whose fields do not fit is kept as
// its object instead.
constexpr uint64_t kKindBits = 3, kGenerationBits = 16, kStreamBits = 25;

std::optional<uint64_t> packRow(const KVPDFTableRow &row)
{
    const uint64_t kind = row.kind;
    switch (row.kind) {
    case KVPDFTableRow::InFile:
    case KVPDFTableRow::UncheckedInFile:
        if (row.generation >> kGenerationBits || row.position >> (64 - kKindBits - kGenerationBits))
            return std::nullopt;
        return kind | row.generation << kKindBits | row.position << (kKindBits + kGenerationBits);
    case KVPDFTableRow::Member:
        if (row.position >> kStreamBits || row.index >> (64 - kKindBits - kStreamBits))
            return std::nullopt;
        return kind | row.position << kKindBits | row.index << (kKindBits + kStreamBits);
    case KVPDFTableRow::Free: return kind;
    case KVPDFTableRow::None: break;
    }
    return std::nullopt;
}

KVPDFTableRow unpackRow(uint64_t bits)
{
    KVPDFTableRow row;
    row.kind = KVPDFTableRow::Kind(bits & ((uint64_t(1) << kKindBits) - 1));
    if (row.kind == KVPDFTableRow::InFile || row.kind == KVPDFTableRow::UncheckedInFile) {
        row.generation = (bits >> kKindBits) & ((uint64_t(1) << kGenerationBits) - 1);
        row.position = bits >> (kKindBits + kGenerationBits);
    } else if (row.kind == KVPDFTableRow::Member) {
        row.position = (bits >> kKindBits) & ((uint64_t(1) << kStreamBits) - 1);
        row.index = bits >> (kKindBits + kStreamBits);
    }
    return row;
}

// The entry object a row stands for once its number is looked up: a lazy reference at the
// value's position, a member placeholder, or a null for a free number (which carries no
// document, as a null entered by hand).
KVPDFObjectPtr objectForRow(KVPDFObjectContext *context, uint64_t number, const KVPDFTableRow &row)
{
    switch (row.kind) {
    case KVPDFTableRow::InFile:
    case KVPDFTableRow::UncheckedInFile:
        return KVPDFObjectReference::referenceWithObjectNumber(number, row.generation, context, row.position,
                                                               row.kind == KVPDFTableRow::UncheckedInFile);
    case KVPDFTableRow::Member: return KVPDFObject::memberPlaceholder(context, number, row.position, row.index);
    case KVPDFTableRow::Free: return KVPDFObjectNull::nullObject();
    case KVPDFTableRow::None: break;
    }
    return nullptr;
}

uint64_t rowGeneration(const KVPDFTableRow &row)
{
    return row.kind == KVPDFTableRow::InFile || row.kind == KVPDFTableRow::UncheckedInFile ? row.generation : 0;
}

bool isUnreadEntry(const KVPDFObjectPtr &entry)
{
    const auto type = entry->objectType();
    return type == KVPDFObject::TypeUnknown || (type == KVPDFObject::TypeReference && entry->dataRange().location != 0);
}

// A placeholder for an object-stream member (KVPDFObject::memberPlaceholder).
bool isMemberEntry(const KVPDFObjectPtr &entry)
{
    return entry->objectType() == KVPDFObject::TypeUnknown && entry->hasFlag(KVPDFObject::FlagCompressed);
}

// The row an unread entry object stands for.
KVPDFTableRow rowOfEntry(const KVPDFObjectPtr &entry)
{
    if (isMemberEntry(entry))
        return {KVPDFTableRow::Member, 0, entry->dataRange().location, entry->rawLength()};
    return {entry->hasFlag(KVPDFObject::FlagUncheckedHeader) ? KVPDFTableRow::UncheckedInFile : KVPDFTableRow::InFile,
            entry->generation(), entry->dataRange().location, 0};
}
}

void KVPDFDocument::setObject(const KVPDFObjectPtr &object, uint64_t number, uint64_t generation)
{
    willWrite();
    if (number == 0 || !object)
        return;
    if (number > kMaxObjectNumber) {
        kvLog(QStringLiteral("Object number %1 is beyond what the engine keeps").arg(number));
        return;
    }
    std::lock_guard<std::mutex> guard(m_tableMutex);
    setObjectLocked(object, number, generation);
}

void KVPDFDocument::setObjectLocked(const KVPDFObjectPtr &object, uint64_t number, uint64_t generation)
{
    if (generation + 1 > m_table.generationCount)
        m_table.generationCount = generation + 1;
    // Stamped only where it differs: an object entered again is read by other threads.
    if (object->objectNumber() != number)
        object->setObjectNumber(number);
    if (object->generation() != generation)
        object->setGeneration(generation);
    m_table.rows.erase(number);
    KVPDFObjectPtr &slot = m_table.objects[number];
    if (slot && slot != object)
        m_retired.push_back(slot);
    slot = object;
    if (number + 1 > m_table.objectCount)
        m_table.objectCount = number + 1;
}

void KVPDFDocument::setRow(uint64_t number, const KVPDFTableRow &row)
{
    if (number == 0 || row.kind == KVPDFTableRow::None)
        return;
    if (number > kMaxObjectNumber) {
        kvLog(QStringLiteral("Object number %1 is beyond what the engine keeps").arg(number));
        return;
    }
    const uint64_t generation = rowGeneration(row);
    std::lock_guard<std::mutex> guard(m_tableMutex);
    const std::optional<uint64_t> bits = packRow(row);
    if (!bits) {
        setObjectLocked(objectForRow(this, number, row), number, generation);
        return;
    }
    if (generation + 1 > m_table.generationCount)
        m_table.generationCount = generation + 1;
    if (auto held = m_table.objects.find(number); held != m_table.objects.end()) {
        if (held->second)
            m_retired.push_back(held->second);
        m_table.objects.erase(held);
    }
    m_table.rows.set(number, *bits);
    if (number + 1 > m_table.objectCount)
        m_table.objectCount = number + 1;
}

KVPDFObjectPtr KVPDFDocument::entryLocked(uint64_t number)
{
    if (auto held = m_table.objects.find(number); held != m_table.objects.end())
        return held->second;
    const uint64_t *bits = m_table.rows.find(number);
    if (!bits)
        return nullptr;
    const KVPDFTableRow row = unpackRow(*bits);
    // Made once: every later look at the number answers this same entry.
    KVPDFObjectPtr entry = objectForRow(this, number, row);
    entry->setObjectNumber(number);
    entry->setGeneration(rowGeneration(row));
    m_table.rows.erase(number);
    m_table.objects.emplace(number, entry);
    return entry;
}

void KVPDFDocument::removeObject(uint64_t number)
{
    willWrite();
    KVPDFObjectPtr removed;
    std::lock_guard<std::mutex> guard(m_tableMutex);
    m_table.rows.erase(number);
    auto it = m_table.objects.find(number);
    if (it == m_table.objects.end())
        return;
    // Freed once the lock is let go.
    removed = std::move(it->second);
    m_table.objects.erase(it);
}

bool KVPDFDocument::hasObject(uint64_t number) const
{
    std::lock_guard<std::mutex> guard(m_tableMutex);
    return m_table.rows.find(number) || m_table.objects.count(number);
}

std::vector<KVPDFDocument::NumberedEntry> KVPDFDocument::numberedEntriesLocked() const
{
    std::vector<NumberedEntry> entries;
    entries.reserve(m_table.rows.size() + m_table.objects.size());
    m_table.rows.forEach([&entries](uint64_t number, uint64_t bits) {
        entries.push_back({number, rowGeneration(unpackRow(bits))});
    });
    for (const auto &[number, object] : m_table.objects)
        if (object)
            entries.push_back({number, object->generation()});
    std::sort(entries.begin(), entries.end(), [](const NumberedEntry &a, const NumberedEntry &b) { return a.number < b.number; });
    return entries;
}

std::vector<uint64_t> KVPDFDocument::objectNumbers() const
{
    std::vector<uint64_t> numbers;
    {
        std::lock_guard<std::mutex> guard(m_tableMutex);
        numbers.reserve(m_table.rows.size() + m_table.objects.size());
        m_table.rows.forEach([&numbers](uint64_t number, uint64_t) { numbers.push_back(number); });
        for (const auto &entry : m_table.objects)
            numbers.push_back(entry.first);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

uint64_t KVPDFDocument::generationCount() const
{
    std::lock_guard<std::mutex> guard(m_tableMutex);
    return m_table.generationCount;
}

uint64_t KVPDFDocument::objectCount() const
{
    std::lock_guard<std::mutex> guard(m_tableMutex);
    return m_table.objectCount;
}

KVPDFObjectPtr KVPDFDocument::objectWithNumber(uint64_t number, uint64_t) const
{
    std::lock_guard<std::mutex> guard(m_tableMutex);
    // A first look makes the entry object of a row, which is a change of representation only:
    // what the table answers for the number stays the same.
    return const_cast<KVPDFDocument *>(this)->entryLocked(number);
}

KVPDFObjectPtr KVPDFDocument::parseEntry(const KVPDFTableRow &entry, uint64_t number, uint64_t generation, bool contained)
{
    KVPDFResolveGuard guard(this, number);
    if (!guard.ok()) {
        kvLog(QStringLiteral("Object %1 %2 refers to itself while being read").arg(number).arg(generation));
        return nullptr;
    }
    if (entry.kind == KVPDFTableRow::Member) {
        // Indirect like any table object, before any other thread can see it: marked later by
        // the first reference to resolve it, it would be written while others read it.
        KVPDFObjectPtr member = m_table.objectStreams.member(*this, entry.position, entry.index, number);
        if (member)
            member->setDirect(false);
        return member;
    }
    uint64_t position = entry.position;
    if (entry.kind == KVPDFTableRow::UncheckedInFile) {
        position = uncheckedRowValuePosition(number, position);
        if (!position)
            return nullptr;
    }
    const QByteArray data = m_bytes.data;
    KVPDFObjectPtr object = objectAtOffset(position, data, false, contained, false, false);
    if (m_file)
        m_file->noteRead(position);
    if (!object)
        return nullptr;
    if (object->objectType() == KVPDFObject::TypeReference) {
        // The value of an object cannot be a reference: stamped with this object's number below,
        // it would refer to itself.
        kvLog(QStringLiteral("Object %1 %2 is a reference; read as null").arg(number).arg(generation));
        object = KVPDFObjectNull::nullObject();
    }
    if (object->flags() & KVPDFObject::FlagDirectInteger)
        object = object->copy();
    object->setDirect(false);
    return object;
}

KVPDFObjectPtr KVPDFDocument::resolveObject(uint64_t number, uint64_t generation, bool contained)
{
    // What to parse: an unread entry object, or a row nobody has looked up (parsed straight from
    // the row, so no entry object is made for it only to be replaced).
    KVPDFObjectPtr entry;
    KVPDFTableRow unread;
    uint64_t rowBits = 0;
    uint64_t entryGeneration = 0;
    {
        std::lock_guard<std::mutex> guard(m_tableMutex);
        const uint64_t *bits = m_table.rows.find(number);
        if (bits && unpackRow(*bits).kind != KVPDFTableRow::Free) {
            rowBits = *bits;
            unread = unpackRow(rowBits);
            entryGeneration = rowGeneration(unread);
        } else {
            entry = entryLocked(number);
            if (!entry || !isUnreadEntry(entry))
                return entry;
            unread = rowOfEntry(entry);
            entryGeneration = entry->generation();
        }
    }
    // Parsed outside the table's lock: parsing resolves other numbers, and another thread may
    // be reading this one meanwhile.
    KVPDFObjectPtr object = parseEntry(unread, number, generation, contained);
    KVPDFObjectPtr dropped; // freed once the lock is let go
    std::lock_guard<std::mutex> guard(m_tableMutex);
    auto slot = m_table.objects.find(number);
    const uint64_t *bits = m_table.rows.find(number);
    // Whether the table still holds what was parsed.
    const bool unchanged = entry ? slot != m_table.objects.end() && slot->second == entry : bits && *bits == rowBits;
    if (!object) {
        // A member that does not parse is no object: the table answers as for a number its
        // stream never held.
        if (unread.kind == KVPDFTableRow::Member && unchanged) {
            if (entry) {
                dropped = std::move(slot->second);
                m_table.objects.erase(slot);
            } else {
                m_table.rows.erase(number);
            }
        }
        return nullptr;
    }
    // Another thread entered its object for the number first: everyone shares that one. (A
    // nested resolution of the same number on this thread cannot happen: the guard stops it.)
    if (!unchanged && slot != m_table.objects.end() && !isUnreadEntry(slot->second))
        return slot->second;
    // Not seen by any other thread yet: stamped before it goes in, so readers never see it
    // change.
    if (object->context() != this)
        object->setContext(this);
    setObjectLocked(object, number, entryGeneration);
    return object;
}

KVPDFObjectPtr KVPDFDocument::resolvePlaceholder(const KVPDFObjectPtr &placeholder, bool contained)
{
    const uint64_t number = placeholder->objectNumber();
    const uint64_t generation = placeholder->generation();
    if (number == 0 || number > kMaxObjectNumber)
        return nullptr;
    {
        // What the table holds under the number now is what the number stands for: the object
        // another reader parsed from this very entry, or whatever replaced it since.
        std::lock_guard<std::mutex> guard(m_tableMutex);
        if (!m_table.rows.find(number) && m_table.objects.find(number) == m_table.objects.end())
            setObjectLocked(placeholder, number, generation);
    }
    return resolveObject(number, generation, contained);
}

bool KVPDFDocument::isUnread(uint64_t number) const
{
    std::lock_guard<std::mutex> guard(m_tableMutex);
    if (const uint64_t *bits = m_table.rows.find(number))
        return unpackRow(*bits).kind != KVPDFTableRow::Free;
    auto held = m_table.objects.find(number);
    return held != m_table.objects.end() && held->second && isUnreadEntry(held->second);
}

KVPDFObjectPtr KVPDFDocument::readObjectOnce(uint64_t number, uint64_t generation)
{
    KVPDFTableRow unread;
    uint64_t entryGeneration = 0;
    {
        std::lock_guard<std::mutex> guard(m_tableMutex);
        const uint64_t *bits = m_table.rows.find(number);
        if (bits && unpackRow(*bits).kind != KVPDFTableRow::Free) {
            unread = unpackRow(*bits);
            entryGeneration = rowGeneration(unread);
        } else {
            KVPDFObjectPtr entry = entryLocked(number);
            if (!entry || !isUnreadEntry(entry))
                return entry;
            unread = rowOfEntry(entry);
            entryGeneration = entry->generation();
        }
    }
    // A fresh object, this caller's alone: stamping it disturbs no other reader.
    KVPDFObjectPtr object = parseEntry(unread, number, generation, false);
    if (object) {
        object->setObjectNumber(number);
        object->setGeneration(entryGeneration);
    }
    return object;
}

KVPDFObjectPtr KVPDFDocument::objectAtOffset(uint64_t offset, const QByteArray &data, bool directOnly, bool contained,
                                             bool indexed, bool compressed)
{
    return KVPDFParser::objectAtOffset(this, offset, data, directOnly, contained, indexed, compressed);
}

KVPDFObjectPtr KVPDFDocument::numberAtOffset(uint64_t offset, const QByteArray &data, bool directOnly, bool contained)
{
    return KVPDFParser::numberAtOffset(this, offset, data, directOnly, contained);
}

void KVPDFDocument::warn(const KVPDFWarning &warning)
{
    if (m_openCapture)
        m_openCapture->locate(warning);
    else
        m_warningSink.add(warning);
}
