#include "JXFolivoAnnotationWidgetText.h"

#include "JXDocumentTestSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoFieldTextView.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrintJob.h"
#include "JXNSTextStorageExtensions.h"
#include "KVFolivoPreferences.h"
#include "KVNotificationCenter.h"
#include "KVUndoManager.h"
#include "KVPDFAnnotationWidgetText.h"
#include "KVPDFObjectString.h"
#include "KVPDFServices.h"
#include "JXOpenedDocument.h"
#include "support/AnnotationTestSupport.h"
#include "support/ImagerServices.h"
#include "support/KVPDFSaveChecks.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "support/FolivoTestPaths.h"
#include "support/PdfStreamText.h"
#include "support/PeerRaster.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

QByteArray appearance(const QByteArray &text, double width, double height)
{
    const QByteArray box = "/Type /XObject /Subtype /Form /BBox [0 0 " + QByteArray::number(width) + ' '
                           + QByteArray::number(height) + "] /Resources << /Font << /Helv 40 0 R >> >>";
    return pdfStream(box, "/Tx BMC q BT /Helv 12 Tf 0 g 2 8 Td (" + text + ") Tj ET Q EMC");
}

// Two pages. Field "a" has a kid on each page; another top-level field is also called "a"; then
// a field of MaxLen 5, a multi-line one, a password read with V and a clear appearance, and a
// signature whose appearance is a blue box. The password "pin" has a kid on each page and a
// namesake of its own on page 1, at the right.
QByteArray formFixture()
{
    PdfBuilder b = PdfBuilder::withPages(2, "/MediaBox [0 0 400 400]");
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 26 0 R]"
             " /DR << /Font << /Helv 40 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400]"
             " /Annots [11 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 19 0 R 26 0 R] >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [12 0 R 25 0 R] >>");
    b.add(10, "<< /FT /Tx /T (a) /V (old) /DA (/Helv 12 Tf 0 g) /Kids [11 0 R 12 0 R] >>");
    b.add(11, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /P 3 0 R /Rect [20 340 220 370] /AP << /N 20 0 R >> >>");
    b.add(12, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /P 4 0 R /Rect [20 340 220 370] /AP << /N 20 0 R >> >>");
    b.add(13, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (other) /DA (/Helv 12 Tf 0 g) /P 3 0 R"
              " /Rect [20 300 220 330] /AP << /N 21 0 R >> >>");
    b.add(14, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (short) /MaxLen 5 /DA (/Helv 12 Tf 0 g) /P 3 0 R"
              " /Rect [20 260 220 290] /AP << /N 22 0 R >> >>");
    b.add(15, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (notes) /Ff 4096 /DA (/Helv 12 Tf 0 g) /P 3 0 R"
              " /Rect [20 180 220 250] /AP << /N 22 0 R >> >>");
    b.add(16, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (pw) /Ff 8192 /V (s3cret) /DA (/Helv 12 Tf 0 g) /P 3 0 R"
              " /Rect [20 140 220 170] /AP << /N 23 0 R >> >>");
    b.add(17, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /P 3 0 R /Rect [20 40 220 100] /AP << /N 24 0 R >> >>");
    b.add(18, "<< /FT /Tx /T (pin) /Ff 8192 /DA (/Helv 12 Tf 0 g) /Kids [19 0 R 25 0 R] >>");
    b.add(19, "<< /Type /Annot /Subtype /Widget /Parent 18 0 R /P 3 0 R /Rect [240 340 380 370] /AP << /N 27 0 R >> >>");
    b.add(25, "<< /Type /Annot /Subtype /Widget /Parent 18 0 R /P 4 0 R /Rect [240 340 380 370] /AP << /N 27 0 R >> >>");
    b.add(26, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (pin) /Ff 8192 /DA (/Helv 12 Tf 0 g) /P 3 0 R"
              " /Rect [240 300 380 330] /AP << /N 27 0 R >> >>");
    b.add(20, appearance("old", 200, 30));
    b.add(21, appearance("other", 200, 30));
    b.add(22, appearance("", 200, 30));
    b.add(23, appearance("s3cret", 200, 30));
    b.add(27, appearance("", 140, 30));
    b.add(24, pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 200 60]", "0 0 1 rg 0 0 200 60 re f"));
    b.add(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    return b.build();
}

class JXFolivoAnnotationWidgetTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_document = std::make_unique<JXFolivoDocument>();
        ASSERT_TRUE(m_document->readFromData(formFixture(), JXFolivoDocument::pdfTypeName()));
        // The document view's part: a posted value goes to every field of its name.
        m_relay = KVNotificationCenter::defaultCenter().observe(
            JXFolivoImprint::fieldChange(), m_document.get(), [this](const KVNotification &note) {
                ++m_posted;
                const QString name = note.userInfo.value(QStringLiteral("fieldName")).toString();
                if (!name.isEmpty())
                    m_document->setFieldName(name, note.userInfo.value(QStringLiteral("value")));
            });
    }

    std::vector<std::shared_ptr<JXFolivoAnnotationWidgetText>> fields(const QString &name) const
    {
        std::vector<std::shared_ptr<JXFolivoAnnotationWidgetText>> found;
        for (const auto &imprint : m_document->widgetsNamed(name))
            if (auto field = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(imprint))
                found.push_back(field);
        return found;
    }
    std::shared_ptr<JXFolivoAnnotationWidgetText> field(const QString &name) const
    {
        auto all = fields(name);
        return all.empty() ? nullptr : all.front();
    }

    // What editing does: the text changes in place, and the end of editing commits it.
    static void type(JXFolivoAnnotationWidgetText &field, const QString &string)
    {
        QTextCursor cursor(&field.textStorage());
        cursor.select(QTextCursor::Document);
        cursor.insertText(string);
        field.rerenderImprint();
    }

    QString save()
    {
        const QString path = m_dir.filePath(QStringLiteral("saved%1.pdf").arg(++m_saves));
        QString error;
        EXPECT_TRUE(m_document->writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        return path;
    }

    static QJsonArray probedFields(const QString &path)
    {
        const ToolResult run = runTool(FOLIVO_KVPROBE, {QStringLiteral("fields"), path});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return QJsonDocument::fromJson(run.out).object().value(QStringLiteral("fields")).toArray();
    }

    static QJsonObject probed(const QJsonArray &fields, const QString &name, int page)
    {
        for (const QJsonValue &each : fields) {
            const QJsonObject field = each.toObject();
            if (field.value(QStringLiteral("fullname")).toString() == name
                && field.value(QStringLiteral("pageposfrom1")).toInt() == page)
                return field;
        }
        return {};
    }

    QTemporaryDir m_dir;
    std::unique_ptr<JXFolivoDocument> m_document;
    KVObservation m_relay;
    int m_posted = 0;
    int m_saves = 0;
};

// The field's box drawn alone at twice its size on white.
int inkedPixels(const QImage &image)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qGray(image.pixel(x, y)) < 128;
    return inked;
}

// Page `page` (from 1) of `pdf` as the peer draws it at `dpi`, written as `stem`.png into
// `dir`; a null image, with the tool's complaint reported, when it does not draw.
QImage drawnByPeer(const QString &pdf, const QTemporaryDir &dir, const QString &stem, int dpi, int page = 1)
{
    const QString number = QString::number(page);
    const ToolResult run = runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                                                number, QStringLiteral("-l"), number, QStringLiteral("-png"),
                                                                QStringLiteral("-singlefile"), pdf, dir.filePath(stem)});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QImage(dir.filePath(stem + QStringLiteral(".png"))).convertToFormat(QImage::Format_RGB32);
}

// The ink (darker than mid grey) inside `area` of `image`: its bounding box, and the runs of
// inked columns it falls into.
struct Ink {
    QRect box;
    int runs = 0;
};

Ink inkIn(const QImage &image, QRect area = QRect())
{
    area = area.isNull() ? image.rect() : area & image.rect();
    Ink ink;
    bool inRun = false;
    for (int x = area.left(); x <= area.right(); ++x) {
        bool inked = false;
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (qGray(image.pixel(x, y)) < 128) {
                inked = true;
                ink.box |= QRect(x, y, 1, 1);
            }
        ink.runs += inked && !inRun;
        inRun = inked;
    }
    return ink;
}

// `count` bullets of 12-point text drawn at two pixels a point: as many separate marks, none
// half an em high. Letters are taller (the digits and ascenders of these fixtures' values
// reach past 8 points) and some touch.
void expectBullets(const Ink &ink, qsizetype count)
{
    EXPECT_EQ(ink.runs, int(count));
    EXPECT_GT(ink.box.height(), 2);
    EXPECT_LE(ink.box.height(), 12) << "letters, not bullets";
}

// The objects of the field `name` in `pdf` as qpdf shows them: the widget's dictionary and its
// normal appearance's dictionary and raw data, object numbers (which a save renumbers) left out.
QByteArray fieldObjects(const QString &pdf, const QString &name)
{
    const ToolResult json =
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), pdf});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    QString object;
    for (const QJsonValue &each : QJsonDocument::fromJson(json.out)
                                      .object()
                                      .value(QStringLiteral("acroform"))
                                      .toObject()
                                      .value(QStringLiteral("fields"))
                                      .toArray())
        if (each.toObject().value(QStringLiteral("fullname")).toString() == name)
            object = each.toObject().value(QStringLiteral("object")).toString();
    if (object.isEmpty())
        return {};
    const auto show = [&pdf](const QString &number, bool raw) {
        QStringList arguments{QStringLiteral("--show-object=") + number, pdf};
        if (raw)
            arguments.prepend(QStringLiteral("--raw-stream-data"));
        return runTool(QStringLiteral("qpdf"), arguments).out;
    };
    const QByteArray widget = show(object.section(QLatin1Char(' '), 0, 0), false);
    const QRegularExpressionMatch normal =
        QRegularExpression(QStringLiteral("/AP << /N (\\d+) 0 R")).match(QString::fromLatin1(widget));
    if (!normal.hasMatch())
        return {};
    const QString all =
        QString::fromLatin1(widget + '\n' + show(normal.captured(1), false) + '\n' + show(normal.captured(1), true));
    return QString(all).replace(QRegularExpression(QStringLiteral("\\d+ \\d+ R")), QStringLiteral("R")).toLatin1();
}

} // namespace

TEST_F(JXFolivoAnnotationWidgetTextTest, TextWidgetsBecomeFieldsAndASignatureADisplayOnlyStandIn)
{
    EXPECT_EQ(fields(QStringLiteral("a")).size(), 3u);
    auto shortField = field(QStringLiteral("short"));
    ASSERT_TRUE(shortField);
    EXPECT_EQ(shortField->maxLength(), 5u);
    EXPECT_FALSE(shortField->updated());
    EXPECT_EQ(field(QStringLiteral("a"))->textStorage().toPlainText(), QStringLiteral("old"));
    EXPECT_TRUE(field(QStringLiteral("notes"))->multiline());
    EXPECT_TRUE(field(QStringLiteral("pw"))->password());

    std::shared_ptr<JXFolivoImprint> signature;
    for (const auto &imprint : m_document->pages()[0]->imprints())
        if (imprint->className() == QLatin1String("JXFolivoSignatureStandIn"))
            signature = imprint;
    ASSERT_TRUE(signature);
    EXPECT_TRUE(signature->locked());
    const QImage image = drawnInBounds(*signature);
    const QRgb middle = image.pixel(image.width() / 2, image.height() / 2);
    EXPECT_LT(qRed(middle), 40);
    EXPECT_GT(qBlue(middle), 200);

    // A stored dictionary that names a text field makes one, even without its widget.
    auto record = KVPDFImprint::imprintWithData(QByteArray(), QPointF());
    record->setDictionary(
        {{QStringLiteral("widgetText"), QStringLiteral("widgetText")}, {QStringLiteral("textData"), QByteArray()}});
    EXPECT_EQ(JXFolivoImprint::imprintWith(record, nullptr)->className(), QStringLiteral("JXFolivoAnnotationWidgetText"));
}

TEST_F(JXFolivoAnnotationWidgetTextTest, TypingIntoOneFieldFillsItsNamesakesAndTheSavedFileKeepsIt)
{
    auto fieldsA = fields(QStringLiteral("a"));
    ASSERT_EQ(fieldsA.size(), 3u);
    type(*fieldsA[0], QStringLiteral("x y"));
    for (const auto &each : fields(QStringLiteral("a"))) {
        EXPECT_EQ(each->textStorage().toPlainText(), QStringLiteral("x y"));
        EXPECT_TRUE(each->updated());
    }
    // One notification reaches every namesake; they take the value without posting again.
    EXPECT_EQ(m_posted, 1);
    EXPECT_FALSE(field(QStringLiteral("short"))->updated());

    const QJsonArray saved = probedFields(save());
    EXPECT_EQ(probed(saved, QStringLiteral("a"), 1).value(QStringLiteral("value")).toString(), QStringLiteral("u:x y"));
    EXPECT_EQ(probed(saved, QStringLiteral("a"), 2).value(QStringLiteral("value")).toString(), QStringLiteral("u:x y"));
    int named = 0;
    for (const QJsonValue &each : saved)
        named += each.toObject().value(QStringLiteral("fullname")).toString() == QLatin1String("a");
    EXPECT_EQ(named, 3);
    EXPECT_EQ(probed(saved, QStringLiteral("pw"), 1).value(QStringLiteral("value")).toString(), QStringLiteral("u:s3cret"));
}

// A search's replacement inside a field: its namesakes take the value, a change the field refuses
// leaves it as it was, and one undo gives every namesake the old value back.
TEST_F(JXFolivoAnnotationWidgetTextTest, ReplacedCharactersCommitToTheNamesakesAndUndo)
{
    KVUndoManager &undo = m_document->undoManager();
    undo.setGroupsByEvent(false);
    auto fieldsA = fields(QStringLiteral("a"));
    ASSERT_EQ(fieldsA.size(), 3u);
    const QString before = fieldsA[0]->textStorage().toPlainText();
    ASSERT_FALSE(before.isEmpty());
    const QString after = u'b' + before.mid(1);
    undo.beginUndoGrouping();
    ASSERT_TRUE(fieldsA[0]->replaceCharacters(0, 1, QStringLiteral("b")));
    undo.endUndoGrouping();
    for (const auto &each : fields(QStringLiteral("a")))
        EXPECT_EQ(each->textStorage().toPlainText(), after);
    EXPECT_EQ(fieldsA[0]->valueOrNil().toString(), after);
    EXPECT_TRUE(m_document->isDocumentEdited());

    auto shortField = field(QStringLiteral("short"));
    QTextCursor(&shortField->textStorage()).insertText(QStringLiteral("abcd"));
    const struct {
        const char *name;
        int location, length;
        const char *replacement;
    } refused[] = {
        {"past MaxLen", 0, 1, "xyz"},
        {"a line break in a single line", 0, 1, "x\ny"},
        {"a range past the text", 3, 2, "x"},
        {"a negative place", -1, 1, "x"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(shortField->replaceCharacters(r.location, r.length, QString::fromLatin1(r.replacement)));
        EXPECT_EQ(shortField->textStorage().toPlainText(), QStringLiteral("abcd"));
    }
    undo.undo();
    for (const auto &each : fields(QStringLiteral("a")))
        EXPECT_EQ(each->textStorage().toPlainText(), before);
    EXPECT_FALSE(undo.canUndo());
}

// Widgets of one field that are drawn alike share their rendering; these are not alike. Field
// "f" has a kid on page 1 and one on page 2 in the same box, and three namesakes on page 3: one
// in the same box quadded right, one half as wide and centred, one in a 20-point font. A look
// shared with the first kid would put their text at its left, squeezed or small.
TEST(JXFolivoAnnotationWidgetTextNamesakes, EachWidgetShowsTheValueInItsOwnBoxQuaddingAndFont)
{
    KVPDFServices::Installer services{imagerServices()};
    PdfBuilder b = PdfBuilder::withPages(3, "/MediaBox [0 0 400 400]");
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 13 0 R 14 0 R 15 0 R]"
             " /DR << /Font << /Helv 40 0 R >> >> /DA (/Helv 12 Tf 0 g) >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [11 0 R] >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [12 0 R] >>");
    b.add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [13 0 R 14 0 R 15 0 R] >>");
    b.add(10, "<< /FT /Tx /T (f) /V (old) /DA (/Helv 12 Tf 0 g) /Kids [11 0 R 12 0 R] >>");
    b.add(11, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /P 3 0 R /Rect [20 340 220 370] >>");
    b.add(12, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /P 4 0 R /Rect [20 340 220 370] >>");
    b.add(13, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Q 2 /DA (/Helv 12 Tf 0 g) /P 5 0 R"
              " /Rect [20 340 220 370] >>");
    b.add(14, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Q 1 /DA (/Helv 12 Tf 0 g) /P 5 0 R"
              " /Rect [20 280 120 310] >>");
    b.add(15, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /DA (/Helv 20 Tf 0 g) /P 5 0 R"
              " /Rect [20 200 220 240] >>");
    b.add(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(b.build(), JXFolivoDocument::pdfTypeName()));
    KVObservation relay = KVNotificationCenter::defaultCenter().observe(
        JXFolivoImprint::fieldChange(), &document, [&](const KVNotification &note) {
            document.setFieldName(note.userInfo.value(QStringLiteral("fieldName")).toString(),
                                  note.userInfo.value(QStringLiteral("value")));
        });
    std::vector<std::shared_ptr<JXFolivoAnnotationWidgetText>> fields;
    for (const auto &imprint : document.widgetsNamed(QStringLiteral("f")))
        fields.push_back(std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(imprint));
    ASSERT_EQ(fields.size(), 5u);
    const auto byHeight = [&](double top) {
        for (const auto &each : fields)
            if (each && std::abs(each->bounds().top() - top) < 0.5 && each->page() == document.pages()[2].get())
                return each;
        return std::shared_ptr<JXFolivoAnnotationWidgetText>();
    };
    const auto first = fields.front();
    const auto right = byHeight(340), narrow = byHeight(280), large = byHeight(200);
    ASSERT_TRUE(first && right && narrow && large);
    QTextCursor cursor(&first->textStorage());
    cursor.select(QTextCursor::Document);
    cursor.insertText(QStringLiteral("x y"));
    first->rerenderImprint();

    // On the screen, at two pixels a point, each box drawn alone from its left edge.
    const Ink left = inkIn(drawnInBounds(*first));
    ASSERT_GT(left.box.width(), 10);
    for (const auto &each : fields) {
        EXPECT_EQ(each->textStorage().toPlainText(), QStringLiteral("x y"));
        EXPECT_TRUE(each->updated());
    }
    EXPECT_EQ(drawnInBounds(*fields[1]), drawnInBounds(*first)) << "the kids are alike";
    const Ink quaddedRight = inkIn(drawnInBounds(*right));
    EXPECT_GT(quaddedRight.box.left(), 300) << "right-quadded text drawn at the left";
    EXPECT_NEAR(quaddedRight.box.width(), left.box.width(), 2);
    const Ink centred = inkIn(drawnInBounds(*narrow));
    EXPECT_NEAR(centred.box.center().x(), 100, 6) << "a half-width box drew another box's look";
    EXPECT_NEAR(centred.box.width(), left.box.width(), 2) << "text squeezed into the narrow box";
    const Ink bigger = inkIn(drawnInBounds(*large));
    EXPECT_GT(bigger.box.width(), left.box.width() * 3 / 2) << "20-point text drawn at 12 points";

    // The saved file carries each widget's own appearance, as the peer draws it at 144 dpi.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("saved.pdf"));
    QString error;
    ASSERT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    const QImage page1 = drawnByPeer(path, dir, QStringLiteral("p1"), 144, 1);
    EXPECT_EQ(drawnByPeer(path, dir, QStringLiteral("p2"), 144, 2), page1);
    const QImage page3 = drawnByPeer(path, dir, QStringLiteral("p3"), 144, 3);
    // Rows of each box on the page, at two pixels a point from the top (400 points high).
    const auto row = [](double bottom, double top) { return QRect(0, int((400 - top) * 2), 800, int((top - bottom) * 2)); };
    const Ink savedLeft = inkIn(page1, row(340, 370));
    const Ink savedRight = inkIn(page3, row(340, 370));
    const Ink savedCentred = inkIn(page3, row(280, 310));
    const Ink savedLarge = inkIn(page3, row(200, 240));
    EXPECT_LT(savedLeft.box.left(), 60);
    EXPECT_GT(savedRight.box.left(), 340);
    EXPECT_NEAR(savedCentred.box.center().x(), 140, 6);
    EXPECT_NEAR(savedCentred.box.width(), savedLeft.box.width(), 3);
    EXPECT_GT(savedLarge.box.width(), savedLeft.box.width() * 3 / 2);
}

TEST_F(JXFolivoAnnotationWidgetTextTest, UneditedFieldsSaveTheirAppearancesAsRead)
{
    // Drawing prepares every imprint as the view does; nothing of it may reach the widgets.
    for (const auto &page : m_document->pages())
        for (const auto &imprint : page->imprints()) {
            imprint->prepareForDrawing(nullptr, 0);
            drawnInBounds(*imprint);
        }
    const QString path = save();
    const ToolResult qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), path, QStringLiteral("-")});
    ASSERT_EQ(qdf.exitCode, 0) << qdf.err.toStdString();
    EXPECT_TRUE(qdf.out.contains("(old) Tj"));
    EXPECT_TRUE(qdf.out.contains("(other) Tj"));
    EXPECT_TRUE(qdf.out.simplified().contains("/Rect [ 20 340 220 370 ]"));
}

TEST_F(JXFolivoAnnotationWidgetTextTest, APasswordShowsBulletsAndIsNeverSaved)
{
    auto pw = field(QStringLiteral("pw"));
    ASSERT_TRUE(pw);
    // Read with V and a clear appearance: it shows bullets, not the stored letters.
    const QImage asRead = drawnInBounds(*pw);
    EXPECT_GT(inkedPixels(asRead), 0);
    QImage stored(asRead.size(), QImage::Format_ARGB32_Premultiplied);
    stored.fill(Qt::white);
    {
        QPainter painter(&stored);
        painter.scale(2, -2);
        painter.translate(-pw->bounds().left(), -pw->bounds().bottom());
        struct Peek : JXFolivoImprint {
            using JXFolivoImprint::drawStoredAppearance;
        };
        Peek::drawStoredAppearance(painter, pw->pdfImprint(), pw->bounds());
    }
    EXPECT_NE(asRead, stored);
    expectBullets(inkIn(asRead), 6);

    // Saved untouched, after the view prepared and drew it, the field keeps V and the stored
    // appearance byte for byte.
    for (const auto &page : m_document->pages())
        for (const auto &imprint : page->imprints()) {
            imprint->prepareForDrawing(nullptr, 0);
            drawnInBounds(*imprint);
        }
    const QString fixture = m_dir.filePath(QStringLiteral("fixture.pdf"));
    {
        QFile out(fixture);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(formFixture());
    }
    const QByteArray asStored = fieldObjects(fixture, QStringLiteral("pw"));
    ASSERT_TRUE(asStored.contains("/V (s3cret)") && asStored.contains("(s3cret) Tj")) << asStored.toStdString();
    EXPECT_EQ(fieldObjects(save(), QStringLiteral("pw")), asStored);
    pw = field(QStringLiteral("pw"));
    ASSERT_TRUE(pw);

    type(*pw, QStringLiteral("hunter2"));
    EXPECT_EQ(pw->textStorage().toPlainText(), QStringLiteral("hunter2"));
    EXPECT_FALSE(pw->widget()->value());
    EXPECT_EQ(pw->valueOrNil().toString(), QStringLiteral("hunter2"));
    const QString path = save();
    EXPECT_TRUE(probed(probedFields(path), QStringLiteral("pw"), 1).value(QStringLiteral("value")).isNull());
    const ToolResult qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), path, QStringLiteral("-")});
    ASSERT_EQ(qdf.exitCode, 0);
    EXPECT_FALSE(qdf.out.contains("hunter2"));
    EXPECT_FALSE(qdf.out.contains("s3cret"));

    // The save read the file back into new fields: the form still holds what was typed, and a
    // second save still writes none of it.
    auto again = field(QStringLiteral("pw"));
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), pw.get());
    EXPECT_EQ(again->valueOrNil().toString(), QStringLiteral("hunter2"));
    EXPECT_EQ(again->valueFromScript().toString(), QStringLiteral("hunter2"));
    const QString second = save();
    const ToolResult qdf2 = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), second, QStringLiteral("-")});
    EXPECT_FALSE(qdf2.out.contains("hunter2"));
    EXPECT_EQ(field(QStringLiteral("pw"))->valueOrNil().toString(), QStringLiteral("hunter2"));
    // Reading the file again (a revert) forgets it.
    ASSERT_TRUE(m_document->readFromFile(second, JXFolivoDocument::pdfTypeName()));
    EXPECT_FALSE(field(QStringLiteral("pw"))->valueOrNil().isValid());
}

// A password typed into one widget reaches every widget of its name, a kid of the same field or
// a field of its own: each shows one bullet per character on screen and in the appearance the
// saved file gives another reader, and no V is saved. A password read with V and a clear
// appearance (the first row) loses both once typed into.
TEST_F(JXFolivoAnnotationWidgetTextTest, APasswordTypedIntoOneWidgetIsBulletsInEveryNamesakeAndNeverSaved)
{
    // Drawn on screen from the rendering the commit made, as the view draws it.
    KVPDFServices::Installer services{imagerServices()};
    struct Row {
        const char *name;
        const char *field;
        int page;     // from 1
        QPointF into; // a page point inside the widget typed into
        const char *typed;
    };
    const Row rows[] = {
        {"a password alone", "pw", 1, {30, 160}, "hunter2"},
        // Typed texts that no hex ID, offset or date in the saved file can hold by chance.
        {"a kid on page 1", "pin", 1, {250, 360}, "qxz"},
        {"a kid on page 2", "pin", 2, {250, 360}, "letmein"},
        {"a field of its own", "pin", 1, {250, 320}, "wqxz"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.field);
        const QString typed = QString::fromLatin1(row.typed);
        JXFolivoPage *page = m_document->pages()[size_t(row.page - 1)].get();
        const auto all = fields(name);
        ASSERT_EQ(all.size(), name == QLatin1String("pin") ? 3u : 1u);
        const auto into = std::find_if(all.begin(), all.end(), [&](const auto &f) {
            return f->page() == page && f->bounds().normalized().contains(row.into);
        });
        ASSERT_NE(into, all.end());
        type(**into, typed);

        struct Shown {
            int page;
            QRectF box;
            Ink ink;
        };
        std::vector<Shown> shown;
        for (const auto &each : fields(name)) {
            EXPECT_EQ(each->textStorage().toPlainText(), typed);
            EXPECT_FALSE(each->widget()->value());
            const Ink ink = inkIn(drawnInBounds(*each));
            expectBullets(ink, typed.size());
            const auto &pages = m_document->pages();
            const auto at = std::find_if(pages.begin(), pages.end(), [&](const auto &p) { return p.get() == each->page(); });
            shown.push_back({int(at - pages.begin()) + 1, each->bounds().normalized(), ink});
        }

        const QString path = save();
        size_t probed = 0;
        for (const QJsonValue &each : probedFields(path)) {
            if (each.toObject().value(QStringLiteral("fullname")).toString() == name) {
                ++probed;
                EXPECT_TRUE(each.toObject().value(QStringLiteral("value")).isNull());
            }
        }
        EXPECT_GT(probed, 0u);
        const ToolResult qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), path, QStringLiteral("-")});
        ASSERT_EQ(qdf.exitCode, 0) << qdf.err.toStdString();
        EXPECT_FALSE(qdf.out.contains(row.typed));
        // Drawn by the peer at two pixels a point, each widget shows the bullets the screen
        // showed, in the same place.
        for (const Shown &each : shown) {
            const QImage peer = drawnByPeer(path, m_dir, QStringLiteral("peer"), 144, each.page);
            ASSERT_EQ(peer.width(), 800);
            const QPoint origin(int(std::lround(each.box.left() * 2)), int(std::lround((400 - each.box.bottom()) * 2)));
            const QRect area(origin, QSize(int(each.box.width() * 2), int(each.box.height() * 2)));
            const Ink ink = inkIn(peer, area.adjusted(1, 1, -1, -1));
            expectBullets(ink, typed.size());
            const QRect screen = each.ink.box.translated(origin);
            EXPECT_LE((ink.box.topLeft() - screen.topLeft()).manhattanLength(), 4);
            EXPECT_LE((ink.box.bottomRight() - screen.bottomRight()).manhattanLength(), 4);
        }
    }
}

TEST_F(JXFolivoAnnotationWidgetTextTest, TypingChecksMaxLengthAndLineBreaks)
{
    auto shortField = field(QStringLiteral("short"));
    auto notes = field(QStringLiteral("notes"));
    ASSERT_TRUE(shortField && notes);
    QTextCursor(&shortField->textStorage()).insertText(QStringLiteral("abcd"));
    struct Case {
        const char *name;
        JXFolivoAnnotationWidgetText *field;
        int location, length;
        QString replacement;
        bool allowed;
    };
    const Case cases[] = {
        {"the fifth character", shortField.get(), 4, 0, QStringLiteral("e"), true},
        {"a sixth", shortField.get(), 4, 0, QStringLiteral("ef"), false},
        {"two selected, three typed", shortField.get(), 1, 2, QStringLiteral("xyz"), true},
        {"two selected, four typed", shortField.get(), 1, 2, QStringLiteral("wxyz"), false},
        {"a pasted line feed, single line", shortField.get(), 0, 0, QStringLiteral("\n"), false},
        {"a carriage return, single line", shortField.get(), 0, 4, QStringLiteral("a\rb"), false},
        {"a line feed, multi-line", notes.get(), 0, 0, QStringLiteral("one\ntwo"), true},
        {"a deletion past MaxLen's reach", shortField.get(), 0, 4, QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.field->shouldChangeText(c.location, c.length, c.replacement), c.allowed);
    }
}

TEST_F(JXFolivoAnnotationWidgetTextTest, AnAutoSizedFieldShrinksByQuarterPointsToFourThenRefusesAndGrowsBack)
{
    auto record =
        KVPDFAnnotationWidgetText::imprintWithData(QByteArray(), QPointF(20, 20), m_document->pages()[1]->pdfPage().get());
    record->setSize(QSizeF(60, 20));
    record->setSizeToFit(true);
    auto fitted = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(
        JXFolivoImprint::imprintWith(record, m_document->pages()[1].get()));
    ASSERT_TRUE(fitted);
    ASSERT_TRUE(fitted->sizeToFit());
    const double ceiling = KVFolivoDefaultFont().size;
    EXPECT_TRUE(fitted->shouldChangeText(0, 0, QStringLiteral("ab")));
    EXPECT_DOUBLE_EQ(fitted->fontSize(), ceiling);
    const QString longer = QStringLiteral("abcdefghijklmnop");
    EXPECT_TRUE(fitted->shouldChangeText(0, 0, longer));
    const double shrunk = fitted->fontSize();
    EXPECT_LT(shrunk, ceiling);
    EXPECT_GE(shrunk, 4.0);
    EXPECT_DOUBLE_EQ(std::fmod(shrunk * 4, 1.0), 0.0);
    QTextCursor(&fitted->textStorage()).insertText(longer);
    // Far too long for 4 points in 60: refused, the size stays.
    EXPECT_FALSE(fitted->shouldChangeText(int(longer.size()), 0, QString(60, QLatin1Char('m'))));
    EXPECT_DOUBLE_EQ(fitted->fontSize(), shrunk);
    // Deleting most of it grows the font back, never past the default size.
    EXPECT_TRUE(fitted->shouldChangeText(2, int(longer.size()) - 2, QString()));
    EXPECT_DOUBLE_EQ(fitted->fontSize(), ceiling);

    // A value too long even at 4 points (read from a file, set by a script) can still be
    // shortened a character at a time, at the smallest size.
    QTextCursor all(&fitted->textStorage());
    all.select(QTextCursor::Document);
    const QString tooLong(200, QLatin1Char('m'));
    all.insertText(tooLong);
    EXPECT_TRUE(fitted->shouldChangeText(int(tooLong.size()) - 1, 1, QString()));
    EXPECT_DOUBLE_EQ(fitted->fontSize(), 4.0);
    EXPECT_FALSE(fitted->shouldChangeText(0, 0, QStringLiteral("m")));
}

TEST_F(JXFolivoAnnotationWidgetTextTest, SettersWithoutWidgetKeepTheLatestValueAndApplyItOnAttach)
{
    auto pending = std::make_shared<JXFolivoAnnotationWidgetText>();
    pending->setMaxLength(3);
    pending->setMaxLength(7);
    pending->setFieldName(QStringLiteral("later"));
    pending->setRequired(true);
    pending->setMultiline(true);
    EXPECT_EQ(pending->fieldName(), QStringLiteral("later"));
    auto widget = std::make_shared<KVPDFAnnotationWidgetText>();
    pending->attachWidget(widget);
    EXPECT_EQ(widget->maxLength(), 7u);
    EXPECT_EQ(widget->fieldName(), QStringLiteral("later"));
    EXPECT_TRUE(widget->required());
    EXPECT_TRUE(widget->multiline());
}

TEST_F(JXFolivoAnnotationWidgetTextTest, NewFieldsTakeTheLowestFreeNameAndSaveTheirText)
{
    JXFolivoPage *page = m_document->pages()[1].get();
    EXPECT_EQ(JXFolivoAnnotationWidgetText::generateName(QStringLiteral("a"), page), QStringLiteral("a1"));
    QTextDocument typed;
    typed.setPlainText(QStringLiteral("hello"));
    auto first = JXFolivoAnnotationWidgetText::imprintWithTextStorage(typed, page);
    EXPECT_EQ(first->fieldName(), QStringLiteral("TextField1"));
    page->insertImprint(first, page->imprints().size());
    auto second = JXFolivoAnnotationWidgetText::imprintWithTextStorage(typed, page);
    EXPECT_EQ(second->fieldName(), QStringLiteral("TextField2"));
    EXPECT_EQ(first->valueOrNil().toString(), QStringLiteral("hello"));
}

TEST(JXFolivoAnnotationWidgetTextTables, QuaddingAndCSV)
{
    const int alignments[][2] = {{0, 0}, {1, 2}, {2, 1}, {3, 0}, {-1, 0}};
    for (const auto &row : alignments)
        EXPECT_EQ(JXFolivoAnnotationWidgetText::translateJustificationToAlignment(row[0]), row[1]) << row[0];
    const int back[][2] = {{0, 0}, {1, 2}, {2, 1}, {4, 0}};
    for (const auto &row : back)
        EXPECT_EQ(JXFolivoAnnotationWidgetText::translateAlignmentToJustification(row[0]), row[1]) << row[0];

    struct Csv {
        const char *value;
        const char *cell;
    };
    const Csv csv[] = {{nullptr, "\"\""}, {"plain", "\"plain\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"a,b", "\"a,b\""}};
    for (const Csv &c : csv) {
        auto widget = std::make_shared<KVPDFAnnotationWidgetText>();
        if (c.value)
            widget->setValue(KVPDFObjectString::stringWithString(QString::fromUtf8(c.value)));
        JXFolivoAnnotationWidgetText field;
        field.initWith(widget, nullptr);
        EXPECT_EQ(field.csvValueFromScript(), QString::fromUtf8(c.cell)) << (c.value ? c.value : "(none)");
    }
}

// Corpus forms, read and drawn through their field imprints, against the peer rasteriser at
// 72 dpi: the share of pixels whose colour differs by more than a quarter in some channel.
TEST(JXFolivoAnnotationWidgetTextCorpus, FormsDrawTheirAppearancesAsThePeerDoes)
{
    const char *files[] = {"pdfjs/annotation-tx.pdf",         "pdfjs/annotation-tx2.pdf",
                           "pdfjs/annotation-tx3.pdf",        "pdfjs/annotation-text-widget.pdf",
                           "pdfjs/form_two_pages.pdf",        "qpdf/form-fields-and-annotations.pdf",
                           "qpdf/form-filled-by-acrobat.pdf", "qpdf/form-no-need-appearances.pdf"};
    KVPDFServices::Installer services{imagerServices()};
    QTemporaryDir dir;
    for (const char *file : files) {
        SCOPED_TRACE(file);
        const QString path = QDir(corpusDir()).filePath(QString::fromLatin1(file));
        if (!QFile::exists(path))
            GTEST_SKIP() << "no corpus";
        JXFolivoDocument document;
        QFile input(path);
        ASSERT_TRUE(input.open(QIODevice::ReadOnly));
        ASSERT_TRUE(document.readFromData(input.readAll(), JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document.pages()[0];
        const QSizeF size = page.bounds().size();
        const QImage reference = drawnByPeer(path, dir, QStringLiteral("peer"), 72);
        ASSERT_FALSE(reference.isNull());
        QImage ours(reference.size(), QImage::Format_RGB32);
        ours.fill(Qt::white);
        {
            QPainter painter(&ours);
            painter.setTransform(QTransform::fromScale(reference.width() / size.width(), -reference.height() / size.height())
                                 * QTransform::fromTranslate(0, reference.height()));
            const QRectF all(QPointF(0, 0), size);
            page.drawIn(painter, false, 1.0f, &all);
        }
        qint64 differing = 0;
        for (int y = 0; y < reference.height(); ++y)
            for (int x = 0; x < reference.width(); ++x) {
                const QRgb a = reference.pixel(x, y), b = ours.pixel(x, y);
                differing +=
                    std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 64;
            }
        const double share = double(differing) / double(reference.width() * reference.height());
        std::printf("%s: %.3f %% of pixels differ\n", file, share * 100);
        EXPECT_LT(share, 0.01);
    }
}

namespace {

// One page: a field with a red dashed border 2 points wide, an empty field with a blue solid
// border, and an auto-sized single-line field 100 points wide.
QByteArray borderedFixture()
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 400 400]");
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R 12 0 R]"
             " /DR << /Font << /Helv 40 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [10 0 R 11 0 R 12 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (dashed) /V (x) /DA (/Helv 12 Tf 0 g) /P 3 0 R"
              " /Rect [20 340 220 370] /BS << /W 2 /S /D /D [3 3] >> /MK << /BC [1 0 0] >> >>");
    b.add(11, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (empty) /DA (/Helv 12 Tf 0 g) /P 3 0 R"
              " /Rect [20 300 220 330] /MK << /BC [0 0 1] >> >>");
    b.add(12, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (fit) /DA (/Helv 0 Tf 0 g) /P 3 0 R /Rect [20 260 120 280] >>");
    b.add(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    return b.build();
}

std::shared_ptr<JXFolivoAnnotationWidgetText> namedField(JXFolivoDocument &document, const QString &name)
{
    for (const auto &imprint : document.widgetsNamed(name))
        if (auto field = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(imprint))
            return field;
    return nullptr;
}

bool isColour(QRgb pixel, int r, int g, int b)
{
    return std::abs(qRed(pixel) - r) < 60 && std::abs(qGreen(pixel) - g) < 60 && std::abs(qBlue(pixel) - b) < 60;
}

// Runs of a colour along row `y` from `x0` to `x1`.
int colourRuns(const QImage &image, int y, int x0, int x1, int r, int g, int b)
{
    int runs = 0;
    bool in = false;
    for (int x = x0; x < x1; ++x) {
        const bool hit = isColour(image.pixel(x, y), r, g, b);
        runs += hit && !in;
        in = hit;
    }
    return runs;
}

} // namespace

// The border shows wherever the field is drawn once edited: in the view, and in the appearance
// the saved file gives another reader. An empty field keeps its border too.
TEST(JXFolivoAnnotationWidgetTextBorder, AnEditedFieldDrawsItsBorderOnScreenAndInTheSavedAppearance)
{
    KVPDFServices::Installer services{imagerServices()};
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(borderedFixture(), JXFolivoDocument::pdfTypeName()));
    auto dashed = namedField(document, QStringLiteral("dashed"));
    auto empty = namedField(document, QStringLiteral("empty"));
    ASSERT_TRUE(dashed && empty);
    dashed->setValueFromScript(QStringLiteral("Hello"));
    QTextCursor(&empty->textStorage()).insertText(QStringLiteral("gone"));
    empty->setValueFromScript(QString());
    ASSERT_TRUE(dashed->updated() && empty->updated());

    // Twice the size: the 2-point border is 4 pixels.
    const QImage dashedImage = drawnInBounds(*dashed);
    EXPECT_GE(colourRuns(dashedImage, 1, 8, dashedImage.width() - 8, 255, 0, 0), 10);
    EXPECT_GT(inkedPixels(dashedImage), 0);
    const QImage emptyImage = drawnInBounds(*empty);
    EXPECT_EQ(colourRuns(emptyImage, 0, 4, emptyImage.width() - 4, 0, 0, 255), 1);
    EXPECT_TRUE(isColour(emptyImage.pixel(0, emptyImage.height() / 2), 0, 0, 255));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bordered.pdf"));
    QString error;
    ASSERT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    const QImage page = drawnByPeer(path, dir, QStringLiteral("peer"), 144);
    ASSERT_EQ(page.width(), 800);
    // The dashed field's top edge (page y 370, 2 pixels down into the border) and the empty
    // field's (y 330), from x 20 to 220.
    EXPECT_GE(colourRuns(page, (400 - 370) * 2 + 1, 48, 432, 255, 0, 0), 10);
    EXPECT_EQ(colourRuns(page, (400 - 330) * 2, 44, 436, 0, 0, 255), 1);
}

// A beveled or inset border over a background colour: the saved appearance keeps the lit and
// shaded bands in their own shades, on screen as in the file another reader draws, and the
// background takes MK BG. A border without bands gives the background colour to every fill.
TEST(JXFolivoAnnotationWidgetTextBorder, BeveledAndInsetBandsKeepTheirShadesOverABackground)
{
    struct Row {
        const char *style;
        QRgb lit;   // the upper left band
        QRgb shade; // the lower right band
    };
    const QRgb background = qRgb(51, 153, 102);
    const Row rows[] = {
        {"B", qRgb(255, 255, 255), qRgb(26, 77, 51)}, // the shade is the background at half
        {"I", qRgb(128, 128, 128), qRgb(191, 191, 191)},
        {"S", background, background}, // no bands: the background reaches the stroke
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.style);
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 400 400]");
        b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R]"
                 " /DR << /Font << /Helv 40 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>");
        b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [10 0 R] >>");
        b.add(10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (banded) /V (x) /DA (/Helv 12 Tf 0 g) /P 3 0 R"
                  " /Rect [20 340 220 380] /BS << /W 4 /S /"
                      + QByteArray(row.style) + " >> /MK << /BC [0 0 0] /BG [0.2 0.6 0.4] >> >>");
        b.add(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        KVPDFServices::Installer services{imagerServices()};
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromData(b.build(), JXFolivoDocument::pdfTypeName()));
        auto field = namedField(document, QStringLiteral("banded"));
        ASSERT_TRUE(field);
        field->setValueFromScript(QStringLiteral("Hi"));
        ASSERT_TRUE(field->updated());

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("banded.pdf"));
        QString error;
        ASSERT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        const QImage page = drawnByPeer(path, dir, QStringLiteral("peer"), 144);
        ASSERT_EQ(page.width(), 800);
        // Two pixels a point; the bands lie 4 to 8 points in from the box, the outer 4 are
        // the stroke. Points sampled in page space, away from the text at the left.
        const auto at = [&page](double x, double y) { return page.pixel(int(x * 2), int((400 - y) * 2)); };
        const auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 16 && std::abs(qGreen(a) - qGreen(b)) <= 16
                   && std::abs(qBlue(a) - qBlue(b)) <= 16;
        };
        const QRgb top = at(160, 374), bottom = at(160, 346), right = at(214, 360), middle = at(160, 360);
        EXPECT_TRUE(near(top, row.lit)) << std::hex << top;
        EXPECT_TRUE(near(bottom, row.shade)) << std::hex << bottom;
        EXPECT_TRUE(near(right, row.shade)) << std::hex << right;
        EXPECT_TRUE(near(middle, background)) << std::hex << middle;
    }
}

// An auto-sized field takes the largest quarter-point size whose text fits: drawn, the text
// fills most of the width and never passes it.
TEST(JXFolivoAnnotationWidgetTextBorder, AnAutoSizedFieldsTextFillsItsWidthWithoutPassingIt)
{
    KVPDFServices::Installer services{imagerServices()};
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(borderedFixture(), JXFolivoDocument::pdfTypeName()));
    auto fit = namedField(document, QStringLiteral("fit"));
    ASSERT_TRUE(fit && fit->sizeToFit());
    const double ceiling = KVFolivoDefaultFont().size;
    for (const QString &typed : {QStringLiteral("abcdefghijklmnopqrstuvw"), QStringLiteral("WWWWWWWWWWWWWWWW")}) {
        SCOPED_TRACE(typed.toStdString());
        QTextCursor cursor(&fit->textStorage());
        cursor.select(QTextCursor::Document);
        cursor.insertText(typed);
        ASSERT_TRUE(fit->shouldChangeText(int(typed.size()), 0, QString()));
        const double size = fit->fontSize();
        EXPECT_LT(size, ceiling);
        EXPECT_GE(size, 4.0);
        EXPECT_DOUBLE_EQ(std::fmod(size * 4, 1.0), 0.0);
        fit->rerenderImprint();
        const QImage image = drawnInBounds(*fit);
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 160) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, 0);
        // Twice the size: the field is 200 pixels wide, its margin 2.
        EXPECT_GE(left, 1);
        EXPECT_LE(right, 199);
        EXPECT_GT(right - left, 150) << "the text was shrunk further than it had to be";
    }
}

namespace {

// `qdf` (qpdf --qdf output) with /NeedAppearances true in its form, so that the peer draws
// every field from its value instead of its appearance; an empty result when there is no form.
QByteArray withNeedAppearances(QByteArray qdf)
{
    qdf.replace("/NeedAppearances false", "/NeedAppearances true");
    if (qdf.contains("/NeedAppearances true"))
        return qdf;
    const qsizetype key = qdf.indexOf("/AcroForm ");
    if (key < 0)
        return {};
    qsizetype at = key + qsizetype(strlen("/AcroForm "));
    if (!qdf.mid(at).startsWith("<<")) {
        const QByteArray number = qdf.mid(at, qdf.indexOf(' ', at) - at);
        at = qdf.indexOf("\n" + number + " 0 obj\n<<");
        if (at < 0)
            return {};
        at = qdf.indexOf("<<", at);
    }
    qdf.insert(at + 2, " /NeedAppearances true ");
    return qdf;
}

} // namespace

// Corpus forms filled here, saved, and drawn by the peer rasteriser twice at 72 dpi: from the
// appearance this program built, and from the peer's own drawing of the same value (the form
// asking for new appearances). Reported: the share of pixels inside the edited fields whose
// colour differs by more than a quarter in some channel.
TEST(JXFolivoAnnotationWidgetTextCorpus, EditedFieldsDrawAsThePeerDrawsTheSameValue)
{
    const char *files[] = {"pdfjs/annotation-tx.pdf",         "pdfjs/annotation-tx2.pdf",
                           "pdfjs/annotation-tx3.pdf",        "pdfjs/annotation-text-widget.pdf",
                           "pdfjs/form_two_pages.pdf",        "qpdf/form-fields-and-annotations.pdf",
                           "qpdf/form-filled-by-acrobat.pdf", "qpdf/form-no-need-appearances.pdf"};
    KVPDFServices::Installer services{imagerServices()};
    QTemporaryDir dir;
    auto render = [&dir](const QString &pdf, const QString &stem) { return drawnByPeer(pdf, dir, stem, 72); };
    for (const char *file : files) {
        SCOPED_TRACE(file);
        const QString path = QDir(corpusDir()).filePath(QString::fromLatin1(file));
        if (!QFile::exists(path))
            GTEST_SKIP() << "no corpus";
        JXFolivoDocument document;
        QFile input(path);
        ASSERT_TRUE(input.open(QIODevice::ReadOnly));
        ASSERT_TRUE(document.readFromData(input.readAll(), JXFolivoDocument::pdfTypeName()));
        JXFolivoPage &page = *document.pages()[0];
        // Saving makes the pages anew: what is needed of this one is taken first.
        const double height = page.bounds().height();
        QList<QRectF> edited;
        for (const auto &imprint : page.imprints()) {
            auto field = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(imprint);
            if (!field || field->readOnly() || field->password() || field->multiline())
                continue;
            field->setValueFromScript(QStringLiteral("Ab 12"));
            edited.append(field->bounds().normalized());
        }
        if (edited.isEmpty())
            continue;
        const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
        QFile::remove(ours);
        QString error;
        ASSERT_TRUE(document.writeToURL(ours, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        const ToolResult qdf =
            runTool(QStringLiteral("qpdf"),
                    {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), ours, QStringLiteral("-")});
        // 3: done, with warnings.
        ASSERT_TRUE(qdf.exitCode == 0 || qdf.exitCode == 3) << qdf.err.toStdString();
        const QByteArray asked = withNeedAppearances(qdf.out);
        ASSERT_FALSE(asked.isEmpty());
        const QString theirs = dir.filePath(QStringLiteral("theirs.pdf"));
        {
            QFile out(theirs);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(asked);
        }
        const QImage a = render(ours, QStringLiteral("ours"));
        const QImage b = render(theirs, QStringLiteral("theirs"));
        ASSERT_EQ(a.size(), b.size());
        qint64 differing = 0, counted = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QPointF centre(x + 0.5, height - (y + 0.5));
                if (std::none_of(edited.begin(), edited.end(), [&](const QRectF &r) { return r.contains(centre); }))
                    continue;
                ++counted;
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                differing +=
                    std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) > 64;
            }
        ASSERT_GT(counted, 0);
        const double share = double(differing) / double(counted);
        std::printf("%s: %d fields, %.2f %% of their pixels differ\n", file, int(edited.size()), share * 100);
        // Most of what differs is the border: the peer's own drawing leaves out a border that
        // MK BC names without BS, which the files' stored appearances (and ours) draw 1 point
        // wide; the rest is the text placed a point apart.
        EXPECT_LT(share, 0.15);
    }
}

namespace {

// The view's part in editing, reduced to what a field asks of it.
class EditingHost : public JXStandInEditorHost {
public:
    bool focusEditor(const JXFolivoTextImprint *) override { return true; }
    bool editorHasFocus(const JXFolivoTextImprint *) const override { return true; }
    void imprintNeedsDisplay(const JXFolivoImprint &) override { ++redraws; }
    int redraws = 0;
};

} // namespace

// A scrolling single-line field takes text longer than its box: while edited the line runs on
// unwrapped and the view scrolls to keep the caret inside the border; the appearance made at
// the end of editing shows the text from its beginning.
TEST(JXFolivoAnnotationWidgetTextBorder, AScrollingFieldRunsPastItsBoxWhileEditedAndIsDrawnFromItsBeginning)
{
    KVPDFServices::Installer services{imagerServices()};
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(borderedFixture(), JXFolivoDocument::pdfTypeName()));
    auto dashed = namedField(document, QStringLiteral("dashed"));
    ASSERT_TRUE(dashed && dashed->scroll() && !dashed->multiline());
    EditingHost host;
    const QPointF centre = dashed->bounds().center();
    dashed->assignViews(&host, &centre, 3, 0);
    ASSERT_TRUE(dashed->isEditing());
    auto *view = dynamic_cast<JXFolivoFieldTextView *>(dashed->textView());
    ASSERT_TRUE(view);
    const QString longer =
        QStringLiteral("Wide text that runs well past the end of a two hundred point field: ") + QString(20, QLatin1Char('W'));
    ASSERT_TRUE(dashed->shouldChangeText(0, 1, longer));
    QTextCursor cursor(&dashed->textStorage());
    cursor.select(QTextCursor::Document);
    cursor.insertText(longer);
    dashed->selectRange(int(longer.size()), 0);
    dashed->fitSizeBox();
    EXPECT_GT(view->scrollOffset().x(), 100.0);
    EXPECT_EQ(view->layoutManager().lineFragments().size(), 1u);
    const QRectF caret = view->computeCursorPath().boundingRect();
    EXPECT_LE(caret.right(), view->textRect().right() + 0.5);
    EXPECT_GE(caret.left(), view->textRect().left());
    // The caret moved back to the start (Home, a click) brings the line's beginning back.
    dashed->selectRange(0, 0);
    EXPECT_EQ(view->scrollOffset().x(), 0.0);
    dashed->selectRange(int(longer.size()), 0);
    EXPECT_GT(view->scrollOffset().x(), 100.0);

    dashed->resignViews(&host);
    ASSERT_FALSE(dashed->isEditing());
    EXPECT_EQ(dashed->valueOrNil().toString(), longer);
    // Drawn at twice the size: the first letter sits just inside the 2-point border and the margin.
    const QImage image = drawnInBounds(*dashed);
    int left = image.width();
    for (int y = 8; y < image.height() - 8; ++y)
        for (int x = 8; x < image.width() - 8; ++x)
            if (qGray(image.pixel(x, y)) < 128 && !isColour(image.pixel(x, y), 255, 0, 0))
                left = std::min(left, x);
    EXPECT_LT(left, 16);
}

// The font panel gives a field one font: the whole text takes it and DA names its size (0
// stays for an auto-sized field).
TEST(JXFolivoAnnotationWidgetTextBorder, TheFontPanelGivesTheWholeFieldOneFontWrittenIntoDA)
{
    KVPDFServices::Installer services{imagerServices()};
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(borderedFixture(), JXFolivoDocument::pdfTypeName()));
    struct Case {
        const char *name;
        const char *field;
        double daSize;
    };
    const Case cases[] = {{"a field with text", "dashed", 14}, {"an empty field", "empty", 14}, {"auto-sized", "fit", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto field = namedField(document, QString::fromLatin1(c.field));
        ASSERT_TRUE(field);
        if (!field->textStorage().isEmpty()) {
            // A run in another font, as a paste might leave.
            QTextCursor cursor(&field->textStorage());
            cursor.movePosition(QTextCursor::End);
            QTextCharFormat other;
            other.setFontFamilies({QStringLiteral("DejaVu Serif")});
            other.setFontPointSize(20);
            cursor.insertText(QStringLiteral("yz"), other);
        }
        field->convertFontWithSender([](const QFont &font) {
            QFont bold = font;
            bold.setBold(true);
            bold.setPointSizeF(14);
            return bold;
        });
        EXPECT_TRUE(field->updated());
        QString name;
        double size = -1;
        field->widget()->getFontName(&name, &size, nullptr);
        EXPECT_DOUBLE_EQ(size, c.daSize) << field->widget()->defaultAppearance().toStdString();
        // DA names the bold face, and reads back as one.
        EXPECT_TRUE(name.contains(QStringLiteral("Bold"))) << field->widget()->defaultAppearance().toStdString();
        const QFont da = JXFolivoAnnotationWidgetText::fontFromDA(*field->widget());
        EXPECT_TRUE(da.bold()) << field->widget()->defaultAppearance().toStdString();
        QList<QFont> fonts;
        field->fontAttributesInto(fonts);
        EXPECT_LE(fonts.size(), 1);
        for (const QFont &font : fonts) {
            EXPECT_TRUE(font.bold());
            EXPECT_EQ(font.family(), da.family());
            if (!field->sizeToFit())
                EXPECT_DOUBLE_EQ(font.pointSizeF(), 14.0);
        }
    }
}

// A new background (or none) reaches MK BG, so the saved appearance another reader draws, and
// the field read back, show what the window shows.
TEST(JXFolivoAnnotationWidgetTextBorder, ANewBackgroundIsTheOneTheSavedFileShows)
{
    struct Row {
        const char *name;
        QColor set;
        QRgb seen;     // inside the box, away from the text
        bool storedBG; // MK BG in the saved widget
    };
    const Row rows[] = {
        {"recoloured", QColor(204, 51, 51), qRgb(204, 51, 51), true},
        {"cleared", QColor(), qRgb(255, 255, 255), false},
        {"clear colour", QColor(255, 255, 255, 0), qRgb(255, 255, 255), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 400 400]");
        b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R]"
                 " /DR << /Font << /Helv 40 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>");
        b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [10 0 R] >>");
        b.add(10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (tinted) /V (x) /DA (/Helv 12 Tf 0 g) /P 3 0 R"
                  " /Rect [20 340 220 380] /MK << /BC [0 0 0] /BG [0.2 0.6 0.4] >> >>");
        b.add(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        KVPDFServices::Installer services{imagerServices()};
        JXFolivoDocument document;
        ASSERT_TRUE(document.readFromData(b.build(), JXFolivoDocument::pdfTypeName()));
        auto field = namedField(document, QStringLiteral("tinted"));
        ASSERT_TRUE(field);
        field->setTextBackgroundColor(row.set);
        field->setValueFromScript(QStringLiteral("Hi"));
        const QImage screen = drawnInBounds(*field);
        // Twice the size: (160, 360) on the page is (280, 40) in the field's picture.
        EXPECT_TRUE(isColour(screen.pixel(280, 40), qRed(row.seen), qGreen(row.seen), qBlue(row.seen)))
            << std::hex << screen.pixel(280, 40);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tinted.pdf"));
        QString error;
        ASSERT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
        const QImage page = drawnByPeer(path, dir, QStringLiteral("peer"), 144);
        ASSERT_EQ(page.width(), 800);
        const QRgb middle = page.pixel(160 * 2, (400 - 360) * 2);
        EXPECT_TRUE(std::abs(qRed(middle) - qRed(row.seen)) <= 16 && std::abs(qGreen(middle) - qGreen(row.seen)) <= 16
                    && std::abs(qBlue(middle) - qBlue(row.seen)) <= 16)
            << std::hex << middle;
        const ToolResult qdf = runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), path, QStringLiteral("-")});
        ASSERT_EQ(qdf.exitCode, 0) << qdf.err.toStdString();
        EXPECT_EQ(qdf.out.contains("/BG"), row.storedBG);
        auto reopened = std::make_unique<JXFolivoDocument>();
        ASSERT_TRUE(reopened->readFromFile(path, JXFolivoDocument::pdfTypeName()));
        auto read = namedField(*reopened, QStringLiteral("tinted"));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->textBackgroundColor().isValid(), row.storedBG);
        if (row.storedBG)
            EXPECT_EQ(read->textBackgroundColor().rgb(), row.seen);
    }
}

// An auto-sized field fits its text both ways as soon as it has a text view (its editor opens,
// it renders), not at the first keystroke, and again when its box takes a new frame.
TEST(JXFolivoAnnotationWidgetTextBorder, AnAutoSizedFieldFitsItsTextWhenItsEditorOpensAndWhenReframed)
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 400 400]");
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R]"
             " /DR << /Font << /Helv 40 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [10 0 R] >>");
    b.add(10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (long) /V (A stored value too long for its box) /P 3 0 R"
              " /DA (/Helv 0 Tf 0 g) /Rect [20 340 120 360] >>");
    b.add(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    KVPDFServices::Installer services{imagerServices()};
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(b.build(), JXFolivoDocument::pdfTypeName()));
    auto field = namedField(document, QStringLiteral("long"));
    ASSERT_TRUE(field && field->sizeToFit());
    const double ceiling = KVFolivoDefaultFont().size;
    const auto sizeOfText = [&field] {
        QTextCursor first(&field->textStorage());
        first.setPosition(1);
        return first.charFormat().fontPointSize();
    };
    const int length = int(field->textStorage().toPlainText().size());
    ASSERT_DOUBLE_EQ(sizeOfText(), ceiling);

    EditingHost host;
    const QPointF centre = field->bounds().center();
    field->assignViews(&host, &centre, 1, 0);
    ASSERT_TRUE(field->isEditing());
    const double opened = field->fontSize();
    EXPECT_LT(opened, ceiling);
    EXPECT_GE(opened, 4.0);
    EXPECT_DOUBLE_EQ(sizeOfText(), opened) << "the editor shows the text at the fitted size";
    // The largest size that fits: a change that adds nothing keeps it.
    EXPECT_TRUE(field->shouldChangeText(length, 0, QString()));
    EXPECT_DOUBLE_EQ(field->fontSize(), opened);

    // While edited: a box twice as wide takes a larger size, a narrower one a smaller.
    field->setRectControlPointsOrigin(QPointF(20, 340), QPointF(220, 360), 0);
    field->resized();
    const double wider = field->fontSize();
    EXPECT_GT(wider, opened);
    EXPECT_LE(wider, ceiling);
    field->setRectControlPointsOrigin(QPointF(20, 340), QPointF(90, 360), 0);
    field->resized();
    EXPECT_LT(field->fontSize(), opened);
    EXPECT_DOUBLE_EQ(sizeOfText(), field->fontSize());

    // Not edited: the new frame is fitted when the field renders, and the widget keeps DA 0.
    field->resignViews(&host);
    ASSERT_FALSE(field->isEditing());
    field->setRectControlPointsOrigin(QPointF(20, 340), QPointF(220, 360), 0);
    field->resized();
    EXPECT_DOUBLE_EQ(field->fontSize(), wider);
    EXPECT_DOUBLE_EQ(sizeOfText(), wider);
    QString daFont;
    double daSize = -1;
    field->widget()->getFontName(&daFont, &daSize, nullptr);
    EXPECT_DOUBLE_EQ(daSize, 0.0);
}

// Asked for its value while the user types, a field first commits the edit in progress, as the
// end of editing would: the answer, V and the namesakes are the typed text, and the end of
// editing has nothing more to post. A password gives its typed text and loses V.
TEST_F(JXFolivoAnnotationWidgetTextTest, AskedForItsValueWhileEditedAFieldCommitsTheEditFirst)
{
    struct Row {
        const char *field;
        const char *typed;
        size_t namesakes;
    };
    const Row rows[] = {{"a", "typed", 3}, {"pw", "hunter2", 1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.field);
        const QString name = QString::fromLatin1(row.field);
        const QString typed = QString::fromLatin1(row.typed);
        auto edited = field(name);
        ASSERT_TRUE(edited);
        EditingHost host;
        const QPointF centre = edited->bounds().center();
        edited->assignViews(&host, &centre, 1, 0);
        ASSERT_TRUE(edited->isEditing() && edited->hasFirstResponder());
        QTextCursor cursor(&edited->textStorage());
        cursor.select(QTextCursor::Document);
        cursor.insertText(typed);
        const int posted = m_posted;
        EXPECT_FALSE(edited->updated()) << "typing alone commits nothing";

        EXPECT_EQ(edited->valueOrNil().toString(), typed);
        EXPECT_TRUE(edited->updated());
        EXPECT_TRUE(edited->isEditing()) << "the user goes on typing";
        EXPECT_EQ(edited->dragType(), 1);
        EXPECT_EQ(m_posted, posted + 1);
        const auto all = fields(name);
        ASSERT_EQ(all.size(), row.namesakes);
        for (const auto &each : all)
            EXPECT_EQ(each->textStorage().toPlainText(), typed);
        if (edited->password()) {
            EXPECT_FALSE(edited->widget()->value());
        } else {
            EXPECT_EQ(edited->valueFromScript().toString(), typed);
        }
        // The editor still shows the typed text, not the bullets it was rendered with.
        EXPECT_EQ(edited->textView()->textStorage(), &edited->textStorage());

        edited->resignViews(&host);
        EXPECT_EQ(m_posted, posted + 1);
        EXPECT_EQ(edited->valueOrNil().toString(), typed);
    }
}

namespace {
// Empty text fields, one a row: the DA's font is a standard font DR holds, Times in DR, a DR
// font whose resource name is no family, and a font DR lacks; at 9, at 14 and sized to fit.
// The form asks readers to draw values themselves, so another reader spaces the saved value by
// the font DR holds under the DA's name.
struct FontRow {
    const char *resource;
    const char *kind;
    bool inDR;
};
constexpr FontRow kFontRows[] = {{"Helv", "std", true}, {"TiRo", "times", true}, {"F2", "dr", true}, {"Zz9", "absent", false}};
constexpr double kFontSizes[] = {9, 14, 0};

QString fontFieldName(const FontRow &row, double size)
{
    return QString::fromLatin1(row.kind) + (size > 0 ? QString::number(size) : QStringLiteral("auto"));
}

QByteArray fontKindsFixture()
{
    PdfBuilder b = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792]");
    QByteArray fields;
    int number = 10;
    double top = 770;
    for (const FontRow &row : kFontRows) {
        for (const double size : kFontSizes) {
            b.add(number, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + fontFieldName(row, size).toLatin1() + ") /DA (/"
                              + QByteArray(row.resource) + ' ' + QByteArray::number(size) + " Tf 0 g) /P 3 0 R /Rect [150 "
                              + QByteArray::number(top - 26) + " 450 " + QByteArray::number(top) + "] >>");
            fields += QByteArray::number(number) + " 0 R ";
            ++number;
            top -= 50;
        }
    }
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /NeedAppearances true"
             " /DR << /Font << /Helv 40 0 R /TiRo 41 0 R /F2 42 0 R >> >> /DA (/Helv 12 Tf 0 g) >> >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + fields + "] >>");
    b.add(40, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.add(41, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>");
    b.add(42, "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /Encoding /WinAnsiEncoding /FirstChar 32"
              " /LastChar 126 /Widths [278 278 355 556 556 889 667 191 333 333 389 584 278 333 278 278 556 556 556 556 556"
              " 556 556 556 556 556 278 278 584 584 584 556 1015 667 667 722 722 667 611 778 722 278 500 667 556 833 722"
              " 778 667 778 722 667 611 722 667 944 667 667 611 278 278 278 469 556 333 556 556 500 556 556 278 556 556"
              " 222 222 500 222 833 556 556 556 556 333 500 278 556 500 722 500 500 500 334 260 334 584] >>");
    return b.build();
}
} // namespace

// Text typed into an empty field takes the font and size its DA gives, on screen and in the
// look, and the saved DA still names the DR font it named (only the size part may be
// rewritten): a name of the face that stands for it here would be one DR lacks, and a reader
// drawing the value itself would space it by another font's widths ("A da L ovelace").
TEST(JXFolivoAnnotationWidgetTextFonts, TypedTextKeepsTheDAFontOfEveryKindAndSize)
{
    KVPDFServices::Installer services{imagerServices()};
    JXFolivoDocument document;
    ASSERT_TRUE(document.readFromData(fontKindsFixture(), JXFolivoDocument::pdfTypeName()));
    const QString typed = QStringLiteral("Ada Lovelace AVAWAY Today");
    for (const FontRow &row : kFontRows) {
        for (const double size : kFontSizes) {
            const QString name = fontFieldName(row, size);
            auto field = namedField(document, name);
            ASSERT_TRUE(field) << name.toStdString();
            QTextCursor cursor(&field->textStorage());
            cursor.select(QTextCursor::Document);
            cursor.insertText(typed);
            field->rerenderImprint();
            const QTextCharFormat format = QTextCursor(&field->textStorage()).block().begin().fragment().charFormat();
            if (size > 0)
                EXPECT_DOUBLE_EQ(format.fontPointSize(), size) << name.toStdString();
            if (qstrcmp(row.kind, "times") == 0)
                EXPECT_NE(format.fontFamilies().toStringList().join(QLatin1Char(',')), QStringLiteral("Helvetica"))
                    << name.toStdString();
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fonts.pdf"));
    QString error;
    ASSERT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();

    const QList<savechecks::BoxedWord> words = savechecks::boxedWords(path, 1);
    double top = 792 - 770;
    for (const FontRow &row : kFontRows) {
        for (const double size : kFontSizes) {
            const QString name = fontFieldName(row, size);
            const QRegularExpressionMatch da =
                QRegularExpression(QStringLiteral("/DA \\(/(\\w+) ([\\d.]+) Tf")).match(QString::fromLatin1(fieldObjects(path, name)));
            ASSERT_TRUE(da.hasMatch()) << name.toStdString();
            EXPECT_EQ(da.captured(1), QLatin1String(row.resource)) << name.toStdString();
            EXPECT_DOUBLE_EQ(da.captured(2).toDouble(), size) << name.toStdString();
            if (row.inDR) {
                QStringList line;
                for (const savechecks::BoxedWord &word : words)
                    if (word.box.center().y() > top && word.box.center().y() < top + 26 && word.box.left() >= 150)
                        line << word.text;
                EXPECT_EQ(line.join(QLatin1Char(' ')), typed) << name.toStdString();
            }
            top += 50;
        }
    }
}

namespace {

QString combFixture(const char *name) { return testDataDir() + QStringLiteral("/looks/") + QLatin1String(name); }

// The middles (page points from the left) of the runs of columns holding dark ink within `box`
// (page points, y up) of a page drawn at `scale`, two points along each side left out (the
// border).
std::vector<double> inkMiddles(const QImage &image, double scale, const QRectF &box)
{
    std::vector<double> middles;
    const int top = int((image.height() / scale - box.bottom() + 2) * scale);
    const int bottom = int((image.height() / scale - box.top() - 2) * scale);
    int start = -1;
    for (int x = int((box.left() + 2) * scale); x <= int((box.right() - 2) * scale); ++x) {
        bool dark = false;
        for (int y = top; y < bottom && !dark; ++y)
            dark = qGray(image.pixel(x, y)) < 128;
        if (dark && start < 0)
            start = x;
        if (!dark && start >= 0) {
            middles.push_back((start + x) / 2.0 / scale);
            start = -1;
        }
    }
    return middles;
}

void expectMiddles(const std::vector<double> &found, const std::vector<double> &expected, double tolerance)
{
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(found[i], expected[i], tolerance) << "character " << i;
}

// The comb fields of comb-field.pdf: 200 x 40 points with a 1-point border and four cells of
// 49.5 points from x = 41; the cells' middles.
const QRectF kCodeBox(40, 200, 200, 40);
const QRectF kPartBox(40, 120, 200, 40);
std::vector<double> cellMiddles(int count)
{
    std::vector<double> middles;
    for (int i = 0; i < count; ++i)
        middles.push_back(41 + 49.5 * i + 49.5 / 2);
    return middles;
}

} // namespace

// A comb field stands one character to a cell, centred in it, as the peer draws a comb without
// a stored look: as read, after a new value in the window, in the look we save, and in print.
TEST(JXFolivoAnnotationWidgetTextComb, CombFieldsStandOneCharacterToACell)
{
    KVPDFServices::Installer services{imagerServices()};
    QTemporaryDir dir;
    auto document = documentFromFile(combFixture("comb-field.pdf"));
    ASSERT_TRUE(document);
    JXFolivoPage &page = *document->pages()[0];
    constexpr double kScale = 2;
    const QImage peer = peerRaster(combFixture("comb-field.pdf"), 1, 72 * kScale);
    {
        SCOPED_TRACE("the peer");
        expectMiddles(inkMiddles(peer, kScale, kCodeBox), cellMiddles(4), 1.5);
    }
    {
        SCOPED_TRACE("as read");
        const QImage shown = drawnPage(page, QSize(800, 600), kScale);
        expectMiddles(inkMiddles(shown, kScale, kCodeBox), cellMiddles(4), 1.0);
        expectMiddles(inkMiddles(shown, kScale, kPartBox), cellMiddles(2), 1.0);
    }

    std::shared_ptr<JXFolivoAnnotationWidgetText> code;
    for (const auto &imprint : annotationImprints(page))
        if (auto field = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(imprint); field && field->fieldName() == "code")
            code = field;
    ASSERT_TRUE(code);
    EXPECT_EQ(code->combCells(), 4);
    // MaxLen still holds.
    EXPECT_FALSE(code->shouldChangeText(4, 0, QStringLiteral("5")));
    code->setValueFromScript(QStringLiteral("4711"));
    {
        SCOPED_TRACE("a new value in the window");
        expectMiddles(inkMiddles(drawnPage(page, QSize(800, 600), kScale), kScale, kCodeBox), cellMiddles(4), 1.0);
    }
    const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
    QString error;
    ASSERT_TRUE(document->writeToURL(saved, JXFolivoDocument::pdfTypeName(), &error, false)) << error.toStdString();
    {
        SCOPED_TRACE("the look we save, drawn by the peer");
        expectMiddles(inkMiddles(peerRaster(saved, 1, 72 * kScale), kScale, kCodeBox), cellMiddles(4), 1.0);
    }
    {
        SCOPED_TRACE("in print");
        // On paper of the page's size, without the notes' frame and table, the page is printed
        // where it lies.
        JXFolivoPrintSettings settings;
        settings.notes = false;
        const QString printed = writeFile(dir, QStringLiteral("printed.pdf"),
                                          JXFolivoPrintJob::jobData(*document, 0, 1, QSizeF(400, 300), settings));
        const QImage sheet = peerRaster(printed, 1, 72 * kScale);
        ASSERT_FALSE(sheet.isNull());
        expectMiddles(inkMiddles(sheet, kScale, kCodeBox), cellMiddles(4), 1.0);
    }
}

// The widgets of a field given one value reach the same copies of their rendering's fonts, and
// so may those of another document given the same value. Each document's file, saved twice and
// after one of its widgets took another value, still shows every widget's text in an embedded
// font, and the other document's save is not disturbed by what the first one's wrote.
TEST(JXFolivoAnnotationWidgetTextShared, NamesakesSharingTheirFontsSaveIntactInEachDocumentAndEverySave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Open {
        JXFolivoDocument document;
        KVObservation relay;
    };
    std::vector<std::unique_ptr<Open>> open;
    for (int i = 0; i < 2; ++i) {
        auto each = std::make_unique<Open>();
        ASSERT_TRUE(each->document.readFromData(formFixture(), JXFolivoDocument::pdfTypeName()));
        JXFolivoDocument *document = &each->document;
        each->relay = KVNotificationCenter::defaultCenter().observe(
            JXFolivoImprint::fieldChange(), document, [document](const KVNotification &note) {
                document->setFieldName(note.userInfo.value(QStringLiteral("fieldName")).toString(),
                                       note.userInfo.value(QStringLiteral("value")));
            });
        open.push_back(std::move(each));
    }
    const auto fieldsOf = [](JXFolivoDocument &document) {
        std::vector<std::shared_ptr<JXFolivoAnnotationWidgetText>> found;
        for (const auto &imprint : document.widgetsNamed(QStringLiteral("a")))
            if (auto field = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetText>(imprint))
                found.push_back(field);
        return found;
    };
    const auto type = [](JXFolivoAnnotationWidgetText &field, const QString &string) {
        QTextCursor cursor(&field.textStorage());
        cursor.select(QTextCursor::Document);
        cursor.insertText(string);
        field.rerenderImprint();
    };
    int saves = 0;
    // The text of each page of the saved file, and its fonts as the peer lists them.
    // A temporary copy is not read back: the next save writes the same objects again.
    const auto saved = [&](JXFolivoDocument &document, bool temporary) {
        const QString path = dir.filePath(QStringLiteral("saved%1.pdf").arg(++saves));
        QString error;
        EXPECT_TRUE(document.writeToURL(path, JXFolivoDocument::pdfTypeName(), &error, false, temporary)) << error.toStdString();
        const ToolResult check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
        QStringList pages;
        for (const char *page : {"1", "2"}) {
            const ToolResult text = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QLatin1String(page), QStringLiteral("-l"),
                                                                          QLatin1String(page), path, QStringLiteral("-")});
            pages << QString::fromUtf8(text.out).remove(QRegularExpression(QStringLiteral("\\s")));
        }
        // The fonts the renderings brought (DR's own Helvetica is not embedded in the fixture).
        int embedded = 0, bare = 0;
        for (const QString &line : QString::fromUtf8(runTool(QStringLiteral("pdffonts"), {path}).out).split(u'\n'))
            if (line.contains(QStringLiteral("CID TrueType"))) {
                const QStringList columns = line.mid(line.indexOf(QStringLiteral("Identity-H"))).split(u' ', Qt::SkipEmptyParts);
                (columns.value(1) == QStringLiteral("yes") ? embedded : bare) += 1;
            }
        return std::make_tuple(pages, embedded, bare);
    };

    for (const auto &each : open) {
        auto fields = fieldsOf(each->document);
        ASSERT_EQ(fields.size(), 3u);
        type(*fields[0], QStringLiteral("x y"));
    }
    for (bool temporary : {true, true}) {
        SCOPED_TRACE(temporary ? "temporary copy" : "save");
        for (const auto &each : open) {
            const auto [pages, embedded, bare] = saved(each->document, temporary);
            EXPECT_TRUE(pages[0].startsWith(QStringLiteral("xyxy"))) << pages[0].toStdString();
            EXPECT_EQ(pages[1], QStringLiteral("xy"));
            EXPECT_GE(embedded, 1);
            EXPECT_EQ(bare, 0);
        }
    }
    // A save reads the file back into the first document while the second still shares the copies.
    {
        const auto [pages, embedded, bare] = saved(open[0]->document, false);
        EXPECT_TRUE(pages[0].startsWith(QStringLiteral("xyxy"))) << pages[0].toStdString();
        EXPECT_EQ(pages[1], QStringLiteral("xy"));
        EXPECT_GE(embedded, 1);
        EXPECT_EQ(bare, 0);
    }
    // One widget of the first document takes another value: the second document keeps its own.
    type(*fieldsOf(open[0]->document)[0], QStringLiteral("z"));
    {
        const auto [pages, embedded, bare] = saved(open[0]->document, true);
        EXPECT_TRUE(pages[0].startsWith(QStringLiteral("zz"))) << pages[0].toStdString();
        EXPECT_EQ(pages[1], QStringLiteral("z"));
        EXPECT_GE(embedded, 1);
        EXPECT_EQ(bare, 0);
    }
    open[0].reset();
    for (bool temporary : {true, false, true}) {
        SCOPED_TRACE(temporary ? "temporary copy" : "save");
        const auto [pages, embedded, bare] = saved(open[1]->document, temporary);
        EXPECT_TRUE(pages[0].startsWith(QStringLiteral("xyxy"))) << pages[0].toStdString();
        EXPECT_EQ(pages[1], QStringLiteral("xy"));
        EXPECT_GE(embedded, 1);
        EXPECT_EQ(bare, 0);
    }
}
