#pragma once
// A highlighter stroke, kept in the lowest layer of its page (-1) under the other imprints. A
// stored highlight without paths draws the rectangle of its bounds. It keeps its points as
// drawn and shows no selection outline of its own. Threads: the main thread.
#include "JXFolivoStrokeImprint.h"

class JXFolivoHighlightImprint : public JXFolivoStrokeImprint {
public:
    QString className() const override { return QStringLiteral("JXFolivoHighlightImprint"); }
    QString description() const override;
    int layer() const override { return -1; }
    void normalizeRectangle() override { }
    void drawSelectionOutlineWithColor(QPainter &, const QColor &, float) override { }
    QVariantMap saveDictionary() override;

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override { return std::make_shared<JXFolivoHighlightImprint>(); }
    JXBezierPathArray pathsWithoutStoredPath() override;
};
