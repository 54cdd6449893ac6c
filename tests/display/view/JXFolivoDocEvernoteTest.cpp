// Save to Evernote from the document window against the loopback note service: which sheet the
// stored credentials lead to, a refused then accepted sign-in, the note stored in the notebook
// chosen, the failures shown as the alert or on the sign-in sheet by their cause, a lapsed
// sign-in, titles as sent, and Cancel at any moment ending the export with nothing sent.
#include "Evernote/EDAMLoopback.h"
#include "JXDisplayTestSupport.h"
#include "JXEvernoteUIController.h"
#include "KVEvernoteController.h"
#include "KVSecretStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Every call the service served, in order: its operation's name.
QStringList evernoteOperations(const QString &folder) { return edamOperations(edamLoggedCalls(folder)); }

// Refused notes are listed too: the log holds each call served, whatever the answer, so the
// size-limit test can read `last()` for a note the service turned down.
QList<QJsonObject> evernoteNotesStored(const QString &folder)
{
    QList<QJsonObject> notes;
    for (const QJsonObject &call : edamLoggedCalls(folder))
        if (call.value(QStringLiteral("operation")).toString() == QLatin1String("createNote"))
            notes.append(call);
    return notes;
}

// A one-page PDF carrying about `padding` bytes of noise, so a slow upload lasts a while.
QByteArray evernotePaddedPdf(int padding)
{
    // The image is square, so the count is rounded up to the next square: 3145728 bytes give a
    // side of 1774 and 3147076 bytes of noise. The lower bound of 1 keeps the image from having no
    // pixels when `padding` is 0.
    const int side = std::max(1, int(std::ceil(std::sqrt(double(padding)))));
    QByteArray noise(qsizetype(side) * side, '\0');
    // The fixed seed gives the same bytes on every run. Random bytes hardly compress, so the
    // document stays about this large even if its streams are packed again.
    QRandomGenerator random(11);
    for (char &byte : noise)
        byte = char(random.bounded(256));
    // The page refers to objects 4 and 5 by number, so the two `add` calls below must use those
    // numbers for its content and its image.
    PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >>");
    const QByteArray content = "q 100 0 0 100 72 400 cm /Im1 Do Q";
    builder.add(4, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    // One gray component of 8 bits is one byte a pixel, so Width times Height equals the size of
    // `noise`. Changing the colour space or the depth means changing the amount of noise as well.
    builder.add(5, "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(side) + " /Height " + QByteArray::number(side)
                       + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " + QByteArray::number(noise.size())
                       + " >>\nstream\n" + noise + "\nendstream");
    return builder.build();
}

// Finds a button by its visible text, leaving out the `&` that marks a shortcut key. `text()`
// returns a copy, so the button keeps its label. Gives null when no title matches; callers click
// the result directly, so a title must be spelled exactly, "Change User…" with its single ellipsis
// character included.
QAbstractButton *evernoteViewButton(QWidget &panel, const QString &title)
{
    for (QAbstractButton *button : panel.findChildren<QAbstractButton *>())
        if (button->text().remove(u'&') == title)
            return button;
    return nullptr;
}

// One loopback service serves the whole suite and its log keeps growing, so tests compare with a
// count taken beforehand or read the last entry, never a total. Preferences and secrets are new
// for each test, so no sign-in carries over from one to the next.
class JXFolivoDocEvernoteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder comes first because the service is given its path; the teardown deletes them
        // in the opposite order, so the folder is there for as long as the service is.
        s_folder = new QTemporaryDir;
        s_store = new EDAMLoopbackStore(s_folder->path());
    }
    static void TearDownTestSuite()
    {
        delete s_store;
        s_store = nullptr;
        delete s_folder;
        s_folder = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test's body, so no test runs
        // against a service that did not start.
        ASSERT_TRUE(s_store->started()) << s_store->errors().toStdString();
        resetViewDefaults();
        ASSERT_TRUE(m_home.isValid());
        // The file lies in this test's own temporary folder, so the user's real settings are
        // neither read nor changed.
        preferences = std::make_shared<KVDefaults>(m_home.filePath(QStringLiteral("com.evernote.Evernote.json")));
        secrets = std::make_shared<KVMemorySecretStore>();
    }

    // A window on `pdf` whose service is the loopback one, its keeping in this test's stores.
    OpenedWindow open(const QByteArray &pdf = PdfBuilder::withPages(2).build())
    {
        // The three settings must be in place before the first `saveToEvernote()`, which looks for
        // stored credentials at once. The stores are handed over as they are now, so a test that
        // replaces `preferences` or `secrets` has to do it before calling this.
        OpenedWindow opened = openWindow(pdf);
        KVEvernoteController &service = opened.display().evernoteController();
        service.setServiceURL(QUrl(s_store->service()));
        service.setSecretStore(secrets);
        service.setEvernotePreferences(preferences);
        return opened;
    }

    // The name and the password live apart: the name in the preferences, the password in the
    // secret store under "Evernote" for both keys. The sign-in test looks up the same pair of keys
    // after a save to the keychain.
    void storeCredentials(const QString &name, const QByteArray &password)
    {
        preferences->setString(QStringLiteral("username"), name);
        secrets->add(QStringLiteral("Evernote"), QStringLiteral("Evernote"), password);
    }

    // The click returns when the attempt is over, since the wait for the service runs inside it.
    // Callers therefore check the sheets, the beeps and the label on the next line without
    // waiting.
    static void signIn(JXEvernoteUIController &sheets, const QString &name, const QString &password)
    {
        sheets.loginPanel()->findChild<QLineEdit *>(QStringLiteral("username"))->setText(name);
        sheets.loginPanel()->findChild<QLineEdit *>(QStringLiteral("password"))->setText(password);
        evernoteViewButton(*sheets.loginPanel(), QStringLiteral("Sign In"))->click();
    }

    // Save on the save sheet with `title`, then wait for the progress sheet to go.
    static bool saveAndWait(JXEvernoteUIController &sheets, const QString &title, int ms = 120000)
    {
        // The title goes in before the click because Save is off while the title is empty.
        sheets.saveAsPanel()->findChild<QLineEdit *>(QStringLiteral("titleTextField"))->setText(title);
        evernoteViewButton(*sheets.saveAsPanel(), QStringLiteral("Save"))->click();
        // The upload goes on after the click, so the event loop has to run until the progress
        // sheet is gone. True means that the save ended, not that it worked: the failure tests get
        // true as well and then read the alert. False means that the time ran out.
        return QTest::qWaitFor([&] { return !sheets.progressPanel()->isVisible(); }, ms);
    }

    // The calls served since `before` calls.
    static QStringList operationsSince(qsizetype before) { return evernoteOperations(s_folder->path()).mid(before); }
    // Taken before the step under test and handed to `operationsSince`, which skips that many
    // entries of the shared log.
    static qsizetype operationCount() { return evernoteOperations(s_folder->path()).size(); }

    // The label exists even while there is nothing to report; whether it is visible tells if an
    // attempt failed.
    static QLabel *signInFailure(JXEvernoteUIController &sheets)
    {
        return sheets.loginPanel()->findChild<QLabel *>(QStringLiteral("signInFailedLabel"));
    }

    static inline QTemporaryDir *s_folder = nullptr;
    static inline EDAMLoopbackStore *s_store = nullptr;
    // Declared before the stores, so it is destroyed after them and the folder outlives the
    // preferences kept in it.
    QTemporaryDir m_home;
    std::shared_ptr<KVDefaults> preferences;
    std::shared_ptr<KVMemorySecretStore> secrets;
};

// Stored credentials are used without asking only if the name typed is empty or the same as the
// stored one, and the service accepts them. In each other case the sign-in sheet opens.
TEST_F(JXFolivoDocEvernoteTest, StoredCredentialsLeadToTheSaveSheetOnlyWhenTheyAreTheOnesMeantAndWork)
{
    struct Row {
        const char *what;
        const char *storedName; // null: none stored
        const char *storedPassword;
        const char *typed;
        bool saveSheet;
        const char *failure; // what the sign-in sheet says, null for nothing
    };
    // In the fourth row the stored password belongs to "alice" while "slow" is typed, so it must
    // not be tried for the other name; with no attempt made there is no failure to show. Only the
    // refused row has one.
    const Row rows[] = {
        {"stored and working, nothing typed", "alice", "secret", "", true, nullptr},
        {"stored and working, the same name typed", "alice", "secret", "alice", true, nullptr},
        {"stored but refused", "alice", "wrong", "", false, "The user name or password was not accepted. Please try again."},
        {"another name typed", "alice", "secret", "slow", false, nullptr},
        {"nothing stored", nullptr, nullptr, "", false, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own file, named for example "stored-but-refused.json". With a shared
        // one, the "nothing stored" row would find the name left by the row before.
        preferences = std::make_shared<KVDefaults>(m_home.filePath(QString::fromLatin1(row.what).replace(' ', '-') + ".json"));
        secrets = std::make_shared<KVMemorySecretStore>();
        if (row.storedName)
            storeCredentials(QString::fromLatin1(row.storedName), row.storedPassword);
        OpenedWindow window = open();
        JXEvernoteUIController &sheets = window.display().evernoteUIController();
        // Typed before the save is asked for, because that call compares the field with the stored
        // name when it picks the sheet.
        sheets.loginPanel()->findChild<QLineEdit *>(QStringLiteral("username"))->setText(QString::fromLatin1(row.typed));
        window.display().saveToEvernote();
        EXPECT_EQ(sheets.saveAsPanel()->isVisible(), row.saveSheet);
        EXPECT_EQ(sheets.loginPanel()->isVisible(), !row.saveSheet);
        if (!row.saveSheet) {
            // Pre-filled with the typed name, else the stored one.
            const QString expected = *row.typed ? QString::fromLatin1(row.typed) : QString::fromLatin1(row.storedName);
            // `*row.typed` is the first character, zero for an empty text. With nothing stored
            // either, the null name becomes a null string, which compares equal to the empty
            // field.
            EXPECT_EQ(sheets.usernameString(), expected);
            QLabel *label = signInFailure(sheets);
            EXPECT_EQ(label->isVisible(), row.failure != nullptr);
            if (row.failure) {
                EXPECT_EQ(label->text(), QString::fromLatin1(row.failure));
            }
        }
        // Even the refused stored password gives no beep and no alert: the user typed nothing that
        // failed, so the label alone reports it.
        EXPECT_EQ(window.display().beepCount(), 0);
        EXPECT_TRUE(window.alerts->alerts.empty());
        // One of the two is open, depending on the row; ending both leaves neither behind for the
        // next window.
        sheets.endSheet(sheets.loginPanel(), 0);
        sheets.endSheet(sheets.saveAsPanel(), 0);
    }
}

TEST_F(JXFolivoDocEvernoteTest, ARefusedSignInBeepsAndAskAgainThenTheNoteGoesToTheChosenNotebook)
{
    OpenedWindow window = open();
    JXFolivoDocDisplay &display = window.display();
    JXEvernoteUIController &sheets = display.evernoteUIController();
    display.saveToEvernote();
    ASSERT_TRUE(sheets.loginPanel()->isVisible());
    // Without this box the accepted password would not have to reach the secret store, which is
    // checked further down.
    sheets.loginPanel()->findChild<QCheckBox *>(QStringLiteral("saveToKeyChain"))->setChecked(true);

    signIn(sheets, QStringLiteral("alice"), QStringLiteral("wrong"));
    EXPECT_EQ(display.beepCount(), 1);
    EXPECT_TRUE(sheets.loginPanel()->isVisible());
    EXPECT_TRUE(sheets.loginPanel()->findChild<QLabel *>(QStringLiteral("signInFailedLabel"))->isVisible());
    // The refused password stays in its field, so the user can correct it instead of typing it all
    // again.
    EXPECT_EQ(sheets.passwordString(), QStringLiteral("wrong"));

    signIn(sheets, QStringLiteral("alice"), QStringLiteral("secret"));
    ASSERT_TRUE(sheets.saveAsPanel()->isVisible());
    // The store holds the accepted password and not the refused one, though the box was ticked for
    // both attempts.
    EXPECT_EQ(secrets->find(QStringLiteral("Evernote"), QStringLiteral("Evernote")).secret, QByteArray("secret"));
    auto *popUp = sheets.saveAsPanel()->findChild<QComboBox *>(QStringLiteral("notebookPopUp"));
    EXPECT_EQ(popUp->currentText(), QStringLiteral("Inbox")) << "the default notebook";
    // `findText` gives -1 when there is no such entry, which would clear the choice; the notebook
    // check below would then fail.
    popUp->setCurrentIndex(popUp->findText(QStringLiteral("Work")));
    const qsizetype before = evernoteNotesStored(s_folder->path()).size();
    ASSERT_TRUE(saveAndWait(sheets, QStringLiteral("To Work")));
    const QList<QJsonObject> notes = evernoteNotesStored(s_folder->path());
    // Fatal, because the checks that follow read the last note, which would be an older one if
    // none had been added.
    ASSERT_EQ(notes.size(), before + 1);
    EXPECT_EQ(notes.last().value(QStringLiteral("notebook")).toString(), QStringLiteral("nb-work"));
    EXPECT_EQ(notes.last().value(QStringLiteral("title")).toString(), QStringLiteral("To Work"));
    EXPECT_TRUE(window.alerts->alerts.empty());

    // Signed in now: the next save goes straight to the save sheet, the last notebook chosen.
    display.saveToEvernote();
    ASSERT_TRUE(sheets.saveAsPanel()->isVisible());
    // The same widget serves each save of this window, and the choice made for the first note
    // outlasts the sheet's closing.
    EXPECT_EQ(popUp->currentText(), QStringLiteral("Work"));
    // Its other button signs out and asks again.
    evernoteViewButton(*sheets.saveAsPanel(), QStringLiteral("Change User…"))->click();
    // The user is signed out by the click itself, before any new name is given.
    EXPECT_FALSE(display.evernoteController().isLoggedIn());
    EXPECT_TRUE(sheets.loginPanel()->isVisible());
    sheets.endSheet(sheets.loginPanel(), 0);
}

TEST_F(JXFolivoDocEvernoteTest, ASignInCancelledWhileItWaitsEndsTheExportSayingNothingWasSaved)
{
    // A service that takes the connection and never answers: only the user's cancel ends the wait.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    // Accepting the connections without reading or answering keeps the client waiting instead of
    // failing at once. The sockets belong to `silent`; the list serves to count them.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held.append(silent.nextPendingConnection()); });
    auto waiter = std::make_shared<EDAMEventLoopWaiter>();
    // The waiter presses cancel by itself after 200 ms, since the click on Sign In does not return
    // while it waits and the test could not step in.
    waiter->cancelAfterMs = 200;
    EDAMInstalledWaiter installed(waiter);
    OpenedWindow window = open();
    // Set after `open`, which points the window at the loopback service.
    window.display().evernoteController().setServiceURL(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
    JXEvernoteUIController &sheets = window.display().evernoteUIController();
    window.display().saveToEvernote();
    ASSERT_TRUE(sheets.loginPanel()->isVisible());
    signIn(sheets, QStringLiteral("alice"), QStringLiteral("secret"));
    EXPECT_TRUE(waiter->cancelledAt.has_value()) << "the sign-in waited through the program's waiter";
    EXPECT_EQ(waiter->whats.last(), QStringLiteral("Waiting for Evernote"));
    // The version check was cut off, and the sign-in itself never asked.
    EXPECT_EQ(waiter->cancels, 1);
    EXPECT_EQ(held.size(), 1);
    EXPECT_FALSE(sheets.loginPanel()->isVisible());
    EXPECT_FALSE(sheets.saveAsPanel()->isVisible());
    // Cancelling is no failed attempt, so there is no beep and the sign-in sheet closes; a refused
    // sign-in beeps and stays open. The alert tells that the export is over.
    EXPECT_EQ(window.display().beepCount(), 0);
    EXPECT_FALSE(window.display().evernoteController().isLoggedIn());
    ASSERT_EQ(window.alerts->alerts.size(), 1u);
    EXPECT_EQ(window.alerts->alerts[0].title, QStringLiteral("Nothing was saved to Evernote."));
}

TEST_F(JXFolivoDocEvernoteTest, CancelWhileTheNotebooksLoadEndsTheExportWithNoFurtherCall)
{
    // The user "sloth" answers every note-store call after 2 s; Cancel comes 1 s into a wait.
    auto waiter = std::make_shared<EDAMEventLoopWaiter>();
    waiter->cancelAfterMs = 1000;
    EDAMInstalledWaiter installed(waiter);
    OpenedWindow window = open();
    JXEvernoteUIController &sheets = window.display().evernoteUIController();
    window.display().saveToEvernote();
    ASSERT_TRUE(sheets.loginPanel()->isVisible());
    // Nothing is stored in this test, so the count is taken just before the sign-in whose calls
    // are listed at the end.
    const qsizetype before = operationCount();
    signIn(sheets, QStringLiteral("sloth"), QStringLiteral("secret"));
    // One second lies between the quick answers to the version check and the sign-in and the two
    // seconds of the first note-store call, so the cancel falls in that call.
    EXPECT_EQ(waiter->cancels, 1) << "no second wait after the first was cancelled";
    EXPECT_EQ(waiter->whats.last(), QStringLiteral("Waiting for Evernote"));
    EXPECT_FALSE(sheets.saveAsPanel()->isVisible());
    EXPECT_FALSE(sheets.loginPanel()->isVisible());
    ASSERT_EQ(window.alerts->alerts.size(), 1u);
    EXPECT_EQ(window.alerts->alerts[0].title, QStringLiteral("Nothing was saved to Evernote."));
    EXPECT_EQ(window.display().beepCount(), 0);
    // The cut-off call still reaches the slow service; nothing follows it.
    QTest::qWait(2500);
    // In a full run `listNotebooks` comes right after `getDefaultNotebook`. Its absence, after a
    // pause longer than the slow answer, shows that the cancel stopped the sequence and not just
    // the current wait.
    EXPECT_EQ(operationsSince(before), QStringList({"checkVersion", "authenticate", "getDefaultNotebook"}));
}

TEST_F(JXFolivoDocEvernoteTest, CancelWhileTheSaveLooksUpTheDefaultNotebookSendsNothing)
{
    // No time for a cancel is set yet, so the sign-in and both slow notebook calls run to their
    // end, some four seconds together.
    auto waiter = std::make_shared<EDAMEventLoopWaiter>();
    EDAMInstalledWaiter installed(waiter);
    OpenedWindow window = open();
    JXEvernoteUIController &sheets = window.display().evernoteUIController();
    window.display().saveToEvernote();
    const qsizetype before = operationCount();
    // Waited for in full: the save sheet opens, no notebook chosen (the service names no default).
    signIn(sheets, QStringLiteral("sloth"), QStringLiteral("secret"));
    ASSERT_TRUE(sheets.saveAsPanel()->isVisible());
    auto *popUp = sheets.saveAsPanel()->findChild<QComboBox *>(QStringLiteral("notebookPopUp"));
    EXPECT_EQ(popUp->count(), 3);
    // An index of -1 means no choice. This is the state that makes Save ask for the default
    // notebook again, and that second question is the wait to be cancelled.
    EXPECT_EQ(popUp->currentIndex(), -1);

    // Save looks the default notebook up while the progress sheet shows; Cancel on that wait.
    waiter->cancelAfterMs = 1000;
    // The lookup is waited for inside the click, so the result can be checked as soon as it
    // returns.
    evernoteViewButton(*sheets.saveAsPanel(), QStringLiteral("Save"))->click();
    EXPECT_EQ(waiter->cancels, 1);
    EXPECT_FALSE(sheets.progressPanel()->isVisible());
    ASSERT_EQ(window.alerts->alerts.size(), 1u);
    EXPECT_EQ(window.alerts->alerts[0].title, QStringLiteral("Nothing was saved to Evernote."));
    QTest::qWait(2500);
    // The second `getDefaultNotebook` is the one Save made. No `createNote` follows it, even after
    // the pause, so the note was never sent.
    EXPECT_EQ(operationsSince(before),
              QStringList({"checkVersion", "authenticate", "getDefaultNotebook", "listNotebooks", "getDefaultNotebook"}));
}

// The loopback service takes its orders from the note's title: "user-error 6 Note" makes it refuse
// the note with code 6 and the parameter "Note".
TEST_F(JXFolivoDocEvernoteTest, FailuresEndTheProgressAndShowTheAlertWithTheReason)
{
    storeCredentials(QStringLiteral("alice"), "secret");
    struct Row {
        const char *title;
        const char *message;
    };
    // Code 6 appears twice on purpose. The parameter decides the text: "Note" alone means too many
    // notes, while "Note.tagGuids" gives the general message with the parameter's name in it.
    const Row rows[] = {{"user-error 7 upload", "Operation would exceed monthly upload allowance."},
                        {"garbage", "Evernote answered wrongly: The service answered \"<html\" to the call \"createNote\"."},
                        {"user-error 6 Note", "Too many notes."},
                        {"user-error 6 Note.tagGuids", "The note goes beyond a limit of your Evernote account: Note.tagGuids."}};
    // One window serves every case, which also shows that a failed save leaves the sign-in and the
    // window ready for the next one.
    OpenedWindow window = open();
    JXEvernoteUIController &sheets = window.display().evernoteUIController();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.title);
        // Alerts pile up in the list, so it is emptied to let each round expect exactly one.
        window.alerts->alerts.clear();
        window.display().saveToEvernote();
        ASSERT_TRUE(sheets.saveAsPanel()->isVisible());
        ASSERT_TRUE(saveAndWait(sheets, QString::fromLatin1(row.title)));
        ASSERT_EQ(window.alerts->alerts.size(), 1u);
        EXPECT_EQ(window.alerts->alerts[0].title, QStringLiteral("The note could not be saved to Evernote."));
        EXPECT_EQ(window.alerts->alerts[0].message, QString::fromLatin1(row.message));
    }

    // A size limit tells the size of what was sent, not that there are too many notes.
    window.alerts->alerts.clear();
    window.display().saveToEvernote();
    ASSERT_TRUE(sheets.saveAsPanel()->isVisible());
    ASSERT_TRUE(saveAndWait(sheets, QStringLiteral("user-error 6 Resource.data.size")));
    const QJsonObject sent = evernoteNotesStored(s_folder->path()).last();
    // The logged call names the file in which the service kept the body it received. Its size is
    // the figure the message has to show.
    const qint64 bytes = QFileInfo(QDir(s_folder->path()).filePath(sent.value(QStringLiteral("body")).toString())).size();
    // `QFileInfo` gives 0 for a file that does not exist, so this stops a wrong path from passing
    // as a size.
    ASSERT_GT(bytes, 0);
    ASSERT_EQ(window.alerts->alerts.size(), 1u);
    // The size is formatted in steps of 1024 with one decimal, in the C locale whatever the
    // machine's own: 1536 bytes read as "1.5 kB".
    EXPECT_EQ(window.alerts->alerts[0].message,
              QStringLiteral("The document (%1) is larger than your Evernote account allows for one note.")
                  .arg(QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat)));

    // A temporary copy that cannot be written: no upload starts, and the user learns why.
    QTemporaryDir scratch;
    // A plain file stands where the temporary folder should be. Nothing can be created beneath a
    // file, whoever runs the test, whereas a folder without write permission would not stop an
    // administrator.
    const QString notAFolder = scratch.filePath(QStringLiteral("file"));
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(notAFolder));
    window.alerts->alerts.clear();
    const qsizetype before = evernoteNotesStored(s_folder->path()).size();
    window.display().saveToEvernote();
    ASSERT_TRUE(sheets.saveAsPanel()->isVisible());
    // The outcome is kept and checked later, because a fatal check here would leave the test with
    // TMPDIR still changed for the whole process, later tests included.
    const bool ended = saveAndWait(sheets, QStringLiteral("never written"), 5000);
    qputenv("TMPDIR", oldTmp);
    EXPECT_TRUE(ended);
    ASSERT_EQ(window.alerts->alerts.size(), 1u);
    // The path in the message shows that the reason comes from the failed write and is not a
    // general text.
    EXPECT_TRUE(window.alerts->alerts[0].message.contains(notAFolder)) << window.alerts->alerts[0].message.toStdString();
    EXPECT_EQ(evernoteNotesStored(s_folder->path()).size(), before);
    // The document stays as it was, open and unchanged.
    EXPECT_EQ(window.document->pageCount(), 2);
    EXPECT_FALSE(window.document->isDocumentEdited());
}

TEST_F(JXFolivoDocEvernoteTest, CancelStopsTheUploadWheneverPressedAndSaysNothingWasSaved)
{
    // The account's name sets the service's pace: for "slow" it reads the upload bit by bit, which
    // gives the test time to press Cancel.
    storeCredentials(QStringLiteral("slow"), "secret");
    // About 3 MB read at 64 KiB every 50 ms: some 2.5 s of upload.
    OpenedWindow window = open(evernotePaddedPdf(3 << 20));
    JXEvernoteUIController &sheets = window.display().evernoteUIController();
    auto *bar = sheets.progressPanel()->findChild<QProgressBar *>(QStringLiteral("saveProgressIndicator"));
    const qsizetype before = evernoteNotesStored(s_folder->path()).size();

    // During the upload, once the bar moved.
    window.display().saveToEvernote();
    ASSERT_TRUE(sheets.saveAsPanel()->isVisible());
    evernoteViewButton(*sheets.saveAsPanel(), QStringLiteral("Save"))->click();
    ASSERT_TRUE(sheets.progressPanel()->isVisible());
    // A value above 0 proves that part of the note is on its way, so the cancel below hits a
    // running upload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 10000));
    evernoteViewButton(*sheets.progressPanel(), QStringLiteral("Cancel"))->click();
    // The sheet closes with the click, while the upload needs the event loop to wind down. The
    // alert therefore comes later and is waited for separately.
    EXPECT_FALSE(sheets.progressPanel()->isVisible());
    // The cut-off upload ends and the window says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.alerts->alerts.size() == 1; }, 10000));
    EXPECT_EQ(window.alerts->alerts[0].title, QStringLiteral("Nothing was saved to Evernote."));

    // Before any progress came: pressed as soon as the upload started.
    window.display().saveToEvernote();
    ASSERT_TRUE(sheets.saveAsPanel()->isVisible());
    evernoteViewButton(*sheets.saveAsPanel(), QStringLiteral("Save"))->click();
    // The first upload moved the bar, so 0 also shows that a new save starts it afresh.
    EXPECT_EQ(bar->value(), 0);
    evernoteViewButton(*sheets.progressPanel(), QStringLiteral("Cancel"))->click();

    // Time enough for either upload to have ended had it gone on.
    QTest::qWait(4000);
    EXPECT_EQ(evernoteNotesStored(s_folder->path()).size(), before) << "a cancelled upload stores nothing";
    // The list is not cleared between the rounds: one alert for each cancel, and no late one from
    // the first upload.
    ASSERT_EQ(window.alerts->alerts.size(), 2u);
    EXPECT_EQ(window.alerts->alerts[1].title, QStringLiteral("Nothing was saved to Evernote."));
    EXPECT_EQ(window.display().beepCount(), 0);
}

TEST_F(JXFolivoDocEvernoteTest, EachSignInFailureSaysItsCause)
{
    // A port nothing listens on.
    quint16 closedPort = 0;
    {
        // With no port given, the system picks a free one. The probe is destroyed at the end of
        // this block, so its number is left with nobody listening on it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const QString loopback = s_store->service();
    // The user name or a path after the service's address selects how the loopback service
    // misbehaves, such as "busy" or "/refuse-version". The name ending in ".invalid" is reserved
    // and never resolves, so that row needs no network.
    const struct {
        const char *what;
        QString service;
        const char *user;
        const char *password;
        QString said; // the failure label's text, or its start when it ends in "…"
    } rows[] = {
        {"nothing listens", QStringLiteral("http://127.0.0.1:%1").arg(closedPort), "alice", "secret",
         QStringLiteral("Evernote could not be reached: …")},
        {"the host does not resolve", QStringLiteral("https://nowhere.invalid"), "alice", "secret",
         QStringLiteral("Evernote could not be reached: …")},
        {"the rate limit", loopback, "busy", "secret", QStringLiteral("Evernote is busy. Please try again in 30 seconds.")},
        {"a wrong password", loopback, "alice", "wrong", QStringLiteral("The user name or password was not accepted. Please try again.")},
        {"a closed account", loopback, "barred", "secret", QStringLiteral("This Evernote account may not sign in from this program.")},
        {"this version refused", loopback + QStringLiteral("/refuse-version"), "alice", "secret",
         QStringLiteral("Evernote no longer accepts this version of the program.")},
        {"a reply to another call", loopback + QStringLiteral("/reply-name-authenticate"), "alice", "secret",
         QStringLiteral("Evernote answered wrongly: The service answered \"authenticate\" to the call \"checkVersion\".")},
    };
    OpenedWindow window = open();
    JXFolivoDocDisplay &display = window.display();
    JXEvernoteUIController &sheets = display.evernoteUIController();
    display.saveToEvernote();
    ASSERT_TRUE(sheets.loginPanel()->isVisible());
    int beeps = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The window and its open sign-in sheet stay the same; only the service changes, and it
        // has to change before the click that uses it.
        display.evernoteController().setServiceURL(QUrl(row.service));
        signIn(sheets, QString::fromLatin1(row.user), QString::fromLatin1(row.password));
        // One more beep a row, counted up since the counter is not reset: 1 after the first row, 7
        // after the last.
        EXPECT_EQ(display.beepCount(), ++beeps);
        ASSERT_TRUE(sheets.loginPanel()->isVisible());
        EXPECT_FALSE(sheets.saveAsPanel()->isVisible());
        QLabel *label = signInFailure(sheets);
        EXPECT_TRUE(label->isVisible());
        if (row.said.endsWith(u'…')) {
            // The ellipsis is dropped to get the fixed start. For "Evernote could not be reached:
            // …", 32 characters long, the label must begin with the first 31 and be longer than
            // 34, so at least 4 characters of reason follow.
            EXPECT_TRUE(label->text().startsWith(row.said.chopped(1))) << label->text().toStdString();
            // With the system's reason after it.
            EXPECT_GT(label->text().size(), row.said.size() + 2) << label->text().toStdString();
        } else {
            EXPECT_EQ(label->text(), row.said);
        }
        EXPECT_FALSE(display.evernoteController().isLoggedIn());
    }
    EXPECT_TRUE(window.alerts->alerts.empty());
    sheets.endSheet(sheets.loginPanel(), 0);
}

TEST_F(JXFolivoDocEvernoteTest, ASignInTheServiceNoLongerTakesLeadsBackToTheSignInSheet)
{
    const QString lapsed = QStringLiteral("Your sign-in to Evernote has lapsed. Please sign in again.");
    OpenedWindow window = open();
    JXFolivoDocDisplay &display = window.display();
    JXEvernoteUIController &sheets = display.evernoteUIController();

    // Refused already when the notebooks are asked: no save sheet at all.
    display.saveToEvernote();
    // The service accepts this user's sign-in and refuses the notebook call after it, so the sheet
    // comes back although the password was right.
    signIn(sheets, QStringLiteral("lapsing"), QStringLiteral("secret"));
    EXPECT_FALSE(sheets.saveAsPanel()->isVisible());
    ASSERT_TRUE(sheets.loginPanel()->isVisible());
    EXPECT_TRUE(signInFailure(sheets)->isVisible());
    EXPECT_EQ(signInFailure(sheets)->text(), lapsed);
    // The controller must forget the lapsed sign-in; otherwise the next save would use it again.
    EXPECT_FALSE(display.evernoteController().isLoggedIn());

    // Refused when the note goes, revoked (8) or expired (9): the sign-in sheet, no alert.
    for (const char *title : {"user-error 8", "user-error 9 authenticationToken"}) {
        SCOPED_TRACE(title);
        // Works on the sheet the step before left open: first the one from the lapsed notebook
        // call, then the one from the first title. Each round thus begins signed out.
        signIn(sheets, QStringLiteral("alice"), QStringLiteral("secret"));
        ASSERT_TRUE(sheets.saveAsPanel()->isVisible());
        ASSERT_TRUE(saveAndWait(sheets, QString::fromLatin1(title)));
        // The progress sheet may be gone before the sign-in sheet shows, so its coming is waited
        // for too.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheets.loginPanel()->isVisible(); }, 5000));
        EXPECT_EQ(signInFailure(sheets)->text(), lapsed);
        EXPECT_FALSE(display.evernoteController().isLoggedIn());
        // Codes 8 and 9 can be mended by signing in again, so they take this path, while 6 and 7
        // end in the alert.
        EXPECT_TRUE(window.alerts->alerts.empty());
    }
    sheets.endSheet(sheets.loginPanel(), 0);
}

TEST_F(JXFolivoDocEvernoteTest, TitlesGoAsTheServiceTakesThemAndAnEmptyOneCannotBeSaved)
{
    storeCredentials(QStringLiteral("alice"), "secret");
    OpenedWindow window = open();
    JXEvernoteUIController &sheets = window.display().evernoteUIController();
    // The sheet's widgets exist before it is first shown and are kept between saves, so these
    // pointers hold for the whole test.
    auto *title = sheets.saveAsPanel()->findChild<QLineEdit *>(QStringLiteral("titleTextField"));
    auto *problem = sheets.saveAsPanel()->findChild<QLabel *>(QStringLiteral("titleProblemLabel"));
    QAbstractButton *save = evernoteViewButton(*sheets.saveAsPanel(), QStringLiteral("Save"));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x84");
    // The last row fills 254 units with "a" and adds a character of two UTF-16 units, at places
    // 255 and 256. A cut at 255 would keep half of it, so the whole character goes and 254 units
    // are sent.
    const struct {
        const char *what;
        QString typed;
        QString sent;
    } rows[] = {
        {"spaces at the ends", QStringLiteral("   Quarterly report  "), QStringLiteral("Quarterly report")},
        {"a line break", QStringLiteral("Quarterly\nreport"), QStringLiteral("Quarterly report")},
        {"too long, a surrogate pair across the limit", QString(254, u'a') + emoji + QStringLiteral("tail"), QString(254, u'a')},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        window.display().saveToEvernote();
        ASSERT_TRUE(sheets.saveAsPanel()->isVisible());
        title->setText(row.typed);
        // A title that will be mended counts as valid: the field keeps what was typed and the
        // sheet does not complain.
        EXPECT_TRUE(save->isEnabled());
        EXPECT_FALSE(problem->isVisible());
        evernoteViewButton(*sheets.saveAsPanel(), QStringLiteral("Save"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheets.progressPanel()->isVisible(); }, 120000));
        EXPECT_EQ(evernoteNotesStored(s_folder->path()).last().value(QStringLiteral("title")).toString(), row.sent);
        EXPECT_TRUE(window.alerts->alerts.empty());
    }

    // Nothing left once mended: Save is off and the sheet says why, until a title is typed.
    const qsizetype before = evernoteNotesStored(s_folder->path()).size();
    window.display().saveToEvernote();
    ASSERT_TRUE(sheets.saveAsPanel()->isVisible());
    // The third text is not empty until both steps are done: the line break turned into a space,
    // then the ends trimmed.
    for (const QString &empty : {QString(), QStringLiteral("   "), QStringLiteral(" \n ")}) {
        title->setText(empty);
        EXPECT_FALSE(save->isEnabled());
        EXPECT_TRUE(problem->isVisible());
        EXPECT_EQ(problem->text(), QStringLiteral("The note needs a title."));
    }
    // Return in the title field could trigger the sheet's default button, a way to save that does
    // not pass through a click.
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_TRUE(sheets.saveAsPanel()->isVisible()) << "Return does not save either";
    title->setText(QStringLiteral("Back"));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_FALSE(problem->isVisible());
    sheets.endSheet(sheets.saveAsPanel(), 0);
    EXPECT_EQ(evernoteNotesStored(s_folder->path()).size(), before);
}

TEST_F(JXFolivoDocEvernoteTest, TheNotebooksAreAskedOncePerSignIn)
{
    OpenedWindow window = open();
    JXFolivoDocDisplay &display = window.display();
    JXEvernoteUIController &sheets = display.evernoteUIController();
    display.saveToEvernote();
    // Counted once the sign-in sheet is up, so the list below begins with the calls of the sign-in
    // itself.
    const qsizetype before = operationCount();
    signIn(sheets, QStringLiteral("alice"), QStringLiteral("secret"));
    ASSERT_TRUE(sheets.saveAsPanel()->isVisible());
    ASSERT_TRUE(saveAndWait(sheets, QStringLiteral("First")));
    display.saveToEvernote();
    ASSERT_TRUE(sheets.saveAsPanel()->isVisible());
    // The three notebooks are there again on the second save, filled from what was kept since the
    // sign-in.
    EXPECT_EQ(sheets.saveAsPanel()->findChild<QComboBox *>(QStringLiteral("notebookPopUp"))->count(), 3);
    ASSERT_TRUE(saveAndWait(sheets, QStringLiteral("Second")));
    // The second save adds a single `createNote`. With the default notebook known, Save has no
    // need to look it up again, unlike for the user whose service names none.
    EXPECT_EQ(operationsSince(before), QStringList({"checkVersion", "authenticate", "getDefaultNotebook", "listNotebooks",
                                                    "createNote", "createNote"}));
}

} // namespace
