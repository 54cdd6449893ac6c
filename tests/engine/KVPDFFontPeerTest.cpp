// The fonts the engine reads, page by page, against three peers: the Widths and W arrays as
// qpdf's JSON gives them, the metrics of the URW base-35 AFM files for standard-14 fonts that
// carry no widths, and the names and ToUnicode flags pdffonts lists for the fonts of a page and
// of its forms. Where the engine and a peer legitimately differ the difference is listed in
// kKnownDifferences; a listed difference that no longer occurs fails, so the list stays true.
#include "KVPDFDocument.h"
#include "KVPDFLog.h"
#include "KVPDFPage.h"
#include "KVProbeFonts.h"

#include "support/PdfBuilder.h"

#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <set>

namespace {

// One parameter of the suite. An empty `make` means the label is a path below corpusDir();
// otherwise `make` writes the file into the test's temporary folder. The label is also the key
// that ties a case to its rows in kKnownDifferences, so renaming one means renaming both.
struct PeerCase {
    QString label; // "pdfjs/TAMReview.pdf", or the name of a fixture made here
    std::function<QString(const QString &folder)> make; // writes a fixture, answers its path
};

// A Type 3 font whose widths are in glyph units under a FontMatrix, with a ToUnicode map,
// shown on the page and inside a form.
QString writeType3Fixture(const QString &folder)
{
    // Codes 0x41 and 0x42 are mapped and 0x43, the C the page also shows, is not. The comparison
    // with pdffonts looks only at whether the font has a map, not at what it maps.
    const QByteArray toUnicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                 "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                 "2 beginbfchar <41> <0061> <42> <0062> endbfchar\n"
                                 "endcmap CMapName currentdict /CMap defineresource pop end end";
    // d1 declares an advance of 500 for the one procedure that a, b and c share, while /Widths
    // says 500, 250.5 and 750. An engine that took its widths from the glyph procedures would
    // therefore fail the comparison for b and c.
    const QByteArray glyph = "500 0 0 0 500 700 d1 0 0 500 700 re f";
    const QByteArray content = "BT /T3 24 Tf 72 700 Td (ABC) Tj ET /Fm0 Do";
    const QByteArray form = "BT /T3b 12 Tf 72 600 Td (A) Tj ET";
    // /Length counts the data alone; the line breaks after "stream" and before "endstream" are
    // outside it.
    auto stream = [](const QByteArray &dictionary, const QByteArray &data) {
        return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    // The two fonts cover different paths: object 5 has its /Widths by reference and a ToUnicode
    // map, object 10 has a direct /Widths, no map and another FontMatrix, and is reachable only
    // through the form's resources. The map's ascending keys also give the order the xref entries
    // need.
    std::map<int, QByteArray> objects{
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
            " /Resources << /Font << /T3 5 0 R >> /XObject << /Fm0 9 0 R >> >> >>"},
        {4, stream("", content)},
        {5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
            " /CharProcs << /a 6 0 R /b 6 0 R /c 6 0 R >> /Encoding << /Type /Encoding /Differences [65 /a /b /c] >>"
            " /FirstChar 65 /LastChar 67 /Widths 7 0 R /ToUnicode 8 0 R /Resources << >> >>"},
        {6, stream("", glyph)},
        {7, "[500 250.5 750]"},
        {8, stream("", toUnicode)},
        {9, stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /T3b 10 0 R >> >>", form)},
        {10, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.002 0 0 0.002 0 0]"
             " /CharProcs << /a 6 0 R >> /Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65"
             " /Widths [400] /Resources << >> >>"},
    };
    QByteArray file = "%PDF-1.4\n";
    std::map<int, qsizetype> offsets;
    // Each offset is taken before its object is appended, so it points at the first digit of "N 0
    // obj".
    for (const auto &[number, text] : objects) {
        offsets[number] = file.size();
        file += QByteArray::number(number) + " 0 obj\n" + text + "\nendobj\n";
    }
    const qsizetype xref = file.size();
    // The section covers entry 0, the head of the free list, and objects 1 to 10 without a gap.
    // Adding an object means raising both this 11 and the trailer's /Size.
    file += "xref\n0 11\n0000000000 65535 f \n";
    // An xref entry is exactly 20 bytes: ten digits of offset, a space, five of generation, a
    // space, the n, and a two-byte line end, here a space and a newline. Readers find entries by
    // multiplying, so the padding and the trailing space matter.
    for (const auto &[number, offset] : offsets)
        file += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    file += "trailer\n<< /Size 11 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    const QString path = folder + QStringLiteral("/type3.pdf");
    QFile out(path);
    // A failed open is not reported here. The path is returned regardless, and the test's check
    // that the file exists stops the case.
    if (out.open(QIODevice::WriteOnly))
        out.write(file);
    return path;
}

// Called while the tests are being registered, before any of them runs, so it only lists the
// cases; the fixture is written later, inside the test body.
std::vector<PeerCase> peerCases()
{
    std::vector<PeerCase> cases;
    for (const char *name : {"pdfjs/TAMReview.pdf", "pdfjs/tracemonkey.pdf", "pdfjs/arial_unicode_en_cidfont.pdf",
                             "pdfjs/ZapfDingbats.pdf", "pdfjs/90ms_rksj_h_sample.pdf"})
        cases.push_back({QString::fromLatin1(name), nullptr});
    cases.push_back({QStringLiteral("type3-fixture"), writeType3Fixture});
    return cases;
}

// GoogleTest finds this by argument-dependent lookup and prints the label where it would otherwise
// dump the parameter's bytes.
void PrintTo(const PeerCase &param, std::ostream *out) { *out << param.label.toStdString(); }

// GoogleTest accepts only letters, digits and underscores in a parameter name and wants each one
// unique. Folder and last suffix are dropped first, so "type3-fixture" becomes "type3_fixture",
// and two corpus files of the same name in different folders would collide.
std::string testName(const ::testing::TestParamInfo<PeerCase> &info)
{
    QString name = QFileInfo(info.param.label).completeBaseName();
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    return name.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Where the engine and a peer legitimately read a font differently.

struct KnownDifference {
    // Must equal PeerCase::label exactly, folder included.
    const char *label;
    const char *object; // "N G R"
    const char *peer;   // "qpdf", "afm" or "pdffonts"
    const char *reason;
};

constexpr const char *kAnnotationFonts = "pdffonts also lists the fonts of annotation appearances; the "
                                         "engine's page fonts are those of the page and its forms";

// A row excuses whatever differs between the engine and that peer for that object, on any page of
// the file, so it should be as narrow as the object and peer allow.
const KnownDifference kKnownDifferences[] = {
    // The /Helv of the form fields' appearance streams.
    {"pdfjs/ZapfDingbats.pdf", "47 0 R", "pdffonts", kAnnotationFonts},
};

// Returns a pointer into the static table, or null when the difference is not listed. The peers
// are compared by content with strcmp, since equal literals need not share an address.
const KnownDifference *knownDifference(const QString &label, const QString &object, const char *peer)
{
    for (const KnownDifference &known : kKnownDifferences)
        if (label == QLatin1String(known.label) && object == QLatin1String(known.object) && std::strcmp(known.peer, peer) == 0)
            return &known;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// qpdf

struct QpdfObjects {
    QJsonObject objects; // "obj:N G R" -> {"value": ...} or {"stream": {"dict": ...}}

    // Follows references until something else is reached: a plain value, or the dictionary of a
    // stream. A reference to an object that is not in the map ends as an undefined value, which
    // reads as an empty array or object further on. The limit of 16 hops ends a chain that points
    // back to itself.
    QJsonValue resolve(QJsonValue value, int depth = 0) const
    {
        // qpdf writes names with a leading slash and strings with a "u:" or "b:" prefix, so a
        // string of this shape can only be a reference.
        static const QRegularExpression reference(QStringLiteral("^\\d+ \\d+ R$"));
        while (value.isString() && reference.match(value.toString()).hasMatch() && depth++ < 16) {
            const QJsonObject entry = objects.value(QStringLiteral("obj:") + value.toString()).toObject();
            value = entry.contains(QStringLiteral("value")) ? entry.value(QStringLiteral("value"))
                                                            : entry.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict"));
        }
        return value;
    }
    // Takes "N G R" without the "obj:" prefix, the same form the engine's probe and pdffonts()
    // use, and gives an empty object when the target is not a dictionary or stream.
    QJsonObject dictionary(const QString &object) const { return resolve(QJsonValue(object)).toObject(); }
};

QpdfObjects qpdfObjects(const QString &path)
{
    const ToolResult result = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"), path});
    QpdfObjects out;
    const QJsonArray qpdf = QJsonDocument::fromJson(result.out).object().value(QStringLiteral("qpdf")).toArray();
    // In version 2 of qpdf's JSON the array holds a header and then the object map. If qpdf fails
    // or its output does not parse, the map stays empty, and the test asserts that it is not.
    if (qpdf.size() == 2)
        out.objects = qpdf.at(1).toObject();
    return out;
}

// The numbers of a JSON value with references resolved, flattened with "[" and "]" marks so
// that [1 [2 3]] and [1 2 3] differ.
void flatten(const QpdfObjects &qpdf, const QJsonValue &value, std::vector<double> &out, bool resolve)
{
    // References are looked up at each level, so an inner array of W held in an object of its own
    // is expanded in place. The engine's arrays are passed with resolve off.
    const QJsonValue v = resolve ? qpdf.resolve(value) : value;
    if (v.isDouble()) {
        out.push_back(v.toDouble());
    } else if (v.isArray()) {
        // NAN opens an array and INFINITY closes it, values JSON numbers cannot have. [1 [2 3]]
        // becomes NAN 1 NAN 2 3 INFINITY INFINITY, and [1 2 3] becomes NAN 1 2 3 INFINITY.
        out.push_back(NAN);
        for (const QJsonValue &element : v.toArray())
            flatten(qpdf, element, out, resolve);
        out.push_back(INFINITY);
    } else {
        out.push_back(-INFINITY); // anything else
    }
}

// Compares two flattened lists, marks exactly and numbers within a tolerance. The tolerance is
// 0.001 up to a magnitude of 1 and a thousandth of b beyond it: for 250.5 it is 0.2505, so a width
// rounded to 250 or 251 is still caught.
bool sameNumbers(const std::vector<double> &a, const std::vector<double> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // NAN never equals itself, so the opening marks are tested by kind and not with ==.
        if (std::isnan(a[i]) || std::isnan(b[i])) {
            if (std::isnan(a[i]) != std::isnan(b[i]))
                return false;
        } else if (std::isinf(a[i]) || std::isinf(b[i])) {
            // The infinities must be handled before the subtraction below: INFINITY minus INFINITY
            // is NAN, and a comparison with NAN is false, which would make the check pass without
            // comparing anything.
            if (a[i] != b[i])
                return false;
        } else if (std::fabs(a[i] - b[i]) > 1e-3 * std::max(1.0, std::fabs(b[i]))) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// AFM

const std::map<QString, QString> kAfmFiles = {
    {"Helvetica", "NimbusSans-Regular"},         {"Helvetica-Bold", "NimbusSans-Bold"},
    {"Helvetica-Oblique", "NimbusSans-Italic"},  {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
    {"Times-Roman", "NimbusRoman-Regular"},      {"Times-Bold", "NimbusRoman-Bold"},
    {"Times-Italic", "NimbusRoman-Italic"},      {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
    {"Courier", "NimbusMonoPS-Regular"},         {"Courier-Bold", "NimbusMonoPS-Bold"},
    {"Courier-Oblique", "NimbusMonoPS-Italic"},  {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
    {"Symbol", "StandardSymbolsPS"},             {"ZapfDingbats", "D050000L"},
};

// Two views of one file: widths are found by glyph name, and the code table gives the font's
// built-in encoding. A glyph without a code is only in the first.
struct Afm {
    std::map<QString, int> widthByName;
    std::map<int, QString> nameByCode;
};

Afm readAfm(const QString &base)
{
    Afm afm;
    QFile file(QStringLiteral("/usr/share/fonts/type1/urw-base35/") + base + QStringLiteral(".afm"));
    // A missing file gives empty maps. afmWidths() then answers 0 for each code instead of an
    // empty result, so the font is still compared and not silently skipped.
    if (!file.open(QIODevice::ReadOnly))
        return afm;
    // Matches the character metric lines, such as "C 32 ; WX 278 ; N space ;", which gives the
    // name space, the width 278 and the code 32. Header and kerning lines do not match and are
    // passed over.
    static const QRegularExpression line(QStringLiteral("^C (-?\\d+) ; WX (\\d+) ; N (\\S+) ;"));
    while (!file.atEnd()) {
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(file.readLine()));
        if (!m.hasMatch())
            continue;
        afm.widthByName[m.captured(3)] = m.captured(2).toInt();
        // AFM files mark a glyph outside the built-in encoding with the code -1. It stays
        // reachable by name, which the Differences may need.
        if (m.captured(1).toInt() >= 0)
            afm.nameByCode[m.captured(1).toInt()] = m.captured(3);
    }
    return afm;
}

// The widths a standard-14 font gets at the printable ASCII codes, by the glyph names its
// encoding gives them: StandardEncoding's (the AFMs' own codes), with quotesingle and grave at
// 0x27 and 0x60 under WinAnsiEncoding or MacRomanEncoding, then the Differences' names, as
// readers measure a font given without widths; Symbol and ZapfDingbats by their own encodings.
std::map<int, int> afmWidths(const QString &font, const QpdfObjects &qpdf, const QJsonValue &encoding)
{
    std::map<int, int> out;
    auto it = kAfmFiles.find(font);
    // An empty result tells the caller there is nothing to compare. The name must match a key
    // exactly, so a subset prefix or an alias of a standard font ends here.
    if (it == kAfmFiles.end())
        return out;
    // Only the code table of this file is used, for each Latin font; the widths come from the
    // font's own file. Being static, it is read once per run.
    static const Afm latin = readAfm(QStringLiteral("NimbusSans-Regular"));
    const Afm afm = readAfm(it->second);
    const bool symbolic = font == QLatin1String("Symbol") || font == QLatin1String("ZapfDingbats");
    std::map<int, QString> names = symbolic ? afm.nameByCode : latin.nameByCode;
    const QJsonValue resolved = qpdf.resolve(encoding);
    const QJsonObject dictionary = resolved.toObject();
    // /Encoding may be a name or a dictionary. For a name the dictionary is empty, so the
    // Differences loop below has nothing to go through; without /Encoding both are empty and the
    // starting names stand.
    const QString base = resolved.isString() ? resolved.toString() : dictionary.value(QStringLiteral("/BaseEncoding")).toString();
    if (!symbolic && (base == QLatin1String("/WinAnsiEncoding") || base == QLatin1String("/MacRomanEncoding"))) {
        names[0x27] = QStringLiteral("quotesingle");
        names[0x60] = QStringLiteral("grave");
    }
    int code = 0;
    // A number sets the current code and each name takes it and moves on by one, so [65 /a20 /a1
    // /a35] names codes 65, 66 and 67. This runs after the base encoding so that the Differences
    // win. mid(1) drops the slash, which the AFM names do not have.
    for (const QJsonValue &element : qpdf.resolve(dictionary.value(QStringLiteral("/Differences"))).toArray()) {
        const QJsonValue value = qpdf.resolve(element);
        if (value.isDouble())
            code = value.toInt();
        else if (value.isString())
            names[code++] = value.toString().mid(1);
    }
    // The result holds an entry for each of the 95 codes. A code with no name, or with a name the
    // AFM does not know, is expected to have width 0.
    for (int code = 0x20; code <= 0x7E; ++code) {
        auto width = names.count(code) ? afm.widthByName.find(names.at(code)) : afm.widthByName.end();
        out[code] = width == afm.widthByName.end() ? 0 : width->second;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// pdffonts

struct PdffontsRow {
    QString name;
    // The "uni" column: whether the font has a ToUnicode map.
    bool unicode = false;
};

// Object "N G R" -> row; fonts without an object number are left out.
std::map<QString, PdffontsRow> pdffonts(const QString &path, int page)
{
    std::map<QString, PdffontsRow> rows;
    const ToolResult result = runTool(QStringLiteral("pdffonts"),
                                      {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), path});
    const QStringList lines = QString::fromUtf8(result.out).split(QLatin1Char('\n'));
    // The first two lines are the column titles and the rule of dashes below them.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        // The type column can hold a space, as in "Type 3", so columns after it have no fixed
        // index from the left. They are counted from the end instead: generation, object number,
        // then "uni". The size check drops the empty piece after the last newline and keeps the
        // indexes in range.
        const QStringList fields = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 7)
            continue;
        // A row ending in "yes 5 0" is stored under "5 0 R" with unicode set, the key form the
        // probe's "object" and qpdf's references have.
        const QString object = fields[fields.size() - 2] + QLatin1Char(' ') + fields.last() + QStringLiteral(" R");
        rows[object] = {fields.first(), fields[fields.size() - 3] == QLatin1String("yes")};
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------

class KVPDFFontPeerTest : public ::testing::TestWithParam<PeerCase> { };

// For each page the engine's fonts are first matched with pdffonts by object number, then each
// font not yet measured goes to one of two width checks: qpdf when the file carries widths, the
// AFM files when it does not. Mismatches go through differ(), and the last loop uses what it
// recorded to find stale rows in kKnownDifferences.
TEST_P(KVPDFFontPeerTest, FontsMatchQpdfTheAfmFilesAndPdffonts)
{
    const PeerCase &param = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = param.make ? param.make(folder.path()) : corpusDir() + QLatin1Char('/') + param.label;
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();

    const ToolResult info = runTool(QStringLiteral("pdfinfo"), {path});
    const QRegularExpressionMatch pagesMatch =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.out));
    ASSERT_TRUE(pagesMatch.hasMatch());
    // The page count comes from pdfinfo and not from the engine, so a page the engine fails to see
    // is still asked for.
    const int pageCount = pagesMatch.captured(1).toInt();
    const QpdfObjects qpdf = qpdfObjects(path);
    // Without this an unreadable qpdf result would look like fonts with empty dictionaries, and
    // the widths would be compared with nothing.
    ASSERT_FALSE(qpdf.objects.isEmpty());

    struct Tally {
        int compared = 0;
        int equal = 0;
    } qpdfTally, afmTally, pdffontsTally;
    // Objects whose widths are checked already. A font used on many pages is measured once, while
    // its name and ToUnicode flag are compared on each page that lists it.
    std::set<QString> widthsDone;
    std::vector<std::pair<QString, QString>> differences; // (peer, what)
    std::set<std::pair<QString, QString>> seen;            // (object, peer)
    // The pair is recorded before the lookup, so a listed difference counts as having occurred. An
    // unlisted one is a non-fatal failure, and the remaining fonts and pages are still compared.
    auto differ = [&](const QString &object, const char *peer, const QString &what) {
        seen.insert({object, QString::fromLatin1(peer)});
        if (const KnownDifference *known = knownDifference(param.label, object, peer))
            std::cout << "[ known    ] " << peer << " " << object.toStdString() << ": " << known->reason << "\n";
        else
            ADD_FAILURE() << peer << " " << object.toStdString() << ": " << what.toStdString();
    };

    for (int page = 1; page <= pageCount; ++page) {
        // Starts as a failure, so a run that never sets it does not pass for a success.
        int exitCode = -1;
        const QJsonObject probe =
            kvprobeFontsJson(path, {QStringLiteral("--page"), QString::number(page)}, &exitCode);
        ASSERT_EQ(exitCode, 0) << "page " << page;
        const QJsonObject fonts = probe.value(QStringLiteral("fonts")).toObject();

        // Ours, by object.
        std::map<QString, QJsonObject> ours;
        for (auto it = fonts.begin(); it != fonts.end(); ++it) {
            const QJsonObject font = it.value().toObject();
            EXPECT_FALSE(font.contains(QStringLiteral("error"))) << it.key().toStdString();
            // The object number is the only key shared with the peers, so a font without one is
            // left out. When two resource names lead to the same object, emplace keeps the first.
            if (font.value(QStringLiteral("object")).isString())
                ours.emplace(font.value(QStringLiteral("object")).toString(), font);
        }

        // pdffonts: the same fonts, names and ToUnicode flags.
        const std::map<QString, PdffontsRow> rows = pdffonts(path, page);
        // The union of both sides, so that a font known only to the engine or only to pdffonts is
        // visited and reported.
        std::set<QString> objects;
        for (const auto &[object, row] : rows)
            objects.insert(object);
        for (const auto &[object, font] : ours)
            objects.insert(object);
        for (const QString &object : objects) {
            auto row = rows.find(object);
            auto font = ours.find(object);
            if (row == rows.end() || font == ours.end()) {
                differ(object, "pdffonts",
                       QStringLiteral("page %1: only %2 lists it").arg(page).arg(row == rows.end() ? "the engine" : "pdffonts"));
                continue;
            }
            ++pdffontsTally.compared;
            QString name = font->second.value(QStringLiteral("base_font")).toString();
            // pdffonts prints "[none]" for a font without a name, which is the case of the
            // fixture's Type 3 fonts.
            if (name.isEmpty())
                name = QStringLiteral("[none]");
            const bool unicode = font->second.value(QStringLiteral("to_unicode")).toBool();
            if (name == row->second.name && unicode == row->second.unicode)
                ++pdffontsTally.equal;
            else
                differ(object, "pdffonts",
                       QStringLiteral("page %1: engine %2 uni %3, pdffonts %4 uni %5")
                           .arg(page).arg(name).arg(unicode).arg(row->second.name).arg(row->second.unicode));
        }

        // qpdf and the AFM files: each font's widths once per file.
        for (const auto &[object, font] : ours) {
            if (!widthsDone.insert(object).second)
                continue;
            const QJsonObject dictionary = qpdf.dictionary(object);
            const QString subtype = dictionary.value(QStringLiteral("/Subtype")).toString();
            if (subtype == QLatin1String("/Type0")) {
                // A Type0 font has no widths of its own. They are in the W and DW of its single
                // descendant, which may sit behind a reference, as may the array that holds it.
                const QJsonArray descendants = qpdf.resolve(dictionary.value(QStringLiteral("/DescendantFonts"))).toArray();
                const QJsonObject cidFont = qpdf.resolve(descendants.at(0)).toObject();
                std::vector<double> theirs, mine;
                const QJsonValue w = cidFont.value(QStringLiteral("/W"));
                // A missing W is compared as an empty array, so the engine has to answer an empty
                // array too; a missing "w" would flatten to another mark and differ.
                if (w.isUndefined())
                    flatten(qpdf, QJsonArray(), theirs, false);
                else
                    flatten(qpdf, qpdf.resolve(w), theirs, true);
                flatten(qpdf, font.value(QStringLiteral("w")), mine, false);
                const QJsonValue dwValue = cidFont.value(QStringLiteral("/DW"));
                // 1000 is the PDF default for DW.
                const double dw = dwValue.isDouble() ? dwValue.toDouble() : 1000;
                ++qpdfTally.compared;
                // The probe gives dw as a fraction of the em and w in the file's own units, so
                // only dw is scaled: 1.0 becomes 1000.
                if (sameNumbers(mine, theirs) && std::fabs(font.value(QStringLiteral("dw")).toDouble() * 1000 - dw) < 1e-3)
                    ++qpdfTally.equal;
                else
                    differ(object, "qpdf", QStringLiteral("W or DW differ"));
                continue;
            }
            const QJsonArray widths = font.value(QStringLiteral("widths")).toArray();
            // /FirstChar decides between the peers: a font that has it carries its own widths and
            // is compared with qpdf. One without it goes on to the AFM files below.
            if (dictionary.contains(QStringLiteral("/FirstChar"))) {
                // The probe's widths are fractions of the em, so 0.5 is compared as 500. Type 3
                // widths are in glyph units under the font's own FontMatrix and are compared
                // unscaled: the fixture's 250.5 must come back as 250.5.
                const double scale = subtype == QLatin1String("/Type3") ? 1 : 1000;
                std::vector<double> theirs, mine;
                // The array and its single elements can each be references.
                for (const QJsonValue &value : qpdf.resolve(dictionary.value(QStringLiteral("/Widths"))).toArray())
                    theirs.push_back(qpdf.resolve(value).toDouble());
                for (const QJsonValue &value : widths)
                    mine.push_back(value.toDouble() * scale);
                ++qpdfTally.compared;
                if (sameNumbers(mine, theirs)
                    && font.value(QStringLiteral("first_char")).toDouble() == dictionary.value(QStringLiteral("/FirstChar")).toDouble()
                    && font.value(QStringLiteral("last_char")).toDouble() == dictionary.value(QStringLiteral("/LastChar")).toDouble())
                    ++qpdfTally.equal;
                else
                    differ(object, "qpdf", QStringLiteral("FirstChar, LastChar or Widths differ"));
                continue;
            }
            const std::map<int, int> afm = afmWidths(font.value(QStringLiteral("base_font")).toString(), qpdf,
                                                     dictionary.value(QStringLiteral("/Encoding")));
            // Neither widths in the file nor an AFM to compare with: the font counts in no tally.
            if (afm.empty())
                continue;
            ++afmTally.compared;
            QStringList wrong;
            for (const auto &[code, width] : afm) {
                // Here the engine's array is indexed by the character code itself, where the one
                // above starts at FirstChar. A code past its end gives -1, which cannot match even
                // an expected width of 0.
                const double mine = code < widths.size() ? widths.at(code).toDouble() * 1000 : -1;
                if (std::fabs(mine - width) > 1e-3)
                    wrong << QStringLiteral("%1: %2 vs %3").arg(code).arg(mine).arg(width);
            }
            if (wrong.isEmpty())
                ++afmTally.equal;
            else
                differ(object, "afm", wrong.join(QStringLiteral(", ")));
        }
    }

    std::cout << "[ compared ] " << param.label.toStdString() << ": qpdf " << qpdfTally.equal << "/" << qpdfTally.compared
              << " equal, afm " << afmTally.equal << "/" << afmTally.compared << ", pdffonts " << pdffontsTally.equal << "/"
              << pdffontsTally.compared << " over " << pageCount << " pages\n";
    // A case in which no font reached a width check would otherwise pass without having tested
    // anything.
    EXPECT_GT(qpdfTally.compared + afmTally.compared, 0);
    // Only the rows of this file are considered, since the other cases cannot produce them. The
    // check needs the whole page loop to have run; an assertion that ends the test earlier also
    // skips it.
    for (const KnownDifference &known : kKnownDifferences)
        if (param.label == QLatin1String(known.label)
            && !seen.count({QString::fromLatin1(known.object), QString::fromLatin1(known.peer)}))
            ADD_FAILURE() << "listed difference no longer occurs (remove it from kKnownDifferences): " << known.peer << " "
                          << known.object;
}

INSTANTIATE_TEST_SUITE_P(FontPeer, KVPDFFontPeerTest, ::testing::ValuesIn(peerCases()), testName);

// The string the RKSJ sample shows in its CMap font decodes as pdftotext reads it.
TEST(KVPDFFontPeerDecode, RksjStringDecodesAsPdftotextReadsIt)
{
    const QString path = corpusDir() + QStringLiteral("/pdfjs/90ms_rksj_h_sample.pdf");
    // Object 4 is the page's content stream in this sample, printed with its filters undone so
    // that the operators can be searched as text.
    const ToolResult content =
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=4"), QStringLiteral("--filtered-stream-data"), path});
    // Captures the hex digits of a string shown right after F1 is selected. They are passed on to
    // --decode as they stand, so the engine decodes the very bytes of the file.
    const QRegularExpressionMatch shown =
        QRegularExpression(QStringLiteral("/F1 [\\d.]+ Tf\\s*<([0-9A-Fa-f]+)> Tj")).match(QString::fromLatin1(content.out));
    ASSERT_TRUE(shown.hasMatch()) << content.out.toStdString();

    const ToolResult text = runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0);
    const QStringList lines = QString::fromUtf8(text.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    const ToolResult probe = runTool(FOLIVO_KVPROBE,
                                     {QStringLiteral("fonts"), path, QStringLiteral("--page"), QStringLiteral("1"),
                                      QStringLiteral("--font"), QStringLiteral("F1"), QStringLiteral("--decode"), shown.captured(1)});
    ASSERT_EQ(probe.exitCode, 0) << probe.err.toStdString();
    const QJsonObject decoded = QJsonDocument::fromJson(probe.out).object();
    const QString decodedText = decoded.value(QStringLiteral("text")).toString();
    EXPECT_EQ(decodedText, QStringLiteral("日本語テスト"));
    // The literal above pins the result, and this line checks that pdftotext reads the same text
    // as a whole line of its output.
    EXPECT_TRUE(lines.contains(decodedText)) << text.out.toStdString();
    const QJsonArray codes = decoded.value(QStringLiteral("codes")).toArray();
    // Six characters of two bytes each. An engine that split the string into single bytes would
    // find twelve codes.
    ASSERT_EQ(codes.size(), 6);
    for (const QJsonValue &code : codes) {
        EXPECT_EQ(code.toObject().value(QStringLiteral("length")).toInt(), 2);
        EXPECT_DOUBLE_EQ(code.toObject().value(QStringLiteral("width")).toDouble(), 1.0); // DW 1000
    }
}

// Symbol and ZapfDingbats without a ToUnicode: each row's text comes out as the peers read it,
// pdftotext always and mutool where it reads the font's glyphs by their names (it gives
// ZapfDingbats' codes as they are). A map of the font's own goes first, and a named encoding
// makes the font read by that encoding's names.
TEST(KVPDFFontPeerDecode, SymbolAndDingbatTextReadsAsThePeersReadIt)
{
    // Maps 0x61 and 0x62 to plain a and b, codes that Symbol's own encoding reads as alpha and
    // beta. The row that uses the map therefore shows which of the two goes first.
    const QByteArray toUnicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                 "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                 "2 beginbfchar <61> <0061> <62> <0062> endbfchar\n"
                                 "endcmap CMapName currentdict /CMap defineresource pop end end";
    struct Row {
        const char *name;
        QByteArray font;
        // The doubled backslashes put octal escapes such as \345 into the file, each of which the
        // PDF reader turns into one byte.
        QByteArray shown; // a string operand's bytes, as written in the content
        // What the engine and the peers must answer. The W of the first row is expected as the ohm
        // sign U+2126, not as the Greek capital omega U+03A9, which looks the same.
        QString text;
        // When false the row is checked with the engine and pdftotext only.
        bool mutoolReadsIt;
    } rows[] = {
        {"Symbol Greek", "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>", "abgdW", QStringLiteral("αβγδ\u2126"), true},
        {"Symbol mathematics", "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>", "\\345\\245\\263\\326\\271",
         QStringLiteral("∑∞≥√≠"), true},
        {"ZapfDingbats", "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>", "3HKn", QStringLiteral("✓★✫■"), false},
        {"ZapfDingbats with Differences and no Widths",
         "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding << /Differences [65 /a20 /a1 /a35] >> >>", "ABC",
         QStringLiteral("✔✁★"), false},
        {"Symbol with a ToUnicode", "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /ToUnicode 6 0 R >>", "ab",
         QStringLiteral("ab"), true},
        {"Symbol with a named encoding", "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding >>", "ab",
         QStringLiteral("ab"), true},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Row &row : rows) {
        // Adds the row's name to a failure message, as the assertions below are shared by the
        // rows.
        SCOPED_TRACE(row.name);
        const QByteArray content = "BT /F1 24 Tf 72 700 Td (" + row.shown + ") Tj ET";
        // The page refers to objects 4 and 5. Object 6, the ToUnicode map, is written for each row
        // but only used by the one whose font names it.
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R");
        b.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        b.add(5, row.font);
        b.add(6, "<< /Length " + QByteArray::number(toUnicode.size()) + " >>\nstream\n" + toUnicode + "\nendstream");
        const QByteArray data = b.build();

        KVPDFLogCapture quiet;
        KVPDFOpenResult result = KVPDFOpenBroken;
        const auto document = KVPDFDocument::documentWithData(data, &result, {}, KVPDFOpenMode::AsStored);
        ASSERT_TRUE(document && document->pageCount() == 1);
        const std::shared_ptr<KVPDFPage> page = document->pageAtIndex(0);
        page->prepareForSelection();
        // Only the ends are trimmed here and for the tools below, which close a page with line
        // breaks or a form feed. A space inside the text would still fail.
        EXPECT_EQ(page->pageString().trimmed(), row.text);

        const QString path = folder.filePath(QStringLiteral("row.pdf"));
        QFile file(path);
        // The rows share one file name, so Truncate keeps bytes of a longer earlier file from
        // being left behind. The tools get the same bytes the engine opened from memory.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        // Closing flushes the buffered data; the tools are separate processes and would otherwise
        // find an incomplete file.
        file.close();
        const ToolResult poppler = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-q"), QStringLiteral("-raw"), path, QStringLiteral("-")});
        ASSERT_EQ(poppler.exitCode, 0);
        EXPECT_EQ(QString::fromUtf8(poppler.out).trimmed(), row.text);
        if (row.mutoolReadsIt) {
            const ToolResult mupdf = runTool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                                                                       QStringLiteral("txt"), QStringLiteral("-o"), QStringLiteral("-"), path});
            ASSERT_EQ(mupdf.exitCode, 0);
            EXPECT_EQ(QString::fromUtf8(mupdf.out).trimmed(), row.text);
        }
    }
}

} // namespace
