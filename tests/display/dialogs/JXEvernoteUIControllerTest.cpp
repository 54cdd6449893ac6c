// The note service's sheets: their rules as tables (names, notebook order and choice, progress,
// user names), and the sheets on a window: what they show, how each button ends its sheet, the
// green links going through the link opener, and the keyring box when no keyring answers.
#include "JXEvernoteUIController.h"

#include "JXFolivoLinkOpener.h"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Gives setNotebooks the shape it takes: maps with a "name" and a "guid" entry. The rows keep
// their written order, so a sorted result must come from the model.
QVariantList notebookList(std::initializer_list<std::pair<const char *, const char *>> rows)
{
    QVariantList list;
    for (const auto &[name, guid] : rows)
        list.append(QVariantMap{{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("guid"), QString::fromUtf8(guid)}});
    return list;
}

QStringList notebookNames(const JXEvernoteSheetsModel &model)
{
    QStringList list;
    for (const auto &notebook : model.notebooks())
        list.append(notebook.name);
    return list;
}

QString selectedNotebookName(const JXEvernoteSheetsModel &model)
{
    return model.selectedIndex() < 0 ? QString() : model.notebooks()[model.selectedIndex()].name;
}

TEST(JXEvernoteSheetsModelTest, NotebooksSortPlainlyAndTheChoiceFollowsLastThenDefault)
{
    const QVariantList three = notebookList({{"Zeta", "g-zeta"}, {"alpha", "g-alpha"}, {"Mid", "g-mid"}});
    struct Row {
        const char *what;
        QVariantList first;    // the list of an earlier save, when the user chose `chosen` in it
        const char *chosen;    // null: no earlier save
        QVariantList list;
        const char *defaultGuid;
        const char *selected; // "" for none
    };
    // In the fourth row the earlier pick Zeta is missing from the second list, so g-mid decides
    // and Mid is selected. In the fifth there is no default either, and nothing is selected
    // although alpha is there to take.
    const Row rows[] = {
        {"upper case first, default chosen", {}, nullptr, three, "g-alpha", "alpha"},
        {"no default, nothing chosen", {}, nullptr, three, "", ""},
        {"a second save keeps the last choice", three, "Zeta", three, "g-alpha", "Zeta"},
        {"a vanished last choice gives way to the default",
         three, "Zeta", notebookList({{"alpha", "g-alpha"}, {"Mid", "g-mid"}}), "g-mid", "Mid"},
        {"a vanished last choice and no default: none", three, "Zeta", notebookList({{"alpha", "g-alpha"}}), "", ""},
        {"an empty list", {}, nullptr, {}, "g-alpha", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        JXEvernoteSheetsModel model;
        if (row.chosen) {
            model.setNotebooks(row.first, QString());
            // The pick is looked up by name because the sort moves it: Zeta is given first but
            // stands at index 1, after Mid.
            for (int index = 0; index < model.notebooks().size(); ++index)
                if (model.notebooks()[index].name == QString::fromUtf8(row.chosen))
                    model.select(index);
            EXPECT_FALSE(model.saveToNotebookGuid().isNull());
        }
        model.setNotebooks(row.list, QString::fromUtf8(row.defaultGuid));
        EXPECT_EQ(selectedNotebookName(model), QString::fromUtf8(row.selected));
        // Sorting goes by character code, capitals before small letters, so Zeta comes before
        // alpha. Just the lists of three have this order to compare.
        if (!row.list.isEmpty() && row.list.size() == 3)
            EXPECT_EQ(notebookNames(model), (QStringList{"Mid", "Zeta", "alpha"}));
        if (*row.selected == '\0') {
            EXPECT_TRUE(model.saveToNotebookGuid().isNull()) << "no choice sends no notebook: the default one";
        }
    }
}

TEST(JXEvernoteSheetsModelTest, NamesProgressAndUserNamesFollowTheirRules)
{
    // A ".pdf" ending is cut in either case, and "a.b.pdf" keeps its inner dot. A name that is
    // nothing but ".pdf" stays whole, since cutting it would leave an empty proposal.
    const std::pair<const char *, const char *> namesRows[] = {
        {"report.pdf", "report"}, {"report", "report"}, {"a.b.pdf", "a.b"}, {"Plan 2.PDF", "Plan 2"}, {".pdf", ".pdf"}, {"", ""}};
    for (const auto &[display, proposed] : namesRows)
        EXPECT_EQ(JXEvernoteSheetsModel::proposedName(QString::fromUtf8(display)), QString::fromUtf8(proposed)) << display;

    // The bar counts in thousandths and rounds: 0.9996 gives 999.6 and so 1000. Values outside 0
    // to 1 must be clamped before the conversion, because turning 1e300 or NaN into an int is
    // undefined in C++; NaN counts as 0.
    const std::pair<double, int> progressRows[] = {{-0.5, 0},   {0, 0},       {0.4, 400}, {0.9996, 1000}, {1, 1000},
                                                   {1.7, 1000}, {1e300, 1000}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto &[fraction, value] : progressRows)
        EXPECT_EQ(JXEvernoteSheetsModel::progressValue(fraction), value) << fraction;

    // The caption's format is taken once: later captions name only their own file, literally.
    JXEvernoteSheetsModel model;
    EXPECT_EQ(model.progressCaption(QStringLiteral("Saving “%@” to Evernote…"), QStringLiteral("report")),
              QStringLiteral("Saving “report” to Evernote…"));
    // The first argument no longer holds a placeholder, so "report" can give way only if the model
    // uses the format from the first call. The "%@" inside the new name must come out unchanged
    // and not be filled again.
    EXPECT_EQ(model.progressCaption(QStringLiteral("Saving “report” to Evernote…"), QStringLiteral("a%@b")),
              QStringLiteral("Saving “a%@b” to Evernote…"));

    struct User {
        QString typed, stored, current;
        bool usingDefault;
    };
    // An empty typed name falls back to the stored one, and typing the stored name counts as the
    // default as well. Without a stored name, null or empty, nothing is the default: the fourth
    // row is false even though both sides are empty.
    const User users[] = {
        {"", "alice", "alice", true},     {"alice", "alice", "alice", true}, {"bob", "alice", "bob", false},
        {"", QString(), QString(), false}, {"bob", QString(), "bob", false}, {"bob", "", "bob", false},
    };
    for (const User &user : users) {
        EXPECT_EQ(JXEvernoteSheetsModel::currentUsername(user.typed, user.stored), user.current) << user.typed.toStdString();
        EXPECT_EQ(JXEvernoteSheetsModel::usingDefaultUsername(user.typed, user.stored), user.usingDefault)
            << user.typed.toStdString() << "/" << user.stored.toStdString();
    }
}

class EvernoteLinkRecorder : public JXFolivoLinkOpener {
public:
    QList<QUrl> opened;
    void openURL(const QUrl &url) override { opened.append(url); }
    void openDocumentHere(const QString &) override { }
    void revealInFileManager(const QString &) override { }
    bool confirm(const QString &) override { return true; }
};

// Finds a button by what the user reads. "&" marks the shortcut letter in a Qt button text and is
// removed from a copy before comparing. Gives null when no title matches, so check before
// clicking.
QAbstractButton *evernoteSheetButton(QWidget &panel, const QString &title)
{
    for (QAbstractButton *button : panel.findChildren<QAbstractButton *>())
        if (button->text().remove(u'&') == title)
            return button;
    return nullptr;
}

// Members are destroyed in reverse order, so the controller goes before the window it was given,
// and the window must stay declared first. GoogleTest makes a new fixture for each test, so no
// sheet state carries over.
class JXEvernoteUIControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(700, 500);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The address has a port and a path on plain http, so the link test can tell that the
        // links keep just the host and switch to https.
        sheets.setServiceURL(QUrl(QStringLiteral("http://127.0.0.1:8123/service")));
    }

    QMainWindow window;
    JXEvernoteUIController sheets{&window};
};

TEST_F(JXEvernoteUIControllerTest, EachButtonEndsItsSheetWithItsCode)
{
    struct Row {
        QDialog *panel;
        const char *button;
        int code;
    };
    // The panels are fetched once for the whole table and several rows share one, so a panel must
    // survive its end and be able to show again. Code 1 goes on, 0 cancels, and -1 asks for
    // another user.
    const Row rows[] = {{sheets.loginPanel(), "Sign In", 1},  {sheets.loginPanel(), "Cancel", 0},
                        {sheets.saveAsPanel(), "Save", 1},    {sheets.saveAsPanel(), "Change User…", -1},
                        {sheets.saveAsPanel(), "Cancel", 0},  {sheets.progressPanel(), "Cancel", 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.button);
        // No button ends with 99, so a handler that did not run can't be mistaken for a Cancel
        // with 0.
        int ended = 99;
        int calls = 0;
        sheets.showSheet(row.panel, [&](int code) {
            ended = code;
            ++calls;
        });
        ASSERT_TRUE(row.panel->isVisible());
        EXPECT_EQ(row.panel->windowModality(), Qt::WindowModal);
        EXPECT_EQ(row.panel->parentWidget(), &window);
        EXPECT_TRUE(row.panel->property("folivoSheet").toBool());
        QAbstractButton *button = evernoteSheetButton(*row.panel, QString::fromUtf8(row.button));
        ASSERT_NE(button, nullptr);
        button->click();
        // Read right after the click without running the event loop, so the handler must run
        // inside the click.
        EXPECT_EQ(ended, row.code);
        EXPECT_FALSE(row.panel->isVisible());
        // Ended once: a later end of the same panel reaches no stale handler.
        sheets.endSheet(row.panel, 1);
        EXPECT_EQ(calls, 1);
    }
    // The view ends the progress sheet itself when the upload finished.
    int ended = 99;
    sheets.showSheet(sheets.progressPanel(), [&](int code) { ended = code; });
    sheets.endSheet(sheets.progressPanel(), 1);
    EXPECT_EQ(ended, 1);
}

TEST_F(JXEvernoteUIControllerTest, TheSaveSheetProposesTheNameWithoutExtensionAndTheChosenNotebook)
{
    sheets.setNotebooks(notebookList({{"Zeta", "g-zeta"}, {"alpha", "g-alpha"}, {"Mid", "g-mid"}}), QStringLiteral("g-alpha"));
    sheets.beginSave(QStringLiteral("report.pdf"), QStringLiteral("alice"));
    auto *popUp = sheets.saveAsPanel()->findChild<QComboBox *>(QStringLiteral("notebookPopUp"));
    ASSERT_NE(popUp, nullptr);
    ASSERT_EQ(popUp->count(), 3);
    EXPECT_EQ(popUp->itemText(0), QStringLiteral("Mid"));
    EXPECT_EQ(popUp->itemText(2), QStringLiteral("alpha"));
    EXPECT_EQ(popUp->currentText(), QStringLiteral("alpha"));
    EXPECT_EQ(sheets.saveAsString(), QStringLiteral("report"));
    EXPECT_EQ(sheets.titleString(), QStringLiteral("report"));
    EXPECT_EQ(sheets.saveAsPanel()->findChild<QLabel *>(QStringLiteral("signedInAsTextField"))->text(), QStringLiteral("alice"));

    // The user's pick, as a click on the pop-up makes it, is what goes and is kept for next time.
    popUp->setCurrentIndex(popUp->findText(QStringLiteral("Zeta")));
    EXPECT_EQ(sheets.saveToNotebookGuid(), QStringLiteral("g-zeta"));
    // The pick must be remembered by notebook, not by position: with Mid gone, Zeta moves from
    // index 1 to 0, and the old index would now select alpha.
    sheets.setNotebooks(notebookList({{"Zeta", "g-zeta"}, {"alpha", "g-alpha"}}), QStringLiteral("g-alpha"));
    EXPECT_EQ(popUp->currentText(), QStringLiteral("Zeta"));

    sheets.setNotebooks({}, QStringLiteral("g-alpha"));
    EXPECT_EQ(popUp->count(), 0);
    EXPECT_TRUE(sheets.saveToNotebookGuid().isNull());
}

TEST_F(JXEvernoteUIControllerTest, TheProgressSheetNamesTheFileOnceAndClampsTheBar)
{
    auto *caption = sheets.progressPanel()->findChild<QLabel *>(QStringLiteral("savingProgressLabel"));
    auto *bar = sheets.progressPanel()->findChild<QProgressBar *>(QStringLiteral("saveProgressIndicator"));
    ASSERT_TRUE(caption && bar);
    sheets.setProgressFileName(QStringLiteral("first"));
    sheets.setProgress(0.4);
    EXPECT_EQ(bar->value(), 400);
    sheets.setProgress(1.7);
    EXPECT_EQ(bar->value(), bar->maximum());
    sheets.setProgressFileName(QStringLiteral("report"));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(caption->text().count(QStringLiteral("report")), 1) << caption->text().toStdString();
    EXPECT_FALSE(caption->text().contains(QStringLiteral("first")));
    EXPECT_FALSE(caption->text().contains(QStringLiteral("%@")));
}

TEST_F(JXEvernoteUIControllerTest, TheLinksAreGreenAndOpenHttpsAddressesThroughTheOpener)
{
    auto opener = std::make_shared<EvernoteLinkRecorder>();
    // The function holds its own reference to the recorder. The controller belongs to the fixture
    // and outlives this body, so the pointer it gets stays valid.
    sheets.setLinkOpener([opener] { return opener.get(); });
    sheets.beginlogin(QStringLiteral("alice"));
    sheets.showSheet(sheets.loginPanel(), [](int) { });
    for (const char *name : {"dontHaveUsernameLabel", "forgotPasswordLabel"}) {
        SCOPED_TRACE(name);
        auto *label = sheets.loginPanel()->findChild<QLabel *>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().contains(QStringLiteral("style=\"color:#89C960\""))) << label->text().toStdString();
        // Drawn in the link colour, not the palette's blue.
        const QImage picture = label->grab().toImage();
        int green = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                // The link colour is 137, 201, 96, so green leads red by 64 and blue by 105 and
                // the pixel counts. Half blended with white it is about 196, 228, 175, where a
                // lead of 53 over blue is too small, so faint edges are left out.
                const QColor pixel = picture.pixelColor(x, y);
                green += pixel.green() > pixel.red() + 30 && pixel.green() > pixel.blue() + 60;
            }
        EXPECT_GT(green, 5);
        const QRegularExpressionMatch href = QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).match(label->text());
        ASSERT_TRUE(href.hasMatch());
        // Sends the label's signal with the address from its own text, as a click on the link
        // would, without having to hit the link's pixels.
        QMetaObject::invokeMethod(label, "linkActivated", Q_ARG(QString, href.captured(1)));
    }
    ASSERT_EQ(opener->opened.size(), 2);
    EXPECT_EQ(opener->opened[0], QUrl(QStringLiteral("https://127.0.0.1/Registration.action?code=folivo")));
    EXPECT_EQ(opener->opened[1], QUrl(QStringLiteral("https://127.0.0.1/ForgotPassword.action")));
    // Made once: a second sign-in keeps one link each, with its own text.
    sheets.beginlogin(QString());
    EXPECT_EQ(sheets.loginPanel()->findChild<QLabel *>(QStringLiteral("forgotPasswordLabel"))->text().count(QStringLiteral("<a ")), 1);
    EXPECT_EQ(sheets.usernameString(), QStringLiteral("alice"));
}

TEST_F(JXEvernoteUIControllerTest, AFailedSignInShowsTheFailureKeepsThePasswordAndTheKeyringBoxFollowsTheKeyring)
{
    auto *failure = sheets.loginPanel()->findChild<QLabel *>(QStringLiteral("signInFailedLabel"));
    auto *box = sheets.loginPanel()->findChild<QCheckBox *>(QStringLiteral("saveToKeyChain"));
    auto *password = sheets.loginPanel()->findChild<QLineEdit *>(QStringLiteral("password"));
    ASSERT_TRUE(failure && box && password);
    sheets.beginlogin(QStringLiteral("alice"));
    // A child widget is not visible while its sheet is hidden, so the isVisible checks below mean
    // something just after this call.
    sheets.showSheet(sheets.loginPanel(), [](int) { });
    EXPECT_FALSE(failure->isVisible());
    password->setText(QStringLiteral("wrong"));
    box->setChecked(true);
    EXPECT_TRUE(sheets.addToKeychain());
    sheets.loginFailed();
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->text(), QStringLiteral("The user name or password was not accepted. Please try again."));
    EXPECT_EQ(sheets.passwordString(), QStringLiteral("wrong"));
    // A failure of another cause says that cause instead.
    sheets.loginFailed(QStringLiteral("Evernote is busy. Please try again in 30 seconds."));
    EXPECT_EQ(failure->text(), QStringLiteral("Evernote is busy. Please try again in 30 seconds."));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    sheets.setKeychainAvailable(false, QStringLiteral("No keyring answers in this session (no bus)."));
    EXPECT_FALSE(box->isEnabled());
    // The box was ticked above, yet the answer is false: without a keyring the tick must not
    // count.
    EXPECT_FALSE(sheets.addToKeychain());
    EXPECT_EQ(box->toolTip(), QStringLiteral("No keyring answers in this session (no bus)."));
    // The reason has to be readable on the sheet and not just in the tool tip, so a label with its
    // text must also be visible to count.
    bool reasonShown = false;
    for (QLabel *label : sheets.loginPanel()->findChildren<QLabel *>())
        reasonShown |= label->isVisible() && label->text().contains(QStringLiteral("no bus"));
    EXPECT_TRUE(reasonShown);
    sheets.setKeychainAvailable(true);
    EXPECT_TRUE(box->isEnabled());
    sheets.endSheet(sheets.loginPanel(), 0);
}

} // namespace
