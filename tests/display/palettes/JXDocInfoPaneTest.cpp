// The inspector's Document information page as a user meets it: the fields over the document of
// the view the inspector follows, enabled only with a readable document, Return and leaving a
// field commit, Escape puts it back, and reloading when the document is read again.
#include "JXDocInfoPane.h"

#include "JXDisplayTestSupport.h"
#include "JXFolivoDocDisplay.h"
#include "JXPropertiesPanel.h"
#include "KVDefaults.h"
#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectString.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {
using Field = KVDocInfoController::Field;

QByteArray infoPaneFile()
{
    PdfBuilder builder = PdfBuilder::withPages(1);
    // CreationDate holds a plain word instead of a PDF date, so the Created field can match it
    // only if the pane shows an unreadable date as it stands. Subject, Keywords and ModDate are
    // absent: the tests below start from those gaps when they look for an empty Subject after a
    // commit and for a ModDate set later.
    builder.add(9, "<< /Title (T1) /Author (A1) /Creator (Other) /Producer (P) /CreationDate (yesterday) >>");
    // The trailer has to name the same object number that add() was given, or the dictionary would
    // sit in the file without being the document's information.
    builder.trailerExtra = "/Info 9 0 R";
    return builder.build();
}

QString infoPaneEntry(JXFolivoDocument &document, const char *key)
{
    return KVDocInfoController::valueFrom(KVDocInfoController::existingInfo(*document.pdfDocument()).get(), key, "<none>");
}

// The pane is given a raw pointer while the fixture holds the shared one. Members are destroyed in
// reverse order, so the pane goes before the document unless a test resets the document itself.
struct InfoPaneFixture {
    std::shared_ptr<JXFolivoDocument> document = std::make_shared<JXFolivoDocument>();
    JXDocInfoPane pane;

    InfoPaneFixture()
    {
        // EXPECT is used because GoogleTest's ASSERT macros return from the function, which a
        // constructor cannot do with them. A failed read therefore does not stop the test body.
        EXPECT_TRUE(document->readFromData(infoPaneFile(), JXFolivoDocument::pdfTypeName()));
        pane.setDocument(document.get());
        pane.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
    }
    QLineEdit &field(Field which) { return *pane.field(which); }
    // Selecting everything first makes the keys replace the old text. Qt::Key_unknown sends no
    // closing key, which leaves the text uncommitted and the focus in the field.
    void type(Field which, const QString &text, Qt::Key end)
    {
        QLineEdit &edit = field(which);
        edit.setFocus();
        edit.selectAll();
        QTest::keyClicks(&edit, text);
        if (end != Qt::Key_unknown)
            QTest::keyClick(&edit, end);
    }
};
} // namespace

TEST(JXDocInfoPaneTest, FieldsShowTheDocumentAndOnlyTheFourTextFieldsTakeTyping)
{
    InfoPaneFixture fixture;
    EXPECT_EQ(fixture.field(Field::Title).text(), "T1");
    EXPECT_EQ(fixture.field(Field::Application).text(), "Other");
    EXPECT_EQ(fixture.field(Field::Created).text(), "yesterday");
    EXPECT_EQ(fixture.field(Field::Title).objectName(), "title");
    for (Field field : {Field::Title, Field::Author, Field::Subject, Field::Keywords}) {
        EXPECT_TRUE(fixture.field(field).isEnabled());
        EXPECT_FALSE(fixture.field(field).isReadOnly());
    }
    for (Field field : {Field::Application, Field::Producer, Field::Created, Field::Modified})
        EXPECT_TRUE(fixture.field(field).isReadOnly());

    // Without a document: every field empty, the four disabled.
    fixture.pane.setDocument(nullptr);
    // Casting the counter to Field needs the enumerators to run from 0 to kFieldCount - 1 without
    // gaps.
    for (int field = 0; field < KVDocInfoController::kFieldCount; ++field)
        EXPECT_EQ(fixture.pane.field(Field(field))->text(), QString()) << field;
    EXPECT_FALSE(fixture.field(Field::Title).isEnabled());
    EXPECT_FALSE(fixture.field(Field::Keywords).isEnabled());
}

TEST(JXDocInfoPaneTest, ReturnAndLeavingCommitEscapeRestoresAndTypingAloneWritesNothing)
{
    InfoPaneFixture fixture;
    JXFolivoDocument &document = *fixture.document;

    fixture.type(Field::Title, QStringLiteral("New title"), Qt::Key_unknown);
    EXPECT_EQ(infoPaneEntry(document, "Title"), "T1") << "typing alone writes nothing";
    QTest::keyClick(&fixture.field(Field::Title), Qt::Key_Return);
    EXPECT_EQ(infoPaneEntry(document, "Title"), "New title");
    // All six text entries are written, the shown ones as shown.
    EXPECT_EQ(infoPaneEntry(document, "Creator"), "Other");
    // The file had no Subject, so the commit of Title also created this entry, as an empty string.
    // The several entries written together count as one change.
    EXPECT_EQ(infoPaneEntry(document, "Subject"), "");
    EXPECT_EQ(document.changeCount(), 1);

    fixture.type(Field::Author, QStringLiteral("Someone else"), Qt::Key_Escape);
    EXPECT_EQ(fixture.field(Field::Author).text(), "A1");
    fixture.field(Field::Subject).setFocus(); // the author field lets go unchanged
    EXPECT_EQ(infoPaneEntry(document, "Author"), "A1");
    EXPECT_EQ(document.changeCount(), 1);

    // The count goes from 1 to 2 here: the restored Author added nothing, and this text is written
    // once, when the focus moves to Keywords.
    fixture.type(Field::Subject, QStringLiteral("About"), Qt::Key_unknown);
    fixture.field(Field::Keywords).setFocus(); // leaving the field commits it
    EXPECT_EQ(infoPaneEntry(document, "Subject"), "About");
    EXPECT_EQ(document.changeCount(), 2);
}

TEST(JXDocInfoPaneTest, TheFieldsReloadWhenTheDocumentIsReadAgainAndForgetADocumentThatGoes)
{
    InfoPaneFixture fixture;
    // Writes straight into the dictionary behind the pane's back, so the field can show the new
    // text only after the notice that follows makes the pane reload.
    KVDocInfoController::ensureInfo(*fixture.document->pdfDocument())
        ->setObject("ModDate", KVPDFObjectString::stringWithString(QStringLiteral("changed elsewhere")));
    fixture.document->pagesSavedOrReverted();
    EXPECT_EQ(fixture.field(Field::Modified).text(), "changed elsewhere");

    // Drops the fixture's own reference while the pane is still showing the document. From here on
    // the test may use the pane but not the document.
    fixture.document.reset();
    EXPECT_EQ(fixture.pane.document(), nullptr);
    EXPECT_FALSE(fixture.field(Field::Title).isEnabled());
    EXPECT_EQ(fixture.field(Field::Title).text(), QString());
}

TEST(JXDocInfoPaneTest, TheInspectorGivesThePageTheDocumentOfTheViewItFollows)
{
    resetViewDefaults();
    QTemporaryDir dir;
    // The settings live in the temporary folder, so the panel does not read or change the user's
    // own. The folder is declared first and so outlives both the defaults and the panel.
    KVDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    JXPropertiesPanel panel(defaults);
    JXDocInfoPane &pane = *panel.docInfoPane();
    EXPECT_EQ(pane.document(), nullptr);
    OpenedWindow window = openWindow(infoPaneFile());
    window.display().changedSelection();
    EXPECT_EQ(pane.document(), window.document.get());
    EXPECT_EQ(pane.field(Field::Title)->text(), "T1");
    // The document is still held by the window at this point, so the pane has to let go because of
    // the call, not because the document was destroyed.
    panel.documentClosed(&window.display());
    EXPECT_EQ(pane.document(), nullptr);
    EXPECT_EQ(pane.field(Field::Title)->text(), QString());
}
