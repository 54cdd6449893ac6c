// The submit action sheet over the buttons fixture's "send" button (mailto:forms@example.org):
// it opens with the clicked button's settings, typing into a field picks its choice, OK stores
// the flags and Cancel nothing; one sheet at a time on a window.
#include "KVSubmitSheetController.h"

#include "JXDisplayTestSupport.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVPDFAnnotationWidgetButtonSubmit.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Button = JXFolivoAnnotationWidgetButton;

class KVSubmitSheetControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_document.readFromFile(testDataDir() + QStringLiteral("/forms/buttons-qdf.pdf"),
                                            JXFolivoDocument::pdfTypeName()));
        for (const auto &imprint : m_document.widgetsNamed(QStringLiteral("send")))
            m_send = std::dynamic_pointer_cast<Button>(imprint);
        ASSERT_TRUE(m_send && m_send->submitButton());
        m_window.resize(600, 400);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        m_sheet = new KVSubmitSheetController(&m_window);
    }

    uint64_t flags() const { return m_send->submitButton()->folivoFlags(); }

    JXFolivoDocument m_document;
    std::shared_ptr<Button> m_send;
    QMainWindow m_window;
    KVSubmitSheetController *m_sheet = nullptr;
};

} // namespace

TEST_F(KVSubmitSheetControllerTest, AMailtoButtonOpensOnTheEmailChoiceAndCancelChangesNothing)
{
    ASSERT_TRUE(m_sheet->beginSheetForButton(m_send));
    EXPECT_TRUE(m_sheet->isVisible());
    EXPECT_EQ(m_sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(m_sheet->submitType(), 1);
    EXPECT_EQ(m_sheet->email(), QStringLiteral("forms@example.org"));
    EXPECT_EQ(m_sheet->urlString(), QString());
    EXPECT_FALSE(m_sheet->includePDF());
    // One sheet at a time.
    EXPECT_FALSE(m_sheet->beginSheetForButton(m_send));

    m_sheet->includePDFCheckbox()->setChecked(true);
    m_sheet->setEmail(QStringLiteral("other@example.org"));
    QTest::keyClick(m_sheet, Qt::Key_Escape);
    EXPECT_FALSE(m_sheet->isVisible());
    EXPECT_EQ(flags(), 0u);
    EXPECT_EQ(m_send->submitSettings().email, QStringLiteral("forms@example.org"));
    EXPECT_FALSE(m_document.isDocumentEdited());
}

TEST_F(KVSubmitSheetControllerTest, TypingIntoTheURLFieldPicksItAndOKStoresEveryFlag)
{
    ASSERT_TRUE(m_sheet->beginSheetForButton(m_send));
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_sheet));
    // The keyboard going to the URL field (a click into it, a Tab) picks its choice.
    m_sheet->urlField()->setFocus(Qt::MouseFocusReason);
    QTest::qWait(20);
    EXPECT_TRUE(m_sheet->urlButton()->isChecked());
    EXPECT_FALSE(m_sheet->emailButton()->isChecked());
    QTest::keyClicks(m_sheet->urlField(), QStringLiteral("https://example.org/in"));
    m_sheet->emailField()->setFocus(Qt::MouseFocusReason);
    QTest::qWait(20);
    EXPECT_EQ(m_sheet->submitType(), 1);
    m_sheet->urlButton()->click();
    EXPECT_EQ(m_sheet->submitType(), 2);
    m_sheet->includePDFCheckbox()->click();
    m_sheet->includeIDTitleCheckbox()->click();
    m_sheet->ok();
    EXPECT_FALSE(m_sheet->isVisible());
    EXPECT_EQ(flags(), 0x7u);
    EXPECT_EQ(m_send->submitButton()->submitURLString(), QStringLiteral("https://example.org/in"));
    EXPECT_TRUE(m_document.isDocumentEdited());
    EXPECT_EQ(m_sheet->button(), nullptr);
}

// The sheet shows the button clicked, never the last one's settings.
TEST_F(KVSubmitSheetControllerTest, AButtonWithoutActionOpensEmpty)
{
    ASSERT_TRUE(m_sheet->beginSheetForButton(m_send));
    m_sheet->includeIDTitleCheckbox()->setChecked(true);
    m_sheet->ok();
    auto fresh = Button::imprintWithButtonType(Button::KindSubmit, m_document.pages()[0].get());
    ASSERT_TRUE(fresh);
    // A new push button carries no action yet: it is not a submit button by its action, but
    // its widget is the submit kind, which the sheet edits.
    ASSERT_TRUE(m_sheet->beginSheetForButton(fresh));
    EXPECT_EQ(m_sheet->submitType(), 0);
    EXPECT_EQ(m_sheet->email(), QString());
    EXPECT_EQ(m_sheet->urlString(), QString());
    EXPECT_FALSE(m_sheet->includePDF());
    EXPECT_FALSE(m_sheet->includeIDTitle());
    // OK without a choice stores nothing.
    m_sheet->ok();
    EXPECT_EQ(fresh->submitButton()->folivoFlags(), 0u);
}

// The view as host: a double click on the button begins its sheet once, on the view's window.
TEST(KVSubmitSheetViewTest, ADoubleClickBeginsOneSheetOnTheWindow)
{
    resetViewDefaults();
    auto document = std::make_shared<JXFolivoDocument>();
    ASSERT_TRUE(document->readFromFile(testDataDir() + QStringLiteral("/forms/buttons-qdf.pdf"),
                                       JXFolivoDocument::pdfTypeName()));
    auto view = showAtZoomOne(document, QSize(600, 500));
    JXFolivoDocDisplay *display = view->docDisplay();
    auto send = std::dynamic_pointer_cast<Button>(document->widgetsNamed(QStringLiteral("send")).at(0));
    ASSERT_TRUE(send);
    const QPointF centre = send->bounds().center();
    for (int count = 1; count <= 2; ++count) {
        send->mouseDown(display, centre, count);
        send->mouseUp(display, centre, count);
    }
    KVSubmitSheetController *sheet = display->submitSheetController();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->button(), send);
    EXPECT_EQ(sheet->parentWidget(), display->window());
    EXPECT_EQ(display->window()->findChildren<KVSubmitSheetController *>().size(), 1);
    // The press of a second double click asks again and is refused while it shows.
    const QPointF *point = &centre;
    send->assignViews(display, point, 2, 0);
    send->mouseUp(display, centre, 2);
    EXPECT_EQ(display->window()->findChildren<KVSubmitSheetController *>().size(), 1);
    sheet->cancel();
    EXPECT_FALSE(sheet->isVisible());
}
