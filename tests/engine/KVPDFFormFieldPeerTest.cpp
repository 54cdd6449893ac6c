// The form fields the engine reads, widget by widget, against qpdf's form report, and a save of
// each form without edits against the form it came from. Where the engine and qpdf
// legitimately differ the difference is listed in kKnownFieldDifferences; a listed difference that
// no longer occurs fails, so the list stays true.
#include "KVProbeFields.h"

#include "KVPDFDocument.h"
#include "KVPDFPage.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace {

// Both reports are cut down to these keys before they are compared. A key absent from both sides
// counts as equal. Other entries of the reports, such as those naming objects, play no part.
const QStringList kKeys{QStringLiteral("fullname"),        QStringLiteral("fieldtype"),   QStringLiteral("fieldflags"),
                        QStringLiteral("value"),           QStringLiteral("defaultvalue"), QStringLiteral("alternativename"),
                        QStringLiteral("mappingname"),     QStringLiteral("quadding"),    QStringLiteral("pageposfrom1")};

// An empty make means the label is a path below the corpus directory; otherwise make returns the
// bytes of the file. The label also picks the entries of kKnownFieldDifferences that apply and
// gives the test its name.
struct FieldPeerCase {
    QString label; // "pdfjs/annotation-tx.pdf", or the name of a fixture made here
    std::function<QByteArray()> make;
};

// A form with what the corpus lacks: a text field under a Parent holding TM, TU, DA, AA, MaxLen
// and Q; a field and a radio group under an ancestor without FT; a signature field; a choice
// field with TM; a calculation order.
QByteArray hierarchyFixture()
{
    PdfBuilder b = PdfBuilder::withPages(2, "/MediaBox [0 0 612 792]");
    // CO lists the fields in another order than Fields does. Q 2 here is the form's default, which
    // the Q 1 of the address field has to override.
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 20 0 R 30 0 R 40 0 R] /CO [40 0 R 10 0 R]"
             " /DA (/Helv 0 Tf 0 g) /Q 2 /SigFlags 1 >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [11 0 R 21 0 R 23 0 R 24 0 R 31 0 R] >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [41 0 R] >>");
    // Everything about the address sits in this parent; its widget, object 11, has neither T nor
    // FT, so a reader must climb Parent to learn the name, type and value.
    b.add(10, "<< /FT /Tx /T (address) /TM (addr_export) /TU (Address) /V (Main St) /DA (/Helv 10 Tf 0 0 1 rg)"
              " /AA << /K << /S /JavaScript /JS (AFNumber_Keystroke) >> >> /MaxLen 40 /Q 1 /Kids [11 0 R] >>");
    b.add(11, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [10 700 200 720] /F 4 /P 3 0 R >>");
    // This ancestor gives a name but no type, so its children are called form.city and form.choice
    // and bring their own FT.
    b.add(20, "<< /T (form) /Kids [21 0 R 22 0 R] >>");
    // Field and widget in one dictionary. V and DV differ, so a reader that took one for the other
    // would show.
    b.add(21, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /V (Paris) /DV (Rome) /Parent 20 0 R"
              " /Rect [10 650 200 670] /P 3 0 R >>");
    // The value /a is the name of the on state of the first button, object 23; the second button
    // has the on state /b and stands at Off.
    b.add(22, "<< /FT /Btn /T (choice) /Ff 49152 /V /a /Parent 20 0 R /Kids [23 0 R 24 0 R]"
              " /AA << /C << /S /JavaScript /JS (calc) >> >> /DA (/ZaDb 0 Tf 0 g) >>");
    b.add(23, "<< /Type /Annot /Subtype /Widget /Parent 22 0 R /Rect [10 600 20 610] /AS /a /P 3 0 R"
              " /AP << /N << /a 25 0 R /Off 25 0 R >> >> >>");
    b.add(24, "<< /Type /Annot /Subtype /Widget /Parent 22 0 R /Rect [30 600 40 610] /AS /Off /P 3 0 R"
              " /AP << /N << /b 25 0 R /Off 25 0 R >> >> >>");
    b.add(25, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream");
    // V is a reference, so the report shows an object number as the value. That number may change
    // with a save, which is why withoutObjectNumbers exists.
    b.add(30, "<< /FT /Sig /T (signature) /V 32 0 R /Kids [31 0 R] >>");
    // The rectangle has no area, yet the widget still has to be reported: both sides must list
    // equally many fields.
    b.add(31, "<< /Type /Annot /Subtype /Widget /Parent 30 0 R /Rect [0 0 0 0] /F 2 /P 3 0 R >>");
    b.add(32, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Contents <00112233> >>");
    b.add(40, "<< /FT /Ch /T (colour) /TM (colour_map) /Ff 131072 /Opt [(red) (blue)] /V (blue) >>");
    // The one widget on the second page, so its pageposfrom1 is 2 where the others have 1.
    b.add(41, "<< /Type /Annot /Subtype /Widget /Parent 40 0 R /Rect [10 500 200 520] /P 4 0 R >>");
    return b.build();
}

// Runs while the tests are being registered, so it only gathers labels and functions. The fixture
// is passed as a function and not called; its bytes are made in SetUp.
std::vector<FieldPeerCase> fieldPeerCases()
{
    std::vector<FieldPeerCase> cases;
    for (const char *name : {"pdfjs/annotation-tx.pdf", "pdfjs/annotation-tx2.pdf", "pdfjs/annotation-tx3.pdf",
                             "pdfjs/annotation-text-widget.pdf", "pdfjs/annotation-button-widget.pdf",
                             "pdfjs/annotation-choice-widget.pdf", "pdfjs/form_two_pages.pdf",
                             "pdfjs/acroform_calculation_order.pdf", "qpdf/form-fields-and-annotations.pdf",
                             "qpdf/form-filled-by-acrobat.pdf", "qpdf/form-no-need-appearances.pdf"})
        cases.push_back({QString::fromLatin1(name), nullptr});
    cases.push_back({QStringLiteral("fixture/hierarchy.pdf"), hierarchyFixture});
    return cases;
}

// GoogleTest finds this by its parameter type and prints the label in messages instead of the raw
// bytes of the struct.
void PrintTo(const FieldPeerCase &param, std::ostream *out) { *out << param.label.toStdString(); }

std::string fieldPeerTestName(const ::testing::TestParamInfo<FieldPeerCase> &info)
{
    // Test names may hold only letters, digits and underscores, so pdfjs/annotation-tx.pdf becomes
    // annotation_tx. The directory is dropped, so two cases with the same file name in different
    // directories would clash.
    QString name = QFileInfo(info.param.label).completeBaseName();
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    return name.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Where the engine and qpdf legitimately read a field differently.

struct KnownFieldDifference {
    // An entry applies when label, fullname and key all match: the case's label, the full name as
    // qpdf reports it and one of kKeys. The reason is for whoever reads the list.
    const char *label;
    const char *fullname;
    const char *key;
    const char *reason;
};

// For the address field of the fixture the engine gives TU, "Address", and TM, "addr_export",
// while qpdf gives the full name "address" for both.
constexpr const char *kTooltipOfTheField =
    "the engine reads TU and TM from the field dictionary (a Parent holding FT); qpdf reads them from "
    "a widget without T itself, and falls back on the full name";
constexpr const char *kEmptyChoice = "qpdf reports a choice field without V as the empty string";

// An entry covers all widgets of its field, and one widget that differs is enough to keep it true.
// The colour field has a TM but no TU, so only its mappingname is listed. An entry whose label
// belongs to no case is neither used nor checked.
const KnownFieldDifference kKnownFieldDifferences[] = {
    {"pdfjs/annotation-button-widget.pdf", "formulier1[0].#subform[0].LijstKeuzerondje[0]", "alternativename", kTooltipOfTheField},
    {"pdfjs/annotation-button-widget.pdf", "formulier1[0].#subform[0].LijstKeuzerondje[0]", "mappingname", kTooltipOfTheField},
    {"pdfjs/annotation-button-widget.pdf", "formulier1[0].#subform[0].LijstKeuzerondje[1]", "alternativename", kTooltipOfTheField},
    {"pdfjs/annotation-button-widget.pdf", "formulier1[0].#subform[0].LijstKeuzerondje[1]", "mappingname", kTooltipOfTheField},
    {"pdfjs/annotation-button-widget.pdf", "formulier1[0].#subform[0].LijstKeuzerondje[2]", "alternativename", kTooltipOfTheField},
    {"pdfjs/annotation-button-widget.pdf", "formulier1[0].#subform[0].LijstKeuzerondje[2]", "mappingname", kTooltipOfTheField},
    {"pdfjs/annotation-choice-widget.pdf", "formulier1[0].#subform[0].Vervolgkeuzelijst2[0]", "value", kEmptyChoice},
    {"pdfjs/annotation-choice-widget.pdf", "formulier1[0].#subform[0].Keuzelijst3[0]", "value", kEmptyChoice},
    {"fixture/hierarchy.pdf", "address", "alternativename", kTooltipOfTheField},
    {"fixture/hierarchy.pdf", "address", "mappingname", kTooltipOfTheField},
    {"fixture/hierarchy.pdf", "colour", "mappingname", kTooltipOfTheField},
};

// ---------------------------------------------------------------------------------------------

QJsonArray compared(const QJsonArray &fields)
{
    // The order of the fields is kept, as the callers pair the two reports by position.
    QJsonArray out;
    for (const QJsonValue &field : fields) {
        QJsonObject kept;
        for (const QString &key : kKeys)
            kept[key] = field.toObject().value(key);
        out.append(kept);
    }
    return out;
}

QJsonArray qpdfFields(const QString &path)
{
    // The exit code is not looked at here. Output that is no JSON turns into an empty array, so
    // callers must check for emptiness or run the command themselves to see its exit code.
    const ToolResult result =
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), path});
    return compared(QJsonDocument::fromJson(result.out).object().value(QStringLiteral("acroform")).toObject().value(QStringLiteral("fields")).toArray());
}

QJsonArray engineFields(const QString &path)
{
    // Starting at -1 makes a call that never sets the code fail the check below. That check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    int exitCode = -1;
    const QJsonObject out = kvprobeFieldsJson(path, {}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    return compared(out.value(QStringLiteral("fields")).toArray());
}

// The report as text, with the numbers of objects (a signature's value) blanked.
std::string withoutObjectNumbers(const QJsonArray &fields)
{
    // The quotes are part of the pattern, so only a string that is a reference and nothing else is
    // blanked: "32 0 R" becomes "N G R", while a text that merely contains such characters stays.
    static const QRegularExpression reference(QStringLiteral("\"\\d+ \\d+ R\""));
    return QString::fromUtf8(QJsonDocument(fields).toJson()).replace(reference, QStringLiteral("\"N G R\"")).toStdString();
}

// The full names CO lists, as qpdf reads them.
QStringList calculationOrder(const QString &path)
{
    const ToolResult result = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=objects"), path});
    const QJsonObject objects = QJsonDocument::fromJson(result.out).object().value(QStringLiteral("objects")).toObject();
    auto resolve = [&objects](QJsonValue value) {
        // A reference may lead to another reference. The limit of 16 steps ends the loop if they
        // form a circle.
        for (int i = 0; i < 16 && value.isString() && value.toString().endsWith(QLatin1String(" R")); ++i)
            value = objects.value(value.toString()).toObject().value(QStringLiteral("value"));
        return value;
    };
    auto text = [](const QJsonValue &value) { return value.toString().mid(2); };
    const QJsonObject trailer = objects.value(QStringLiteral("trailer")).toObject().value(QStringLiteral("value")).toObject();
    const QJsonObject catalog = resolve(trailer.value(QStringLiteral("/Root"))).toObject();
    const QJsonObject form = resolve(catalog.value(QStringLiteral("/AcroForm"))).toObject();
    QStringList names;
    for (const QJsonValue &entry : resolve(form.value(QStringLiteral("/CO"))).toArray()) {
        QString name;
        QJsonObject field = resolve(entry).toObject();
        // Climbs from the field to its topmost ancestor, again at most 16 levels, so that a Parent
        // pointing back down cannot hang the test.
        for (int depth = 0; depth < 16 && !field.isEmpty(); ++depth) {
            // Each T found on the way up goes in front with a dot: "city" first, then "form" above
            // it, gives "form.city". A level without T adds nothing to the name.
            if (field.contains(QStringLiteral("/T")))
                name = name.isEmpty() ? text(field.value(QStringLiteral("/T"))) : text(field.value(QStringLiteral("/T"))) + '.' + name;
            field = resolve(field.value(QStringLiteral("/Parent"))).toObject();
        }
        names << name;
    }
    return names;
}

class FormFieldPeer : public ::testing::TestWithParam<FieldPeerCase> {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on
        // m_path once they start.
        ASSERT_TRUE(m_dir.isValid());
        const FieldPeerCase &c = GetParam();
        // Corpus files are read where they are. The tests write only into m_dir, so the corpus
        // stays unchanged.
        if (!c.make) {
            m_path = QDir(corpusDir()).filePath(c.label);
            return;
        }
        // Written in qpdf's QDF form, as a person would keep such a fixture.
        const QString raw = m_dir.filePath(QStringLiteral("raw.pdf"));
        QFile out(raw);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.make());
        // Closing flushes what QFile still buffers; qpdf, a separate process, could otherwise read
        // a file cut short.
        out.close();
        m_path = m_dir.filePath(QFileInfo(c.label).fileName());
        const ToolResult qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), raw, m_path});
        // qpdf exits with 3 when it has warnings, so the fixture must be sound enough to pass
        // without one.
        ASSERT_EQ(qdf.exitCode, 0) << qdf.err.toStdString();
    }

    // Each test has a fixture object of its own, and with it a fresh directory that is deleted
    // when the object goes.
    QTemporaryDir m_dir;
    QString m_path;
};

TEST_P(FormFieldPeer, FieldsReadAsQpdfReadsThem)
{
    const QString label = GetParam().label;
    const QJsonArray peer = qpdfFields(m_path);
    const QJsonArray engine = engineFields(m_path);
    // Without this, two empty reports would agree and the test would pass having compared nothing.
    ASSERT_FALSE(peer.isEmpty());
    // Fatal, because the loop below uses one index for both arrays. Widgets are paired by
    // position, so the engine has to list them in qpdf's order.
    ASSERT_EQ(engine.size(), peer.size());
    // One flag for each entry of the list, set when the difference it describes turns up in this
    // file.
    std::vector<bool> seen(std::size(kKnownFieldDifferences), false);
    for (qsizetype i = 0; i < peer.size(); ++i) {
        const QJsonObject p = peer[i].toObject();
        const QJsonObject e = engine[i].toObject();
        SCOPED_TRACE(p.value(QStringLiteral("fullname")).toString().toStdString());
        for (const QString &key : kKeys) {
            if (e.value(key) == p.value(key))
                continue;
            bool known = false;
            for (size_t k = 0; k < std::size(kKnownFieldDifferences); ++k) {
                // The name is taken from qpdf's report, so a name the engine reads wrongly cannot
                // match an entry by accident.
                if (label == QLatin1String(kKnownFieldDifferences[k].label)
                    && p.value(QStringLiteral("fullname")).toString() == QString::fromUtf8(kKnownFieldDifferences[k].fullname)
                    && key == QLatin1String(kKnownFieldDifferences[k].key))
                    known = seen[k] = true;
            }
            // Not fatal, so one run shows every key that differs. The values are wrapped in an
            // array because QJsonDocument prints only arrays and objects.
            EXPECT_TRUE(known) << key.toStdString() << ": engine " << QJsonDocument(QJsonArray{e.value(key)}).toJson().toStdString()
                               << " qpdf " << QJsonDocument(QJsonArray{p.value(key)}).toJson().toStdString();
        }
    }
    // Only the entries for this file are checked; the flags of the others were never meant to be
    // set in this run.
    for (size_t k = 0; k < std::size(kKnownFieldDifferences); ++k) {
        if (label == QLatin1String(kKnownFieldDifferences[k].label)) {
            EXPECT_TRUE(seen[k]) << "listed difference no longer occurs: " << kKnownFieldDifferences[k].fullname << " "
                                 << kKnownFieldDifferences[k].key;
        }
    }
}

// Every widget read, then saved without edits (straight away, and after the document's bytes
// were rebuilt from its objects, which reads its table again): qpdf reads the same fields from
// the saved file (object numbers aside) without a warning, the engine reads them back alike,
// and CO names the same fields.
TEST_P(FormFieldPeer, SavingWithoutEditsKeepsTheForm)
{
    const QJsonArray peer = qpdfFields(m_path);
    // Each round opens the file anew, so the second does not start from a document that has
    // already been saved.
    for (bool refreshed : {false, true}) {
        SCOPED_TRACE(refreshed ? "after a refresh" : "straight away");
        KVPDFOpenResult result = KVPDFOpenOK;
        std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithContentsOfFile(m_path, &result);
        ASSERT_TRUE(document);
        ASSERT_EQ(result, KVPDFOpenOK);
        // Called for its effect alone: the widgets of every page are read before the save, and the
        // result is dropped.
        for (size_t i = 0; i < document->pageCount(); ++i)
            document->pageAtIndex(i)->annotationImprints();
        if (refreshed) {
            ASSERT_TRUE(document->updateDocData());
        }
        const QString saved = m_dir.filePath(QStringLiteral("saved.pdf"));
        ASSERT_TRUE(document->writeUpdatedDocument(saved, {}));

        const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved});
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
        // The same command qpdfFields runs, repeated here because that function drops the exit
        // code, and a warning while reading the form must fail the test.
        const ToolResult form = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), saved});
        EXPECT_EQ(form.exitCode, 0) << form.err.toStdString();
        // qpdf is compared with qpdf, and below the engine with the engine, so
        // kKnownFieldDifferences is not needed in this test.
        EXPECT_EQ(withoutObjectNumbers(qpdfFields(saved)), withoutObjectNumbers(peer));
        EXPECT_EQ(withoutObjectNumbers(engineFields(saved)), withoutObjectNumbers(engineFields(m_path)));
        EXPECT_EQ(calculationOrder(saved), calculationOrder(m_path));
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, FormFieldPeer, ::testing::ValuesIn(fieldPeerCases()), fieldPeerTestName);

} // namespace
