// A text link opens the link of its first character on the release of a click over it.
#include "KVTextLink.h"

#include <QDesktopServices>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

// What the desktop was asked to open: a text browser's setSource() slot records the address (it
// loads nothing from the network).
struct TextLinkOpened {
    QTextBrowser browser;
    QList<QUrl> opened;
    QMetaObject::Connection watch = QObject::connect(&browser, &QTextBrowser::sourceChanged, [this](const QUrl &url) { opened << url; });
    QList<QUrl> urls() const { return opened; }
    void clear() { opened.clear(); }
};

TEST(KVTextLinkTest, AClickOpensTheLinkOfTheFirstCharacterOnly)
{
    TextLinkOpened opened;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened.browser, "setSource");
    struct Case {
        const char *text;
        const char *opens;
    };
    const Case cases[] = {{"<a href=\"https://www.quorvane.com/videos\">Videos</a> and more", "https://www.quorvane.com/videos"},
                          {"More <a href=\"https://www.quorvane.com/other\">here</a>", ""},
                          {"https://www.quorvane.com/plain", ""}};
    for (const Case &each : cases) {
        SCOPED_TRACE(each.text);
        opened.clear();
        KVTextLink field(QString::fromUtf8(each.text));
        field.resize(300, 30);
        field.show();
        QTest::mousePress(&field, Qt::LeftButton, {}, QPoint(5, 10));
        EXPECT_TRUE(opened.urls().isEmpty());
        QTest::mouseRelease(&field, Qt::LeftButton, {}, QPoint(5, 10));
        EXPECT_EQ(opened.urls(), *each.opens ? QList<QUrl>{QUrl(QString::fromUtf8(each.opens))} : QList<QUrl>{});
    }
    // A release outside the field, after the press inside, opens nothing.
    opened.clear();
    KVTextLink field(QStringLiteral("<a href=\"https://www.quorvane.com/videos\">Videos</a>"));
    field.resize(300, 30);
    field.show();
    QTest::mousePress(&field, Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseRelease(&field, Qt::LeftButton, {}, QPoint(500, 10));
    EXPECT_TRUE(opened.urls().isEmpty());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

} // namespace
