// Choice form fields: how they open (values selected, nothing written), what drawing and saving
// leave, choosing and namesakes, typed combo text, reset, the required rule, the value and CSV
// rules, the multiple-selection switch, and the look turned with its field.
#include "JXFolivoAnnotationWidgetChoice.h"

#include "JXDocumentTestSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "KVNotificationCenter.h"
#include "KVPDFAnnotationWidgetChoice.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "support/AnnotationTestSupport.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Choice = JXFolivoAnnotationWidgetChoice;
using Kind = JXFolivoAnnotationWidgetChoice::Kind;

QString fixturePath() { return (FOLIVO_TEST_DATA + QStringLiteral("/forms/choices-qdf.pdf")); }

class JXFolivoAnnotationWidgetChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile file(fixturePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_document = std::make_unique<JXFolivoDocument>();
        ASSERT_TRUE(m_document->readFromData(file.readAll(), JXFolivoDocument::pdfTypeName()));
        // The document view's part: a posted value goes to every field of its name.
        m_relay = KVNotificationCenter::defaultCenter().observe(
            JXFolivoImprint::fieldChange(), m_document.get(), [this](const KVNotification &note) {
                m_postedValues.push_back(note.userInfo.value(QStringLiteral("value")));
                const QString name = note.userInfo.value(QStringLiteral("fieldName")).toString();
                if (!name.isEmpty())
                    m_document->setFieldName(name, note.userInfo.value(QStringLiteral("value")));
            });
    }

    std::vector<std::shared_ptr<Choice>> fields(const QString &name) const
    {
        std::vector<std::shared_ptr<Choice>> found;
        for (const auto &imprint : m_document->widgetsNamed(name))
            if (auto field = std::dynamic_pointer_cast<Choice>(imprint))
                found.push_back(field);
        return found;
    }
    std::shared_ptr<Choice> field(const QString &name) const
    {
        auto all = fields(name);
        return all.empty() ? nullptr : all.front();
    }

    QString save()
    {
        const QString path = m_dir.filePath(QStringLiteral("saved%1.pdf").arg(++m_saves));
        QString error;
        EXPECT_TRUE(m_document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        return path;
    }

    // kvprobe's fields of a file, each field's V by full name.
    static QHash<QString, QJsonValue> probedValues(const QString &path)
    {
        const ToolResult run = runTool(FOLIVO_KVPROBE, {QStringLiteral("fields"), path});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        QHash<QString, QJsonValue> values;
        for (const QJsonValue &each : QJsonDocument::fromJson(run.out).object().value(QStringLiteral("fields")).toArray())
            values.insert(each[QStringLiteral("fullname")].toString(), each[QStringLiteral("value")]);
        return values;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<JXFolivoDocument> m_document;
    KVObservation m_relay;
    std::vector<QVariant> m_postedValues;
    int m_saves = 0;
};

// The field's box drawn alone at twice its size on white.
// A host that records what the field asks of the view.
class ChoiceHostSpy : public JXStandInEditorHost {
public:
    void showChoiceControl(const std::shared_ptr<JXFolivoAnnotationWidgetChoice> &field, size_t) override
    {
        shown.push_back(field.get());
    }
    void removeChoiceControl(const JXFolivoAnnotationWidgetChoice *field) override { removed.push_back(field); }

    std::vector<const JXFolivoAnnotationWidgetChoice *> shown;
    std::vector<const JXFolivoAnnotationWidgetChoice *> removed;
};

} // namespace

TEST_F(JXFolivoAnnotationWidgetChoiceTest, ChoiceWidgetsOpenAsChoiceFieldsWithTheirValuesSelected)
{
    struct Row {
        const char *name;
        Kind kind;
        std::set<size_t> shown;
        QStringList values;
    };
    const Row rows[] = {
        // A stored Yes selects the option shown as Agree, without an I.
        {"pick", Kind::List, {0}, {"Yes"}},
        // Typed text that is no option: nothing selected, the text kept.
        {"combo", Kind::EditableCombo, {}, {"Teal"}},
        // A value that is no option selects nothing, and is still the field's value.
        {"off", Kind::List, {}, {"Off"}},
        {"popup", Kind::PopUp, {1}, {"2"}},
        {"req", Kind::List, {}, {}},
        {"both", Kind::List, {0, 2}, {"A", "C"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto choice = field(QLatin1String(row.name));
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->kind(), row.kind);
        EXPECT_EQ(choice->shownSelection(), row.shown);
        EXPECT_EQ(choice->values(), row.values);
        EXPECT_FALSE(choice->updated());
    }
    EXPECT_EQ(fields(QStringLiteral("pick")).size(), 2u);
    EXPECT_EQ(field(QStringLiteral("pick"))->optionNames(), (QStringList{"Agree", "B", "C", "AB"}));
    EXPECT_EQ(field(QStringLiteral("combo"))->comboText(), QStringLiteral("Teal"));

    // A stored dictionary naming a choice field makes one, even without its widget.
    auto record = KVPDFImprint::imprintWithData(QByteArray(), QPointF());
    record->setDictionary({{QStringLiteral("widgetChoice"), QStringLiteral("widgetChoice")}});
    EXPECT_EQ(JXFolivoImprint::imprintWith(record, nullptr)->className(), QStringLiteral("JXFolivoAnnotationWidgetChoice"));
}

TEST_F(JXFolivoAnnotationWidgetChoiceTest, OpeningDrawingAndSavingLeavesEveryValueAsItWas)
{
    const QHash<QString, QJsonValue> before = probedValues(fixturePath());
    ASSERT_FALSE(before.isEmpty());
    for (const auto &page : m_document->pages()) {
        for (const auto &imprint : page->imprints()) {
            drawnInBounds(*imprint);
            imprint->prepareForDrawing(nullptr, 0);
        }
    }
    // Neither drawing nor a re-render (the field's own, as a resize makes) writes or posts a value.
    field(QStringLiteral("off"))->rerenderImprint();
    EXPECT_TRUE(m_postedValues.empty());
    EXPECT_FALSE(m_document->isDocumentEdited());
    const QHash<QString, QJsonValue> after = probedValues(save());
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
}

TEST_F(JXFolivoAnnotationWidgetChoiceTest, ChoosingSeveralValuesStoresAListAndNamesakesSelectTheSame)
{
    auto lists = fields(QStringLiteral("pick"));
    ASSERT_EQ(lists.size(), 2u);
    lists[0]->choose({1, 2});
    // One notification, carrying the list itself.
    ASSERT_EQ(m_postedValues.size(), 1u);
    EXPECT_EQ(m_postedValues[0], QVariant(QStringList{"B", "C"}));
    EXPECT_EQ(lists[1]->shownSelection(), (std::set<size_t>{1, 2}));
    EXPECT_TRUE(m_document->isDocumentEdited());
    EXPECT_EQ(lists[0]->valueOrNil(), QVariant(QStringList{"B", "C"}));
    EXPECT_EQ(lists[0]->csvValueFromScript(), QStringLiteral("\"B|C\""));
    // Stored as the engine's own choosing stores it.
    const QString engineChose = m_dir.filePath(QStringLiteral("engine.pdf"));
    const ToolResult choose = runTool(FOLIVO_KVPROBE,
                                      {QStringLiteral("choose"), fixturePath(), QStringLiteral("--field"), QStringLiteral("pick"),
                                       QStringLiteral("--select"), QStringLiteral("1,2"), QStringLiteral("-o"), engineChose});
    ASSERT_EQ(choose.exitCode, 0) << choose.err.toStdString();
    const QJsonValue expected = probedValues(engineChose).value(QStringLiteral("pick"));
    EXPECT_EQ(expected, QJsonValue(QJsonArray{"u:B", "u:C"}));
    EXPECT_EQ(probedValues(save()).value(QStringLiteral("pick")), expected);

    // An export value holding "|" is one value: its namesake selects that option alone.
    // A save reads the pages afresh.
    lists = fields(QStringLiteral("pick"));
    lists[0]->choose({3});
    EXPECT_EQ(m_postedValues.back(), QVariant(QStringLiteral("a|b")));
    EXPECT_EQ(lists[1]->shownSelection(), (std::set<size_t>{3}));
    EXPECT_EQ(probedValues(save()).value(QStringLiteral("pick")), QJsonValue(QStringLiteral("u:a|b")));

    // Choosing what is already chosen changes nothing and posts nothing.
    lists = fields(QStringLiteral("pick"));
    const size_t posts = m_postedValues.size();
    lists[1]->choose({3});
    EXPECT_EQ(m_postedValues.size(), posts);
}

TEST_F(JXFolivoAnnotationWidgetChoiceTest, TypedComboTextIsStoredAndMarksTheDocumentEdited)
{
    auto combo = field(QStringLiteral("combo"));
    ASSERT_TRUE(combo);
    combo->chooseTypedText(QStringLiteral("Purple \"dark\""));
    EXPECT_TRUE(m_document->isDocumentEdited());
    EXPECT_EQ(combo->comboText(), QStringLiteral("Purple \"dark\""));
    EXPECT_TRUE(combo->shownSelection().empty());
    EXPECT_EQ(combo->csvValueFromScript(), QStringLiteral("\"Purple \"\"dark\"\"\""));
    // Typed text naming an option selects it.
    combo->chooseTypedText(QStringLiteral("Green"));
    EXPECT_EQ(combo->shownSelection(), (std::set<size_t>{1}));
    EXPECT_EQ(probedValues(save()).value(QStringLiteral("combo")), QJsonValue(QStringLiteral("u:Green")));
    // A pop-up takes no typed text.
    auto popup = field(QStringLiteral("popup"));
    popup->chooseTypedText(QStringLiteral("Other"));
    EXPECT_EQ(popup->values(), QStringList{"2"});
}

TEST_F(JXFolivoAnnotationWidgetChoiceTest, ResetClearsAFieldWithAValueAndPostsOnce)
{
    auto off = field(QStringLiteral("off"));
    off->resetForm();
    ASSERT_EQ(m_postedValues.size(), 1u);
    EXPECT_EQ(m_postedValues[0], QVariant(QString()));
    EXPECT_TRUE(off->values().isEmpty());
    EXPECT_FALSE(off->valueOrNil().isValid());
    // Nothing to clear: nothing posted.
    field(QStringLiteral("req"))->resetForm();
    EXPECT_EQ(m_postedValues.size(), 1u);
    EXPECT_EQ(probedValues(save()).value(QStringLiteral("off")), QJsonValue(QStringLiteral("u:")));
}

TEST_F(JXFolivoAnnotationWidgetChoiceTest, ARequiredListWithSeveralValuesCountsAsFilled)
{
    std::shared_ptr<JXFolivoImprint> missing;
    EXPECT_TRUE(m_document->formFieldRequiredAndNotFilled(&missing));
    EXPECT_EQ(missing, field(QStringLiteral("req")));
    field(QStringLiteral("req"))->choose({1, 2});
    EXPECT_FALSE(m_document->formFieldRequiredAndNotFilled());
}

TEST(JXFolivoAnnotationWidgetChoiceRules, ValuesVariantsAndCsvCells)
{
    struct Cell {
        QStringList values;
        const char *cell;
    };
    for (const Cell &row : {Cell{{}, "\"\""}, Cell{{"B"}, "\"B\""}, Cell{{"B", "C"}, "\"B|C\""}, Cell{{"Off"}, "\"\""},
                            Cell{{"say \"hi\""}, "\"say \"\"hi\"\"\""}, Cell{{"Off", "B"}, "\"Off|B\""}})
        EXPECT_EQ(Choice::csvCell(row.values), QLatin1String(row.cell)) << row.cell;

    EXPECT_EQ(Choice::variantOfValues({}), QVariant(QString()));
    EXPECT_EQ(Choice::variantOfValues({"a|b"}), QVariant(QStringLiteral("a|b")));
    EXPECT_EQ(Choice::variantOfValues({"B", "C"}), QVariant(QStringList{"B", "C"}));
    EXPECT_EQ(Choice::valuesOfVariant(QStringLiteral("a|b")), QStringList{"a|b"});
    EXPECT_EQ(Choice::valuesOfVariant(QString()), QStringList());
    EXPECT_EQ(Choice::valuesOfVariant(QStringList{"B", "C"}), (QStringList{"B", "C"}));
    EXPECT_FALSE(Choice::valuesOfVariant(42).has_value());
}

TEST_F(JXFolivoAnnotationWidgetChoiceTest, AScriptsTextIsSplitAtBarsOnlyForAList)
{
    auto lists = fields(QStringLiteral("pick"));
    lists[0]->setValueFromScript(QStringLiteral("B|C"));
    EXPECT_EQ(lists[0]->shownSelection(), (std::set<size_t>{1, 2}));
    EXPECT_EQ(lists[1]->shownSelection(), (std::set<size_t>{1, 2}));
    // A script's value does not count as the user's edit.
    EXPECT_FALSE(m_document->isDocumentEdited());
    // Not a string: ignored. An unknown part selects nothing of its own.
    lists[0]->setValueFromScript(7);
    lists[0]->setValueFromScript(QStringLiteral("Nope|C"));
    EXPECT_EQ(lists[0]->shownSelection(), (std::set<size_t>{2}));
    auto combo = field(QStringLiteral("combo"));
    combo->setValueFromScript(QStringLiteral("x|y"));
    EXPECT_EQ(combo->comboText(), QStringLiteral("x|y"));
}

TEST_F(JXFolivoAnnotationWidgetChoiceTest, TheMultipleSelectionSwitchOnAnIdleAndOnALiveField)
{
    auto both = field(QStringLiteral("both"));
    ASSERT_TRUE(both->multiline());
    // Idle: turning it off keeps the first chosen row.
    both->setMultiline(false);
    EXPECT_FALSE(both->widget()->multiSelect());
    EXPECT_EQ(both->shownSelection(), (std::set<size_t>{0}));
    EXPECT_EQ(both->values(), QStringList{"A"});

    // Live: the view is asked to rebuild the control as the field's new kind; the pick lists
    // hold a value from V alone, which the switch keeps as their first row.
    ChoiceHostSpy host;
    auto pick = field(QStringLiteral("pick"));
    const QPointF centre = pick->bounds().center();
    pick->assignViews(&host, &centre, 1, 0);
    ASSERT_EQ(host.shown.size(), 1u);
    pick->setMultiline(false);
    EXPECT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(pick->values(), QStringList{"Yes"});
    // A combo box's switch is its edit flag.
    auto popup = field(QStringLiteral("popup"));
    popup->setMultiline(true);
    EXPECT_EQ(popup->kind(), Kind::EditableCombo);
    pick->resignViews(&host);
    EXPECT_EQ(host.removed, std::vector<const JXFolivoAnnotationWidgetChoice *>{pick.get()});
}

TEST_F(JXFolivoAnnotationWidgetChoiceTest, TheLookIsTurnedWithItsFieldInTheRenderingAndOnThePage)
{
    auto both = field(QStringLiteral("both"));
    both->setMultiline(false);
    // Upright: the one selected row runs along the top edge, wider than tall.
    auto inkBox = [](const QImage &image) {
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qBlue(image.pixel(x, y)) > qRed(image.pixel(x, y)) + 40)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRectF box = both->bounds();
    both->rerenderImprint();
    const QRect upright = inkBox(drawnInBounds(*both));
    ASSERT_FALSE(upright.isEmpty());
    EXPECT_GT(upright.width(), upright.height());
    // A quarter turn: the highlighted row stands upright.
    const QPointF origin(260, 100);
    both->setRectControlPointsOrigin(origin, origin + QPointF(box.height(), box.width()), 90);
    both->rerenderImprint();
    const QRect turned = inkBox(drawnInBounds(*both));
    ASSERT_FALSE(turned.isEmpty());
    EXPECT_GT(turned.height(), turned.width());

    // The rendering handed to the widget is the same look: pdftoppm sees the turned row too.
    const QString path = save();
    const QString png = m_dir.filePath(QStringLiteral("turned"));
    const ToolResult run = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"),
                                                                QStringLiteral("72"), QStringLiteral("-singlefile"), path, png});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QImage page(png + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    const QRect onPage = inkBox(page);
    ASSERT_FALSE(onPage.isEmpty());
    EXPECT_GT(onPage.height(), onPage.width());
}

TEST(JXFolivoAnnotationWidgetChoiceCorpusTest, ACorpusFormsChoicesOpenWithTheirValuesAndSaveThemUntouched)
{
    const QString path = QDir(corpusDir()).filePath(QStringLiteral("pdfjs/annotation-choice-widget.pdf"));
    if (!QFile::exists(path))
        GTEST_SKIP() << "no corpus";
    QFile input(path);
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(input.readAll(), JXFolivoDocument::pdfTypeName()));
    const QString prefix = QStringLiteral("formulier1[0].#subform[0].");
    struct Row {
        const char *name;
        Kind kind;
        QStringList values;
        size_t shown;
    };
    // A combo box, a read-only one, a list, the multi-select list of four values, a read-only list.
    const Row rows[] = {{"Vervolgkeuzelijst1[0]", Kind::PopUp, {"Dolor"}, 1},
                        {"Vervolgkeuzelijst2[0]", Kind::PopUp, {}, 0},
                        {"Keuzelijst1[0]", Kind::List, {"Sit"}, 1},
                        {"Keuzelijst2[0]", Kind::List, {"Ipsum", "Amet", "Consectetur", "Elit"}, 4},
                        {"Keuzelijst3[0]", Kind::List, {}, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const JXImprintList named = document.widgetsNamed(prefix + QLatin1String(row.name));
        ASSERT_EQ(named.size(), 1u);
        auto choice = std::dynamic_pointer_cast<Choice>(named.front());
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->kind(), row.kind);
        EXPECT_EQ(choice->values(), row.values);
        EXPECT_EQ(choice->shownSelection().size(), row.shown);
    }
    EXPECT_TRUE(
        std::dynamic_pointer_cast<Choice>(document.widgetsNamed(prefix + QStringLiteral("Keuzelijst3[0]")).front())->readOnly());

    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    QString error;
    for (const auto &page : document.pages())
        for (const auto &imprint : page->imprints())
            drawnInBounds(*imprint);
    ASSERT_TRUE(document.writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    auto valuesOf = [](const QString &file) {
        const ToolResult run = runTool(FOLIVO_KVPROBE, {QStringLiteral("fields"), file});
        QHash<QString, QJsonValue> values;
        for (const QJsonValue &each : QJsonDocument::fromJson(run.out).object().value(QStringLiteral("fields")).toArray())
            values.insert(each[QStringLiteral("fullname")].toString(), each[QStringLiteral("value")]);
        return values;
    };
    const QHash<QString, QJsonValue> before = valuesOf(path);
    ASSERT_EQ(before.size(), 5);
    EXPECT_EQ(valuesOf(saved), before);
}

// The background is the widget's MK BG: the look draws it, a save carries it, and a script's
// colour follows the imprint's rules (too few texts change nothing, three are opaque).
TEST_F(JXFolivoAnnotationWidgetChoiceTest, TheFillColourIsDrawnAndSaved)
{
    auto list = field(QStringLiteral("pick"));
    ASSERT_TRUE(list);
    list->setFillColorFromScript({QStringLiteral("1"), QStringLiteral("0")});
    EXPECT_FALSE(list->fillColor().isValid());
    list->setFillColorFromScript({QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")});
    EXPECT_EQ(list->fillColor(), QColor(0, 0, 255));
    EXPECT_EQ(Choice::colorFromScriptComponents(list->fillColorFromScript()), QColor(0, 0, 255));
    list->setColorFromScript({QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")});
    EXPECT_EQ(list->color(), QColor(255, 0, 0));
    // The look's background: a corner of the box is blue.
    const QImage image = drawnInBounds(*list);
    EXPECT_EQ(QColor(image.pixel(2, image.height() - 3)), QColor(0, 0, 255));

    const QString path = save();
    const ToolResult qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), path, QStringLiteral("-")});
    ASSERT_EQ(qdf.exitCode, 0) << qdf.err.toStdString();
    EXPECT_TRUE(qdf.out.simplified().contains("/BG [ 0 0 1 ]"));
    auto reopened = std::make_unique<JXFolivoDocument>();
    ASSERT_TRUE(reopened->readFromFile(path, JXFolivoDocument::pdfTypeName()));
    bool found = false;
    for (const auto &imprint : reopened->widgetsNamed(QStringLiteral("pick")))
        if (auto choice = std::dynamic_pointer_cast<Choice>(imprint); choice && choice->fillColor().isValid()) {
            EXPECT_EQ(choice->fillColor(), QColor(0, 0, 255));
            found = true;
        }
    EXPECT_TRUE(found);
}

// A copy keeps the options, the selection and the colours, and is a field of its own: changing
// either leaves the other as it was.
TEST_F(JXFolivoAnnotationWidgetChoiceTest, ACopyKeepsOptionsAndSelectionAndStandsAlone)
{
    auto list = field(QStringLiteral("pick"));
    ASSERT_TRUE(list);
    list->choose({1, 2});
    list->setFillColor(QColor(0, 255, 0));
    list->setColor(QColor(255, 0, 0));
    auto twin = std::dynamic_pointer_cast<Choice>(list->copy());
    ASSERT_TRUE(twin);
    EXPECT_EQ(twin->optionNames(), list->optionNames());
    EXPECT_EQ(twin->shownSelection(), (std::set<size_t>{1, 2}));
    EXPECT_EQ(twin->values(), (QStringList{"B", "C"}));
    EXPECT_EQ(twin->fillColor(), QColor(0, 255, 0));
    EXPECT_EQ(twin->color(), QColor(255, 0, 0));
    EXPECT_EQ(twin->kind(), list->kind());

    twin->choose({0});
    twin->setFillColor(QColor(255, 255, 0));
    EXPECT_EQ(list->shownSelection(), (std::set<size_t>{1, 2}));
    EXPECT_EQ(list->fillColor(), QColor(0, 255, 0));
    list->choose({3});
    EXPECT_EQ(twin->shownSelection(), (std::set<size_t>{0}));
}

namespace {

// A list (at y 100) and a combo box (at y 200) as the tool makes them on PAGE, each offering
// "Red" and "Green"; drawn once more after the options are set when REDRAWN.
void addListAndCombo(JXFolivoPage *page, bool redrawn)
{
    for (const bool combo : {false, true}) {
        auto made = Choice::imprintWithCombo(combo, page);
        ASSERT_TRUE(made);
        made->setRectControlPointsOrigin(QPointF(40, combo ? 200 : 100), QPointF(160, combo ? 224 : 160), 0);
        page->insertImprint(made, page->imprints().size());
        made->widget()->setOptions({{QStringLiteral("Red"), QString()}, {QStringLiteral("Green"), QString()}});
        if (redrawn)
            made->rerenderImprint();
    }
}

} // namespace

// A list and a combo box made by the tool are saved with a DA that names a font and a size and a
// DR holding that font: a reader that draws the field itself finds them, and poppler, which reads
// the DA of every choice field it draws, has nothing to warn of.
TEST(JXFolivoAnnotationWidgetChoiceMade, ANewListAndComboSaveAFontInTheirDefaultAppearance)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    JXFolivoDocument document;
    ASSERT_TRUE(
        document.readFromData(PdfBuilder::withPages(1, "/MediaBox [0 0 300 300]").build(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage *page = document.pages()[0].get();
    addListAndCombo(page, true);
    const QString path = dir.filePath(QStringLiteral("made.pdf"));
    QString error;
    ASSERT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();

    const ToolResult run = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"),
                                                            QStringLiteral("--json-key=qpdf"), path});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    const QJsonObject objects = json.value("qpdf").toArray().at(1).toObject();
    auto object = [&](const QString &reference) {
        return objects.value(QStringLiteral("obj:") + reference).toObject().value("value").toObject();
    };
    int choices = 0;
    for (const QJsonValue &each : json.value("acroform").toObject().value("fields").toArray()) {
        const QJsonObject field = each.toObject();
        if (field.value("fieldtype").toString() != QLatin1String("/Ch"))
            continue;
        ++choices;
        SCOPED_TRACE(field.value("fullname").toString().toStdString());
        const QJsonObject dictionary = object(field.value("object").toString());
        // "/Name size Tf" with a positive size, then a colour.
        const QRegularExpression tf(QStringLiteral("^u:/(\\S+) ([0-9.]+) Tf 0 g$"));
        const QRegularExpressionMatch da = tf.match(dictionary.value("/DA").toString());
        ASSERT_TRUE(da.hasMatch()) << dictionary.value("/DA").toString().toStdString();
        EXPECT_GT(da.captured(2).toDouble(), 0);
        const QJsonValue font =
            dictionary.value("/DR").toObject().value("/Font").toObject().value(QLatin1Char('/') + da.captured(1));
        ASSERT_TRUE(font.isString()) << "DR names no font " << da.captured(1).toStdString();
        const QJsonObject fontDictionary = object(font.toString());
        EXPECT_EQ(fontDictionary.value("/Type").toString(), QStringLiteral("/Font"));
        EXPECT_FALSE(fontDictionary.value("/BaseFont").toString().isEmpty());
    }
    EXPECT_EQ(choices, 2);

    const ToolResult drawnByPoppler = runTool(
        QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("36"), path, dir.filePath(QStringLiteral("page"))});
    EXPECT_EQ(drawnByPoppler.exitCode, 0);
    EXPECT_FALSE(drawnByPoppler.err.contains("DA")) << drawnByPoppler.err.toStdString();
}

// A list or combo box made by the tool and saved without an edit still carries its look: other
// readers draw its box and its chosen row from the appearance, and the form asks none of them
// to draw it anew.
TEST(JXFolivoAnnotationWidgetChoiceMade, AFieldMadeAndNeverEditedIsSavedWithItsLook)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    JXFolivoDocument document;
    ASSERT_TRUE(
        document.readFromData(PdfBuilder::withPages(1, "/MediaBox [0 0 300 300]").build(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage *page = document.pages()[0].get();
    addListAndCombo(page, false);
    const QString path = dir.filePath(QStringLiteral("made.pdf"));
    QString error;
    ASSERT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();

    KVPDFOpenResult result = KVPDFOpenBroken;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::shared_ptr<KVPDFDocument> saved = KVPDFDocument::documentWithData(file.readAll(), &result);
    ASSERT_TRUE(saved && saved->pageCount() == 1);
    int choices = 0;
    for (const auto &annotation : saved->pageAtIndex(0)->annotationImprints()) {
        auto choice = std::dynamic_pointer_cast<KVPDFAnnotationWidgetChoice>(annotation);
        if (!choice)
            continue;
        ++choices;
        EXPECT_TRUE(kv_cast<KVPDFObjectStream>(
            kv_cast<KVPDFObjectDictionary>(choice->annotDict()->resolvedObjectForKey("AP"))->resolvedObjectForKey("N")))
            << "field " << choice->fieldName().toStdString() << " has no normal appearance";
    }
    EXPECT_EQ(choices, 2);

    // The peer draws the list's rows where it was made (1 pixel a point).
    const ToolResult drawnByPoppler =
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                             QStringLiteral("-singlefile"), path, dir.filePath(QStringLiteral("page"))});
    ASSERT_EQ(drawnByPoppler.exitCode, 0) << drawnByPoppler.err.toStdString();
    const QImage image(dir.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(image.isNull());
    const QRect list(40, 300 - 160, 120, 60);
    int dark = 0;
    for (int y = list.top(); y <= list.bottom(); ++y)
        for (int x = list.left(); x <= list.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 30) << "the peer drew none of the list's rows";
}

// A picked combo box looks the same in the window as in the saved file another reader draws: its
// text at the DA's size on every device (an image counts points at 96 dpi, the saved look at 72),
// and no drop-down arrow in the look, which the window alone draws beside it.
TEST_F(JXFolivoAnnotationWidgetChoiceTest, AComboBoxDrawsItsTextAtOneSizeAndSavesNoArrow)
{
    auto combo = field(QStringLiteral("combo"));
    ASSERT_TRUE(combo);
    combo->chooseTypedText(QStringLiteral("Green"));
    const QRectF box = combo->bounds();
    const auto inkBox = [](const QImage &image) {
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 96)
                    ink |= QRect(x, y, 1, 1);
        return ink;
    };
    const QRect ours = inkBox(drawnInBounds(*combo));
    ASSERT_FALSE(ours.isEmpty());

    const QString png = m_dir.filePath(QStringLiteral("combo"));
    const double pageHeight = combo->page()->bounds().height();
    const ToolResult run = runTool(
        QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-singlefile"), QStringLiteral("-x"),
         QString::number(int(std::lround(box.left() * 2))), QStringLiteral("-y"),
         QString::number(int(std::lround((pageHeight - box.bottom()) * 2))), QStringLiteral("-W"),
         QString::number(int(box.width() * 2)), QStringLiteral("-H"), QString::number(int(box.height() * 2)), save(), png});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QRect peer = inkBox(QImage(png + QStringLiteral(".png")));
    ASSERT_FALSE(peer.isEmpty());
    EXPECT_NEAR(ours.height(), peer.height(), 2) << "the text's height, ours against the peer's";
    EXPECT_NEAR(ours.width(), peer.width(), 3) << "the text's width, ours against the peer's";
    // No ink in the arrow's square, the right of the box, in the saved look.
    EXPECT_LT(peer.right(), int(box.width() * 2 - std::min(box.height(), box.width() / 3) * 2));

    // The window's arrow sits in that square; a list has none.
    const QRectF arrow = combo->dropDownArrow().boundingRect();
    ASSERT_FALSE(arrow.isEmpty());
    EXPECT_TRUE(box.contains(arrow));
    EXPECT_GT(arrow.left(), box.right() - std::min(box.height(), box.width() / 3));
    EXPECT_TRUE(field(QStringLiteral("pick"))->dropDownArrow().isEmpty());
}
