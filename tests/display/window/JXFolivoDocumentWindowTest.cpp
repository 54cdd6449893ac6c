// The document window: its views by tag, the deferred refit of a text box, the first-responder
// and closing notifications, and child windows following the window's activation.
#include "DBSourceSplitView.h"
#include "DBSourceView.h"
#include "JXFolivoApplicationEvent.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocScrollingView.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentWindow.h"
#include "JXSearchDrawer.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoThumbDisplay.h"
#include "JXPagePlacard.h"
#include "KVDefaults.h"
#include "KVNotificationCenter.h"
#include "KVPDFServices.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"

#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Gives null when the built data cannot be read, so callers have to check the result before using
// it.
std::shared_ptr<JXFolivoDocument> documentWithPages(int count)
{
    auto document = std::make_shared<JXFolivoDocument>();
    if (!document->readFromData(PdfBuilder::withPages(count, "/MediaBox [0 0 612 792]").build(), JXFolivoDocument::pdfTypeName()))
        return nullptr;
    return document;
}

// An imprint that writes its refits into a log the test keeps.
class RefitLoggingImprint : public JXFolivoImprint {
public:
    // The log is borrowed, not owned, and must outlive every call of fitSizeBox().
    explicit RefitLoggingImprint(std::vector<std::string> *log) : m_log(log) { }
    void fitSizeBox() override { m_log->push_back("refit"); }

private:
    std::vector<std::string> *m_log;
};

// Writes a line into the log for every event of `type` it receives.
class EventLogger : public QObject {
public:
    // Shares its log with RefitLoggingImprint, so the order of the lines shows which of two queued
    // events was delivered first.
    EventLogger(std::vector<std::string> *log, QEvent::Type type) : m_log(log), m_type(type) { }
    bool event(QEvent *event) override
    {
        // Other events go on to QObject, whose own handling they still need.
        if (event->type() != m_type)
            return QObject::event(event);
        m_log->push_back("normal");
        return true;
    }

private:
    std::vector<std::string> *m_log;
    QEvent::Type m_type;
};

// Counts one notification from one sender.
struct Counter {
    // The callback captures `this`, so a Counter must not be copied or moved. A null sender counts
    // the notification from whoever posts it.
    Counter(const QString &name, const void *sender)
        : observation(KVNotificationCenter::defaultCenter().observe(name, sender, [this](const KVNotification &) { ++count; }))
    {
    }
    // Declared before the observation, so it is set to 0 before the first callback can arrive and
    // outlives the observation.
    int count = 0;
    KVObservation observation;
};

class JXFolivoDocumentWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The defaults are changed before the document and the window exist, so anything that
        // reads them during construction finds no `docMemory` and a false `rememberdocs`, whatever
        // was stored before.
        KVDefaults &defaults = KVDefaults::standardUserDefaults();
        defaults.removeObject(QStringLiteral("docMemory"));
        defaults.setObject(QStringLiteral("rememberdocs"), false);
        m_document = documentWithPages(2);
        ASSERT_TRUE(m_document);
        m_window = std::make_unique<JXFolivoDocumentWindow>(m_document);
    }

    void showAndActivate(QWidget &window)
    {
        window.show();
        window.activateWindow();
        // Activation comes back from the window system later, and QApplication::focusWidget()
        // follows the active window. Without the wait, checks of focus or opacity would see the
        // state before the switch.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    std::shared_ptr<RefitLoggingImprint> imprintOnFirstPage()
    {
        auto imprint = std::make_shared<RefitLoggingImprint>(&m_log);
        // This gives the imprint a way to the window, through its page and the page's document.
        // The imprint is not added to the page, so the returned pointer is its one owner, and the
        // expiry checks below depend on that.
        imprint->setPageWithoutRedraw(m_document->pages().front().get());
        return imprint;
    }

    // Declared first, so the services are installed before SetUp() builds the document and are
    // removed last, after the window and then the document have gone.
    KVPDFServices::Installer m_services{imagerServices()};
    std::shared_ptr<JXFolivoDocument> m_document;
    std::unique_ptr<JXFolivoDocumentWindow> m_window;
    std::vector<std::string> m_log;
};

TEST_F(JXFolivoDocumentWindowTest, TheDocumentPaneAndTheSidebarAreFoundByTag)
{
    JXFolivoDocumentWindow &window = *m_window;
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Building the window also registers it with its document; postRefitEvent() depends on that
    // link to find where to send a refit.
    EXPECT_EQ(m_document->window(), &window);
    EXPECT_EQ(window.viewWithTag(110), window.docDisplay());
    EXPECT_EQ(window.viewWithTag(111), window.scrollView());
    EXPECT_EQ(window.viewWithTag(112), window.sidebar());
    // The thumbnails are the sidebar's pane shown at first, their zoom slider in its bottom bar.
    ASSERT_NE(window.thumbDisplay(), nullptr);
    EXPECT_EQ(window.viewWithTag(113), window.thumbDisplay());
    EXPECT_TRUE(window.sidebar()->isAncestorOf(window.thumbDisplay()));
    EXPECT_TRUE(window.thumbDisplay()->isVisible());
    EXPECT_EQ(window.sidebar()->selectedSegment(), JXSearchDrawer::kThumbnails);
    EXPECT_EQ(window.sidebar()->content()->geometry(), window.sidebar()->contentRect());
    QSlider *slider = window.thumbZoomSlider();
    // The slider's position is relative to its own parent, so it is mapped into the sidebar's
    // coordinates before it is compared with the sidebar's rectangle.
    EXPECT_EQ(QRect(slider->mapTo(window.sidebar(), QPoint(0, 0)), slider->size()), window.sidebar()->barAccessoryRect());
    // A tag that no view has gives null rather than some default view.
    EXPECT_EQ(window.viewWithTag(114), nullptr);
    EXPECT_EQ(window.splitView()->leftView(), window.scrollView());
    EXPECT_EQ(window.splitView()->rightView(), window.sidebar());
    EXPECT_EQ(window.sidebar()->width(), DBSourceSplitView::kSidebarMinimumWidth);
    // The 1 is the divider between the two panes.
    EXPECT_EQ(window.scrollView()->width() + 1 + window.sidebar()->width(), window.splitView()->width());
}

TEST_F(JXFolivoDocumentWindowTest, ARefitRunsOnceBeforeEventsPostedEarlierAndKeepsTheImprintUntilThen)
{
    const QEvent::Type normalType = QEvent::Type(QEvent::registerEventType());
    EventLogger logger(&m_log, normalType);
    auto imprint = imprintOnFirstPage();
    // A weak pointer watches the imprint without keeping it alive, so it shows exactly when the
    // last owner lets go.
    std::weak_ptr<JXFolivoImprint> watch = imprint;

    // Posted first but expected second: the refit has to overtake events that were already
    // waiting, so that they find the box with its new size.
    QCoreApplication::postEvent(&logger, new QEvent(normalType));
    // The move gives up the test's own reference. From here the queued event is the one owner, and
    // the imprint would be gone already if the event held a bare pointer.
    ASSERT_TRUE(JXFolivoDocumentWindow::postRefitEvent(std::move(imprint)));
    EXPECT_FALSE(watch.expired()) << "the queued event holds the imprint";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_log, (std::vector<std::string>{"refit", "normal"}));
    EXPECT_TRUE(watch.expired()) << "released once refitted";
    // Another round of the event loop would bring out a refit that was queued twice.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_log.size(), 2u);

    // Nowhere to go: an imprint without a page, or whose document has no window.
    EXPECT_FALSE(JXFolivoDocumentWindow::postRefitEvent(std::make_shared<RefitLoggingImprint>(&m_log)));
    EXPECT_FALSE(JXFolivoDocumentWindow::postRefitEvent(nullptr));
    auto orphan = imprintOnFirstPage();
    watch = orphan;
    ASSERT_TRUE(JXFolivoDocumentWindow::postRefitEvent(std::move(orphan)));
    // Qt discards the events still posted to an object when that object is destroyed, and the
    // discarded event releases the imprint it held. The refit itself does not run.
    m_window.reset();
    EXPECT_TRUE(watch.expired()) << "a window going away drops the event and its imprint";
    // The document outlives its window here, so it must have forgotten the window by now. A stale
    // pointer would have the event posted to a destroyed object.
    EXPECT_FALSE(JXFolivoDocumentWindow::postRefitEvent(imprintOnFirstPage()));
    QCoreApplication::processEvents();
    // Still the two lines from the first refit: the refused imprints and the dropped one have
    // logged nothing.
    EXPECT_EQ(m_log.size(), 2u);
}

TEST_F(JXFolivoDocumentWindowTest, OtherApplicationEventsPassToTheInheritedHandlingUntouched)
{
    // Qt's own handling of an event of a registered type ends in customEvent().
    class InheritedHandlingSeen : public JXFolivoDocumentWindow {
    public:
        using JXFolivoDocumentWindow::JXFolivoDocumentWindow;
        std::vector<int> subtypes;

    protected:
        void customEvent(QEvent *event) override
        {
            // The type has to be checked before the cast, because customEvent() also receives
            // events of other registered types, which are not JXFolivoApplicationEvent.
            if (event->type() == JXFolivoApplicationEvent::eventType())
                subtypes.push_back(static_cast<JXFolivoApplicationEvent *>(event)->subtype());
        }
    };
    // A second window on the same document. The events are sent straight to it, so it does not
    // matter which window the document regards as its own.
    InheritedHandlingSeen window(m_document);
    auto imprint = imprintOnFirstPage();
    // Subtype 1 is not the refit subtype: the event keeps its imprint, nothing is refitted, and
    // the event still reaches the inherited handling.
    JXFolivoApplicationEvent other(1, imprint);
    QCoreApplication::sendEvent(&window, &other);
    EXPECT_EQ(other.imprint(), imprint);
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(window.subtypes, std::vector<int>{1});

    JXFolivoApplicationEvent refit(JXFolivoApplicationEvent::kRefitSubtype, imprint);
    QCoreApplication::sendEvent(&window, &refit);
    EXPECT_EQ(m_log, std::vector<std::string>{"refit"});
    // The window takes the imprint out of the event as it refits, so even an event that lives on,
    // like this one on the stack, no longer holds it.
    EXPECT_EQ(refit.imprint(), nullptr);
    // A refit is passed on as well, after its own work, so the inherited handling sees both
    // subtypes in the order they were sent.
    EXPECT_EQ(window.subtypes, (std::vector<int>{1, JXFolivoApplicationEvent::kRefitSubtype}));
}

TEST_F(JXFolivoDocumentWindowTest, FocusMovingToAnotherWidgetOfTheWindowIsToldOnce)
{
    JXFolivoDocumentWindow &window = *m_window;
    showAndActivate(window);
    // Focus changes that come from showing the window are finished here, before the counter
    // starts, so they are not counted.
    QApplication::processEvents();
    Counter changed(JXFolivoDocumentWindow::firstResponderChangedNotification(), window.docDisplay());
    QLineEdit *field = window.scrollView()->placard()->pageNumberField();

    field->setFocus(Qt::OtherFocusReason);
    // Checked without running the event loop: the notification is sent while the focus is being
    // moved.
    EXPECT_EQ(changed.count, 1);
    field->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(changed.count, 1) << "the same widget twice";

    // Focus in another window is not this window's; coming back to the same widget is no change.
    QLineEdit elsewhere;
    showAndActivate(elsewhere);
    elsewhere.setFocus(Qt::OtherFocusReason);
    showAndActivate(window);
    // Qt returns the focus to the widget that had it when a window becomes active again. The count
    // below means something only if that has happened, so the test stops here otherwise.
    ASSERT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(changed.count, 1);

    window.docDisplay()->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(changed.count, 2);
}

TEST_F(JXFolivoDocumentWindowTest, ClosingTellsOnceWithTheDocumentView)
{
    JXFolivoDocumentWindow &window = *m_window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Counter closed(JXFolivoDocDisplay::documentClosedNotification(), window.docDisplay());
    // Listens to every sender, so a second notice sent on behalf of some other object would show
    // up here although `closed` would miss it.
    Counter fromAnyone(JXFolivoDocDisplay::documentClosedNotification(), nullptr);
    window.close();
    // Closing a window that is already closed must not announce it again.
    window.close();
    EXPECT_EQ(closed.count, 1);
    EXPECT_EQ(fromAnyone.count, 1);
    EXPECT_FALSE(window.isVisible());

    // The document closing (a password request given up) takes its window with it.
    auto document = documentWithPages(1);
    // This window lives on the stack and is still asked questions after the document has closed,
    // so that closing may hide it but must not delete it.
    JXFolivoDocumentWindow second(document);
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    Counter secondClosed(JXFolivoDocDisplay::documentClosedNotification(), second.docDisplay());
    document->close();
    EXPECT_FALSE(second.isVisible());
    EXPECT_EQ(secondClosed.count, 1);
}

TEST_F(JXFolivoDocumentWindowTest, ChildWindowsShowOnlyWhileTheWindowIsActive)
{
    JXFolivoDocumentWindow &window = *m_window;
    // Qt::Tool makes the child a window of its own although it has a parent; the parent still
    // deletes it.
    auto *child = new QWidget(&window, Qt::Tool);
    window.addChildWindow(child);
    showAndActivate(window);
    EXPECT_NEAR(child->windowOpacity(), 0.8, 0.01);
    QWidget other;
    showAndActivate(other);
    // The child is made invisible through its opacity, so this is the value to check, not
    // isVisible().
    EXPECT_NEAR(child->windowOpacity(), 0.0, 0.01);
    showAndActivate(window);
    EXPECT_NEAR(child->windowOpacity(), 0.8, 0.01);
}

} // namespace
