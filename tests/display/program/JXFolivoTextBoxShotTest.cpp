// A text box made as a user makes one: the Text Box tool, a click on the page, words typed key
// by key with the event loop turning between keys, then saved. The box grows with its text, so
// every word it holds shows on its one line, in the saved file as in the window.
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each word pdftotext finds in `path`, with its box (y down from the page's top).
QMap<QString, QRectF> wordBoxes(const QString &path)
{
    QMap<QString, QRectF> boxes;
    const ToolResult words = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    EXPECT_EQ(words.exitCode, 0) << words.err.toStdString();
    static const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                                                        "yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (const QRegularExpressionMatch &match : word.globalMatch(words.out))
        boxes.insert(match.captured(5), QRectF(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
                                               QPointF(match.captured(3).toDouble(), match.captured(4).toDouble())));
    return boxes;
}

} // namespace

// Phrases whose width lies within a hair of what the box grows to: the last word must not wrap
// onto a line the box does not show.
TEST(JXFolivoTextBoxShotTest, ATextBoxTypedKeyByKeyShowsEveryWordOnItsLine)
{
    const QStringList phrases{QStringLiteral("Quick note here"), QStringLiteral("Ada wrote here"),
                              QStringLiteral("Sign and date here")};
    for (const QString &phrase : phrases) {
        SCOPED_TRACE(phrase.toStdString());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("blank.pdf"));
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(PdfBuilder::withPages(1).build());
        }
        const QString saved = dir.filePath(QStringLiteral("typed.pdf"));
        const ToolResult shot = runTool(FOLIVO_SHOT, {file, QStringLiteral("zoom=1"), QStringLiteral("tool=2,20"),
                                                      QStringLiteral("click=100,600"), QStringLiteral("type=") + phrase,
                                                      QStringLiteral("save=") + saved, QStringLiteral("-o"),
                                                      dir.filePath(QStringLiteral("shots"))});
        ASSERT_EQ(shot.exitCode, 0) << shot.err.toStdString();
        const QMap<QString, QRectF> boxes = wordBoxes(saved);
        const QStringList words = phrase.split(u' ');
        ASSERT_TRUE(boxes.contains(words.first()));
        const QRectF first = boxes.value(words.first());
        for (const QString &word : words) {
            ASSERT_TRUE(boxes.contains(word)) << word.toStdString();
            EXPECT_NEAR(boxes.value(word).top(), first.top(), 0.5) << word.toStdString() << " is on the first line";
        }
    }
}
