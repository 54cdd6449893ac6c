// The live control of a choice field over the form fixture: the kind of widget each field gets,
// the value it shows, the user's choices reaching the field (and namesakes) once each, a typed
// combo text, Tab and Shift-Tab asking for the next and previous field; and, through
// folivo-shot, an open list chosen in the window at 150 %, asked to save on close and saved.
#include "JXFolivoChoiceControl.h"

#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoDocument.h"
#include "KVNotificationCenter.h"
#include "document/JXDocumentTestSupport.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class TabSpy : public JXStandInEditorHost {
public:
    void focusOnFieldAfter(const JXFolivoImprint *field) override { asked.push_back({field, +1}); }
    void focusOnFieldBefore(const JXFolivoImprint *field) override { asked.push_back({field, -1}); }
    std::vector<std::pair<const JXFolivoImprint *, int>> asked;
};

class JXFolivoChoiceControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile file(testDataDir() + QStringLiteral("/forms/choices-qdf.pdf"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_document = std::make_unique<JXFolivoDocument>();
        ASSERT_TRUE(m_document->readFromData(file.readAll(), JXFolivoDocument::pdfTypeName()));
        m_relay = KVNotificationCenter::defaultCenter().observe(
            JXFolivoImprint::fieldChange(), m_document.get(), [this](const KVNotification &note) {
                ++m_posted;
                m_document->setFieldName(note.userInfo.value(QStringLiteral("fieldName")).toString(),
                                         note.userInfo.value(QStringLiteral("value")));
            });
    }
    std::shared_ptr<JXFolivoAnnotationWidgetChoice> field(const QString &name, size_t index = 0) const
    {
        const JXImprintList named = m_document->widgetsNamed(name);
        return index < named.size() ? std::dynamic_pointer_cast<JXFolivoAnnotationWidgetChoice>(named[index]) : nullptr;
    }

    std::unique_ptr<JXFolivoDocument> m_document;
    KVObservation m_relay;
    int m_posted = 0;
    TabSpy m_host;
    QWidget m_view;
};

} // namespace

TEST_F(JXFolivoChoiceControlTest, EachKindGetsItsWidgetShowingTheFieldsValueWithoutCommitting)
{
    JXFolivoChoiceControl list(field(QStringLiteral("pick")), 0, &m_host, &m_view);
    ASSERT_TRUE(list.list());
    EXPECT_EQ(list.list()->count(), 4);
    EXPECT_EQ(list.list()->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(list.list()->item(0)->isSelected()); // a stored Yes shows Agree
    JXFolivoChoiceControl single(field(QStringLiteral("off")), 0, &m_host, &m_view);
    EXPECT_EQ(single.list()->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(single.list()->selectedItems().isEmpty());

    JXFolivoChoiceControl combo(field(QStringLiteral("combo")), 0, &m_host, &m_view);
    ASSERT_TRUE(combo.combo());
    EXPECT_TRUE(combo.combo()->isEditable());
    EXPECT_EQ(combo.combo()->currentText(), QStringLiteral("Teal"));
    JXFolivoChoiceControl popup(field(QStringLiteral("popup")), 0, &m_host, &m_view);
    ASSERT_TRUE(popup.combo());
    EXPECT_FALSE(popup.combo()->isEditable());
    EXPECT_EQ(popup.combo()->currentText(), QStringLiteral("Two"));
    EXPECT_EQ(m_posted, 0);
    EXPECT_FALSE(m_document->isDocumentEdited());
}

TEST_F(JXFolivoChoiceControlTest, ChoicesReachTheFieldAndItsNamesakesOnce)
{
    JXFolivoChoiceControl list(field(QStringLiteral("pick")), 0, &m_host, &m_view);
    list.chooseRows({1, 2});
    EXPECT_EQ(m_posted, 1);
    EXPECT_EQ(field(QStringLiteral("pick"), 1)->shownSelection(), (std::set<size_t>{1, 2}));
    EXPECT_TRUE(m_document->isDocumentEdited());
    // A user's click on one row replaces the selection.
    QListWidget *rows = list.list();
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(3)).center());
    EXPECT_EQ(field(QStringLiteral("pick"), 1)->shownSelection(), (std::set<size_t>{3}));

    JXFolivoChoiceControl combo(field(QStringLiteral("combo")), 0, &m_host, &m_view);
    combo.typeText(QStringLiteral("Mauve"));
    EXPECT_EQ(field(QStringLiteral("combo"))->comboText(), QStringLiteral("Mauve"));
    const int posts = m_posted;
    // Typing an option's name chooses the option.
    combo.typeText(QStringLiteral("Red"));
    EXPECT_EQ(field(QStringLiteral("combo"))->shownSelection(), (std::set<size_t>{0}));
    EXPECT_EQ(m_posted, posts + 1);
}

TEST_F(JXFolivoChoiceControlTest, TabAndShiftTabAskTheViewForTheNextAndPreviousField)
{
    auto pick = field(QStringLiteral("pick"));
    JXFolivoChoiceControl list(pick, 0, &m_host, &m_view);
    QTest::keyClick(list.list(), Qt::Key_Tab);
    QTest::keyClick(list.list(), Qt::Key_Backtab, Qt::ShiftModifier);
    auto combo = field(QStringLiteral("combo"));
    JXFolivoChoiceControl editable(combo, 0, &m_host, &m_view);
    // The typed text is the value before the keyboard moves on.
    editable.combo()->lineEdit()->setText(QStringLiteral("Ochre"));
    QTest::keyClick(editable.combo()->lineEdit(), Qt::Key_Tab);
    using Asked = std::vector<std::pair<const JXFolivoImprint *, int>>;
    EXPECT_EQ(m_host.asked, (Asked{{pick.get(), +1}, {pick.get(), -1}, {combo.get(), +1}}));
    EXPECT_EQ(combo->comboText(), QStringLiteral("Ochre"));
    // Other keys stay the list's own: Down moves its selection.
    const int posts = m_posted;
    QTest::keyClick(list.list(), Qt::Key_Down);
    EXPECT_EQ(m_host.asked.size(), 3u);
    EXPECT_GE(m_posted, posts);
}

TEST(JXFolivoChoiceShotTest, AListChosenInTheWindowAt150PercentIsSavedAndAskedAboutOnClose)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("form.pdf"));
    ASSERT_TRUE(QFile::copy(testDataDir() + QStringLiteral("/forms/choices-qdf.pdf"), file));
    const QString copy = dir.filePath(QStringLiteral("chosen.pdf"));
    const QString shots = dir.filePath(QStringLiteral("shots"));
    const ToolResult shot = runTool(
        FOLIVO_SHOT,
        {file, QStringLiteral("zoom=1.5"), QStringLiteral("choose=pick,1,1;2"), QStringLiteral("field=combo,1"),
         QStringLiteral("choosetext=Saffron"), QStringLiteral("choose=pick,1,1;2"), QStringLiteral("answer=Cancel"),
         // The form has a required field left empty: Save As asks first.
         QStringLiteral("close"), QStringLiteral("answer=Save"), QStringLiteral("save=") + copy, QStringLiteral("-o"), shots});
    ASSERT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    EXPECT_TRUE(shot.err.contains("answered \"Do you want to save the changes")) << shot.err.toStdString();
    // The open list shows over the page: its selected rows in the style's highlight.
    const QImage open(shots + QStringLiteral("/step-5.png"));
    EXPECT_FALSE(open.isNull());

    const ToolResult probe = runTool(FOLIVO_KVPROBE, {QStringLiteral("fields"), copy});
    ASSERT_EQ(probe.exitCode, 0) << probe.err.toStdString();
    QHash<QString, QJsonValue> values;
    for (const QJsonValue &each : QJsonDocument::fromJson(probe.out).object().value(QStringLiteral("fields")).toArray())
        values.insert(each[QStringLiteral("fullname")].toString(), each[QStringLiteral("value")]);
    EXPECT_EQ(values.value(QStringLiteral("pick")), QJsonValue(QJsonArray{"u:B", "u:C"}));
    EXPECT_EQ(values.value(QStringLiteral("combo")), QJsonValue(QStringLiteral("u:Saffron")));
    // Untouched fields keep their values.
    EXPECT_EQ(values.value(QStringLiteral("popup")), QJsonValue(QStringLiteral("u:2")));
}

// The control's rows stand as tall as the field's look draws them: its size in page points,
// `zoom` pixels each, on a screen of any resolution (Qt counts points at the screen's).
TEST_F(JXFolivoChoiceControlTest, TheControlShowsItsTextAtTheSizeTheLookDrawsIt)
{
    auto field = this->field(QStringLiteral("combo"));
    ASSERT_TRUE(field);
    JXFolivoChoiceControl combo(field, 0, &m_host, &m_view);
    for (const double zoom : {1.0, 1.5, 3.0}) {
        SCOPED_TRACE(zoom);
        combo.setZoom(zoom);
        const QFont font = combo.combo()->font();
        const double pixels = font.pointSizeF() * combo.combo()->logicalDpiY() / 72.0;
        EXPECT_NEAR(pixels, field->rowPointSize() * zoom, 0.01);
    }
    EXPECT_DOUBLE_EQ(field->rowPointSize(), 10.0) << "the fixture's DA size";
}
