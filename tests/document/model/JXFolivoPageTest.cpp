/*
 * Exercises a page's imprint list from the first build to form operations that span a document.
 * The tests make small PDFs in memory, read them through JXFolivoDocument, act on a page and
 * compare its list with the engine page, the field names or the notifications posted. The list is
 * built on demand, so checks on the unbuilt state come before the first call to imprints(). Form
 * fields and layers are played by small subclasses whose answers a test sets directly.
 * Notification recorders are made after the setup they should not count, and the re-rendering hook
 * is shared, so a test that changes it has to put it back.
 */
#include "JXFolivoPage.h"

#include "JXDocumentTestSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "KVLog.h"
#include "KVPDFAnnotation.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFAnnotationWidgetButton.h"
#include "KVPDFDocument.h"
#include "KVPDFImage.h"
#include "KVPDFImprint.h"
#include "KVPDFPage.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextTable>

#include <gtest/gtest.h>

namespace {
// A form field as the field kinds answer: a name, a value, a required flag, and a class name
// of its own (the values are collected by class).
class TestField : public JXFolivoImprint {
public:
    // Only the name is needed. The defaults give a text field with no record, no value and no
    // required flag, while the radio button test hands in a record and the button class name.
    TestField(QString name, std::shared_ptr<KVPDFImprint> record = nullptr, QVariant value = {},
              QString className = QStringLiteral("JXFolivoAnnotationWidgetText"), bool required = false)
        : m_name(std::move(name)), m_value(std::move(value)), m_className(std::move(className)), m_required(required)
    {
        // The null page leaves the field on no page until a test inserts it with insertImprint,
        // and that is where naming rules apply.
        JXFolivoImprint::initWith(record, nullptr);
    }
    QString className() const override { return m_className; }
    bool hasName() const override { return true; }
    QString fieldName() const override { return m_name; }
    void setFieldName(const QString &name) override { m_name = name; }
    QVariant valueOrNil() const override { return m_value; }
    bool required() const override { return m_required; }
    // The value is taken only when the name matches, so the same call can go to every field of a
    // document and change just those that share the name. A call for "Name" leaves a field named
    // "Other" as it was.
    void setFieldName(const QString &name, const QVariant &value) override
    {
        if (name == m_name)
            m_value = value;
    }
    // Leaves an invalid QVariant, not an empty string, so a test can tell a reset field by
    // isValid().
    void resetForm() override { m_value = QVariant(); }

private:
    QString m_name;
    // Invalid means no value at all, which is different from the empty string a radio button that
    // is off may hold.
    QVariant m_value;
    QString m_className;
    bool m_required;
};

// A base imprint made from a record (or none), on no page.
std::shared_ptr<JXFolivoImprint> plainImprint(const std::shared_ptr<KVPDFImprint> &record)
{
    // The record may be null. Such an imprint can stand in a page's list but has nothing to put in
    // the engine page.
    auto imprint = std::make_shared<JXFolivoImprint>();
    imprint->initWith(record, nullptr);
    return imprint;
}

// Holds re-rendering off while alive, for tests that count the page's own reports: a
// rendering tells the page too.
struct NoRerendering {
    // The initialiser does the work: it installs an empty re-renderer and keeps the one that was
    // set. The object must be a named local, since a temporary would put the old one back at the
    // end of its statement.
    JXFolivoImprint::Rerenderer previous = JXFolivoImprint::setRerenderer({});
    ~NoRerendering() { JXFolivoImprint::setRerenderer(std::move(previous)); }
};

class LayeredImprint : public JXFolivoImprint {
public:
    // No initWith here, so the imprint has no record and only its layer and lock matter to the
    // page.
    LayeredImprint(int layer, bool locked = false) : m_layer(layer)
    {
        setLocked(locked);
    }
    int layer() const override { return m_layer; }

private:
    int m_layer;
};

// One pixel at 8 bits of gray is exactly one byte, which is why /Length is 1. A value such as 0xC0
// may turn negative as a char, but the byte written is the same.
QByteArray grayPixel(int value)
{
    return "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
           "/Length 1 >>\nstream\n"
           + QByteArray(1, char(value)) + "\nendstream";
}

// One page drawing two images (Im1 at (10, 20), Im2 at (300, 400)), with annotations in this
// order: a hidden square, a link, a pop-up, a check box, a signature field, one of an unknown
// subtype.
QByteArray kindsFixture()
{
    // The numbers in these references must match the builder.add calls below: 10 and 11 for the
    // images, 12 for the content, 20 to 25 for the annotations. The order of /Annots is the order
    // the tests expect in the list.
    PdfBuilder builder = PdfBuilder::withPages(
        1, "/MediaBox [0 0 612 792] /Resources << /XObject << /Im1 10 0 R /Im2 11 0 R >> >> /Contents 12 0 R "
           "/Annots [20 0 R 21 0 R 22 0 R 23 0 R 24 0 R 25 0 R]");
    // Each cm maps the unit square an image is drawn in to its box, so "50 0 0 60 10 20" gives a
    // 50 × 60 box at (10, 20). The q and Q around each image keep the first matrix from
    // multiplying into the second.
    const QByteArray content = "q 50 0 0 60 10 20 cm /Im1 Do Q q 70 0 0 80 300 400 cm /Im2 Do Q\n";
    builder.add(10, grayPixel(0x20));
    builder.add(11, grayPixel(0xC0));
    // The length is taken from the content itself and counts its closing newline, so endstream can
    // follow directly and the text can be edited without a count to correct.
    builder.add(12, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream");
    // Flag value 2 is the hidden bit. This square, the pop-up and the unknown subtype get no entry
    // in the page's list; the link, the check box and the signature field do.
    builder.add(20, "<< /Type /Annot /Subtype /Square /F 2 /Rect [0 0 10 10] >>");
    builder.add(21, "<< /Type /Annot /Subtype /Link /Rect [100 100 200 120] /A << /S /URI /URI (https://example.com) >> >>");
    builder.add(22, "<< /Type /Annot /Subtype /Popup /Rect [300 300 400 400] >>");
    builder.add(23, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Check) /V /Off /AS /Off /Rect [50 500 70 520] >>");
    builder.add(24, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signed) /Rect [50 600 150 640] >>");
    builder.add(25, "<< /Type /Annot /Subtype /Foo /Rect [50 700 60 710] >>");
    return builder.build();
}

// Gives a short text for comparing whole lists at once. The annotation test has to come before the
// plain record test, because an annotation is a record too and would otherwise read "stored". A
// null record fails the cast and ends as "none".
QString kindOf(const JXFolivoImprint &imprint)
{
    if (imprint.pdfImage())
        return QStringLiteral("image");
    if (auto annotation = std::dynamic_pointer_cast<KVPDFAnnotation>(imprint.pdfImprint()))
        return QString::number(annotation->annotationType());
    return imprint.pdfImprint() ? QStringLiteral("stored") : QStringLiteral("none");
}

QStringList kinds(const JXImprintList &list)
{
    QStringList out;
    for (const auto &imprint : list)
        out.push_back(kindOf(*imprint));
    return out;
}

// A one-page document of `pages` blank pages, read through the application document.
struct OpenDocument {
    // Declared before the document so that it is destroyed after it, which keeps the file on disk
    // for as long as the document lives.
    QTemporaryDir dir;
    JXFolivoDocument document;
    explicit OpenDocument(const QByteArray &data = PdfBuilder::withPages(1).build())
    {
        // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function and
        // cannot be used in a constructor. A failed read is reported, but the test body still
        // runs.
        EXPECT_TRUE(document.readFromFile(writeFile(dir, QStringLiteral("in.pdf"), data), JXFolivoDocument::pdfTypeName()));
    }
    JXFolivoPage &page(size_t index = 0) { return *document.pages().at(index); }
};
}

TEST(JXFolivoPageTest, ImprintListHoldsImagesThenStoredObjectsThenAnnotations)
{
    QTemporaryDir dir;
    const QString input = writeFile(dir, QStringLiteral("kinds.pdf"), kindsFixture());
    const QString output = dir.filePath(QStringLiteral("stored.pdf"));
    // Adds a stored object to the page with the probe tool, which is where the single "stored"
    // entry in the expected list comes from. The ASSERT below stops the test with the tool's error
    // text if no output was made.
    const ToolResult added = runTool(FOLIVO_KVPROBE,
                                     {QStringLiteral("add-imprint"), input, output, QStringLiteral("--page"),
                                      QStringLiteral("1"), QStringLiteral("--at"), QStringLiteral("200,200"),
                                      QStringLiteral("--size"), QStringLiteral("40,30")});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();

    // The signature widget (the engine's base widget, kind 0) shows through a display-only imprint.
    const QStringList expected{"image", "image", "stored", "2", "17", "0"};
    // The small page image and a print build the list but for the proxies, which come first all
    // the same.
    enum First { Nothing, ContentImprints, SmallImage, DrawingImprints };
    // Each round reads the file into a new document, since a list that is already built would hide
    // the effect of the call that comes first. Whatever that call is, the full list must come out
    // the same.
    for (First first : {Nothing, ContentImprints, SmallImage, DrawingImprints}) {
        SCOPED_TRACE(first == ContentImprints   ? "contentImprints first"
                     : first == SmallImage      ? "small image first"
                     : first == DrawingImprints ? "drawingImprints first"
                                                : "imprints alone");
        const bool contentFirst = first == ContentImprints;
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromFile(output, JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document.pages()[0];
        EXPECT_TRUE(page.hasImprints());
        // This has to be asked before anything below builds the list: hasImprints must answer true
        // without doing so.
        EXPECT_FALSE(page.hasProcessedImprints()) << "hasImprints built the list";
        JXNotificationRecorder recorder({JXFolivoDocument::pagesChangedNotification()});
        // Set up before the first call that may build the list, as the warning about the unknown
        // subtype is logged during the build, whichever call starts it.
        KVPDFLogCapture capture;
        if (contentFirst)
            EXPECT_EQ(kinds(page.contentImprints()), QStringList{"stored"});
        if (first == SmallImage) {
            page.computeCachedImage(150);
            EXPECT_FALSE(page.cachedImageRep().isNull());
            // Four entries, without the two images. The later call to imprints() has to put the
            // image proxies in front of these, giving six.
            EXPECT_EQ(kinds(page.imprintsAsBuilt()), (QStringList{"stored", "2", "17", "0"}));
        }
        if (first == DrawingImprints)
            EXPECT_EQ(kinds(page.drawingImprints()), (QStringList{"stored", "2", "17", "0"}));
        // A reference to the page's own list, and the first call in the round that needs the image
        // proxies as well.
        const JXImprintList &list = page.imprints();
        EXPECT_EQ(kinds(list), expected);
        EXPECT_TRUE(recorder.posted.empty()) << "building the list reported changes";
        EXPECT_TRUE(capture.contains(QStringLiteral("Unknown annotation type")));
        // Fatal, as the lines below index into the list and call back() on it.
        ASSERT_EQ(list.size(), expected.size());
        // The proxies come in the engine's order: Im1 first.
        EXPECT_EQ(list[0]->bounds(), QRectF(10, 20, 50, 60));
        EXPECT_EQ(list[1]->bounds(), QRectF(300, 400, 70, 80));
        EXPECT_EQ(list.back()->className(), QStringLiteral("JXFolivoSignatureStandIn"));
        // A signature field is for display only, so its imprint must come locked.
        EXPECT_TRUE(list.back()->locked());
        for (const auto &imprint : list)
            EXPECT_EQ(imprint->page(), &page);
    }
}

TEST(JXFolivoPageTest, ABlankedOutImageGetsNoProxy)
{
    QTemporaryDir dir;
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(writeFile(dir, QStringLiteral("kinds.pdf"), kindsFixture()),
                                      JXFolivoDocument::pdfTypeName()));
    auto pdfPage = document.pages()[0]->pdfPage();
    // The images are found by parsing the content, so this must run before images() is asked for
    // its two entries.
    pdfPage->parseContent();
    ASSERT_EQ(pdfPage->images().size(), 2u);
    ASSERT_TRUE(pdfPage->images()[0]->blankOutImage(*document.pdfDocument()));
    pdfPage->resetContent();
    // A second page object over the same engine page builds its own list, so what it shows comes
    // from the content as it is after the blanking.
    auto fresh = JXFolivoPage::pageWith(pdfPage, &document);
    const JXImprintList &list = fresh->imprints();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(kinds(list).count(QStringLiteral("image")), 1);
    // Tells which of the two images is left: this is the box of Im2, so the proxy that went is the
    // one for Im1.
    EXPECT_EQ(list[0]->bounds(), QRectF(300, 400, 70, 80));
}

TEST(JXFolivoPageTest, InsertAndRemoveKeepTheEnginePageInStep)
{
    // Must be in place before the first insert, because a rendering would post notifications of
    // its own and upset the exact counts below.
    NoRerendering noRerendering;
    OpenDocument open;
    JXFolivoPage &page = open.page();
    ASSERT_TRUE(page.imprints().empty());
    auto pdfPage = page.pdfPage();
    auto first = plainImprint(KVPDFAnnotationLink::linkWithRect(QRectF(10, 10, 50, 20), QStringLiteral("https://a.example"), pdfPage.get()));
    auto second = plainImprint(KVPDFAnnotationLink::linkWithRect(QRectF(10, 40, 50, 20), QStringLiteral("https://b.example"), pdfPage.get()));
    // No record, so it takes a place in the page's list but never in the engine page's. That is
    // why the engine counts below are one lower than the page's.
    auto proxy = plainImprint(nullptr);

    JXNotificationRecorder recorder({JXFolivoDocument::pagesChangedNotification()});
    page.insertImprint(first, 0);
    // Index 0 again, so second goes in front of first, and the engine page has to follow that
    // order and not the order of the calls.
    page.insertImprint(second, 0);
    // An index past the end is taken as the end: with two imprints in the list, 99 puts the proxy
    // at index 2.
    page.insertImprint(proxy, 99);
    EXPECT_EQ(page.imprints(), (JXImprintList{second, first, proxy}));
    ASSERT_EQ(pdfPage->imprints().size(), 2u);
    EXPECT_EQ(pdfPage->imprints()[0], second->pdfImprint());
    EXPECT_EQ(pdfPage->imprints()[1], first->pdfImprint());
    EXPECT_EQ(first->page(), &page);
    ASSERT_EQ(recorder.posted.size(), 3u);
    // The notification carries the imprint as a raw pointer, together with the rectangle it
    // concerns. It does not keep the imprint alive.
    EXPECT_EQ(recorder.posted[0].userInfo.value(JXFolivoDocument::imprintKey()).value<JXFolivoImprint *>(), first.get());
    EXPECT_EQ(recorder.posted[0].userInfo.value(JXFolivoDocument::imprintRectKey()).toRectF(), first->bounds());

    page.removeImprint(second);
    EXPECT_EQ(page.imprints(), (JXImprintList{first, proxy}));
    ASSERT_EQ(pdfPage->imprints().size(), 1u);
    EXPECT_EQ(pdfPage->imprints()[0], first->pdfImprint());
    EXPECT_EQ(second->page(), nullptr);

    // Undo of an arrangement puts a whole list back.
    const JXImprintList arrangement{proxy, second, first};
    // The arrangement holds shared pointers of its own, so the imprints outlive their removal and
    // the same objects can go back in.
    page.removeAllImprints();
    EXPECT_TRUE(page.imprints().empty());
    EXPECT_TRUE(pdfPage->imprints().empty());
    page.addImprintsFromArray(arrangement);
    EXPECT_EQ(page.imprints(), arrangement);
    EXPECT_EQ(pdfPage->imprints().size(), 2u);
    // One report for each imprint moved in or out: 3 inserts, 1 removal, 2 from removeAllImprints,
    // as first and proxy were left, and 3 from putting the arrangement back, 9 in all.
    EXPECT_EQ(recorder.posted.size(), 3u + 1 + 2 + 3);
}

TEST(JXFolivoPageTest, FieldsNewToTheDocumentAreRenamedOthersKeepTheirNames)
{
    // Two pages, so that a name taken on the second one counts for a field put on the first.
    // "Text3" shows it: the base is "Text", Text1 is in use on the other page, and Text2 is the
    // first free name.
    OpenDocument open(PdfBuilder::withPages(2).build());
    JXFolivoPage &first = open.page(0);
    JXFolivoPage &second = open.page(1);
    first.insertImprint(std::make_shared<TestField>("Text3"), 0);
    second.insertImprint(std::make_shared<TestField>("Text1"), 0);
    second.insertImprint(std::make_shared<TestField>("Name"), 0);
    second.insertImprint(std::make_shared<TestField>("5"), 0);
    second.insertImprint(std::make_shared<TestField>("Group"), 0);

    struct Case {
        const char *name;
        QString given;
        JXFieldNaming naming;
        QString expected;
    };
    const Case cases[] = {
        {"first free number after the base", "Text3", JXFieldNaming::RenameIfTaken, "Text2"},
        {"a name in use gets 1", "Name", JXFieldNaming::RenameIfTaken, "Name1"},
        {"a lone digit is its own base", "5", JXFieldNaming::RenameIfTaken, "51"},
        {"a free name stays", "Fresh", JXFieldNaming::RenameIfTaken, "Fresh"},
        {"undo and reordering keep a radio group's name", "Group", JXFieldNaming::Keep, "Group"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto field = std::make_shared<TestField>(c.given);
        // The naming argument decides whether a clash matters. "Group" is in use on the second
        // page, but Keep leaves it alone, while "Name" under RenameIfTaken becomes "Name1".
        first.insertImprint(field, 0, c.naming);
        EXPECT_EQ(field->fieldName(), c.expected);
        // Taken off again so that each case meets the same five names and not those left by the
        // cases before it.
        first.removeImprint(field);
    }

    // A reorder (remove, then insert elsewhere) keeps a group together.
    auto radioA = std::make_shared<TestField>("Radio");
    // Both buttons go in without a naming argument, so the default has to keep the name. If it
    // renamed, the second would become "Radio1" and the group would fall apart.
    auto radioB = std::make_shared<TestField>("Radio");
    first.insertImprint(radioA, 0);
    first.insertImprint(radioB, 1);
    first.removeImprint(radioA);
    first.insertImprint(radioA, 1);
    EXPECT_EQ(radioA->fieldName(), QStringLiteral("Radio"));
    EXPECT_EQ(first.widgetsNamed(QStringLiteral("Radio")).size(), 2u);
    // widgetNames() holds a name once for each widget, not once for each group, so two buttons
    // give a count of 2.
    EXPECT_EQ(open.document.widgetNames().count(QStringLiteral("Radio")), 2);
}

TEST(JXFolivoPageTest, PastedPagesRenameTakenFieldsAndKeepSharedNamesShared)
{
    OpenDocument open;
    JXFolivoPage &pasted = open.page();
    auto groupA = std::make_shared<TestField>("Group");
    auto groupB = std::make_shared<TestField>("Group");
    auto own = std::make_shared<TestField>("Own");
    auto text = std::make_shared<TestField>("Text1");
    for (const auto &field : {groupA, own, groupB, text})
        pasted.insertImprint(field, pasted.imprints().size());
    // The argument is the list of names already in use where the page is going. A new name is
    // chosen once per old name, so both "Group" fields become "Group1" and stay one group. "Text1"
    // finds Text1 and Text2 taken and ends as "Text3". "Own" is not in the list and stays.
    pasted.renameFieldsNamedIn({QStringLiteral("Group"), QStringLiteral("Text1"), QStringLiteral("Text2")});
    EXPECT_EQ(groupA->fieldName(), QStringLiteral("Group1"));
    EXPECT_EQ(groupB->fieldName(), QStringLiteral("Group1"));
    EXPECT_EQ(own->fieldName(), QStringLiteral("Own"));
    EXPECT_EQ(text->fieldName(), QStringLiteral("Text3"));
}

// Signature fields are shown, never edited, yet their names are taken: a field new to the
// document keeps off them, and a pasted page's signature field takes a fresh name when its
// whole name is its own; one named through its Parent keeps it, as the field is shared.
TEST(JXFolivoPageTest, SignatureFieldNamesAreTakenAndAPastedOneIsRenamed)
{
    PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [20 0 R 21 0 R 22 0 R]");
    builder.add(20, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Check) /V /Off /AS /Off /Rect [50 500 70 520] >>");
    builder.add(21, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signed) /Rect [50 600 150 640] >>");
    // Has no /T of its own. Its name "Outer" comes from object 30, which lists it under /Kids.
    builder.add(22, "<< /Type /Annot /Subtype /Widget /Parent 30 0 R /Rect [50 650 150 690] >>");
    builder.add(30, "<< /FT /Sig /T (Outer) /Kids [22 0 R] >>");
    OpenDocument open(builder.build());
    JXFolivoPage &page = open.page();
    // Sorted before comparing, since only the set of names matters here. fieldNames() takes in the
    // signature fields, while widgetNames() below leaves them out.
    QStringList names = open.document.fieldNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{"Check", "Outer", "Signed"}));
    EXPECT_FALSE(open.document.widgetNames().contains(QStringLiteral("Signed")));

    auto field = std::make_shared<TestField>("Signed");
    page.insertImprint(field, 0, JXFieldNaming::RenameIfTaken);
    EXPECT_EQ(field->fieldName(), QStringLiteral("Signed1"));
    page.removeImprint(field);

    // As if the page were pasted into a document holding all three names and "Signed1".
    page.renameFieldsNamedIn({"Check", "Outer", "Signed", "Signed1"});
    names = page.fieldNames();
    names.sort();
    // "Signed1" is among the names in use, so the signature field moves on to "Signed2", and the
    // check box gets the first free number, "Check1".
    EXPECT_EQ(names, (QStringList{"Check1", "Outer", "Signed2"}));
}

TEST(JXFolivoPageTest, ButtonGroupsCollectTheValueOfTheButtonThatIsOn)
{
    OpenDocument open;
    JXFolivoPage &page = open.page();
    auto pdfPage = page.pdfPage().get();
    const QString button = QStringLiteral("JXFolivoAnnotationWidgetButton");
    // Makes one button of the group: a real radio record, so that the page can see what it is,
    // with the value given by the test. The raw engine page pointer is good for as long as the
    // open document holds the page.
    auto radio = [&](const QString &value) {
        return std::make_shared<TestField>("Choice", KVPDFAnnotationWidgetButton::radio("Choice", "x", pdfPage), value,
                                           button);
    };
    struct Case {
        const char *name;
        QStringList values; // of the group's buttons in list order
        QString collected;
    };
    // Both "Off" and the empty string mean a button that is not on. Neither may replace a value
    // already found: in the first case "Yes" is met first and must outlast the "Off" and "" after
    // it. With no button on, the group still gets an entry, "Off".
    const Case cases[] = {
        {"on first", {"Yes", "Off", ""}, "Yes"},
        {"on last", {"Off", "", "No"}, "No"},
        {"none on", {"Off", "Off"}, "Off"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page.removeAllImprints();
        for (const QString &value : c.values)
            page.insertImprint(radio(value), page.imprints().size());
        QVariantMap values;
        // Fills a map in two levels, the class name first and then the field name, so a text field
        // and a button group of the same name do not collide.
        page.widgetValuesInto(values);
        EXPECT_EQ(values.value(button).toMap().value("Choice").toString(), c.collected);
    }

    // Text fields are collected as they are: the last one of a name wins, no value is "".
    page.removeAllImprints();
    page.insertImprint(std::make_shared<TestField>("Name", nullptr, QStringLiteral("Ann")), 0);
    // Comes after the "Ann" field of the same name and has no value, so the collected entry ends
    // as an empty string and not as "Ann".
    page.insertImprint(std::make_shared<TestField>("Name", nullptr, QVariant()), 1);
    auto required = std::make_shared<TestField>("Needed", nullptr, QVariant(), "JXFolivoAnnotationWidgetText", true);
    auto filled = std::make_shared<TestField>("Given", nullptr, QStringLiteral("x"), "JXFolivoAnnotationWidgetText", true);
    page.insertImprint(required, 2);
    page.insertImprint(filled, 3);
    QVariantMap values;
    page.widgetValuesInto(values);
    const QVariantMap text = values.value("JXFolivoAnnotationWidgetText").toMap();
    EXPECT_EQ(text.value("Name"), QVariant(QString()));
    // Works from the collected values: "Needed" was collected as empty and is reported, while
    // "Given" is just as required but has "x".
    EXPECT_EQ(page.widgetsRequiredAndNotFilledValuesFrom(values), JXImprintList{required});
}

TEST(JXFolivoPageTest, LayerIndexes)
{
    OpenDocument open;
    JXFolivoPage &page = open.page();
    // On an empty page both indexes are 0, unlike a page that has imprints but none at or below
    // the layer, where the highest index is -1.
    EXPECT_EQ(page.minIndexForLayer(1), 0);
    EXPECT_EQ(page.maxIndexForLayer(1), 0);
    // Layers by index: 0 0 1 1 1 -1, with index 3 locked.
    const int layers[] = {0, 0, 1, 1, 1, -1};
    for (size_t i = 0; i < std::size(layers); ++i)
        page.insertImprint(std::make_shared<LayeredImprint>(layers[i], i == 3), i);
    struct Case {
        int layer, min, max;
    };
    // A layer that is present gives its first and last index, so layer 1 gives 2 and 4. One that
    // is absent gives the last index of the nearest lower layer for both: 2 and 7 give 4, the end
    // of layer 1, even though index 5 holds layer -1. With nothing at or below it, as for -3, the
    // result is 0 and -1, an empty range.
    const Case cases[] = {
        {0, 0, 1}, {1, 2, 4}, {-1, 5, 5}, {2, 4, 4}, {7, 4, 4}, {std::numeric_limits<int>::max(), 4, 4}, {-3, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layer);
        EXPECT_EQ(page.minIndexForLayer(c.layer), c.min);
        EXPECT_EQ(page.maxIndexForLayer(c.layer), c.max);
    }
    EXPECT_EQ(page.lockedItemsInLayer(1), JXImprintList{page.imprints()[3]});
    EXPECT_TRUE(page.lockedItemsInLayer(0).empty());

    // All in layer 1: nothing at or below layer 0.
    page.removeAllImprints();
    page.insertImprint(std::make_shared<LayeredImprint>(1), 0);
    EXPECT_EQ(page.maxIndexForLayer(0), -1);
}

TEST(JXFolivoPageTest, NotesAreNumberedInReadingOrder)
{
    PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [20 0 R 21 0 R 22 0 R 23 0 R]");
    // Reading order: top first, then left first.
    builder.add(20, "<< /Type /Annot /Subtype /Text /Rect [300 500 320 520] /Contents (third) >>");
    builder.add(21, "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /Contents (first) >>");
    builder.add(22, "<< /Type /Annot /Subtype /Link /Rect [10 750 20 760] >>");
    builder.add(23, "<< /Type /Annot /Subtype /Text /Rect [50 500 70 520] /Contents (second) >>");
    OpenDocument open(builder.build());
    JXFolivoPage &page = open.page();
    const JXImprintList &list = page.imprints();
    ASSERT_EQ(list.size(), 4u);
    // The list keeps the file's order, so numbers and indexes differ. The note at y 700 comes
    // first; the two at y 500 share a height and go by x, 50 before 300. The link is not a note
    // and gets 0.
    EXPECT_EQ(page.noteNumber(list[1].get()), 1u);
    EXPECT_EQ(page.noteNumber(list[3].get()), 2u);
    EXPECT_EQ(page.noteNumber(list[0].get()), 3u);
    EXPECT_EQ(page.noteNumber(list[2].get()), 0u);

    std::unique_ptr<QTextDocument> table = page.generateNotesTable();
    // value(0) gives null if there is no child frame, and the cast gives null for a frame that is
    // not a table, so the check below covers both.
    QTextTable *textTable = qobject_cast<QTextTable *>(table->rootFrame()->childFrames().value(0));
    ASSERT_NE(textTable, nullptr);
    EXPECT_EQ(textTable->rows(), 3);
    EXPECT_EQ(textTable->columns(), 2);
    const auto widths = textTable->format().columnWidthConstraints();
    ASSERT_EQ(widths.size(), 2);
    EXPECT_EQ(widths[0], QTextLength(QTextLength::PercentageLength, 10));
    EXPECT_EQ(widths[1], QTextLength(QTextLength::PercentageLength, 90));
    // Selects from the start of the cell to its end and returns the text. Qt gives paragraph
    // breaks in a selection as U+2029, so the character expected at the end shows that an empty
    // paragraph follows the text in the cell.
    auto cellText = [&](int row, int column) {
        QTextTableCell cell = textTable->cellAt(row, column);
        QTextCursor from = cell.firstCursorPosition();
        from.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return from.selectedText();
    };
    EXPECT_EQ(cellText(1, 1), QStringLiteral("second") + QChar(0x2029));
    EXPECT_EQ(cellText(2, 0), QStringLiteral("3") + QChar(0x2029));
    // The mask leaves out the vertical flags, so only the horizontal alignment is compared.
    EXPECT_EQ(textTable->cellAt(0, 0).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(textTable->cellAt(0, 0).firstCursorPosition().blockFormat().rightMargin(), 10);
}

TEST(JXFolivoPageTest, CopyBuildsItsOwnList)
{
    QTemporaryDir dir;
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromFile(writeFile(dir, QStringLiteral("kinds.pdf"), kindsFixture()),
                                      JXFolivoDocument::pdfTypeName()));
    JXFolivoPage &page = *document.pages()[0];
    // A copy of the list, taken before page.copy(), so the page it is copied from has its list
    // built while the new page must still start without one.
    const JXImprintList original = page.imprints();
    auto copy = page.copy();
    EXPECT_EQ(copy->document(), &document);
    EXPECT_NE(copy->pdfPage(), page.pdfPage());
    EXPECT_FALSE(copy->hasProcessedImprints());
    const JXImprintList &copied = copy->imprints();
    EXPECT_EQ(kinds(copied), kinds(original));
    // Bounded by both sizes because the comparison above is not fatal. The kinds must agree, but
    // no imprint object may be shared between the two pages.
    for (size_t i = 0; i < copied.size() && i < original.size(); ++i)
        EXPECT_NE(copied[i], original[i]);
}

TEST(JXFolivoPageTest, BaseNames)
{
    // Digits are dropped from the end, but the first character always stays: "Text12" gives "Text"
    // and "77" gives "7". A name made of digits therefore still has a base that a number can be
    // added to.
    const std::pair<const char *, const char *> cases[] = {
        {"Text12", "Text"}, {"7", "7"}, {"A7", "A"}, {"77", "7"}, {"", ""}, {"Name", "Name"},
    };
    for (const auto &[given, base] : cases)
        EXPECT_EQ(JXFolivoPage::baseName(given), QString::fromLatin1(base)) << given;
}

TEST(JXFolivoPageTest, DocumentFormOperationsWalkThePagesInOrder)
{
    OpenDocument open(PdfBuilder::withPages(3).build());
    auto nameOne = std::make_shared<TestField>("Name", nullptr, QStringLiteral("a"));
    auto other = std::make_shared<TestField>("Other", nullptr, QStringLiteral("b"));
    auto nameThree = std::make_shared<TestField>("Name", nullptr, QStringLiteral("c"));
    auto neededTwo = std::make_shared<TestField>("Needed2", nullptr, QVariant(), "JXFolivoAnnotationWidgetText", true);
    auto neededThree = std::make_shared<TestField>("Needed3", nullptr, QVariant(), "JXFolivoAnnotationWidgetText", true);
    open.page(0).insertImprint(nameOne, 0);
    open.page(1).insertImprint(other, 0);
    open.page(1).insertImprint(neededTwo, 1);
    open.page(2).insertImprint(nameThree, 0);
    open.page(2).insertImprint(neededThree, 1);
    JXFolivoDocument &document = open.document;

    EXPECT_EQ(document.widgetsNamed(QStringLiteral("Name")), (JXImprintList{nameOne, nameThree}));
    EXPECT_TRUE(document.widgetsNamed(QStringLiteral("Nobody")).empty());

    // Sets the value on each field of that name, on the first and the third page alike, and leaves
    // "Other" alone.
    document.setFieldName(QStringLiteral("Name"), QStringLiteral("Ada"));
    EXPECT_EQ(nameOne->valueOrNil(), QVariant(QStringLiteral("Ada")));
    EXPECT_EQ(nameThree->valueOrNil(), QVariant(QStringLiteral("Ada")));
    EXPECT_EQ(other->valueOrNil(), QVariant(QStringLiteral("b")));

    // The first page with a required field not filled gives its first one.
    std::shared_ptr<JXFolivoImprint> first;
    // Pages are searched in order, so the field on page two is given first. Once it is filled, the
    // same call moves on to page three.
    EXPECT_TRUE(document.formFieldRequiredAndNotFilled(&first));
    EXPECT_EQ(first, neededTwo);
    document.setFieldName(QStringLiteral("Needed2"), QStringLiteral("x"));
    EXPECT_TRUE(document.formFieldRequiredAndNotFilled(&first));
    EXPECT_EQ(first, neededThree);
    document.setFieldName(QStringLiteral("Needed3"), QStringLiteral("y"));
    // Cleared first, as it still holds the field from the call before. Only then does a null
    // afterwards show that nothing was written when no field is left to fill.
    first = nullptr;
    EXPECT_FALSE(document.formFieldRequiredAndNotFilled(&first));
    EXPECT_EQ(first, nullptr);

    // A reset clears every page's fields and says so once.
    JXNotificationRecorder recorder({JXFolivoDocument::pagesChangedNotification()});
    // The recorder above is made just before this call, so the inserts are not counted. Three
    // pages are cleared, but there must be a single notification.
    document.resetForm();
    for (const auto &field : {nameOne, other, nameThree})
        EXPECT_FALSE(field->valueOrNil().isValid());
    EXPECT_EQ(recorder.names(), QStringList{JXFolivoDocument::pagesChangedNotification()});

    // A page coming in renames what this document already uses.
    OpenDocument pasted;
    auto incoming = std::make_shared<TestField>("Name");
    // Put into a document of its own, where "Name" is free, so the clash only arises when the
    // other document compares the page's names with those it uses.
    pasted.page().insertImprint(incoming, 0);
    document.renameDuplicatedFieldNamesIn(pasted.page());
    EXPECT_EQ(incoming->fieldName(), QStringLiteral("Name1"));
}
