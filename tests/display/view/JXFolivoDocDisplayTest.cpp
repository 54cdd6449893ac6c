// The document view in its scroll view: the virtual canvas, centring, resizing, zoom input, the
// placard and paging. Each test shows a real window offscreen.
#include "JXCenteringClipView.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoZoomDebounce.h"
#include "JXFolivoPage.h"
#include "JXPagePlacard.h"
#include "KVDefaults.h"
#include "KVNotificationCenter.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The settings the view reads at start, back at their defaults; nothing remembered.
void resetViewDefaults()
{
    // The defaults object is shared by the whole process, so a value one test sets would otherwise
    // carry into the next. The view reads these keys as it starts, so the reset has to come before
    // a view is built.
    KVDefaults &defaults = KVDefaults::standardUserDefaults();
    for (const char *key : {"continuousScrolling", "defaultview", "facingPagesStart", "pagesRightToLeft", "docMemory"})
        defaults.removeObject(QString::fromLatin1(key));
    // Set to false rather than removed, so that no stored zoom or page is applied whatever the
    // fallback for this key is.
    defaults.setObject(QStringLiteral("rememberdocs"), false);
}

// Builds a PDF in memory and reads it back through the document's own reader. `keys` goes into the
// page dictionaries; the default is a page of 612 by 792 points, which the expected sizes below
// rely on. Returns null when the reader refuses the bytes, hence the assertions in tests that
// touch the document themselves.
std::shared_ptr<JXFolivoDocument> documentWithPages(int count, const QByteArray &keys = "/MediaBox [0 0 612 792]")
{
    auto document = std::make_shared<JXFolivoDocument>();
    if (!document->readFromData(PdfBuilder::withPages(count, keys).build(), JXFolivoDocument::pdfTypeName()))
        return nullptr;
    return document;
}

class JXFolivoDocDisplayTest : public testing::Test {
protected:
    void SetUp() override { resetViewDefaults(); }

    // A shown scroll view of `size` over the document, with its deferred start run.
    std::unique_ptr<JXFolivoDocScrollingView> show(std::shared_ptr<JXFolivoDocument> document, QSize size)
    {
        // The size is set before the window is shown, so the start code already sees the final
        // viewport. The wait runs the event loop, which the deferred start needs. The check is an
        // EXPECT because an ASSERT cannot be used in a function that returns a value.
        auto view = std::make_unique<JXFolivoDocScrollingView>(std::move(document));
        view->resize(size);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QTest::qWait(250);
        return view;
    }

    // A member, so it is built before SetUp and destroyed after the test body's local views and
    // documents, which therefore have the services for their whole life.
    KVPDFServices::Installer m_services{imagerServices()};
};

// The widget pixel at which the view point lies.
QPointF widgetPointForViewPoint(const JXFolivoDocDisplay &display, QPointF viewPoint)
{
    // The opposite direction to viewPointForWidgetPoint. The canvas origin goes into the
    // transform, so the answer holds only for the current scroll position and must be computed
    // again after a scroll or resize.
    return display.framing().viewToWidgetTransform(display.canvasOrigin()).map(viewPoint);
}

TEST_F(JXFolivoDocDisplayTest, ASmallPageSitsInTheMiddleWithOnlyTheKeptHorizontalBar)
{
    auto view = show(documentWithPages(1), QSize(1000, 900));
    JXFolivoDocDisplay &display = *view->docDisplay();
    // At half size the page is 306 by 396 pixels, smaller than the viewport both ways, so both
    // axes have to be centred.
    display.setZoom(0.5);
    QTest::qWait(50);
    const QRectF page = display.widgetRectForPageNo(0);
    EXPECT_NEAR(page.center().x(), display.width() / 2.0, 1.0);
    EXPECT_NEAR(page.center().y(), display.height() / 2.0, 1.0);
    EXPECT_NEAR(page.width(), 306, 0.5);
    EXPECT_TRUE(view->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());
    // The horizontal bar stays on screen with an empty range, unlike the vertical one, which is
    // hidden when there is nothing to scroll.
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    // The document view covers the whole viewport, margins included.
    EXPECT_EQ(display.geometry(), view->viewport()->rect());
}

TEST_F(JXFolivoDocDisplayTest, TheClipViewHoldsScrollPointsToTheFrameAndCentresWhereItIsLarger)
{
    // The clip view is tested alone, so the numbers follow from its own size and the document size
    // only. Along an axis where the frame is smaller, the origin is half the difference: (200 -
    // 300) / 2 = -50, whatever point was asked for.
    JXCenteringClipView clip;
    clip.resize(400, 300);
    clip.setDocumentSize(QSizeF(1000, 200));
    struct Row {
        QPointF asked, expected;
    } rows[] = {
        {{-50, 10}, {0, -50}},   // y: the frame is lower than the clip, so it sits in the middle
        {{700, 0}, {600, -50}},  // x: held to frame - clip
        {{250.4, 0}, {250, -50}}, // whole pixels
    };
    for (const Row &row : rows)
        EXPECT_EQ(clip.constrainScrollPoint(row.asked), row.expected) << row.asked.x() << "," << row.asked.y();
    // One pixel larger than the clip on each axis is the smallest frame that scrolls. The range is
    // 0 to 1, so 5 is held to 1 and no centring applies.
    clip.setDocumentSize(QSizeF(401, 301));
    EXPECT_EQ(clip.constrainScrollPoint(QPointF(5, 5)), QPointF(1, 1));
}

TEST_F(JXFolivoDocDisplayTest, AResizeKeepsThePagePointInTheMiddle)
{
    auto view = show(documentWithPages(1), QSize(600, 500));
    JXFolivoDocDisplay &display = *view->docDisplay();
    // At this zoom the page is 1224 by 1584 pixels, larger than each window size tried below. The
    // point (300, 400) also leaves room on every side, so neither centring nor the ends of the
    // scroll range can shift the middle.
    display.setZoom(2.0);
    view->clipView()->scrollToPoint(QPointF(300, 400));
    QTest::qWait(50);
    // Taken once, before the loop. Each resize is measured against this first point, so small
    // errors that add up from one resize to the next would show.
    const QPointF middle = display.viewPointForWidgetPoint(QPointF(display.width() / 2.0, display.height() / 2.0));
    for (QSize size : {QSize(800, 700), QSize(500, 420), QSize(640, 480)}) {
        view->resize(size);
        QTest::qWait(20);
        const QPointF at = widgetPointForViewPoint(display, middle);
        EXPECT_NEAR(at.x(), display.width() / 2.0, 1.0) << size.width();
        EXPECT_NEAR(at.y(), display.height() / 2.0, 1.0) << size.height();
    }
}

TEST_F(JXFolivoDocDisplayTest, ThreeThousandPagesAtTheLargestZoomScrollToTheLastPage)
{
    // Must be set before the view is made, because the view takes its scrolling mode from the
    // defaults when it starts.
    KVDefaults::standardUserDefaults().setObject(QStringLiteral("continuousScrolling"), true);
    auto view = show(documentWithPages(3000), QSize(1000, 800));
    JXFolivoDocDisplay &display = *view->docDisplay();
    ASSERT_TRUE(display.continuousScrolling());
    display.setZoom(8.0);
    QTest::qWait(50);
    // 16777215 is the largest height Qt allows a widget. The pages alone come to 3000 * 792 * 8 =
    // 19,008,000 pixels, so this canvas could not be a real widget.
    EXPECT_GT(display.framing().canvasSize().height(), 16777215.0);
    // The canvas height must exist only as a number in the framing and the scroll bar. A child
    // widget stretched to it would fail here.
    for (QWidget *widget : view->findChildren<QWidget *>())
        EXPECT_LT(widget->height(), 100000) << widget->metaObject()->className();
    QScrollBar *bar = view->verticalScrollBar();
    EXPECT_NEAR(bar->maximum(), display.framing().canvasSize().height() - display.height(), 1.0);
    bar->setValue(bar->maximum());
    QTest::qWait(50);
    EXPECT_EQ(view->placard()->pageNumberField()->text(), QStringLiteral("3000"));
    EXPECT_EQ(view->placard()->numberOfPagesField()->text(), QStringLiteral("of 3000"));
    // Page indexes count from 0 while the placard counts from 1, so index 2999 is the page shown
    // as 3000. Its lower edge has to meet the view's lower edge when the bar is at its maximum.
    const QRectF last = display.widgetRectForPageNo(2999);
    EXPECT_NEAR(last.bottom(), display.height(), 1.0);
}

TEST_F(JXFolivoDocDisplayTest, ControlWheelMagnifiesAndAPlainWheelScrolls)
{
    auto view = show(documentWithPages(1), QSize(600, 500));
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setZoom(2.0);
    QTest::qWait(20);
    const QPointF middle(display.width() / 2.0, display.height() / 2.0);
    // Sends one wheel notch (120 units) towards the user, straight to the document view. sendEvent
    // returns after the event is handled, so zoom and scroll position can be checked at once with
    // no wait.
    auto wheel = [&](Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(middle, display.mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&display, &event);
    };
    const int before = view->verticalScrollBar()->value();
    wheel(Qt::NoModifier);
    EXPECT_DOUBLE_EQ(display.zoom(), 2.0);
    EXPECT_GT(view->verticalScrollBar()->value(), before);
    // One notch down multiplies the zoom by 0.9, so 2.0 becomes 1.8. The plain notch before it had
    // to leave the zoom at exactly 2.0.
    wheel(Qt::ControlModifier);
    EXPECT_NEAR(display.zoom(), 2.0 * 0.9, 1e-6);
    // A zoom beyond the range is held to the largest, 8.0, and the placard shows the held value,
    // not the one asked for.
    display.setZoom(100);
    EXPECT_DOUBLE_EQ(display.zoom(), 8.0);
    EXPECT_EQ(view->placard()->zoomTitle(), QStringLiteral("800%"));
}

TEST_F(JXFolivoDocDisplayTest, ABurstOfZoomChangesRedrawsFullyOnceAfterTheLast)
{
    auto view = show(documentWithPages(1), QSize(600, 500));
    JXFolivoDocDisplay &display = *view->docDisplay();
    // Lets a redraw still pending from the start finish first; otherwise it would be counted as
    // part of the burst.
    QTest::qWait(600);
    const int before = display.fullRedrawCount();
    QElapsedTimer sinceLast;
    for (int i = 0; i < 10; ++i) {
        // Started before the step: the view's own timer starts inside it, so a clock started
        // after a slow step (sanitizers) would read short of the view's full delay.
        sinceLast.start();
        // Alternating in and out changes the zoom at every step while keeping it near its starting
        // value, away from the limits where a step might change nothing.
        i % 2 ? display.zoomOut() : display.zoomIn();
        // The 100 ms gap has to stay shorter than the view's delay, so that each step restarts the
        // timer. The ten steps together last at least a second, and no full redraw may happen in
        // that time.
        QTest::qWait(100);
    }
    EXPECT_EQ(display.fullRedrawCount(), before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return display.fullRedrawCount() > before; }, 2000));
    // `sinceLast` was restarted by the final step, so this measures from the last change and not
    // from the start of the burst.
    EXPECT_GE(sinceLast.elapsed(), JXFolivoZoomDebounce::kDelayMs);
    QTest::qWait(500);
    // The extra wait gives a second, late redraw time to appear. The count must have gone up by
    // exactly one.
    EXPECT_EQ(display.fullRedrawCount(), before + 1);
}

TEST_F(JXFolivoDocDisplayTest, AClickInTheMarginReachesTheView)
{
    auto view = show(documentWithPages(1), QSize(1000, 900));
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.setZoom(0.5);
    // Focus is moved to the placard first. If the document view already had it, the focus check
    // after the click would prove nothing.
    view->placard()->setInputFocus();
    ASSERT_FALSE(display.hasFocus());
    const QPoint margin(5, 5);
    ASSERT_FALSE(display.widgetRectForPageNo(0).contains(margin));
    // The click goes to whichever child lies under the point, as a real one would. The same
    // coordinates serve both widgets because the document view starts at the viewport's origin.
    // Were that view only as large as the page, childAt would find no document view here.
    QTest::mouseClick(view->viewport()->childAt(margin), Qt::LeftButton, Qt::NoModifier, margin);
    EXPECT_TRUE(display.hasFocus());
    // A point in the margin belongs to no page, which the framing reports as -1; callers must not
    // use the result as an index unchecked.
    EXPECT_EQ(display.framing().pageNoForViewPoint(display.viewPointForWidgetPoint(margin)), -1);
}

TEST_F(JXFolivoDocDisplayTest, ThePlacardsPageFieldTakesOneToTheCountAndPagesItsOwnView)
{
    auto view = show(documentWithPages(5), QSize(800, 700));
    JXFolivoDocDisplay &display = *view->docDisplay();
    display.zoomToFit();
    JXPagePlacard &placard = *view->placard();
    QLineEdit &field = *placard.pageNumberField();
    EXPECT_EQ(field.text(), QStringLiteral("1"));
    EXPECT_EQ(placard.numberOfPagesField()->text(), QStringLiteral("of 5"));

    struct Row {
        const char *typed;
        bool accepted;
    } rows[] = {{"1", true}, {"5", true}, {"0", false}, {"6", false}, {"-1", false}, {"x", false}};
    // Only Acceptable counts as accepted. A validator may call a partly typed text Intermediate,
    // and that is treated as a refusal here.
    for (const Row &row : rows) {
        int pos = 0;
        QString text = QString::fromLatin1(row.typed);
        EXPECT_EQ(field.validator()->validate(text, pos) == QValidator::Acceptable, row.accepted) << row.typed;
    }

    // Return in the field posts the number and this view goes there.
    QSignalSpy painted(&display, &JXFolivoDocDisplay::painted);
    // Setting the text does not move the view by itself; Return does. The typed 4 counts from 1,
    // so the view lands on index 3.
    field.setText(QStringLiteral("4"));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(display.startingPageInView(), 3);
    // Page Up and Page Down typed in the field page the document.
    field.setFocus();
    // From index 3, one Page Down reaches 4, the last page, and two Page Ups lead back to 2. The
    // keys go to the field, so it has to pass them on to the document view.
    QTest::keyClick(&field, Qt::Key_PageDown);
    EXPECT_EQ(display.startingPageInView(), 4);
    QTest::keyClick(&field, Qt::Key_PageUp);
    QTest::keyClick(&field, Qt::Key_PageUp);
    EXPECT_EQ(display.startingPageInView(), 2);

    // Another window's placard speaks for its own document only.
    JXPagePlacard other;
    // The sender is what tells placards apart. The view stands at index 2, so acting on this post
    // would move it and the check below would fail.
    KVNotificationCenter::defaultCenter().post(JXPagePlacard::gotoPageNoNotificationString(), &other,
                                               {{QStringLiteral("pageNo"), 1}});
    EXPECT_EQ(display.startingPageInView(), 2);
}

TEST_F(JXFolivoDocDisplayTest, ThePlacardShowsTheZoomAndChecksOnlyAMatchingItem)
{
    // No view is attached, so the handler set below is the only receiver of a chosen zoom.
    JXPagePlacard placard;
    double chosen = 0;
    placard.setZoomHandler([&](double zoom) { chosen = zoom; });
    struct Row {
        float zoom;
        const char *title;
        int checked;
    } rows[] = {{0.333f, "33%", -1}, {1.5f, "150%", 150}, {1.0f, "100%", 100}, {0.15f, "15%", -1}};
    // The title rounds to a whole percentage, so 0.333 shows as 33%. A zoom that no menu item
    // stands for reports -1, which means no item is checked.
    for (const Row &row : rows) {
        placard.setZoom(row.zoom);
        EXPECT_EQ(placard.zoomTitle(), QString::fromLatin1(row.title));
        EXPECT_EQ(placard.checkedZoomPercent(), row.checked) << row.title;
    }
    // An item's percentage is divided in floating point: 150 is 1.5.
    const int item = placard.zoomButton()->findData(150);
    ASSERT_GE(item, 0);
    placard.zoomButtonChanged(item);
    // The handler receives a factor. Dividing 150 by 100 as integers would give 1 and lose the
    // half.
    EXPECT_DOUBLE_EQ(chosen, 1.5);
    EXPECT_EQ(placard.zoomTitle(), QStringLiteral("150%"));

    // Each sign that is shown adds 16 to the width: both give 32, and hiding the lock leaves 16.
    // Showing the same sign twice must not add its width twice, so the state is on or off and not
    // a count.
    const int width = placard.sizeHint().width();
    placard.showLocked(true);
    placard.showNoEditing(true);
    placard.showNoEditing(true);
    EXPECT_EQ(placard.sizeHint().width(), width + 32);
    placard.showLocked(false);
    EXPECT_EQ(placard.sizeHint().width(), width + 16);

    // With no pages the range from 1 to the count would be empty. The field then takes 0, which it
    // refuses when there are pages.
    placard.setNumberOfPages(0);
    int pos = 0;
    QString zero = QStringLiteral("0");
    EXPECT_EQ(placard.pageNumberField()->validator()->validate(zero, pos), QValidator::Acceptable);
}

TEST_F(JXFolivoDocDisplayTest, FacingModeKeepsTheCurrentPageAndReachesTheModeWithoutAToolbar)
{
    auto view = show(documentWithPages(5), QSize(1200, 800));
    JXFolivoDocDisplay &display = *view->docDisplay();
    // Starts away from the first page, so a mode change that fell back to index 0 would be
    // noticed. The state is 1 for facing pages and 0 for single pages, and the starting page must
    // survive the switch both ways.
    display.gotoPageNo(2);
    display.setFacingPagesView();
    EXPECT_EQ(display.viewState(), 1);
    EXPECT_EQ(display.startingPageInView(), 2);
    display.setPageView();
    EXPECT_EQ(display.viewState(), 0);
    EXPECT_EQ(display.startingPageInView(), 2);
}

} // namespace

namespace {

// Writes down what the view hands it: "prepare <page>", "resign view" or "resign none".
class RecordingImprint : public JXFolivoImprint {
public:
    // The log is held by reference, so the imprints of several pages write into one list and the
    // order of calls across pages can be checked.
    RecordingImprint(QStringList &log, QString name) : m_log(log), m_name(std::move(name))
    {
        JXFolivoImprint::initWith(nullptr, nullptr);
    }
    void prepareForDrawing(JXEditorHost *view, size_t pageNo) override
    {
        m_log << QStringLiteral("%1 prepare %2%3").arg(m_name).arg(pageNo).arg(view ? "" : " without view");
    }
    // A null view is a call in its own right and gets its own entry, because the view resigns each
    // page once with itself and once with null.
    void resignViews(JXEditorHost *view) override
    {
        m_log << QStringLiteral("%1 resign %2").arg(m_name, view ? QStringLiteral("view") : QStringLiteral("none"));
    }

private:
    QStringList &m_log;
    QString m_name;
};

} // namespace

TEST_F(JXFolivoDocDisplayTest, PreparedPagesAreHandedTheViewOnceAndResignTwiceBeforeTheListEmpties)
{
    auto document = documentWithPages(3);
    ASSERT_TRUE(document);
    QStringList log;
    const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // One recorder per page, so that the letter in a log entry identifies the page: a is index 0,
    // b is 1 and c is 2.
    for (size_t index = 0; index < 3; ++index)
        document->pages()[index]->insertImprint(std::make_shared<RecordingImprint>(log, names[int(index)]), 0);
    auto view = show(document, QSize(600, 500));
    JXFolivoDocDisplay &display = *view->docDisplay();
    // Showing the window may already have prepared a page. Resigning empties the prepared list and
    // clearing the log drops those entries, so what follows starts from nothing.
    display.resignViews();
    log.clear();

    // Last to first, each page once however often it is asked for.
    display.prepareAdditionalPages({document->pages()[0], document->pages()[2]});
    // Index 2 is already in the prepared list, so this second request must add neither a log entry
    // nor a list entry.
    display.prepareForDrawing(document->pages()[2]);
    EXPECT_EQ(log, (QStringList{QStringLiteral("c prepare 2"), QStringLiteral("a prepare 0")}));
    EXPECT_EQ(display.preparedPages().size(), 2u);

    // The editing page (b, not prepared) resigns too; then the list is empty.
    log.clear();
    display.setStartingPageInView(1);
    display.resignViews();
    // The order is fixed: the prepared pages first resign with the view, then the same pages
    // resign with null, and only then the editing page does both. Pages keep the order in which
    // they were prepared, c before a.
    EXPECT_EQ(log, (QStringList{QStringLiteral("c resign view"), QStringLiteral("a resign view"),
                                QStringLiteral("c resign none"), QStringLiteral("a resign none"),
                                QStringLiteral("b resign view"), QStringLiteral("b resign none")}));
    EXPECT_TRUE(display.preparedPages().empty());

    // Only the visible page is prepared in single-page mode; a save ends the editing.
    log.clear();
    display.prepareForDrawing();
    EXPECT_EQ(log, (QStringList{QStringLiteral("b prepare 1")}));
    // Unlike resignViews, this leaves the prepared list as it is, so the one visible page is still
    // in it until the save notification arrives.
    display.resignViewsLeaveViews();
    EXPECT_EQ(display.preparedPages().size(), 1u);
    // Posted with the document as its sender, as the view's own document. The short wait lets
    // deferred work run before the list is checked.
    KVNotificationCenter::defaultCenter().post(JXFolivoDocument::preSaveNotification(), document.get());
    QTest::qWait(20);
    EXPECT_TRUE(display.preparedPages().empty());
}

namespace {

// A field that, as the real field kinds do, takes a value of its own name that differs from its
// own and says so once more; the count of its posts shows the exchange ends.
class EchoField : public JXFolivoImprint {
public:
    EchoField(const JXFolivoDocument *document, QString name, QString value)
        : m_document(document), m_name(std::move(name)), m_value(std::move(value))
    {
        JXFolivoImprint::initWith(nullptr, nullptr);
    }
    bool hasName() const override { return true; }
    QString fieldName() const override { return m_name; }
    QVariant valueOrNil() const override { return m_value; }
    void setFieldName(const QString &name, const QVariant &value) override
    {
        // This test ends the exchange. A field that already holds the value returns without
        // posting, so a notification that comes back to its origin goes no further.
        if (name != m_name || value.toString() == m_value)
            return;
        // The new value is stored before the post. Receivers may call back into this field during
        // the post, and with the old value still in place the check above would let them through
        // again.
        m_value = value.toString();
        ++posts;
        // The sender is the document and not the field, which lets a view ignore changes made in
        // other documents.
        KVNotificationCenter::defaultCenter().post(fieldChange(), m_document,
                                                   {{QStringLiteral("value"), m_value},
                                                    {QStringLiteral("fieldName"), m_name}});
    }
    int posts = 0;

private:
    // A plain pointer, since the document's pages are handed these fields as shared pointers and
    // an owning pointer back would form a cycle. The document has to outlive the posts.
    const JXFolivoDocument *m_document;
    QString m_name;
    QString m_value;
};

} // namespace

TEST_F(JXFolivoDocDisplayTest, ACommittedFieldValueReachesEveryFieldOfItsNameThroughTheView)
{
    auto document = documentWithPages(3);
    ASSERT_TRUE(document);
    // Two fields share a name on the first and last pages, with a differently named one between
    // them. The value therefore has to cross pages, and the middle field shows that others are
    // left alone.
    auto first = std::make_shared<EchoField>(document.get(), QStringLiteral("Name"), QStringLiteral("Ann"));
    auto other = std::make_shared<EchoField>(document.get(), QStringLiteral("City"), QStringLiteral("Rome"));
    auto last = std::make_shared<EchoField>(document.get(), QStringLiteral("Name"), QStringLiteral("Ann"));
    document->pages()[0]->insertImprint(first, 0);
    document->pages()[1]->insertImprint(other, 0);
    document->pages()[2]->insertImprint(last, 0);
    // The view is what carries a posted value to the other fields, so it must exist before the
    // first change and stay alive to the end of the test.
    auto view = show(document, QSize(600, 500));

    // Posts a change as a field would, but with a sender, name and value of the test's choosing
    // and with no field altered first.
    auto post = [](const void *sender, const QString &name, const QString &value) {
        KVNotificationCenter::defaultCenter().post(JXFolivoImprint::fieldChange(), sender,
                                                   {{QStringLiteral("value"), value},
                                                    {QStringLiteral("fieldName"), name}});
    };
    // The field being typed into has its value already and posts; the other one of its name
    // follows and posts once more, after which every field agrees.
    first->setFieldName(QStringLiteral("Name"), QStringLiteral("Ada"));
    EXPECT_EQ(last->valueOrNil().toString(), QStringLiteral("Ada"));
    // The first field posts once for the change and the last one once after following it. The
    // first then finds its value unchanged and stays silent, so the total is 2.
    EXPECT_EQ(first->posts + last->posts, 2);
    EXPECT_EQ(other->valueOrNil().toString(), QStringLiteral("Rome"));

    // No name, or another document's field: nothing moves.
    post(document.get(), QString(), QStringLiteral("Bob"));
    JXFolivoDocument elsewhere;
    // The name matches two fields, so only the sender, a different document, keeps this value out.
    post(&elsewhere, QStringLiteral("Name"), QStringLiteral("Bob"));
    EXPECT_EQ(first->valueOrNil().toString(), QStringLiteral("Ada"));
    EXPECT_EQ(last->valueOrNil().toString(), QStringLiteral("Ada"));

    // An empty value is a value: a field cleared clears its namesakes.
    post(document.get(), QStringLiteral("City"), QString());
    EXPECT_EQ(other->valueOrNil().toString(), QString());
}

TEST_F(JXFolivoDocDisplayTest, AZoomBelowTheFitStaysWhenAScrollBarGoesAndOnlyTheWindowsResizeGrowsIt)
{
    auto view = show(documentWithPages(1), QSize(1000, 900));
    JXFolivoDocDisplay &display = *view->docDisplay();
    // Read at the first window size, so that it can serve as the lower bound after the window has
    // grown.
    const double fit = display.zoomForFit();
    // Zoomed in, a bar shows; zoomed out below the fit, it goes, which resizes the view.
    display.setZoom(3.0);
    QTest::qWait(300);
    ASSERT_TRUE(view->verticalScrollBar()->isVisible());
    display.setZoom(0.5);
    QTest::qWait(500);
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());
    // Losing the bar gives the view more room and so resizes it. That resize must not be taken for
    // the user's, or the zoom would jump up to the fit.
    EXPECT_DOUBLE_EQ(display.zoom(), 0.5);

    // The user making the window larger lets the page grow to the fit.
    view->resize(1100, 950);
    QTest::qWait(500);
    // The larger window has a larger fit, so a page that has grown to it ends above the fit
    // measured at the start.
    EXPECT_GT(display.zoom(), fit);
}

TEST_F(JXFolivoDocDisplayTest, ARememberedZoomBelowTheFitIsKeptAtOpen)
{
    PdfBuilder builder = PdfBuilder::withPages(1);
    // The first of the two identifiers, written as hexadecimal text, is the key under which the
    // entry is stored below. The two must match exactly for the entry to be found.
    builder.trailerExtra = "/ID [<00FF10203040506070808090A0B0C0D0> <01>]";
    auto document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromData(builder.build(), JXFolivoDocument::pdfTypeName()));
    KVDefaults &defaults = KVDefaults::standardUserDefaults();
    // Overrides the false set in SetUp. Both this and the stored entry have to be in place before
    // the view is shown, as they are applied at its start.
    defaults.setObject(QStringLiteral("rememberdocs"), true);
    const QVariantMap entry{{"viewState", 0}, {"zoom", 0.5}, {"startPage", 0}};
    defaults.setObject(QStringLiteral("docMemory"), QVariantMap{{"00FF10203040506070808090A0B0C0D0", entry}});
    auto view = show(document, QSize(1000, 900));
    QTest::qWait(300);
    EXPECT_DOUBLE_EQ(view->docDisplay()->zoom(), 0.5);
}

TEST_F(JXFolivoDocDisplayTest, PagingKeepsTheColumnBeingReadAndAHugeCanvasScrollsToItsEnd)
{
    auto view = show(documentWithPages(3), QSize(700, 600));
    JXFolivoDocDisplay &display = *view->docDisplay();
    // The page becomes 1836 pixels wide in a window of 700, so there is a horizontal position to
    // keep.
    display.setZoom(3.0);
    QTest::qWait(100);
    QScrollBar *horizontal = view->horizontalScrollBar();
    ASSERT_GT(horizontal->maximum(), 0);
    horizontal->setValue(horizontal->maximum());
    // From the lower end of the page, paging down has nothing left to scroll and turns to the next
    // page.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QTest::qWait(50);
    const int column = horizontal->value();
    display.pageDown();
    QTest::qWait(50);
    EXPECT_EQ(display.startingPageInView(), 1);
    EXPECT_EQ(horizontal->value(), column);
    display.pageUp();
    QTest::qWait(50);
    EXPECT_EQ(horizontal->value(), column);

    // A page 300 million points tall at the largest zoom is taller than a scroll bar counts;
    // its end is still reached.
    auto tall = show(documentWithPages(1, "/MediaBox [0 0 612 300000000]"), QSize(700, 600));
    JXFolivoDocDisplay &tallDisplay = *tall->docDisplay();
    // The page is 300,000,000 * 8 = 2,400,000,000 pixels tall, more than the 2,147,483,647 an int
    // can hold. Scroll bar values are ints, so the bar cannot count these pixels one by one.
    tallDisplay.setZoom(8.0);
    QTest::qWait(100);
    QScrollBar *bar = tall->verticalScrollBar();
    // Also catches a range that overflowed to a negative or zero maximum, which would make the
    // scroll below meaningless.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    QTest::qWait(50);
    const QRectF visible = tallDisplay.visibleViewRect();
    // In view coordinates y grows upwards from the page's lower edge, so the rectangle's y is its
    // lowest visible point. It has to come within 2 points of 0.
    EXPECT_LT(visible.y(), 2.0) << "the bottom of the page, y up, is in view";
}

TEST_F(JXFolivoDocDisplayTest, APageTurnedElsewhereInContinuousModeResizesTheCanvas)
{
    auto document = documentWithPages(3, "/MediaBox [0 0 612 300]");
    ASSERT_TRUE(document);
    auto view = show(document, QSize(800, 700));
    JXFolivoDocDisplay &display = *view->docDisplay();
    // The call with an argument switches the mode over, so it is made only when continuous
    // scrolling is off.
    if (!display.continuousScrolling())
        display.continuousScrolling(nullptr);
    QTest::qWait(50);
    const double before = display.framing().computeFramingBoundsRect().height();
    // The last page turns on its side, a page the view is not editing: the column grows.
    document->pages()[2]->rotatePage(90);
    QTest::qWait(50);
    const double after = display.framing().computeFramingBoundsRect().height();
    // Turned by 90 degrees, the page is 612 high instead of 300, so the column grows by 312. The
    // bounds are in unscaled units, which is why the canvas check multiplies by the zoom.
    EXPECT_NEAR(after - before, 612 - 300, 0.5);
    EXPECT_NEAR(display.framing().canvasSize().height(), after * display.zoom(), 2.0);
    // The scroll range follows, so the grown column's end can be reached.
    EXPECT_NEAR(view->verticalScrollBar()->maximum(), display.framing().canvasSize().height() - view->viewport()->height(),
                2.0);
}
