// The document's services above single pages: the field-name clash rule, the recognition
// language table and its stored form, whether the document looks like a scan, the page list as
// a scripting element and the save command with a password.
#include "JXDocumentTestSupport.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVDefaults.h"
#include "KVPDFDocument.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// A form field of a given kind (class name) and name.
class KindField : public JXFolivoImprint {
public:
    KindField(QString name, QString className) : m_name(std::move(name)), m_className(std::move(className)) { }
    QString className() const override { return m_className; }
    bool hasName() const override { return true; }
    QString fieldName() const override { return m_name; }
    void setFieldName(const QString &name) override { m_name = name; }

private:
    QString m_name;
    QString m_className;
};

const QString kText = QStringLiteral("JXFolivoAnnotationWidgetText");
const QString kChoice = QStringLiteral("JXFolivoAnnotationWidgetChoice");
const QString kCheckbox = QStringLiteral("JXFolivoAnnotationWidgetButtonCheckbox");

// A document read from a file of `pages` blank pages, each page's MediaBox width its number
// times 100, so pages can be told apart after a move.
struct OpenDocument {
    QTemporaryDir dir;
    JXFolivoDocument document;
    explicit OpenDocument(int pages = 1, const QString &name = QStringLiteral("in.pdf"))
    {
        PdfBuilder builder = PdfBuilder::withPages(pages);
        for (int i = 0; i < pages; ++i)
            builder.add(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number((i + 1) * 100) + " 500] >>");
        const QString path = writeFile(dir, name, builder.build());
        EXPECT_TRUE(document.readFromFile(path, JXFolivoDocument::pdfTypeName()));
        document.setFilePath(path);
        document.setFileType(JXFolivoDocument::pdfTypeName());
        document.setPrompter(std::make_shared<JXScriptedPrompter>());
    }
    JXFolivoPage &page(size_t index = 0) { return *document.pages().at(index); }
};

QList<int> widths(const JXFolivoDocument &document)
{
    QList<int> out;
    for (const auto &page : document.pages())
        out.push_back(int(page->bounds().width()));
    return out;
}

QStringList enabledNames(const QVariantList &table)
{
    QStringList out;
    for (const QVariant &entry : table) {
        if (entry.toMap().value(QStringLiteral("languageEnabled")).toBool())
            out.push_back(entry.toMap().value(QStringLiteral("languageName")).toString());
    }
    return out;
}
} // namespace

TEST(JXFolivoDocumentFormsTest, ANameClashesOnlyWithAFieldOfAnotherKind)
{
    OpenDocument open(2);
    auto mine = std::make_shared<KindField>(QStringLiteral("Mine"), kText);
    auto otherText = std::make_shared<KindField>(QStringLiteral("Street"), kText);
    auto choice = std::make_shared<KindField>(QStringLiteral("Country"), kChoice);
    auto box = std::make_shared<KindField>(QStringLiteral("Agree"), kCheckbox);
    auto secondMine = std::make_shared<KindField>(QStringLiteral("Mine"), kText);
    open.page(0).insertImprint(mine, 0);
    open.page(0).insertImprint(otherText, 1);
    open.page(1).insertImprint(choice, 0);
    open.page(1).insertImprint(box, 1);
    open.page(1).insertImprint(secondMine, 2);
    auto plain = std::make_shared<JXFolivoImprint>();

    const struct {
        const char *name;
        const JXFolivoImprint *field;
        bool repeated;
    } cases[] = {
        {"Street", mine.get(), false},    // another text field's: they will share the value
        {"Country", mine.get(), true},    // a list's, on another page
        {"Agree", mine.get(), true},      // a check box's
        {"Nobody", mine.get(), false},    // a new name
        {"Mine", mine.get(), false},      // its own, and its namesake's of its kind
        {"Mine", choice.get(), true},     // the text fields' name for the list
        {"Country", choice.get(), false}, // the list keeping its own name
        {"Country", plain.get(), false},  // not a field
        {"Country", nullptr, false},      // nothing selected
    };
    for (const auto &c : cases)
        EXPECT_EQ(open.document.isNameRepeatedForWidget(QString::fromLatin1(c.name), c.field), c.repeated)
            << c.name << " for " << (c.field ? c.field->className().toStdString() : "nothing");
}

TEST(JXFolivoDocumentFormsTest, TheDefaultLanguageTableEnablesTheUsersLanguageOnly)
{
    const QVariantList german = JXFolivoDocument::defaultOCRLanguages(QStringLiteral("de"));
    const QStringList names{"English",   "German",  "French",  "Spanish", "Italian",    "Dutch",
                            "Norwegian", "Swedish", "Finnish", "Danish",  "Portuguese", "Catalan"};
    const QList<int> enums{0, 1, 2, 10, 13, 3, 4, 5, 6, 7, 9, 11};
    ASSERT_EQ(german.size(), 12);
    for (qsizetype i = 0; i < german.size(); ++i) {
        const QVariantMap entry = german[i].toMap();
        EXPECT_EQ(entry.value(QStringLiteral("languageName")).toString(), names[i]);
        EXPECT_EQ(entry.value(QStringLiteral("languageEnum")), QVariant(enums[i]));
        EXPECT_EQ(entry.value(QStringLiteral("languageEnabled")).typeId(), QMetaType::Bool);
    }
    const struct {
        const char *code;
        QStringList enabled;
    } cases[] = {
        {"de", {"German"}}, {"xx", {}}, {"nn", {"Norwegian"}}, {"ca", {"Catalan"}}, {"", {}}, {"DE", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(enabledNames(JXFolivoDocument::defaultOCRLanguages(QString::fromLatin1(c.code))), c.enabled) << c.code;
    // The application's own table says English.
    EXPECT_EQ(enabledNames(JXFolivoDocument::defaultOCRLanguages()), QStringList{"English"});
}

TEST(JXFolivoDocumentFormsTest, StoredLanguagesAreUsedAsStoredAndAnEmptyListFallsBack)
{
    QTemporaryDir dir;
    KVDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    const QVariantList fallback = JXFolivoDocument::defaultOCRLanguages();
    EXPECT_EQ(JXFolivoDocument::ocrLanguages(defaults), fallback);

    defaults.setObject(QStringLiteral("ocrLanguages"), QVariantList{});
    EXPECT_EQ(JXFolivoDocument::ocrLanguages(defaults), fallback);

    const QVariantMap danish{{"languageName", "Danish"}, {"languageEnum", 7}, {"languageEnabled", true}};
    const QVariantMap english{{"languageName", "English"}, {"languageEnum", 0}, {"languageEnabled", false}};
    defaults.setObject(QStringLiteral("ocrLanguages"), QVariantList{danish, english});
    KVDefaults reread(dir.filePath(QStringLiteral("settings.ini")));
    const QVariantList stored = JXFolivoDocument::ocrLanguages(reread);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toMap().value(QStringLiteral("languageName")).toString(), QStringLiteral("Danish"));
    EXPECT_EQ(stored[0].toMap().value(QStringLiteral("languageEnum")).toInt(), 7);
    EXPECT_TRUE(stored[0].toMap().value(QStringLiteral("languageEnabled")).toBool());
    EXPECT_EQ(stored[1].toMap().value(QStringLiteral("languageName")).toString(), QStringLiteral("English"));

    // A hand-edited list: what is not an entry is left out; nothing left, the table again.
    defaults.setObject(QStringLiteral("ocrLanguages"), QVariantList{QStringLiteral("German"), danish, 3});
    EXPECT_EQ(JXFolivoDocument::ocrLanguages(defaults).size(), 1);
    defaults.setObject(QStringLiteral("ocrLanguages"), QVariantList{QStringLiteral("German")});
    EXPECT_EQ(JXFolivoDocument::ocrLanguages(defaults), fallback);
    defaults.setString(QStringLiteral("ocrLanguages"), QStringLiteral("German"));
    EXPECT_EQ(JXFolivoDocument::ocrLanguages(defaults), fallback);
}

TEST(JXFolivoDocumentFormsTest, NeedsOCRAsksTheFirstPageOnly)
{
    JXFolivoDocument empty;
    EXPECT_FALSE(empty.needsOCR());

    OpenDocument open(2);
    open.page(0).setIsOCRCandidate(-1);
    open.page(1).setIsOCRCandidate(1);
    EXPECT_FALSE(open.document.needsOCR());
    open.page(0).setIsOCRCandidate(1);
    open.page(1).setIsOCRCandidate(-1);
    EXPECT_TRUE(open.document.needsOCR());
}

TEST(JXFolivoDocumentFormsTest, ScriptingPutsPagesWhereAskedAndCountsEachChange)
{
    OpenDocument open(3);
    JXFolivoDocument &document = open.document;
    ASSERT_EQ(widths(document), (QList<int>{100, 200, 300}));
    const auto first = document.pages()[0];
    const auto third = document.pages()[2];

    // Taken out and added back: it comes first, not last.
    ASSERT_TRUE(document.removeFromPages(third));
    EXPECT_EQ(widths(document), (QList<int>{100, 200}));
    ASSERT_TRUE(document.addInPages(third));
    EXPECT_EQ(widths(document), (QList<int>{300, 100, 200}));
    ASSERT_TRUE(document.removeFromPagesAtIndex(2));
    EXPECT_EQ(widths(document), (QList<int>{300, 100}));
    EXPECT_EQ(document.changeCount(), 3);
    EXPECT_EQ(document.pdfDocument()->pageCount(), 2u);

    // Refused, changing nothing: a null page, a page listed already, an index past the end, a
    // page not in the document.
    const auto before = widths(document);
    EXPECT_FALSE(document.addInPages(nullptr));
    EXPECT_FALSE(document.addInPages(first));
    EXPECT_FALSE(document.removeFromPagesAtIndex(2));
    EXPECT_FALSE(document.replaceInPages(third, 0));
    OpenDocument other(1);
    EXPECT_FALSE(document.removeFromPages(other.document.pages()[0]));
    EXPECT_FALSE(document.insertInPages(other.document.pages()[0], 3));
    EXPECT_FALSE(document.replaceInPages(other.document.pages()[0], 2));
    EXPECT_EQ(widths(document), before);
    EXPECT_EQ(document.changeCount(), 3);
}

TEST(JXFolivoDocumentFormsTest, APageFromAnotherDocumentOutlivesItAndIsSaved)
{
    OpenDocument open(2, QStringLiteral("target.pdf"));
    JXFolivoDocument &document = open.document;
    {
        OpenDocument source(3, QStringLiteral("source.pdf"));
        ASSERT_TRUE(document.insertInPages(source.document.pages()[2], 1));
        ASSERT_TRUE(document.replaceInPages(source.document.pages()[1], 0));
        EXPECT_EQ(document.pages()[0]->document(), &document);
    }
    EXPECT_EQ(widths(document), (QList<int>{200, 300, 200}));
    EXPECT_EQ(document.changeCount(), 2);
    ASSERT_TRUE(document.saveDocument()) << document.saveError().toStdString();
    KVPDFOpenResult result = KVPDFOpenOK;
    auto saved = KVPDFDocument::documentWithContentsOfFile(document.filePath(), &result);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->pageCount(), 3u);
    JXFolivoDocument reread;
    ASSERT_TRUE(reread.readFromFile(document.filePath(), JXFolivoDocument::pdfTypeName()));
    EXPECT_EQ(widths(reread), (QList<int>{200, 300, 200}));
}

// A script that puts another document's pages into this one takes copies: the source keeps
// its pages, their document and what it saves; the copies' fields take fresh names.
TEST(JXFolivoDocumentFormsTest, PagesFromAnotherDocumentComeInAsCopiesTheSourceKeeps)
{
    OpenDocument open(1, QStringLiteral("target.pdf"));
    JXFolivoDocument &document = open.document;
    OpenDocument source(3, QStringLiteral("source.pdf"));
    const auto field = std::make_shared<KindField>(QStringLiteral("name"), kText);
    open.page(0).insertImprint(std::make_shared<KindField>(QStringLiteral("name"), kText), 0);
    source.page(1).insertImprint(field, 0);
    const std::vector<std::shared_ptr<JXFolivoPage>> sourcePages = source.document.pages();

    ASSERT_TRUE(document.insertInPages(sourcePages[1], 1));
    ASSERT_TRUE(document.replaceInPages(sourcePages[2], 0));
    EXPECT_EQ(widths(document), (QList<int>{300, 200}));
    EXPECT_EQ(source.document.pages(), sourcePages);
    for (const auto &page : sourcePages) {
        EXPECT_EQ(page->document(), &source.document);
        EXPECT_NE(document.indexOfPage(page.get()), 0);
        EXPECT_NE(document.indexOfPage(page.get()), 1);
    }
    EXPECT_EQ(field->fieldName(), QStringLiteral("name"));
    ASSERT_TRUE(source.document.saveDocument()) << source.document.saveError().toStdString();
    JXFolivoDocument reread;
    ASSERT_TRUE(reread.readFromFile(source.document.filePath(), JXFolivoDocument::pdfTypeName()));
    EXPECT_EQ(widths(reread), (QList<int>{100, 200, 300}));

    // The range form (of the pages the save read back): one import, all pages or none.
    const std::vector<std::shared_ptr<JXFolivoPage>> saved = source.document.pages();
    EXPECT_EQ(document.insertPagesInPages({saved[0], saved[1]}, 2), 2u);
    EXPECT_EQ(widths(document), (QList<int>{300, 200, 100, 200}));
    EXPECT_EQ(document.insertPagesInPages({saved[0], nullptr}, 0), 0u);
    EXPECT_EQ(document.insertPagesInPages({saved[0]}, 9), 0u);
    EXPECT_EQ(widths(document), (QList<int>{300, 200, 100, 200}));
}

// A page whose annotations were read before it came over: they point into the source's
// objects, which must outlive the source document's window (under ASan, a read after free).
TEST(JXFolivoDocumentFormsTest, APageWithAnnotationsReadBeforeItCameOverOutlivesItsSource)
{
    OpenDocument open(1, QStringLiteral("target.pdf"));
    JXFolivoDocument &document = open.document;
    {
        PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 300 300] /Annots [10 0 R]");
        builder.add(10, "<< /Type /Annot /Subtype /Square /Rect [10 10 100 100] /C [1 0 0] /Contents (kept) >>");
        const QString path = writeFile(open.dir, QStringLiteral("source.pdf"), builder.build());
        JXFolivoDocument source;
        ASSERT_TRUE(source.readFromFile(path, JXFolivoDocument::pdfTypeName()));
        ASSERT_FALSE(source.pages()[0]->imprints().empty());
        ASSERT_TRUE(document.insertInPages(source.pages()[0], 1));
    }
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        document.drawPage(1, painter, false, 1.0f);
    }
    ASSERT_TRUE(document.saveDocument()) << document.saveError().toStdString();
    JXFolivoDocument reread;
    ASSERT_TRUE(reread.readFromFile(document.filePath(), JXFolivoDocument::pdfTypeName()));
    ASSERT_EQ(reread.pageCount(), 2u);
    bool square = false;
    for (const auto &imprint : reread.pages()[1]->imprints())
        square = square || imprint->description().contains(QStringLiteral("kept")) || imprint->className().contains(QStringLiteral("Shape"));
    EXPECT_TRUE(square);
}

// A script's save never asks: without a path a document with no file of its own is refused with
// the reason; with one, the path becomes the document's file.
TEST(JXFolivoDocumentFormsTest, AScriptSaveWithoutAFileIsRefusedAndAPathBecomesTheFile)
{
    OpenDocument open(2);
    JXFolivoDocument &document = open.document;
    auto prompter = std::make_shared<JXScriptedPrompter>();
    document.setPrompter(prompter);
    const QString original = document.filePath();
    document.setFilePath(QString());
    EXPECT_FALSE(document.saveForScript(QString()));
    EXPECT_FALSE(document.saveError().isEmpty());

    ASSERT_TRUE(document.removeFromPagesAtIndex(0));
    const QString copy = open.dir.filePath(QStringLiteral("copy.pdf"));
    ASSERT_TRUE(document.saveForScript(copy)) << document.saveError().toStdString();
    EXPECT_EQ(document.filePath(), copy);
    EXPECT_EQ(document.changeCount(), 0);
    EXPECT_FALSE(document.saveForScript(open.dir.filePath(QStringLiteral("missing/out.pdf"))));
    EXPECT_EQ(document.filePath(), copy);
    EXPECT_TRUE(document.saveForScript(QString()));
    JXFolivoDocument reread;
    ASSERT_TRUE(reread.readFromFile(copy, JXFolivoDocument::pdfTypeName()));
    EXPECT_EQ(widths(reread), (QList<int>{200}));
    EXPECT_EQ(prompter->alerts.size(), 0u);
    EXPECT_TRUE(QFile::exists(original));
}

TEST(JXFolivoDocumentFormsTest, TheScriptPasswordProtectsThatSaveOnlyAndIsClearedAfterAFailedOne)
{
    OpenDocument open(1);
    JXFolivoDocument &document = open.document;
    const QString path = document.filePath();

    // Failed (no such folder): false, the password gone, and the next save writes a plain file.
    document.setFilePath(open.dir.filePath(QStringLiteral("missing/out.pdf")));
    QString seen;
    EXPECT_FALSE(document.handleSaveScriptCommand(QStringLiteral("s3cret"), [&] {
        seen = document.passwordFromSaveScriptCommand();
        return document.saveDocument();
    }));
    EXPECT_EQ(seen, QStringLiteral("s3cret"));
    EXPECT_TRUE(document.passwordFromSaveScriptCommand().isEmpty());
    EXPECT_FALSE(document.isPasswordProtected());
    document.setFilePath(path);
    ASSERT_TRUE(document.saveDocument()) << document.saveError().toStdString();
    KVPDFOpenResult result = KVPDFOpenNeedsPassword;
    EXPECT_TRUE(KVPDFDocument::documentWithContentsOfFile(path, &result));
    EXPECT_EQ(result, KVPDFOpenOK);

    // Written: a protected file though the document had none, and the field cleared.
    ASSERT_TRUE(document.handleSaveScriptCommand(QStringLiteral("s3cret"))) << document.saveError().toStdString();
    EXPECT_TRUE(document.passwordFromSaveScriptCommand().isEmpty());
    auto saved = KVPDFDocument::documentWithContentsOfFile(path, &result);
    ASSERT_TRUE(saved);
    EXPECT_EQ(result, KVPDFOpenNeedsPassword);
    EXPECT_EQ(saved->validatePassword(QStringLiteral("s3cret")), KVPDFPasswordResult::Accepted);
    EXPECT_EQ(document.pageCount(), 1u);

    // The script's password protected that file only: the document goes on plain, and the
    // menu's next save writes a plain file.
    document.updateChangeCount(JXDocumentChange::Done);
    ASSERT_TRUE(document.saveDocument()) << document.saveError().toStdString();
    auto plainAgain = KVPDFDocument::documentWithContentsOfFile(path, &result);
    ASSERT_TRUE(plainAgain);
    EXPECT_EQ(result, KVPDFOpenOK);

    // Failed: the next save keeps the document's own protection (plain here), not "other".
    document.setFilePath(open.dir.filePath(QStringLiteral("missing/out.pdf")));
    EXPECT_FALSE(document.handleSaveScriptCommand(QStringLiteral("other"), [&] { return document.saveDocument(); }));
    document.setFilePath(path);
    document.updateChangeCount(JXDocumentChange::Done);
    ASSERT_TRUE(document.saveDocument()) << document.saveError().toStdString();
    auto kept = KVPDFDocument::documentWithContentsOfFile(path, &result);
    ASSERT_TRUE(kept);
    EXPECT_EQ(result, KVPDFOpenOK);

    // Failed after the document was read anew from a plain file during the save: the protection
    // from before the save is not put onto the file read since.
    OpenDocument plain(1, QStringLiteral("plain.pdf"));
    EXPECT_FALSE(document.handleSaveScriptCommand(QStringLiteral("other"), [&] {
        return document.readFromFile(plain.document.filePath(), JXFolivoDocument::pdfTypeName()) && false;
    }));
    const QString after = open.dir.filePath(QStringLiteral("after.pdf"));
    document.setFilePath(after);
    document.updateChangeCount(JXDocumentChange::Done);
    ASSERT_TRUE(document.saveDocument()) << document.saveError().toStdString();
    EXPECT_TRUE(KVPDFDocument::documentWithContentsOfFile(after, &result));
    EXPECT_EQ(result, KVPDFOpenOK);
}
