// The document information's values, getters and setters over real documents: what the fields
// show (defaults, dates in the user's locale, text as stored), what an edit writes, and a
// document still locked by its password shown empty and closed to edits.
#include "KVDocInfoController.h"

#include "JXDocumentTestSupport.h"
#include "JXFolivoDocument.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectString.h"
#include "support/PdfBuilder.h"
#include "support/ScopedTimeZone.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>


namespace {
using Field = KVDocInfoController::Field;

// A document read from a PdfBuilder file whose Info is object 9 (none when empty).
std::unique_ptr<JXFolivoDocument> docInfoTestDocument(const QByteArray &infoObject)
{
    PdfBuilder builder = PdfBuilder::withPages(1);
    // With no Info given, neither object 9 nor the trailer's /Info is written, so the document has
    // no Info dictionary at all.
    if (!infoObject.isEmpty()) {
        builder.add(9, infoObject);
        builder.trailerExtra = "/Info 9 0 R";
    }
    auto document = std::make_unique<JXFolivoDocument>();
    QString error;
    EXPECT_TRUE(document->readFromData(builder.build(), JXFolivoDocument::pdfTypeName(), &error)) << error.toStdString();
    return document;
}

QString docInfoEntryText(JXFolivoDocument &document, const char *key)
{
    return KVDocInfoController::valueFrom(KVDocInfoController::existingInfo(*document.pdfDocument()).get(), key, "<none>");
}

// Pins the process's zone and the default locale for one scope.
class DocInfoScopedLocale {
public:
    // The members are set before the body runs, so m_locale holds the default locale as it was
    // before setDefault() replaces it.
    DocInfoScopedLocale(const char *zone, const QLocale &locale) : m_zone(zone), m_locale(QLocale())
    {
        QLocale::setDefault(locale);
    }
    // Runs before the members are destroyed, so the locale is put back first and the zone object
    // goes after it.
    ~DocInfoScopedLocale() { QLocale::setDefault(m_locale); }

private:
    KVScopedTimeZone m_zone;
    QLocale m_locale;
};
} // namespace

TEST(KVDocInfoControllerFieldsTest, FieldsShowInfoWithItsDefaultsAndDatesAsDatesOrText)
{
    // The expected texts depend on both settings: the zone decides the hour and the locale the
    // order of the date and the AM or PM.
    const DocInfoScopedLocale pinned("UTC", QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char *name;
        QByteArray info;
        QString title, application, producer, created, modified;
    };
    // Parts missing from a PDF date count as the earliest: D:2023 becomes January 1 at midnight.
    // Text that is no date is shown as it stands, while an entry that is no string, such as
    // /ModDate 5, shows empty. The title <FEFF00DC0062> is UTF-16 with its byte order mark,
    // followed by Ü and b.
    const Case cases[] = {
        {"no Info: empty, the creator defaulted", {}, "", "FolivoPro", "", "", ""},
        {"strings and PDF dates", "<< /Title (T1) /Creator (Other) /Producer (P) /CreationDate (D:20240307142501Z) /ModDate (D:2023) >>",
         "T1", "Other", "P", "3/7/2024 2:25 PM", "1/1/2023 12:00 AM"},
        {"a date that is other text shows as stored", "<< /CreationDate (yesterday) /ModDate 5 >>", "", "FolivoPro", "", "yesterday", ""},
        {"a creator that is no string is defaulted", "<< /Creator 7 /Title <FEFF00DC0062> >>", QStringLiteral("Üb"), "FolivoPro", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto document = docInfoTestDocument(c.info);
        KVDocInfoController controller;
        // The controller is given a bare pointer and the test stays the owner, so it is detached
        // again at the end of each round while the document still exists.
        controller.setDocument(document.get());
        EXPECT_TRUE(controller.fieldsEditable());
        EXPECT_EQ(controller.fieldText(Field::Title), c.title);
        EXPECT_EQ(controller.fieldText(Field::Application), c.application);
        EXPECT_EQ(controller.fieldText(Field::Producer), c.producer);
        EXPECT_EQ(controller.displayText(Field::Created), c.created);
        EXPECT_EQ(controller.displayText(Field::Modified), c.modified);
        // The scripting getter of the creator is Info's own, not the field's default.
        EXPECT_EQ(controller.application(), docInfoEntryText(*document, "Creator") == "<none>" ? QString() : docInfoEntryText(*document, "Creator"));
        controller.setDocument(nullptr);
    }
}

TEST(KVDocInfoControllerFieldsTest, DatesShowInTheUsersLocaleAndZone)
{
    const DocInfoScopedLocale pinned("Asia/Kolkata", QLocale(QLocale::German, QLocale::Germany));
    // The first date is 18:04:32 at three hours behind UTC, so 21:04:32 UTC. Kolkata is 5:30
    // ahead, which makes it 02:34 on the next day, the 11th. The second goes from 12:00 UTC to
    // 17:30 on the same day.
    auto document = docInfoTestDocument("<< /CreationDate (D:20031010180432-03'00') /ModDate (D:20261215120000Z) >>");
    KVDocInfoController controller;
    controller.setDocument(document.get());
    EXPECT_EQ(controller.displayText(Field::Created), "11.10.2003 02:34");
    EXPECT_EQ(controller.displayText(Field::Modified), "15.12.2026 17:30");
    // Compared as seconds since the epoch, so the instant must be right whatever zone the returned
    // value carries.
    EXPECT_EQ(controller.created()->toSecsSinceEpoch(), QDateTime(QDate(2003, 10, 10), QTime(21, 4, 32), Qt::UTC).toSecsSinceEpoch());
    controller.setDocument(nullptr);
}

TEST(KVDocInfoControllerFieldsTest, AnEditWritesTheSixTextEntriesAndASetterItsOwn)
{
    auto document = docInfoTestDocument({});
    KVDocInfoController controller;
    int shown = 0;
    controller.setFieldsChangedHandler([&shown] { ++shown; });
    controller.setDocument(document.get());
    // Showing a document must not mark it as changed.
    ASSERT_EQ(document->changeCount(), 0);

    // The first edit makes the Info dictionary with all six entries, the creator as shown.
    ASSERT_TRUE(controller.editField(Field::Title, QStringLiteral("Überprüfung – 東京")));
    // Six entries are written, but the edit counts as one change.
    EXPECT_EQ(document->changeCount(), 1);
    EXPECT_EQ(docInfoEntryText(*document, "Title"), QStringLiteral("Überprüfung – 東京"));
    // The default that was only shown until now is stored in the document by the first edit.
    EXPECT_EQ(docInfoEntryText(*document, "Creator"), "FolivoPro");
    for (const char *key : {"Author", "Subject", "Keywords", "Producer"})
        EXPECT_EQ(docInfoEntryText(*document, key), "") << key;
    EXPECT_EQ(docInfoEntryText(*document, "ModDate"), "<none>");
    // The shown-only fields are no edit.
    EXPECT_FALSE(controller.editField(Field::Producer, "X"));

    // Only an increase is checked, since attaching the document and the first edit may have called
    // the handler already.
    const int before = shown;
    controller.setAuthor(QStringLiteral("Ann"));
    EXPECT_EQ(docInfoEntryText(*document, "Author"), "Ann");
    EXPECT_EQ(controller.fieldText(Field::Author), "Ann");
    EXPECT_EQ(controller.author(), "Ann");
    EXPECT_GT(shown, before);
    // One change for the title edit and one for the setter; the refused producer edit added none.
    EXPECT_EQ(document->changeCount(), 2);
    // A string entry answers itself; one of another type an empty string.
    EXPECT_EQ(controller.stringForKey("Title")->stringValue(), QStringLiteral("Überprüfung – 東京"));
    // Written straight into the dictionary, past the controller, to put a value that is no string
    // under a text key.
    KVDocInfoController::ensureInfo(*document->pdfDocument())->setObject("Subject", KVPDFObjectDictionary::dictionaryWithDictionary({}));
    // The answer is an object holding an empty string, not null. Null is what a missing document
    // or a missing Info gives, as the next test checks.
    EXPECT_EQ(controller.stringForKey("Subject")->stringValue(), QString());
    controller.setDocument(nullptr);
}

TEST(KVDocInfoControllerFieldsTest, WithoutADocumentOrInfoNothingIsShownOrWritten)
{
    KVDocInfoController controller;
    controller.setDocument(nullptr);
    EXPECT_FALSE(controller.fieldsEditable());
    // Without a document even the creator's default is held back, so the field is empty and not
    // "FolivoPro".
    EXPECT_EQ(controller.fieldText(Field::Application), QString());
    EXPECT_FALSE(controller.editField(Field::Title, "T"));
    EXPECT_FALSE(controller.stringForKey("Title"));
    controller.setTitle("T"); // nothing to write to; nothing happens

    auto document = docInfoTestDocument({});
    controller.setDocument(document.get());
    // A document without Info answers like no document here: asking for an entry gives null, while
    // the title getter gives an empty string.
    EXPECT_FALSE(controller.stringForKey("Title"));
    EXPECT_EQ(controller.title(), QString());
    EXPECT_FALSE(controller.created());
    // The document was declared after the controller and is destroyed before it, so the controller
    // has to let go of it first.
    controller.setDocument(nullptr);
}

TEST(KVDocInfoControllerFieldsTest, ADocumentAwaitingItsPasswordShowsEmptyAndTakesNoEditUntilUnlocked)
{
    const QString source = QDir(corpusDir()).filePath(QStringLiteral("qpdf/enc-R3,V2,U=view,O=master.pdf"));
    if (!QFileInfo::exists(source))
        GTEST_SKIP() << "no corpus at " << corpusDir().toStdString();
    // The pane showed another document first: none of its values may stay or reach this one.
    auto other = docInfoTestDocument("<< /Title (Other title) /Author (Other author) /Subject (S) /Keywords (K) >>");
    KVDocInfoController controller;
    controller.setDocument(other.get());
    // Makes sure the other author really was shown; otherwise its absence later on would prove
    // nothing.
    ASSERT_EQ(controller.fieldText(Field::Author), "Other author");

    // Holds no answers yet, so the document is still waiting for its password during the first
    // half of the test.
    auto prompter = std::make_shared<JXScriptedPrompter>();
    JXFolivoDocument locked;
    locked.setPrompter(prompter);
    ASSERT_TRUE(locked.readFromFile(source, JXFolivoDocument::pdfTypeName()));
    // Reading the file succeeds although it is locked; this state is what tells it apart from an
    // open document.
    ASSERT_TRUE(locked.pdfDocument()->awaitingPassword());
    controller.setDocument(&locked);
    // Goes through every field, so the creator's default and the values left from the other
    // document must both be gone.
    for (int field = 0; field < KVDocInfoController::kFieldCount; ++field)
        EXPECT_EQ(controller.displayText(Field(field)), QString()) << field;
    EXPECT_FALSE(controller.fieldsEditable());
    EXPECT_FALSE(controller.editField(Field::Title, "T"));
    EXPECT_FALSE(controller.textFieldDidChange());
    controller.setKeywords("K");
    // Covers the field edit, the text field's change and the setter alike: none of them may reach
    // a locked document.
    EXPECT_EQ(locked.changeCount(), 0);

    // The answer is picked up while spinUntil() waits, so the unlocking is awaited and not
    // expected at once.
    prompter->answers.push_back(QStringLiteral("view"));
    ASSERT_TRUE(spinUntil([&] { return !locked.pdfDocument()->awaitingPassword(); }));
    // The test itself tells the controller that the document is ready; the checks below rely on
    // the fields being read anew.
    controller.documentLoaded();
    EXPECT_TRUE(controller.fieldsEditable());
    EXPECT_NE(controller.fieldText(Field::Author), "Other author");
    // The expected title is read from the file's own Info, so the test does not depend on what the
    // sample contains.
    EXPECT_EQ(controller.fieldText(Field::Title), KVDocInfoController::valueFrom(
                                                      KVDocInfoController::existingInfo(*locked.pdfDocument()).get(), "Title"));
    controller.setDocument(nullptr);
}

TEST(KVDocInfoControllerFieldsTest, AMetadataEntryThatIsNoStreamIsLeftAlone)
{
    // A dictionary without stream data, a null object and a string: /Metadata leads to an object
    // each time, but never to a stream.
    for (const QByteArray &metadata : {QByteArray("<< /Type /Metadata >>"), QByteArray("null"), QByteArray("(text)")}) {
        SCOPED_TRACE(metadata.toStdString());
        PdfBuilder builder = PdfBuilder::withPages(1);
        // Object 1 is given as a catalog that names object 8 as its metadata.
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 8 0 R >>");
        builder.add(8, metadata);
        KVPDFOpenResult result;
        auto document = KVPDFDocument::documentWithData(builder.build(), &result);
        ASSERT_TRUE(document);
        QString reason;
        // Having no stream to update counts as success, and the reason stays empty.
        EXPECT_TRUE(KVDocInfoController::keepMetadataInStep(*document, {{"Title", "T"}}, &reason));
        EXPECT_TRUE(reason.isEmpty());
    }
}
