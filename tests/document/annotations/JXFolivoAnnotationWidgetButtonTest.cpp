#include "JXFolivoAnnotationWidgetButton.h"

#include "JXDocumentTestSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXPDFImager.h"
#include "KVNotificationCenter.h"
#include "KVPDFServices.h"
#include "KVPDFAnnotationWidgetButton.h"
#include "KVPDFAnnotationWidgetButtonSubmit.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectString.h"
#include "support/AnnotationTestSupport.h"
#include "support/ImagerServices.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"
#include "support/PdfStreamText.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Button = JXFolivoAnnotationWidgetButton;

// One page form: two separate check boxes both named "same" (export values A and A), a third
// named "same" with export value B, a radio group "g" of two kids (x, y) with V /y, and a
// submit button mailing to ada@example.org with the private flags 0x1.
QByteArray buttonFixture()
{
    const QByteArray states = "/AP << /N << /%1 30 0 R /Off 31 0 R >> >>";
    auto ap = [&](const char *on) { return QByteArray(states).replace("%1", on); };
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 400 400]");
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R 12 0 R 13 0 R 16 0 R] >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [10 0 R 11 0 R 12 0 R 14 0 R 15 0 R 16 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (same) /V /Off /AS /Off /P 3 0 R /Rect [20 340 44 364] " + ap("A")
                  + " >>");
    b.add(11, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (same) /V /Off /AS /Off /P 3 0 R /Rect [60 340 84 364] " + ap("A")
                  + " >>");
    b.add(12, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (same) /V (Off) /AS /Off /P 3 0 R /Rect [100 340 124 364] "
                  + ap("B") + " >>");
    b.add(13, "<< /FT /Btn /Ff 49152 /T (g) /V /y /Kids [14 0 R 15 0 R] >>");
    b.add(14, "<< /Type /Annot /Subtype /Widget /Parent 13 0 R /AS /Off /P 3 0 R /Rect [20 300 44 324] " + ap("x") + " >>");
    b.add(15, "<< /Type /Annot /Subtype /Widget /Parent 13 0 R /AS /y /P 3 0 R /Rect [60 300 84 324] " + ap("y") + " >>");
    b.add(16, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (send) /P 3 0 R /Rect [20 200 120 230]"
              " /FolivoFlags 1 /A << /S /SubmitForm /F << /FS /URL /F (mailto:ada@example.org) >> /Flags 4 >> >>");
    b.add(30, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 24 24]", "0 g 4 4 16 16 re f"));
    b.add(31, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 24 24]", "0 G 1 1 22 22 re S"));
    return b.build();
}

// The view's part in the exchange: a posted value goes to every field of its name.
struct Relay {
    explicit Relay(JXFolivoDocument &document)
    {
        token = KVNotificationCenter::defaultCenter().observe(
            JXFolivoImprint::fieldChange(), &document, [&document, this](const KVNotification &note) {
                ++posted;
                values.push_back(note.userInfo.value(QStringLiteral("value")).toString());
                const QString name = note.userInfo.value(QStringLiteral("fieldName")).toString();
                if (!name.isEmpty())
                    document.setFieldName(name, note.userInfo.value(QStringLiteral("value")));
            });
    }
    KVObservation token;
    int posted = 0;
    QStringList values;
};

std::vector<std::shared_ptr<Button>> buttons(const JXFolivoDocument &document, const QString &name)
{
    std::vector<std::shared_ptr<Button>> found;
    for (const auto &imprint : document.widgetsNamed(name))
        if (auto button = std::dynamic_pointer_cast<Button>(imprint))
            found.push_back(button);
    return found;
}

// What folivo-shot's field= step and a click in the view do: a press routed at the centre, then
// its release.
void click(Button &button, JXEditorHost *host = nullptr, int clickCount = 1)
{
    const QPointF centre = button.bounds().center();
    button.assignViews(host, &centre, clickCount, 0);
    button.mouseUp(host, centre, clickCount);
}

std::unique_ptr<JXFolivoDocument> open(const QString &path)
{
    auto document = std::make_unique<JXFolivoDocument>();
    EXPECT_TRUE(document->readFromFile(path, JXFolivoDocument::pdfTypeName())) << path.toStdString();
    return document;
}

QString save(JXFolivoDocument &document, const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QString error;
    EXPECT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    return path;
}

// qpdf's view of the form's button widgets in page order: (value, appearance state) per widget.
struct Seen {
    QString value;
    QString state;
};
std::vector<Seen> qpdfButtons(const QString &path, const QString &name)
{
    const ToolResult run =
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), path});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    std::vector<Seen> seen;
    const QJsonArray fields =
        QJsonDocument::fromJson(run.out).object().value("acroform").toObject().value("fields").toArray();
    for (const QJsonValue &each : fields) {
        const QJsonObject field = each.toObject();
        if (field.value("fullname").toString() == name)
            seen.push_back({field.value("value").toString(),
                            field.value("annotation").toObject().value("appearancestate").toString()});
    }
    return seen;
}

QString kvprobeValue(const QString &path, const QString &name)
{
    const ToolResult run = runTool(FOLIVO_KVPROBE, {QStringLiteral("fields"), path});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const QJsonValue &each : QJsonDocument::fromJson(run.out).object().value("fields").toArray())
        if (each.toObject().value("fullname").toString() == name)
            return each.toObject().value("value").toString();
    return QStringLiteral("(missing)");
}

// A host that only counts the sheets it is asked to begin; it begins the first only.
class SheetCountingHost : public JXStandInEditorHost {
public:
    bool editSubmitButton(const std::shared_ptr<JXFolivoAnnotationWidgetButton> &) override
    {
        ++asked;
        return !showing && (showing = true);
    }
    int asked = 0;
    bool showing = false;
};

int darkPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) < 128;
    return count;
}

} // namespace

// The radio group of qpdf's filled form: three kids under one field r1 (V /1), and r2 on page 3.
// Clicking kid k and saving gives every kid the value k and shows kid k alone on; reopened, kid
// k is on and a click on it changes nothing.
TEST(JXFolivoAnnotationWidgetButtonCorpus, ARadioGroupKeepsItsChoiceThroughASave)
{
    const QString file = corpusDir() + QStringLiteral("/qpdf/form-filled-by-acrobat.pdf");
    if (!QFile::exists(file))
        GTEST_SKIP() << "corpus file missing";
    const std::vector<Seen> r2Before = qpdfButtons(file, QStringLiteral("r2"));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        QTemporaryDir dir;
        auto document = open(file);
        Relay relay(*document);
        auto kids = buttons(*document, QStringLiteral("r1"));
        ASSERT_EQ(kids.size(), 3u);
        const QString chosen = kids[size_t(k)]->exportValue();
        click(*kids[size_t(k)]);
        // The kid that was on (the first) ignores its click and posts nothing.
        EXPECT_EQ(relay.posted, k == 0 ? 0 : 1);
        for (size_t i = 0; i < kids.size(); ++i)
            EXPECT_EQ(kids[i]->checked(), int(i) == k) << i;

        const QString path = save(*document, dir, QStringLiteral("out.pdf"));
        const std::vector<Seen> seen = qpdfButtons(path, QStringLiteral("r1"));
        ASSERT_EQ(seen.size(), 3u);
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].value, QLatin1Char('/') + chosen) << i;
            EXPECT_EQ(seen[i].state, int(i) == k ? QLatin1Char('/') + chosen : QStringLiteral("/Off")) << i;
        }
        EXPECT_EQ(kvprobeValue(path, QStringLiteral("r1")), QLatin1Char('/') + chosen);
        const std::vector<Seen> r2 = qpdfButtons(path, QStringLiteral("r2"));
        ASSERT_EQ(r2.size(), r2Before.size());
        for (size_t i = 0; i < r2.size(); ++i) {
            EXPECT_EQ(r2[i].value, r2Before[i].value);
            EXPECT_EQ(r2[i].state, r2Before[i].state);
        }

        auto reopened = open(path);
        Relay again(*reopened);
        auto reread = buttons(*reopened, QStringLiteral("r1"));
        ASSERT_EQ(reread.size(), 3u);
        EXPECT_TRUE(reread[size_t(k)]->checked());
        click(*reread[size_t(k)]);
        EXPECT_EQ(again.posted, 0);
        EXPECT_FALSE(reopened->isDocumentEdited());
    }
}

// A group whose kids all show on under V /2: a click on kid 1 leaves V /1 and kid 1 alone on.
TEST(JXFolivoAnnotationWidgetButtonCorpus, AGroupShowingEveryKidOnIsSetRightByOneClick)
{
    const QString file = corpusDir() + QStringLiteral("/qpdf/form-fields-and-annotations.pdf");
    if (!QFile::exists(file))
        GTEST_SKIP() << "corpus file missing";
    QTemporaryDir dir;
    auto document = open(file);
    Relay relay(*document);
    auto kids = buttons(*document, QStringLiteral("r1"));
    ASSERT_EQ(kids.size(), 3u);
    ASSERT_FALSE(kids[0]->checked());
    click(*kids[0]);
    EXPECT_EQ(relay.posted, 1);
    const std::vector<Seen> seen = qpdfButtons(save(*document, dir, QStringLiteral("out.pdf")), QStringLiteral("r1"));
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].value, QStringLiteral("/1")) << i;
        EXPECT_EQ(seen[i].state, i == 0 ? QStringLiteral("/1") : QStringLiteral("/Off")) << i;
    }
}

// A check box writes V and AS as names, on and then off; the document is edited by the click.
TEST(JXFolivoAnnotationWidgetButtonCorpus, ACheckBoxWritesNamesOnAndOff)
{
    const QString file = corpusDir() + QStringLiteral("/qpdf/form-filled-by-acrobat.pdf");
    if (!QFile::exists(file))
        GTEST_SKIP() << "corpus file missing";
    QTemporaryDir dir;
    auto document = open(file);
    Relay relay(*document);
    auto box = buttons(*document, QStringLiteral("Check Box 1"));
    ASSERT_EQ(box.size(), 1u);
    click(*box[0]);
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(relay.values, QStringList{QStringLiteral("Yes")});
    std::vector<Seen> seen = qpdfButtons(save(*document, dir, QStringLiteral("on.pdf")), QStringLiteral("Check Box 1"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value, QStringLiteral("/Yes"));
    EXPECT_EQ(seen[0].state, QStringLiteral("/Yes"));
    // A save reads the pages again: the field is asked for anew.
    box = buttons(*document, QStringLiteral("Check Box 1"));
    ASSERT_EQ(box.size(), 1u);
    EXPECT_TRUE(box[0]->checked());
    click(*box[0]);
    EXPECT_EQ(relay.values, (QStringList{QStringLiteral("Yes"), QString()}));
    seen = qpdfButtons(save(*document, dir, QStringLiteral("off.pdf")), QStringLiteral("Check Box 1"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value, QStringLiteral("/Off"));
    EXPECT_EQ(seen[0].state, QStringLiteral("/Off"));
}

// pdf.js's button forms: a click reaches the namesakes through one post, read-only fields ignore
// clicks, and a box drawn by the reader (no appearance) still switches.
TEST(JXFolivoAnnotationWidgetButtonCorpus, PdfjsButtonsToggleAndFollowTheirNamesakes)
{
    struct Case {
        const char *file;
        const char *field;
        int widget;
        int posts;    // after the click
        bool onAfter; // the clicked widget
    };
    const Case cases[] = {
        {"pdfjs/annotation-button-widget.pdf", "formulier1[0].#subform[0].Selectievakje1[0]", 0, 1, true},
        {"pdfjs/annotation-button-widget.pdf", "formulier1[0].#subform[0].Selectievakje3[0]", 0, 1, false},
        // Read-only (Ff 1): nothing changes.
        {"pdfjs/annotation-button-widget.pdf", "formulier1[0].#subform[0].Selectievakje2[0]", 0, 0, false},
        {"pdfjs/annotation-button-widget.pdf", "formulier1[0].#subform[0].LijstKeuzerondje[1]", 1, 1, true},
        {"pdfjs/checkbox_no_appearance.pdf", "cbOff", 0, 1, true},
        {"pdfjs/checkbox_no_appearance.pdf", "cbOn", 0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.field);
        const QString file = corpusDir() + QLatin1Char('/') + QLatin1String(c.file);
        if (!QFile::exists(file))
            continue;
        auto document = open(file);
        Relay relay(*document);
        auto named = buttons(*document, QString::fromUtf8(c.field));
        ASSERT_GT(named.size(), size_t(c.widget));
        click(*named[size_t(c.widget)]);
        EXPECT_EQ(relay.posted, c.posts);
        EXPECT_EQ(named[size_t(c.widget)]->checked(), c.onAfter);
        EXPECT_EQ(document->isDocumentEdited(), c.posts > 0);
        // Namesakes agree: on exactly when their export value is the field's value.
        for (const auto &each : named) {
            const QString value = each->valueOrNil().toString();
            EXPECT_EQ(each->checked(), !each->exportValue().isEmpty() && value == each->exportValue());
            EXPECT_EQ(value, named[size_t(c.widget)]->valueOrNil().toString());
        }
    }
}

TEST(JXFolivoAnnotationWidgetButtonTest, SameNamedBoxesGoOnAndOffByTheirExportValue)
{
    QTemporaryDir dir;
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(buttonFixture(), JXFolivoDocument::pdfTypeName()));
    Relay relay(document);
    auto same = buttons(document, QStringLiteral("same"));
    ASSERT_EQ(same.size(), 3u);
    // A string V of "Off" reads as off, like the name.
    EXPECT_FALSE(same[2]->checked());
    EXPECT_EQ(same[2]->exportValue(), QStringLiteral("B"));

    click(*same[0]);
    EXPECT_EQ(relay.posted, 1);
    EXPECT_TRUE(same[0]->checked());
    EXPECT_TRUE(same[1]->checked()); // same export value
    EXPECT_FALSE(same[2]->checked());

    click(*same[2]);
    EXPECT_EQ(relay.values.back(), QStringLiteral("B"));
    EXPECT_FALSE(same[0]->checked());
    EXPECT_FALSE(same[1]->checked());
    EXPECT_TRUE(same[2]->checked());

    // Switched off, a box posts "" and every namesake goes off.
    click(*same[2]);
    EXPECT_EQ(relay.values.back(), QString());
    for (const auto &each : same)
        EXPECT_FALSE(each->checked());
    EXPECT_EQ(relay.posted, 3);

    const std::vector<Seen> seen = qpdfButtons(save(document, dir, QStringLiteral("out.pdf")), QStringLiteral("same"));
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen &each : seen) {
        EXPECT_EQ(each.value, QStringLiteral("/Off"));
        EXPECT_EQ(each.state, QStringLiteral("/Off"));
    }
}

TEST(JXFolivoAnnotationWidgetButtonTest, ResetAndScriptsGoThroughTheSameStateChange)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(buttonFixture(), JXFolivoDocument::pdfTypeName()));
    auto group = buttons(document, QStringLiteral("g"));
    ASSERT_EQ(group.size(), 2u);
    EXPECT_TRUE(group[1]->checked());
    EXPECT_EQ(group[1]->csvValueFromScript(), QStringLiteral("\"y\""));

    // Script: the current state does not toggle; another does, without posting.
    group[1]->setCheckedFromScript(true);
    EXPECT_FALSE(document.isDocumentEdited());
    group[0]->setCheckByDefault(true);
    group[0]->setCheckedFromScript(true);
    EXPECT_TRUE(group[0]->checked());
    EXPECT_TRUE(document.isDocumentEdited());

    // Reset: the default of each widget, every widget agreeing on the value.
    group[1]->setCheckByDefault(false);
    group[0]->setCheckedFromScript(false);
    document.resetForm();
    EXPECT_TRUE(group[0]->checked());
    EXPECT_FALSE(group[1]->checked());

    auto same = buttons(document, QStringLiteral("same"));
    EXPECT_EQ(same[0]->csvValueFromScript(), QStringLiteral("\"\""));
}

// A push button (print, reset, a script) carries no value: resetting the form or a namesake's
// value leaves it alone. A required check box left off is not filled.
TEST(JXFolivoAnnotationWidgetButtonTest, PushButtonsTakeNoValueAndABoxLeftOffIsNotFilled)
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 400 400]");
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R] >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [10 0 R 11 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (print) /P 3 0 R /Rect [20 340 120 364]"
              " /A << /S /JavaScript /JS (print\(\);) >> /AP << /N 30 0 R >> >>");
    b.add(11, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 2 /T (agree) /V /Off /AS /Off /P 3 0 R /Rect [20 300 44 324]"
              " /AP << /N << /Yes 30 0 R /Off 30 0 R >> >> >>");
    b.add(30, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 24 24]", "0 g 4 4 16 16 re f"));
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(b.build(), JXFolivoDocument::pdfTypeName()));
    auto print = buttons(document, QStringLiteral("print"));
    ASSERT_EQ(print.size(), 1u);
    document.resetForm();
    document.setFieldName(QStringLiteral("print"), QStringLiteral(""));
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_FALSE(print[0]->button()->value()) << "a push button was given a value";

    std::shared_ptr<JXFolivoImprint> missing;
    EXPECT_TRUE(document.formFieldRequiredAndNotFilled(&missing));
    EXPECT_EQ(missing ? missing->fieldName() : QString(), QStringLiteral("agree"));
    click(*buttons(document, QStringLiteral("agree"))[0]);
    EXPECT_FALSE(document.formFieldRequiredAndNotFilled());
}

TEST(JXFolivoAnnotationWidgetButtonTest, SpaceAndReturnPressAFocusedBoxOtherKeysDoNot)
{
    struct Case {
        int key;
        bool presses;
    };
    const Case cases[] = {{Qt::Key_Space, true},  {Qt::Key_Return, true}, {Qt::Key_Enter, true},
                          {Qt::Key_Tab, false},   {Qt::Key_Left, false},  {Qt::Key_Down, false},
                          {Qt::Key_A, false},     {Qt::Key_Escape, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromData(buttonFixture(), JXFolivoDocument::pdfTypeName()));
        auto box = buttons(document, QStringLiteral("same"))[0];
        EXPECT_EQ(JXFolivoAnnotationWidgetButton::keyPressesButton(c.key), c.presses);
        EXPECT_EQ(box->keyDown(c.key), c.presses);
        EXPECT_EQ(box->checked(), c.presses);
    }
}

// New buttons: names from 1, 24 x 24 at the crop box's lower left, off, check boxes exporting
// "TRUE" and radios their name; saved where they were made.
TEST(JXFolivoAnnotationWidgetButtonTest, NewButtonsTakeFreeNamesAndTheCropBoxCorner)
{
    QTemporaryDir dir;
    JXFolivoDocument document;
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 300 300] /CropBox [36 36 300 300]");
    ASSERT_TRUE(document.readFromData(b.build(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage *page = document.pages()[0].get();
    struct Case {
        int kind;
        const char *name;
        const char *exported;
        const char *className;
    };
    const Case cases[] = {
        {Button::KindCheckbox, "Checkbox1", "TRUE", "JXFolivoAnnotationWidgetButtonCheckbox"},
        {Button::KindCheckbox, "Checkbox2", "TRUE", "JXFolivoAnnotationWidgetButtonCheckbox"},
        {Button::KindCheckbox, "Checkbox3", "TRUE", "JXFolivoAnnotationWidgetButtonCheckbox"},
        {Button::KindRadio, "Radio1", "Radio1", "JXFolivoAnnotationWidgetButtonRadio"},
        {Button::KindSubmit, "Submit1", "", "JXFolivoAnnotationWidgetButton"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto button = Button::imprintWithButtonType(c.kind, page);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->fieldName(), QString::fromUtf8(c.name));
        EXPECT_EQ(button->className(), QString::fromUtf8(c.className));
        if (c.kind != Button::KindSubmit) {
            EXPECT_EQ(button->exportValue(), QString::fromUtf8(c.exported));
        }
        EXPECT_FALSE(button->checked());
        EXPECT_EQ(button->bounds(), QRectF(0, 0, 24, 24));
        EXPECT_EQ(button->pdfImprint()->location(), QPointF(36, 36));
        EXPECT_EQ(button->pdfImprint()->dictionary().value(QStringLiteral("widgetButton")).toString(),
                  QStringLiteral("widgetButton"));
        page->insertImprint(button, page->imprints().size());
        EXPECT_GT(darkPixels(drawnInBounds(*button, 2)), 0);
    }
    EXPECT_FALSE(Button::imprintWithButtonType(4, page));

    const QString path = save(document, dir, QStringLiteral("new.pdf"));
    const ToolResult qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), path, QStringLiteral("-")});
    ASSERT_EQ(qdf.exitCode, 0) << qdf.err.toStdString();
    EXPECT_EQ(qdf.out.simplified().count("/Rect [ 36 36 60 60 ]"), 5);
    const std::vector<Seen> box = qpdfButtons(path, QStringLiteral("Checkbox2"));
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0].state, QStringLiteral("/Off"));
    // A freed number is the first taken again (the save read the pages anew).
    page = document.pages()[0].get();
    page->removeImprint(page->imprints()[0]);
    EXPECT_EQ(Button::generateName(QStringLiteral("Checkbox"), page), QStringLiteral("Checkbox1"));
}

TEST(JXFolivoAnnotationWidgetButtonTest, DrawsTheAppearanceOfItsStateAndReadingWritesNothing)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(buttonFixture(), JXFolivoDocument::pdfTypeName()));
    for (const auto &imprint : document.pages()[0]->imprints())
        imprint->prepareForDrawing(nullptr, 0);
    auto box = buttons(document, QStringLiteral("same"))[0];
    const int off = darkPixels(drawnInBounds(*box, 3));
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_TRUE(box->keyDown(Qt::Key_Space));
    const int on = darkPixels(drawnInBounds(*box, 3));
    // Off is a frame, on a filled square.
    EXPECT_GT(off, 0);
    EXPECT_GT(on, off * 2);
}

// The box a look is drawn from, read by the engine from the look's one-page PDF, is the box
// poppler reads from the same bytes: for boxes at the origin and away from it, fractional ones,
// and looks under a Matrix; in both states, and for the fixture's buttons, the push button's
// look made by the engine included.
TEST(JXFolivoAnnotationWidgetButtonTest, ALooksBoxIsTheBoxPopplerReadsFromItsBytes)
{
    KVPDFServices::Installer services(imagerServices());
    const struct {
        const char *name;
        QByteArray form;
    } rows[] = {
        {"at the origin", "/BBox [0 0 24 24]"},
        {"away from the origin", "/BBox [10 20 34 44]"},
        {"around the origin", "/BBox [-12 -8 12 16]"},
        {"fractional", "/BBox [0.5 0.25 30.75 20.5]"},
        {"turned a quarter", "/BBox [0 0 40 20] /Matrix [0 1 -1 0 0 0]"},
        {"scaled and moved", "/BBox [0 0 10 10] /Matrix [2 0 0 2 5 6]"},
        {"upside down away from the origin", "/BBox [10 10 50 30] /Matrix [-1 0 0 -1 3 4]"},
    };
    std::vector<std::pair<std::string, QByteArray>> files;
    for (const auto &row : rows) {
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 400 400] /Annots [10 0 R]");
        b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>");
        b.add(10, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /V /On /AS /On /P 3 0 R /Rect [100 100 140 140]"
                  " /AP << /N << /On 11 0 R /Off 12 0 R >> >> >>");
        b.add(11, pdfStream("/Type /XObject /Subtype /Form " + row.form, "0 g 0 0 10 10 re f"));
        b.add(12, pdfStream("/Type /XObject /Subtype /Form " + row.form, "0 G 0 0 10 10 re S"));
        files.emplace_back(row.name, b.build());
    }
    files.emplace_back("the fixture's buttons", buttonFixture());
    int compared = 0;
    for (const auto &[name, file] : files) {
        SCOPED_TRACE(name);
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromData(file, JXFolivoDocument::pdfTypeName()));
        for (const auto &imprint : document.pages()[0]->imprints()) {
            auto button = std::dynamic_pointer_cast<Button>(imprint);
            if (!button)
                continue;
            imprint->prepareForDrawing(nullptr, 0);
            for (int state = 0; state < 2; ++state) {
                const QByteArray look = button->button()->pdfDataForButton();
                button->keyDown(Qt::Key_Space);
                // A button without a look draws nothing.
                if (look.isEmpty())
                    continue;
                const QRectF read = JXPDFImager::imagerWithData(look)->boundsOfPage(0);
                const QRectF engine = Button::lookBox(look);
                ASSERT_FALSE(read.isEmpty());
                EXPECT_NEAR(engine.left(), read.left(), 1e-3);
                EXPECT_NEAR(engine.top(), read.top(), 1e-3);
                EXPECT_NEAR(engine.width(), read.width(), 1e-3);
                EXPECT_NEAR(engine.height(), read.height(), 1e-3);
                ++compared;
            }
        }
    }
    EXPECT_GE(compared, 2 * int(std::size(rows)) + 2 * 5) << "every box was read";
    EXPECT_TRUE(Button::lookBox("not a PDF").isEmpty());
}

TEST(JXFolivoAnnotationWidgetButtonTest, TheSubmitSheetSettingsComeFromTheButtonAndStoreItsFlags)
{
    QTemporaryDir dir;
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(buttonFixture(), JXFolivoDocument::pdfTypeName()));
    auto send = buttons(document, QStringLiteral("send"));
    ASSERT_EQ(send.size(), 1u);
    ASSERT_TRUE(send[0]->isSubmitButton());
    ASSERT_TRUE(send[0]->submitButton());
    const Button::SubmitSettings mailed{1, QStringLiteral("ada@example.org"), QString(), true, false};
    EXPECT_EQ(send[0]->submitSettings(), mailed);
    // A check box has no action: the sheet opens empty.
    EXPECT_EQ(buttons(document, QStringLiteral("same"))[0]->submitSettings(), Button::SubmitSettings{});

    send[0]->storeSubmitSettings({2, QString(), QStringLiteral("https://example.org/in"), true, true});
    EXPECT_EQ(send[0]->submitButton()->folivoFlags(), 0x7u);
    EXPECT_EQ(send[0]->submitButton()->submitURLString(), QStringLiteral("https://example.org/in"));
    EXPECT_EQ(send[0]->submitButton()->flags() & 0x20, 0x20);
    send[0]->storeSubmitSettings({1, QStringLiteral("bob@example.org"), QStringLiteral("ignored"), false, false});
    EXPECT_EQ(send[0]->submitButton()->folivoFlags(), 0x2u);
    EXPECT_EQ(send[0]->submitSettings().email, QStringLiteral("bob@example.org"));
    // No choice: nothing is stored.
    send[0]->storeSubmitSettings({0, QStringLiteral("x@y"), QStringLiteral("z"), true, true});
    EXPECT_EQ(send[0]->submitButton()->folivoFlags(), 0x2u);

    // The submit information page goes in front once.
    auto pages = [](const QString &path) {
        const ToolResult info = runTool(QStringLiteral("pdfinfo"), {path});
        const qsizetype at = info.out.indexOf("Pages:");
        return at < 0 ? -1 : info.out.mid(at + 6, info.out.indexOf('\n', at) - at - 6).trimmed().toInt();
    };
    const QString first = save(document, dir, QStringLiteral("first.pdf"));
    EXPECT_EQ(pages(first), 2);
    auto reopened = open(first);
    EXPECT_EQ(pages(save(*reopened, dir, QStringLiteral("second.pdf"))), 2);
}

// A double click on a submit button begins the sheet once, from its press; a single click
// presses and releases without a sheet.
TEST(JXFolivoAnnotationWidgetButtonTest, ADoubleClickOpensTheSheetOnce)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(buttonFixture(), JXFolivoDocument::pdfTypeName()));
    auto send = buttons(document, QStringLiteral("send"))[0];
    SheetCountingHost host;
    click(*send, &host, 1);
    EXPECT_EQ(host.asked, 0);
    EXPECT_FALSE(send->checked());
    click(*send, &host, 2);
    EXPECT_EQ(host.asked, 1);
    EXPECT_FALSE(send->checked());
    // With the sheet showing, another double click asks once more (from its press) and is refused.
    click(*send, &host, 2);
    EXPECT_EQ(host.asked, 2);
    // Without the view's routing of the press (only tracked clicks), the release asks.
    send->mouseDown(&host, send->bounds().center(), 2);
    send->mouseUp(&host, send->bounds().center(), 2);
    EXPECT_EQ(host.asked, 3);
}

namespace {

// A host whose pages sit at (30 + 100 * page, 40) in the view.
class OffsetHost : public JXStandInEditorHost {
public:
    QPointF pageLocationOffset(size_t pageNo) const override { return {30.0 + 100.0 * double(pageNo), 40}; }
};

QByteArray qdfOf(const QString &path)
{
    const ToolResult qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), path, QStringLiteral("-")});
    EXPECT_EQ(qdf.exitCode, 0) << qdf.err.toStdString();
    return qdf.out.simplified();
}

} // namespace

// Fill colour, border colour and caption live in the widget's MK: a save carries them and a
// reopened document reads them back; a copy keeps them and is independent of its original.
TEST(JXFolivoAnnotationWidgetButtonTest, TheLookSettersReachTheSavedFile)
{
    QTemporaryDir dir;
    JXFolivoDocument document;
    ASSERT_TRUE(
        document.readFromData(PdfBuilder::withPages(1, "/MediaBox [0 0 300 300]").build(), JXFolivoDocument::pdfTypeName()));
    JXFolivoPage *page = document.pages()[0].get();
    auto box = Button::imprintWithButtonType(Button::KindCheckbox, page);
    auto send = Button::imprintWithButtonType(Button::KindSubmit, page);
    ASSERT_TRUE(box && send);
    page->insertImprint(box, page->imprints().size());
    page->insertImprint(send, page->imprints().size());
    // New buttons: black on white, read back from the widget.
    EXPECT_EQ(box->fillColor(), QColor(Qt::white));
    EXPECT_EQ(box->color(), QColor(Qt::black));

    box->setFillColor(QColor(255, 0, 0));
    box->setColor(QColor(0, 0, 255));
    send->setTitle(QStringLiteral("Send it"));
    send->setFillColorFromScript({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0")});
    EXPECT_TRUE(document.isDocumentEdited());

    auto twin = std::static_pointer_cast<Button>(box->copy());
    EXPECT_EQ(twin->fillColor(), QColor(255, 0, 0));
    EXPECT_EQ(twin->color(), QColor(0, 0, 255));
    twin->setFillColor(QColor(255, 255, 0));
    EXPECT_EQ(box->fillColor(), QColor(255, 0, 0));

    const QString path = save(document, dir, QStringLiteral("look.pdf"));
    const QByteArray qdf = qdfOf(path);
    EXPECT_TRUE(qdf.contains("/BG [ 1 0 0 ]")) << qdf.toStdString();
    EXPECT_TRUE(qdf.contains("/BC [ 0 0 1 ]"));
    EXPECT_TRUE(qdf.contains("/CA (Send it)"));
    EXPECT_TRUE(qdf.contains("/BG [ 0 1 0 ]"));

    auto reopened = open(path);
    auto boxes = buttons(*reopened, QStringLiteral("Checkbox1"));
    auto sends = buttons(*reopened, QStringLiteral("Submit1"));
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(boxes[0]->fillColor(), QColor(255, 0, 0));
    EXPECT_EQ(boxes[0]->color(), QColor(0, 0, 255));
    EXPECT_EQ(sends[0]->title(), QStringLiteral("Send it"));
    EXPECT_EQ(sends[0]->fillColor(), QColor(0, 255, 0));
    // Wrapping and reading wrote nothing.
    EXPECT_FALSE(reopened->isDocumentEdited());
}

// The script forms follow the imprint's colour rules: too few texts or texts that make no
// colour change nothing; three texts are opaque.
TEST(JXFolivoAnnotationWidgetButtonTest, ScriptColoursTakeThreeOrFourComponents)
{
    JXFolivoDocument document;
    ASSERT_TRUE(
        document.readFromData(PdfBuilder::withPages(1, "/MediaBox [0 0 300 300]").build(), JXFolivoDocument::pdfTypeName()));
    auto box = Button::imprintWithButtonType(Button::KindCheckbox, document.pages()[0].get());
    ASSERT_TRUE(box);
    struct Case {
        QStringList components;
        QColor fill; // expected afterwards
    };
    const Case cases[] = {
        {{"1", "0"}, QColor(Qt::white)},
        {{"x", "y", "z", "w", "v"}, QColor(Qt::white)},
        {{"0", "0", "1"}, QColor(0, 0, 255)},
        {{"1", "0", "0", "1"}, QColor(255, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.components.join(QLatin1Char(',')).toStdString());
        box->setFillColorFromScript(c.components);
        EXPECT_EQ(box->fillColor(), c.fill);
        EXPECT_EQ(box->fillColorFromScript().size(), 4);
        EXPECT_EQ(Button::colorFromScriptComponents(box->fillColorFromScript()), c.fill);
    }
    box->setColorFromScript({"0", "1", "0"});
    EXPECT_EQ(box->color(), QColor(0, 255, 0));
    EXPECT_EQ(box->button()->borderColor()->toQColor(), QColor(0, 255, 0));
    box->setColorFromScript({"0"});
    EXPECT_EQ(box->color(), QColor(0, 255, 0));
}

// A submit button shows its press: filled in its border colour until released.
TEST(JXFolivoAnnotationWidgetButtonTest, ASubmitButtonLooksPressedWhilePressed)
{
    JXFolivoDocument document;
    ASSERT_TRUE(
        document.readFromData(PdfBuilder::withPages(1, "/MediaBox [0 0 300 300]").build(), JXFolivoDocument::pdfTypeName()));
    auto send = Button::imprintWithButtonType(Button::KindSubmit, document.pages()[0].get());
    ASSERT_TRUE(send);
    send->setWidth(80);
    send->setHeight(30);
    send->setColor(QColor(255, 0, 0));
    // A point inside the box, between the caption's letters and the rounded corners.
    const auto pixel = [](const QImage &image) { return image.pixel(12, image.height() / 2); };
    const auto red = [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; };
    // Released, the box is its light fill: a dark one was an appearance drawn without its resources.
    const auto light = [](QRgb p) { return qGray(p) > 180; };
    EXPECT_TRUE(light(pixel(drawnInBounds(*send, 2))));
    ASSERT_TRUE(send->setOn(true));
    EXPECT_TRUE(red(pixel(drawnInBounds(*send, 2))));
    ASSERT_TRUE(send->setOn(false));
    EXPECT_TRUE(light(pixel(drawnInBounds(*send, 2))));
}

// The editor frame: the unturned box moved by the page's offset in the view at the last press.
TEST(JXFolivoAnnotationWidgetButtonTest, TheTextViewFrameFollowsThePageOffset)
{
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(buttonFixture(), JXFolivoDocument::pdfTypeName()));
    auto box = buttons(document, QStringLiteral("same"))[0];
    const QRectF bounds = box->bounds();
    EXPECT_EQ(box->computeTextViewFrameRotation(), bounds);
    OffsetHost host;
    box->assignViews(&host, nullptr, 1, 2);
    EXPECT_EQ(box->computeTextViewFrameRotation(), bounds.translated(230, 40));
    box->assignViews(nullptr, nullptr, 1, 2);
    EXPECT_EQ(box->computeTextViewFrameRotation(), bounds);

    struct Case {
        QRectF a, b;
        bool equal;
    };
    const Case cases[] = {
        {{1.004, 2, 3, 4}, {1.0, 2, 3, 4}, true},   {{1.01, 2, 3, 4}, {1.0, 2, 3, 4}, false},
        {{0, 0, 3.999, 4}, {0, 0, 3.991, 4}, true}, {{0, 0, 3, -0.009}, {0, 0, 3, 0}, true},
        {{0, 0, 3, 4.5}, {0, 0, 3, 4}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Button::rectApproxEquals(c.a, c.b), c.equal) << c.a.height() << " " << c.a.x();
}
