/*
 * Turns a painting into a byte string that can be compared with another. A QPainter opened on the
 * device gets its engine, whose begin() empties the record; after that each state change and
 * drawing call appends a tag and its operands to one stream, and image pixels go in raw. The size
 * is checked after each command, and a record that grows too long loses its bytes and its
 * completeness. Read isComplete() before relying on bytes().
 */
#include "JXDrawingRecord.h"

#include <QDataStream>
#include <QIODevice>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <climits>

namespace {
// A record this long is not worth keeping for a comparison: it stops, incomplete.
constexpr qsizetype longestRecord = 8 * 1024 * 1024;

// The tag opens each command, so that calls with the same operands stay distinct: a Pixmap and an
// Image of the same rectangles differ in their first byte.
enum Command : quint8 { State = 1, Polygon, Path, Pixmap, Image, TiledPixmap, TextItem, Rects, Lines, Ellipse, Points };
} // namespace

class JXDrawingRecord::Engine : public QPaintEngine
{
public:
    // AllFeatures tells QPainter that this engine takes everything itself, so gradients, opacity
    // and the like arrive as they were asked for instead of being emulated first.
    Engine() : QPaintEngine(QPaintEngine::AllFeatures), m_stream(&m_bytes, QIODevice::WriteOnly)
    {
        // A fixed stream version keeps the encoding of pens, brushes and fonts from depending on
        // the default of the Qt in use.
        m_stream.setVersion(QDataStream::Qt_6_0);
    }

    bool begin(QPaintDevice *) override
    {
        m_bytes.clear();
        // Clearing the array does not move the stream's write position, so it is set back by hand.
        // The status is reset too, since isComplete() reads it and an earlier write error would
        // otherwise stick.
        m_stream.device()->seek(0);
        m_stream.resetStatus();
        m_complete = true;
        return true;
    }
    bool end() override { return true; }
    // This is what makes drawsToScreen() answer false here, so marks meant only for a screen stay
    // out of the record.
    Type type() const override { return QPaintEngine::Pdf; }

    void updateState(const QPaintEngineState &state) override
    {
        const DirtyFlags dirty = state.state();
        // The mask goes first and tells which fields follow, in the fixed order below: pen and
        // brush dirty give the tag 1, the mask 3, then the pen and the brush.
        m_stream << quint8(State) << quint32(dirty);
        if (dirty & DirtyPen)
            m_stream << state.pen();
        if (dirty & DirtyBrush)
            m_stream << state.brush();
        if (dirty & DirtyBrushOrigin)
            m_stream << state.brushOrigin();
        if (dirty & DirtyBackground)
            m_stream << state.backgroundBrush();
        if (dirty & DirtyBackgroundMode)
            m_stream << qint32(state.backgroundMode());
        if (dirty & DirtyTransform)
            m_stream << state.transform();
        if (dirty & DirtyClipPath)
            m_stream << qint32(state.clipOperation()) << state.clipPath();
        if (dirty & DirtyClipRegion)
            m_stream << qint32(state.clipOperation()) << state.clipRegion();
        if (dirty & DirtyClipEnabled)
            m_stream << state.isClipEnabled();
        if (dirty & DirtyHints)
            m_stream << qint32(state.renderHints());
        if (dirty & DirtyCompositionMode)
            m_stream << qint32(state.compositionMode());
        if (dirty & DirtyOpacity)
            m_stream << state.opacity();
        if (dirty & DirtyFont)
            m_stream << state.font();
        check();
    }

    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        // The mode tells a filled polygon from an open polyline through the same points, and the
        // count marks where the points end.
        m_stream << quint8(Polygon) << qint32(mode) << qint32(count);
        for (int i = 0; i < count; ++i)
            m_stream << points[i];
        check();
    }
    void drawPath(const QPainterPath &path) override
    {
        m_stream << quint8(Path) << path;
        check();
    }
    void drawRects(const QRectF *rects, int count) override
    {
        m_stream << quint8(Rects) << qint32(count);
        for (int i = 0; i < count; ++i)
            m_stream << rects[i];
        check();
    }
    void drawLines(const QLineF *lines, int count) override
    {
        m_stream << quint8(Lines) << qint32(count);
        for (int i = 0; i < count; ++i)
            m_stream << lines[i];
        check();
    }
    void drawEllipse(const QRectF &rect) override
    {
        m_stream << quint8(Ellipse) << rect;
        check();
    }
    void drawPoints(const QPointF *points, int count) override
    {
        m_stream << quint8(Points) << qint32(count);
        for (int i = 0; i < count; ++i)
            m_stream << points[i];
        check();
    }
    void drawPixmap(const QRectF &rect, const QPixmap &pixmap, const QRectF &source) override
    {
        m_stream << quint8(Pixmap) << rect << source;
        writeImage(pixmap.toImage());
    }
    void drawTiledPixmap(const QRectF &rect, const QPixmap &pixmap, const QPointF &offset) override
    {
        m_stream << quint8(TiledPixmap) << rect << offset;
        writeImage(pixmap.toImage());
    }
    void drawImage(const QRectF &rect, const QImage &image, const QRectF &source, Qt::ImageConversionFlags flags) override
    {
        m_stream << quint8(Image) << rect << source << qint32(flags);
        writeImage(image);
    }
    void drawTextItem(const QPointF &point, const QTextItem &item) override
    {
        // A glyph run names no font and no characters: the base engine draws its glyphs'
        // outlines at their positions as paths, which this record writes down.
        m_stream << quint8(TextItem) << point << item.text() << item.font() << qint32(item.renderFlags());
        // The base engine draws through the painter, which calls back into this engine, so what it
        // draws follows the text's own entry.
        QPaintEngine::drawTextItem(point, item);
        check();
    }

    const QByteArray &bytes() const { return m_bytes; }
    bool isComplete() const { return m_complete && m_stream.status() == QDataStream::Ok; }

private:
    // The raw pixels with their geometry and format: the stream's own image form would encode
    // it as PNG on every drawing.
    void writeImage(const QImage &image)
    {
        if (image.isNull() && !image.size().isEmpty())
            m_complete = false;
        // The line length counts the padding: an RGB888 image of 5 by 2 has 15 bytes of pixels a
        // line, padded to 16, so 32 bytes follow.
        m_stream << image.size() << qint32(image.format()) << qint64(image.bytesPerLine()) << image.devicePixelRatio();
        if (!image.isNull())
            m_stream.writeRawData(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes()));
        // Pixels of these formats are indexes into the colour table; without it, two images with
        // equal indexes but other colours would record alike.
        if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
            || image.format() == QImage::Format_MonoLSB)
            m_stream << image.colorTable();
        check();
    }
    void check()
    {
        // Runs after the command is written, so one large image can pass the limit for a moment;
        // exactly 8 MiB still passes. Later commands are written from the start again, so the
        // bytes then hold only a tail of the drawing, and m_complete stays false until the next
        // begin().
        if (m_bytes.size() > longestRecord) {
            m_complete = false;
            m_bytes.clear();
            m_stream.device()->seek(0);
        }
    }

    // Must stay declared before m_stream, which is constructed on its address.
    QByteArray m_bytes;
    QDataStream m_stream;
    bool m_complete = true;
};

JXDrawingRecord::JXDrawingRecord(QSizeF pageSize) : m_pageSize(pageSize), m_engine(std::make_unique<Engine>()) { }

// Defined here, where Engine is a complete type, as its unique_ptr needs to delete it.
JXDrawingRecord::~JXDrawingRecord() = default;

QPaintEngine *JXDrawingRecord::paintEngine() const { return m_engine.get(); }

const QByteArray &JXDrawingRecord::bytes() const { return m_engine->bytes(); }

bool JXDrawingRecord::isComplete() const { return m_engine->isComplete(); }

int JXDrawingRecord::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return qRound(m_pageSize.width());
    case PdmHeight:
        return qRound(m_pageSize.height());
    case PdmWidthMM:
        // At 72 dots an inch the page size counts as points: 595 by 842 gives 210 by 297
        // millimetres.
        return qRound(m_pageSize.width() * 25.4 / 72.0);
    case PdmHeightMM:
        return qRound(m_pageSize.height() * 25.4 / 72.0);
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 72;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        // Qt expects this ratio multiplied by its fixed scale, so the bare scale means a ratio of
        // 1.
        return int(QPaintDevice::devicePixelRatioFScale());
    default:
        return QPaintDevice::metric(metric);
    }
}
