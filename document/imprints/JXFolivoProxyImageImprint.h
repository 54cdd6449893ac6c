#pragma once
// The imprint standing for an image the page content draws itself (a KVPDFImage of the engine
// page): it has no engine record, renders nothing and stores nothing, since the page draws the
// image as part of its content. Its control points cover the image as the page shows it, so it
// can be selected like a placed image. Deleting it blanks the image out of this page's content
// (the image object keeps its picture wherever else it is drawn); putting it back restores it.
// Moving or editing it goes through a plain image imprint holding a copy (imageImprint).
//
// Points: the image's box on the unturned page, turned into the page as shown. `rotation` is
// the page's rotation when it is 90 or 270, else 0.
//
// Ownership: the record is shared with the engine page that listed it (a rebuild of the
// document's data rereads the page and drops its list; the proxy keeps its record alive).
// Threads: the main thread only, as every imprint.
//
// Bad input: the file decides the pixel size of an image, so every bitmap made from one is
// checked against kMaxBitmapPixels first; sizes that are zero, not finite or too large give no
// bitmap and a reason, never an allocation.
#include "JXFolivoImprint.h"
#include "KVBitmap.h"

#include <QByteArray>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class KVPDFDocument;
class KVPDFImage;
class KVPDFPage;

class JXFolivoProxyImageImprint : public JXFolivoImprint {
public:
    // The most pixels a bitmap of a page image may have: 100 megapixels.
    static constexpr double kMaxBitmapPixels = 100.0 * 1000 * 1000;
    // Refusal shown when an image is too large to edit as pixels.
    static QString tooLargeMessage(double width, double height);

    // A proxy of `image` on `page`; nullptr for a null image. `page` may be null (no rotation).
    static std::shared_ptr<JXFolivoProxyImageImprint> imprintWithPDFImage(const std::shared_ptr<KVPDFImage> &image,
                                                                          JXFolivoPage *page);
    void initWithPDFImage(const std::shared_ptr<KVPDFImage> &image, JXFolivoPage *page);

    QString className() const override { return QStringLiteral("JXFolivoProxyImageImprint"); }
    int rotation() const { return m_rotation; }
    // The base's, unless being initialised: drops the page's bitmap of the proxy.
    void rerender() override;
    QString description() const override;
    std::shared_ptr<JXFolivoImprint> copy() const override;

    // Blanks the image out of the page content where this proxy stands (see
    // KVPDFImage::blankOutImageOnPage) and tells the page, keeping the image's one-page PDF for
    // pdfImageData. False, with nothing changed, without an image or a page, on a page of
    // another document than the one the image was read from, or when the engine cannot rebuild
    // the data. True, doing nothing more, while the image is blanked out already (until
    // restoreImage).
    bool blankOutPDFImage();
    // Puts the image back and tells the page; false, with nothing changed, when nothing could be
    // restored. A save makes the document anew from the file written: a proxy deleted before it
    // (kept by an undo step) stands for an image of the document that was, and cannot be put
    // back into the new one's content. Its picture can still come back placed: imageImprint.
    bool restoreImage();
    // Removal from the page blanks the image out.
    void preRemoveFrom(JXFolivoPage *page) override;

    // A plain image imprint showing the same image upright as the page shows it, with the
    // proxy's points; nullptr when the image's data cannot be had. No page.
    std::shared_ptr<JXFolivoImprint> imageImprint() const;
    // The same holding a bitmap of the image at its own resolution; nullptr, with the reason
    // in *error, when the bitmap cannot be made (too large, among others).
    std::shared_ptr<JXFolivoImprint> imageImprintForCorrectText(QString *error = nullptr) const;
    // A one-page PDF of the image, turned the way the page shows it (from the PDF kept when it
    // was blanked out, once the proxy is off its document); empty when it cannot be written, and
    // when the document the image was read from is gone and nothing was kept (its objects read
    // from that document's bytes).
    QByteArray pdfImageData() const;
    // The image at its own resolution as bitmapRepFrom makes it (grey for a grey image), for an
    // edit on the page the proxy stands on. Once the document the image was read from is gone (a
    // save made the document anew) only the PDF kept at the blank-out is drawn: the image's own
    // samples are never read then. A null bitmap, with the reason in *error, without a page or
    // a picture to draw.
    KVBitmap bitmapRep(QString *error = nullptr) const;

    // The pixel size a bitmap of `image` takes: its own pixels (the drawn size scaled to the
    // media box for an image without pixels), cut down in proportion to the crop box. Nothing,
    // with the reason in *error, for a size that is zero, not finite or above kMaxBitmapPixels.
    static std::optional<QSize> bitmapPixelSize(const KVPDFImage &image, const QRectF &mediaBox,
                                                const std::optional<QRectF> &cropBox, QString *error = nullptr);
    // `data` (a one-page PDF of `image`) drawn into a bitmap of bitmapPixelSize: 8-bit grey
    // without alpha for a grey or 1-bit image unless `upsampleRGB`, else RGBA (transparent
    // where the image draws nothing, unless `clear`; 1-bit images always go over white). A null
    // bitmap, with the reason in *error, when the size is refused or the data does not draw
    // (its drawing failed or passed its budget; a drawing the user cancelled is told as
    // cancelled). Drawn on a drawing thread while the main thread waits (JXForegroundDrawing),
    // so events may be handled meanwhile: nothing of `image` or `page` is read once the drawing
    // began.
    static KVBitmap bitmapRepFrom(const KVPDFImage &image, const QByteArray &data, KVPDFPage &page, bool upsampleRGB, bool clear,
                                  QString *error = nullptr);

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;

private:
    // The engine document of the proxy's page, when it is the one the image was read from; null
    // otherwise. Compared by a weak reference: a later document may take the address of one
    // that is gone.
    KVPDFDocument *imagesDocument() const;
    // The document the image was read from is known and gone: its objects cannot be read.
    bool imageDocumentGone() const;
    // bitmapRepFrom, drawing `data` only unless `readSamples` (the image's own samples serve
    // when they are the bitmap).
    static KVBitmap drawnBitmap(const KVPDFImage &image, const QByteArray &data, KVPDFPage &page, bool upsampleRGB, bool clear,
                                QString *error, bool readSamples);

    int m_rotation = 0;
    std::weak_ptr<KVPDFDocument> m_readFrom;
    bool m_readFromKnown = false;
    QByteArray m_keptImageData;
};
