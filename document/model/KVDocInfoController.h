#pragma once
// The document information (the trailer's Info dictionary) of one document: the values its
// pane shows, their getters and setters for scripting, the stamp put on Info before every save,
// the information a new blank document gets, and the file's XMP packet kept in step with Info.
//
// The values: eight fields, Title, Author, Subject, Keywords, the creating application
// ("Creator", shown as "FolivoPro" when missing while a document is attached), Producer, and
// the creation and modification dates. A date entry that is a "D:" string is held as the date
// it names (partial dates allowed) and shown in the user's locale; any other text as it is
// stored. With no document, or one still awaiting its password, every field is empty and the
// four editable ones (Title, Author, Subject, Keywords) are disabled: a locked document's Info
// is not readable yet, and an edit then must not carry another document's values into it.
//
// Writing: an edit in the pane writes the six text fields into Info (all six, empty ones as
// empty strings) and marks the document changed; a setter writes its one entry. Entries are
// changed by replacing the Info dictionary's entries with a changed copy; a document without an
// Info dictionary gets a new one on the first write. The dates are written only by the stamp.
//
// The XMP packet: a document's own controller (JXFolivoDocument::infoController) keeps the Info
// entries as the file gave them (recordEntriesAsRead, at each read); the save asks it which
// changed since (changesSinceRead) and writes those into the catalogue's Metadata stream
// (keepMetadataInStep, KVDocInfoXMP). A file without a packet gets none; a packet that cannot
// be read or kept in step stays byte for byte as it was, and the reason is logged.
//
// The document is not owned: whoever attaches one detaches it (setDocument(nullptr)) before it
// goes. Threads: main thread.
#include "KVDocInfoXMP.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class JXFolivoDocument;
class KVPDFDocument;
class KVPDFObjectDictionary;
class KVPDFObjectString;

class KVDocInfoController {
public:
    enum class Field { Title, Author, Subject, Keywords, Application, Producer, Created, Modified };
    static constexpr int kFieldCount = 8;
    // A date field's value: the date a "D:" entry names, or else the entry's text as stored.
    struct DateValue {
        std::optional<QDateTime> date;
        QString text;
        bool operator==(const DateValue &) const = default;
    };

    KVDocInfoController() = default;

    JXFolivoDocument *document() const { return m_document; }
    // Keeps `document` (not owned; null for none) and loads the fields.
    void setDocument(JXFolivoDocument *document);
    // Fills the fields from the document's Info; empty and disabled without a document or while
    // it awaits its password. Calls the fields-changed handler.
    void documentLoaded();
    int loadCount() const { return m_loadCount; }

    // ---- The fields, as the pane shows them ------------------------------------------------
    // The text of a text field (Title ... Producer); a date field gives its plain text.
    QString fieldText(Field field) const;
    // A date field's value (Created, Modified).
    const DateValue &dateField(Field field) const;
    // A date field as shown: its date in `locale`'s short date and time form (the year in
    // full), in the process's time zone; or its text.
    QString displayText(Field field, const QLocale &locale = QLocale()) const;
    static QString dateDisplayText(const DateValue &value, const QLocale &locale);
    // True exactly when a readable document is attached: Title, Author, Subject and Keywords
    // may then be edited.
    bool fieldsEditable() const { return m_editable; }
    // Called after every change of the values (load, setter), so that a pane redraws them.
    void setFieldsChangedHandler(std::function<void()> handler) { m_fieldsChanged = std::move(handler); }

    // An edit of an editable field: the field takes `text`, then the six text fields are
    // written into Info and the document is marked changed. False (nothing written) when the
    // fields are not editable or the field is not one of the four.
    bool editField(Field field, const QString &text);
    // Writes the six text fields into Info and marks the document changed. False without an
    // editable document.
    bool textFieldDidChange();

    // ---- Scripting --------------------------------------------------------------------------
    // Null without a readable document or Info dictionary; the entry when it is a string; else
    // a new empty string.
    std::shared_ptr<KVPDFObjectString> stringForKey(const QByteArray &key) const;
    // Ensures Info, sets the entry and marks the document changed; false without an editable
    // document.
    bool setInfoItem(const std::shared_ptr<KVPDFObjectString> &object, const QByteArray &key);
    QString title() const { return textOfKey("Title"); }
    QString author() const { return textOfKey("Author"); }
    QString subject() const { return textOfKey("Subject"); }
    QString keywords() const { return textOfKey("Keywords"); }
    QString application() const { return textOfKey("Creator"); }
    QString producer() const { return textOfKey("Producer"); }
    void setTitle(const QString &text) { setTextOfKey("Title", text); }
    void setAuthor(const QString &text) { setTextOfKey("Author", text); }
    void setSubject(const QString &text) { setTextOfKey("Subject", text); }
    void setKeywords(const QString &text) { setTextOfKey("Keywords", text); }
    // The dates the entries name; nullopt when missing or not a date.
    std::optional<QDateTime> created() const { return dateOfKey("CreationDate"); }
    std::optional<QDateTime> modified() const { return dateOfKey("ModDate"); }

    // ---- Class operations -------------------------------------------------------------------
    // The text of `name`, or `fallback` when there is no dictionary, no entry or no string.
    static QString valueFrom(const KVPDFObjectDictionary *info, const QString &name, const QString &fallback = {});
    // The Info dictionary of `document`, made (empty) and put into the trailer when missing;
    // nullptr for a document without a trailer.
    static std::shared_ptr<KVPDFObjectDictionary> ensureInfo(KVPDFDocument &document);
    // The Info dictionary of `document` when it has one, without making it.
    static std::shared_ptr<KVPDFObjectDictionary> existingInfo(KVPDFDocument &document);
    // A document with a creator keeps its creator and producer; one without gets "FolivoPro"
    // for both. ModDate becomes `now`, and CreationDate too when missing.
    static void prepareToSave(KVPDFDocument &document, const QDateTime &now = QDateTime::currentDateTime());
    // Creator and Producer "FolivoPro", CreationDate and ModDate `now`, and empty Title,
    // Author, Subject and Keywords.
    static void blankDocument(KVPDFDocument &document, const QDateTime &now = QDateTime::currentDateTime());

    // ---- The XMP packet -------------------------------------------------------------------------
    // The eight entries' texts, nullopt for one missing or not a string.
    using InfoEntries = std::map<QByteArray, std::optional<QString>>;
    static InfoEntries infoEntries(KVPDFDocument &document);
    // Keeps the attached document's entries as they are now: what the file gave.
    void recordEntriesAsRead();
    // The entries that differ now from those recorded, with their new text (entries that went
    // or stopped being strings are left out; a missing entry that became empty is no change).
    std::vector<KVDocInfoXMP::InfoChange> changesSinceRead() const;
    // Writes `changes` into the catalogue's Metadata stream, which then holds the packet
    // unfiltered (as producers leave packets). Answers false, with `reason`, when the packet
    // had to be left as it was (it does not decode, is no XML or holds no RDF); true otherwise,
    // also for a file without a packet, which gets none.
    static bool keepMetadataInStep(KVPDFDocument &document, const std::vector<KVDocInfoXMP::InfoChange> &changes,
                                   QString *reason = nullptr);

private:
    KVPDFDocument *readableDocument() const;
    QString textOfKey(const QByteArray &key) const;
    void setTextOfKey(const QByteArray &key, const QString &text);
    std::optional<QDateTime> dateOfKey(const QByteArray &key) const;
    void clearFields();
    void fieldsChanged() const;

    JXFolivoDocument *m_document = nullptr;
    int m_loadCount = 0;
    std::array<QString, 6> m_texts; // Title, Author, Subject, Keywords, Application, Producer
    DateValue m_created;
    DateValue m_modified;
    bool m_editable = false;
    std::function<void()> m_fieldsChanged;
    std::optional<InfoEntries> m_asRead;
};
