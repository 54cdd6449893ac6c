#pragma once
// The stroke style the shape, line, ink and polygon imprints share over their engine annotation
// `Engine` (KVPDFAnnotationShape or KVPDFAnnotationPath, which keep C, IC, CA and BS alike): the
// stroke colour (the imprint's colour), the interior colour, the stroke width and the dash.
//
// Setters write into the engine annotation before re-rendering, because the appearance the
// engine drops decides what the re-rendering draws and its bounds. They write nothing while the
// imprint is being initialised: reading writes nothing. The annotation stores one opacity (CA)
// for both colours, so an alpha strictly between 0 and 1 set on either colour is carried to the
// other; an opaque or fully clear colour carries nothing.
//
// The interior colour is only offered (made public) by the kinds that fill something with it;
// the others never read it, so it stays invalid and is never carried to.
//
// Bad input: a width beyond the engine's limit (or one too large for a float) is held to the
// limit, so endings and bounds drawn from it stay finite; one that is no number or negative is
// refused, so neither reaches the file. Threads: the main thread only.
#include "JXFolivoImprint.h"
#include "KVPDFAnnotationShape.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

template <class Engine> class JXFolivoStyledAnnotation : public JXFolivoImprint {
public:
    std::shared_ptr<Engine> styledEngine() const { return std::dynamic_pointer_cast<Engine>(pdfImprint()); }

    void setColor(const QColor &color) override
    {
        if (!beingInitialized()) {
            if (partialAlpha(color) && m_fillColor.isValid())
                m_fillColor = withAlpha(m_fillColor, color.alphaF());
            if (auto engine = styledEngine())
                engine->setColor(KVColor(color));
        }
        JXFolivoImprint::setColor(color);
    }

    // The engine's width; 0 without an engine annotation.
    double strokeWidthF() const
    {
        auto engine = styledEngine();
        return engine ? engine->strokeWidth() : 0.0;
    }

    // A width that is no number, or below 0, changes nothing.
    void setStrokeWidthF(double width)
    {
        if (beingInitialized() || std::isnan(width) || width < 0)
            return;
        if (auto engine = styledEngine())
            engine->setStrokeWidth(float(std::min(width, double(KVPDFAnnotationShape::kMaxStrokeWidth))));
        rerender();
    }

    // The engine's dash lengths when there are two or more; else empty. A one-length dash [d]
    // still draws, as [d d].
    QList<qreal> patternArray() const
    {
        auto engine = styledEngine();
        if (!engine || engine->strokePatternCount() < 2)
            return {};
        return QList<qreal>(engine->strokePattern().begin(), engine->strokePattern().end());
    }

    void setPatternArray(const QList<qreal> &pattern)
    {
        if (beingInitialized())
            return;
        if (auto engine = styledEngine())
            engine->setStrokePattern(std::vector<double>(pattern.begin(), pattern.end()));
        rerender();
    }

protected:
    JXFolivoStyledAnnotation() = default;

    // Invalid: none.
    QColor fillColor() const { return m_fillColor; }

    void setFillColor(const QColor &color)
    {
        m_fillColor = color;
        if (beingInitialized())
            return;
        if (partialAlpha(color) && hasColor()) {
            stillBeingInitialized();
            JXFolivoImprint::setColor(withAlpha(JXFolivoImprint::color(), color.alphaF()));
            endInitialization();
        }
        if (auto engine = styledEngine())
            engine->setFillColor(color.isValid() ? std::optional<KVColor>(KVColor(color)) : std::nullopt);
        rerender();
    }

    // The colours as read, writing nothing: call while being initialised.
    void readColors(const Engine &engine, bool withFill)
    {
        JXFolivoImprint::setColor(engine.color().toQColor());
        m_fillColor = withFill && engine.fillColor() ? engine.fillColor()->toQColor() : QColor();
    }

    // `path` fitted to the unrotated bounds less the stroke width, as the object library stores a
    // drawing. A path without width or height keeps that axis.
    QPainterPath fittedToBounds(QPainterPath path) const
    {
        const QRectF box = boundsWithRotation(nullptr);
        const double width = strokeWidthF();
        const QRectF pathBox = path.boundingRect();
        path.translate(-pathBox.topLeft());
        const double pw = std::abs(pathBox.width()) < 0.001 ? 1 : pathBox.width();
        const double ph = std::abs(pathBox.height()) < 0.001 ? 1 : pathBox.height();
        const double sign = box.height() > 0 ? 1 : -1;
        path = QTransform::fromScale((box.width() - width) / pw, (box.height() - width * sign) / ph).map(path);
        path.translate(box.topLeft());
        return path;
    }

    // The one opacity the stroke and interior colours share (CA): the first of them whose alpha
    // lies strictly between 0 and 1, else 1. The look is faded by it as one group.
    double sharedAlpha() const
    {
        const QColor stroke = JXFolivoImprint::color();
        if (partialAlpha(stroke))
            return stroke.alphaF();
        return partialAlpha(m_fillColor) ? m_fillColor.alphaF() : 1.0;
    }

    // `color` as its part is drawn inside the faded group: opaque, or none when it is none or
    // fully clear.
    static QColor opaquePart(QColor color)
    {
        if (!color.isValid() || color.alphaF() <= 0)
            return QColor();
        color.setAlphaF(1.0f);
        return color;
    }

    QColor m_fillColor;

private:
    static bool partialAlpha(const QColor &color) { return color.isValid() && color.alphaF() != 1.0 && color.alphaF() != 0.0; }

    static QColor withAlpha(QColor color, double alpha)
    {
        color.setAlphaF(float(alpha));
        return color;
    }
};
