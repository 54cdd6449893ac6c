// Choice fields: reading Opt, TI and I, the lookups, what a save writes (Opt, TI, I, V), copies,
// the appearance built from a rendering, and `kvprobe choose` on a corpus form checked with qpdf.
#include "KVPDFAnnotationWidgetChoice.h"

#include "KVPDFDocument.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "support/FolivoTestPaths.h"
#include "support/KVPDFSaveChecks.h"
#include "support/OpenedPdf.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace savechecks;

namespace {
using Choice = KVPDFAnnotationWidgetChoice;

// Three choice fields: a list box (Opt [(Yes) [(e2) (Two)] (Three) (Four)], TI 7, I [3 1]), a
// combo box with an I of its own, and a list box whose options share an export text.
QByteArray choices()
{
    // Each field here is merged with its only widget, so objects 4, 5 and 6 stand in both Fields
    // and Annots. The Annots order fixes the indexes the tests use: 0 is the list box, 1 the combo
    // box, 2 the field with shared export texts.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] >> >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [4 0 R 5 0 R 6 0 R] >>");
    b.add(4, "<< /Type /Annot /Subtype /Widget /FT /Ch /T (list) /Ff 2097152 /Rect [10 100 110 160]"
             " /Opt [(Yes) [(e2) (Two)] (Three) (Four)] /TI 7 /I [3 1] /V [(e2) (Four)] >>");
    b.add(5, "<< /Type /Annot /Subtype /Widget /FT /Ch /T (combo) /Ff 131072 /Rect [10 60 110 80]"
             " /Opt [(Red) (Green)] /I [1] /V (Green) >>");
    // The bare 7 is neither a string nor a pair. It is left out before indexes are given, so the
    // field has three options, and C sits at index 2. There is no V and no I, which makes this the
    // field that never had a value.
    b.add(6, "<< /Type /Annot /Subtype /Widget /FT /Ch /T (same) /Rect [10 20 110 40] /Opt [[(x) (A)] [(x) (B)] (C) 7] >>");
    return b.build();
}

std::vector<std::shared_ptr<Choice>> choicesOf(KVPDFDocument &document)
{
    // Widgets are collected page by page in the order the page gives them, and the cast drops
    // whatever is not a choice field. Tests index the result, so a change of this order would pair
    // their expectations with the wrong fields.
    std::vector<std::shared_ptr<Choice>> found;
    for (const auto &page : document.pages())
        for (const auto &widget : page->widgets())
            if (auto choice = std::dynamic_pointer_cast<Choice>(widget))
                found.push_back(choice);
    return found;
}

// qpdf's JSON of the saved file's objects, and its fields by name.
struct Saved {
    // Keys have the form "obj:4 0 R", and the object itself is under "value" in each entry.
    QJsonObject objects;
    // Keyed by the full dotted name. Inserting the same name again replaces the earlier entry, so
    // of several widgets of one field the last one listed stays.
    QHash<QString, QJsonObject> fields;

    // The field dictionary's value of `key`, references followed once.
    QJsonValue entry(const QString &field, const QString &key) const
    {
        // qpdf gives the field's object as "4 0 R", and the prefix turns that into a key of
        // objects. An unknown field name finds no object and ends in Undefined too, so an expected
        // absence means something only for a field known to exist.
        const QString object = fields.value(field)[QStringLiteral("object")].toString();
        QJsonObject dictionary = objects[QStringLiteral("obj:") + object][QStringLiteral("value")].toObject();
        // A widget under a field: the field holds the entries.
        if (!dictionary.contains(QStringLiteral("/FT")) && dictionary.contains(QStringLiteral("/Parent")))
            dictionary = objects[QStringLiteral("obj:") + dictionary[QStringLiteral("/Parent")].toString()][QStringLiteral("value")].toObject();
        // An absent key gives Undefined, which is not the same as a JSON null. The tests for
        // entries that must not be written rely on that.
        return dictionary.value(key);
    }
    QJsonValue resolved(const QJsonValue &value) const
    {
        // A reference is a JSON string such as "12 0 R". A text such as "u:Green" or a direct
        // array does not match and is returned as it is, so callers need not know whether the
        // writer made the value an object of its own.
        if (value.isString() && value.toString().endsWith(QLatin1String(" R")))
            return objects[QStringLiteral("obj:") + value.toString()][QStringLiteral("value")];
        return value;
    }
};

Saved readSaved(const QString &path)
{
    Saved saved;
    const ToolResult qpdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"),
                                                             QStringLiteral("--json-key=acroform"), path});
    const QJsonObject root = QJsonDocument::fromJson(qpdf.out).object();
    // The "qpdf" entry is an array of two: a header at index 0 and the map of objects at index 1.
    saved.objects = root[QStringLiteral("qpdf")].toArray()[1].toObject();
    for (const QJsonValue &field : root[QStringLiteral("acroform")][QStringLiteral("fields")].toArray())
        saved.fields.insert(field[QStringLiteral("fullname")].toString(), field.toObject());
    return saved;
}

QJsonArray strings(std::initializer_list<const char *> texts)
{
    // qpdf puts "u:" before text strings, while names keep their slash. The prefix therefore also
    // checks that a string was written and not a name.
    QJsonArray array;
    for (const char *text : texts)
        array.append(QStringLiteral("u:") + QString::fromUtf8(text));
    return array;
}
}

TEST(KVPDFAnnotationWidgetChoiceTest, ReadsOptionsTopIndexAndSelection)
{
    auto document = openPdf(choices());
    const auto fields = choicesOf(*document);
    ASSERT_EQ(fields.size(), 3u);
    // An Option holds the shown title first and the export text second, the reverse of the pair in
    // Opt: [(e2) (Two)] becomes {"Two", "e2"}. A plain string has an empty export text.
    const std::vector<Choice::Option> expected{{"Yes", ""}, {"Two", "e2"}, {"Three", ""}, {"Four", ""}};
    EXPECT_EQ(fields[0]->options(), expected);
    EXPECT_EQ(fields[0]->topIndex(), 3u); // TI 7 past four options: the last one
    // I [3 1] was unsorted, and the set gives it back in ascending order.
    EXPECT_EQ(fields[0]->selection(), (std::set<size_t>{1, 3}));
    EXPECT_TRUE(fields[0]->multiSelect());
    EXPECT_TRUE(fields[1]->combo());
    // The element that is neither string nor array is skipped.
    EXPECT_EQ(fields[2]->options().size(), 3u);
    // Once read, the object owns them: the widget dictionary holds none.
    for (const char *key : {"Opt", "TI", "I"})
        EXPECT_FALSE(fields[0]->annotDict()->objectForKey(key)) << key;

    struct Lookup {
        QString value;
        int64_t index;
    };
    // Options 0 and 1 both export "x", and the later one is returned. "C" has no export text of
    // its own, so its title counts as one. "A" is only the title of an option that exports "x", so
    // it is not found and gives -1.
    for (const Lookup &row : {Lookup{"x", 1}, Lookup{"C", 2}, Lookup{"A", -1}, Lookup{"nothing", -1}})
        EXPECT_EQ(fields[2]->exportIndexForValue(row.value), row.index) << row.value.toStdString();
    EXPECT_EQ(fields[2]->exportValueForTitle(QStringLiteral("B")), QStringLiteral("x"));
    EXPECT_TRUE(fields[2]->exportValueForTitle(QStringLiteral("Z")).isNull());
    // Option 1 answers with its export text and option 0, which has none, with its title. The
    // indexes -1 and 4 lie just outside the range 0 to 3 and give a null string.
    EXPECT_EQ(fields[0]->exportValueForIndex(1), QStringLiteral("e2"));
    EXPECT_EQ(fields[0]->exportValueForIndex(0), QStringLiteral("Yes"));
    EXPECT_TRUE(fields[0]->exportValueForIndex(-1).isNull());
    EXPECT_TRUE(fields[0]->exportValueForIndex(4).isNull());
    EXPECT_TRUE(fields[0]->objectValueForItemAtIndex(4).isNull());
}

TEST(KVPDFAnnotationWidgetChoiceTest, SelectionChangesAreAnnouncedAndMultiSelectOffKeepsTheLowest)
{
    auto document = openPdf(choices());
    auto list = choicesOf(*document).front();
    int selectionChanges = 0, optionChanges = 0;
    list->setSelectionChangedHandler([&] { ++selectionChanges; });
    list->setOptionsChangedHandler([&] { ++optionChanges; });
    // The field has options 0 to 3, so 9 names nothing and is dropped, while 0 and 2 stay.
    list->setSelection({0, 2, 9});
    EXPECT_EQ(list->selection(), (std::set<size_t>{0, 2}));
    list->setMultiSelect(false);
    EXPECT_EQ(list->selection(), (std::set<size_t>{0}));
    // Options going away take their indexes out of the selection.
    list->setSelection({0});
    list->setOptions({{"Only", ""}});
    EXPECT_EQ(list->selection(), (std::set<size_t>{0}));
    // The last setSelection and setOptions both leave the set at {0}: it was {0} before them, and
    // index 0 still exists with one option left. The 3 is the total over all four calls, so an
    // extra or a lost announcement in any of them shows here.
    EXPECT_EQ(selectionChanges, 3);
    EXPECT_EQ(optionChanges, 1);
}

TEST(KVPDFAnnotationWidgetChoiceTest, SaveWritesOptionsIndexesAndValues)
{
    QTemporaryDir dir;
    auto document = openPdf(choices());
    auto fields = choicesOf(*document);
    // This field had no selection and no V. Setting an empty selection must not make the save
    // invent a V, unlike the list box below, whose old V has to be emptied.
    fields[2]->setSelection({});
    // A list box that had a value and loses its selection is cleared.
    fields[0]->setSelection({});
    // New fields: a combo box without a value, and a list box without a selection.
    std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
    auto combo = Choice::choice(QStringLiteral("newCombo"), true, page.get());
    combo->setOptions({{"One", ""}});
    auto list = Choice::choice(QStringLiteral("newList"), false, page.get());
    combo->setLocation({150, 20});
    combo->setSize({100, 24});
    list->setLocation({150, 60});
    list->setSize({100, 24});
    page->addImprint(combo);
    page->addImprint(list);
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    ASSERT_TRUE(document->writeUpdatedDocument(out, {}));
    EXPECT_EQ(qpdfCheck(out).exitCode, 0);

    const Saved saved = readSaved(out);
    // Opt round-trips, as an object of its own.
    const QJsonValue opt = saved.entry(QStringLiteral("list"), QStringLiteral("/Opt"));
    // The reference is asserted first, because resolved() would accept a direct array just as
    // well.
    ASSERT_TRUE(opt.toString().endsWith(QLatin1String(" R")));
    // Only an option with an export text is written as a pair, export text first. The others go
    // back to plain strings and do not become pairs with an empty half.
    QJsonArray expectedOpt{QStringLiteral("u:Yes"), strings({"e2", "Two"}), QStringLiteral("u:Three"), QStringLiteral("u:Four")};
    EXPECT_EQ(saved.resolved(opt).toArray(), expectedOpt);
    // The file said 7. The save writes the index after it was limited to the last of four options.
    EXPECT_EQ(saved.entry(QStringLiteral("list"), QStringLiteral("/TI")).toInt(), 3);
    EXPECT_EQ(saved.entry(QStringLiteral("list"), QStringLiteral("/I")).toArray(), QJsonArray());
    // "u:" is an empty text string: V is present and empty, so the old [(e2) (Four)] is gone.
    EXPECT_EQ(saved.resolved(saved.entry(QStringLiteral("list"), QStringLiteral("/V"))).toString(), QStringLiteral("u:"));
    // A combo box never writes I; its value stays.
    EXPECT_TRUE(saved.entry(QStringLiteral("combo"), QStringLiteral("/I")).isUndefined());
    EXPECT_EQ(saved.resolved(saved.entry(QStringLiteral("combo"), QStringLiteral("/V"))).toString(), QStringLiteral("u:Green"));
    // Nothing selected and never a value: no V; TI 0 is not written.
    EXPECT_TRUE(saved.entry(QStringLiteral("same"), QStringLiteral("/V")).isUndefined());
    EXPECT_TRUE(saved.entry(QStringLiteral("same"), QStringLiteral("/TI")).isUndefined());
    // A new combo box has no value until one is set, never /Off.
    ASSERT_TRUE(saved.fields.contains(QStringLiteral("newCombo")));
    // qpdf reports null as the value of a field without V. The assertion before this one makes
    // sure that the null comes from the field and not from a name that was not found.
    EXPECT_TRUE(saved.fields.value(QStringLiteral("newCombo"))[QStringLiteral("value")].isNull());
    EXPECT_TRUE(saved.entry(QStringLiteral("newList"), QStringLiteral("/V")).isUndefined());

    // "Typed" is not among the options, which hold only "One". A combo box keeps such a text as
    // its value. The same document is saved a second time here, so the first save must have left
    // it usable.
    combo->setExportValue(QStringLiteral("Typed"));
    const QString typed = dir.filePath(QStringLiteral("typed.pdf"));
    ASSERT_TRUE(document->writeUpdatedDocument(typed, {}));
    EXPECT_EQ(readSaved(typed).fields.value(QStringLiteral("newCombo"))[QStringLiteral("value")].toString(), QStringLiteral("u:Typed"));
}

TEST(KVPDFAnnotationWidgetChoiceTest, AListWhoseSelectionNobodySetKeepsTheValueItWasReadWith)
{
    // V without I, as many writers store it: a value naming no option, one naming an option by
    // its shown name, one naming an option, and an array. Saving must not clear or rewrite them.
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R] >> >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [4 0 R 5 0 R 6 0 R 7 0 R] >>");
    // V is the name /Off and not a string, so qpdf prints "/Off" without "u:". A save that turned
    // it into text would show.
    b.add(4, "<< /Type /Annot /Subtype /Widget /FT /Ch /T (off) /Rect [10 150 110 190] /Opt [(A) (B)] /V /Off >>");
    // The pair exports "Yes" and shows "Agree", and V holds the shown text. Matching V against
    // export texts alone would find no option and lose the value.
    b.add(5, "<< /Type /Annot /Subtype /Widget /FT /Ch /T (shown) /Rect [10 100 110 140] /Opt [[(Yes) (Agree)]] /V (Agree) >>");
    b.add(6, "<< /Type /Annot /Subtype /Widget /FT /Ch /T (named) /Rect [10 50 110 90] /Opt [(A) (B)] /V (B) >>");
    b.add(7, "<< /Type /Annot /Subtype /Widget /FT /Ch /T (many) /Ff 2097152 /Rect [10 10 110 40] /Opt [(A) (B) (C)]"
             " /V [(A) (C)] >>");
    QTemporaryDir dir;
    auto document = openPdf(b.build());
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    ASSERT_TRUE(document->writeUpdatedDocument(out, {}));
    const Saved saved = readSaved(out);
    EXPECT_EQ(saved.resolved(saved.entry(QStringLiteral("off"), QStringLiteral("/V"))).toString(), QStringLiteral("/Off"));
    EXPECT_EQ(saved.resolved(saved.entry(QStringLiteral("shown"), QStringLiteral("/V"))).toString(), QStringLiteral("u:Agree"));
    EXPECT_EQ(saved.resolved(saved.entry(QStringLiteral("named"), QStringLiteral("/V"))).toString(), QStringLiteral("u:B"));
    EXPECT_EQ(saved.resolved(saved.entry(QStringLiteral("many"), QStringLiteral("/V"))).toArray(), strings({"A", "C"}));

    // Once a selection is set, V follows it.
    auto fields = choicesOf(*document);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_FALSE(fields[0]->selectionWasSet());
    // Index 1 is B. Until this call the save had to keep /Off; from here on V is made from the
    // selection, and a single choice is written as a string, not as an array of one.
    fields[0]->setSelection({1});
    EXPECT_TRUE(fields[0]->selectionWasSet());
    const QString chosen = dir.filePath(QStringLiteral("chosen.pdf"));
    ASSERT_TRUE(document->writeUpdatedDocument(chosen, {}));
    const Saved after = readSaved(chosen);
    EXPECT_EQ(after.resolved(after.entry(QStringLiteral("off"), QStringLiteral("/V"))).toString(), QStringLiteral("u:B"));
}

TEST(KVPDFAnnotationWidgetChoiceTest, CopyKeepsValueAndSelection)
{
    auto document = openPdf(choices());
    for (const auto &field : choicesOf(*document)) {
        SCOPED_TRACE(field->fieldName().toStdString());
        // copy() hands back a more general type, and the cast shows that the copy is still a
        // choice field. The loop covers a list box, a combo box and a field without a value.
        auto copy = std::dynamic_pointer_cast<Choice>(field->copy());
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->options(), field->options());
        EXPECT_EQ(copy->selection(), field->selection());
        EXPECT_EQ(copy->topIndex(), field->topIndex());
        EXPECT_EQ(copy->value(), field->value());
        EXPECT_EQ(copy->fieldFlags(), field->fieldFlags());
    }
}

TEST(KVPDFAnnotationWidgetChoiceTest, AppearanceNamesTheFontFVFontAtTheFieldsPlace)
{
    auto document = openPdf(choices());
    auto list = choicesOf(*document).front();
    // No rendering yet: nothing to build from, AP stays.
    EXPECT_FALSE(list->update());
    PdfBuilder drawn;
    drawn.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    drawn.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The rendering is a separate one-page document. Its page measures 100 by 60, the same as the
    // list box's Rect from (10, 100) to (110, 160), and it names its font F1, a name that must not
    // reach the appearance.
    const QByteArray content = "BT /F1 12 Tf\n2 40 Td (Two) Tj ET";
    drawn.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>");
    drawn.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    drawn.add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    list->setDocument(openPdf(drawn.build()));
    ASSERT_TRUE(list->update());
    auto normal = kv_cast<KVPDFObjectStream>(list->appearance()->resolvedObjectForKey("N"));
    ASSERT_TRUE(normal);
    const QByteArray data = normal->decodedData();
    // The matrix moves the rendering's origin to (10, 100), the lower left corner of the field's
    // Rect.
    EXPECT_TRUE(data.startsWith("q 1 0 0 1 10.000000 100.000000 cm")) << data.constData();
    EXPECT_TRUE(data.contains("/FVFont 12 Tf")) << data.constData();
    // The trailing space limits the match to the resource name used as an operand.
    EXPECT_FALSE(data.contains("/F1 "));
    auto resources = kv_cast<KVPDFObjectDictionary>(normal->dictionary()->resolvedObjectForKey("Resources"));
    ASSERT_TRUE(resources);
    auto fonts = kv_cast<KVPDFObjectDictionary>(resources->resolvedObjectForKey("Font"));
    ASSERT_TRUE(fonts);
    // The content now selects FVFont, so the font has to be listed under that name. With only F1
    // in the resources, Tf would name a font that is not there.
    EXPECT_TRUE(fonts->objectForKey("FVFont"));
}

TEST(KVPDFAnnotationWidgetChoiceTest, ProbeChooseOnCorpusFormWritesWhatQpdfReads)
{
    QTemporaryDir dir;
    const QString source = corpusDir() + QStringLiteral("/pdfjs/annotation-choice-widget.pdf");
    const QString prefix = QStringLiteral("formulier1[0].#subform[0].");
    const QString multi = dir.filePath(QStringLiteral("multi.pdf"));
    const QString combo = dir.filePath(QStringLiteral("combo.pdf"));
    const ToolResult chose = runTool(FOLIVO_KVPROBE, {QStringLiteral("choose"), source, QStringLiteral("--field"),
                                                                      prefix + QStringLiteral("Keuzelijst2[0]"), QStringLiteral("--select"),
                                                                      QStringLiteral("3,1"), QStringLiteral("-o"), multi});
    ASSERT_EQ(chose.exitCode, 0) << chose.err.constData();
    const ToolResult typed = runTool(FOLIVO_KVPROBE, {QStringLiteral("choose"), source, QStringLiteral("--field"),
                                                                      prefix + QStringLiteral("Vervolgkeuzelijst1[0]"), QStringLiteral("--value"),
                                                                      QStringLiteral("Typed"), QStringLiteral("-o"), combo});
    ASSERT_EQ(typed.exitCode, 0) << typed.err.constData();
    EXPECT_EQ(qpdfCheck(multi).exitCode, 0);

    const Saved before = readSaved(source);
    const Saved after = readSaved(multi);
    const QString list = prefix + QStringLiteral("Keuzelijst2[0]");
    // Opt is written back as it was, I ascends and V holds the export texts of the selection.
    const QJsonArray opt = after.resolved(after.entry(list, QStringLiteral("/Opt"))).toArray();
    EXPECT_EQ(opt, before.resolved(before.entry(list, QStringLiteral("/Opt"))).toArray());
    EXPECT_EQ(after.entry(list, QStringLiteral("/I")).toArray(), (QJsonArray{1, 3}));
    // Options 1 and 3 are read below, so the form must offer at least four.
    ASSERT_GE(opt.size(), 4);
    // A pair exports its first element, and a plain string exports itself.
    auto exportOf = [](const QJsonValue &option) { return option.isArray() ? option.toArray()[0] : option; };
    EXPECT_EQ(after.resolved(after.entry(list, QStringLiteral("/V"))).toArray(), (QJsonArray{exportOf(opt[1]), exportOf(opt[3])}));
    const Saved typedSaved = readSaved(combo);
    // Every combo box of both files: no I.
    for (const Saved *saved : {&after, &typedSaved})
        for (auto it = saved->fields.constBegin(); it != saved->fields.constEnd(); ++it)
            if (it.value()[QStringLiteral("fieldflags")].toInt() & 0x20000) {
                // 0x20000 is the Combo flag, the same bit as 131072 in the fixture above.
                EXPECT_TRUE(saved->entry(it.key(), QStringLiteral("/I")).isUndefined()) << it.key().toStdString();
            }
    EXPECT_EQ(typedSaved.fields.value(prefix + QStringLiteral("Vervolgkeuzelijst1[0]"))[QStringLiteral("value")].toString(),
              QStringLiteral("u:Typed"));
}
