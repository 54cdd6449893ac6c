// Selecting page text in a shown view through the mouse as the platform sends it: double and
// triple clicks, drags across columns and pages, Alt for a rectangle, Shift to grow, and what
// Copy puts on the clipboard, checked against pdftotext's words. Links under a click go to a
// recording opener; form fields under a press take it; Select All over many pages prepares only
// what shows and copies the rest off the main thread.
#include "JXDisplayTestSupport.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoLinkOpener.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextSelection.h"
#include "KVLocalizedStrings.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"
#include "document/JXDocumentTestSupport.h"
#include "document/JXTextSelectionFixtures.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using Selection = JXFolivoTextSelection;
using namespace textfixtures;

// The mouse as the platform drives it, at page points of a given page, with timestamps that
// part one gesture from the next (a click long after another is no double click).
class Pointer {
public:
    explicit Pointer(JXFolivoDocDisplay &display) : m_display(display) { }
    // Uses the layout and scroll position of the moment, so a widget point kept across a zoom,
    // scroll or change of mode is out of date and has to be asked for again.
    QPointF at(long page, QPointF point) const
    {
        return m_display.framing().pageToWidgetTransform(page, m_display.canvasOrigin()).map(point);
    }
    // Takes widget points directly, for drags that leave the page or the window.
    void sendAtWidget(QEvent::Type type, QPointF widget, Qt::KeyboardModifiers modifiers = {})
    {
        const bool up = type == QEvent::MouseButtonRelease;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, widget, m_display.mapToGlobal(widget), button, up ? Qt::NoButton : Qt::LeftButton, modifiers);
        // Events of one gesture are 30 ms apart, close enough to count as a double or triple
        // click. From 100000 a click() sends its press at 110030 and its release at 110060.
        event.setTimestamp(m_clock += 30);
        QApplication::sendEvent(&m_display, &event);
    }
    void send(QEvent::Type type, long page, QPointF point, Qt::KeyboardModifiers modifiers = {})
    {
        sendAtWidget(type, at(page, point), modifiers);
    }
    void click(long page, QPointF point, Qt::KeyboardModifiers modifiers = {})
    {
        // The pause comes first, so a click starts a gesture of its own even when the one before
        // was on the same spot.
        pause();
        send(QEvent::MouseButtonPress, page, point, modifiers);
        send(QEvent::MouseButtonRelease, page, point, modifiers);
    }
    // Press, release, double click, release: a window system's double click.
    void doubleClick(long page, QPointF point, bool release = true)
    {
        click(page, point);
        send(QEvent::MouseButtonDblClick, page, point);
        if (release)
            send(QEvent::MouseButtonRelease, page, point);
    }
    void tripleClick(long page, QPointF point)
    {
        doubleClick(page, point);
        // A window system reports the third press as an ordinary one. It follows without a pause,
        // because its nearness in time is what makes it a triple click.
        send(QEvent::MouseButtonPress, page, point);
        send(QEvent::MouseButtonRelease, page, point);
    }
    // Moves in steps from the press point to `to` (on page `toPage`), then the release there.
    void dragTo(long fromPage, QPointF from, long toPage, QPointF to, Qt::KeyboardModifiers modifiers = {})
    {
        // Both ends become widget points once, before the first move. The steps are thus even on
        // the screen and may cross the gap between pages, but they do not follow a view that
        // scrolls during the drag.
        const QPointF a = at(fromPage, from), b = at(toPage, to);
        for (int i = 1; i <= 6; ++i)
            sendAtWidget(QEvent::MouseMove, a + (b - a) * (i / 6.0), modifiers);
        sendAtWidget(QEvent::MouseButtonRelease, b, modifiers);
    }
    // Ten seconds, far more than a double-click interval.
    void pause() { m_clock += 10000; }

private:
    JXFolivoDocDisplay &m_display;
    std::uint64_t m_clock = 100000;
};

// A link opener that only records.
class SelectionRecordingOpener : public JXFolivoLinkOpener {
public:
    // Addresses and paths go into one list in the order they arrive, and no browser or file
    // manager is started by the tests.
    void openURL(const QUrl &url) override { opened << url.toString(); }
    void openDocumentHere(const QString &path) override { opened << path; }
    void revealInFileManager(const QString &path) override { opened << path; }
    // Refuses whatever is asked, so nothing that needs a yes goes ahead.
    bool confirm(const QString &) override { return false; }
    QStringList opened;
};

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

class JXFolivoDocTextSelectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetViewDefaults();
        // The clipboard belongs to the whole process; text left by an earlier test could otherwise
        // make a failing copy look right.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override { resetViewDefaults(); }

    std::shared_ptr<JXFolivoDocument> open(const QString &path)
    {
        auto document = std::make_shared<JXFolivoDocument>();
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        // The document comes back even when reading failed, so callers check the page count where
        // it matters.
        EXPECT_TRUE(document->readFromFile(path, JXFolivoDocument::pdfTypeName())) << path.toStdString();
        return document;
    }
    std::shared_ptr<JXFolivoDocument> openData(const QByteArray &data)
    {
        auto document = std::make_shared<JXFolivoDocument>();
        EXPECT_TRUE(document->readFromData(data, JXFolivoDocument::pdfTypeName()));
        return document;
    }
    // Shown with the text-select tool.
    std::unique_ptr<JXFolivoDocScrollingView> showForText(const std::shared_ptr<JXFolivoDocument> &document,
                                                          QSize size = {900, 1000})
    {
        auto view = showAtZoomOne(document, size);
        // Checked at once, since the mouse tests depend on this tool: under another one the same
        // presses would do something else.
        view->docDisplay()->setPaletteItemFillsFormAndSelectsText();
        EXPECT_TRUE(view->docDisplay()->paletteItemFillsFormAndSelectsText());
        return view;
    }
    // Reads the selection itself rather than the clipboard, so a failure here points at selecting
    // and not at copying.
    static QString selected(const JXFolivoDocDisplay &display) { return display.pageTextSelection().selectedText().text; }

    KVPDFServices::Installer m_services{imagerServices()};
};

// ---- Two columns set by the office suite ------------------------------------------------------

class JXFolivoDocTextSelectionTwoColumns : public JXFolivoDocTextSelectionTest {
protected:
    void SetUp() override
    {
        // The base part has to run first, for the defaults and the clipboard. An ASSERT that fails
        // in SetUp keeps gtest from running the test body, so the tests below may rely on the
        // words and the view.
        JXFolivoDocTextSelectionTest::SetUp();
        path = testDataDir() + QStringLiteral("/textsel/two-columns.pdf");
        document = open(path);
        ASSERT_EQ(document->pageCount(), 1u);
        words = peerWords(path, 1, document->pages()[0]->bounds().height());
        ASSERT_GT(words.size(), 300u);
        view = showForText(document);
    }
    JXFolivoDocDisplay &display() { return *view->docDisplay(); }

    QString path;
    std::shared_ptr<JXFolivoDocument> document;
    std::vector<PeerWord> words;
    // Declared last and so destroyed first, while the fixture still holds the document it shows.
    std::unique_ptr<JXFolivoDocScrollingView> view;
};

TEST_F(JXFolivoDocTextSelectionTwoColumns, ADoubleClickSelectsTheWordUnderItAndATripleClickItsLine)
{
    Pointer pointer(display());
    int checked = 0;
    // Mismatches are gathered and reported in one message; a check per word would bury the pattern
    // under hundreds of failures.
    QStringList wrongWords, wrongLines;
    for (const PeerWord &word : words) {
        if (!lettersOnly(word.text))
            continue;
        pointer.doubleClick(0, word.box.center());
        if (normalised(selected(display())) != word.text)
            wrongWords << word.text + QStringLiteral(" -> ") + selected(display());
        ++checked;
    }
    // Makes sure the filter above has left enough words for the comparison to mean something.
    EXPECT_GT(checked, 300);
    EXPECT_TRUE(wrongWords.isEmpty()) << wrongWords.join(QStringLiteral(" | ")).toStdString();

    for (size_t k = 0; k < words.size(); ++k) {
        // A line starts where the line number differs from that of the word before; other words
        // are passed over, so a line is clicked once, on its first word.
        if (k > 0 && words[k - 1].line == words[k].line)
            continue;
        QStringList lineWords;
        // Takes the run of words that share the number, and their texts joined by single blanks
        // are what the triple click must give.
        for (size_t j = k; j < words.size() && words[j].line == words[k].line; ++j)
            lineWords << words[j].text;
        pointer.tripleClick(0, words[k].box.center());
        if (normalised(selected(display())) != lineWords.join(QLatin1Char(' ')))
            wrongLines << lineWords.join(QLatin1Char(' ')) + QStringLiteral(" -> ") + selected(display());
    }
    EXPECT_TRUE(wrongLines.isEmpty()) << wrongLines.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(JXFolivoDocTextSelectionTwoColumns, ADoubleClickRepaintsOnlyAroundTheWordsItSelectsAndDeselects)
{
    // Points into words, which must therefore not change while this list is in use.
    std::vector<const PeerWord *> longWords;
    for (const PeerWord &word : words)
        if (lettersOnly(word.text) && word.text.size() > 3)
            longWords.push_back(&word);
    ASSERT_GT(longWords.size(), 50u);
    const PeerWord *first = longWords[5], *second = longWords[40];
    Pointer pointer(display());
    pointer.doubleClick(0, first->box.center());
    // Lets the repaints of the first double click pass before the recorder is set.
    QCoreApplication::processEvents();

    std::vector<QRect> dirty;
    display().setDirtyRectRecorder([&dirty](const QRect &rect) { dirty.push_back(rect); });
    pointer.doubleClick(0, second->box.center());
    // Taken off again before the checks, so that later repaints no longer write to the local list.
    display().setDirtyRectRecorder({});
    ASSERT_EQ(normalised(selected(display())), second->text);
    ASSERT_FALSE(dirty.empty());
    // The old word goes, the new one comes: nothing else of the page is painted again.
    const auto around = [&](const PeerWord &word) { return display().widgetRectForPageRect(0, word.box).adjusted(-8, -8, 8, 8); };
    for (const QRect &rect : dirty)
        EXPECT_TRUE(around(*first).contains(QRectF(rect)) || around(*second).contains(QRectF(rect)))
            << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

TEST_F(JXFolivoDocTextSelectionTwoColumns, DragsAcrossTheColumnsCopyWhatThePeerReadsBetweenTheWords)
{
    // From the fifth word of the left column to a word down the right one, by words, both ways.
    const double middle = document->pages()[0]->bounds().width() / 2;
    // The end starts out as words.size(), meaning not found. The search begins in the second half
    // of the list, takes the first plain word right of the page's middle and goes 25 words
    // further.
    size_t from = 4, to = words.size();
    for (size_t k = words.size() / 2; k < words.size(); ++k)
        if (words[k].box.left() > middle && lettersOnly(words[k].text)) {
            to = k + 25;
            break;
        }
    // Catches both a search that found nothing and a target beyond the last word.
    ASSERT_LT(to, words.size());
    ASSERT_TRUE(lettersOnly(words[from].text) && lettersOnly(words[to].text));
    QStringList expected;
    // Both end words belong to the expected text, since a drag by words takes in the words at
    // either end.
    for (size_t k = from; k <= to; ++k)
        expected << words[k].text;

    Pointer pointer(display());
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "dragged backwards" : "dragged forwards");
        // Backwards swaps the word pressed and the word released on; the copied text must stay in
        // reading order either way.
        const QPointF a = words[backwards ? to : from].box.center(), b = words[backwards ? from : to].box.center();
        pointer.doubleClick(0, a, false);
        pointer.dragTo(0, a, 0, b);
        // Without this the second round could pass on the text copied in the first.
        QGuiApplication::clipboard()->clear();
        ASSERT_TRUE(display().copy(QStringLiteral("Copy")));
        EXPECT_EQ(normalised(clipboardText()), expected.join(QLatin1Char(' ')));
    }
}

TEST_F(JXFolivoDocTextSelectionTwoColumns, AnAltDragOverBothColumnsJoinsTheirLinesWithATab)
{
    const PeerWord &first = words.front();
    QStringList left, right;
    // Words whose centres differ by less than a point in height stand on one line, whichever
    // column they are in; the page's middle then parts left from right.
    for (const PeerWord &word : words)
        if (std::abs(word.box.center().y() - first.box.center().y()) < 1)
            (word.box.left() < document->pages()[0]->bounds().width() / 2 ? left : right) << word.text;
    ASSERT_FALSE(left.isEmpty());
    ASSERT_FALSE(right.isEmpty());

    Pointer pointer(display());
    const double y = first.box.center().y();
    pointer.pause();
    pointer.send(QEvent::MouseButtonPress, 0, QPointF(20, y + 2), Qt::AltModifier);
    // The rectangle runs from x 20 to 580 but is 4 points high, from y + 2 to y - 2, so it crosses
    // the first line and stays clear of its neighbours.
    pointer.dragTo(0, QPointF(20, y + 2), 0, QPointF(580, y - 2), Qt::AltModifier);
    ASSERT_EQ(display().pageTextSelection().rectSelection().pageNo, 0);
    ASSERT_TRUE(display().copy(QStringLiteral("Copy")));
    EXPECT_EQ(clipboardText().trimmed(), left.join(QLatin1Char(' ')) + QLatin1Char('\t') + right.join(QLatin1Char(' ')));

    // A plain click drops the rectangle; another tool drops any selection.
    pointer.doubleClick(0, words[10].box.center());
    // A page number of -1 means that there is no rectangle.
    EXPECT_EQ(display().pageTextSelection().rectSelection().pageNo, -1);
    ASSERT_TRUE(display().hasTextSelection());
    display().setPaletteItemSelects();
    EXPECT_FALSE(display().pageTextSelection().hasTextSelection());
}

// ---- A page of text, then a scan ---------------------------------------------------------------

class JXFolivoDocTextSelectionScanLast : public JXFolivoDocTextSelectionTest {
protected:
    void SetUp() override
    {
        JXFolivoDocTextSelectionTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("t.pdf"));
        const QString corpus = corpusDir();
        // Takes page 1 of the first file and, with no range given, the whole of the second. The
        // page count asserted below shows that the latter has one page.
        const ToolResult made =
            runTool(QStringLiteral("qpdf"),
                    {QStringLiteral("--empty"), QStringLiteral("--pages"), corpus + QStringLiteral("/pdfjs/tracemonkey.pdf"),
                     QStringLiteral("1"), corpus + QStringLiteral("/pdfjs/cmykjpeg.pdf"), QStringLiteral("--"), path});
        ASSERT_EQ(made.exitCode, 0) << made.err.constData();
        document = open(path);
        ASSERT_EQ(document->pageCount(), 2u);
    }
    // Declared before the document, so the folder is removed after the document has been let go.
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<JXFolivoDocument> document;
};

TEST_F(JXFolivoDocTextSelectionScanLast, SelectAllCopiesTheTextPageAndGesturesFromTheScanSelect)
{
    auto view = showForText(document);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.selectAll();
    const QString pageText = document->pages()[0]->pdfPage()->pageString();
    ASSERT_GT(pageText.size(), 1000);
    ASSERT_TRUE(display.hasTextSelection());
    // The second page has no text, so what is copied must equal the first page's text alone.
    ASSERT_TRUE(display.copy(QStringLiteral("Copy")));
    EXPECT_EQ(normalised(clipboardText()), normalised(pageText));

    // Both pages in sight. A plain press on the scan, where no text lies, is the select tool's;
    // a Shift press there grows the selection onto the scan, which adds no text, and a Shift
    // click on a word of page 1 then moves the start to it.
    display.continuousScrolling(nullptr);
    ASSERT_TRUE(display.continuousScrolling());
    display.setZoom(0.5);
    display.gotoPageNo(0);
    // The points below are worked out from the layout, so they are taken once the change of mode
    // and zoom has been drawn.
    ASSERT_TRUE(QTest::qWaitFor([&display] { return !display.redrawPending(); }, 3000));
    const std::vector<PeerWord> words = peerWords(path, 1, document->pages()[0]->bounds().height());
    ASSERT_GT(words.size(), 100u);
    const PeerWord &word = words[60];
    ASSERT_TRUE(lettersOnly(word.text)) << word.text.toStdString();
    const QPointF onScan = document->pages()[1]->bounds().center();
    Pointer pointer(display);
    // Half size should bring both pages into the window; if it did not, the clicks below would
    // land outside the view.
    ASSERT_TRUE(display.rect().contains(pointer.at(1, onScan).toPoint()));
    ASSERT_TRUE(display.rect().contains(pointer.at(0, word.box.center()).toPoint()));

    pointer.click(1, onScan, Qt::ShiftModifier);
    EXPECT_TRUE(display.paletteItemFillsFormAndSelectsText());
    // The fields are start page, start character, end page and end character. The end moves to
    // page 1 at character 0, and as that page has no characters the copy stays the same.
    EXPECT_EQ(display.pageTextSelection().charSelection(), (Selection::CharSelection{0, 0, 1, 0}));
    ASSERT_TRUE(display.copy(QStringLiteral("Copy")));
    EXPECT_EQ(normalised(clipboardText()), normalised(pageText));
    pointer.click(0, word.box.center(), Qt::ShiftModifier);
    const Selection::CharSelection chars = display.pageTextSelection().charSelection();
    // The Shift click lands inside the selected stretch and moves its start, while the end stays
    // on the scan.
    EXPECT_EQ(chars.startPage, 0);
    EXPECT_GT(chars.startChar, 0);
    EXPECT_EQ(chars.endPage, 1);
    ASSERT_TRUE(display.copy(QStringLiteral("Copy")));
    const QString fromWord = normalised(clipboardText());
    EXPECT_TRUE(normalised(pageText).endsWith(fromWord));
    // From the character under the click, in the middle of the word.
    const QString firstCopied = fromWord.section(QLatin1Char(' '), 0, 0);
    // The first word copied is a true tail of the clicked one, so the start was set to a character
    // and not widened to the word.
    EXPECT_TRUE(word.text.endsWith(firstCopied) && firstCopied.size() < word.text.size()) << fromWord.left(40).toStdString();

    // A word, then Shift on the scan: the end moves onto the scan.
    pointer.doubleClick(0, word.box.center());
    ASSERT_EQ(normalised(selected(display)), word.text);
    pointer.click(1, onScan, Qt::ShiftModifier);
    EXPECT_EQ(display.pageTextSelection().charSelection().endPage, 1);
    ASSERT_TRUE(display.copy(QStringLiteral("Copy")));
    EXPECT_TRUE(normalised(pageText).endsWith(normalised(clipboardText())));
    // After a double click the growth keeps the whole word at the start, unlike the Shift click
    // before.
    EXPECT_TRUE(normalised(clipboardText()).startsWith(word.text));

    // Without Shift a press on the scan hands the view to the select tool.
    pointer.click(1, onScan);
    // The press changes the view's tool as well, so a test that wants to select text after this
    // would have to choose the text tool again.
    EXPECT_TRUE(display.paletteItemSelects());
    EXPECT_FALSE(display.pageTextSelection().hasTextSelection());
}

// ---- Made pages: links, many pages, form fields --------------------------------------------------

TEST_F(JXFolivoDocTextSelectionTest, AClickOnAWebAddressInTheTextOpensItAndLeavesNoSelection)
{
    auto document = openData(textPages({line(72, 700, "see http://example.org/page0 for more")}));
    auto view = showForText(document);
    JXFolivoDocDisplay &display = *view->docDisplay();
    auto opener = std::make_shared<SelectionRecordingOpener>();
    // The opener is shared by the whole program. install() gives back the one before, which is put
    // back at the end so that later tests do not record here.
    const std::shared_ptr<JXFolivoLinkOpener> was = JXFolivoLinkOpener::install(opener);
    Pointer pointer(display);

    // A word first, so that the click has a selection to drop.
    pointer.doubleClick(0, QPointF(80, 704));
    ASSERT_EQ(normalised(selected(display)), QStringLiteral("see"));
    // The line starts at x 72 and x 150 falls within the address. Nothing in the page marks it as
    // a link; it is recognised from the text.
    pointer.click(0, QPointF(150, 704));
    EXPECT_EQ(opener->opened, QStringList{QStringLiteral("http://example.org/page0")});
    EXPECT_FALSE(display.pageTextSelection().hasTextSelection());
    // Clicks beside the address, and a drag over it, open nothing.
    pointer.click(0, QPointF(76, 704));
    pointer.pause();
    pointer.send(QEvent::MouseButtonPress, 0, QPointF(140, 704));
    // Press and release both lie on the address, yet the movement makes it a selection and not a
    // click.
    pointer.dragTo(0, QPointF(140, 704), 0, QPointF(170, 704));
    EXPECT_EQ(opener->opened.size(), 1);
    EXPECT_TRUE(display.pageTextSelection().hasTextSelection());
    JXFolivoLinkOpener::install(was);
}

TEST_F(JXFolivoDocTextSelectionTest, ALinkUnderThePressTakesTheWholeClickAndSelectsNoText)
{
    // The text "go there" under a link annotation to another address.
    PdfBuilder b = PdfBuilder::withPages(1);
    const QByteArray content = line(72, 700, "go there now");
    // Object 3 is the page, which points to its content (1000), its font (900) and the link (901);
    // the numbers have to match the objects added below.
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 1000 0 R /Resources << /Font << /F1 900 0 R >> >>"
             " /Annots [ 901 0 R ] >>");
    // The length has to be the exact byte count of the stream, so it is taken from the content
    // instead of being written out.
    b.add(1000, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.add(900, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // The link covers x 70 to 120 and y 695 to 715. The presses at (85, 704) fall inside it, the
    // double click at (140, 704) on "now" beside it.
    b.add(901, "<< /Type /Annot /Subtype /Link /Rect [70 695 120 715] /Border [0 0 0]"
               " /A << /S /URI /URI (http://example.org/link) >> >>");
    auto document = openData(b.build());
    auto view = showForText(document);
    JXFolivoDocDisplay &display = *view->docDisplay();
    auto opener = std::make_shared<SelectionRecordingOpener>();
    const std::shared_ptr<JXFolivoLinkOpener> was = JXFolivoLinkOpener::install(opener);
    Pointer pointer(display);

    pointer.click(0, QPointF(85, 704));
    EXPECT_EQ(opener->opened, QStringList{QStringLiteral("http://example.org/link")});
    EXPECT_FALSE(display.pageTextSelection().hasTextSelection());
    EXPECT_TRUE(display.paletteItemFillsFormAndSelectsText());
    // Released off the link, the click follows nothing; beside it, a double click selects.
    pointer.pause();
    pointer.send(QEvent::MouseButtonPress, 0, QPointF(85, 704));
    // Ends at y 600, well below the link. The press already belongs to the link, so the drag
    // neither opens it nor starts a text selection.
    pointer.dragTo(0, QPointF(85, 704), 0, QPointF(85, 600));
    EXPECT_EQ(opener->opened.size(), 1);
    EXPECT_FALSE(display.pageTextSelection().hasTextSelection());
    pointer.doubleClick(0, QPointF(140, 704));
    EXPECT_EQ(normalised(selected(display)), QStringLiteral("now"));
    JXFolivoLinkOpener::install(was);
}

TEST_F(JXFolivoDocTextSelectionTest, APictureUnderTheTextLeavesThePressToTheText)
{
    auto document = openData(textPages({line(72, 700, "words over a picture")}));
    JXFolivoPage &page = *document->pages()[0];
    auto picture = std::make_shared<JXFolivoImprint>();
    picture->initWith(nullptr, nullptr);
    // Spans x 60 to 260 and y 690 to 720, so the whole area around the clicked word is covered by
    // the picture.
    picture->setRectControlPointsOrigin(QPointF(60, 690), QPointF(260, 720), 0);
    // Put at the end of the list, the place of the topmost imprint; the press must go to the text
    // in spite of that.
    page.insertImprint(picture, page.imprints().size());
    auto view = showForText(document);
    JXFolivoDocDisplay &display = *view->docDisplay();
    Pointer pointer(display);
    pointer.doubleClick(0, QPointF(120, 704));
    EXPECT_EQ(normalised(selected(display)), QStringLiteral("over"));
    EXPECT_TRUE(display.paletteItemFillsFormAndSelectsText());
    // This is the selection of imprints, not of text: the picture must not have been picked along
    // the way.
    EXPECT_TRUE(display.selection().empty());
}

TEST_F(JXFolivoDocTextSelectionTest, SelectAllOverManyPagesPreparesWhatShowsAndCopiesEveryPage)
{
    std::vector<QByteArray> contents;
    for (int k = 0; k < 60; ++k)
        contents.push_back(line(72, 700, "Page " + QByteArray::number(k) + " says hello") + line(72, 680, "and goodbye"));
    contents.push_back({}); // a scan-like last page
    auto document = openData(textPages(contents));
    auto view = showForText(document);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.continuousScrolling(nullptr);
    QCoreApplication::processEvents();

    std::vector<QRect> dirty;
    display.setDirtyRectRecorder([&dirty](const QRect &rect) { dirty.push_back(rect); });
    display.selectAll();
    display.setDirtyRectRecorder({});
    QTest::qWait(100);
    ASSERT_TRUE(display.hasTextSelection());
    const Selection::CharSelection chars = display.pageTextSelection().charSelection();
    // Pages count from 0, so 59 is the last of the 60 with text; the empty one behind it is number
    // 60.
    EXPECT_EQ(chars.endPage, 59) << "the text-less last page adds nothing";
    for (const QRect &rect : dirty)
        EXPECT_TRUE(display.rect().intersects(rect)) << "a page out of sight is not repainted";
    size_t prepared = 0;
    for (const auto &page : document->pages())
        prepared += !page->pdfPage()->needsSelectionPreparation();
    EXPECT_LE(prepared, 6u) << "only the pages showing and the last with text";

    ASSERT_TRUE(display.copy(QStringLiteral("Copy")));
    const QString copied = clipboardText();
    // Copying has to read the pages that Select All left unprepared, and a page skipped on the way
    // would show in this count.
    EXPECT_EQ(copied.count(QStringLiteral("says hello")), 60);
    EXPECT_TRUE(copied.startsWith(QStringLiteral("Page 0 says hello")));
    // What follows the last page's number is the rest of its first line and its second line, so
    // the end of the text is complete and nothing comes after it.
    EXPECT_EQ(normalised(copied.section(QStringLiteral("Page 59"), 1)), QStringLiteral("says hello and goodbye"));
}

// A found stretch of text at the foot of a page taller than the view: its page is shown with
// the text tool, exactly its characters selected and scrolled into view.
TEST_F(JXFolivoDocTextSelectionTest, AFoundStretchOfTextIsShownSelectedAndScrolledIntoView)
{
    // On the third page the heading and the needle are 640 points apart. At zoom 1 a view 400
    // pixels high cannot show both, so the page has to scroll to reach the needle.
    auto document = openData(textPages({line(72, 700, "First page"), line(72, 700, "Second page"),
                                        line(72, 700, "Heading of the third") + line(72, 60, "the needle lies here")}));
    auto view = showAtZoomOne(document, QSize(700, 400));
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setPaletteItemSelects();
    const std::shared_ptr<KVPDFPage> &third = document->pages()[2]->pdfPage();
    // The page's text is prepared before it is searched, as the index found here is the one passed
    // on below.
    third->prepareForSelection();
    const long at = long(third->pageString().indexOf(QStringLiteral("needle")));
    ASSERT_GE(at, 0);

    display.gotoPageIndexSelectText(2, at, 6);
    EXPECT_EQ(display.startingPageInView(), 2);
    EXPECT_TRUE(display.paletteItemFillsFormAndSelectsText());
    EXPECT_EQ(selected(display), QStringLiteral("needle"));
    const QRectF outline = display.pageTextSelection().pathForCharSelectionInPage(2).boundingRect();
    ASSERT_FALSE(outline.isEmpty());
    // The visible area is moved by the top-left of the page's rectangle, which puts it in the
    // page's own coordinates, those of the outline.
    const QRectF visible = display.visibleViewRect().translated(-display.framing().viewRectForPageNo(2).topLeft());
    EXPECT_TRUE(visible.contains(outline)) << "the found text is scrolled into view";
    EXPECT_FALSE(visible.contains(QPointF(72, 700))) << "the view was not tall enough to show both";

    // Nothing outside the document or of no length.
    for (const auto &[page, length] : {std::pair<long, long>{3, 4}, {-1, 4}, {0, 0}}) {
        // Page 3 is one past the last, -1 lies before the first, and the third pair names a real
        // page with no characters. In all three cases the earlier selection and page must stay as
        // they are.
        display.gotoPageIndexSelectText(page, 0, length);
        EXPECT_EQ(selected(display), QStringLiteral("needle"));
        EXPECT_EQ(display.startingPageInView(), 2);
    }
}

// The text branch of bringing the selection into view: the first page the selection touches,
// in whichever order its ends were set, or the rectangle's page.
TEST_F(JXFolivoDocTextSelectionTest, CentringATextSelectionShowsItsFirstPageAndScrollsItsTextIntoView)
{
    std::vector<QByteArray> contents;
    for (int k = 0; k < 4; ++k)
        contents.push_back(line(72, 700, "Top of page " + QByteArray::number(k))
                           + line(72, 60, "Foot of page " + QByteArray::number(k)));
    auto document = openData(textPages(contents));
    auto view = showForText(document, QSize(700, 400));
    JXFolivoDocDisplay &display = *view->docDisplay();
    for (const auto &page : document->pages())
        page->pdfPage()->prepareForSelection();
    // The pages' texts differ in a single digit at the same places, so the index found on page 0
    // holds for the others too.
    const long foot = long(document->pages()[0]->pdfPage()->pageString().indexOf(QStringLiteral("Foot")));
    ASSERT_GE(foot, 0);

    struct Row {
        const char *what;
        Selection::CharSelection chars;
        bool rectangle;
        // The page expected to be shown, which is also the page a rectangle row puts its rectangle
        // on.
        long page;
        bool drawn; // a selection whose end is not set yet has no outline to scroll to
    };
    // The first row runs from page 3 back to 2, so the lower number must win. In the second the
    // end page is -1 for not set, and simply taking the smaller number would pick a page that does
    // not exist.
    const Row rows[] = {
        {"backwards over two pages", {3, int32_t(foot) + 3, 2, int32_t(foot)}, false, 2, true},
        {"an end page not set yet", {1, int32_t(foot), -1, int32_t(foot) + 3}, false, 1, false},
        {"a rectangle", {}, true, 3, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Back to the first page before each row, so the view has to move to reach the expected
        // one.
        display.gotoPageNo(0);
        if (row.rectangle)
            display.pageTextSelection().setRectSelection({int32_t(row.page), QRectF(60, 50, 140, 30)});
        else
            display.pageTextSelection().setCharSelection(row.chars);
        ASSERT_TRUE(display.hasTextSelection());
        display.centerSelectionInVisibleArea();
        EXPECT_EQ(display.startingPageInView(), row.page);
        if (!row.drawn)
            continue;
        // For a selection over two pages this is the part on its first page, the part that must be
        // in sight.
        const QRectF outline = display.pageTextSelection().pathForCharSelectionInPage(int32_t(row.page)).boundingRect();
        ASSERT_FALSE(outline.isEmpty());
        const QRectF visible = display.visibleViewRect().translated(-display.framing().viewRectForPageNo(row.page).topLeft());
        EXPECT_TRUE(visible.contains(outline));
    }
}

// The view's text selection stays on its words when a page before them goes, and when a save
// reads every page back; Copy then gives those words.
TEST_F(JXFolivoDocTextSelectionTest, TheSelectionKeepsItsWordsThroughAPageRemovalAndASave)
{
    QTemporaryDir folder;
    // A real file is needed, because the save below writes to it and reads the pages back.
    const QString path =
        writeFile(folder, QStringLiteral("three.pdf"),
                  textPages({line(72, 700, "first words"), line(72, 700, "second words"), line(72, 700, "third words")}));
    auto document = open(path);
    document->setFilePath(path);
    auto view = showForText(document);
    JXFolivoDocDisplay &display = *view->docDisplay();
    // The end character is included: 0 to 4 are the five letters of "third".
    display.pageTextSelection().setCharSelection({2, 0, 2, 4});
    ASSERT_EQ(selected(display), QStringLiteral("third"));

    document->removePageAtIndex(0);
    QCoreApplication::processEvents();
    // With the first page gone the third becomes number 1; the page numbers go down by one and the
    // characters stay.
    EXPECT_EQ(display.pageTextSelection().charSelection(), (Selection::CharSelection{1, 0, 1, 4}));
    EXPECT_EQ(selected(display), QStringLiteral("third"));

    ASSERT_TRUE(display.saveDocumentOnSaveRoad(false));
    // The pages were read anew by the save, so the selection must give its word from the new
    // pages, not from the old ones.
    EXPECT_EQ(selected(display), QStringLiteral("third"));
    ASSERT_TRUE(display.copy(QStringLiteral("Copy")));
    EXPECT_EQ(clipboardText(), QStringLiteral("third"));
}

TEST_F(JXFolivoDocTextSelectionTest, ACopyWhosePagesChangeWhileItGathersCopiesNothing)
{
    std::vector<QByteArray> contents;
    for (int k = 0; k < 30; ++k)
        contents.push_back(line(72, 700, "Page " + QByteArray::number(k) + " says hello"));
    auto document = openData(textPages(contents));
    auto view = showForText(document);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.selectAll();
    ASSERT_TRUE(display.hasTextSelection());
    // A known text on the clipboard shows afterwards that the refused copy has left it alone,
    // which an empty clipboard would not prove as clearly.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    // A page taken out while the workers read the pages: what they read is stale.
    QTimer::singleShot(0, [&document] { document->removePageAtIndex(5); });
    EXPECT_FALSE(display.copy(QStringLiteral("Copy")));
    EXPECT_EQ(clipboardText(), QStringLiteral("before"));
    // Proves that the page was really removed during the copy, and not that the copy failed for
    // another reason.
    ASSERT_EQ(document->pageCount(), 29u);

    // Asked again, the copy reads the pages as they are.
    display.selectAll();
    ASSERT_TRUE(display.copy(QStringLiteral("Copy")));
    // The page taken out held the text "Page 5", so 29 greetings remain and that one is missing.
    EXPECT_EQ(clipboardText().count(QStringLiteral("says hello")), 29);
    EXPECT_FALSE(clipboardText().contains(QStringLiteral("Page 5 ")));
}

TEST_F(JXFolivoDocTextSelectionTest, AFieldUnderThePressTakesItAndARefusedFieldWarnsOnceThenBeeps)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fields = testDataDir() + QStringLiteral("/forms/bordered-fields-qdf.pdf");
    const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
    // Makes a copy that opens with the user password but allows no changes, form filling included.
    ASSERT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"),
                                               QStringLiteral("u"), QStringLiteral("o"), QStringLiteral("128"),
                                               QStringLiteral("--modify=none"), QStringLiteral("--"), fields, locked})
                  .exitCode,
              0);
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "filling refused" : "filling allowed");
        auto document = std::make_shared<JXFolivoDocument>();
        auto prompter = std::make_shared<JXScriptedPrompter>();
        // The prompter gives the user password, which opens the locked copy with its limits in
        // force; the owner's would lift them.
        prompter->answers = {QStringLiteral("u")};
        document->setPrompter(prompter);
        ASSERT_TRUE(document->readFromFile(refused ? locked : fields, JXFolivoDocument::pdfTypeName()));
        ASSERT_TRUE(spinUntil([&] { return document->pageCount() > 0; }));
        ASSERT_EQ(document->canFillForm(), !refused);
        std::shared_ptr<JXFolivoAnnotationWidgetText> field;
        // Takes the first text field that can be edited, so a refusal below comes from the
        // document's permissions and not from the field.
        for (const auto &imprint : document->pages()[0]->imprints())
            if (auto text = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(imprint); text && !text->readOnly() && !field)
                field = text;
        ASSERT_TRUE(field);
        auto view = showForText(document);
        JXFolivoDocDisplay &display = *view->docDisplay();
        view->activateWindow();
        Pointer pointer(display);
        pointer.click(0, field->bounds().center());
        if (!refused) {
            // Editing may start a little after the click, so it is waited for.
            EXPECT_TRUE(spinUntil([&] { return field->isEditing(); }, 2000));
            EXPECT_EQ(display.imprintFocus(), field);
            EXPECT_TRUE(prompter->alerts.empty());
            continue;
        }
        EXPECT_FALSE(field->isEditing());
        ASSERT_EQ(prompter->alerts.size(), 1u);
        EXPECT_EQ(prompter->alerts[0].message, QStringLiteral("Document permissions do not allow this action."));
        const int beeps = display.beepCount();
        pointer.click(0, field->bounds().center());
        // The alert appears for the first refused press; the second leaves the count at 1 and
        // beeps once instead. The beeps are compared with the count just before the click, as
        // earlier ones do not matter here.
        EXPECT_EQ(prompter->alerts.size(), 1u);
        EXPECT_EQ(display.beepCount(), beeps + 1);
        EXPECT_FALSE(field->isEditing());
    }
}

TEST_F(JXFolivoDocTextSelectionTest, ADragHeldBelowTheViewScrollsAndSelectsOntoTheNextPage)
{
    auto document = openData(textPages({line(72, 700, "alpha beta gamma"), line(72, 700, "delta epsilon")}));
    auto view = showForText(document, {700, 500});
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.continuousScrolling(nullptr);
    display.gotoPageNo(0);
    QCoreApplication::processEvents();
    Pointer pointer(display);
    const QPointF onBeta(115, 704);
    ASSERT_EQ(display.startingPageInView(), 0);
    ASSERT_TRUE(display.rect().contains(pointer.at(0, onBeta).toPoint()));
    pointer.pause();
    // Sent without a release, so the button stays down and the drag goes by whole words, starting
    // with "beta".
    pointer.send(QEvent::MouseButtonDblClick, 0, onBeta);
    // The pointer goes below the window and rests there: the view scrolls on its own until the
    // next page comes under it.
    const QPointF before = display.canvasOrigin();
    const QPointF below(350, display.height() + 40);
    // A single move is sent. All further growth of the selection has to come from the view's own
    // scrolling while the pointer rests 40 pixels below it.
    pointer.sendAtWidget(QEvent::MouseMove, below);
    EXPECT_TRUE(QTest::qWaitFor([&] { return display.pageTextSelection().charSelection().endPage == 1; }, 5000));
    EXPECT_GT(display.canvasOrigin().y(), before.y());
    pointer.sendAtWidget(QEvent::MouseButtonRelease, below);
    const Selection::CharSelection chars = display.pageTextSelection().charSelection();
    EXPECT_EQ(chars.startPage, 0);
    EXPECT_EQ(chars.endPage, 1);
    // The word first clicked stays whole, and the selection runs on through the rest of its line.
    EXPECT_TRUE(normalised(selected(display)).startsWith(QStringLiteral("beta gamma"))) << selected(display).toStdString();
    // The release has to end the scrolling; a timer left running would go on moving the view with
    // no button held.
    EXPECT_FALSE(display.isAutoscrolling());
}

} // namespace
