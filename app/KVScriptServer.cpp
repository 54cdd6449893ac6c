/*
 * Puts the open documents, their pages and the objects on those pages on the session bus, where
 * scripts call them. A script begins at the application object, gets document paths from it, and
 * goes on from there to pages and imprints. pathOf() makes the bus object for each of these on
 * demand; m_byPath finds it by its path, m_adaptors by the address of what it stands for. Calls
 * check present() first, changing calls then ask whether the document is busy and permits the
 * change, and refusals go out through fail(). A save can replace pages with new ones, so
 * takeUpReadBackPages() points the bus objects at the successors, and sweep() drops those left
 * without a living target.
 */
#include "KVScriptServer.h"

#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoAnnotationText.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoApplication.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoOCROffer.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrompter.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoSuccessors.h"
#include "JXFolivoTextImprint.h"
#include "KVAppDelegate.h"
#include "KVDocInfoController.h"
#include "KVFolivoApplication.h"
#include "KVLog.h"
#include "KVPDFDocument.h"
#include "KVUndoManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <tuple>

namespace {

// Stands for "none" wherever a path must be returned: D-Bus has no empty object path.
QDBusObjectPath noPath() { return QDBusObjectPath(QStringLiteral("/")); }

// Being in memory is not enough: a page counts only while its open document lists it. Both
// KVScriptPage::alive() and KVScriptImprint::alive() rest on this test.
bool pageListed(JXFolivoDocument *document, const JXFolivoPage *page)
{
    return document && !document->isClosed() && page && document->indexOfPage(page) >= 0;
}

QString noPageSentence(const JXFolivoDocument &document, uint index)
{
    // Indexes count from 0, so asking a document of 3 pages for index 3 gives "There is no page 3:
    // the document has 3."
    return QStringLiteral("There is no page %1: the document has %2.").arg(index).arg(document.pageCount());
}

// Text as the bus carries it: a string on the bus ends at its first NUL, so a U+0000 (a title
// in a file may hold one) goes as U+FFFD, and the text after it with it.
QString carried(QString text) { return text.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter)); }

QVariant carried(const QVariant &value)
{
    // Only a plain string is converted; numbers, flags and string lists pass through as they are.
    return value.metaType().id() == QMetaType::QString ? QVariant(carried(value.toString())) : value;
}

QString notAPageSentence(const QDBusObjectPath &page)
{
    // The path is the caller's own text, so it is shortened and its control characters are escaped
    // before it is quoted back.
    return QStringLiteral("%1 is no page of an open document.").arg(KVScriptObject::excerpt(page.path()));
}

} // namespace

// ---- The server -------------------------------------------------------------------------------

KVScriptServer::KVScriptServer(KVAppDelegate &delegate, QObject *parent)
    : QObject(parent), m_delegate(delegate), m_bus(QDBusConnection::sessionBus())
{
    // The program runs on without scripting. Both early returns come before m_serving becomes
    // true, and publish(), sweep() and the destructor ask that flag before they touch the bus.
    if (!m_bus.isConnected()) {
        kvLog(QStringLiteral("Scripting is off: no session bus (%1).").arg(m_bus.lastError().message()));
        return;
    }
    // As a child of the server the application object is found by serveWaitingCalls(). It is not
    // entered in m_byPath, so sweep() leaves it alone.
    auto *application = new KVScriptApplication(*this);
    application->setParent(this);
    if (!m_bus.registerObject(KVScriptRootPath, application, QDBusConnection::ExportAllSlots)) {
        kvLog(QStringLiteral("Scripting is off: %1 could not be registered.").arg(KVScriptRootPath));
        return;
    }
    // Set once the root object answers and before the service name is asked for, so a script that
    // finds the name also finds the object behind it.
    m_serving = true;
    // The name reaches the scripts through the environment each one is started with
    // (KVScriptRunner::environmentFor), never through this process's own: the bus's thread
    // runs by now, and setting a variable while another thread reads one is a race in libc.
    // Pages removed by a script or in the window: their paths, and their objects', go.
    m_pagesChanged = KVNotificationCenter::defaultCenter().observe(JXFolivoDocument::pagesChangedNotification(), nullptr,
                                                                   [this](const KVNotification &) { scheduleSweep(); });
    // Queued: a second launch takes the well-known name when the first quits.
    m_bus.interface()->registerService(KVScriptServiceName, QDBusConnectionInterface::QueueService,
                                       QDBusConnectionInterface::DontAllowReplacement);
}

KVScriptServer::~KVScriptServer()
{
    if (!m_serving)
        return;
    // The paths are taken off the bus while their objects still exist: these are children of the
    // server and are deleted only after this body has run.
    for (const auto &[path, adaptor] : m_byPath)
        m_bus.unregisterObject(path);
    m_bus.unregisterObject(KVScriptRootPath);
    m_bus.interface()->unregisterService(KVScriptServiceName);
}

// This is the name the bus gave this one connection, not KVScriptServiceName, which a second
// running instance only queues for. A script given this name reaches the program that started it.
// The empty string, passed on as busName, makes KVScriptRunner::environmentFor() remove the
// variable.
QString KVScriptServer::uniqueName() const { return m_serving ? m_bus.baseService() : QString(); }

// Makes the bus object for one target and enters it under a new path. The extra arguments go to
// the constructor of Object behind the server itself. The caller adds the m_adaptors entry, since
// only it knows the target's address.
template <typename Object, typename... Arguments>
QDBusObjectPath KVScriptServer::publish(const QString &kind, Arguments &&...arguments)
{
    // Each of the three kinds counts for itself, and a kind other than "document" or "page" uses
    // the imprint counter. Numbers only go up, so a path a script still holds from a dropped
    // object does not come to mean another one.
    quint64 &serial = kind == u"document" ? m_nextDocument : kind == u"page" ? m_nextPage : m_nextImprint;
    const QString path = KVScriptRootPath + u'/' + kind + u'/' + QString::number(serial++);
    auto *adaptor = new Object(*this, std::forward<Arguments>(arguments)...);
    adaptor->setParent(this);
    if (m_serving)
        m_bus.registerObject(path, adaptor, QDBusConnection::ExportAllSlots);
    m_byPath[path] = adaptor;
    // The object's name is its path. pathOf() hands it out again for a known object, sweep() looks
    // it up in m_byPath, and present() quotes it in its error.
    adaptor->setObjectName(path);
    return QDBusObjectPath(path);
}

QDBusObjectPath KVScriptServer::pathOf(JXFolivoDocument *document)
{
    if (!document)
        return noPath();
    watch(document);
    // The key is a bare address, and a new document may lie where a deleted one was. The entry
    // counts only if its bus object still refers to this document; otherwise a new one is
    // published and takes over the key. The old one stays in m_byPath until the sweep.
    if (const auto found = m_adaptors.find(document); found != m_adaptors.end()) {
        if (auto *known = qobject_cast<KVScriptDocument *>(found->second.data()); known && known->document() == document)
            return QDBusObjectPath(known->objectName());
    }
    const QDBusObjectPath path = publish<KVScriptDocument>(QStringLiteral("document"), document);
    m_adaptors[document] = m_byPath[path.path()];
    return path;
}

QDBusObjectPath KVScriptServer::pathOf(JXFolivoDocument *document, const std::shared_ptr<JXFolivoPage> &page)
{
    if (!page)
        return noPath();
    watch(document);
    // Comparing the page itself, not only its address, keeps a new page from inheriting the path
    // of a deleted one that lay at the same place in memory.
    if (const auto found = m_adaptors.find(page.get()); found != m_adaptors.end()) {
        if (auto *known = qobject_cast<KVScriptPage *>(found->second.data()); known && known->page() == page)
            return QDBusObjectPath(known->objectName());
    }
    const QDBusObjectPath path = publish<KVScriptPage>(QStringLiteral("page"), document, page);
    m_adaptors[page.get()] = m_byPath[path.path()];
    return path;
}

QDBusObjectPath KVScriptServer::pathOf(JXFolivoDocument *document, const std::shared_ptr<JXFolivoImprint> &imprint)
{
    if (!imprint)
        return noPath();
    watch(document);
    // Asks alive() where the page version compares pointers. An object whose target was deleted or
    // taken off its page fails that test, so the imprint now at this address gets a path of its
    // own.
    if (const auto found = m_adaptors.find(imprint.get()); found != m_adaptors.end()) {
        if (auto *known = qobject_cast<KVScriptImprint *>(found->second.data()); known && known->alive())
            return QDBusObjectPath(known->objectName());
    }
    const QDBusObjectPath path = publish<KVScriptImprint>(QStringLiteral("imprint"), document, imprint);
    m_adaptors[imprint.get()] = m_byPath[path.path()];
    return path;
}

// An unknown path, the path of a page or imprint, and a closed document all give null, so
// InsertPages() needs only one test and one error for them.
JXFolivoDocument *KVScriptServer::documentAt(const QString &path) const
{
    const auto found = m_byPath.find(path);
    auto *adaptor = found == m_byPath.end() ? nullptr : qobject_cast<KVScriptDocument *>(found->second.data());
    return adaptor && adaptor->alive() ? adaptor->document() : nullptr;
}

// An unknown path and a path of another kind both give null, which putPage() reports as NoObject.
std::shared_ptr<JXFolivoPage> KVScriptServer::pageAt(const QString &path) const
{
    const auto found = m_byPath.find(path);
    auto *adaptor = found == m_byPath.end() ? nullptr : qobject_cast<KVScriptPage *>(found->second.data());
    return adaptor ? adaptor->page() : nullptr;
}

// Null means that no window shows the document. busyReason() then looks only at dialogs that block
// the whole program, recognise() refuses, and Close() has no window to close.
JXFolivoDocumentWindow *KVScriptServer::windowOf(const JXFolivoDocument *document) const
{
    for (JXFolivoDocumentWindow *window : m_delegate.documentWindows())
        if (window->document() == document)
            return window;
    return nullptr;
}

// The result serves as test and message in one: empty means free, anything else is the sentence
// sent with the Busy error. With a null document, as from Open() and NewDocument(), only a dialog
// that blocks the whole program counts.
QString KVScriptServer::busyReason(const JXFolivoDocument *document) const
{
    // Calls are served inside modal loops: what a dialog is about to act on must stay as it is.
    QWidget *documentWindow = document ? windowOf(document) : nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->isModal())
            continue;
        if (widget->windowModality() == Qt::ApplicationModal)
            return QStringLiteral("A dialog of the program is open (\"%1\").").arg(widget->windowTitle());
        // A dialog that blocks one window concerns only that window's document, so a dialog on one
        // document leaves the others open to scripts. Its parent may be a widget deep inside the
        // window, hence the step up through window().
        QWidget *parent = widget->parentWidget() ? widget->parentWidget()->window() : nullptr;
        if (documentWindow && parent == documentWindow)
            return QStringLiteral("A dialog of the document's window is open (\"%1\").").arg(widget->windowTitle());
    }
    if (!document)
        return {};
    if (document->performingOCR())
        return QStringLiteral("The document is recognising text.");
    if (document->isPrinting())
        return QStringLiteral("The document is printing.");
    if (m_saving.contains(document))
        return QStringLiteral("The document is being saved.");
    return {};
}

// Save() sets the mark while it still handles the call and clears it when the write has ended, so
// changing calls are refused in the gap before the write begins as well.
void KVScriptServer::setSaving(const JXFolivoDocument *document, bool saving)
{
    if (saving)
        m_saving.insert(document);
    else
        m_saving.remove(document);
}

// The source of pages is read, not changed, so only a running save stands in the way. A dialog on
// its window or text recognition in it does not, unlike for the receiving document, which goes
// through mayChange().
bool KVScriptServer::sourceBusy(KVScriptObject &caller, const JXFolivoDocument *source) const
{
    if (!m_saving.contains(source))
        return false;
    caller.fail(QStringLiteral("Busy"), QStringLiteral("The document the pages come from is being saved."));
    return true;
}

// Called from the save's progress notification, so it runs in the middle of a write. Reading calls
// get their answers here, while changing ones find the document in m_saving and are refused as
// Busy.
void KVScriptServer::serveWaitingCalls()
{
    // A save of many pages asks once a page: a script waiting meanwhile is answered soon enough
    // without a walk over every object each time.
    if (m_lastServed.isValid() && m_lastServed.elapsed() < kServeEveryMs)
        return;
    m_lastServed.start();
    // The bus hands each call to its object as a posted call event; those alone are delivered,
    // so the window takes no input and no timer runs while its document is half written.
    std::vector<QPointer<QObject>> objects;
    // The list is copied before anything is delivered, because a call such as Pages() publishes
    // new children and would change children() under the loop. The guarded pointers skip an object
    // deleted by an earlier call in the same round.
    objects.reserve(m_byPath.size() + 1);
    for (QObject *child : children())
        if (qobject_cast<KVScriptObject *>(child))
            objects.emplace_back(child);
    for (const QPointer<QObject> &object : objects)
        if (object)
            QCoreApplication::sendPostedEvents(object, QEvent::MetaCall);
}

// The pathOf() functions call this every time, and m_watched keeps the connections to one set per
// document. A second set would run takeUpReadBackPages() twice for one save.
void KVScriptServer::watch(JXFolivoDocument *document)
{
    if (!document || m_watched.contains(document))
        return;
    m_watched.insert(document);
    connect(document, &JXFolivoDocument::pagesReadBack, this, &KVScriptServer::takeUpReadBackPages);
    connect(document, &JXFolivoDocument::closed, this, &KVScriptServer::scheduleSweep);
    // When destroyed() arrives only the QObject part of the document is left, so the pointer
    // serves purely as a key and is not followed. Removing it lets a later document at the same
    // address be watched in its turn.
    const JXFolivoDocument *watched = document;
    connect(document, &QObject::destroyed, this, [this, watched] {
        m_watched.remove(watched);
        m_saving.remove(watched);
        scheduleSweep();
    });
}

// Keeps the paths scripts hold valid across a save: the bus object stays at its path and only its
// target changes. A script that got a page's path before the save can go on using it.
void KVScriptServer::takeUpReadBackPages(const JXFolivoSuccessors &successors)
{
    auto *document = qobject_cast<JXFolivoDocument *>(sender());
    if (!document)
        return;
    // The document's own pairing, which its undo steps follow too: a script and Undo never
    // disagree on which new object an old one became. An object the document did not hold at
    // the save stays itself; one without a successor is left to the sweep.
    for (const auto &[path, adaptor] : m_byPath) {
        // The loop changes targets and m_adaptors but adds and removes nothing in m_byPath, so its
        // iterators stay valid.
        if (auto *page = qobject_cast<KVScriptPage *>(adaptor.data()); page && page->document() == document) {
            const std::shared_ptr<JXFolivoPage> old = page->formerPage();
            const std::shared_ptr<JXFolivoPage> successor = old ? successors.successorOf(old) : nullptr;
            if (!successor || successor == old)
                continue;
            page->repoint(successor);
            // The lookup key is the target's address, so it has to move along with the target. If
            // it stayed, pathOf() would not find the new page and would publish it a second time
            // under another path.
            m_adaptors.erase(old.get());
            m_adaptors[successor.get()] = adaptor;
        } else if (auto *imprint = qobject_cast<KVScriptImprint *>(adaptor.data()); imprint && imprint->document() == document) {
            const std::shared_ptr<JXFolivoImprint> old = imprint->formerImprint();
            const std::shared_ptr<JXFolivoImprint> successor = old ? successors.successorOf(old) : nullptr;
            if (!successor || successor == old)
                continue;
            imprint->repoint(successor);
            m_adaptors.erase(old.get());
            m_adaptors[successor.get()] = adaptor;
        }
    }
    // Comes after the loop, so that objects with a successor are alive again when the sweep tests
    // them.
    scheduleSweep();
}

// Gathers any number of requests into one pass that runs from the event loop. The delay matters:
// callers may be inside a call on an object the sweep is about to drop, or halfway through a
// change to the pages.
void KVScriptServer::scheduleSweep()
{
    if (m_sweepScheduled)
        return;
    m_sweepScheduled = true;
    QTimer::singleShot(0, this, [this] { sweep(); });
}

void KVScriptServer::sweep()
{
    // Cleared before the work, so a request made from here on schedules another pass.
    m_sweepScheduled = false;
    for (auto it = m_byPath.begin(); it != m_byPath.end();) {
        auto *object = qobject_cast<KVScriptObject *>(it->second.data());
        if (object && object->alive()) {
            ++it;
            continue;
        }
        // Taken off the bus first, so that no new call reaches an object that is waiting for its
        // deletion.
        if (m_serving)
            m_bus.unregisterObject(it->first);
        if (object)
            object->deleteLater();
        it = m_byPath.erase(it);
    }
    // The second pass clears the address index of everything the first one dropped. An object
    // handed to deleteLater() still exists at this point, so a null test alone would not find
    // those entries.
    for (auto it = m_adaptors.begin(); it != m_adaptors.end();) {
        auto *object = qobject_cast<KVScriptObject *>(it->second.data());
        if (object && object->alive() && m_byPath.count(object->objectName()))
            ++it;
        else
            it = m_adaptors.erase(it);
    }
}

// ---- Shared by every object -------------------------------------------------------------------

void KVScriptObject::fail(const QString &name, const QString &sentence)
{
    // Outside a bus call there is nobody to answer. Sending the error does not end the method: the
    // caller must return by itself, and Qt then ignores the value it returns, which is why an
    // empty list, 0 or noPath() will do.
    if (calledFromDBus())
        sendErrorReply(KVScriptErrorPrefix + name, sentence);
}

// The first check of every call on a document, page or imprint. When it gives false the error has
// already been sent, so the caller only returns.
bool KVScriptObject::present()
{
    if (alive())
        return true;
    // A save reads the file back into new pages, and a revert reads it anew: scripts then ask
    // the document for its pages again.
    fail(QStringLiteral("NoObject"), QStringLiteral("The object %1 no longer exists (its document may have been closed "
                                                    "or reverted since: ask the document again).")
                                         .arg(objectName()));
    // The sweep takes the dead path off the bus, also when no notification announced the loss.
    m_server.scheduleSweep();
    return false;
}

// Tests for Busy before permissions, and sends the error itself. With annotationsOnly the weaker
// right to change annotations is enough, as for the objects on a page; changes to pages and
// document information need the full right. A null document has no permissions to ask.
bool KVScriptObject::mayChange(JXFolivoDocument *document, bool annotationsOnly)
{
    if (const QString busy = m_server.busyReason(document); !busy.isEmpty()) {
        fail(QStringLiteral("Busy"), busy);
        return false;
    }
    if (document && !(annotationsOnly ? document->canModifyAnnotations() : document->canModify())) {
        fail(QStringLiteral("Permission"), QStringLiteral("The document's permissions do not allow this change."));
        return false;
    }
    return true;
}

// A relative path would be resolved against this program's working folder, which is not the
// script's, and the call does not say which folder the script runs in.
bool KVScriptObject::absolute(const QString &path)
{
    if (QDir::isAbsolutePath(path))
        return true;
    fail(QStringLiteral("Path"), QStringLiteral("The path \"%1\" is not absolute.").arg(excerpt(path)));
    return false;
}

// Makes text from a script or a file fit to quote in an error: at most kQuoted UTF-16 units, with
// control characters spelled out so that the message stays on one line.
QString KVScriptObject::excerpt(const QString &text)
{
    // Whole characters only: a pair of surrogates is not cut in two.
    qsizetype length = std::min(text.size(), kQuoted);
    if (length < text.size() && length > 0 && text[length - 1].isHighSurrogate())
        --length;
    QString shown;
    shown.reserve(length + 8);
    for (const QChar c : QStringView(text).left(length)) {
        if (c.category() != QChar::Other_Control) {
            shown += c;
            continue;
        }
        switch (c.unicode()) {
        case u'\n': shown += QStringLiteral("\\n"); break;
        case u'\r': shown += QStringLiteral("\\r"); break;
        case u'\t': shown += QStringLiteral("\\t"); break;
        default:
            shown += c.unicode() < 0x80 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                        : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    if (length < text.size())
        shown += u'\u2026';
    return shown;
}

// Gives the number, or sends the Range error and gives nothing, so callers only return. Strings
// that read as numbers are taken: "12.5" gives 12.5, "abc" fails the conversion, and "-1" passes
// as a Place but not as a Size, whose least value is 0.
std::optional<float> KVScriptObject::measure(const QString &name, const QVariant &value, Measure kind)
{
    bool number = false;
    const double given = value.toDouble(&number);
    const double least = kind == Measure::Place ? -kFarthest : 0;
    // Beyond the limit a place lies off every page a viewer draws, a negative size mirrors what
    // is drawn in it, and a number that is no number is not written at all.
    if (number && std::isfinite(given) && given >= least && given <= kFarthest)
        return float(given);
    fail(QStringLiteral("Range"), QStringLiteral("The property \"%1\" must be a number from %2 to %3.").arg(name).arg(least).arg(kFarthest));
    return std::nullopt;
}

// The document the pages come from decides, through its own permissions. Whether the receiving
// document may change is a separate question, which callers have put to mayChange() before.
bool KVScriptObject::mayTakePages(const JXFolivoDocument *from, const JXFolivoDocument *into)
{
    if (from && from->allowsTakingContentInto(into))
        return true;
    fail(QStringLiteral("Permission"), JXFolivoDocument::permissionsRefusal());
    return false;
}

// Recognises `length` pages from index `location`, so 0 with the page count means the whole
// document. The script's call stays open until the run ends, and the callback sends the one reply.
void KVScriptObject::recognise(JXFolivoDocument *document, long location, long length)
{
    JXFolivoDocumentWindow *window = m_server.windowOf(document);
    JXFolivoDocDisplay *display = window ? window->docDisplay() : nullptr;
    if (!display)
        return fail(QStringLiteral("Failed"), QStringLiteral("The document has no window to recognise its text in."));
    // The message and connection belong to the call being handled, so they are copied here for a
    // callback that may run after this method has returned.
    setDelayedReply(true);
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    // Shared between this method and the callback. If the callback has replied by the time
    // presentOCRInterface() returns false, the flag keeps the Busy error below from being sent as
    // a second reply.
    auto answered = std::make_shared<bool>(false);
    const bool started = display->presentOCRInterface(location, length, [bus, call, answered](const JXFolivoDocDisplay::OCRRunOutcome &outcome) mutable {
        *answered = true;
        // Cancelling is tested first, so a cancelled run that also has failed pages is reported as
        // Cancelled.
        if (outcome.canceled)
            bus.send(call.createErrorReply(KVScriptErrorPrefix + QStringLiteral("Cancelled"), outcome.message));
        else if (!outcome.failed.empty())
            bus.send(call.createErrorReply(KVScriptErrorPrefix + QStringLiteral("Failed"), outcome.message));
        else
            bus.send(call.createReply());
    });
    if (!started && !*answered)
        bus.send(call.createErrorReply(KVScriptErrorPrefix + QStringLiteral("Busy"), QStringLiteral("Text recognition could not start.")));
}

// ---- Application ------------------------------------------------------------------------------

QList<QDBusObjectPath> KVScriptApplication::Documents()
{
    QStringList files;
    return DocumentsAndFiles(files);
}

QList<QDBusObjectPath> KVScriptApplication::DocumentsAndFiles(QStringList &files)
{
    // The two lists run in parallel: files[i] belongs to paths[i]. A window without a document is
    // left out of both.
    QList<QDBusObjectPath> paths;
    files.clear();
    for (JXFolivoDocumentWindow *window : m_server.delegate().documentWindows()) {
        if (JXFolivoDocument *document = window->document()) {
            paths << m_server.pathOf(document);
            files << document->filePath();
        }
    }
    return paths;
}

QDBusObjectPath KVScriptApplication::Open(const QString &path, const QString &password)
{
    if (!absolute(path) || !mayChange(nullptr))
        return noPath();
    // A file that is already open gives the path of its open document. It is not read a second
    // time, and the password is not looked at.
    const QString file = QFileInfo(path).absoluteFilePath();
    for (JXFolivoDocumentWindow *window : m_server.delegate().documentWindows())
        if (window->document() && window->document()->filePath() == file)
            return m_server.pathOf(window->document());
    QString reason;
    std::unique_ptr<JXFolivoDocumentWindow> made;
    // The read asks nobody: a question it has (a password, a redraw of a damaged file) is
    // answered by an error to the script.
    KVFolivoApplication::handleOpenScriptCommand(password, [&] {
        // Until showOpenedDocument() takes it over, the window belongs to `made`, so each error
        // return below also disposes of the window and its document.
        made = jxFolivoOpenDocument(file, &reason, nullptr, std::make_shared<JXFolivoSilentPrompter>());
    });
    if (!made) {
        fail(QStringLiteral("Read"), QStringLiteral("The document \"%1\" could not be opened. %2").arg(excerpt(QFileInfo(file).fileName()), reason));
        return noPath();
    }
    JXFolivoDocument *document = made->document();
    // Both conditions count: a document that asked for a password but has pages all the same goes
    // on to be shown.
    if (document->openResult() == KVPDFOpenNeedsPassword && document->pageCount() == 0) {
        fail(QStringLiteral("Password"), password.isEmpty() ? QStringLiteral("The document needs a password.")
                                                            : QStringLiteral("The password does not open the document."));
        return noPath();
    }
    // The script decides whether to recognise a scan (its ocr command): the question would be a
    // sheet that blocks the script's next call.
    if (JXFolivoDocDisplay *display = made->docDisplay())
        JXFolivoOCROffer::setOffersOnOpen(*display, false);
    // `made` is empty once moved from, so the document is taken from the window the delegate
    // returns.
    return m_server.pathOf(m_server.delegate().showOpenedDocument(std::move(made), true)->document());
}

QDBusObjectPath KVScriptApplication::NewDocument()
{
    if (!mayChange(nullptr))
        return noPath();
    const std::shared_ptr<JXFolivoDocument> made = JXFolivoDocDisplay::doNewOnePager();
    if (!made) {
        fail(QStringLiteral("Failed"), QStringLiteral("No new document could be made."));
        return noPath();
    }
    return m_server.pathOf(made.get());
}

// ---- Document ---------------------------------------------------------------------------------

KVScriptDocument::KVScriptDocument(KVScriptServer &server, JXFolivoDocument *document)
    : KVScriptObject(server), m_document(document)
{
}

// A closed document may stay in memory for a while, so the pointer alone does not decide.
bool KVScriptDocument::alive() const { return m_document && !m_document->isClosed(); }

JXFolivoDocument *KVScriptDocument::document() const { return m_document; }

// Reading calls ask present() and not mayChange(), so they are answered while a dialog is open or
// the document is being saved.
QString KVScriptDocument::Path() { return present() ? m_document->filePath() : QString(); }

bool KVScriptDocument::Edited() { return present() && m_document->isDocumentEdited(); }

// Publishes pages as it meets them. Asking again gives the same paths for pages that are still
// there, so a script may compare paths to tell pages apart.
QList<QDBusObjectPath> KVScriptDocument::Pages()
{
    QList<QDBusObjectPath> paths;
    if (!present())
        return paths;
    for (const auto &page : m_document->pages())
        paths << m_server.pathOf(m_document, page);
    return paths;
}

uint KVScriptDocument::PageCount() { return present() ? uint(m_document->pageCount()) : 0; }

QDBusObjectPath KVScriptDocument::PageAt(uint index)
{
    if (!present())
        return noPath();
    if (index >= m_document->pageCount()) {
        fail(QStringLiteral("Range"), noPageSentence(*m_document, index));
        return noPath();
    }
    return m_server.pathOf(m_document, m_document->pages()[index]);
}

// Every check comes before the first change, so a refused call leaves the document as it was. The
// result lists the inserted pages in document order.
QList<QDBusObjectPath> KVScriptDocument::InsertPages(const QDBusObjectPath &source, uint first, uint count, uint index)
{
    QList<QDBusObjectPath> made;
    if (!present() || !mayChange(m_document))
        return made;
    JXFolivoDocument *from = m_server.documentAt(source.path());
    if (!from) {
        fail(QStringLiteral("NoObject"), QStringLiteral("%1 is no open document.").arg(excerpt(source.path())));
        return made;
    }
    if (m_server.sourceBusy(*this, from) || !mayTakePages(from, m_document))
        return made;
    if (count == 0) {
        fail(QStringLiteral("Range"), QStringLiteral("At least one page must be asked for."));
        return made;
    }
    // Subtracting avoids a wrap: with first 5 and count 4294967295 a 32-bit sum would be 4 and
    // pass, whereas a document of 10 pages allows 10 - 5 = 5. The first test keeps the subtraction
    // from going below zero. The message widens its sum for the same reason and names pages 5 to
    // 4294967299.
    if (first >= from->pageCount() || count > from->pageCount() - first) {
        fail(QStringLiteral("Range"), QStringLiteral("Pages %1 to %2 are not in a document of %3 pages.")
                                          .arg(first)
                                          .arg(qulonglong(first) + count - 1)
                                          .arg(from->pageCount()));
        return made;
    }
    // An index past the end appends: 99 in a document of 3 pages becomes 3.
    const size_t at = std::min<size_t>(index, m_document->pageCount());
    const std::vector<std::shared_ptr<JXFolivoPage>> pages = from->pagesInRange(first, count);
    if (m_document->insertPagesInPages(pages, at) != pages.size()) {
        fail(QStringLiteral("Failed"), QStringLiteral("The pages could not be inserted."));
        return made;
    }
    // The paths are read from this document's own list after the insertion, not from `pages`, so
    // they name what the document now holds.
    for (size_t i = at; i < at + pages.size(); ++i)
        made << m_server.pathOf(m_document, m_document->pages()[i]);
    return made;
}

QDBusObjectPath KVScriptDocument::AddPage(const QDBusObjectPath &page) { return putPage(page, std::nullopt); }

void KVScriptDocument::RemovePage(uint index)
{
    if (!present() || !mayChange(m_document))
        return;
    if (index >= m_document->pageCount())
        return fail(QStringLiteral("Range"), noPageSentence(*m_document, index));
    // The range test above has already turned away every index of an empty document, so this one
    // only guards the step from one page to none.
    if (m_document->pageCount() == 1)
        return fail(QStringLiteral("Range"), QStringLiteral("The last page of a document cannot be removed."));
    // No sweep is asked for here, unlike in KVScriptPage::Remove(): the server's observer of the
    // pages-changed notification schedules it.
    m_document->removeFromPagesAtIndex(index);
}

QDBusObjectPath KVScriptDocument::ReplacePage(const QDBusObjectPath &page, uint index) { return putPage(page, index); }

// Serves AddPage() without an index and ReplacePage() with one. The result is read back from the
// document's list, at the replaced index or, for an added page, at index 0.
QDBusObjectPath KVScriptDocument::putPage(const QDBusObjectPath &page, std::optional<uint> replaced)
{
    if (!present() || !mayChange(m_document))
        return noPath();
    const std::shared_ptr<JXFolivoPage> source = m_server.pageAt(page.path());
    if (!source) {
        fail(QStringLiteral("NoObject"), notAPageSentence(page));
        return noPath();
    }
    if (m_server.sourceBusy(*this, source->document()) || !mayTakePages(source->document(), m_document))
        return noPath();
    // Only a replacement has an index to check, and it is checked before the document is touched.
    if (replaced && *replaced >= m_document->pageCount()) {
        fail(QStringLiteral("Range"), noPageSentence(*m_document, *replaced));
        return noPath();
    }
    if (!(replaced ? m_document->replaceInPages(source, *replaced) : m_document->addInPages(source))) {
        fail(QStringLiteral("Failed"), QStringLiteral("The page is in this document already."));
        return noPath();
    }
    return m_server.pathOf(m_document, m_document->pages()[replaced.value_or(0)]);
}

// Only prepares the save and returns; the write runs from the event loop and sends the reply. An
// empty path goes on to saveForScript() just as Close() passes it, while any other must be
// absolute. The check is busyReason() and not mayChange(), so a document whose permissions forbid
// changes is not refused here.
void KVScriptDocument::Save(const QString &path, const QString &password)
{
    if (!present() || (!path.isEmpty() && !absolute(path)))
        return;
    if (const QString busy = m_server.busyReason(m_document); !busy.isEmpty())
        return fail(QStringLiteral("Busy"), busy);
    // Answered once the write ends, outside the call's dispatch; changing calls meanwhile wait.
    setDelayedReply(true);
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    // Set now and not in the timer's function, so that a second Save() or a change arriving before
    // the write starts is already refused.
    m_server.setSaving(m_document, true);
    // The document may be gone when the timer fires; the guarded pointer is then null and the
    // script gets NoObject instead of no answer.
    QPointer<JXFolivoDocument> document = m_document;
    // On the server, not this object: the calls answered during a save are those of the
    // scripted objects, and a second save must not start inside the first.
    QTimer::singleShot(0, &m_server, [bus, call, document, server = &m_server, path, password]() mutable {
        if (!document) {
            bus.send(call.createErrorReply(KVScriptErrorPrefix + QStringLiteral("NoObject"), QStringLiteral("The document was closed.")));
            return;
        }
        // The engine posts once per page written.
        const KVObservation meanwhile = KVNotificationCenter::defaultCenter().observe(
            QString::fromLatin1(KVPDFDocument::SaveProgressNotification), document->pdfDocument().get(),
            [server](const KVNotification &) { server->serveWaitingCalls(); });
        // `meanwhile` lives until this function returns, so waiting calls are served during the
        // write and the observation ends with it.
        const bool saved = document->handleSaveScriptCommand(password, [&] { return document->saveForScript(path); });
        // Cleared before the reply goes out: a script that sends a change as soon as it hears of
        // the save must not be told Busy.
        server->setSaving(document, false);
        bus.send(saved ? call.createReply()
                       : call.createErrorReply(KVScriptErrorPrefix + QStringLiteral("Save"),
                                               QStringLiteral("The document could not be saved. %1").arg(document->saveError())));
    });
}

void KVScriptDocument::Close(bool save)
{
    if (!present())
        return;
    if (const QString busy = m_server.busyReason(m_document); !busy.isEmpty())
        return fail(QStringLiteral("Busy"), busy);
    // Unlike Save() this writes within the call itself. If the write fails the document stays open
    // with its changes, and the script learns why.
    if (save && !m_document->saveForScript(QString()))
        return fail(QStringLiteral("Save"), QStringLiteral("The document could not be saved. %1").arg(m_document->saveError()));
    // Nothing left to ask about: the changes were saved, or the script discards them.
    m_document->updateChangeCount(JXDocumentChange::Cleared);
    if (JXFolivoDocumentWindow *window = m_server.windowOf(m_document))
        window->close();
}

void KVScriptDocument::Ocr()
{
    if (!present() || !mayChange(m_document))
        return;
    recognise(m_document, 0, long(m_document->pageCount()));
}

// Several widgets may share one name, and to a script they are one field. Duplicates are removed
// after the conversion, so two names that become equal through it are also listed once.
QStringList KVScriptDocument::FieldNames()
{
    if (!present())
        return {};
    QStringList names;
    for (const QString &name : m_document->widgetNames())
        names << carried(name);
    names.removeDuplicates();
    return names;
}

QString KVScriptDocument::FieldValue(const QString &name)
{
    if (!present())
        return {};
    const JXImprintList fields = m_document->widgetsNamed(name);
    if (fields.empty()) {
        fail(QStringLiteral("Range"), QStringLiteral("No field is named \"%1\".").arg(excerpt(name)));
        return {};
    }
    // Where several widgets share the name, the first one's value speaks for the field.
    return carried(fields.front()->valueOrNil().toString());
}

// Filling in a form has a permission of its own, so this asks busyReason() and canFillForm()
// instead of mayChange(), which would demand the wider right to modify.
void KVScriptDocument::SetFieldValue(const QString &name, const QString &value)
{
    if (!present())
        return;
    if (const QString busy = m_server.busyReason(m_document); !busy.isEmpty())
        return fail(QStringLiteral("Busy"), busy);
    if (!m_document->canFillForm())
        return fail(QStringLiteral("Permission"), QStringLiteral("The document's permissions do not allow filling in its form."));
    // An unknown name must be refused before the change count below marks the document as edited.
    if (m_document->widgetsNamed(name).empty())
        return fail(QStringLiteral("Range"), QStringLiteral("No field is named \"%1\".").arg(excerpt(name)));
    m_document->setFieldName(name, value);
    m_document->updateChangeCount(JXDocumentChange::Done);
}

QString KVScriptDocument::Title() { return present() ? carried(m_document->infoController().title()) : QString(); }
QString KVScriptDocument::Author() { return present() ? carried(m_document->infoController().author()) : QString(); }
QString KVScriptDocument::Subject() { return present() ? carried(m_document->infoController().subject()) : QString(); }
QString KVScriptDocument::Keywords() { return present() ? carried(m_document->infoController().keywords()) : QString(); }
// The script's Creator is what the info controller calls application(); producer() is a separate
// entry.
QString KVScriptDocument::Creator() { return present() ? carried(m_document->infoController().application()) : QString(); }
QString KVScriptDocument::Producer() { return present() ? carried(m_document->infoController().producer()) : QString(); }

QString KVScriptDocument::Created()
{
    // A document without the date gives an empty string and no error, so a script cannot take
    // every empty answer for a failure.
    const std::optional<QDateTime> date = present() ? m_document->infoController().created() : std::nullopt;
    return date ? date->toString(Qt::ISODate) : QString();
}

QString KVScriptDocument::Modified()
{
    const std::optional<QDateTime> date = present() ? m_document->infoController().modified() : std::nullopt;
    return date ? date->toString(Qt::ISODate) : QString();
}

// Common path of the four setters, so that each makes the same checks. The key is compared by
// content, and the last branch takes whatever is not Title, Author or Subject: a new key needs a
// branch of its own or its text would land in the keywords.
void KVScriptDocument::setInfo(const char *key, const QString &text)
{
    if (!present() || !mayChange(m_document))
        return;
    KVDocInfoController &info = m_document->infoController();
    const QByteArray name(key);
    if (name == "Title")
        info.setTitle(text);
    else if (name == "Author")
        info.setAuthor(text);
    else if (name == "Subject")
        info.setSubject(text);
    else
        info.setKeywords(text);
}

void KVScriptDocument::SetTitle(const QString &text) { setInfo("Title", text); }
void KVScriptDocument::SetAuthor(const QString &text) { setInfo("Author", text); }
void KVScriptDocument::SetSubject(const QString &text) { setInfo("Subject", text); }
void KVScriptDocument::SetKeywords(const QString &text) { setInfo("Keywords", text); }

// ---- Page -------------------------------------------------------------------------------------

KVScriptPage::KVScriptPage(KVScriptServer &server, JXFolivoDocument *document, const std::shared_ptr<JXFolivoPage> &page)
    : KVScriptObject(server), m_document(document), m_page(page)
{
}

JXFolivoDocument *KVScriptPage::document() const { return m_document; }

// The page is held weakly, so a script's path does not keep it in memory. A page that something
// else still holds counts as gone once its document no longer lists it.
bool KVScriptPage::alive() const
{
    const std::shared_ptr<JXFolivoPage> page = m_page.lock();
    return pageListed(m_document, page.get());
}

// present() has just found the page in the list, so the index is not negative and the cast keeps
// its value.
uint KVScriptPage::Index() { return present() ? uint(m_document->indexOfPage(page().get())) : 0; }

double KVScriptPage::Width() { return present() ? double(page()->width()) : 0; }

double KVScriptPage::Height() { return present() ? double(page()->height()) : 0; }

QList<QDBusObjectPath> KVScriptPage::Imprints()
{
    QList<QDBusObjectPath> paths;
    if (!present())
        return paths;
    for (const auto &imprint : page()->imprintsViaScript())
        paths << m_server.pathOf(m_document, imprint);
    return paths;
}

// Indexes follow imprintsViaScript(), the order Imprints() lists, so position i there is index i
// here. Null from the page means the index is out of range.
QDBusObjectPath KVScriptPage::ImprintAt(uint index)
{
    if (!present())
        return noPath();
    const std::shared_ptr<JXFolivoImprint> imprint = page()->valueInImprintsViaScriptAtIndex(index);
    if (!imprint) {
        fail(QStringLiteral("Range"),
             QStringLiteral("There is no object %1: the page has %2.").arg(index).arg(page()->imprintsViaScript().size()));
        return noPath();
    }
    return m_server.pathOf(m_document, imprint);
}

// Does the work of Insert() and Replace(). Properties, path, index and kind are checked before the
// page is touched, and each failed check sends its own error.
QDBusObjectPath KVScriptPage::insertAt(const QString &kind, const QVariantMap &properties, uint index, bool replace)
{
    if (!present() || !mayChange(m_document, true))
        return noPath();
    const std::shared_ptr<JXFolivoPage> target = page();
    JXFolivoPage::ScriptImprint script;
    script.kind = kind;
    // Pairs each key with its slot and its range. A key left out keeps the slot's default, and
    // keys not named here have no effect except "path" below. With x 10 and width "20", both are
    // set while y and height stay as they were. These names differ from the xPosition and
    // yPosition that Get() and Set() use.
    for (const auto &[key, slot, measured] : {std::tuple{"x", &script.x, Measure::Place}, std::tuple{"y", &script.y, Measure::Place},
                                              std::tuple{"width", &script.width, Measure::Size},
                                              std::tuple{"height", &script.height, Measure::Size}}) {
        const QVariant value = properties.value(QString::fromLatin1(key));
        if (!value.isValid())
            continue;
        const std::optional<float> given = measure(QString::fromLatin1(key), value, measured);
        if (!given)
            return noPath();
        *slot = *given;
    }
    script.path = properties.value(QStringLiteral("path")).toString();
    if (!script.path.isEmpty() && !absolute(script.path))
        return noPath();
    // Checked before the insertion, because afterwards the new object could itself stand at this
    // index.
    if (replace && !target->valueInImprintsViaScriptAtIndex(index)) {
        fail(QStringLiteral("Range"), QStringLiteral("There is no object %1 to replace.").arg(index));
        return noPath();
    }
    if (!JXFolivoPage::scriptImprintKinds().contains(kind)) {
        fail(QStringLiteral("Kind"), QStringLiteral("\"%1\" is no kind of object: one of %2.")
                                         .arg(excerpt(kind), JXFolivoPage::scriptImprintKinds().join(QStringLiteral(", "))));
        return noPath();
    }
    // The new object is made before the old one goes, so that a refused one changes nothing.
    std::shared_ptr<JXFolivoImprint> made;
    QString why;
    const auto result = target->insertInImprintsViaScript(script, index, &made, &why);
    if (result == JXFolivoPage::ScriptInsertResult::UnreadableImage) {
        fail(QStringLiteral("Image"), QStringLiteral("The image \"%1\" could not be read. %2").arg(excerpt(script.path), why));
        return noPath();
    }
    if (result != JXFolivoPage::ScriptInsertResult::Inserted) {
        fail(QStringLiteral("Kind"), QStringLiteral("No object of kind \"%1\" could be made.").arg(excerpt(kind)));
        return noPath();
    }
    if (replace) {
        // The insertion moved the old object up by one: replacing index 2 puts the new one at 2
        // and the old one at 3, and 3 is removed.
        target->removeFromImprintsViaScriptAtIndex(index + 1);
        m_server.scheduleSweep();
    }
    return m_server.pathOf(m_document, made);
}

QDBusObjectPath KVScriptPage::Insert(const QString &kind, const QVariantMap &properties, uint index)
{
    return insertAt(kind, properties, index, false);
}

QDBusObjectPath KVScriptPage::Replace(const QString &kind, const QVariantMap &properties, uint index)
{
    return insertAt(kind, properties, index, true);
}

void KVScriptPage::Remove(uint index)
{
    if (!present() || !mayChange(m_document, true))
        return;
    // The page reports a bad index by itself, so no lookup is needed first, and nothing was
    // removed when it gives false.
    if (!page()->removeFromImprintsViaScriptAtIndex(index))
        return fail(QStringLiteral("Range"), QStringLiteral("There is no object %1 on the page.").arg(index));
    m_server.scheduleSweep();
}

void KVScriptPage::Ocr()
{
    // Asks for the full right to modify, unlike Insert() and Remove(), which make do with the
    // right to annotations.
    if (!present() || !mayChange(m_document))
        return;
    recognise(m_document, long(m_document->indexOfPage(page().get())), 1);
}

// ---- Imprint ----------------------------------------------------------------------------------

namespace {

// One property a script reads (and, with a setter, writes) on the objects of the kinds it
// applies to.
struct ImprintProperty {
    // Names may repeat in the table: a row is found by its name together with applies.
    const char *name;
    std::function<bool(JXFolivoImprint &)> applies;
    std::function<QVariant(JXFolivoImprint &)> get;
    std::function<void(JXFolivoImprint &, const QVariant &)> set; // none: read only
    std::optional<KVScriptObject::Measure> measure = std::nullopt; // a number the setter takes
};

// The cast also accepts classes derived from Kind, so a row for a base class covers them too.
template <typename Kind>
bool isKind(JXFolivoImprint &imprint)
{
    return dynamic_cast<Kind *>(&imprint) != nullptr;
}

bool anyKind(JXFolivoImprint &) { return true; }

// Builds a row for one class from functions that take that class directly. The reference casts
// would throw on another class, so a row's get and set may be called only after its applies has
// said yes, as propertyOf() sees to.
template <typename Kind, typename Get, typename Set>
ImprintProperty kindProperty(const char *name, Get get, Set set)
{
    return {name, isKind<Kind>, [get](JXFolivoImprint &imprint) { return QVariant::fromValue(get(dynamic_cast<Kind &>(imprint))); },
            [set](JXFolivoImprint &imprint, const QVariant &value) { set(dynamic_cast<Kind &>(imprint), value); }};
}

template <typename Kind, typename Get>
ImprintProperty kindReadOnly(const char *name, Get get)
{
    return {name, isKind<Kind>, [get](JXFolivoImprint &imprint) { return QVariant::fromValue(get(dynamic_cast<Kind &>(imprint))); },
            nullptr};
}

const std::vector<ImprintProperty> &imprintProperties()
{
    using Text = JXFolivoTextImprint;
    using Button = JXFolivoAnnotationWidgetButton;
    using Choice = JXFolivoAnnotationWidgetChoice;
    using Field = JXFolivoAnnotationWidgetText;
    using Note = JXFolivoAnnotationText;
    // Built once, at the first use. The order counts: propertyOf() takes the first row that fits,
    // and Properties() lists names in this order. For a button, "value" skips the Field and Choice
    // rows and ends at the read-only one, so Set() refuses it, while "checked" can be written.
    static const std::vector<ImprintProperty> table{
        {"xPosition", anyKind, [](JXFolivoImprint &i) { return QVariant(double(i.xPosition())); },
         [](JXFolivoImprint &i, const QVariant &v) { i.setXPosition(v.toFloat()); }, KVScriptObject::Measure::Place},
        {"yPosition", anyKind, [](JXFolivoImprint &i) { return QVariant(double(i.yPosition())); },
         [](JXFolivoImprint &i, const QVariant &v) { i.setYPosition(v.toFloat()); }, KVScriptObject::Measure::Place},
        {"width", anyKind, [](JXFolivoImprint &i) { return QVariant(double(i.width())); },
         [](JXFolivoImprint &i, const QVariant &v) { i.setWidth(v.toFloat()); }, KVScriptObject::Measure::Size},
        {"height", anyKind, [](JXFolivoImprint &i) { return QVariant(double(i.height())); },
         [](JXFolivoImprint &i, const QVariant &v) { i.setHeight(v.toFloat()); }, KVScriptObject::Measure::Size},
        {"color", anyKind, [](JXFolivoImprint &i) { return QVariant(i.colorFromScript()); },
         [](JXFolivoImprint &i, const QVariant &v) { i.setColorFromScript(v.toStringList()); }},
        {"path", anyKind, [](JXFolivoImprint &i) { return QVariant(i.path()); }, nullptr},
        {"required", anyKind, [](JXFolivoImprint &i) { return QVariant(i.required()); }, nullptr},
        {"readOnly", anyKind, [](JXFolivoImprint &i) { return QVariant(i.readOnly()); }, nullptr},
        // Each kind's own.
        kindProperty<Field>("value", [](Field &f) { return f.valueFromScript().toString(); },
                            [](Field &f, const QVariant &v) { f.setValueFromScript(v); }),
        kindProperty<Choice>("value", [](Choice &c) { return c.valueFromScript().toString(); },
                             [](Choice &c, const QVariant &v) { c.setValueFromScript(v); }),
        kindReadOnly<Button>("value", [](Button &b) { return b.valueFromScript(); }),
        kindProperty<Button>("checked", [](Button &b) { return b.checkedFromScript(); },
                             [](Button &b, const QVariant &v) { b.setCheckedFromScript(v.toBool()); }),
        kindProperty<Button>("fillColor", [](Button &b) { return b.fillColorFromScript(); },
                             [](Button &b, const QVariant &v) { b.setFillColorFromScript(v.toStringList()); }),
        kindProperty<Choice>("fillColor", [](Choice &c) { return c.fillColorFromScript(); },
                             [](Choice &c, const QVariant &v) { c.setFillColorFromScript(v.toStringList()); }),
        kindProperty<Note>("fillColor", [](Note &n) { return n.fillColorFromScript(); },
                           [](Note &n, const QVariant &v) { n.setFillColorFromScript(v.toStringList()); }),
        kindProperty<JXFolivoStrokeImprint>("fillColor", [](JXFolivoStrokeImprint &s) { return s.fillColorFromScript(); },
                                            [](JXFolivoStrokeImprint &s, const QVariant &v) { s.setFillColorFromScript(v.toStringList()); }),
        kindProperty<Note>("contents", [](Note &n) { return n.contentsFromScript(); },
                           [](Note &n, const QVariant &v) { n.setContentsFromScript(v.toString()); }),
        kindProperty<JXFolivoAnnotationFreeText>(
            "contents", [](JXFolivoAnnotationFreeText &f) { return f.contentsFromScript(); },
            [](JXFolivoAnnotationFreeText &f, const QVariant &v) { f.setContentsFromScript(v.toString()); }),
        kindProperty<JXFolivoAnnotationLink>(
            "destination", [](JXFolivoAnnotationLink &l) { return l.destinationFromScript().toString(); },
            [](JXFolivoAnnotationLink &l, const QVariant &v) { l.setDestinationFromScript(v); }),
        kindProperty<Text>("text", [](Text &t) { return t.textStorageFromScript().toPlainText(); },
                           [](Text &t, const QVariant &v) { t.setTextStorageFromScript(v.toString()); }),
        kindProperty<Text>("textColor", [](Text &t) { return t.textColorFromScript(); },
                           [](Text &t, const QVariant &v) { t.setTextColorFromScript(v.toStringList()); }),
        kindProperty<Text>("textBackgroundColor", [](Text &t) { return t.textBackgroundColorFromScript(); },
                           [](Text &t, const QVariant &v) { t.setTextBackgroundColorFromScript(v.toStringList()); }),
    };
    return table;
}

// The row lies in a static table, so the pointer stays valid. Null covers both an unknown name and
// one that belongs to another kind of object.
const ImprintProperty *propertyOf(JXFolivoImprint &imprint, const QString &name)
{
    for (const ImprintProperty &property : imprintProperties())
        if (name == QLatin1String(property.name) && property.applies(imprint))
            return &property;
    return nullptr;
}

} // namespace

KVScriptImprint::KVScriptImprint(KVScriptServer &server, JXFolivoDocument *document, const std::shared_ptr<JXFolivoImprint> &imprint)
    : KVScriptObject(server), m_document(document), m_imprint(imprint)
{
}

JXFolivoDocument *KVScriptImprint::document() const { return m_document; }

bool KVScriptImprint::alive() const
{
    // Four things must hold: the object exists, it has a page, the open document lists that page,
    // and the page lists the object. The last search is needed because the object's own pointer to
    // a page does not show that the page still holds it.
    const std::shared_ptr<JXFolivoImprint> imprint = m_imprint.lock();
    JXFolivoPage *page = imprint ? imprint->page() : nullptr;
    if (!pageListed(m_document, page))
        return false;
    const JXImprintList &list = page->imprintsAsBuilt();
    return std::find(list.begin(), list.end(), imprint) != list.end();
}

QString KVScriptImprint::Kind() { return present() ? m_imprint.lock()->className() : QString(); }

QStringList KVScriptImprint::Properties()
{
    QStringList names;
    if (!present())
        return names;
    const std::shared_ptr<JXFolivoImprint> imprint = m_imprint.lock();
    // An object may fit two rows of the same name, so each name is added once.
    for (const ImprintProperty &property : imprintProperties())
        if (property.applies(*imprint) && !names.contains(QLatin1String(property.name)))
            names << QString::fromLatin1(property.name);
    return names;
}

QDBusVariant KVScriptImprint::Get(const QString &name)
{
    // An empty string fills the variant, since D-Bus cannot carry a variant without a value.
    if (!present())
        return QDBusVariant(QString());
    const std::shared_ptr<JXFolivoImprint> imprint = m_imprint.lock();
    const ImprintProperty *property = propertyOf(*imprint, name);
    if (!property) {
        fail(QStringLiteral("Range"), QStringLiteral("A %1 has no property \"%2\".").arg(imprint->className(), excerpt(name)));
        return QDBusVariant(QString());
    }
    return QDBusVariant(carried(property->get(*imprint)));
}

// An unknown name gives Range, a row without a setter Permission, and a number outside its limits
// Range again. Nothing is changed until all of these have passed.
void KVScriptImprint::Set(const QString &name, const QDBusVariant &value)
{
    if (!present() || !mayChange(m_document, true))
        return;
    const std::shared_ptr<JXFolivoImprint> imprint = m_imprint.lock();
    const ImprintProperty *property = propertyOf(*imprint, name);
    if (!property)
        return fail(QStringLiteral("Range"), QStringLiteral("A %1 has no property \"%2\".").arg(imprint->className(), excerpt(name)));
    if (!property->set)
        return fail(QStringLiteral("Permission"), QStringLiteral("The property \"%1\" is read only.").arg(name));
    QVariant given = value.variant();
    // The setter gets the checked number and not the script's own value, so a string "12.5"
    // arrives as the number 12.5. Rows without a measure get the value as it came and convert it
    // themselves.
    if (property->measure) {
        const std::optional<float> number = measure(name, given, *property->measure);
        if (!number)
            return;
        given = QVariant(double(*number));
    }
    property->set(*imprint, given);
    // The window's undo steps hold the object's old state: after a script's change they would
    // put back what the script replaced.
    m_document->undoManager().removeAllActions();
    m_document->updateChangeCount(JXDocumentChange::Done);
}
