// The Update pane, loaded from the build's plugins/ folder as the program loads it, with the
// program's update controller reading a feed served on the loopback interface: the interval
// item shown for each interval and the interval each item posts, the pop-up enabled with
// automatic checks however they change, the status and time of the last check for stored
// values good and odd, and Check Now through the controller to the shown result.
#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVNotificationCenter.h"
#include "KVPreferencePane.h"
#include "KVSparkleController.h"
#include "KVSparkleNotifications.h"
#include "PluginTestSupport.h"
#include "support/FolivoTestPaths.h"
#include "support/LoopbackHTTPServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using plugintest::store;

// Runs the Update pane against a real KVSparkleController, with a local server standing in for the
// feed. Pane and controller meet through notifications and the settings store, so a test changes
// one side and reads the other: a control is used and the controller asked, or the controller is
// set and the controls read. The fixture clears the controller's keys, makes the controller and
// only then shows the pane, and takes them down in the opposite order. The last test needs neither
// controller nor view and looks only at what making a pane does to missing settings.
const QStringList kControllerKeys{KVFolivoPrefsCheckForUpdates, KVFolivoPrefsCheckFrequency,
                                  KVSparkleControllerSendProfilePreference, KVSparkleControllerLastStatusPreference,
                                  KVSparkleControllerLastUpdatePreference};

class KVUpdatePreferencesTest : public plugintest::PaneTest {
protected:
    // The keys go first so that the controller starts from its own defaults. Making this pane
    // fills in no settings, as the last test checks, so showPane needs no step before the view.
    void SetUp() override
    {
        for (const QString &key : kControllerKeys)
            store().removeObject(key);
        controller = std::make_unique<KVSparkleController>(store(), QUrl(QString::fromLatin1(server.url("/appcast.xml"))));
        controller->setAlertHandler([this](const QString &text) { alerts << text; });
        showPane(QStringLiteral("UpdatePrefsPane"));
    }
    // The view and pane go before the controller they work with, and the keys are removed last, so
    // that nothing written during the test is left for the next one.
    void TearDown() override
    {
        PaneTest::TearDown();
        controller.reset();
        for (const QString &key : kControllerKeys)
            store().removeObject(key);
    }
    QComboBox *popUp() { return control<QComboBox>(QStringLiteral("checkUpdateFrequency")); }
    // Gives -1 when no item is selected; otherwise the item's data, which is a number of days,
    // with 0 for the one-minute item.
    int shownTag() { return popUp()->currentIndex() < 0 ? -1 : popUp()->currentData().toInt(); }
    QString status() { return control<QLabel>(QStringLiteral("lastCheckStatus"))->text(); }
    QString time() { return control<QLabel>(QStringLiteral("lastCheckTime"))->text(); }

    QByteArray appcast;
    // Any request gets the same reply, whatever its path. The body is read from appcast when the
    // request arrives, so a test has to fill it before it starts a check.
    LoopbackHTTPServer server{[this](QTcpSocket &socket, const LoopbackRequest &) {
        LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "application/rss+xml", appcast));
    }};
    QStringList alerts;
    // Held by pointer because it must be made after SetUp has cleared the store and ended before
    // TearDown clears it again.
    std::unique_ptr<KVSparkleController> controller;
};

} // namespace

TEST_F(KVUpdatePreferencesTest, EachIntervalShowsTheItemThatStandsForItExactlyAndEachItemPostsItsInterval)
{
    struct Shown {
        const char *name;
        double seconds;
        int tag; // -1: no item
    };
    // Only exact matches select an item: 604800 seconds show the week, while 604801 show nothing
    // instead of the nearest choice.
    const Shown shown[] = {
        {"a week", 7 * 86400.0, 7},
        {"a minute", 60, 0},
        {"a day", 86400, 1},
        {"30 days", 30 * 86400.0, 30},
        {"an hour", 3600, -1},
        {"ten days", 10 * 86400.0, -1},
        {"a week and a second", 7 * 86400.0 + 1, -1},
    };
    for (const Shown &row : shown) {
        SCOPED_TRACE(row.name);
        controller->setCheckInterval(row.seconds);
        EXPECT_EQ(shownTag(), row.tag) << "as the controller's setting changes";
        // Moves the pop-up away from the right item so that reshow has to set it again from the
        // controller; otherwise the second check could pass on what was left from the first.
        popUp()->setCurrentIndex(0);
        reshow();
        EXPECT_EQ(shownTag(), row.tag) << "when shown again";
    }

    QList<QVariant> posted;
    // Passing nullptr as the sender takes posts from any sender. The list is declared before the
    // observation that writes to it, so it outlives it.
    const KVObservation watch = KVNotificationCenter::defaultCenter().observe(
        KVSparkleControllerCheckIntervalNotification, nullptr,
        [&posted](const KVNotification &n) { posted << n.userInfo.value(KVSparkleControllerValueKey); });
    for (const auto &[tag, seconds] :
         {std::pair{0, 60.0}, std::pair{1, 86400.0}, std::pair{7, 604800.0}, std::pair{30, 2592000.0}}) {
        SCOPED_TRACE(tag);
        posted.clear();
        const int index = popUp()->findData(tag);
        ASSERT_GE(index, 0);
        popUp()->setCurrentIndex(index);
        // Setting the index from code does not emit activated, which QComboBox keeps for a user's
        // choice, so the signal is emitted by hand.
        emit popUp()->activated(index);
        // Exactly one post is expected: the controller's change of setting, which comes back to
        // the pane, must not make it post again.
        ASSERT_EQ(posted.size(), 1);
        // The type is checked apart from the value, since an integer 86400 would pass the
        // comparison below just as well.
        EXPECT_EQ(posted.front().typeId(), QMetaType::Double);
        EXPECT_EQ(posted.front().toDouble(), seconds);
        EXPECT_EQ(controller->checkInterval(), seconds);
        EXPECT_EQ(shownTag(), tag);
    }
}

TEST_F(KVUpdatePreferencesTest, TheIntervalPopUpIsEnabledExactlyWhileAutomaticChecksAreOnHoweverTheyChange)
{
    QCheckBox *automatic = control<QCheckBox>(QStringLiteral("checkForUpdates"));
    EXPECT_FALSE(automatic->isChecked()) << "the controller's own setting: off";
    EXPECT_FALSE(popUp()->isEnabled());

    // The point near the left edge lies on the box itself; the centre of a wide check box may miss
    // both box and text.
    QTest::mouseClick(automatic, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(controller->automaticallyChecks());
    EXPECT_TRUE(popUp()->isEnabled());
    QTest::mouseClick(automatic, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_FALSE(controller->automaticallyChecks());
    EXPECT_FALSE(popUp()->isEnabled());

    // Changed by the controller (a script), then announced by anyone.
    controller->setAutomaticallyChecks(true);
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_TRUE(popUp()->isEnabled());
    // The pane has to take its values from the notification itself. The controller was just set to
    // automatic checks and is not asked here, yet the box must go off.
    KVNotificationCenter::defaultCenter().post(KVSparkleControllerPrefsNotification, nullptr,
                                               {{QStringLiteral("checkUpdates"), false},
                                                {QStringLiteral("checkInterval"), 86400.0},
                                                {QStringLiteral("sendProfile"), true}});
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_FALSE(popUp()->isEnabled());
    EXPECT_EQ(shownTag(), 1);
    EXPECT_TRUE(control<QCheckBox>(QStringLiteral("includeProfile"))->isChecked());

    reshow();
    QCheckBox *profile = control<QCheckBox>(QStringLiteral("includeProfile"));
    // The announced true for the profile was never given to the controller, so showing the pane
    // again brings back the controller's own false.
    EXPECT_FALSE(profile->isChecked()) << "shown again from the controller";
    QTest::mouseClick(profile, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(controller->sendsProfile());
}

TEST_F(KVUpdatePreferencesTest, TheLastCheckShowsItsResultAndLocalTimeAndOddStoredValuesShowNone)
{
    // A local time, so that the expected texts hold in any time zone.
    const QDateTime when(QDate(2026, 3, 14), QTime(15, 9, 26));
    struct Row {
        const char *name;
        QVariant result; // invalid: absent
        QVariant time;
        QLocale locale;
        QString status;
        QString shownTime;
    };
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Result and time are judged separately: a text 5 as result shows Never Checked but keeps its
    // valid time, and a text or number as time leaves the time empty but keeps the status. The
    // real 5.0 counts as 5. The status wording stays the same in each locale; the date and time
    // follow it.
    const Row rows[] = {
        {"never checked", QVariant(), QVariant(), us, QStringLiteral("Never Checked"), QString()},
        {"up to date", 0, when, us, QStringLiteral("Last check: Using latest version"),
         QStringLiteral("Saturday, March 14, 2026 3:09:26 PM")},
        {"newer", 5, when, QLocale(QLocale::German, QLocale::Germany), QStringLiteral("Last check: Newer version available"),
         QStringLiteral("Samstag, 14. März 2026 15:09:26")},
        {"result 3", 3, when, QLocale(QLocale::Japanese, QLocale::Japan),
         QStringLiteral("Last check: Unable to determine latest version"), QStringLiteral("2026年3月14日土曜日 15時09分26秒")},
        {"a real result", 5.0, QVariant(), us, QStringLiteral("Last check: Newer version available"), QString()},
        {"a text for a result", QStringLiteral("5"), when, us, QStringLiteral("Never Checked"),
         QStringLiteral("Saturday, March 14, 2026 3:09:26 PM")},
        {"a text for a time", 0, QStringLiteral("2026-03-14T15:09:26"), us, QStringLiteral("Last check: Using latest version"),
         QString()},
        {"a number for a time", 0, 1773500000, us, QStringLiteral("Last check: Using latest version"), QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Has to come before reshow, which forms the time text. PaneTest::TearDown puts the C
        // locale back.
        QLocale::setDefault(row.locale);
        // Both keys are set or removed in each round, so no value of the row before can show
        // through.
        for (const auto &[key, value] : {std::pair{KVSparkleControllerLastStatusPreference, row.result},
                                         std::pair{KVSparkleControllerLastUpdatePreference, row.time}}) {
            if (value.isValid())
                store().setObject(key, value);
            else
                store().removeObject(key);
        }
        reshow();
        EXPECT_EQ(status(), row.status);
        EXPECT_EQ(time(), row.shownTime);
    }
}

TEST_F(KVUpdatePreferencesTest, CheckNowAgainstANewerFeedShowsTheNewerVersionAndTheTimeOfTheCheck)
{
    // Version 999.0 is there to be newer than the running program. The download address uses the
    // reserved invalid domain, which never resolves.
    appcast = "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"urn:test:updates\"><channel><item>"
              "<enclosure url=\"https://example.invalid/f.deb\" sparkle:version=\"999.0\" length=\"1\" "
              "type=\"application/octet-stream\"/>"
              "</item></channel></rss>";
    EXPECT_EQ(status(), QStringLiteral("Never Checked"));
    EXPECT_EQ(time(), QString());

    auto *button = control<QPushButton>(QStringLiteral("checkNow"));
    const void *sender = nullptr;
    const KVObservation watch = KVNotificationCenter::defaultCenter().observe(
        KVSparkleControllerDoUpdateNotification, nullptr, [&sender](const KVNotification &n) { sender = n.sender; });
    // The spy is connected before the click, so a check that finishes quickly is not missed.
    QSignalSpy done(controller.get(), &KVSparkleController::checkFinished);
    QTest::mouseClick(button, Qt::LeftButton);
    // The post is made during the click itself, so the sender is known before the event loop runs
    // and the request is answered.
    EXPECT_EQ(sender, static_cast<const void *>(button));
    // Two minutes is only the upper limit; the wait ends as soon as the signal comes.
    ASSERT_TRUE(done.wait(120000));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(status(), QStringLiteral("Last check: Newer version available"));
    const QDateTime checked = store().objectForKey(KVSparkleControllerLastUpdatePreference).toDateTime();
    ASSERT_TRUE(checked.isValid());
    const QDateTime local = checked.toLocalTime();
    // Compares the date part only, after converting to local time, because the pane shows local
    // time.
    EXPECT_TRUE(time().startsWith(QLocale().toString(local.date(), QLocale::LongFormat))) << time().toStdString();
    EXPECT_EQ(alerts.size(), 1);
}

TEST(KVUpdatePrefsPaneMaking, TheOCRPaneFillsMissingSettingsFromTheShippedDefaultsAndTheUpdatePaneLeavesThemMissing)
{
    for (const auto &[name, fills] :
         {std::pair{QStringLiteral("UpdatePrefsPane"), false}, std::pair{QStringLiteral("OcrPrefsPane"), true}}) {
        SCOPED_TRACE(name.toStdString());
        // Runs before each pane is made, so the second round does not start with settings from the
        // first. The table's first entry is left alone.
        for (const QString &key : KVFolivoPreferenceTable().mid(1))
            store().removeObject(key);
        auto *plugin = plugintest::programPlugin<KVPreferencePanePlugin>(name);
        ASSERT_NE(plugin, nullptr);
        // The caller owns the pane made here, while the plug-in's root object stays with the
        // loaded library and must not be deleted.
        const std::unique_ptr<KVPreferencePane> pane(plugin->makePane(FolivoTestPaths::programPlugins()));
        EXPECT_EQ(store().contains(JXFolivoPrefsOCROnOpenDocument), fills);
        // The check frequency is a setting of the Update pane, yet making the OCR pane fills it:
        // the filling is not limited to the pane's own keys.
        EXPECT_EQ(store().contains(KVFolivoPrefsCheckFrequency), fills);
    }
}
