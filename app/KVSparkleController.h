#pragma once
// The update check: reads the maker's update feed (an RSS "appcast" whose items carry
// "sparkle:version"), compares its newest version with the running one, and tells the user of a
// newer one. Installing stays with the system's package manager, so nothing is downloaded but
// the feed.
//
// It serves the update preference pane through the notifications of KVSparkleNotifications.h
// (made at start, it observes DoUpdate, Check, CheckInterval, Profile and GetPrefs for its life)
// and reports each feed read: result 0, then 5 when the feed lists a newer version, each stored
// under "applaststatus" with the time under "applastupdated". A failed check reports nothing.
//
// The request: a GET of the feed with the four feed parameters as its query, in this order:
// appName ("FolivoPro"), language (the localised "ISOLangCode"), appVersion (the running
// version) and osVersion (VERSION_ID of /etc/os-release as "major.minor.patch", missing parts 0,
// empty when it has none or a part is no number). The reply may be at most 1 MB; an https feed
// follows redirects to https only.
//
// Scheduling: with "checkforupdates" true, a check comes at "applastupdated" plus the interval
// ("checkfrequency", seconds, never less than an hour), and never within a minute of start-up:
// an overdue check waits that minute. After a failed check the next waits a whole interval. A
// check the user asked for (the menu, the pane's Check Now) tells the user "up to date" or why
// it failed; a scheduled one logs its failure. A found update is told in either case.
// What the server wrote is told bounded: a version of the feed past 64 characters, and a status
// line past 200, are cut there and end in an ellipsis.
//
// Versions compare part by part as numbers ("5.10" is newer than "5.9"; a missing part is 0; a
// part that is no number counts its leading digits).
//
// Threads: main thread only; the transfer runs on a worker of its own (KVHTTPTransfer).
#include "KVHTTPTransfer.h"
#include "KVNotificationCenter.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

class KVDefaults;

inline const QUrl KVSparkleControllerFeedURL = QUrl(QStringLiteral("https://www.quorvane.com/folivo/appcast.xml"));

class KVSparkleController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxFeedBytes = 1024 * 1024;
    static constexpr double kMinimumIntervalSeconds = 3600;
    static constexpr double kDefaultIntervalSeconds = 7 * 24 * 3600;
    static constexpr int kStartupGraceMilliseconds = 60 * 1000;

    // `defaults` must outlive the controller. `osRelease` is the file the system's version is
    // read from.
    KVSparkleController(KVDefaults &defaults, QUrl feedURL = KVSparkleControllerFeedURL, QObject *parent = nullptr,
                        QString osRelease = QStringLiteral("/etc/os-release"));
    ~KVSparkleController() override;

    // Reads the feed now; `userAsked` tells the outcome whatever it is. A check already running
    // is not started again (it then tells its outcome when either asked).
    void checkForUpdates(bool userAsked);
    bool isChecking() const { return m_transfer.isRunning(); }

    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool on);
    // Seconds, as stored (the schedule raises it to an hour).
    double checkInterval() const;
    void setCheckInterval(double seconds);
    bool sendsProfile() const;
    void setSendsProfile(bool on);

    // The four parameters, each {"key", "value", "displayKey", "displayValue"}.
    QList<QVariantMap> feedParameters() const;
    QUrl feedRequestURL() const;
    void setFeedURL(const QUrl &url) { m_feedURL = url; }

    // The timer of the next scheduled check (inactive when automatic checks are off).
    QTimer *checkTimer() { return &m_timer; }

    // The user is told through this, when set, instead of a message box (folivo-shot and tests).
    void setAlertHandler(std::function<void(const QString &text)> handler) { m_alertHandler = std::move(handler); }

    // The rules apart from the network.
    // VERSION_ID of an os-release text as "%d.%d.%d"; empty without one or with a part that is no
    // number.
    static QString osVersion(const QByteArray &osReleaseText);
    // <0, 0, >0 as `a` is older than, the same as or newer than `b`.
    static int compareVersions(const QString &a, const QString &b);
    struct FeedVersion {
        QString version;        // "sparkle:version"
        QString displayVersion; // "sparkle:shortVersionString" when given, else the version
    };
    // The newest version an appcast lists; nullopt with the reason in *error when the text is
    // no well-formed XML or lists no version.
    static std::optional<FeedVersion> newestVersion(const QByteArray &appcast, QString *error);

signals:
    // A check ended, whatever its outcome.
    void checkFinished();

private:
    void finished(const KVHTTPReply &reply);
    void fail(const QString &why);
    void report(int result);
    void tell(const QString &text);
    void postPrefs();
    void scheduleNextCheck();

    KVDefaults &m_defaults;
    QUrl m_feedURL;
    QString m_osRelease;
    KVHTTPTransfer m_transfer;
    QTimer m_timer;
    QDateTime m_started;
    QDateTime m_lastAttempt;
    bool m_userAsked = false;
    std::function<void(const QString &)> m_alertHandler;
    std::vector<KVObservation> m_observations;
};
