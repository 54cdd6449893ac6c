#pragma once
// How a document view starts, and what it remembers of each document between sessions.
//
// The memory is the dictionary "docMemory" in the user's settings, one entry per document under
// the document's identity: the first element of the file's ID as 32 upper-case hex digits
// (KVPDFDocument::docID(0); the ID is binary, so its decoded text would not make a usable key).
// An entry is {"viewState": int, "zoom": real, "startPage": int, "contentWidth": real,
// "contentHeight": real, "lastAccess": date-time}; the settings file keeps the date as ISO 8601.
// A document whose view is at its defaults (single page, zoom 1, first page) keeps no entry, and
// saving it removes its old one; the other documents' entries are never touched.
//
// Settings read at start, each with its own fallback: "rememberdocs" (absent: written as YES and
// taken as YES), "docMemory", "continuousScrolling" (NO), "facingPagesStart" (0: pages 0 and 1
// share the first spread), "showPageNumbers" (YES) and "pagesRightToLeft" (NO), both YES only
// when their lower-cased string is "true", and "defaultview", 1-based: 0 and 1 are single page,
// 2 facing pages, anything else single page.
//
// Bad input. A remembered page past the end opens the last page, one below 0 the first; a
// remembered mode other than single and facing opens single; a remembered zoom outside
// 0.15...8.0, or not a number, is held to the range (NaN counts as 1). An entry that is not a
// dictionary counts as absent. Nothing throws.
//
// Threads: whichever thread the settings store allows (all); the view calls from the GUI thread.
#include <QDateTime>
#include <QSizeF>
#include <QString>

#include <optional>

class JXFolivoDocument;
class KVDefaults;
class KVPDFDocument;

inline const QString JXFolivoDocMemoryKey = QStringLiteral("docMemory");

// What a new document view starts with.
struct JXFolivoViewStart {
    bool hasDocMemory = false;
    int viewState = 0; // 0 single page, 1 facing pages
    double zoom = 1.0; // both modes start with it
    long startPage = 0; // within 0...pageCount - 1 (0 without pages)
    QSizeF contentSize; // the remembered window content size; empty when none
    bool continuousScrolling = false;
    bool facingPageOne = true;
    bool showPageNumbers = true;
    bool pagesRightToLeft = false;
};

// What a view hands over to be remembered.
struct JXFolivoViewSnapshot {
    int viewState = 0;
    double zoom = 1.0;           // of the current mode
    double singlePageZoom = 1.0; // of mode 0: decides whether the view is at its defaults
    long startPage = 0;
    QSizeF contentSize; // the window's content size
};

namespace JXFolivoViewMemory {

// The key of a document's entry: ID[0] as 32 hex digits; empty without an ID.
QString documentKey(const KVPDFDocument *document);
// The first page is the form-submission instruction page placed in front of the others
// ("FolivoFlags" bit 0x1 in its page dictionary) and another page follows it.
bool startsWithSubmitInstructions(const KVPDFDocument *document);

// The mode a 1-based "defaultview" value gives.
int viewStateForDefaultView(long long defaultView);

// The start of a view of a document whose entry is under `key` (empty: none), with
// `pageCount` pages; `submitInstructionsFirst` starts a document without an entry on page 1.
// Writes "rememberdocs" YES when it is absent.
JXFolivoViewStart readStart(KVDefaults &defaults, const QString &key, long pageCount, bool submitInstructionsFirst);
// The same for a document, keyed and counted from its engine document.
JXFolivoViewStart readStart(KVDefaults &defaults, JXFolivoDocument &document);

// The remembered start page of the entry under `key`, when "rememberdocs" is YES and there is one.
std::optional<long> rememberedStartPage(KVDefaults &defaults, const QString &key);

// Remembers the view under `key`, or forgets it when the view is at its defaults; nothing
// without "rememberdocs" YES, a file location or a key. Then synchronises the store. True
// when the memory was written (or an entry removed).
bool save(KVDefaults &defaults, const QString &key, bool hasFileLocation, const JXFolivoViewSnapshot &view,
          const QDateTime &now = QDateTime::currentDateTimeUtc());
bool isAtDefaults(const JXFolivoViewSnapshot &view);

} // namespace JXFolivoViewMemory
