#pragma once
// The peer rasteriser's drawing of a page, made in the test's own process by the poppler library
// pdftoppm is built on, with pdftoppm's settings: the same pixels as `pdftoppm -r DPI -f N -l N
// -singlefile [-cropbox]`, without starting a process per page. A run of pdftoppm costs far more
// than the page it draws, and under the sanitizers forking the test itself costs more again.
//
// pdftoppm draws with Splash in 8-bit RGB on white, smoothing vector edges and glyphs, without
// font hinting, and sizes the picture to the page's extent at DPI rounded up. The library draws
// the crop box only, as `pdftoppm -cropbox` does; without it pdftoppm draws the media box, which
// is the same picture only where the page has no smaller crop box. A null image when the file
// cannot be read (a password given opens it as either password) or the page is not in it.
#include <poppler-qt6.h>

#include <QImage>
#include <QString>

#include <cmath>
#include <memory>

inline QImage peerRaster(const QString &file, int pageNo, double dpi, const QString &password = {})
{
    const std::unique_ptr<Poppler::Document> document =
        Poppler::Document::load(file, password.toUtf8(), password.toUtf8());
    if (!document || document->isLocked())
        return {};
    document->setRenderBackend(Poppler::Document::SplashBackend);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    const std::unique_ptr<Poppler::Page> page = document->page(pageNo - 1);
    if (!page)
        return {};
    // pdftoppm's picture is the page's size at DPI rounded up; the library would round to the
    // nearest pixel.
    const QSizeF points = page->pageSizeF();
    const int width = int(std::ceil(points.width() * dpi / 72.0));
    const int height = int(std::ceil(points.height() * dpi / 72.0));
    return page->renderToImage(dpi, dpi, 0, 0, width, height).convertToFormat(QImage::Format_RGB32);
}
