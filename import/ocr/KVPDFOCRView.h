#pragma once
// The program's side of text recognition: one client starts one helper program (FolivoOCR, next
// to the program's plug-ins), hands it page bitmaps one at a time and turns the XML it answers
// into lines of invisible text laid over the page.
//
// Use, on a worker thread (never the main thread's event loop is needed, but the calls block):
// construct with the page rectangle, setIDNumber, then per page setFrame, setBitmap,
// setOCRPanelDoc, recognize, collectStringsAndRects; stop (or destroy) after the last page.
//
// Coordinates: the frame is in page points; result rectangles are in the bitmap's points (its
// pixel size at 300 dpi), origin bottom left, y up. The helper's XML gives twentieths of a point,
// origin top left, y down.
//
// Failures: a helper that cannot start, does not connect within connectTimeoutMs, stays silent
// for silenceTimeoutMs during a page, dies, or answers nonsense leaves the page without a result
// (recognize answers false, lastError says why) and is ended; helperEnded() then tells, and
// replaceHelper() starts another for the next try. A cancelled page ends its helper the same way.
// A helper that answers with an error (a page it could not read, a language pack that is
// missing) fails only that page and serves on. A reply that is XML without zones is an empty
// result, not a failure.
//
// Threads: the client's socket, server and process live on a thread of its own with an event
// loop; the worker waits on them with the time limits above. Progress reaches the receiver on that
// thread. One client is used by one worker at a time.
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// What a client reports to: the document view, which relays to the progress panel.
class JXProgressExtensions {
public:
    virtual ~JXProgressExtensions() = default;
    // `percent` 0 to 100 of the current page, from worker slot `idNumber`; any thread.
    virtual void setProgress(float percent, int32_t idNumber) = 0;
    // Whether the user has cancelled the run; any thread.
    virtual bool isCanceled() = 0;
};

// One recognised line: its words, each drawn at its own left edge and width so the invisible
// text lies over the picture of the word.
struct KVPDFOCRWord {
    QString text;
    double left = 0;  // from the bitmap's left edge, points
    double width = 0; // points
};

struct KVPDFOCRLine {
    QString text;       // the words joined by single spaces, no trailing blank
    QString fontFamily; // "Helvetica" or "Helvetica-Bold"
    bool bold = false;
    double fontSize = 0; // whole points
    QRectF rect;         // bitmap points, origin bottom left
    QList<KVPDFOCRWord> words;
};

// How long a client waits for its helper: to connect back after the start, and to say anything
// at all while it recognises a page.
struct KVPDFOCRLimits {
    int connectTimeoutMs = 10000;
    int silenceTimeoutMs = 60000;
};

class KVPDFOCRView {
public:
    using Limits = KVPDFOCRLimits;

    // Registers the connection (a local server) under a fresh name; starts nothing yet.
    // `helperPath` empty means <program folder>/../plugins/FolivoOCR.
    explicit KVPDFOCRView(const QRectF &frame, const QString &helperPath = {}, Limits limits = {});
    // Ends the helper (asks, then kills after a second), removes the bitmap file, closes the link.
    ~KVPDFOCRView();
    KVPDFOCRView(const KVPDFOCRView &) = delete;
    KVPDFOCRView &operator=(const KVPDFOCRView &) = delete;

    void setIDNumber(int32_t idNumber);
    void setFrame(const QRectF &frame);
    QRectF frame() const;
    // Any format; sent as premultiplied RGBA bytes.
    void setBitmap(const QImage &bitmap);
    // Not owned; must outlive the recognitions it is set for.
    void setOCRPanelDoc(JXProgressExtensions *receiver);

    // Starts the helper without waiting for it, so that it gets ready (its process, its engine)
    // while the first page's bitmap is made; recognize() then waits for it. Nothing after the
    // first call. The worker's thread, like recognize().
    void start();
    // One recognition of the current bitmap; starts the helper the first time (unless start()
    // did) and waits, bounded, for it to connect.
    bool recognize();
    // The result of the last recognition, or nothing when it failed.
    std::optional<QList<KVPDFOCRLine>> collectStringsAndRects() const;
    QString lastError() const;
    // Asks the helper to end.
    void stop();
    // The helper was started and has ended, or was ended (died, closed the link, fell silent,
    // was cancelled): recognize() would fail at once.
    bool helperEnded() const;
    // Ends what is left of the helper and starts a new one on the same connection name.
    void replaceHelper();

    QString connectionName() const;
    // The helper's process id while it runs, else 0.
    qint64 helperPid() const;
    // The bitmap file while a recognition runs, else empty.
    QString dataFileName() const;

    // The XML a helper answers, read into lines for a bitmap `bitmapHeight` points high. Empty for
    // empty data, data that is not XML, or XML without zones.
    static QList<KVPDFOCRLine> collectStringsAndRectsFromData(const QByteArray &data, double bitmapHeight);
    // fontSize in twentieths of a point at 14/0.97 scale, as the helper reports it.
    static double fontSizeFromHelper(int fontSize);

    class Link;

private:
    std::unique_ptr<Link> m_link;
};
