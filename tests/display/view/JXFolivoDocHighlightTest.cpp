// Text markups over the text selection, on a shown view: markups that cover their words in
// poppler's picture of the saved file also on a page cropped differently from the one shown,
// one undo step for a selection over three pages, the permission alert of a file that forbids
// annotating, a later release of the highlight tool's gesture that takes off only its own earlier
// markups, removal of exactly the markups a selection meets, and the kind and colour by sender.
#include "JXDisplayTestSupport.h"
#include "JXFolivoAnnotationMarkup.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoHighlightImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextSelection.h"
#include "KVLocalizedStrings.h"
#include "KVPDFAnnotationMarkup.h"
#include "KVPDFServices.h"
#include "KVUndoManager.h"
#include "document/JXDocumentTestSupport.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using PageItem = JXFolivoDocDisplay::PageItem;
using Sender = JXFolivoDocDisplay::HighlightSender;

// Three Letter pages of three lines of words each; the second is cropped to [36 36 576 756], so
// its words lie 36 points nearer the visible corner than the first page's.
const std::vector<std::vector<QByteArray>> kLines = {
    {"Alpha Bravo Charlie Delta", "Echo Foxtrot Golf Hotel", "India Juliet Kilo Lima"},
    {"Mike November Oscar Papa", "Quebec Romeo Sierra Tango", "Uniform Victor Whiskey Xray"},
    {"Yankee Zulu Amber Basil", "Cedar Dahlia Elder Fennel", "Ginger Hazel Iris Juniper"},
};
constexpr double kCropOrigin = 36;

QByteArray threePages(const QByteArray &extraOnFirst = QByteArray(), const std::vector<std::vector<QByteArray>> &lines = kLines)
{
    PdfBuilder b = PdfBuilder::withPages(3);
    for (int k = 0; k < 3; ++k) {
        QByteArray content;
        double y = 700;
        for (const QByteArray &line : lines[size_t(k)]) {
            content += "BT /F1 14 Tf 72 " + QByteArray::number(y) + " Td (" + line + ") Tj ET\n";
            y -= 30;
        }
        const QByteArray box = k == 1 ? "/MediaBox [0 0 612 792] /CropBox [36 36 576 756]" : "/MediaBox [0 0 612 792]";
        b.add(3 + k, "<< /Type /Page /Parent 2 0 R " + box + " /Contents " + QByteArray::number(100 + k)
                         + " 0 R /Resources << /Font << /F1 90 0 R >> >> " + (k == 0 ? extraOnFirst : QByteArray()) + " >>");
        b.add(100 + k, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    b.add(90, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    return b.build();
}

// A word as pdftotext sees it: its box from the visible area's top-left corner, y down (as
// poppler's picture of the crop box has it), and in page points, y up.
struct PeerWord {
    QString text;
    QRectF downBox;
    QRectF pageBox;
};

std::vector<PeerWord> peerWords(const QString &path, int page)
{
    const ToolResult peer =
        runTool(QStringLiteral("pdftotext"),
                {QStringLiteral("-cropbox"), QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page + 1),
                 QStringLiteral("-l"), QString::number(page + 1), path, QStringLiteral("-")});
    EXPECT_EQ(peer.exitCode, 0) << peer.err.constData();
    static const QRegularExpression pageExpression(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\""));
    static const QRegularExpression wordExpression(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    const QString html = QString::fromUtf8(peer.out);
    const double height = pageExpression.match(html).captured(2).toDouble();
    std::vector<PeerWord> words;
    for (const QRegularExpressionMatch &w : wordExpression.globalMatch(html)) {
        const double x0 = w.captured(1).toDouble(), y0 = w.captured(2).toDouble();
        const double x1 = w.captured(3).toDouble(), y1 = w.captured(4).toDouble();
        words.push_back({w.captured(5), QRectF(x0, y0, x1 - x0, y1 - y0), QRectF(x0, height - y1, x1 - x0, y1 - y0)});
    }
    return words;
}

const PeerWord &wordNamed(const std::vector<PeerWord> &words, const QString &text)
{
    const auto found = std::find_if(words.begin(), words.end(), [&text](const PeerWord &w) { return w.text == text; });
    EXPECT_NE(found, words.end()) << text.toStdString();
    return found == words.end() ? words.front() : *found;
}

// Poppler's picture of one page's crop box at 72 pixels per inch.
QImage popplerPicture(const QString &path, int page)
{
    const QString root = path + QStringLiteral(".p") + QString::number(page);
    const ToolResult made = runTool(QStringLiteral("pdftoppm"),
                                    {QStringLiteral("-cropbox"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                     QString::number(page + 1), QStringLiteral("-l"), QString::number(page + 1),
                                     QStringLiteral("-singlefile"), QStringLiteral("-png"), path, root});
    EXPECT_EQ(made.exitCode, 0) << made.err.constData();
    return QImage(root + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The share of a box's pixels that show the yellow of a highlight (over white paper; glyphs stay
// dark under the multiply blend).
double yellowShare(const QImage &picture, const QRectF &box)
{
    const QRect pixels = box.toAlignedRect().intersected(picture.rect());
    int yellow = 0, all = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            ++all;
            if (c.red() > 180 && c.green() > 180 && c.blue() < 100)
                ++yellow;
        }
    return all ? double(yellow) / all : 0;
}

std::vector<std::shared_ptr<JXFolivoAnnotationMarkup>> markupsOn(JXFolivoPage &page)
{
    std::vector<std::shared_ptr<JXFolivoAnnotationMarkup>> found;
    for (const auto &imprint : page.imprints())
        if (auto markup = std::dynamic_pointer_cast<JXFolivoAnnotationMarkup>(imprint))
            found.push_back(markup);
    return found;
}

size_t markupCount(const JXFolivoDocument &document)
{
    size_t count = 0;
    for (const auto &page : document.pages())
        count += markupsOn(*page).size();
    return count;
}

bool onItsPage(const std::shared_ptr<JXFolivoImprint> &imprint)
{
    if (!imprint->page())
        return false;
    const auto &list = imprint->page()->imprints();
    return std::find(list.begin(), list.end(), imprint) != list.end();
}

Sender menuItem(const QString &title, int tag, QColor color = QColor())
{
    Sender sender;
    sender.title = title;
    sender.menuTitle = QStringLiteral("Highlight");
    sender.isMenuItem = true;
    sender.tag = tag;
    sender.imageColor = color;
    return sender;
}

const QColor kYellow = QColor::fromRgbF(1, 1, 0, 1);

class JXFolivoDocHighlightTest : public testing::Test {
protected:
    void SetUp() override
    {
        resetViewDefaults();
        m_path = writeFile(m_dir, QStringLiteral("three.pdf"), threePages());
        for (int page = 0; page < 3; ++page)
            m_words.push_back(peerWords(m_path, page));
    }
    void TearDown() override { resetViewDefaults(); }

    std::unique_ptr<JXFolivoDocScrollingView> open(const QString &path, std::shared_ptr<JXFolivoPrompter> prompter = nullptr)
    {
        m_document = std::make_shared<JXFolivoDocument>();
        if (prompter)
            m_document->setPrompter(prompter);
        EXPECT_TRUE(m_document->readFromFile(path, JXFolivoDocument::pdfTypeName()));
        EXPECT_TRUE(spinUntil([&] { return m_document->pageCount() == 3; }));
        return showAtZoomOne(m_document, QSize(800, 900));
    }

    QPointF centreOf(int page, const QString &word) { return wordNamed(m_words[size_t(page)], word).pageBox.center(); }

    // A drag by words from one word to another, as the text tools make it.
    void selectWords(JXFolivoTextSelection &selection, int fromPage, const QString &from, int toPage, const QString &to,
                     bool shift = false)
    {
        // A double click is a click and a second press; the click starts a new gesture.
        if (!shift) {
            selection.press(fromPage, centreOf(fromPage, from), 1, false, false);
            selection.release(fromPage, centreOf(fromPage, from));
        }
        selection.press(fromPage, centreOf(fromPage, from), shift ? 1 : 2, shift, false);
        selection.drag(toPage, centreOf(toPage, to));
        selection.release(toPage, centreOf(toPage, to));
    }

    QTemporaryDir m_dir;
    QString m_path;
    std::vector<std::vector<PeerWord>> m_words;
    std::shared_ptr<JXFolivoDocument> m_document;
    KVPDFServices::Installer m_services{imagerServices()};
};

} // namespace

TEST_F(JXFolivoDocHighlightTest, EachPagesMarkupCoversItsOwnWordsInTheSavedFileAlsoOnACroppedPage)
{
    auto view = open(m_path);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setPaletteItemFillsFormAndSelectsText();
    ASSERT_EQ(display.startingPageInView(), 0);
    JXFolivoTextSelection &selection = display.pageTextSelection();
    selectWords(selection, 0, QStringLiteral("Foxtrot"), 1, QStringLiteral("Romeo"));

    const std::vector<PageItem> laid = display.setHighlightColor_Balance(menuItem(QString(), 1, kYellow));
    ASSERT_EQ(laid.size(), 2u);
    // In the view, each markup lies where the selection shows on its page.
    for (const PageItem &item : laid) {
        SCOPED_TRACE(item.pageNo);
        auto markup = std::dynamic_pointer_cast<JXFolivoAnnotationMarkup>(item.imprint);
        ASSERT_TRUE(markup);
        const std::vector<QPointF> expected = selection.quadPointsForCharSelectionInPage(int32_t(item.pageNo));
        const std::vector<QPointF> quads = markup->quadPoints();
        ASSERT_EQ(quads.size(), expected.size());
        for (size_t k = 0; k < quads.size(); ++k) {
            EXPECT_NEAR(quads[k].x(), expected[k].x(), 0.01);
            EXPECT_NEAR(quads[k].y(), expected[k].y(), 0.01);
        }
    }
    // In the file, the cropped page's quads are its own: moved by its crop box's corner.
    const auto stored = markupsOn(*m_document->pages()[1]).front()->markup()->quadPoints();
    const auto shown = selection.quadPointsForCharSelectionInPage(1);
    ASSERT_FALSE(stored.empty());
    EXPECT_NEAR(stored[0].x() - shown[0].x(), kCropOrigin, 0.01);
    EXPECT_NEAR(stored[0].y() - shown[0].y(), kCropOrigin, 0.01);

    const QString saved = m_dir.filePath(QStringLiteral("saved.pdf"));
    QString error;
    ASSERT_TRUE(m_document->writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false, true)) << error.toStdString();
    const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData();

    // Every page's /Annots: one highlight on each of the first two pages, with its quads.
    const ToolResult json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=pages"),
                                                             QStringLiteral("--json-key=qpdf"), saved});
    ASSERT_EQ(json.exitCode, 0) << json.err.constData();
    const QJsonObject root = QJsonDocument::fromJson(json.out).object();
    QJsonObject objects;
    for (const QJsonValue &part : root.value(QStringLiteral("qpdf")).toArray())
        if (part.toObject().contains(QStringLiteral("obj:1 0 R")))
            objects = part.toObject();
    const QJsonArray pages = root.value(QStringLiteral("pages")).toArray();
    ASSERT_EQ(pages.size(), 3);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const QString ref = pages[page].toObject().value(QStringLiteral("object")).toString();
        const QJsonObject dict = objects.value(QStringLiteral("obj:") + ref).toObject().value(QStringLiteral("value")).toObject();
        int highlights = 0;
        for (const QJsonValue &annot : dict.value(QStringLiteral("/Annots")).toArray()) {
            const QJsonObject a =
                objects.value(QStringLiteral("obj:") + annot.toString()).toObject().value(QStringLiteral("value")).toObject();
            if (a.value(QStringLiteral("/Subtype")).toString() != QStringLiteral("/Highlight"))
                continue;
            ++highlights;
            const qsizetype quads = a.value(QStringLiteral("/QuadPoints")).toArray().size();
            EXPECT_TRUE(quads > 0 && quads % 8 == 0) << quads;
        }
        EXPECT_EQ(highlights, page < 2 ? 1 : 0);
    }

    // Poppler's picture: the selected words are yellow, the others are not.
    const std::vector<std::pair<int, QStringList>> selected = {
        {0, {"Foxtrot", "Golf", "Hotel", "India", "Juliet", "Kilo", "Lima"}},
        {1, {"Mike", "November", "Oscar", "Papa", "Quebec", "Romeo"}}};
    for (const auto &[page, words] : selected) {
        const QImage picture = popplerPicture(saved, page);
        ASSERT_FALSE(picture.isNull());
        for (const PeerWord &word : m_words[size_t(page)]) {
            SCOPED_TRACE(word.text.toStdString());
            const double share = yellowShare(picture, word.downBox.adjusted(1, 1, -1, -1));
            if (words.contains(word.text))
                EXPECT_GT(share, 0.3);
            else
                EXPECT_LT(share, 0.02);
        }
    }
}

TEST_F(JXFolivoDocHighlightTest, AHighlightOverThreePagesIsThreeMarkupsInOneUndoStep)
{
    auto view = open(m_path);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setPaletteItemFillsFormAndSelectsText();
    selectWords(display.pageTextSelection(), 0, QStringLiteral("Golf"), 2, QStringLiteral("Zulu"));
    int toldControl = 0;
    Sender sender = menuItem(QString(), 2, kYellow);
    sender.lastPerformedFrom = [&toldControl] { ++toldControl; };

    display.setHighlightColor(sender);
    EXPECT_EQ(toldControl, 1);
    std::vector<std::shared_ptr<JXFolivoImprint>> laid;
    for (const auto &page : m_document->pages()) {
        const auto markups = markupsOn(*page);
        ASSERT_EQ(markups.size(), 1u);
        laid.push_back(markups.front());
    }
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Highlight"));
    endOfEvent();

    display.undoManager().undo();
    EXPECT_EQ(markupCount(*m_document), 0u);
    EXPECT_FALSE(display.undoManager().canUndo());
    display.undoManager().redo();
    for (size_t page = 0; page < 3; ++page) {
        const auto markups = markupsOn(*m_document->pages()[page]);
        ASSERT_EQ(markups.size(), 1u);
        EXPECT_EQ(markups.front(), laid[page]);
    }
}

TEST_F(JXFolivoDocHighlightTest, APageWithoutTextInsideTheSelectionGetsNoEmptyMarkup)
{
    // The middle page is a scan as far as text goes: nothing to mark there.
    const QString path = writeFile(m_dir, QStringLiteral("scan-between.pdf"), threePages({}, {kLines[0], {}, kLines[2]}));
    auto view = open(path);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setPaletteItemFillsFormAndSelectsText();
    selectWords(display.pageTextSelection(), 0, QStringLiteral("Golf"), 2, QStringLiteral("Zulu"));

    const auto laid = display.setHighlightColor_Balance(menuItem(QString(), 1, kYellow));
    ASSERT_EQ(laid.size(), 2u);
    EXPECT_EQ(laid[0].pageNo, 0);
    EXPECT_EQ(laid[1].pageNo, 2);
    EXPECT_TRUE(markupsOn(*m_document->pages()[1]).empty());
    for (const PageItem &item : laid)
        EXPECT_FALSE(std::dynamic_pointer_cast<JXFolivoAnnotationMarkup>(item.imprint)->quadPoints().empty());
}

TEST_F(JXFolivoDocHighlightTest, AFileThatForbidsAnnotatingGetsTheAlertAndNoMarkup)
{
    // The first page already holds a highlight over "Alpha", which removal must leave alone too.
    const QString plain = writeFile(m_dir, QStringLiteral("marked.pdf"),
                                    threePages("/Annots [<< /Type /Annot /Subtype /Highlight /Rect [70 695 120 715] "
                                               "/QuadPoints [70 715 120 715 70 695 120 695] /C [1 1 0] >>]"));
    const QString locked = m_dir.filePath(QStringLiteral("locked.pdf"));
    ASSERT_EQ(
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QStringLiteral("u"),
                                         QStringLiteral("o"), QStringLiteral("128"), QStringLiteral("--modify-other=n"),
                                         QStringLiteral("--annotate=n"), QStringLiteral("--"), plain, locked})
            .exitCode,
        0);
    auto prompter = std::make_shared<JXScriptedPrompter>();
    prompter->answers = {QStringLiteral("u")};
    auto view = open(locked, prompter);
    ASSERT_FALSE(m_document->canModifyAnnotations());
    JXFolivoDocDisplay &display = *view->docDisplay();
    ASSERT_EQ(markupCount(*m_document), 1u);
    const QString appTitle = JXFolivoDocDisplay::applicationTitle();
    const QString toolTitle = KVLocalizedString(QStringLiteral("FolivotoolbarHighlight"));

    Sender control = menuItem(QString(), 1, kYellow);
    control.isMenuItem = false;
    struct Case {
        const char *name;
        std::function<void()> act;
        QString alertTitle;
    };
    const std::vector<Case> cases = {
        {"a menu item's command, titled after the item",
         [&] { display.setHighlightColor(menuItem(QStringLiteral("Underline"), 5000)); }, QStringLiteral("Underline")},
        {"another sender's command, titled after the program", [&] { display.setHighlightColor(control); }, appTitle},
        {"the highlight tool's release", [&] { EXPECT_FALSE(display.highlightTextSelectionFromTool()); }, toolTitle},
        {"removal over the file's own highlight",
         [&] { display.removeHighlightColor(menuItem(QStringLiteral("Remove Highlight"), 0)); },
         QStringLiteral("Remove Highlight")},
    };
    // The highlight tool as a window whose file was opened with more rights would have it (the
    // tool's own setter refuses it here).
    display.setToolItemTag(5);
    display.setToolState(0);
    ASSERT_TRUE(display.paletteItemHighlightsText());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selectWords(display.pageTextSelection(), 0, QStringLiteral("Alpha"), 1, QStringLiteral("Mike"));
        ASSERT_TRUE(display.pageTextSelection().hasTextSelection());
        const size_t alerts = prompter->alerts.size();
        c.act();
        ASSERT_EQ(prompter->alerts.size(), alerts + 1);
        EXPECT_EQ(prompter->alerts.back().title, c.alertTitle);
        EXPECT_EQ(prompter->alerts.back().message, QStringLiteral("Document permissions do not allow this action."));
        EXPECT_EQ(markupCount(*m_document), 1u);
        EXPECT_FALSE(display.undoManager().canUndo());
        EXPECT_FALSE(m_document->isDocumentEdited());
    }
}

TEST_F(JXFolivoDocHighlightTest, ALaterReleaseOfTheToolsGestureTakesOffOnlyItsOwnEarlierMarkups)
{
    auto view = open(m_path);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setPaletteItemHighlightsText();
    ASSERT_TRUE(display.paletteItemHighlightsText());
    display.setHighlightChoiceSource([] { return JXHighlightChoice{kYellow, 1}; });
    JXFolivoTextSelection &selection = display.pageTextSelection();
    KVUndoManager &undo = display.undoManager();

    // First release: "Echo" alone.
    selectWords(selection, 0, QStringLiteral("Echo"), 0, QStringLiteral("Echo"));
    ASSERT_TRUE(display.highlightTextSelectionFromTool());
    const auto first = markupsOn(*m_document->pages()[0]);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(undo.undoActionName(), KVLocalizedString(QStringLiteral("FolivotoolbarHighlight")));
    endOfEvent();

    // Another step between the two releases: a markup of the user's own on page 3.
    auto other = JXFolivoAnnotationMarkup::markupWithRect(QRectF(72, 690, 60, 20), {}, "Highlight", m_document->pages()[2].get());
    display.addRemoveItemsInPages({{{2, other}}, {}, {}});
    endOfEvent();

    // Shift-click further on: the same gesture grows, and its release lays the grown markup
    // while the earlier one goes; the other step's markup stays.
    selection.press(0, centreOf(0, QStringLiteral("Golf")), 1, true, false);
    selection.release(0, centreOf(0, QStringLiteral("Golf")));
    ASSERT_TRUE(selection.stackedSelectionHighlight());
    ASSERT_TRUE(display.highlightTextSelectionFromTool());
    const auto second = markupsOn(*m_document->pages()[0]);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second.front(), first.front());
    EXPECT_FALSE(onItsPage(first.front()));
    EXPECT_TRUE(onItsPage(other));
    endOfEvent();

    // Going back step by step passes through states the user saw, and each undo takes off only
    // what its own step laid.
    undo.undo();
    EXPECT_TRUE(onItsPage(first.front()));
    EXPECT_FALSE(onItsPage(second.front()));
    EXPECT_TRUE(onItsPage(other));
    undo.undo();
    EXPECT_TRUE(onItsPage(first.front()));
    EXPECT_FALSE(onItsPage(other));
    undo.undo();
    EXPECT_FALSE(onItsPage(first.front()));
    EXPECT_FALSE(undo.canUndo());

    // A new gesture (a plain double click) never takes off the markups of an earlier one.
    undo.redo();
    selectWords(selection, 0, QStringLiteral("Lima"), 0, QStringLiteral("Lima"));
    EXPECT_FALSE(selection.stackedSelectionHighlight());
    ASSERT_TRUE(display.highlightTextSelectionFromTool());
    EXPECT_TRUE(onItsPage(first.front()));
    EXPECT_EQ(markupsOn(*m_document->pages()[0]).size(), 2u);
}

// With nothing done between its releases, the gesture is one undo step: undone, neither its
// first nor its grown markup is left, and redone, only the grown one is back.
TEST_F(JXFolivoDocHighlightTest, AGestureReleasedTwiceInARowIsOneUndoStep)
{
    auto view = open(m_path);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setPaletteItemHighlightsText();
    display.setHighlightChoiceSource([] { return JXHighlightChoice{kYellow, 1}; });
    JXFolivoTextSelection &selection = display.pageTextSelection();
    KVUndoManager &undo = display.undoManager();

    selectWords(selection, 0, QStringLiteral("Echo"), 0, QStringLiteral("Echo"));
    ASSERT_TRUE(display.highlightTextSelectionFromTool());
    const auto first = markupsOn(*m_document->pages()[0]);
    ASSERT_EQ(first.size(), 1u);
    endOfEvent();
    selection.press(0, centreOf(0, QStringLiteral("Golf")), 1, true, false);
    selection.release(0, centreOf(0, QStringLiteral("Golf")));
    ASSERT_TRUE(display.highlightTextSelectionFromTool());
    const auto second = markupsOn(*m_document->pages()[0]);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_FALSE(onItsPage(first.front()));
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoActionName(), KVLocalizedString(QStringLiteral("FolivotoolbarHighlight")));
    endOfEvent();

    undo.undo();
    EXPECT_TRUE(markupsOn(*m_document->pages()[0]).empty());
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    EXPECT_EQ(markupsOn(*m_document->pages()[0]), second);
}

TEST_F(JXFolivoDocHighlightTest, RemovalTakesOffExactlyTheHighlightsTheSelectionMeets)
{
    auto view = open(m_path);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setPaletteItemFillsFormAndSelectsText();
    JXFolivoTextSelection &selection = display.pageTextSelection();
    JXFolivoPage &page0 = *m_document->pages()[0];

    // Markups laid word by word through the view, a highlighter stroke and a plain box.
    std::map<QString, std::shared_ptr<JXFolivoImprint>> marked;
    for (const char *word : {"Alpha", "Delta", "Golf", "Juliet", "Lima"}) {
        selectWords(selection, 0, QString::fromLatin1(word), 0, QString::fromLatin1(word));
        const auto laid = display.setHighlightColor_Balance(menuItem(QString(), 1, kYellow));
        ASSERT_EQ(laid.size(), 1u);
        marked[QString::fromLatin1(word)] = laid.front().imprint;
    }
    auto stroke = std::make_shared<JXFolivoHighlightImprint>();
    stroke->initWith(nullptr, nullptr);
    const QRectF hotel = wordNamed(m_words[0], QStringLiteral("Hotel")).pageBox;
    stroke->setRectControlPointsOrigin(hotel.topLeft(), hotel.bottomRight(), 0);
    auto box = std::make_shared<JXFolivoImprint>();
    box->initWith(nullptr, nullptr);
    box->setRectControlPointsOrigin(hotel.topLeft(), hotel.bottomRight(), 0);
    display.addRemoveItemsInPages({{{0, stroke}, {0, box}}, {}, {}});
    ASSERT_TRUE(stroke->bounds().intersects(hotel));
    endOfEvent();

    // From "Charlie" to "Juliet": "Alpha" lies on the first selected line but before the
    // selection, "Lima" on the last line after it; neither is selected, so both stay.
    selectWords(selection, 0, QStringLiteral("Charlie"), 0, QStringLiteral("Juliet"));
    EXPECT_TRUE(display.hasHighlightColor());
    const size_t before = page0.imprints().size();
    display.removeHighlightColor(menuItem(QStringLiteral("Remove Highlight"), 0));
    EXPECT_EQ(display.undoManager().undoActionName(), QStringLiteral("Remove Highlight"));
    const std::vector<std::pair<QString, bool>> stays = {
        {"Alpha", true}, {"Delta", false}, {"Golf", false}, {"Juliet", false}, {"Lima", true}};
    for (const auto &[word, kept] : stays) {
        SCOPED_TRACE(word.toStdString());
        EXPECT_EQ(onItsPage(marked[word]), kept);
    }
    EXPECT_FALSE(onItsPage(stroke));
    EXPECT_TRUE(onItsPage(box));
    EXPECT_FALSE(display.hasHighlightColor());
    endOfEvent();

    display.undoManager().undo();
    EXPECT_EQ(page0.imprints().size(), before);
    EXPECT_TRUE(display.hasHighlightColor());

    // Without a selection, or over words nothing marks, nothing happens.
    selectWords(selection, 2, QStringLiteral("Yankee"), 2, QStringLiteral("Basil"));
    EXPECT_FALSE(display.hasHighlightColor());
    display.removeHighlightColor(menuItem(QStringLiteral("Remove Highlight"), 0));
    EXPECT_EQ(page0.imprints().size(), before);
}

TEST_F(JXFolivoDocHighlightTest, TheSendersTagOrSwatchChoosesTheKindAndColour)
{
    auto view = open(m_path);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setPaletteItemFillsFormAndSelectsText();
    const QColor blue = QColor::fromRgbF(0, 0, 1, 1);
    const QColor pink = QColor::fromRgbF(1, 65 / 255.0, 126 / 255.0, 1);
    struct Case {
        const char *name;
        int tag;
        QColor swatch;
        QByteArray subtype;
        QColor color;
    };
    const std::vector<Case> cases = {
        {"underline", 5000, QColor(), "Underline", blue},
        {"strike-out", 5001, QColor(), "StrikeOut", blue},
        {"squiggly", 5002, QColor(), "Squiggly", blue},
        {"another tag without a swatch", 3, QColor(), "Highlight", blue},
        {"a swatch wins over the tag", 5000, pink, "Highlight", pink},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selectWords(display.pageTextSelection(), 0, QStringLiteral("Bravo"), 0, QStringLiteral("Bravo"));
        display.setHighlightColor(menuItem(QStringLiteral("item"), c.tag, c.swatch));
        const auto markups = markupsOn(*m_document->pages()[0]);
        ASSERT_FALSE(markups.empty());
        EXPECT_EQ(markups.back()->markup()->subtype(), c.subtype);
        const QColor got = markups.back()->color();
        EXPECT_NEAR(got.redF(), c.color.redF(), 0.01);
        EXPECT_NEAR(got.greenF(), c.color.greenF(), 0.01);
        EXPECT_NEAR(got.blueF(), c.color.blueF(), 0.01);
    }
}

TEST_F(JXFolivoDocHighlightTest, WithoutATextSelectionTheCommandOnlyChoosesTheHighlightTool)
{
    auto view = open(m_path);
    JXFolivoDocDisplay &display = *view->docDisplay();
    // A selection made while the select tool is active does not count.
    display.setPaletteItemSelects();
    selectWords(display.pageTextSelection(), 0, QStringLiteral("Bravo"), 0, QStringLiteral("Bravo"));
    display.setHighlightColor(menuItem(QStringLiteral("item"), 1, kYellow));
    EXPECT_TRUE(display.paletteItemHighlightsText());
    EXPECT_EQ(markupCount(*m_document), 0u);
    EXPECT_FALSE(display.undoManager().canUndo());
}

TEST_F(JXFolivoDocHighlightTest, ARectangleSelectionGetsOneMarkupPerLineOverItsCharactersInside)
{
    auto view = open(m_path);
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setPaletteItemFillsFormAndSelectsText();
    JXFolivoTextSelection &selection = display.pageTextSelection();
    // Alt-drag from the left of "Bravo" over the first two lines to the right of "Golf".
    const QRectF bravo = wordNamed(m_words[0], QStringLiteral("Bravo")).pageBox;
    const QRectF golf = wordNamed(m_words[0], QStringLiteral("Golf")).pageBox;
    const QPointF a(bravo.left() - 1, bravo.bottom() + 1), b(golf.right() + 1, golf.top() - 1);
    selection.press(0, a, 1, false, true);
    selection.drag(0, b);
    selection.release(0, b);
    ASSERT_EQ(selection.rectSelection().pageNo, 0);
    const QRectF rect = QRectF(a, b).normalized();

    const auto laid = display.setHighlightColor_Balance(menuItem(QString(), 1, kYellow));
    ASSERT_EQ(laid.size(), 2u);
    // Each line's markup holds the words of that line inside the rectangle and meets no word
    // outside it; the top line comes first.
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const QRectF bounds = laid[k].imprint->bounds();
        int inside = 0;
        for (const PeerWord &word : m_words[0]) {
            const bool onLine = word.pageBox.center().y() > bounds.top() && word.pageBox.center().y() < bounds.bottom();
            if (onLine && rect.contains(word.pageBox)) {
                ++inside;
                EXPECT_TRUE(bounds.adjusted(-1, -1, 1, 1).contains(word.pageBox)) << word.text.toStdString();
            } else if (!rect.intersects(word.pageBox)) {
                // A space the rectangle takes in reaches the next word's edge.
                EXPECT_FALSE(bounds.intersects(word.pageBox.adjusted(0.5, 0, -0.5, 0))) << word.text.toStdString();
            }
        }
        EXPECT_GE(inside, 1);
    }
    EXPECT_GT(laid[0].imprint->bounds().center().y(), laid[1].imprint->bounds().center().y());
}
