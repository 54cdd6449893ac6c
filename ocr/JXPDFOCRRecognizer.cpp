/*
 * Turns one page bitmap into XML with zones, lines and words, using Tesseract. The caller hands
 * over the bitmap with setFrame(), runs recognize() and takes the result with
 * collectStringsAndRectsData(); m_recognized keeps a finished page from being read twice. The
 * engine is started on demand by startEngine() and kept for later pages while the requested
 * languages stay the same. During a run Tesseract calls back through two free functions into
 * progressCallback(), which passes progress to the delegate and asks it whether to stop.
 */
#include "JXPDFOCRRecognizer.h"

#include "KVDefaults.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVOCRLanguages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QXmlStreamWriter>

#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <cmath>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

// The engine polls for cancel after every word; its user pointer is the recognizer.
bool recognizerCancelPoll(void *recognizer, int /*words*/)
{
    // Kind 6 leads progressCallback() to isCanceled(); true makes the engine stop.
    return static_cast<JXPDFOCRRecognizer *>(recognizer)->progressCallback(6, 0);
}

bool recognizerProgress(tesseract::ETEXT_DESC *monitor, int, int, int, int)
{
    // The delegate's answer is dropped here; a cancel stops the engine through
    // recognizerCancelPoll.
    static_cast<JXPDFOCRRecognizer *>(monitor->cancel_this)->progressCallback(5, monitor->progress);
    return true;
}

// Counts and times of one run, for the log.
struct RunStatistics {
    int characters = 0;
    int words = 0;
    int rejected = 0;
    qint64 recognitionMs = 0;
    qint64 readingMs = 0;
};

// A recognised character the engine itself doubts: below this confidence (0–100) it counts as
// rejected in the statistics.
constexpr float kRejectedConfidence = 50.0f;

QString engineText(const tesseract::ResultIterator &iterator, tesseract::PageIteratorLevel level)
{
    const std::unique_ptr<char[]> text(iterator.GetUTF8Text(level));
    return text ? QString::fromUtf8(text.get()).trimmed() : QString();
}

// The bitmap as the engine's own image: grey stays 8 bits, colour becomes 32 bits with red in the
// high byte and no alpha, as the engine makes from an RGB picture file. Handing the engine raw
// bytes instead costs it a byte-by-byte copy into such an image and a second copy of that.
Pix *engineImage(const uchar *bytes, int width, int height, int bytesPerRow, int bitsPerPixel)
{
    Pix *pix = pixCreate(width, height, bitsPerPixel == 8 ? 8 : 32);
    if (!pix)
        return nullptr;
    l_uint32 *const data = pixGetData(pix);
    // Rows of the image are padded to whole 32-bit words: 10 grey pixels take 3 words, so rows are
    // stepped by this count and not by the width.
    const int wordsPerRow = pixGetWpl(pix);
    for (int y = 0; y < height; ++y) {
        const uchar *row = bytes + qint64(y) * bytesPerRow;
        l_uint32 *line = data + qint64(y) * wordsPerRow;
        switch (bitsPerPixel) {
        // Leptonica orders bytes within a 32-bit word from the most significant down, so on a
        // little-endian machine a plain copy of the row would reverse the pixels in groups of
        // four; SET_DATA_BYTE finds the right place.
        case 8:
            for (int x = 0; x < width; ++x)
                SET_DATA_BYTE(line, x, row[x]);
            break;
        case 24:
            // Red 255, green 128 and blue 0 give 0xFF800000.
            for (int x = 0; x < width; ++x)
                line[x] = l_uint32(row[3 * x]) << 24 | l_uint32(row[3 * x + 1]) << 16 | l_uint32(row[3 * x + 2]) << 8;
            break;
        default: // 32: the fourth byte (alpha) is left out
            for (int x = 0; x < width; ++x)
                line[x] = l_uint32(row[4 * x]) << 24 | l_uint32(row[4 * x + 1]) << 16 | l_uint32(row[4 * x + 2]) << 8;
            break;
        }
    }
    if (bitsPerPixel != 8)
        pixSetSpp(pix, 3);
    return pix;
}

} // namespace

JXPDFOCRRecognizer::JXPDFOCRRecognizer() = default;

JXPDFOCRRecognizer::~JXPDFOCRRecognizer()
{
    if (m_engine)
        m_engine->End();
}

// Only the pointer is kept, so the bitmap must stay valid until recognize() and any retry from
// collectStringsAndRectsData() are done. Clearing m_recognized makes the next recognize() do a
// fresh run.
void JXPDFOCRRecognizer::setFrame(const QRectF &frame, const uchar *data, QSizeF bitmapSize, QSizeF bitmapPixelSize,
                                  int bytesPerRow, int bitsPerPixel)
{
    m_frame = frame;
    m_bitmapdata = data;
    m_bitmapSize = bitmapSize;
    m_bitmapPixelSize = bitmapPixelSize;
    m_bytesPerRow = bytesPerRow;
    m_bitsPerPixel = bitsPerPixel;
    m_recognized = false;
}

// Resolution from a side's length in points (72 to the inch) and in pixels: 612 points over 1,224
// pixels give 0.5 points a pixel and so 144. The negated tests also turn NaN into 0.
int JXPDFOCRRecognizer::dpiFor(double points, double pixels)
{
    if (!(points > 0) || !(pixels > 0))
        return 0;
    const float pointsPerPixel = float(points) / float(pixels);
    return int((1.0f / pointsPerPixel) * 72.0);
}

QString JXPDFOCRRecognizer::configuredLanguages()
{
    const QVariantList entries = KVDefaults::standardUserDefaults().arrayForKey(KVOCRLanguagesPreference);
    return kvocrlanguages::engineLanguages(entries, JXLocalizedString(QStringLiteral("ISOLangCode")));
}

bool JXPDFOCRRecognizer::startEngine(const QString &requested)
{
    // Compared with the languages asked for, not those loaded, so a pack that was dropped as
    // missing does not restart the engine on each page.
    if (m_engine && requested == m_requestedLanguages)
        return true;
    if (m_engine) {
        m_engine->End();
        m_engine.reset();
    }
    m_refusal.clear();
    // The folder the program's language lists read, so that what they show installed is what
    // the engine finds.
    const QString folder = kvocrlanguages::tessdataFolder();
    QStringList missing;
    const QString languages = kvocrlanguages::installedLanguages(requested, kvocrlanguages::installedPacks(folder), &missing);
    if (languages.isEmpty()) {
        // Recognising in a language nobody chose would look like a result; the page is refused.
        m_refusal = kvocrlanguages::missingPacksSentence(missing);
        kvLog(QStringLiteral("OCR: %1").arg(m_refusal));
        return false;
    }
    if (!missing.isEmpty())
        kvLog(QStringLiteral("OCR: language packs not installed: %1; recognising %2").arg(missing.join(QLatin1Char(' ')), languages));
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray datapath = QFile::encodeName(folder);
    // Init returns 0 on success; a null path leaves Tesseract to look for its data by itself. On
    // failure m_refusal stays empty, so the caller has to give a general message, and m_engine
    // stays null, so the next call tries again.
    if (engine->Init(folder.isEmpty() ? nullptr : datapath.constData(), languages.toUtf8().constData(), tesseract::OEM_LSTM_ONLY) != 0) {
        kvLog(QStringLiteral("OCR: the engine cannot start with %1").arg(languages));
        return false;
    }
    m_engine = std::move(engine);
    m_requestedLanguages = requested;
    m_engineLanguages = languages;
    return true;
}

bool JXPDFOCRRecognizer::prepare() { return startEngine(configuredLanguages()); }

void JXPDFOCRRecognizer::recognize(const QRectF &frame)
{
    m_frame = frame;
    // A finished run is kept until setFrame() is called again, whatever frame is passed; the frame
    // does not crop the bitmap.
    if (m_recognized)
        return;
    m_ocrXMLData.reset();
    const int width = int(m_bitmapPixelSize.width());
    const int height = int(m_bitmapPixelSize.height());
    const int dpiX = dpiFor(m_bitmapSize.width(), m_bitmapPixelSize.width());
    const int dpiY = dpiFor(m_bitmapSize.height(), m_bitmapPixelSize.height());
    if (!m_bitmapdata || width <= 0 || height <= 0)
        return;
    // A failed start leaves the run undone, so that collecting the data tries once more.
    if (!startEngine(configuredLanguages()))
        return;
    // The languages the engine reads, after packs that are not installed were dropped.
    kvLog(QStringLiteral("image cx %1 cy  %2  dpi %3 %4 bpl %5 bpp %6 languages %7")
              .arg(width)
              .arg(height)
              .arg(dpiX)
              .arg(dpiY)
              .arg(m_bytesPerRow)
              .arg(m_bitsPerPixel)
              .arg(QString::fromUtf8(m_engine->GetInitLanguagesAsString())));

    RunStatistics statistics;
    try {
        QElapsedTimer timer;
        timer.start();
        m_engine->SetPageSegMode(tesseract::PSM_AUTO);
        Pix *image = engineImage(m_bitmapdata, width, height, m_bytesPerRow, m_bitsPerPixel);
        if (!image)
            throw std::bad_alloc();
        m_engine->SetImage(image); // the engine keeps a copy of its own
        pixDestroy(&image);
        // The engine takes one resolution, so the horizontal one is used and dpiY is only logged.
        // The call has to follow SetImage, since it describes that image.
        m_engine->SetSourceResolution(dpiX);
        statistics.readingMs = timer.restart();

        // -1 together with the started timer lets the first callback of this run record its time;
        // a value from the previous page would block that.
        m_layoutMs = -1;
        m_runTimer.start();
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = recognizerCancelPoll;
        monitor.cancel_this = this;
        monitor.progress_callback2 = recognizerProgress;
        const int result = m_engine->Recognize(&monitor);
        statistics.recognitionMs = timer.elapsed();
        if (result != 0) {
            kvLog(QStringLiteral("failed for recognition"));
            kvLog(QStringLiteral("OCR error: %1").arg(uint(result), 8, 16, QLatin1Char('0')).toUpper());
            kvLog(QStringLiteral("OCR error: %1").arg(isCanceled() ? QStringLiteral("cancelled by the user")
                                                                   : QStringLiteral("the engine stopped")));
        } else {
            // Has to run before Clear() below, which frees the results it reads.
            m_ocrXMLData = pageXML();
            if (std::unique_ptr<tesseract::ResultIterator> it{m_engine->GetIterator()}) {
                do {
                    // In a do-while, `continue` jumps to the condition, so Next() still moves on
                    // past an empty symbol.
                    if (it->Empty(tesseract::RIL_SYMBOL))
                        continue;
                    ++statistics.characters;
                    if (it->Confidence(tesseract::RIL_SYMBOL) < kRejectedConfidence)
                        ++statistics.rejected;
                    if (it->IsAtBeginningOf(tesseract::RIL_WORD))
                        ++statistics.words;
                } while (it->Next(tesseract::RIL_SYMBOL));
            }
            ApiMsg(QStringLiteral("Recognized characters: %1\n").arg(statistics.characters));
            ApiMsg(QStringLiteral("Recognized words:      %1\n").arg(statistics.words));
            ApiMsg(QStringLiteral("Rejected characters:   %1\n").arg(statistics.rejected));
            ApiMsg(QStringLiteral("Recognition time:      %1 msec\n").arg(statistics.recognitionMs));
            ApiMsg(QStringLiteral("Reading time:          %1 msec\n").arg(statistics.readingMs));
            ApiMsg(QStringLiteral("Scanning time:         %1 msec\n").arg(0));
            ApiMsg(QStringLiteral("Pre-processing time:   %1 msec\n").arg(0));
            ApiMsg(QStringLiteral("Decomposition time:    %1 msec\n").arg(std::max<qint64>(m_layoutMs, 0)));
        }
    } catch (const std::exception &error) {
        kvLog(QStringLiteral("OCR error: %1").arg(QString::fromLocal8Bit(error.what())));
        m_ocrXMLData.reset();
    }
    // Frees the image and the results but keeps the loaded languages for the next page.
    m_engine->Clear();
    // Set after a cancel or an exception too, so collectStringsAndRectsData() then returns nothing
    // instead of running the page again.
    m_recognized = true;
}

std::optional<QByteArray> JXPDFOCRRecognizer::collectStringsAndRectsData()
{
    if (!m_recognized)
        recognize(m_frame);
    return m_ocrXMLData;
}

bool JXPDFOCRRecognizer::updateProgressPercent(int percent)
{
    return m_delegate && m_delegate->updateProgressPercent(percent);
}

bool JXPDFOCRRecognizer::isCanceled() { return m_delegate && m_delegate->isCanceled(); }

bool JXPDFOCRRecognizer::progressCallback(int kind, int percent)
{
    // Only the first callback of a run passes here, as m_layoutMs is 0 or more afterwards. The
    // value is logged as the decomposition time.
    if (m_layoutMs < 0 && m_runTimer.isValid())
        m_layoutMs = m_runTimer.elapsed();
    // Kind 5 is passed on as progress at any percentage, kinds up to 4 only up to 10 percent. Kind
    // 6, from the cancel poll, falls through to the plain question.
    if (kind == 5 || (kind <= 4 && percent <= 10))
        return updateProgressPercent(percent);
    return isCanceled();
}

void JXPDFOCRRecognizer::ApiMsg(const QString &message) { kvLog(QStringLiteral("API: %1").arg(message)); }

QByteArray JXPDFOCRRecognizer::pageXML() const
{
    // Twips per pixel, at 20 twips a point: 612 points over 1,224 pixels give 10, so a pixel
    // position of 100 is written as 1000. recognize() has already turned away pixel sizes below 1,
    // so the divisor is not zero.
    const double xScale = m_bitmapSize.width() / m_bitmapPixelSize.width() * 20.0;
    const double yScale = m_bitmapSize.height() / m_bitmapPixelSize.height() * 20.0;
    auto twipsX = [&](int pixels) { return qRound(pixels * xScale); };
    auto twipsY = [&](int pixels) { return qRound(pixels * yScale); };

    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("document"));
    xml.writeStartElement(QStringLiteral("page"));
    xml.writeStartElement(QStringLiteral("zones"));
    std::unique_ptr<tesseract::ResultIterator> it{m_engine->GetIterator()};
    bool zoneOpen = false;
    bool lineOpen = false;
    int previousRight = 0;
    // Without any words the document still has its zones element, so a blank page yields data and
    // is not taken for a failure.
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_WORD))
                continue;
            // The second test covers a first block whose opening word was empty and skipped: the
            // next word is not at the block's beginning, yet no zone is open.
            if (it->IsAtBeginningOf(tesseract::RIL_BLOCK) || !zoneOpen) {
                if (lineOpen)
                    xml.writeEndElement();
                if (zoneOpen)
                    xml.writeEndElement();
                xml.writeStartElement(QStringLiteral("textZone"));
                zoneOpen = true;
                lineOpen = false;
            }
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || !lineOpen) {
                if (lineOpen)
                    xml.writeEndElement();
                int left = 0, top = 0, right = 0, bottom = 0;
                it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
                float rowHeight = 0, descenders = 0, ascenders = 0;
                it->RowAttributes(&rowHeight, &descenders, &ascenders);
                const double rowPoints = rowHeight * yScale / 20.0;
                xml.writeStartElement(QStringLiteral("ln"));
                xml.writeAttribute(QStringLiteral("t"), QString::number(twipsY(top)));
                xml.writeAttribute(QStringLiteral("l"), QString::number(twipsX(left)));
                xml.writeAttribute(QStringLiteral("b"), QString::number(twipsY(bottom)));
                xml.writeAttribute(QStringLiteral("r"), QString::number(twipsX(right)));
                // A row 20 pixels high at 10 twips a pixel is 10 points, and is written as 10 * 14
                // / 0.97, rounded to 144.
                xml.writeAttribute(QStringLiteral("fontSize"), QString::number(qRound(rowPoints * 14.0 / 0.97)));
                xml.writeAttribute(QStringLiteral("bold"), QStringLiteral("false"));
                lineOpen = true;
                // Marks the first word of a line, which gets no space before it.
                previousRight = -1;
            }
            int left = 0, top = 0, right = 0, bottom = 0;
            it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
            if (previousRight >= 0) {
                xml.writeEmptyElement(QStringLiteral("space"));
                // Both edges are rounded before subtracting, so the width is exactly the gap
                // between the written r and l: 1000 and 1060 give 60. Overlapping boxes give 0.
                xml.writeAttribute(QStringLiteral("width"), QString::number(std::max(0, twipsX(left) - twipsX(previousRight))));
            }
            xml.writeStartElement(QStringLiteral("wd"));
            xml.writeAttribute(QStringLiteral("l"), QString::number(twipsX(left)));
            xml.writeAttribute(QStringLiteral("r"), QString::number(twipsX(right)));
            xml.writeCharacters(engineText(*it, tesseract::RIL_WORD));
            xml.writeEndElement();
            previousRight = right;
        } while (it->Next(tesseract::RIL_WORD));
    }
    xml.writeEndDocument(); // closes every element still open
    return out;
}
