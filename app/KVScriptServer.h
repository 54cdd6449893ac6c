#pragma once
// The program's scripting interface on the session bus: any program of the user's (gdbus,
// busctl, Python) drives the running program through it.
//
// Names. Each launch serves on its own unique name, which the scripts it starts find in
// FOLIVO_BUS_NAME (uniqueName(), given to each script's environment; the process's own
// environment is left alone), and queues for "com.quorvane.Folivo" (without replacing an owner): a
// second launch takes the name when the first quits. Without a session bus the program runs
// as ever, logs once that it serves nothing, and serves nothing.
//
// Objects. The application is /com/quorvane/Folivo (interface com.quorvane.Folivo.Application);
// documents, pages and page objects are …/document/N, …/page/N and …/imprint/N (interfaces
// com.quorvane.Folivo.Document, .Page, .Imprint), numbered by one serial per kind that is never
// used twice. An object gets its path when first handed out and keeps it while it lives; the
// path holds no reference. A save reads the file back into new pages: the paths of the pages
// and objects handed out before it name their successors (the page at the same place, on it
// the object of the same kind whose box is nearest). Once an object is gone (closed, removed) its path is
// dropped from the bus, which then answers org.freedesktop.DBus.Error.UnknownObject; until
// the drop, and for a gone object's path given as an argument, the answer is Error.NoObject.
//
// Errors are named replies "com.quorvane.Folivo.Error.<Name>" with a sentence: NoObject, Range,
// Kind, Image, Path, Read, Password, Save, Permission, Busy, Cancelled, Failed. Paths given must
// be absolute, and name a file: a folder, a pipe, a socket or a device is refused unopened
// (Read, Image), and a save does not replace one (Save).
// No call ever shows a dialog or waits on one: a wrong password, an unreadable file or a save
// without a file answer an error instead. While a dialog blocks the application or
// the document's window, or while the document prints, saves or recognises text, changing
// calls answer Error.Busy; reading calls are still answered. Changing calls honour the
// document's permissions as its window does (Error.Permission), and so do copies of pages out
// of a document: its permissions must allow copying, as the window's Copy asks, with the
// window's sentence.
//
// Bad input. A place on a page is a number within ±14400 points (the format's limit on a page's
// side), a size a number from 0 to 14400; anything else (text, NaN, an infinity) answers
// Error.Range, for every property that takes one. A sentence that quotes input quotes at most
// KVScriptObject::kQuoted characters of it, control characters escaped. Text answered (titles,
// field names and values, properties) carries a U+0000 as U+FFFD: a string on the bus ends at
// its first NUL, and would lose what follows.
//
// Long calls (Ocr, Save) reply when they end; clients raise their call timeout for them. A
// save writes on the main thread as the window's does, and between its pages it answers the
// calls that have come in: reading ones as ever, changing ones on the saved document, and
// copies of its pages into another, Busy.
//
// Threads: the main thread only (Qt delivers the bus's calls there).
#include "KVNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class JXFolivoDocument;
class JXFolivoDocumentWindow;
class JXFolivoImprint;
class JXFolivoPage;
class JXFolivoSuccessors;
class KVAppDelegate;
class KVScriptObject;

inline const QString KVScriptServiceName = QStringLiteral("com.quorvane.Folivo");
inline const QString KVScriptRootPath = QStringLiteral("/com/quorvane/Folivo");
inline const QString KVScriptErrorPrefix = QStringLiteral("com.quorvane.Folivo.Error.");

class KVScriptServer : public QObject {
    Q_OBJECT
public:
    // Starts serving on the session bus, when there is one. `delegate` outlives the server.
    explicit KVScriptServer(KVAppDelegate &delegate, QObject *parent = nullptr);
    ~KVScriptServer() override;
    KVScriptServer(const KVScriptServer &) = delete;
    KVScriptServer &operator=(const KVScriptServer &) = delete;

    bool serving() const { return m_serving; }
    // The launch's own name on the bus; empty when not serving.
    QString uniqueName() const;
    KVAppDelegate &delegate() const { return m_delegate; }

    // The path of each object, made when first asked for.
    QDBusObjectPath pathOf(JXFolivoDocument *document);
    QDBusObjectPath pathOf(JXFolivoDocument *document, const std::shared_ptr<JXFolivoPage> &page);
    QDBusObjectPath pathOf(JXFolivoDocument *document, const std::shared_ptr<JXFolivoImprint> &imprint);
    // The document and page behind a path this server handed out; null when the path is none
    // of them or its object is gone.
    JXFolivoDocument *documentAt(const QString &path) const;
    std::shared_ptr<JXFolivoPage> pageAt(const QString &path) const;

    JXFolivoDocumentWindow *windowOf(const JXFolivoDocument *document) const;
    // Why changing calls on `document` (null: on the application) must wait now; empty when
    // they need not.
    QString busyReason(const JXFolivoDocument *document) const;
    // A script's save is under way (Busy for the document meanwhile).
    void setSaving(const JXFolivoDocument *document, bool saving);
    // Error.Busy sent for a document whose pages a save is writing now: copying them meanwhile
    // would read what the write holds half done.
    bool sourceBusy(KVScriptObject &caller, const JXFolivoDocument *source) const;
    // Answers the calls waiting for scripted objects, and nothing else: no input, no timers, no
    // script's save (those wait for the main loop). Called between the pages of a save; looks
    // at most every kServeEveryMs, since each look goes through every scripted object.
    void serveWaitingCalls();
    static constexpr qint64 kServeEveryMs = 10;
    // Drops the paths of gone objects from the bus soon (once control is back in the main loop).
    void scheduleSweep();

private:
    // Points the paths of the document's pages and their objects at their read-back successors.
    void takeUpReadBackPages(const JXFolivoSuccessors &successors);
    // Follows the document's read-backs and closing, once.
    void watch(JXFolivoDocument *document);
    void sweep();
    template <typename Object, typename... Arguments>
    QDBusObjectPath publish(const QString &kind, Arguments &&...arguments);

    KVAppDelegate &m_delegate;
    QDBusConnection m_bus;
    bool m_serving = false;
    quint64 m_nextDocument = 1;
    quint64 m_nextPage = 1;
    quint64 m_nextImprint = 1;
    // Serials by the object's address; each entry's adaptor knows whether its object still lives
    // (an address may be taken again by a new object, which then gets a path of its own).
    std::map<const void *, QPointer<QObject>> m_adaptors;
    std::map<QString, QPointer<QObject>> m_byPath;
    QSet<const JXFolivoDocument *> m_saving;
    QSet<const JXFolivoDocument *> m_watched;
    bool m_sweepScheduled = false;
    QElapsedTimer m_lastServed;
    KVObservation m_pagesChanged;
};

// What every scripted object shares: the server and the named error replies.
class KVScriptObject : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    explicit KVScriptObject(KVScriptServer &server) : m_server(server) { }
    // Whether the object it stands for still lives (and, for a page or an object on one, is
    // still in its document).
    virtual bool alive() const = 0;

    // Sends the named error ("Range" …) as the reply; answers a default value for the slot to
    // return, which the bus then drops.
    void fail(const QString &name, const QString &sentence);

    // What a number a script gives stands for: a place on a page, or a size.
    enum class Measure { Place, Size };
    static constexpr double kFarthest = 14400;
    // Text from outside as a sentence quotes it: its first kQuoted characters (and "…" when it
    // is longer), each control character written as an escape (\n, \x01, \u0085).
    static constexpr qsizetype kQuoted = 60;
    static QString excerpt(const QString &text);

protected:
    // False, with Error.NoObject sent, when the object is gone.
    bool present();
    // False, with Error.Busy or Error.Permission sent, when `document` may not change now;
    // `annotationsOnly` asks for the permission to change annotations and fields only.
    bool mayChange(JXFolivoDocument *document, bool annotationsOnly = false);
    // False, with Error.Path sent, for a path that is not absolute.
    bool absolute(const QString &path);
    // The number `value` holds for the property `name`: a place within ±kFarthest, a size from 0
    // to kFarthest (points). Nullopt, with Error.Range sent, for anything else.
    std::optional<float> measure(const QString &name, const QVariant &value, Measure kind);
    // False, with Error.Permission sent, when the permissions of `from` keep its pages out of
    // `into`.
    bool mayTakePages(const JXFolivoDocument *from, const JXFolivoDocument *into);
    // Recognition over [location, location + length) of the document's pages, for a call
    // answered when it ends: nothing, Error.Cancelled or Error.Failed.
    void recognise(JXFolivoDocument *document, long location, long length);

    KVScriptServer &m_server;
};

class KVScriptApplication : public KVScriptObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quorvane.Folivo.Application")
public:
    using KVScriptObject::KVScriptObject;
    bool alive() const override { return true; }

public slots:
    // Open documents, in window order.
    QList<QDBusObjectPath> Documents();
    // The same, with the file of each in `files` (empty for a document without one), in one
    // answer: asked for separately, a document may close between the list and its file.
    QList<QDBusObjectPath> DocumentsAndFiles(QStringList &files);
    // Opens (or finds open) the PDF at `path` with `password` (empty for none) in a window.
    QDBusObjectPath Open(const QString &path, const QString &password);
    // A new document of one blank page, as File > New makes it.
    QDBusObjectPath NewDocument();
};

class KVScriptDocument : public KVScriptObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quorvane.Folivo.Document")
public:
    KVScriptDocument(KVScriptServer &server, JXFolivoDocument *document);
    bool alive() const override;
    JXFolivoDocument *document() const;

public slots:
    QString Path();
    bool Edited();
    QList<QDBusObjectPath> Pages();
    // The number of pages, without a path made for each.
    uint PageCount();
    QDBusObjectPath PageAt(uint index);
    // Copies of `count` pages of the document at `source` from `first` (0-based), put in at
    // `index` (past the end: at the end) in one import; their new paths.
    QList<QDBusObjectPath> InsertPages(const QDBusObjectPath &source, uint first, uint count, uint index);
    // The page at `page` (a copy when it belongs to another document) at the front.
    QDBusObjectPath AddPage(const QDBusObjectPath &page);
    void RemovePage(uint index);
    QDBusObjectPath ReplacePage(const QDBusObjectPath &page, uint index);
    // To `path` (absolute; empty: the document's own file), protected by `password` when one is
    // given; the path becomes the document's file.
    void Save(const QString &path, const QString &password);
    // Closes the window without asking, saved first when `save`.
    void Close(bool save);
    // Recognises the text of every page; replies when the run ends.
    void Ocr();
    QStringList FieldNames();
    QString FieldValue(const QString &name);
    // Every field of that name takes the value.
    void SetFieldValue(const QString &name, const QString &value);
    QString Title();
    QString Author();
    QString Subject();
    QString Keywords();
    QString Creator();
    QString Producer();
    // ISO 8601; empty when the entry is missing or no date.
    QString Created();
    QString Modified();
    void SetTitle(const QString &text);
    void SetAuthor(const QString &text);
    void SetSubject(const QString &text);
    void SetKeywords(const QString &text);

private:
    // At the front, or in place of page `replaced`.
    QDBusObjectPath putPage(const QDBusObjectPath &page, std::optional<uint> replaced);
    void setInfo(const char *key, const QString &text);
    QPointer<JXFolivoDocument> m_document;
};

class KVScriptPage : public KVScriptObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quorvane.Folivo.Page")
public:
    KVScriptPage(KVScriptServer &server, JXFolivoDocument *document, const std::shared_ptr<JXFolivoPage> &page);
    bool alive() const override;
    std::shared_ptr<JXFolivoPage> page() const { return alive() ? m_page.lock() : nullptr; }
    JXFolivoDocument *document() const;
    // The page it stood for, listed or not; null once it is gone.
    std::shared_ptr<JXFolivoPage> formerPage() const { return m_page.lock(); }
    void repoint(const std::shared_ptr<JXFolivoPage> &page) { m_page = page; }

public slots:
    uint Index();
    double Width();
    double Height();
    QList<QDBusObjectPath> Imprints();
    QDBusObjectPath ImprintAt(uint index);
    // A new object of `kind` ("text", "textField", "image", "checkbox", "radio", "note", "link",
    // "markup", "square", "line", "ink", "polygon", "stamp") from the properties "x", "y",
    // "width", "height" (points: places within ±14400, sizes from 0 to 14400; those left out
    // are unset, a given 0 is kept) and "path" (an image file), at `index` among the page's
    // objects (past the end: at the end).
    QDBusObjectPath Insert(const QString &kind, const QVariantMap &properties, uint index);
    void Remove(uint index);
    // Remove at `index`, then Insert there.
    QDBusObjectPath Replace(const QString &kind, const QVariantMap &properties, uint index);
    void Ocr();

private:
    QDBusObjectPath insertAt(const QString &kind, const QVariantMap &properties, uint index, bool replace);
    QPointer<JXFolivoDocument> m_document;
    std::weak_ptr<JXFolivoPage> m_page;
};

class KVScriptImprint : public KVScriptObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quorvane.Folivo.Imprint")
public:
    KVScriptImprint(KVScriptServer &server, JXFolivoDocument *document, const std::shared_ptr<JXFolivoImprint> &imprint);
    bool alive() const override;
    JXFolivoDocument *document() const;
    std::shared_ptr<JXFolivoImprint> formerImprint() const { return m_imprint.lock(); }
    void repoint(const std::shared_ptr<JXFolivoImprint> &imprint) { m_imprint = imprint; }

public slots:
    // The class name of its kind.
    QString Kind();
    // The properties Get and Set know for this kind.
    QStringList Properties();
    QDBusVariant Get(const QString &name);
    void Set(const QString &name, const QDBusVariant &value);

private:
    QPointer<JXFolivoDocument> m_document;
    std::weak_ptr<JXFolivoImprint> m_imprint;
};
