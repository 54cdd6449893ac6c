#pragma once
// The recognition helper's recognizer: one page bitmap through the Tesseract engine into the XML
// the program's client reads:
//   <document><page><zones><textZone><ln t l b r fontSize bold><wd l r>…</wd><space width/>…
// one textZone per block, one ln per line, one wd per word with a space of its width between
// words. t, l, b, r and width are twentieths of a point from the top left of the bitmap's point
// space; fontSize is the row height in points × 14 ÷ 0.97. No tableZone.
//
// Engine life: the engine starts at prepare() or the first run, and again only when the language string
// changes (a start takes about 0.6 s); each page ends with Clear(). Languages come from the
// program's "ocrLanguages", read-only, and fall back to the user's language, then to English;
// a pack that is not installed is dropped, logged. When none of the chosen packs is installed the
// run is refused (no data) and refusal() says which packs are missing and how to install them:
// the page is not recognised in a language nobody chose.
//
// Progress: word recognition reports as kind 5 (a percentage) and the engine's cancel poll as
// kind 6 through progressCallback(), which asks the delegate; a cancel stops the engine at its
// next poll and the run yields no data.
//
// Bad input: the recognizer trusts the bitmap it is handed (the app delegate checks requests);
// a failed or cancelled run, or an exception from the engine, yields no data and is logged.
// Threads: one thread, the helper's main thread; the engine calls back on it.
#include <QByteArray>
#include <QElapsedTimer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace tesseract {
class TessBaseAPI;
}

class JXPDFOCRRecognizerDelegate {
public:
    virtual ~JXPDFOCRRecognizerDelegate() = default;
    // True when the user has cancelled.
    virtual bool updateProgressPercent(int percent) = 0;
    virtual bool isCanceled() = 0;
};

class JXPDFOCRRecognizer {
public:
    JXPDFOCRRecognizer();
    ~JXPDFOCRRecognizer();
    JXPDFOCRRecognizer(const JXPDFOCRRecognizer &) = delete;
    JXPDFOCRRecognizer &operator=(const JXPDFOCRRecognizer &) = delete;

    // Not owned; outlives the recognizer.
    void setDelegate(JXPDFOCRRecognizerDelegate *delegate) { m_delegate = delegate; }
    // The program starts its helper with "0"; the flag is kept for the program's own edition
    // and changes nothing here, where the program has one settings store.
    void setIsFolivo(bool isFolivo) { m_isFolivo = isFolivo; }
    bool isFolivo() const { return m_isFolivo; }

    // The next bitmap: rows top first, `bytesPerRow` apart, 8 (grey), 24 (RGB) or 32 (RGBA) bits
    // a pixel. The bytes are not copied and must live until the data has been collected.
    void setFrame(const QRectF &frame, const uchar *data, QSizeF bitmapSize, QSizeF bitmapPixelSize, int bytesPerRow,
                  int bitsPerPixel);
    // Starts the engine with the configured languages now, so that the first page does not wait
    // for it; false when it cannot start (the first page then tries again).
    bool prepare();
    // Runs the engine on the bitmap unless it has already run on it.
    void recognize(const QRectF &frame);
    // The XML of the current bitmap (running the engine first if it has not run), or nothing
    // after a failed or cancelled run.
    std::optional<QByteArray> collectStringsAndRectsData();

    bool updateProgressPercent(int percent);
    bool isCanceled();
    // The engine's progress record: kind 5 reports its percentage, as does kind 4 or below up to
    // 10 %; anything else only polls for cancel. True asks the engine to stop.
    bool progressCallback(int kind, int percent);

    static void ApiMsg(const QString &message);
    // Dots per inch of a bitmap `points` wide over `pixels`: the reciprocal of points per pixel
    // in single precision, times 72, truncated (595 pt over 2,479 px gives 299). 0 for an empty
    // side.
    static int dpiFor(double points, double pixels);
    // The language string the next run starts the engine with.
    static QString configuredLanguages();
    // Why the last run did not start: the missing language packs and how to install them; empty
    // when it started or failed for another reason.
    QString refusal() const { return m_refusal; }

private:
    bool startEngine(const QString &languages);
    QByteArray pageXML() const;

    bool m_isFolivo = false;
    JXPDFOCRRecognizerDelegate *m_delegate = nullptr;
    QRectF m_frame;
    QSizeF m_bitmapSize;
    QSizeF m_bitmapPixelSize;
    const uchar *m_bitmapdata = nullptr;
    int m_bytesPerRow = 0;
    int m_bitsPerPixel = 0;
    bool m_recognized = false;
    std::optional<QByteArray> m_ocrXMLData;
    std::unique_ptr<tesseract::TessBaseAPI> m_engine;
    QString m_engineLanguages; // what m_engine was started with; empty when not started
    QString m_requestedLanguages;
    QString m_refusal;
    QElapsedTimer m_runTimer;
    qint64 m_layoutMs = -1; // until the engine's first report: its layout analysis
};
