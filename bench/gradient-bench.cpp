// Times what the colour controls redraw on every move of a gradient marker:
//   gradient-bench [RUNS]   a 16-stop ramp painted on a 400 x 16 pt bar, and a 40 x 40 pt fill
//                           well painted with its gradient and the shadow pass (blur 5, offset
//                           0), both into images at device-pixel ratio 2; and the shadow's blur
//                           at radius 10 on a 1,000 x 1,000 alpha image. Prints, in
//                           milliseconds, the median and the worst of RUNS runs (51 unless given).
//   gradient-bench --sheet OUT.png   draws, for a person to look at, a shape with each kind of
//                           fill, each line style, and a shadow at scales 1 and 2, and times
//                           nothing.
#include "BenchTiming.h"
#include "JXBezierPath.h"
#include "JXBezierPathAttributeExtensions.h"
#include "JXColorRamp.h"
#include "JXFillColor.h"
#include "JXShadowPainter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

void report(const char *name, int runs, const std::function<void()> &work)
{
    work(); // the first run pays for Qt's one-time set-up
    bench::report(name, runs, work);
}

// The ramp as it stands after the `move`th step of a drag of its eighth marker: every run
// paints a ramp not painted before, so no colour table Qt keeps from an earlier run serves it.
JXColorRamp sixteenStops(int move = 0)
{
    JXColorRamp ramp;
    for (int i = 0; i < 16; ++i) {
        const float at = i == 7 ? 0.3f + float(move % 200) * 0.001f : float(i) / 15;
        ramp.addColor(QColor::fromHsvF(float(i) / 16, 0.8f, 0.9f, i % 3 ? 1.0f : 0.6f), at);
    }
    return ramp;
}

QImage canvas(QSizeF points)
{
    QImage image((points * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    return image;
}

// Rows: the five fills (none, solid, axial at 0 and 45 degrees with a half-transparent stop,
// radial); the five line styles at width 3; then the axial and radial fills with a shadow
// falling down and right, blur 4 and distance 5, at scale 1 and at scale 2. Drawn at ratio 2.
bool writeSheet(const char *path)
{
    const JXColorRamp ramp = JXColorRamp().addColor(QColor(250, 220, 40), 0).addColor(QColor(40, 120, 230, 128), 0.5f).addColor(QColor(180, 20, 60), 1);
    const JXFillColor fills[] = {JXFillColor::fillColorNone(), JXFillColor(QColor(70, 160, 90)),
                                 JXFillColor::fillColorWithGradientAxial(ramp, {0, 0.5}, {1, 0.5}),
                                 JXFillColor::fillColorWithGradientAxial(ramp, {0, 1}, {1, 0}),
                                 JXFillColor::fillColorWithGradientRadial(ramp, {0.5, 0.5}, {1, 1})};
    QImage sheet = canvas({560, 330});
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto shape = [](QRectF box) {
        JXBezierPath path = JXBezierPath::bezierPathWithRoundRectInRect(box, 14);
        return path;
    };
    for (int i = 0; i < 5; ++i) {
        const QRectF box(20 + i * 108, 20, 90, 70);
        const JXBezierPath path = shape(box);
        fills[i].fillPath(painter, path, box, 0);
        QPen pen(Qt::black);
        JXBezierPathAttributeExtensions::setLinePattern(pen, 1, 1);
        painter.strokePath(path.painterPath(), pen);
    }
    for (int style = 1; style <= 5; ++style) {
        const QRectF box(20 + (style - 1) * 108, 120, 90, 70);
        const JXBezierPath path = shape(box);
        fills[1].fillPath(painter, path, box, 0);
        QPen pen(QColor(20, 20, 120));
        pen.setCapStyle(Qt::FlatCap);
        JXBezierPathAttributeExtensions::setLinePattern(pen, style, 3);
        painter.strokePath(path.painterPath(), pen);
    }
    const JXShadow shadow(QColor(0, 0, 0, 140), 135, 4, 5);
    int column = 0;
    for (const float scale : {1.0f, 2.0f})
        for (const int fill : {2, 4}) {
            const QRectF box(20 + column++ * 135, 225, 90, 70);
            JXShadowPainter(shadow, scale).fillPath(painter, fills[fill], shape(box), box, 0);
        }
    painter.end();
    return sheet.save(QString::fromLocal8Bit(path));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--sheet") == 0)
        return writeSheet(argv[2]) ? 0 : 1;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 51;

    const QRectF barRect(0, 0, 400, 16);
    const JXBezierPath bar = JXBezierPath::bezierPathWithRect(barRect);
    int move = 0;
    QImage barImage = canvas(barRect.size());
    report("16-stop bar 400 x 16 pt at ratio 2", runs, [&] {
        barImage.fill(Qt::transparent);
        QPainter painter(&barImage);
        const JXFillColor barFill = JXFillColor::fillColorWithGradientAxial(sixteenStops(++move), {0, 0.5}, {1, 0.5});
        barFill.fillPath(painter, bar, barRect, 0);
    });

    const QRectF wellRect(0, 0, 40, 40);
    const QRectF swatch = wellRect.adjusted(5, 5, -5, -5);
    const JXBezierPath well = JXBezierPath::bezierPathWithRect(swatch);
    const JXShadowPainter shadow(JXShadow(QColor(0, 0, 0, 170), 90, 5, 0), 2);
    QImage wellImage = canvas(wellRect.size());
    report("fill well 40 x 40 pt with shadow at ratio 2", runs, [&] {
        wellImage.fill(Qt::white);
        QPainter painter(&wellImage);
        painter.setRenderHint(QPainter::Antialiasing);
        const JXFillColor wellFill = JXFillColor::fillColorWithGradientAxial(sixteenStops(++move), {0, 1}, {1, 0});
        shadow.fillPath(painter, wellFill, well, swatch, 0);
    });

    QImage alpha(1000, 1000, QImage::Format_Alpha8);
    report("blur at radius 10 on 1000 x 1000", runs, [&] {
        alpha.fill(0);
        for (int y = 300; y < 700; ++y)
            std::fill_n(alpha.scanLine(y) + 300, 400, uchar(255));
        JXShadowPainter::blurAlpha(alpha, 10);
    });
    return 0;
}
