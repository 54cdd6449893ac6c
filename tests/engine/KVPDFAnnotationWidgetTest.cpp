// The form-field widget base: which dictionary holds a field, the name from the T chain, what a
// widget keeps of its own dictionary, makeField, and the form a save writes back from the
// widgets (fields grouped by name, in the places of the fields they came from).
#include "KVPDFAnnotationWidget.h"

#include "KVPDFDocument.h"
#include "KVPDFFieldAppearance.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVProbeFields.h"
#include "KVProbeJson.h"
#include "support/KVPDFSaveChecks.h"
#include "support/OpenedPdf.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {
using Dict = std::shared_ptr<KVPDFObjectDictionary>;

// One page whose Annots is [10 0 R] and the objects given.
std::shared_ptr<KVPDFDocument> withWidget(const std::map<int, QByteArray> &objects)
{
    // The page names object 10 as its only annotation, so a caller has to supply number 10. Other
    // numbers are reached only through references from it.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [10 0 R]");
    for (const auto &[number, text] : objects)
        b.add(number, text);
    return openPdf(b.build());
}

std::shared_ptr<KVPDFAnnotationWidget> widgetOf(KVPDFPage &page, size_t index = 0)
{
    // The index counts all annotations of the page, not just form fields. An index past the end
    // and an annotation that is not a field widget both give null, so callers assert the result
    // before they use it.
    auto annotations = page.annotationImprints();
    return index < annotations.size() ? std::dynamic_pointer_cast<KVPDFAnnotationWidget>(annotations[index]) : nullptr;
}

QString text(const KVPDFObjectPtr &object)
{
    auto string = kv_cast<KVPDFObjectString>(object ? object->resolvedObject() : nullptr);
    return string ? string->stringValue() : QStringLiteral("<none>");
}

TEST(KVPDFAnnotationWidgetTest, TheFieldDictionaryAndTheNameFollowOneRule)
{
    struct Case {
        const char *name;
        std::map<int, QByteArray> objects;
        QString fieldName;
        QString value;
        uint64_t flags;
        QString tooltip;
    };
    // In the second case widget 10 has no FT but its Parent 11 has, so 11 is the field: the name
    // starts at "shared", goes up to "form", and "own" is left out. In the last case the walk goes
    // from x to p to q and meets 11 again, where it stops with "q.p.x".
    const Case cases[] = {
        {"a Parent without FT: the widget holds the field, the Parent's T comes first",
         {{10, "<< /Subtype /Widget /FT /Tx /T (city) /V (Paris) /Ff 2 /TU (City) /Parent 11 0 R >>"},
          {11, "<< /T (address) /V (ignored) /Ff 1 /Kids [10 0 R] >>"}},
         QStringLiteral("address.city"), QStringLiteral("Paris"), 2, QStringLiteral("City")},
        {"a Parent with FT holds the field; the widget's own T is not part of the name",
         {{10, "<< /Subtype /Widget /T (own) /V (own value) /Parent 11 0 R >>"},
          {11, "<< /FT /Tx /T (shared) /V (shared value) /Ff 4096 /Parent 12 0 R /Kids [10 0 R] >>"},
          {12, "<< /T (form) /Kids [11 0 R] >>"}},
         QStringLiteral("form.shared"), QStringLiteral("shared value"), 4096, QString()},
        {"TM is no name",
         {{10, "<< /Subtype /Widget /FT /Tx /T (short) /TM (export_name) >>"}}, QStringLiteral("short"), QStringLiteral("<none>"), 0,
         QString()},
        {"an ancestor without T adds nothing",
         {{10, "<< /Subtype /Widget /FT /Ch /T (c) /Parent 11 0 R >>"}, {11, "<< /Kids [10 0 R] /Parent 12 0 R >>"},
          {12, "<< /T (a) /Kids [11 0 R] >>"}},
         QStringLiteral("a.c"), QStringLiteral("<none>"), 0, QString()},
        {"no T: no name", {{10, "<< /Subtype /Widget /FT /Btn >>"}}, QString(), QStringLiteral("<none>"), 0, QString()},
        {"a Parent chain that loops ends the name",
         {{10, "<< /Subtype /Widget /FT /Tx /T (x) /Parent 11 0 R >>"}, {11, "<< /T (p) /Parent 12 0 R >>"},
          {12, "<< /T (q) /Parent 11 0 R >>"}},
         QStringLiteral("q.p.x"), QStringLiteral("<none>"), 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = withWidget(c.objects);
        auto widget = widgetOf(*document->pageAtIndex(0));
        ASSERT_TRUE(widget);
        EXPECT_EQ(widget->fieldName(), c.fieldName);
        // QString compares a null and an empty string as equal, so the line above cannot tell a
        // field without a name from one with an empty name. This one can.
        EXPECT_EQ(widget->fieldName().isNull(), c.fieldName.isNull());
        EXPECT_EQ(text(widget->value()), c.value);
        EXPECT_EQ(widget->fieldFlags(), c.flags);
        EXPECT_EQ(widget->tooltip(), c.tooltip);
        // By now the widget has been read and has taken the field entries out of its dictionary.
        // That includes a T and V of its own which it does not use, as in the second case.
        const Dict &kept = widget->annotDict();
        for (const char *key : {"DV", "T", "FT", "V", "TU", "Ff", "Parent", "Kids"})
            EXPECT_FALSE(kept->objectForKey(key)) << key << " is the widget's to keep, not the dictionary's";
    }
}

// MK R, the quarter turn a field's appearances are drawn with: read as readers take it, and
// written into a copy of MK (which other widgets may share), keeping what else MK holds.
TEST(KVPDFAnnotationWidgetTest, TheAppearanceTurnIsReadAsAQuarterTurnAndWrittenIntoACopyOfMK)
{
    const struct Case {
        const char *mk; // MK as written, or none
        // The turn in degrees, brought into the range 0 to 270: -90 reads as 270 and 450 as 90. An
        // angle that is no quarter turn, such as 45, and an R that is a string both read as 0. A
        // real number such as 180.0 is accepted.
        int read;
        // The setter brings its argument into range as well: -90 is written as 270, and 360 counts
        // as no turn.
        int set;
        const char *written; // R after setting `set`: a number, or "none"
    } cases[] = {
        {nullptr, 0, 90, "90"},           {nullptr, 0, 0, "none"},
        {"<< /R 90 >>", 90, 0, "none"},   {"<< /R -90 >>", 270, 180, "180"},
        {"<< /R 450 >>", 90, -90, "270"}, {"<< /R 180.0 >>", 180, 360, "none"},
        {"<< /R 45 >>", 0, 0, "none"},    {"<< /R (90) >>", 0, 270, "270"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mk ? c.mk : "no MK");
        const QByteArray mk = c.mk ? QByteArray(" /MK 11 0 R") : QByteArray();
        std::map<int, QByteArray> objects{
            {10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10]" + mk + " >>"},
        };
        // Each MK text has a single ">>", so this puts a border colour in before the end: "<< /R
        // 90 >>" becomes "<< /R 90 /BC [1 0 0] >>". BC is the entry that must survive a change of
        // R.
        if (c.mk)
            objects[11] = QByteArray(c.mk).replace(">>", "/BC [1 0 0] >>");
        auto document = withWidget(objects);
        ASSERT_TRUE(document);
        auto widget = widgetOf(*document->pageAtIndex(0));
        ASSERT_TRUE(widget);
        EXPECT_EQ(widget->appearanceTurn(), c.read);
        // Object 11 is looked up before the change, so that it can be compared afterwards. In the
        // rows without MK there is no such object, and both pointers stay null.
        const auto shared = kv_cast<KVPDFObjectDictionary>(document->objectWithNumber(11));
        const KVPDFObjectPtr sharedR = shared ? shared->objectForKey("R") : nullptr;
        widget->setAppearanceTurn(c.set);
        const auto written = kv_cast<KVPDFObjectDictionary>(widget->annotDict()->resolvedObjectForKey("MK"));
        const KVPDFObjectPtr r = written ? written->resolvedObjectForKey("R") : nullptr;
        // Both sides are turned into text so that one column can expect either a number or no R at
        // all. A turn of 0 removes the entry and does not write a 0.
        EXPECT_EQ(r ? QByteArray::number(qlonglong(r->longLongValue())) : QByteArray("none"), QByteArray(c.written));
        if (c.mk) {
            // Even when R is taken out, MK has to stay, because it still holds BC.
            ASSERT_TRUE(written);
            EXPECT_TRUE(written->resolvedObjectForKey("BC")) << "MK lost its border colour";
            ASSERT_TRUE(shared);
            // The pointers are compared, so replacing R in the shared dictionary by an equal
            // number would fail too.
            EXPECT_EQ(shared->objectForKey("R"), sharedR) << "the shared MK was changed";
        }
    }
    // An MK that is a stream is no MK: the R of its dictionary turns nothing.
    auto document = withWidget({
        {10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10] /MK 11 0 R >>"},
        {11, "<< /R 90 /Length 0 >>\nstream\n\nendstream"},
    });
    ASSERT_TRUE(document);
    auto widget = widgetOf(*document->pageAtIndex(0));
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->appearanceTurn(), 0);
}

TEST(KVPDFAnnotationWidgetTest, OnlyTheFieldDictionaryGivesTheClass)
{
    // The search for FT looks at the widget and its direct Parent. Object 11 has none, and the FT
    // of object 12 one step further up is not used, so the widget is read as a plain annotation.
    auto document = withWidget({{10, "<< /Subtype /Widget /Parent 11 0 R >>"},
                                {11, "<< /T (middle) /Parent 12 0 R >>"},
                                {12, "<< /FT /Tx /T (top) >>"}});
    auto annotations = document->pageAtIndex(0)->annotationImprints();
    ASSERT_EQ(annotations.size(), 1u);
    EXPECT_EQ(annotations[0]->annotationType(), KVPDFAnnotation::AnnotationBase) << "FT two levels up is not the field's";
    EXPECT_TRUE(annotations[0]->annotDict()->objectForKey("Parent")) << "a plain annotation keeps everything";

    // A signature has its FT right in the widget and still becomes a plain annotation: the engine
    // has no widget class for Sig.
    auto signature = withWidget({{10, "<< /Subtype /Widget /FT /Sig /T (s) >>"}});
    EXPECT_EQ(signature->pageAtIndex(0)->annotationImprints().at(0)->annotationType(), KVPDFAnnotation::AnnotationBase);
}

class ButtonWidget : public KVPDFAnnotationWidget {
public:
    using KVPDFAnnotationWidget::KVPDFAnnotationWidget;
    // The type is the only thing this class changes. It is enough to let makeField run as it does
    // for a button, without a document or a page.
    int widgetType() const override { return WidgetButton; }
};

TEST(KVPDFAnnotationWidgetTest, MakeFieldGivesTheFieldEntriesBack)
{
    // The widget has FT, so it is the field itself. Object 11 is only an ancestor that adds
    // "address." to the full name and has to remain the Parent.
    auto document = withWidget({{10, "<< /Subtype /Widget /FT /Tx /T (city) /DV (Rome) /Parent 11 0 R >>"},
                                {11, "<< /T (address) /Kids [10 0 R] >>"}});
    auto widget = widgetOf(*document->pageAtIndex(0));
    ASSERT_TRUE(widget);
    Dict field = widget->makeField();
    EXPECT_EQ(text(field->objectForKey("T")), QStringLiteral("city")) << "the name below the ancestor";
    // The same object is expected, not an equal copy, so the rebuilt field still hangs below its
    // old ancestor.
    EXPECT_EQ(field->objectForKey("Parent")->resolvedObject(), document->resolveObject(11, 0));
    EXPECT_EQ(text(field->objectForKey("DV")), QStringLiteral("Rome"));
    EXPECT_FALSE(field->objectForKey("V")) << "a text field without a value has none";
    EXPECT_EQ(field->nameForKey("FT"), QByteArray("Tx"));
    // The default of -1 shows that Ff is really there with the value 0. A missing Ff would give
    // -1.
    EXPECT_EQ(field->integerForKey("Ff", -1), 0);

    // The partial name a new name would be written as, before the widget takes it.
    EXPECT_EQ(widget->partialNameFor(QStringLiteral("address.a.b")), QStringLiteral("a.b"));
    EXPECT_EQ(widget->partialNameFor(QStringLiteral("address.")), QStringLiteral("address."));
    EXPECT_EQ(widget->partialNameFor(QStringLiteral("x.y")), QStringLiteral("x.y"));
    widget->setFieldName(QStringLiteral("address.street"));
    EXPECT_EQ(text(widget->makeField()->objectForKey("T")), QStringLiteral("street"));
    widget->setFieldName(QStringLiteral("elsewhere"));
    EXPECT_EQ(text(widget->makeField()->objectForKey("T")), QStringLiteral("elsewhere")) << "written whole, still below";

    // An empty dictionary and no page: the field entries can only come from makeField's own
    // defaults.
    ButtonWidget button(KVPDFObjectDictionary::dictionaryWithDictionary({}), nullptr);
    EXPECT_EQ(button.makeField()->nameForKey("V"), QByteArray("Off")) << "a button without a value is off";
    EXPECT_FALSE(button.makeField()->objectForKey("T")) << "no name, no T";
}

// ---------------------------------------------------------------------------------------------
// The form a save writes.

struct SavedForm {
    std::shared_ptr<KVPDFDocument> document; // as written; annotations not read
    QStringList fields;     // the full names of Fields, in order
    QStringList order;      // the full names of CO, in order
    QJsonArray report;      // kvprobe fields of the saved file
    // The AcroForm dictionary of the saved file, or null when it has none; tests assert it before
    // they read the lists.
    Dict form;
};

QString fullName(const Dict &field)
{
    QStringList parts;
    Dict node = field;
    // The limit of 16 steps ends the walk if a saved Parent chain should loop.
    for (int depth = 0; node && depth < 16; ++depth) {
        // The T of each ancestor goes in front, and a dictionary without T adds nothing. The name
        // is put together from the saved dictionaries alone, without the widget classes, so a
        // mistake in the engine's own naming cannot hide itself.
        if (auto t = kv_cast<KVPDFObjectString>(node->resolvedObjectForKey("T")))
            parts.prepend(t->stringValue());
        node = kv_cast<KVPDFObjectDictionary>(node->resolvedObjectForKey("Parent"));
    }
    return parts.join(QLatin1Char('.'));
}

QStringList namesOf(const KVPDFObjectPtr &list)
{
    QStringList names;
    auto array = kv_cast<KVPDFObjectArray>(list ? list->resolvedObject() : nullptr);
    // A missing list gives no names. An entry that is not a dictionary gives an empty name and is
    // not skipped, so it still shows up in the comparison.
    for (size_t i = 0; array && i < array->count(); ++i)
        names << fullName(kv_cast<KVPDFObjectDictionary>(array->resolvedObjectAtIndex(i)));
    return names;
}

SavedForm save(KVPDFDocument &document, const QTemporaryDir &dir)
{
    SavedForm out;
    // The name is fixed, so a second save into the same directory replaces the first. Tests that
    // look at the raw file afterwards build this path again.
    const QString path = dir.filePath(QStringLiteral("saved.pdf"));
    EXPECT_TRUE(document.writeUpdatedDocument(path, {}));
    const ToolResult check = savechecks::qpdfCheck(path);
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
    // The written bytes are opened afresh, so the checks see what is in the file and not objects
    // still held by the edited document. If they cannot be opened, the rest stays empty, and
    // callers assert document or form.
    out.document = openPdf(savechecks::readFile(path));
    if (!out.document)
        return out;
    out.form = kv_cast<KVPDFObjectDictionary>(out.document->rootObject()->resolvedObjectForKey("AcroForm"));
    if (out.form) {
        out.fields = namesOf(out.form->objectForKey("Fields"));
        out.order = namesOf(out.form->objectForKey("CO"));
    }
    // Read through the widget classes on a document of its own: they take the field entries
    // out of the dictionaries the checks look at.
    auto reread = openPdf(savechecks::readFile(path));
    out.report = kvprobeFieldsJson(*reread).value(QStringLiteral("fields")).toArray();
    return out;
}

// Two pages: a field shared by widgets on both (Parent with AA, DA and MaxLen), a widget that is
// its own field, a signature, and a calculation order.
PdfBuilder formFixture()
{
    PdfBuilder b = PdfBuilder::withPages(2, "/MediaBox [0 0 612 792]");
    // Fields and CO list the shared field and the text field in opposite orders. A save that built
    // one list from the other would be noticed.
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R 12 0 R 30 0 R] /CO [12 0 R 20 0 R] >> >>");
    // On this page annotation 0 is a widget of the shared field, 1 is "total" and 2 is the
    // signature. The edits below pick widgets by these indexes.
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 12 0 R 31 0 R] >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [11 0 R] >>");
    // Objects 10 and 11 have neither FT nor T and take both from object 20. They are two widgets
    // of one field, on different pages.
    b.add(10, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [10 10 100 30] /P 3 0 R >>");
    b.add(11, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [10 10 100 30] /P 4 0 R >>");
    // Field and widget in one dictionary. TM differs from T so that a save which confused the two
    // would rename the field.
    b.add(12, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /TM (sum) /V (3) /Rect [10 50 100 70] /P 3 0 R"
              " /AA << /C << /S /JavaScript /JS (sum) >> >> >>");
    b.add(20, "<< /FT /Tx /T (name) /V (Ada) /DA (/Helv 9 Tf 0 g) /MaxLen 12"
              " /AA << /K << /S /JavaScript /JS (k) >> >> /Kids [10 0 R 11 0 R] >>");
    // The engine has no class for Sig, so this field and its widget have to pass through a save
    // unchanged.
    b.add(30, "<< /FT /Sig /T (signature) /Kids [31 0 R] >>");
    b.add(31, "<< /Type /Annot /Subtype /Widget /Parent 30 0 R /Rect [0 0 0 0] /P 3 0 R >>");
    return b;
}

void readAll(KVPDFDocument &document)
{
    // The returned lists are dropped; the calls are made to have the widgets of every page read
    // before a test edits or saves. The save puts the form together from the widgets, and those of
    // a shared field are spread over both pages.
    for (size_t i = 0; i < document.pageCount(); ++i)
        document.pageAtIndex(i)->annotationImprints();
}

TEST(KVPDFAnnotationWidgetSaveTest, FieldsAreWrittenBackInThePlacesTheyCameFrom)
{
    struct Case {
        const char *name;
        std::function<void(KVPDFDocument &)> edit;
        QStringList fields;
        QStringList order;
        QStringList widgets; // the full name of every widget, in page order
    };
    // In the third case "total" takes the name "name". The two become one field, which then has
    // three widgets, and the place of "total" disappears from Fields. CO listed both, and now
    // names the joined field once.
    const Case cases[] = {
        {"no edits", [](KVPDFDocument &) {}, {"name", "total", "signature"}, {"total", "name"},
         {"name", "total", "signature", "name"}},
        {"a widget of a shared field renamed leaves it",
         [](KVPDFDocument &d) { widgetOf(*d.pageAtIndex(1))->setFieldName(QStringLiteral("alias")); },
         {"name", "total", "signature", "alias"}, {"total", "name"}, {"name", "total", "signature", "alias"}},
        {"a field of its own renamed to a shared name joins it, listed once",
         [](KVPDFDocument &d) { widgetOf(*d.pageAtIndex(0), 1)->setFieldName(QStringLiteral("name")); },
         {"name", "signature"}, {"name"}, {"name", "name", "signature", "name"}},
        {"every widget of a shared field renamed away: the old field goes from the form",
         [](KVPDFDocument &d) {
             // With both widgets renamed nothing is left under object 20, so "name" leaves both
             // Fields and CO. The new field "alias" is added at the end of Fields and does not
             // inherit the old place in the calculation order.
             widgetOf(*d.pageAtIndex(0))->setFieldName(QStringLiteral("alias"));
             widgetOf(*d.pageAtIndex(1))->setFieldName(QStringLiteral("alias"));
         },
         {"total", "signature", "alias"}, {"total"}, {"alias", "total", "signature", "alias"}},
        {"a widget that left its field and a field of its own take one new name: a new field for both",
         [](KVPDFDocument &d) {
             // The shared field keeps its widget on the second page, so "name" stays where it was.
             // The new field takes the place of "total", which was a field of its own: Fields goes
             // from name, total, signature to name, alias, signature, and CO from total, name to
             // alias, name.
             widgetOf(*d.pageAtIndex(0))->setFieldName(QStringLiteral("alias"));
             widgetOf(*d.pageAtIndex(0), 1)->setFieldName(QStringLiteral("alias"));
         },
         {"name", "alias", "signature"}, {"alias", "name"}, {"alias", "alias", "signature", "name"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = openPdf(formFixture().build());
        ASSERT_TRUE(document);
        // Each case starts from a fresh document, read in full before the edit, so that the edit
        // is the only difference between the rows.
        readAll(*document);
        c.edit(*document);
        QTemporaryDir dir;
        const SavedForm saved = save(*document, dir);
        ASSERT_TRUE(saved.form);
        EXPECT_EQ(saved.fields, c.fields);
        EXPECT_EQ(saved.order, c.order);
        QStringList widgets;
        // The report has one entry for each widget, not for each field. A shared name therefore
        // appears once per widget, in page order, which shows the membership that the Fields list
        // alone cannot show.
        for (const QJsonValue &field : saved.report)
            widgets << field[QStringLiteral("fullname")].toString();
        EXPECT_EQ(widgets, c.widgets);
    }
}

TEST(KVPDFAnnotationWidgetSaveTest, RebuiltFieldsKeepWhatTheEngineDoesNotModel)
{
    auto document = openPdf(formFixture().build());
    ASSERT_TRUE(document);
    readAll(*document);
    // The value is set through one widget of the shared field. It has to end up in the common
    // Parent, from which the widget on the second page takes it too.
    widgetOf(*document->pageAtIndex(0))->setValue(KVPDFObjectString::stringWithString(QStringLiteral("Grace")));
    QTemporaryDir dir;
    const SavedForm saved = save(*document, dir);
    ASSERT_TRUE(saved.document);
    auto page = saved.document->pageAtIndex(0);
    auto annots = kv_cast<KVPDFObjectArray>(page->pageDictionary()->resolvedObjectForKey("Annots"));
    ASSERT_TRUE(annots);
    // Widget 0 still has its field above it, so the entries to check are in its Parent. The text
    // field checked further down is read straight from the annotation.
    auto shared = kv_cast<KVPDFObjectDictionary>(
        kv_cast<KVPDFObjectDictionary>(annots->resolvedObjectAtIndex(0))->resolvedObjectForKey("Parent"));
    ASSERT_TRUE(shared);
    EXPECT_EQ(text(shared->objectForKey("V")), QStringLiteral("Grace"));
    // DA, MaxLen and AA stood in the old field dictionary, and rebuilding the field with a new V
    // must not lose them.
    EXPECT_EQ(text(shared->objectForKey("DA")), QStringLiteral("/Helv 9 Tf 0 g"));
    EXPECT_EQ(shared->integerForKey("MaxLen"), 12);
    EXPECT_TRUE(kv_cast<KVPDFObjectDictionary>(shared->resolvedObjectForKey("AA")));
    // Both widgets must still be listed, although only one of them was edited.
    EXPECT_EQ(kv_cast<KVPDFObjectArray>(shared->resolvedObjectForKey("Kids"))->count(), 2u);

    auto own = kv_cast<KVPDFObjectDictionary>(annots->resolvedObjectAtIndex(1));
    EXPECT_EQ(text(own->objectForKey("T")), QStringLiteral("total")) << "TM is never written as T";
    // TM stays beside T with its own text, so neither of them has replaced the other.
    EXPECT_EQ(text(own->objectForKey("TM")), QStringLiteral("sum"));
    EXPECT_TRUE(own->objectForKey("AA"));

    auto signature = kv_cast<KVPDFObjectDictionary>(annots->resolvedObjectAtIndex(2));
    EXPECT_EQ(fullName(signature), QStringLiteral("signature")) << "a field the engine does not model stays";
}

// A widget that is its own field keeps its dictionary when saved untouched: the zeros the
// engine reads for a Q and an Ff it does not hold are not added. A Q in force from the form is
// written, and what the widget holds stays.
TEST(KVPDFAnnotationWidgetSaveTest, AnUntouchedFieldGetsNoZerosItDidNotHold)
{
    struct Row {
        const char *name;
        QByteArray formKeys;
        QByteArray widgetKeys;
        // An optional keeps "not written" apart from "written as 0", which is the difference this
        // test is about.
        std::optional<int> q, ff; // in the saved widget; nullopt: absent
        // The rows that do not set this use a string value. The last row replaces it with two
        // numbers.
        QByteArray values = "/V (3)";
    };
    // The second row has Q 1 in the form and none in the widget, and the saved widget gets Q 1. In
    // the third row the widget holds both zeros itself, and they must stay. In the first nothing
    // holds Q or Ff, so neither may appear.
    const Row rows[] = {
        {"nothing held", "", "", std::nullopt, std::nullopt},
        {"Q from the form", "/Q 1", "", 1, std::nullopt},
        {"zeros held", "", "/Q 0 /Ff 0", 0, 0},
        {"flags held", "", "/Ff 8192", std::nullopt, 8192},
        // A value of 0 is the field's content, never a default to leave out.
        {"a value and a default of 0", "", "", std::nullopt, std::nullopt, "/V 0 /DV 0"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792]");
        b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [12 0 R] " + row.formKeys + " >> >>");
        b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [12 0 R] >>");
        b.add(12, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) " + row.values + " /Rect [10 50 100 70] /P 3 0 R "
                      + row.widgetKeys + " >>");
        auto document = openPdf(b.build());
        ASSERT_TRUE(document);
        // Reading takes Ff and the other field entries out of the dictionary, and the save puts
        // them back. An added zero could come in on that way, even though nothing is edited here.
        readAll(*document);
        QTemporaryDir dir;
        const SavedForm saved = save(*document, dir);
        ASSERT_TRUE(saved.document);
        auto annots = kv_cast<KVPDFObjectArray>(saved.document->pageAtIndex(0)->pageDictionary()->resolvedObjectForKey("Annots"));
        ASSERT_TRUE(annots);
        auto widget = kv_cast<KVPDFObjectDictionary>(annots->resolvedObjectAtIndex(0));
        ASSERT_TRUE(widget);
        // The string value is read as text, the numeric ones as integers. For the numbers the key
        // is asserted first, so that a missing entry is not taken for a 0.
        if (row.values == "/V (3)") {
            EXPECT_EQ(text(widget->objectForKey("V")), QStringLiteral("3"));
        } else {
            for (const char *key : {"V", "DV"}) {
                ASSERT_TRUE(widget->objectForKey(key)) << key;
                EXPECT_EQ(widget->integerForKey(key), 0) << key;
            }
        }
        // The presence of the key decides between a number and nullopt before the number is read.
        EXPECT_EQ(widget->objectForKey("Q") ? std::optional<int>(int(widget->integerForKey("Q"))) : std::nullopt, row.q);
        EXPECT_EQ(widget->objectForKey("Ff") ? std::optional<int>(int(widget->integerForKey("Ff"))) : std::nullopt, row.ff);
    }
}

} // namespace

// Readers draw a field from its value where the file's look cannot show it: the form asks for
// new looks, the widget has none, or the text the one it has shows is not the value (drawn
// before the value was set). A look that shows the value (however its text is written), a box
// alone, a picture, text that cannot be read as the value, a button's look of states and a field
// without a value to show stay as the file draws them.
TEST(KVPDFAnnotationWidgetTest, AFieldIsDrawnFromItsValueWhereItsLookCannotShowIt)
{
    // Length is computed from the content, so a row can change its text without a second number to
    // keep in step.
    const auto stream = [](const QByteArray &content) {
        return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Length " + QByteArray::number(content.size())
               + " >>\nstream\n" + content + "\nendstream";
    };
    const struct Row {
        // Names the row in the trace of a failure. It is a description of the situation and is not
        // put into the file.
        const char *fault;
        const char *form;   // the AcroForm's entries besides Fields
        // The flags that steer the rows: 4096 is a multiline text field, 8192 a password and
        // 131072 a combo box. A choice field without the last one is a list box, where other rows
        // beside the chosen one are expected.
        QByteArray widget;  // the widget's entries besides Type, Subtype, Rect
        QByteArray look;    // object 11, which /AP << /N 11 0 R >> names; none without
        // The result expected of lacksValue: true when the field has to be drawn from its value.
        // In the kerned row the pieces (A), (da) and (\050A.) join to "Ada(A." with no space where
        // the value has one, and the look still counts as showing the value.
        bool fromValue;
    } rows[] = {
        {"a look that shows the value", "", "/FT /Tx /T (a) /V (Ada)", stream("BT /Helv 10 Tf 2 5 Td (Ada) Tj ET"), false},
        {"the form asks for new looks", "/NeedAppearances true", "/FT /Tx /T (a) /V (Ada)",
         stream("BT /Helv 10 Tf 2 5 Td (Old) Tj ET"), true},
        {"the form says its looks stand", "/NeedAppearances false", "/FT /Tx /T (a) /V (Ada)",
         stream("BT /Helv 10 Tf 2 5 Td (Ada) Tj ET"), false},
        {"no look at all", "", "/FT /Tx /T (a) /V (Ada)", "", true},
        {"a look that draws a box alone", "", "/FT /Tx /T (a) /V (Ada)",
         stream("/Tx BMC 0 0 1 RG 0.5 0.5 99 19 re S EMC"), false},
        {"a look that draws a picture of the text", "", "/FT /Tx /T (a) /V (Ada)", stream("q 100 0 0 20 0 0 cm /Im0 Do Q"),
         false},
        {"a look drawn before the value was set", "", "/FT /Tx /T (a) /V (Ada Lovelace)",
         stream("/Tx BMC BT /Helv 10 Tf 2 5 Td (Ada Byron) Tj ET EMC"), true},
        {"the value over lines, kerned, escaped and in hex", "", "/FT /Tx /Ff 4096 /T (a) /V (Ada \\(A.\\) Lovelace)",
         stream("BT /Helv 10 Tf 2 12 Td [(A) 20 (da) -10 (\\050A.)] TJ 0 -10 Td <29204C6F76656C616365> Tj ET"), false},
        {"the value's spaces shown as code 0xA0, as some writers show them", "", "/FT /Tx /T (a) /V (abc potato)",
         stream("BT /Helv 10 Tf 2 5 Td (abc\\240potato) Tj ET"), false},
        {"a password's bullets", "", "/FT /Tx /Ff 8192 /T (a) /V (Ada)", stream("BT /Helv 10 Tf 2 5 Td (***) Tj ET"), false},
        {"text a format action wrote", "", "/FT /Tx /T (a) /V (3) /AA << /F << /S /JavaScript /JS (f\\(\\)) >> >>",
         stream("BT /Helv 10 Tf 2 5 Td ($3.00) Tj ET"), false},
        {"codes of a composite font", "", "/FT /Tx /T (a) /V (Ada)",
         "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F0 << /Type /Font /Subtype /Type0 "
         "/BaseFont /X /Encoding /Identity-H /DescendantFonts [] >> >> >> /Length 29 >>\nstream\nBT /F0 10 Tf <41424344> Tj ET\nendstream",
         false},
        {"a list's look showing its value among other rows", "", "/FT /Ch /T (c) /Opt [(Red) (Green)] /V (Green)",
         stream("BT /Helv 10 Tf 2 12 Td (Red) Tj 0 -10 Td (Green) Tj ET"), false},
        {"a combo box's look showing an older pick", "", "/FT /Ch /Ff 131072 /T (c) /Opt [(Red) (Green)] /V (Green)",
         stream("BT /Helv 10 Tf 2 5 Td (Red) Tj ET"), true},
        {"a combo box's look showing the display text of its export value", "",
         "/FT /Ch /Ff 131072 /T (c) /Opt [[(1) (Yes please)] [(2) (No thanks)]] /V (1)",
         stream("BT /Helv 10 Tf 2 5 Td (Yes please) Tj ET"), false},
        {"a combo box's look showing another option's display text", "",
         "/FT /Ch /Ff 131072 /T (c) /Opt [[(1) (Yes please)] [(2) (No thanks)]] /V (1)",
         stream("BT /Helv 10 Tf 2 5 Td (No thanks) Tj ET"), true},
        {"an empty value", "/NeedAppearances true", "/FT /Tx /T (a) /V ()", "", false},
        {"no value", "", "/FT /Tx /T (a)", "", false},
        {"a list's chosen rows without a look", "", "/FT /Ch /T (c) /Opt [(Red) (Green)] /V [(Red) (Green)]", "", true},
        {"a combo box's value without a look", "", "/FT /Ch /Ff 131072 /T (c) /Opt [(Red)] /V (Red)", "", true},
        {"a check box's look of states", "/NeedAppearances true", "/FT /Btn /T (b) /V /Yes /AS /Yes", "", false},
    };
    // The two choice kinds differ: a list's look with Red and Green shows the value Green and
    // stays, while a combo box's look with Red alone is out of date. With export pairs the display
    // text is compared: for V (1) "Yes please" fits and "No thanks" does not.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fault);
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [10 0 R]");
        b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] " + QByteArray(row.form) + " >> >>");
        QByteArray widget = "<< /Type /Annot /Subtype /Widget /Rect [10 10 110 30] " + row.widget;
        // A row with a look gets it as object 11 under N. A row without one gets no AP at all,
        // unless it is a button.
        if (!row.look.isEmpty()) {
            widget += " /AP << /N 11 0 R >>";
            b.add(11, row.look);
        } else if (row.widget.contains("/Btn")) {
            // A button's N is a dictionary of states and not a stream, so it cannot come from the
            // look column. Both states share one stream, since only the shape of AP matters to
            // this row.
            widget += " /AP << /N << /Yes 11 0 R /Off 11 0 R >> >>";
            b.add(11, stream("0 0 m 10 10 l S"));
        }
        // The dictionary is closed only here, because AP may have been added to it in between.
        b.add(10, widget + " >>");
        auto document = openPdf(b.build());
        // The page is used right after this, so a row that does not parse stops here and does not
        // fail further on with a misleading result.
        ASSERT_TRUE(document && document->pageCount() == 1);
        auto field = widgetOf(*document->pageAtIndex(0));
        ASSERT_TRUE(field);
        EXPECT_EQ(kvpdf::fieldappearance::lacksValue(*field), row.fromValue);
    }
}

// A save with one field edited writes the others' looks as the file stored them: qpdf prints
// the same dictionary for each look, numbers with more digits than a float holds included.
TEST(KVPDFAnnotationWidgetSaveTest, TheLooksOfFieldsNobodyEditedSaveAsStored)
{
    // The entries come from the caller as they stand, so that each look can spell its numbers in
    // its own way.
    const auto look = [](const QByteArray &entries, const QByteArray &content) {
        return "<< /Type /XObject /Subtype /Form " + entries + " /Length " + QByteArray::number(content.size())
               + " >>\nstream\n" + content + "\nendstream";
    };
    // Two fields on one page: the first one is edited, and the second one is watched.
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Annots [10 0 R 12 0 R]");
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 12 0 R] >> >>");
    b.add(10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (edited) /V (Ada) /Rect [10 10 110 30] /AP << /N 11 0 R >> >>");
    b.add(11, look("/BBox [0 0 100 20]", "BT /Helv 10 Tf 2 5 Td (Ada) Tj ET"));
    // The Rect has fractions too, because the dictionary around the looks is written again with
    // the form. This field has a D look beside N, so both entries are covered.
    b.add(12, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (kept) /V (Lovelace) /Rect [10.5 40 248.2 57.8] /AP << /N 13 0 R "
              "/D 14 0 R >> >>");
    // 17.799988 and the mixture of "1.0" and "0" would change if the numbers were read into floats
    // and printed again. The value matches the text drawn, so the look itself gives no reason for
    // a new one.
    b.add(13, look("/BBox [0 0 237.7 17.799988] /Matrix [1.0 0 0 1.0 0 0] /Resources << /Font << /Helv << /Type /Font "
                   "/Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                   "0.75 g 0 0 237.7 17.8 re f BT /Helv 10.5 Tf 2.0 5 Td (Lovelace) Tj ET"));
    // Here the same kind of number is spelled with trailing zeros, as in 0.00 and 237.70. A writer
    // that shortened them to 0 and 237.7 would keep their value but change the stored form.
    b.add(14, look("/BBox [ 0.0 0.00 237.70 17.80 ] /FormType 1", "0.5 g 0 0 237.7 17.8 re f"));
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.pdf"));
    // The source goes to disk because qpdf needs a path. The document is opened from the same
    // bytes, so both look at one file.
    ASSERT_TRUE(savechecks::writeFile(source, b.build()));
    auto document = openPdf(savechecks::readFile(source));
    ASSERT_TRUE(document);
    readAll(*document);
    // Only the first field gets a new value. The save then has work to do on this page, while the
    // second field has no reason to change.
    widgetOf(*document->pageAtIndex(0))->setValue(KVPDFObjectString::stringWithString(QStringLiteral("Grace")));
    const SavedForm saved = save(*document, dir);
    ASSERT_TRUE(saved.document);
    auto annots = kv_cast<KVPDFObjectArray>(saved.document->pageAtIndex(0)->pageDictionary()->resolvedObjectForKey("Annots"));
    ASSERT_TRUE(annots && annots->count() == 2);
    auto kept = kv_cast<KVPDFObjectDictionary>(annots->resolvedObjectAtIndex(1));
    auto looks = kv_cast<KVPDFObjectDictionary>(kept ? kept->resolvedObjectForKey("AP") : nullptr);
    ASSERT_TRUE(looks);
    // Returns what qpdf prints for one object. For a stream that is its dictionary and not its
    // content, so the comparison covers BBox, Matrix, Resources and Length.
    const auto shown = [](const QString &path, uint64_t number) {
        return runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=%1").arg(number), path}).out;
    };
    const QString written = dir.filePath(QStringLiteral("saved.pdf"));
    // N is object 13 in the source and D is object 14; these numbers are valid for the source
    // only.
    for (const auto &[key, number] : {std::pair{"N", 13}, std::pair{"D", 14}}) {
        SCOPED_TRACE(key);
        const KVPDFObjectPtr entry = looks->objectForKey(key);
        ASSERT_TRUE(entry && entry->resolvedObject());
        const QByteArray before = shown(source, uint64_t(number));
        // If qpdf failed on both files, two empty outputs would be equal. Requiring some text here
        // keeps that from passing.
        ASSERT_FALSE(before.isEmpty());
        // The save may number its objects anew, so the number is taken from the object that the
        // saved AP refers to.
        EXPECT_EQ(shown(written, entry->resolvedObject()->objectNumber()), before);
    }
    // This looks at the raw bytes, spacing included, for the Rect of the field nobody edited. Its
    // fractions have to come out as 248.2 and 57.8, without digits added by a conversion.
    EXPECT_TRUE(savechecks::readFile(written).contains("/Rect [ 10.5 40 248.2 57.8 ]"));
}
