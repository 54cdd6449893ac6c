// The inspector over real document views: following the selection and the window the user turns
// to, colours applied to the selection in one step and given to new objects, the stamp's stroke,
// the closed document, the categories and their settings, and a colour picked for the selected
// text of a text box.
#include "JXPropertiesPanel.h"

#include "JXCategoryStrip.h"
#include "JXColorAttributesView.h"
#include "JXColorPanel.h"
#include "JXColorWellFillStroke.h"
#include "JXColorWellGradientView.h"
#include "JXDisplayTestSupport.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationStamp.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextEditor.h"
#include "JXFolivoTextImprint.h"
#include "JXInspectorRules.h"
#include "JXTextView.h"
#include "JXToolsPanel.h"
#include "KVLog.h"
#include "KVUndoManager.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

namespace {

struct InspectorFixture {
    QTemporaryDir dir;
    KVDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    std::unique_ptr<JXPropertiesPanel> panel;
    OpenedWindow window;

    InspectorFixture()
    {
        resetViewDefaults();
        panel = std::make_unique<JXPropertiesPanel>(defaults);
        window = openWindow(PdfBuilder::withPages(1).build());
        display().setCurrentPropertiesSource([this](JXFolivoImprint &imprint) { panel->setCurrentPropertiesInImprint(imprint); });
    }
    ~InspectorFixture()
    {
        JXColorPanel::shared().deactivate(JXColorPanel::shared().activeWell());
        JXColorPanel::shared().dialog()->hide();
    }
    JXFolivoDocDisplay &display() { return window.display(); }
    JXFolivoPage *page() { return window.document->pages()[0].get(); }
    JXColorAttributesView &colors() { return *panel->colorAttributesView(); }

    // A rectangle made with the shape tool from (x, y) to (x + 60, y + 40), as a drag makes one.
    std::shared_ptr<JXFolivoImprint> drawRectangle(double x, double y)
    {
        EXPECT_TRUE(display().chooseTool(3, 100));
        std::shared_ptr<JXFolivoImprint> item = display().createFromPaletteItemInRect(QRectF(), QPointF(x, y), QPointF(x + 60, y + 40));
        EXPECT_TRUE(item);
        if (item)
            display().addItems({item});
        display().setPaletteItemSelects();
        return item;
    }
    // The user types a line width into the block's field.
    void typeWidth(const QString &width)
    {
        auto *field = colors().findChild<QLineEdit *>(QStringLiteral("widthTextField"));
        ASSERT_TRUE(field);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, width);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

} // namespace

TEST(JXPropertiesPanelTest, ANewRectangleTakesTheStrokeTheInspectorShows)
{
    InspectorFixture f;
    f.colors().strokeColorWell()->takeColorFromPanel(QColor(0, 160, 0));
    f.typeWidth(QStringLiteral("3"));
    ASSERT_EQ(f.colors().strokeColor(), QColor(0, 160, 0));
    ASSERT_FLOAT_EQ(f.colors().strokeWidth(), 3);

    const std::shared_ptr<JXFolivoImprint> rectangle = f.drawRectangle(100, 500);
    ASSERT_TRUE(rectangle);
    f.display().select({rectangle});
    EXPECT_EQ(f.display().selectedColor(), QColor(0, 160, 0));
    EXPECT_DOUBLE_EQ(f.display().selectedStrokeWidth(), 3.0);
    EXPECT_FALSE(f.display().selectedFillColor().isValid()) << "no fill was chosen";
}

TEST(JXPropertiesPanelTest, SeveralShapesShowTheLastSingleColourAndTakeANewOneInOneStep)
{
    InspectorFixture f;
    auto line = JXFolivoAnnotationLine::markupWithRect(QRectF(80, 400, 200, 30), f.page());
    ASSERT_TRUE(line);
    f.display().addItems({line});
    f.display().select({line});
    f.display().setColorOfSelection(Qt::red);
    EXPECT_EQ(f.colors().strokeColor(), QColor(Qt::red));
    EXPECT_TRUE(f.colors().strokeEndpoint1()->isEnabled()) << "a line has ends";

    const std::shared_ptr<JXFolivoImprint> first = f.drawRectangle(100, 500);
    const std::shared_ptr<JXFolivoImprint> second = f.drawRectangle(300, 500);
    ASSERT_TRUE(first && second);
    f.display().select({first, second});
    EXPECT_EQ(f.colors().strokeColor(), QColor(Qt::red)) << "several items keep what one showed";
    EXPECT_TRUE(f.colors().strokeColorWell()->isEnabled());
    EXPECT_TRUE(f.colors().fillColorWell()->isEnabled());
    EXPECT_TRUE(f.colors().strokeEndpoint1()->isEnabled());
    EXPECT_FALSE(f.panel->selectedLast());

    const QColor before = first->color();
    KVUndoManager &undo = f.window.document->undoManager();
    f.colors().strokeColorWell()->takeColorFromPanel(Qt::blue);
    EXPECT_EQ(first->color(), QColor(Qt::blue));
    EXPECT_EQ(second->color(), QColor(Qt::blue));
    EXPECT_EQ(line->color(), QColor(Qt::red)) << "not selected";
    undo.undo();
    EXPECT_EQ(first->color(), before) << "one step undoes both";
    EXPECT_EQ(second->color(), before);
}

TEST(JXPropertiesPanelTest, AStampTakesNoStrokeColourAndNoEnds)
{
    InspectorFixture f;
    auto stamp = JXFolivoAnnotationStamp::markupWithRect(QRectF(100, 300, 120, 50), f.page());
    ASSERT_TRUE(stamp);
    f.display().addItems({stamp});
    f.display().select({stamp});
    EXPECT_EQ(f.panel->selectedLast(), stamp);
    EXPECT_FALSE(f.colors().strokeColorWell()->isEnabled());
    EXPECT_FALSE(f.colors().strokeEndpoint1()->isEnabled());
    EXPECT_FALSE(f.colors().strokeEndpoint2()->isEnabled());
    EXPECT_EQ(f.colors().fillColorWell()->isEnabled(),
              JXFolivoDocDisplay::itemTakesProperty(JXFolivoDocDisplay::PropertyFamily::FillColor, *stamp));
    // Nothing selected again: every colour control comes back.
    f.display().selectNone();
    EXPECT_TRUE(f.colors().strokeColorWell()->isEnabled());
    EXPECT_TRUE(f.colors().strokeEndpoint1()->isEnabled());
}

TEST(JXPropertiesPanelTest, AClosedDocumentLeavesNothingToEdit)
{
    InspectorFixture f;
    const std::shared_ptr<JXFolivoImprint> rectangle = f.drawRectangle(100, 500);
    f.display().select({rectangle});
    ASSERT_EQ(f.panel->lastSelectedDocument(), &f.display());
    ASSERT_EQ(f.panel->selectedLast(), rectangle);

    // Another view closing changes nothing here.
    int other = 0;
    KVNotificationCenter::defaultCenter().post(JXFolivoDocDisplay::documentClosedNotification(), &other);
    EXPECT_EQ(f.panel->selectedLast(), rectangle);

    KVNotificationCenter::defaultCenter().post(JXFolivoDocDisplay::documentClosedNotification(), &f.display());
    EXPECT_EQ(f.panel->lastSelectedDocument(), nullptr);
    EXPECT_EQ(f.panel->selectedLast(), nullptr);
    // The colour controls no longer reach the closed document's objects.
    const QColor before = rectangle->color();
    f.colors().strokeColorWell()->takeColorFromPanel(Qt::magenta);
    EXPECT_EQ(rectangle->color(), before);
}

TEST(JXPropertiesPanelTest, TheInspectorFollowsTheWindowTurnedToAndTheViewTheKeyboardReturnsTo)
{
    InspectorFixture f;
    const std::shared_ptr<JXFolivoImprint> mine = f.drawRectangle(100, 500);
    f.display().select({mine});
    OpenedWindow second = openWindow(PdfBuilder::withPages(1).build());
    JXFolivoPage *secondPage = second.document->pages()[0].get();
    auto theirs = box(QRectF(50, 50, 40, 40));
    secondPage->insertImprint(theirs, 0);
    second.display().selectNoChange({theirs});
    f.window.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.view.get()));
    EXPECT_EQ(f.panel->lastSelectedDocument(), &f.display());
    EXPECT_EQ(f.panel->selectedLast(), mine);

    // The second window comes to the front: its selection shows, though it did not change.
    second.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second.view.get()));
    EXPECT_EQ(f.panel->lastSelectedDocument(), &second.display());
    EXPECT_EQ(f.panel->selectedLast(), theirs);

    f.window.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.view.get()));
    EXPECT_EQ(f.panel->lastSelectedDocument(), &f.display());
    EXPECT_EQ(f.panel->selectedLast(), mine);

    // Within the active window: the keyboard leaves the view for the page field, the other view
    // announces itself, and the keyboard comes back to this view.
    QLineEdit *pageField = f.window.view->findChild<QLineEdit *>();
    ASSERT_TRUE(pageField);
    pageField->setFocus(Qt::TabFocusReason);
    second.display().announceSelection();
    ASSERT_EQ(f.panel->lastSelectedDocument(), &second.display());
    f.display().setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(f.panel->lastSelectedDocument(), &f.display());
}

TEST(JXPropertiesPanelTest, TheStoredCategoryOpensAndEachSwitchIsStoredAndSizesThePanel)
{
    InspectorFixture f;
    // Absent: Properties.
    f.panel->initCategory();
    EXPECT_EQ(f.panel->category(), 0);
    EXPECT_EQ(f.panel->viewForCategory(3), f.panel->colorAttributesView()) << "the view shown, whatever is asked";

    f.defaults.setString(JXPropertiesPanel::infoCategoryKey(), QStringLiteral("3"));
    f.panel->initCategory();
    EXPECT_EQ(f.panel->category(), 3);
    EXPECT_EQ(f.panel->viewForCategory(0)->objectName(), QStringLiteral("formsView"));
    EXPECT_EQ(f.panel->categoryStrip()->selectedCell(), 3);
    EXPECT_EQ(f.panel->windowTitle(), QStringLiteral("Forms"));

    f.panel->setIsVisible(true);
    QTest::mouseClick(f.panel->categoryStrip(), Qt::LeftButton, {}, f.panel->categoryStrip()->cellRect(1).center());
    EXPECT_EQ(f.panel->category(), 1);
    EXPECT_EQ(f.defaults.stringForKey(JXPropertiesPanel::infoCategoryKey()), QStringLiteral("1"));
    EXPECT_EQ(f.panel->minimumSize(), f.panel->maximumSize()) << "the user does not resize it";
    const QPoint topLeft = f.panel->pos();
    f.panel->setCategory(0);
    EXPECT_EQ(f.panel->pos(), topLeft) << "the top edge stays";

    // Hidden, the frame is kept; shown again, the panel comes back there.
    f.panel->move(120, 140);
    const QRect placed = f.panel->geometry();
    f.panel->setIsVisible(false);
    EXPECT_EQ(f.defaults.stringForKey(JXPropertiesPanel::paletteRectKey()),
              QStringLiteral("{{%1, %2}, {%3, %4}}").arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height()));
    f.panel->move(400, 400);
    f.panel->setIsVisible(true);
    EXPECT_EQ(f.panel->geometry().topLeft(), placed.topLeft());
    f.panel->setIsVisible(false);
    // A frame stored off every screen (in the form earlier versions wrote): the panel opens at
    // its own place instead.
    f.defaults.setString(JXPropertiesPanel::paletteRectKey(), QStringLiteral("-5000 -5000 200 200"));
    f.panel->setIsVisible(true);
    EXPECT_TRUE(f.panel->screen()->availableGeometry().intersects(f.panel->geometry()));
}

TEST(JXPropertiesPanelTest, TheToolsFollowTheCountOfTheSelection)
{
    InspectorFixture f;
    JXToolsPanel &tools = *f.panel->toolsPanel();
    const auto enabled = [&tools] {
        std::vector<int> tags;
        for (int tag = 101; tag <= 108; ++tag)
            if (tools.controlWithTag(tag)->isEnabled())
                tags.push_back(tag);
        return tags;
    };
    EXPECT_TRUE(enabled().empty());
    std::vector<std::shared_ptr<JXFolivoImprint>> items;
    for (double x : {100.0, 200.0, 300.0})
        items.push_back(f.drawRectangle(x, 500));
    f.display().select({items[0], items[1]});
    EXPECT_EQ(enabled(), (std::vector<int>{101, 102, 103, 104, 105, 106}));
    f.display().select(items);
    EXPECT_EQ(enabled().size(), 8u);
    // A distribution pressed in the panel spreads the selection of the view it follows.
    const double middleBefore = items[1]->bounds().center().x();
    items[1]->transform(QTransform::fromTranslate(30, 0));
    tools.controlWithTag(107)->click();
    EXPECT_NEAR(items[1]->bounds().center().x(), middleBefore, 0.5);
    // A post with no "selection" (a view without pages) turns them all off.
    KVNotificationCenter::defaultCenter().post(JXFolivoDocDisplay::selectionChangedNotification(), &f.display(), {});
    EXPECT_TRUE(enabled().empty());
}

TEST(JXPropertiesPanelTest, AColourPickedForSelectedTextColoursThatTextInOneStep)
{
    InspectorFixture f;
    JXFolivoPage *page = f.page();
    QTextDocument words(QStringLiteral("Hello world"));
    auto text = JXFolivoTextImprint::imprintWithTextStorage(words, page);
    text->setRectControlPointsOrigin(QPointF(72, 550), QPointF(272, 600), 0);
    f.display().addItems({text});
    // The object was added by an event of its own.
    QTest::qWait(10);
    f.window.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.view.get()));
    const QPointF click(80, 590);
    text->assignViews(&f.display(), &click, 1, 0);
    JXFolivoTextEditor *editor = f.display().textEditor();
    ASSERT_TRUE(editor);
    editor->setSelection({0, 5});
    f.panel->setIsVisible(true);
    f.panel->setCategory(JXInspectorRules::kTextProperties);
    KVUndoManager &undo = f.window.document->undoManager();

    // The text colour well opens the colour panel; red is picked there.
    f.panel->textColorWell()->activate(true);
    ASSERT_TRUE(f.panel->colorCanApplyToSelectedText());
    JXColorPanel::shared().dialog()->setCurrentColor(Qt::red);
    const auto colourAt = [&text](int position) {
        QTextCursor cursor(&text->textStorage());
        cursor.setPosition(position + 1);
        return cursor.charFormat().foreground().color();
    };
    EXPECT_EQ(colourAt(0), QColor(Qt::red));
    EXPECT_EQ(colourAt(4), QColor(Qt::red));
    EXPECT_NE(colourAt(7), QColor(Qt::red)) << "only the selected text";
    // One step, and only the text's: undone, the box keeps its place and its words.
    undo.undo();
    EXPECT_NE(colourAt(0), QColor(Qt::red));
    EXPECT_EQ(text->searchStringRep(), QStringLiteral("Hello world"));
    EXPECT_EQ(text->page(), page);

    // The stroke well active in Properties: a colour is the stroke's, not the text's.
    f.panel->setCategory(JXInspectorRules::kProperties);
    f.colors().strokeColorWell()->activate(true);
    EXPECT_FALSE(f.panel->colorCanApplyToSelectedText());
    // The box taking the keyboard again leaves only the text colour well.
    f.display().setFocus();
    editor->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(JXColorPanel::shared().activeWell(), nullptr);
    f.panel->textColorWell()->activate(true);
    f.panel->deactivateAllButTextColor();
    EXPECT_EQ(JXColorPanel::shared().activeWell(), f.panel->textColorWell());
}

// The frames diagnostic walks the tree depth first, each level four blanks deeper, with whole
// numbers; nonNil turns none into an empty string and keeps everything else.
TEST(JXPropertiesPanelTest, FramesAreLoggedLevelByLevelAndNoneReadsAsEmpty)
{
    QWidget top;
    top.setObjectName(QStringLiteral("top"));
    top.setGeometry(10, 20, 300, 200);
    auto *middle = new QWidget(&top);
    middle->setObjectName(QStringLiteral("middle"));
    middle->setGeometry(5, 6, 100, 50);
    auto *leaf = new QLineEdit(middle);
    leaf->setObjectName(QStringLiteral("leaf"));
    leaf->setGeometry(1, 2, 30, 4);
    KVPDFLogCapture log;
    JXPropertiesPanel::printFrames(&top, QStringLiteral("> "));
    JXPropertiesPanel::printFrames(nullptr, QStringLiteral("none"));
    QStringList lines;
    for (const QString &message : log.messages)
        if (message.startsWith(u'>'))
            lines << message;
    // A line edit's own inner widgets (if any) come after it, deeper still.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("> QWidget(top), 10 20 300 200"));
    EXPECT_EQ(lines.at(1), QStringLiteral(">     QWidget(middle), 5 6 100 50"));
    EXPECT_EQ(lines.at(2), QStringLiteral(">         QLineEdit(leaf), 1 2 30 4"));
    EXPECT_FALSE(log.contains(QStringLiteral("none")));

    EXPECT_FALSE(JXPropertiesPanel::nonNil(QString()).isNull());
    EXPECT_TRUE(JXPropertiesPanel::nonNil(QString()).isEmpty());
    EXPECT_EQ(JXPropertiesPanel::nonNil(QStringLiteral("Street")), QStringLiteral("Street"));
}
