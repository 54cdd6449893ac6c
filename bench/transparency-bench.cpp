// One tolerance step of the transparency sheet on a 4,000 × 3,000 picture (a fresh RGBA copy of
// the working picture and one pass clearing the pixels near the picked colour), against a plain
// copy of the same 48 MB of RGBA bytes. Writes the picture to DIR/in.png when a folder is given,
// for the ImageMagick run beside it (bench/transparency-vs-convert.sh).
//
//   transparency-bench [RUNS] [DIR]
#include "BenchTiming.h"
#include "JXTransparencyRules.h"
#include "KVImageRep.h"

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    // White paper with a red block and a grey gradient: a third of it near white.
    QImage image(4000, 3000, QImage::Format_RGB888);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.fillRect(QRect(1000, 800, 2000, 1400), Qt::red);
        QLinearGradient ramp(0, 2400, 4000, 2400);
        ramp.setColorAt(0, Qt::black);
        ramp.setColorAt(1, Qt::white);
        painter.fillRect(QRect(0, 2400, 4000, 600), ramp);
    }
    if (argc > 2)
        image.save(QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("in.png")));

    JXTransparencyRules rules;
    rules.setImageRep(std::make_shared<const KVImageRep>(KVBitmap::fromQImage(image)));
    rules.setTolerance(0.05f);
    rules.pickAt(QPointF(10, 10));
    const QByteArray bytes = rules.shownBitmap().bits();
    std::printf("picture %d x %d, %lld RGBA bytes\n", image.width(), image.height(), (long long)bytes.size());

    float tolerance = 0.05f;
    bench::report("tolerance step (copy + one pass)", runs, [&] {
        tolerance = tolerance == 0.05f ? 0.06f : 0.05f;
        rules.setTolerance(tolerance);
    });
    QByteArray copy;
    bench::report("plain copy of the RGBA bytes", runs, [&] {
        copy = QByteArray(bytes.size(), Qt::Uninitialized);
        std::memcpy(copy.data(), bytes.constData(), size_t(bytes.size()));
    });
    return copy.size() == bytes.size() ? 0 : 1;
}
