#pragma once

#include <QByteArray>
#include <QPaintDevice>
#include <QSizeF>

#include <memory>

// A paint device that keeps no pixels: it writes down every command drawn on it, with the
// painter state each one is drawn in, as bytes. Two drawings whose records are equal put the
// same marks on any device of the same size, so a costly device's output for one can stand for
// the other.
//
// The device answers as the PDF writer at 72 dpi of the same page size does (its metrics, and a
// paint engine of type Pdf), so code that asks what it draws on takes the same branch here.
// Text is written down as the outlines of its glyphs at their positions, images and pixmaps
// with their pixels, pens and brushes whole (gradients and textures included).
//
// A drawing that uses what the record cannot write down faithfully (a pixmap or image the
// stream cannot hold, a glyph run without outlines) marks the record incomplete: such a record
// must not be compared, isComplete() says so.
//
// Not shared between threads; one painter at a time, as with any paint device.
class JXDrawingRecord : public QPaintDevice
{
public:
    explicit JXDrawingRecord(QSizeF pageSize);
    ~JXDrawingRecord() override;

    QPaintEngine *paintEngine() const override;

    // The commands drawn so far, in order; meaningful once the painter has ended.
    const QByteArray &bytes() const;
    bool isComplete() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    QSizeF m_pageSize;
    std::unique_ptr<Engine> m_engine;
};
