// Marking selected text from the keyboard and from the toolbar's highlight control, in a window
// the delegate opened: what a save writes for each of Ctrl+Alt+Shift+1 to 8, the control's left
// part repeating its last marking, and the page layout chosen from the View menu.
#include "KVAppDelegate.h"

#include "JXFolivoApplication.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXFolivoToolbar.h"
#include "JXHighlightChoiceView.h"
#include "JXHighlightMenu.h"
#include "JXNSMenuExtensions.h"
#include "JXViewChoiceView.h"
#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "AppDelegateFixture.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

// The custom highlight colour lives in process-wide defaults, so each test holds it only for the
// fixture's lifetime. The base is built before this constructor's body runs, which means the
// colour is set before a window opens but after the base's own setup.
struct HighlightFixture : DelegateFixture {
    HighlightFixture()
    {
        // Four components: red, green, blue and alpha. The menu test compares all four with an
        // icon's colour, while a saved /C array carries just the first three.
        KVDefaults::standardUserDefaults().setObject(JXFolivoPrefsCustomHighlightColor, QVariantList{0.25, 0.5, 0.75, 0.5});
    }
    ~HighlightFixture()
    {
        // The delegate goes first, while the default still exists; left to the base, it would be
        // destroyed only after this body had removed the colour.
        delegate.reset();
        KVDefaults::standardUserDefaults().removeObject(JXFolivoPrefsCustomHighlightColor);
    }
};

QString textPdf(const QTemporaryDir &dir)
{
    // The added objects refer to each other by number: page 3 names tree 2 as its parent, 4 as its
    // content and 5 as font F1. Renumbering one means changing the references too.
    PdfBuilder b = PdfBuilder::withPages(1);
    const QByteArray content = "BT /F1 18 Tf 72 700 Td (Alpha Bravo Charlie Delta) Tj ET\n";
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
    // The length is taken from the content itself, so the text can be edited freely. The newline
    // before endstream is not counted.
    b.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    return writeFile(dir, QStringLiteral("words.pdf"), b.build());
}

// Prepares the window for marking: text mode first, then the selection, then keyboard focus, which
// the key clicks need. Focus arrives through the event loop, hence the wait of up to two seconds.
// The checks are EXPECT because ASSERT cannot be used in a function that returns a value, so the
// display comes back even when one fails.
JXFolivoDocDisplay *selectAllText(JXFolivoDocumentWindow *window)
{
    JXFolivoDocDisplay *display = window->docDisplay();
    display->setPaletteItemFillsFormAndSelectsText();
    display->selectAll();
    window->activateWindow();
    display->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([display] { return display->hasFocus(); }, 2000));
    EXPECT_TRUE(display->hasTextSelection());
    return display;
}

// The saved file's annotations on its first page: subtype and colour.
std::vector<std::pair<QString, QJsonArray>> savedMarkups(const QString &path)
{
    const ToolResult json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=pages"),
                                                             QStringLiteral("--json-key=qpdf"), path});
    EXPECT_EQ(json.exitCode, 0) << json.err.constData();
    const QJsonObject root = QJsonDocument::fromJson(json.out).object();
    // The "qpdf" entry is an array of a header object followed by the object map. Each object
    // overwrites the one before, so the last, the map, is what remains.
    QJsonObject objects;
    for (const QJsonValue &part : root.value(QStringLiteral("qpdf")).toArray())
        if (part.isObject())
            objects = part.toObject();
    // Turns a reference such as "3 0 R" into the key "obj:3 0 R" and gives that object's
    // dictionary. An unknown reference gives an empty object, not an error.
    auto value = [&objects](const QString &ref) {
        return objects.value(QStringLiteral("obj:") + ref).toObject().value(QStringLiteral("value")).toObject();
    };
    std::vector<std::pair<QString, QJsonArray>> found;
    const QJsonArray pages = root.value(QStringLiteral("pages")).toArray();
    if (pages.isEmpty())
        return found;
    const QJsonObject page = value(pages[0].toObject().value(QStringLiteral("object")).toString());
    // Keeps the order of the page's array, which the tests rely on when they compare by position.
    for (const QJsonValue &ref : page.value(QStringLiteral("/Annots")).toArray()) {
        const QJsonObject annot = value(ref.toString());
        found.emplace_back(annot.value(QStringLiteral("/Subtype")).toString(), annot.value(QStringLiteral("/C")).toArray());
    }
    return found;
}

QJsonArray numbers(std::initializer_list<double> values)
{
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

} // namespace

TEST(KVAppHighlightTest, CtrlAltShiftOneToEightMarkTheSelectionAndTheSaveHoldsEachKindAndColour)
{
    HighlightFixture f;
    JXFolivoDocumentWindow *window = f.delegate->openDocument(textPdf(f.dir), true);
    ASSERT_NE(window, nullptr);
    JXFolivoDocDisplay *display = selectAllText(window);
    // The text is selected only once, so every key after the first depends on the previous marking
    // leaving the selection in place. Digit 1 gives Key_1, and so on up to Key_8.
    for (int digit = 1; digit <= 8; ++digit)
        QTest::keyClick(display, Qt::Key(Qt::Key_0 + digit), Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    const QString saved = f.dir.filePath(QStringLiteral("marked.pdf"));
    QString error;
    ASSERT_TRUE(window->document()->writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false, true))
        << error.toStdString();

    const std::vector<std::pair<QString, QJsonArray>> markups = savedMarkups(saved);
    // Listed in key order, so entry k belongs to digit k + 1. The fifth is the fixture's custom
    // colour without its alpha.
    const std::vector<std::pair<QString, QJsonArray>> expected{
        {QStringLiteral("/Highlight"), numbers({0.812, 1, 0})},     {QStringLiteral("/Highlight"), numbers({1, 0.255, 0.494})},
        {QStringLiteral("/Highlight"), numbers({0.902, 0.522, 1})}, {QStringLiteral("/Highlight"), numbers({0.659, 0.929, 1})},
        {QStringLiteral("/Highlight"), numbers({0.25, 0.5, 0.75})}, {QStringLiteral("/Underline"), numbers({0, 0, 1})},
        {QStringLiteral("/StrikeOut"), numbers({0, 0, 1})},         {QStringLiteral("/Squiggly"), numbers({0, 0, 1})},
    };
    // Stops here on a mismatch, since the loop indexes both lists by the same k.
    ASSERT_EQ(markups.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(markups[k].first, expected[k].first);
        ASSERT_EQ(markups[k].second.size(), 3);
        // The expected values have three decimals, so a small rounding difference is allowed:
        // against 0.812, a saved 0.813 passes and 0.814 fails.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(markups[k].second[c].toDouble(), expected[k].second[c].toDouble(), 0.0015);
    }
    // The marks have edited the document, so its change state is cleared before the window closes.
    window->document()->updateChangeCount(JXDocumentChange::Cleared);
    window->close();
}

TEST(KVAppHighlightTest, TheControlsLeftPartRepeatsTheMarkingLastChosenFromItsMenu)
{
    HighlightFixture f;
    JXFolivoDocumentWindow *window = f.delegate->openDocument(textPdf(f.dir), true);
    ASSERT_NE(window, nullptr);
    // The toolbar's own control, as the user meets it.
    auto *control = qobject_cast<JXHighlightChoiceView *>(window->toolbar()->highlightView());
    ASSERT_NE(control, nullptr);
    QTest::qWait(50);
    JXFolivoDocDisplay *display = selectAllText(window);
    int saves = 0;
    // Saves to a fresh file on each call (save1.pdf, then save2.pdf) and lists the subtypes found
    // there. Marks accumulate in the one open document, so each list includes the earlier ones.
    auto kinds = [&] {
        const QString path = f.dir.filePath(QStringLiteral("save%1.pdf").arg(++saves));
        QString error;
        EXPECT_TRUE(window->document()->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, true));
        QStringList subtypes;
        for (const auto &[subtype, color] : savedMarkups(path))
            subtypes << subtype;
        return subtypes;
    };
    // The control copied the menu bar's highlight menu, custom colour and all.
    EXPECT_EQ(JXHighlightMenu::colorForImage(control->itemWithTag(control->customItem())->icon()),
              QColor::fromRgbF(0.25, 0.5, 0.75, 0.5));

    // Choosing the item marks the selection at once and is remembered as the last tag. The click
    // near the control's left edge then marks again, which is why two strikeouts are expected.
    control->itemWithTag(JXHighlightMenu::kStrikeOutTag)->trigger();
    EXPECT_EQ(control->tagLast(), JXHighlightMenu::kStrikeOutTag);
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(10, 12));
    EXPECT_EQ(kinds(), (QStringList{QStringLiteral("/StrikeOut"), QStringLiteral("/StrikeOut")}));
    // The menu bar's item marks too, and leaves the control's face alone.
    QAction *underline = nullptr;
    // The tag alone is not trusted to identify the item, so the selector must match as well. If
    // several actions match, the last one found is used.
    for (QAction *item : window->menuBar()->findChildren<QAction *>())
        if (item->data().toInt() == JXHighlightMenu::kUnderlineTag
            && item->property("selector").toByteArray() == "setHighlightColor")
            underline = item;
    ASSERT_NE(underline, nullptr);
    underline->trigger();
    EXPECT_EQ(control->tagLast(), JXHighlightMenu::kStrikeOutTag);
    EXPECT_EQ(kinds(), (QStringList{QStringLiteral("/StrikeOut"), QStringLiteral("/StrikeOut"), QStringLiteral("/Underline")}));
    EXPECT_TRUE(display->hasTextSelection());
    window->document()->updateChangeCount(JXDocumentChange::Cleared);
    window->close();
}

TEST(KVAppHighlightTest, ThePageLayoutItemsOfTheViewMenuSetTheModeAndAreCheckedByIt)
{
    HighlightFixture f;
    JXFolivoDocumentWindow *window = f.delegate->openDocument(textPdf(f.dir), true);
    ASSERT_NE(window, nullptr);
    QAction *facing = jxmenu::itemWithSelector(window->menuBar(), "setFacingPagesView");
    QAction *single = jxmenu::itemWithSelector(window->menuBar(), "setPageView");
    ASSERT_TRUE(facing && single);
    // The item's parent is the menu that holds it, which gives the layout submenu without
    // searching by title.
    auto *layouts = qobject_cast<QMenu *>(facing->parent());
    ASSERT_NE(layouts, nullptr);
    EXPECT_EQ(layouts->menuAction()->data().toInt(), 63);
    auto *control = qobject_cast<JXViewChoiceView *>(window->toolbar()->functionView());
    ASSERT_NE(control, nullptr);
    facing->trigger();
    EXPECT_EQ(window->docDisplay()->viewState(), 1);
    // The toolbar's face follows the menu.
    EXPECT_EQ(control->currentFunction(), 1);
    // The signal is emitted by hand so that the check marks can be read without showing the menu.
    emit layouts->aboutToShow();
    EXPECT_TRUE(facing->isChecked());
    EXPECT_FALSE(single->isChecked());
    single->trigger();
    EXPECT_EQ(window->docDisplay()->viewState(), 0);
    EXPECT_EQ(control->currentFunction(), 0);

    // The toolbar's view-mode control names its items after these, as its menu opens.
    single->setText(QStringLiteral("One at a Time"));
    // Both titles are changed before the control's menu signals that it is opening, so a match
    // proves the names are taken at that moment. The control's tags run one above the view states:
    // tag 1 is state 0, tag 2 is state 1.
    facing->setText(QStringLiteral("Side by Side"));
    emit control->pullDownMenu()->aboutToShow();
    EXPECT_EQ(control->itemWithTag(1)->text(), QStringLiteral("One at a Time"));
    EXPECT_EQ(control->itemWithTag(2)->text(), QStringLiteral("Side by Side"));
    window->close();
}
