// The update check against a feed server of the test's own on the loopback interface: the
// request's parameters, the results posted and stored, the user told, failures, the settings the
// update pane reaches through notifications, and the schedule.
#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVLog.h"
#include "KVNotificationCenter.h"
#include "KVSparkleController.h"
#include "KVSparkleNotifications.h"
#include "support/LoopbackHTTPServer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Gives a feed with one item per version, in the order passed, the version standing in the
// enclosure's attribute. An empty list still makes well-formed XML, a channel without items, which
// the "no version" case relies on.
QByteArray updateAppcast(const QList<QByteArray> &versions)
{
    QByteArray items;
    for (const QByteArray &version : versions)
        items += "<item><title>Folivo " + version + "</title><enclosure url=\"https://example.invalid/f.deb\" sparkle:version=\"" + version
                 + "\" length=\"1\" type=\"application/octet-stream\"/></item>";
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"urn:test:updates\"><channel><title>Folivo</title>" + items
           + "</channel></rss>";
}

// What a test's controller posted and told.
struct UpdateWatch {
    QList<int> results;
    QStringList alerts;
    // The lambda writes through this, so the observation must not outlive the lists. As the last
    // member it is destroyed first.
    KVObservation token = KVNotificationCenter::defaultCenter().observe(
        KVSparkleControllerUpdateStatusNotification, nullptr,
        [this](const KVNotification &note) { results << note.userInfo.value(QStringLiteral("result")).toInt(); });
};

// The order of the members matters: the watch observes before a controller exists, so no post is
// missed, and the controller, declared last, is destroyed before the settings and the watch that
// its alert handler writes to. make() has to come before check() and runningVersion(), which both
// use the controller.
struct UpdateFixture {
    QTemporaryDir dir;
    KVDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    UpdateWatch watch;
    std::unique_ptr<KVSparkleController> controller;

    KVSparkleController &make(const QUrl &feed)
    {
        // The controller reads this release file in place of the machine's own, so the request
        // carries osVersion=12.0.0 wherever the test runs.
        QFile release(dir.filePath(QStringLiteral("os-release")));
        release.open(QIODevice::WriteOnly);
        release.write("NAME=\"Test\"\nVERSION_ID=\"12\"\n");
        // Closing flushes the text to disk before the controller is given the path.
        release.close();
        controller = std::make_unique<KVSparkleController>(defaults, feed, nullptr, release.fileName());
        controller->setAlertHandler([this](const QString &text) { watch.alerts << text; });
        return *controller;
    }
    // Runs one check to its end. The spy's wait() counts only signals that arrive while it runs
    // the event loop, so checkFinished has to come after checkForUpdates has returned. A failed
    // ASSERT here leaves only this helper, and the calling test goes on to its own expectations.
    void check(bool userAsked)
    {
        QSignalSpy done(controller.get(), &KVSparkleController::checkFinished);
        controller->checkForUpdates(userAsked);
        ASSERT_TRUE(done.wait(120000));
    }
    // Relies on the order of the parameters: appName, language, appVersion, osVersion, so index 2
    // is the program's version.
    QString runningVersion() const { return controller->feedParameters().at(2).value(QStringLiteral("value")).toString(); }
};

TEST(KVSparkleControllerTest, AFeedWithANewerVersionReportsZeroThenFiveAndNamesIt)
{
    LoopbackHTTPServer server([](QTcpSocket &socket, const LoopbackRequest &) {
        // The newest version stands in the middle, so taking the first or the last item would not
        // pass.
        LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "application/rss+xml", updateAppcast({"4.2", "9.0", "5.1"})));
    });
    UpdateFixture fixture;
    fixture.make(QUrl(QString::fromLatin1(server.url("/appcast.xml"))));
    fixture.check(false);
    ASSERT_EQ(server.requests().size(), 1u);
    const QByteArray target = server.requests().front().target;
    // The whole target is compared, so the order of the parameters counts as well. With no profile
    // setting stored, these four are all that is sent.
    EXPECT_EQ(target, "/appcast.xml?appName=FolivoPro&language=en&appVersion=" + fixture.runningVersion().toLatin1() + "&osVersion=12.0.0");
    // A feed that was read posts 0, and a newer version adds 5 after it. The stored status is the
    // last one posted, hence 5 below.
    EXPECT_EQ(fixture.watch.results, (QList<int>{0, 5}));
    EXPECT_EQ(fixture.defaults.integerForKey(KVSparkleControllerLastStatusPreference), 5);
    const QDateTime stored = fixture.defaults.objectForKey(KVSparkleControllerLastUpdatePreference).toDateTime();
    EXPECT_LE(qAbs(stored.secsTo(QDateTime::currentDateTimeUtc())), 60);
    // The check was not asked for by the user, yet a newer version is told all the same; only the
    // other outcomes stay quiet.
    ASSERT_EQ(fixture.watch.alerts.size(), 1);
    EXPECT_TRUE(fixture.watch.alerts.front().contains(u"9.0")) << fixture.watch.alerts.front().toStdString();
}

// What the server writes reaches the alert as a bounded beginning: a version or a status line of
// hundreds of thousands of characters once filled a box far past the screen.
TEST(KVSparkleControllerTest, TheAlertShowsTheBeginningOfAnOverlongVersionOrStatus)
{
    // 300003 characters in all, and above the running version, so the alert has to name it. The
    // expected beginning is 64 characters: "99." and 61 sevens, then the ellipsis.
    const QByteArray longVersion = "99." + QByteArray(300000, '7');
    const struct {
        const char *name;
        QByteArray reply;
        // The text the alert must contain. A status line is cut at 200 characters: "HTTP/1.1 500 "
        // takes 13 of them, which leaves 187 for the letter e. The quotes and the ellipsis come on
        // top.
        QString shown;
    } cases[] = {
        {"a version", LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/xml", updateAppcast({longVersion})),
         QString::fromLatin1(longVersion.left(64)) + QStringLiteral("…")},
        {"a status line", LoopbackHTTPServer::reply("HTTP/1.1 500 " + QByteArray(60000, 'e'), "text/plain", "down"),
         QStringLiteral("\"HTTP/1.1 500 ") + QString(200 - 13, u'e') + QStringLiteral("…\"")},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        LoopbackHTTPServer server([&each](QTcpSocket &socket, const LoopbackRequest &) { LoopbackHTTPServer::send(socket, each.reply); });
        UpdateFixture fixture;
        fixture.make(QUrl(QString::fromLatin1(server.url("/feed"))));
        // Asked for by the user, because the 500 reply is a failed check and a quiet one would
        // only be logged.
        fixture.check(true);
        ASSERT_EQ(fixture.watch.alerts.size(), 1);
        const QString &alert = fixture.watch.alerts.front();
        EXPECT_TRUE(alert.contains(each.shown)) << alert.left(400).toStdString();
        // Finding the beginning does not show that the rest was cut, so the length is bounded as
        // well. 400 leaves room for the sentence around the longest expected text, 203 characters
        // with its quotes and ellipsis.
        EXPECT_LT(alert.size(), 400) << alert.left(400).toStdString();
    }
}

TEST(KVSparkleControllerTest, TheRunningVersionReportsZeroAndIsUpToDateWhenAsked)
{
    // Filled in only after make(), since the running version is read from the controller. The
    // server holds a reference and builds its reply at each request, so it sends the text set by
    // then.
    QByteArray appcast;
    LoopbackHTTPServer server([&appcast](QTcpSocket &socket, const LoopbackRequest &) {
        LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/xml", appcast));
    });
    UpdateFixture fixture;
    fixture.make(QUrl(QString::fromLatin1(server.url("/feed"))));
    appcast = updateAppcast({fixture.runningVersion().toLatin1(), "1.0"});
    fixture.check(false);
    EXPECT_EQ(fixture.watch.results, QList<int>{0});
    EXPECT_TRUE(fixture.watch.alerts.isEmpty());
    // The default of -1 tells a stored 0 from no stored status.
    EXPECT_EQ(fixture.defaults.integerForKey(KVSparkleControllerLastStatusPreference, -1), 0);
    fixture.check(true);
    // The watch gathers over both checks, so the second one adds its own 0 to the first.
    EXPECT_EQ(fixture.watch.results, (QList<int>{0, 0}));
    ASSERT_EQ(fixture.watch.alerts.size(), 1);
    EXPECT_TRUE(fixture.watch.alerts.front().contains(u"up to date"));
}

TEST(KVSparkleControllerTest, AFailedCheckReportsNothingAndTellsTheUserOnlyWhenAsked)
{
    // Port 0 lets the system pick a free port. Its number is read before close(), as a closed
    // server reports 0, and afterwards nothing listens there, so a connection is refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 closedPort = closed.serverPort();
    closed.close();
    struct Case {
        const char *name;
        QByteArray reply; // empty: the closed port
        // One text serves both ways of asking: it is looked for in the alert when the user asked,
        // and in the log when not.
        const char *told;
    };
    const Case cases[] = {
        {"closed port", {}, "could not be reached"},
        {"404", LoopbackHTTPServer::reply("HTTP/1.1 404 Not Found", "text/plain", "gone"), "404 Not Found"},
        {"2 MB", LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/xml", QByteArray(2 * 1024 * 1024, ' ')), "larger than 1 MB"},
        {"malformed", LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/xml", "<rss><channel><item></channel>"), "not readable"},
        {"no version", LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/xml", updateAppcast({})), "lists no version"},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        LoopbackHTTPServer server([&each](QTcpSocket &socket, const LoopbackRequest &) { LoopbackHTTPServer::send(socket, each.reply); });
        const QUrl feed = each.reply.isEmpty() ? QUrl(QStringLiteral("http://127.0.0.1:%1/feed").arg(closedPort))
                                               : QUrl(QString::fromLatin1(server.url("/feed")));
        for (const bool userAsked : {true, false}) {
            // A new fixture for each pass, so the settings start empty and the watch counts one
            // check alone.
            UpdateFixture fixture;
            fixture.make(feed);
            // Begun after make(), so it holds only what the check itself logs.
            KVPDFLogCapture log;
            fixture.check(userAsked);
            EXPECT_TRUE(fixture.watch.results.isEmpty());
            // A failed check stores neither a status nor a time, so the time from which the next
            // scheduled check is counted does not move.
            EXPECT_FALSE(fixture.defaults.contains(KVSparkleControllerLastStatusPreference));
            EXPECT_FALSE(fixture.defaults.contains(KVSparkleControllerLastUpdatePreference));
            if (userAsked) {
                ASSERT_EQ(fixture.watch.alerts.size(), 1);
                EXPECT_TRUE(fixture.watch.alerts.front().contains(QLatin1String(each.told))) << fixture.watch.alerts.front().toStdString();
                // A failure goes to one place only: the alert when asked, the log when quiet.
                EXPECT_TRUE(log.messages.isEmpty());
            } else {
                EXPECT_TRUE(fixture.watch.alerts.isEmpty());
                EXPECT_TRUE(log.contains(QLatin1String(each.told))) << log.messages.join(u'\n').toStdString();
            }
        }
    }
}

TEST(KVSparkleControllerTest, ThePaneReachesTheSettingsThroughNotifications)
{
    UpdateFixture fixture;
    // No check is run in this test, so nothing needs to listen at this address.
    fixture.make(QUrl(QStringLiteral("http://127.0.0.1:9/feed")));
    KVNotificationCenter &center = KVNotificationCenter::defaultCenter();
    QList<QVariantMap> answers;
    // Observed before the request is posted, since the answer arrives within post() itself: it is
    // read right after, with no event loop between.
    KVObservation prefs = center.observe(KVSparkleControllerPrefsNotification, nullptr,
                                         [&answers](const KVNotification &note) { answers << note.userInfo; });
    center.post(KVSparkleControllerGetPrefsNotification);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].value(QStringLiteral("checkUpdates")), QVariant(false));
    // Nothing is stored yet, so the answer carries the default interval.
    EXPECT_EQ(answers[0].value(QStringLiteral("checkInterval")).toDouble(), KVSparkleController::kDefaultIntervalSeconds);

    // The three notifications carry their value under the same key; the name of the notification
    // decides which setting is written.
    center.post(KVSparkleControllerCheckNotification, nullptr, {{KVSparkleControllerValueKey, true}});
    center.post(KVSparkleControllerCheckIntervalNotification, nullptr, {{KVSparkleControllerValueKey, 86400.0}});
    center.post(KVSparkleControllerProfileNotification, nullptr, {{KVSparkleControllerValueKey, true}});
    EXPECT_TRUE(fixture.defaults.boolForKey(KVFolivoPrefsCheckForUpdates));
    EXPECT_EQ(fixture.defaults.doubleForKey(KVFolivoPrefsCheckFrequency), 86400.0);
    EXPECT_TRUE(fixture.defaults.boolForKey(KVSparkleControllerSendProfilePreference));
    center.post(KVSparkleControllerGetPrefsNotification);
    ASSERT_EQ(answers.size(), 2);
    // The whole map is compared, so a key too many would fail as well as a wrong value.
    EXPECT_EQ(answers[1], (QVariantMap{{"checkUpdates", true}, {"checkInterval", 86400.0}, {"sendProfile", true}}));
    // A zero or negative interval is no interval.
    center.post(KVSparkleControllerCheckIntervalNotification, nullptr, {{KVSparkleControllerValueKey, -5.0}});
    EXPECT_EQ(fixture.defaults.doubleForKey(KVFolivoPrefsCheckFrequency), 86400.0);
}

TEST(KVSparkleControllerTest, ScheduledChecksComeAtTheLastCheckPlusTheIntervalAndNeverAtStartUp)
{
    LoopbackHTTPServer server([](QTcpSocket &socket, const LoopbackRequest &) {
        LoopbackHTTPServer::send(socket, LoopbackHTTPServer::reply("HTTP/1.1 200 OK", "text/xml", updateAppcast({"1.0"})));
    });
    const QUrl feed(QString::fromLatin1(server.url("/feed")));
    // The seconds left until the next check. remainingTime() is in milliseconds, and the
    // expectations allow 5 seconds for the time the test itself takes. The cast is there because
    // checkTimer() is called on a const controller.
    const auto seconds = [](const KVSparkleController &controller) {
        return const_cast<KVSparkleController &>(controller).checkTimer()->remainingTime() / 1000.0;
    };
    {
        // Off as shipped: no timer at all.
        UpdateFixture fixture;
        EXPECT_FALSE(fixture.make(feed).checkTimer()->isActive());
    }
    {
        // The next check at the last one plus the interval.
        UpdateFixture fixture;
        // The settings are stored before make(), because the controller works out its first
        // schedule while it is constructed.
        fixture.defaults.setBool(KVFolivoPrefsCheckForUpdates, true);
        fixture.defaults.setDouble(KVFolivoPrefsCheckFrequency, 86400.0);
        // The last check was 79200 seconds ago, 22 hours of a 24 hour interval, which leaves 7200
        // seconds.
        fixture.defaults.setObject(KVSparkleControllerLastUpdatePreference, QDateTime::currentDateTimeUtc().addSecs(-86400 + 7200));
        EXPECT_NEAR(seconds(fixture.make(feed)), 7200, 5);
        // An interval below an hour counts an hour; an overdue check still waits out the
        // minute after start.
        fixture.controller->setCheckInterval(60);
        // The 60 counts as 3600, but the last check is still 22 hours back, so the due time has
        // passed and the wait is the minute given to overdue checks.
        EXPECT_NEAR(seconds(*fixture.controller), 60, 5);
        fixture.defaults.setObject(KVSparkleControllerLastUpdatePreference, QDateTime::currentDateTimeUtc());
        // Setting the same interval again makes the schedule count from the time just stored: now
        // plus the least interval of 3600 seconds.
        fixture.controller->setCheckInterval(60);
        EXPECT_NEAR(seconds(*fixture.controller), 3600, 5);
    }
    {
        // Overdue at start: a minute's grace, and nothing asked of the server meanwhile.
        UpdateFixture fixture;
        fixture.defaults.setBool(KVFolivoPrefsCheckForUpdates, true);
        fixture.defaults.setObject(KVSparkleControllerLastUpdatePreference, QDateTime::currentDateTimeUtc().addYears(-1));
        KVSparkleController &controller = fixture.make(feed);
        EXPECT_NEAR(seconds(controller), 60, 5);
        // qWait runs the event loop, so a request begun at construction would have reached the
        // server by the next line.
        QTest::qWait(300);
        EXPECT_TRUE(server.requests().empty());
        // When the timer fires, the check runs quietly and the next waits a whole interval.
        QSignalSpy done(&controller, &KVSparkleController::checkFinished);
        // Restarting with 0 makes the timer fire at the next turn of the event loop, inside
        // done.wait(), in place of waiting out the minute.
        controller.checkTimer()->start(0);
        ASSERT_TRUE(done.wait(120000));
        EXPECT_EQ(server.requests().size(), 1u);
        // The feed offers only 1.0, which is not newer than the running version, so 0 comes alone
        // and nobody is told.
        EXPECT_EQ(fixture.watch.results, QList<int>{0});
        EXPECT_TRUE(fixture.watch.alerts.isEmpty());
        // The finished check has stored its own time, so the timer counts a whole default interval
        // from now and not the minute of an overdue check.
        EXPECT_NEAR(seconds(controller), KVSparkleController::kDefaultIntervalSeconds, 5);
    }
}

TEST(KVSparkleControllerTest, VersionsCompareAsNumbersPartByPart)
{
    struct Case {
        const char *a;
        const char *b;
        // Compared exactly: 1 when a is newer, -1 when b is, 0 when they are equal.
        int order;
    };
    // As numbers 10 is above 9, where text would sort "5.10" before "5.9". Missing parts count as
    // 0, so "5.0" equals "5" and an empty version equals "0". In "5.0b2" the letters and digits
    // after the 0 add nothing.
    const Case cases[] = {{"5.10", "5.9", 1}, {"5.9", "5.10", -1}, {"5.0", "5", 0},     {"5.0.1", "5", 1},
                          {"6", "5.99.99", 1}, {"5.0b2", "5.0", 0}, {"10.0", "9.9", 1}, {"", "0", 0}};
    for (const Case &each : cases)
        EXPECT_EQ(KVSparkleController::compareVersions(QLatin1String(each.a), QLatin1String(each.b)), each.order) << each.a << " " << each.b;
}

TEST(KVSparkleControllerTest, TheOsVersionHasThreePartsOrNone)
{
    struct Case {
        QByteArray text;
        const char *version;
    };
    // The value may stand in double quotes, single quotes or none. Its parts are read as numbers,
    // so "22.04" gives 22 and 4; missing parts are filled with 0 and a fourth is dropped. Without
    // a number there is no version at all, not "0.0.0".
    const Case cases[] = {{"VERSION_ID=\"12\"\n", "12.0.0"},
                          {"NAME=x\nVERSION_ID=22.04\n", "22.4.0"},
                          {"VERSION_ID='3.18.4'", "3.18.4"},
                          {"VERSION_ID=1.2.3.4", "1.2.3"},
                          {"NAME=rolling\n", ""},
                          {"VERSION_ID=\"\"", ""},
                          {"VERSION_ID=bookworm", ""}};
    for (const Case &each : cases)
        EXPECT_EQ(KVSparkleController::osVersion(each.text), QLatin1String(each.version)) << each.text.constData();
}

TEST(KVSparkleControllerTest, TheNewestItemOfAFeedIsFoundInAttributesOrElements)
{
    QString error;
    // The versions stand in elements here, not in the enclosure's attributes. The namespace
    // address also differs from the one updateAppcast writes, so the reader does not depend on it.
    const QByteArray elements = "<rss xmlns:sparkle=\"urn:x\"><channel>"
                                "<item><sparkle:version>5.9</sparkle:version></item>"
                                "<item><sparkle:version>5.10</sparkle:version><sparkle:shortVersionString>5.10 beta</sparkle:shortVersionString></item>"
                                "</channel></rss>";
    const auto newest = KVSparkleController::newestVersion(elements, &error);
    ASSERT_TRUE(newest) << error.toStdString();
    EXPECT_EQ(newest->version, "5.10");
    // The short version string is only for showing; the comparison uses the plain version, 5.10
    // against 5.9.
    EXPECT_EQ(newest->displayVersion, "5.10 beta");
    // The item is never closed, so the XML is malformed: no version is returned and the reason is
    // left in error.
    EXPECT_FALSE(KVSparkleController::newestVersion("<rss><item></rss>", &error));
    EXPECT_TRUE(error.contains(u"not readable"));
    // Empty input gives no version either; it is not taken as a feed without items to offer.
    EXPECT_FALSE(KVSparkleController::newestVersion("", &error));
}

} // namespace
