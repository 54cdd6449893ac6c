#pragma once
// A freehand stroke: a stroke imprint whose drawn polyline can be smoothed into curves when
// the drag ends. It stores what a stroke stores and nothing of its own, so a saved scribble
// reads back as a plain stroke imprint. Threads: the main thread.
#include "JXFolivoStrokeImprint.h"

class JXFolivoScribbleImprint : public JXFolivoStrokeImprint {
public:
    QString className() const override { return QStringLiteral("JXFolivoScribbleImprint"); }
    QString description() const override;
    // Replaces the paths by the first one smoothed (JXCurveFitting::smoothPath).
    void smoothPath();

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override { return std::make_shared<JXFolivoScribbleImprint>(); }
};
