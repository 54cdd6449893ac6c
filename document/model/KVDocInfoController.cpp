/*
 * Reads and writes the text and date entries of a PDF's Info dictionary, for a pane, for scripting
 * and for the save. Loading copies the entries into member fields; a pane edit changes one field
 * and then writes the six texts back from those fields, while a scripting setter writes its own
 * entry first and updates the matching field afterwards. Both ways end in storeEntries and mark
 * the document changed. The static functions work on an engine document directly and touch no
 * fields. For the XMP packet, recordEntriesAsRead has to run before the entries change, and
 * changesSinceRead then yields the list that keepMetadataInStep takes.
 */
#include "KVDocInfoController.h"

#include "JXFolivoDocument.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectDate.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFReferenceTranslator.h"
#include "KVPDFTrailer.h"

namespace {

// The six text fields' Info keys, in the order of m_texts.
const std::array<QByteArray, 6> kTextKeys{"Title", "Author", "Subject", "Keywords", "Creator", "Producer"};
// The texts and the two dates, as compared for the packet. Recording and comparing both go through
// infoEntries, so they cover the same keys.
const std::array<QByteArray, 8> kEntryKeys{"Title",   "Author",   "Subject",      "Keywords",
                                           "Creator", "Producer", "CreationDate", "ModDate"};

// Null for a missing entry as well as for one that is not a string; callers test for null and do
// not tell the two apart.
std::shared_ptr<KVPDFObjectString> stringEntry(KVPDFObjectDictionary &info, QByteArrayView key)
{
    return kv_cast<KVPDFObjectString>(KVPDFReferenceTranslator::readableValue(info.objectForKey(key), true));
}

// Missing, not a string and empty all count as not filled in, which is how prepareToSave decides
// whether to put its own name there.
bool isNonEmptyString(KVPDFObjectDictionary &info, QByteArrayView key)
{
    auto string = stringEntry(info, key);
    return string && !string->stringValue().isEmpty();
}

// Entries are replaced as a whole, from a changed copy.
void storeEntries(KVPDFObjectDictionary &info, const std::vector<std::pair<QByteArray, KVPDFObjectPtr>> &changes)
{
    // An entry already there keeps its place and new ones go to the end. The dictionary is set
    // once, after the last change, so it never holds half of them. Should a key come twice in the
    // changes, the later one wins.
    std::vector<KVPDFObjectDictionary::Entry> entries = info.value();
    for (const auto &[key, object] : changes) {
        // A named copy: clang 14 (the fuzz build's compiler) cannot capture a structured binding.
        const QByteArray &changedKey = key;
        auto it = std::find_if(entries.begin(), entries.end(), [&](const auto &entry) { return entry.first == changedKey; });
        if (it != entries.end())
            it->second = object;
        else
            entries.emplace_back(key, object);
    }
    info.setValue(std::move(entries));
}

// The text is kept even when a date is found, so fieldText can answer for date fields. A "D:"
// string that names no date leaves the date unset, and the pane then shows the stored text.
KVDocInfoController::DateValue dateValueOf(KVPDFObjectDictionary *info, const QByteArray &key)
{
    KVDocInfoController::DateValue value;
    auto string = info ? stringEntry(*info, key) : nullptr;
    if (!string)
        return value;
    value.text = string->stringValue();
    if (value.text.startsWith(QLatin1String("D:")))
        value.date = KVPDFObjectDate::dateFromPDFString(*string);
    return value;
}

// Relies on the enum listing the text fields first, in the order of kTextKeys: Title is 0 and
// Producer 5, while Created (6) and Modified (7) give -1.
int textIndex(KVDocInfoController::Field field)
{
    const int index = int(field);
    return index < int(kTextKeys.size()) ? index : -1;
}

} // namespace

// ---- The fields ---------------------------------------------------------------------------------

void KVDocInfoController::setDocument(JXFolivoDocument *document)
{
    // Entries recorded from one document must not be compared with those of another. Attaching the
    // same document again keeps the record, so changes made since the read still count.
    if (document != m_document)
        m_asRead.reset();
    m_document = document;
    documentLoaded();
}

// Access to the attached document's Info goes through here, so a locked document is treated like
// none at all.
KVPDFDocument *KVDocInfoController::readableDocument() const
{
    KVPDFDocument *pdf = m_document ? m_document->pdfDocument().get() : nullptr;
    return pdf && !pdf->awaitingPassword() ? pdf : nullptr;
}

void KVDocInfoController::clearFields()
{
    for (QString &text : m_texts)
        text.clear();
    m_created = {};
    m_modified = {};
    m_editable = false;
}

void KVDocInfoController::documentLoaded()
{
    // Cleared before the check, so that a locked or detached document does not leave the previous
    // one's values on show.
    clearFields();
    KVPDFDocument *pdf = readableDocument();
    if (pdf) {
        ++m_loadCount;
        // May be null: valueFrom and dateValueOf accept that, so a document without Info still
        // loads, with empty fields, and can be edited.
        const std::shared_ptr<KVPDFObjectDictionary> info = existingInfo(*pdf);
        for (size_t i = 0; i < kTextKeys.size(); ++i)
            m_texts[i] = valueFrom(info.get(), QString::fromLatin1(kTextKeys[i]));
        const int application = textIndex(Field::Application);
        // Replaces what the loop stored for Creator, to give a missing entry the program's name.
        // An entry that is an empty string stays empty. The field's value is also what the next
        // pane edit writes into Info.
        m_texts[size_t(application)] = valueFrom(info.get(), QStringLiteral("Creator"), KVBundleName);
        m_created = dateValueOf(info.get(), "CreationDate");
        m_modified = dateValueOf(info.get(), "ModDate");
        m_editable = true;
    }
    fieldsChanged();
}

void KVDocInfoController::fieldsChanged() const
{
    if (m_fieldsChanged)
        m_fieldsChanged();
}

QString KVDocInfoController::fieldText(Field field) const
{
    const int index = textIndex(field);
    return index >= 0 ? m_texts[size_t(index)] : dateField(field).text;
}

const KVDocInfoController::DateValue &KVDocInfoController::dateField(Field field) const
{
    // Static because a reference is returned; a text field asked for here gets this empty value.
    static const DateValue none;
    return field == Field::Created ? m_created : field == Field::Modified ? m_modified : none;
}

QString KVDocInfoController::dateDisplayText(const DateValue &value, const QLocale &locale)
{
    if (!value.date)
        return value.text;
    // The locale's short form, but with the year in full: "15.12.26" reads as an ambiguous date.
    QString format = locale.dateTimeFormat(QLocale::ShortFormat);
    // A format such as "dd.MM.yy" becomes "dd.MM.yyyy". The check is needed because the
    // replacement would also match inside "yyyy" and double it to eight letters.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return locale.toString(value.date->toLocalTime(), format);
}

QString KVDocInfoController::displayText(Field field, const QLocale &locale) const
{
    return textIndex(field) >= 0 ? fieldText(field) : dateDisplayText(dateField(field), locale);
}

bool KVDocInfoController::editField(Field field, const QString &text)
{
    // Keywords is 3, so fields 0 to 3 pass and Application (4) and those after it are refused.
    // This also keeps the index below within m_texts.
    if (!m_editable || int(field) > int(Field::Keywords))
        return false;
    m_texts[size_t(field)] = text;
    return textFieldDidChange();
}

bool KVDocInfoController::textFieldDidChange()
{
    // Asked again although m_editable is set: that flag dates from the last load, and the document
    // may have become unreadable since.
    KVPDFDocument *pdf = m_editable ? readableDocument() : nullptr;
    if (!pdf)
        return false;
    auto info = ensureInfo(*pdf);
    if (!info)
        return false;
    std::vector<std::pair<QByteArray, KVPDFObjectPtr>> changes;
    for (size_t i = 0; i < kTextKeys.size(); ++i)
        changes.emplace_back(kTextKeys[i], KVPDFObjectString::stringWithString(m_texts[i]));
    storeEntries(*info, changes);
    m_document->updateChangeCount(JXDocumentChange::Done);
    return true;
}

// ---- Scripting ----------------------------------------------------------------------------------

std::shared_ptr<KVPDFObjectString> KVDocInfoController::stringForKey(const QByteArray &key) const
{
    KVPDFDocument *pdf = readableDocument();
    const std::shared_ptr<KVPDFObjectDictionary> info = pdf ? existingInfo(*pdf) : nullptr;
    if (!info)
        return nullptr;
    if (auto string = stringEntry(*info, key))
        return string;
    // This string is not put into Info, so changing it does not change the document.
    return KVPDFObjectString::stringWithString(QString());
}

bool KVDocInfoController::setInfoItem(const std::shared_ptr<KVPDFObjectString> &object, const QByteArray &key)
{
    KVPDFDocument *pdf = readableDocument();
    // A null object is refused before ensureInfo runs, so a refused call does not leave a new
    // empty Info dictionary behind.
    auto info = pdf && object ? ensureInfo(*pdf) : nullptr;
    if (!info)
        return false;
    storeEntries(*info, {{key, object}});
    m_document->updateChangeCount(JXDocumentChange::Done);
    return true;
}

QString KVDocInfoController::textOfKey(const QByteArray &key) const
{
    const std::shared_ptr<KVPDFObjectString> string = stringForKey(key);
    return string ? string->stringValue() : QString();
}

void KVDocInfoController::setTextOfKey(const QByteArray &key, const QString &text)
{
    if (!setInfoItem(KVPDFObjectString::stringWithString(text), key))
        return;
    // The field has to follow the entry: textFieldDidChange writes all the texts from m_texts, and
    // a stale one would put the old text back at the next pane edit.
    const auto it = std::find(kTextKeys.begin(), kTextKeys.end(), key);
    if (it != kTextKeys.end())
        m_texts[size_t(it - kTextKeys.begin())] = text;
    fieldsChanged();
}

std::optional<QDateTime> KVDocInfoController::dateOfKey(const QByteArray &key) const
{
    const std::shared_ptr<KVPDFObjectString> string = stringForKey(key);
    // A missing entry arrives here as an empty string, which names no date.
    return string ? KVPDFObjectDate::dateFromPDFString(*string) : std::nullopt;
}

// ---- Class operations ---------------------------------------------------------------------------

QString KVDocInfoController::valueFrom(const KVPDFObjectDictionary *info, const QString &name, const QString &fallback)
{
    if (!info)
        return fallback;
    auto string = stringEntry(*const_cast<KVPDFObjectDictionary *>(info), name.toLatin1());
    return string ? string->stringValue() : fallback;
}

std::shared_ptr<KVPDFObjectDictionary> KVDocInfoController::existingInfo(KVPDFDocument &document)
{
    KVPDFTrailer *trailer = document.trailer();
    if (!trailer || !trailer->trailerDictionary())
        return nullptr;
    return kv_cast<KVPDFObjectDictionary>(
        KVPDFReferenceTranslator::readableValue(trailer->trailerDictionary()->objectForKey("Info"), true));
}

std::shared_ptr<KVPDFObjectDictionary> KVDocInfoController::ensureInfo(KVPDFDocument &document)
{
    if (auto info = existingInfo(document))
        return info;
    KVPDFTrailer *trailer = document.trailer();
    if (!trailer || !trailer->trailerDictionary())
        return nullptr;
    // Also reached when Info is there but is not a dictionary; the new one then takes its place.
    auto info = KVPDFObjectDictionary::dictionaryWithDictionary({});
    trailer->trailerDictionary()->setObject("Info", info);
    return info;
}

void KVDocInfoController::prepareToSave(KVPDFDocument &document, const QDateTime &now)
{
    auto info = ensureInfo(document);
    if (!info)
        return;
    std::vector<std::pair<QByteArray, KVPDFObjectPtr>> changes;
    // Producer is looked at only when Creator is not filled in. With an empty Creator and Producer
    // "X", Creator gets the program's name and "X" stays; with Creator "Y" and no Producer,
    // neither is touched.
    if (!isNonEmptyString(*info, "Creator")) {
        changes.emplace_back("Creator", KVPDFObjectString::stringWithString(KVBundleName));
        if (!isNonEmptyString(*info, "Producer"))
            changes.emplace_back("Producer", KVPDFObjectString::stringWithString(KVBundleName));
    }
    changes.emplace_back("ModDate", KVPDFObjectDate::dateWithDate(now));
    // Tests for presence only, unlike Creator above: a CreationDate of whatever form, even an
    // empty string, is kept.
    if (!info->objectForKey("CreationDate"))
        changes.emplace_back("CreationDate", KVPDFObjectDate::dateWithDate(now));
    storeEntries(*info, changes);
}

void KVDocInfoController::blankDocument(KVPDFDocument &document, const QDateTime &now)
{
    auto info = ensureInfo(document);
    if (!info)
        return;
    const auto empty = [] { return KVPDFObjectString::stringWithString(QString()); };
    // One time for both dates: a new document was created when it was last changed.
    const KVPDFObjectPtr stamp = KVPDFObjectDate::dateWithDate(now);
    // The second date is a copy, so the two entries do not share one object and a change to one
    // cannot reach the other.
    storeEntries(*info, {{"Creator", KVPDFObjectString::stringWithString(KVBundleName)},
                         {"Producer", KVPDFObjectString::stringWithString(KVBundleName)},
                         {"ModDate", stamp},
                         {"CreationDate", stamp->copy()},
                         {"Title", empty()},
                         {"Author", empty()},
                         {"Subject", empty()},
                         {"Keywords", empty()}});
}

// ---- The XMP packet -----------------------------------------------------------------------------

KVDocInfoController::InfoEntries KVDocInfoController::infoEntries(KVPDFDocument &document)
{
    InfoEntries entries;
    const std::shared_ptr<KVPDFObjectDictionary> info = existingInfo(document);
    for (const QByteArray &key : kEntryKeys) {
        auto string = info ? stringEntry(*info, key) : nullptr;
        // Each key gets an element, with nullopt for a missing string, so the at() in
        // changesSinceRead always finds its key.
        entries[key] = string ? std::optional<QString>(string->stringValue()) : std::nullopt;
    }
    return entries;
}

void KVDocInfoController::recordEntriesAsRead()
{
    KVPDFDocument *pdf = readableDocument();
    if (pdf)
        m_asRead = infoEntries(*pdf);
    else
        m_asRead.reset();
}

std::vector<KVDocInfoXMP::InfoChange> KVDocInfoController::changesSinceRead() const
{
    std::vector<KVDocInfoXMP::InfoChange> changes;
    KVPDFDocument *pdf = readableDocument();
    if (!pdf)
        return changes;
    const InfoEntries now = infoEntries(*pdf);
    for (const auto &[key, text] : now) {
        if (!text)
            continue;
        // A missing entry and an empty one say the same: the pane writes empty fields as empty
        // strings, which must not blank what the packet says.
        const std::optional<QString> before = m_asRead ? m_asRead->at(key) : std::nullopt;
        // Missing before and "" now is no change; "A" before and "" now is one, with an empty
        // text. Without a record, each non-empty entry counts as changed.
        if (before.value_or(QString()) != *text)
            changes.emplace_back(key, *text);
    }
    return changes;
}

bool KVDocInfoController::keepMetadataInStep(KVPDFDocument &document, const std::vector<KVDocInfoXMP::InfoChange> &changes,
                                             QString *reason)
{
    const auto &root = document.rootObject();
    auto stream = root && !changes.empty() ? kv_cast<KVPDFObjectStream>(root->resolvedObjectForKey("Metadata")) : nullptr;
    if (!stream || !stream->dictionary())
        return true;
    // Used only before the stream is first altered, so the packet's bytes and filters are still
    // those of the file.
    const auto leave = [&](const QString &why) {
        const QString message = QStringLiteral("The XMP packet was left as it was: %1").arg(why);
        kvLog(KVPDFWarning{message, stream->objectNumber(), 0});
        if (reason)
            *reason = message;
        return false;
    };
    const QByteArray packet = stream->decodedData();
    // A packet decoded only in part would be written back without the rest.
    if (!stream->decodeComplete())
        return leave(QStringLiteral("its stream does not decode."));
    QString why;
    const std::optional<QByteArray> updated = KVDocInfoXMP::updatedPacket(packet, changes, &why);
    if (!updated)
        return leave(why);
    // Returning here keeps the stream's own filter and bytes when the packet already says the
    // same.
    if (*updated == packet)
        return true;
    // Unfiltered, as producers leave packets, so that tools that look for one without decoding
    // find it; the writer encrypts it or not by the file's EncryptMetadata rule.
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = stream->dictionary();
    // The new data is plain: a Filter left behind would make readers decode it, DecodeParms
    // belongs to that filter, and DL gives the decoded length of the old data.
    for (const char *key : {"Filter", "DecodeParms", "DL"})
        dictionary->removeObjectForKey(key);
    stream->updateRawData(*updated);
    return true;
}
