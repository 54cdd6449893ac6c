/*
 * Checks the dialogs around sending a form: the questions before it, the status sheet during it,
 * the HTML reply after it and the jump to a page. The fixture shows one window, ties the document
 * to it and collects dialogs from the presenter's signal, so a question test calls the presenter,
 * takes the newest dialog from the list, clicks its real button and reads the code the callback
 * got. The last two tests do without the fixture: one scrolls a document view, the other runs a
 * separate program against a loopback server and keeps its pictures.
 */
#include "JXFolivoSubmitDialogs.h"

#include "JXDisplayTestSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoLinkOpener.h"
#include "JXFolivoPrompter.h"
#include "support/LoopbackHTTPServer.h"
#include "support/PdfBuilder.h"
#include "ShotsFolder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The search is recursive, so labels nested in inner containers count too. text() gives the source
// string, not the rendered one, so markup in a label is compared character by character.
QStringList labelTexts(QWidget &dialog)
{
    QStringList texts;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

// A button's text includes its mnemonic marker, so "&Cancel" has to lose the & before it can equal
// "Cancel"; only the returned copy is changed. The result is null when no title matches.
QAbstractButton *buttonTitled(QWidget &dialog, const QString &title)
{
    for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
        if (button->text().remove(u'&') == title)
            return button;
    return nullptr;
}

// Records what would be opened instead of opening it, so no outside program starts during a test.
// Every confirmation is answered with no.
class SubmitRecordingOpener : public JXFolivoLinkOpener {
public:
    QList<QUrl> opened;
    QStringList here;
    void openURL(const QUrl &url) override { opened.append(url); }
    void openDocumentHere(const QString &path) override { here.append(path); }
    void revealInFileManager(const QString &) override { }
    bool confirm(const QString &) override { return false; }
};

class JXFolivoSubmitDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(700, 500);
        window.show();
        // A fatal failure here makes gtest skip the test body, so no sheet is ever tried over a
        // window that did not appear.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        document.setWindow(&window);
        QObject::connect(&presenter, &JXFolivoDialogSubmitPresenter::dialogShown,
                         [this](QDialog *dialog) { shown.append(dialog); });
    }

    // Members are destroyed in reverse order, so the window the document was given outlives both
    // the document and the presenter.
    QMainWindow window;
    JXFolivoDocument document;
    JXFolivoDialogSubmitPresenter presenter;
    // QPointer turns null when its dialog is deleted, so an entry can be tested after the dialog
    // has gone.
    QList<QPointer<QDialog>> shown;
};

TEST_F(JXFolivoSubmitDialogsTest, QuestionsAreWindowModalShowTheirTextsLiterallyAndAnswerByButton)
{
    struct Row {
        const char *button;
        int answer;
    };
    const Row rows[] = {{"Submit", JXFolivoSubmitPresenter::Submit},
                        {"Always Allow This URL", JXFolivoSubmitPresenter::Alternate},
                        {"Cancel", JXFolivoSubmitPresenter::Cancel}};
    // Each odd piece would show a different mistake: the tags vanish if a label renders rich text,
    // and %1 or %@ change if the URL is used as a format string.
    const QString url = QStringLiteral("https://example.org/<b>bold</b>?q=%1&x=%@");
    for (const Row &row : rows) {
        // -1 stands for "no callback yet" and is set anew for each row, so an answer cannot carry
        // over from the previous one.
        int answer = -1;
        presenter.askSubmitURL(document, url, [&](int code) { answer = code; });
        ASSERT_FALSE(shown.isEmpty());
        // Taking the entry out empties the list again, so the next round's check proves that a new
        // dialog was shown.
        QPointer<QDialog> box = shown.takeLast();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->parentWidget(), &window);
        const QStringList texts = labelTexts(*box);
        EXPECT_TRUE(texts.contains(QStringLiteral("Submit Form Data via Internet"))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("FolivoPro will submit data from this form via the Internet to this URL:\n\n")
                                   + url + QStringLiteral("\n")))
            << texts.join('|').toStdString();
        // Finding the URL in text() is not enough, since a rich text label returns the same
        // source; the format decides whether the tags are seen as typed.
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text().contains(url)) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
            }
        }
        EXPECT_EQ(answer, -1); // nothing is answered before the user does
        QAbstractButton *button = buttonTitled(*box, QString::fromUtf8(row.button));
        ASSERT_TRUE(button);
        button->click();
        EXPECT_EQ(answer, row.answer);
        QApplication::processEvents();
    }

    int answer = -1;
    presenter.askRequiredFields(document, QStringLiteral("must"), [&](int code) { answer = code; });
    ASSERT_FALSE(shown.isEmpty());
    QPointer<QDialog> box = shown.takeLast();
    EXPECT_TRUE(labelTexts(*box).contains(QStringLiteral("The first field not filled is named: must")));
    buttonTitled(*box, QStringLiteral("Go to Page"))->click();
    // The same Alternate code means "always allow" in the URL question and "go to page" here, so a
    // caller must know which question it asked.
    EXPECT_EQ(answer, JXFolivoSubmitPresenter::Alternate);
}

TEST_F(JXFolivoSubmitDialogsTest, TheStatusSheetCancelsOnceAndEndsWithoutCancelling)
{
    int cancelled = 0;
    presenter.beginStatus(document, QStringLiteral("https://example.org/<i>form</i>"), [&] { ++cancelled; });
    QPointer<JXSubmitStatusSheet> sheet = presenter.statusSheet(document);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(labelTexts(*sheet).contains(QStringLiteral("https://example.org/<i>form</i>")));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    buttonTitled(*sheet, QStringLiteral("Cancel"))->click();
    EXPECT_EQ(cancelled, 1);

    // The second status shares the counter, already at 1 from the click above. Ending it must
    // leave the count at 1, which shows that endStatus does not run the cancel callback.
    presenter.beginStatus(document, QString(), [&] { ++cancelled; });
    sheet = presenter.statusSheet(document);
    ASSERT_TRUE(sheet);
    presenter.endStatus(document);
    EXPECT_FALSE(presenter.statusSheet(document));
    QApplication::processEvents();
    // processEvents does not reliably deliver deferred deletes outside a running event loop, so
    // they are sent explicitly; otherwise the sheet could still exist at the check below.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(cancelled, 1);
}

TEST_F(JXFolivoSubmitDialogsTest, AnHtmlReplyLoadsNothingAndItsLinksGoThroughTheOpener)
{
    auto opener = std::make_shared<SubmitRecordingOpener>();
    // install returns the opener it replaces, which is put back at the end so that later tests do
    // not record into this one.
    auto previous = JXFolivoLinkOpener::install(opener);
    presenter.showHTML(document,
                       QStringLiteral("<h1>Thanks</h1><img src=\"file:///etc/hostname\"><img src=\"http://127.0.0.1:9/x.png\">"
                                      "<script>document.write('ran')</script><a href=\"https://example.org/next\">next</a>"),
                       QUrl(QStringLiteral("https://example.org/form")));
    QPointer<QDialog> panel = presenter.htmlPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    auto *browser = panel->findChild<JXSubmitReplyBrowser *>();
    ASSERT_TRUE(browser);
    // A lower bound, one for each image, so a browser that asks for the same image again still
    // passes.
    EXPECT_GE(browser->refusedResources(), 2);
    EXPECT_FALSE(browser->openLinks());
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Thanks")));
    EXPECT_FALSE(browser->toPlainText().contains(QStringLiteral("ran")));
    // Emitting the signal stands in for a click without needing the link's position. The web link
    // passes, the file link is dropped, and the relative one is resolved against the reply's
    // address: receipt?id=7 replaces the last path segment, form. Comparing whole lists checks the
    // order and the absence of the file link at once.
    emit browser->anchorClicked(QUrl(QStringLiteral("https://example.org/next")));
    emit browser->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    emit browser->anchorClicked(QUrl(QStringLiteral("receipt?id=7")));
    EXPECT_EQ(opener->opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/next")),
                                           QUrl(QStringLiteral("https://example.org/receipt?id=7"))}));
    JXFolivoLinkOpener::install(previous);
    panel->close();
}

TEST(JXFolivoSubmitGoToPageTest, GoToPageScrollsTheDocumentViewOfTheWindow)
{
    resetViewDefaults();
    auto document = documentWithImprints(3, {});
    auto view = showAtZoomOne(document, QSize(600, 500));
    document->setWindow(view.get());
    JXFolivoDocDisplay &display = *view->docDisplay();
    const long before = display.nearestVisiblePage();
    JXFolivoDialogSubmitPresenter presenter;
    presenter.goToPage(*document, 2);
    QApplication::processEvents();
    EXPECT_EQ(display.nearestVisiblePage(), 2) << "from " << before;
    // Going back from 2 to 1 shows that the jump works in both directions, not only further down.
    presenter.goToPage(*document, 1);
    QApplication::processEvents();
    EXPECT_EQ(display.nearestVisiblePage(), 1);
}

// The program itself: a form whose submit button posts to a server that never answers. The
// press brings the confirmation, Submit brings the status sheet, which stays up.
TEST(JXFolivoSubmitShotTest, TheConfirmationAndTheStatusSheetShowOverTheWindow)
{
    // The handler returns without writing a reply, so the submission stays pending and the status
    // sheet has no result to end on.
    LoopbackHTTPServer silent([](QTcpSocket &, const LoopbackRequest &) {});
    QTemporaryDir dir;
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 400 300]");
    // Objects 1 and 3 are written out here so that the catalog can carry the form and the page its
    // annotations; both still refer to object 2, the page tree, which withPages supplies.
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R] /DR << /Font << /Helv 40 0 R >> >> >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Annots [10 0 R 11 0 R] >>");
    // Wraps drawing operators as a form XObject. Length is taken from the content itself and
    // leaves out the line break before endstream, so editing the content keeps the stream valid.
    auto look = [](const QByteArray &box, const QByteArray &content) {
        return "<< /Type /XObject /Subtype /Form /BBox [" + box + "] /Resources << /Font << /Helv 40 0 R >> >> /Length "
               + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    };
    b.add(20, look("0 0 260 30", "0 G 0.5 0.5 259 29 re S BT /Helv 14 Tf 0 g 6 9 Td (Ada Lovelace) Tj ET"));
    b.add(21, look("0 0 120 40", "0.8 g 0 0 120 40 re f 0 G 0.5 0.5 119 39 re S BT /Helv 16 Tf 0 g 38 14 Td (Send) Tj ET"));
    // The rectangle is 300 - 40 = 260 wide and 250 - 220 = 30 high, the same as the box of object
    // 20, so the appearance is drawn unscaled. The button's 120 by 40 matches object 21 likewise;
    // change them together.
    b.add(10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada Lovelace) /DA (/Helv 14 Tf 0 g) /P 3 0 R"
              " /Rect [40 220 300 250] /AP << /N 20 0 R >> >>");
    b.add(11, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (send) /P 3 0 R /Rect [40 120 160 160]"
              " /AP << /N 21 0 R >> /MK << /BG [0.8 0.8 0.8] /CA (Send) >> /A << /S /SubmitForm /F << /FS /URL /F ("
                  + silent.url("/form") + ") >> /Flags 4 >> >>");
    b.add(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const QString file = dir.filePath(QStringLiteral("form.pdf"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(b.build());
    // Closing flushes the file, which the separate program must be able to read in full.
    out.close();
    const QString shots = dir.filePath(QStringLiteral("shots"));
    const ToolResult shot = runTool(FOLIVO_SHOT, {file, QStringLiteral("field=send,1"),
                                                                  QStringLiteral("sheet=Submit"), QStringLiteral("-o"), shots});
    ASSERT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    // The request reached the server while the sheet was up.
    EXPECT_TRUE(waitLoopUntil([&] { return !silent.requests().empty(); }, 2000));
    for (const char *name : {"step-1.png", "step-2.png"}) {
        const QImage image(QDir(shots).filePath(QString::fromLatin1(name)));
        EXPECT_FALSE(image.isNull()) << name;
        // QFile::copy refuses to overwrite, so a picture left by an earlier run is removed first.
        // The copy is needed because the temporary folder is deleted with the test.
        QFile::remove(QDir(shotsDir()).filePath(QStringLiteral("submit-") + QString::fromLatin1(name)));
        QFile::copy(QDir(shots).filePath(QString::fromLatin1(name)),
                    QDir(shotsDir()).filePath(QStringLiteral("submit-") + QString::fromLatin1(name)));
    }
    EXPECT_FALSE(shot.err.contains("dismissed")) << shot.err.toStdString();
}

} // namespace
