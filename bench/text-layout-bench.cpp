// Times laying out a text of 50, 200 and 1,000 lines in a text view on baselines (paths, the
// container's questions, the baseline walk) against a plain QTextLayout of the same paragraphs,
// fonts and width, and prints the times and their ratio. Layout only; nothing is drawn.
//
// Usage: text-layout-bench [repeats]   (offscreen unless QT_QPA_PLATFORM says otherwise)
#include "JXLayoutManager.h"
#include "JXTextView.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kWidth = 300;

// Paragraphs of two lines each at kWidth, in two sizes, so that line heights vary.
void fill(QTextDocument &text, int lines)
{
    QTextCursor cursor(&text);
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog while the office "
                                         "clerk counts the baselines of the page twice");
    for (int i = 0; i < lines / 2; ++i) {
        QTextCharFormat format;
        format.setFontFamilies(QStringList{QStringLiteral("Helvetica")});
        format.setFontPointSize(i % 3 == 0 ? 14 : 12);
        if (i > 0)
            cursor.insertText(QStringLiteral("\n"), format);
        cursor.insertText(words, format);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int plainLayout(QTextDocument &text)
{
    int lines = 0;
    double top = 0;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        std::unique_ptr<QTextLayout> layout = JXLayoutManager::makeBlockLayout(block);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(kWidth);
            line.setPosition(QPointF(0, top));
            top += line.height();
            ++lines;
        }
        layout->endLayout();
    }
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf("%8s %8s %12s %12s %7s\n", "lines", "laid", "view ms", "plain ms", "ratio");
    for (int lines : {50, 200, 1000}) {
        QTextDocument text;
        fill(text, lines);
        std::vector<double> viewTimes;
        std::vector<double> plainTimes;
        size_t laid = 0;
        for (int r = 0; r < repeats; ++r) {
            QElapsedTimer timer;
            timer.start();
            JXTextView view(QRectF(0, 0, kWidth, 100000), &text);
            view.performLayoutForDrawRect(view.bounds());
            laid = view.layoutManager().lineFragments().size();
            viewTimes.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            plainLayout(text);
            plainTimes.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double view = median(viewTimes);
        const double plain = median(plainTimes);
        std::printf("%8d %8zu %12.2f %12.2f %7.2f\n", lines, laid, view, plain, view / plain);
    }
    return 0;
}
