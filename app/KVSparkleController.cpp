/*
 * Fetches the update feed, picks its newest version, compares it with the built-in one and tells
 * the user. checkForUpdates() starts the transfer, whose reply goes to finished() or on to fail();
 * both end by arming the single-shot timer again and emitting checkFinished(). The settings live
 * in KVDefaults and are changed through notifications, and a change to the automatic check or its
 * interval re-arms the timer at once. m_userAsked remembers across a running transfer whether
 * somebody waits for an answer, and m_lastAttempt keeps failed checks from repeating early.
 */
#include "KVSparkleController.h"

#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVSparkleNotifications.h"

#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <algorithm>

#ifndef FOLIVO_VERSION
// A build without a version counts as 0, so a feed version such as 1.0 is newer.
#define FOLIVO_VERSION "0"
#endif

namespace {

// The leading digits of a version part as a number; a part without any counts 0.
qint64 versionPartValue(const QString &part)
{
    qint64 value = 0;
    for (const QChar c : part) {
        // isDigit() also accepts digits of other scripts; stopping above '9' keeps the subtraction
        // below within 0 to 9.
        if (!c.isDigit() || c.unicode() > '9')
            break;
        // The cap at 2^50 keeps value * 10 + 9 inside 64 bits however long the digits run. Two
        // parts beyond the cap compare as equal.
        value = std::min<qint64>(value * 10 + (c.unicode() - '0'), qint64(1) << 50);
    }
    return value;
}

// What the feed's server wrote, as an alert shows it: a version or status line of a feed gone
// wrong (or hostile) may run to the whole megabyte of the reply, which would make a box wider and
// taller than any screen. Longer text keeps its first `most` characters, a pair of UTF-16 units
// never cut, and an ellipsis.
QString shownFeedText(const QString &text, qsizetype most)
{
    if (text.size() <= most)
        return text;
    // `most` must be at least 1, since the last kept unit is looked at. With 64, a high surrogate
    // at index 63 has its partner cut off, so 63 units stay. The ellipsis comes on top of the
    // limit.
    qsizetype kept = most;
    if (QChar::isHighSurrogate(text.at(kept - 1).unicode()))
        --kept;
    return text.left(kept) + QStringLiteral("…");
}

constexpr qsizetype kShownVersionCharacters = 64;
constexpr qsizetype kShownStatusCharacters = 200;

} // namespace

KVSparkleController::KVSparkleController(KVDefaults &defaults, QUrl feedURL, QObject *parent, QString osRelease)
    : QObject(parent), m_defaults(defaults), m_feedURL(std::move(feedURL)), m_osRelease(std::move(osRelease)),
      m_started(QDateTime::currentDateTimeUtc())
{
    // The timer does not repeat: the end of each check works out the next due time and starts it
    // again.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { checkForUpdates(false); });
    KVNotificationCenter &center = KVNotificationCenter::defaultCenter();
    m_observations.push_back(center.observeOnMainThread(KVSparkleControllerDoUpdateNotification, nullptr,
                                                        [this](const KVNotification &) { checkForUpdates(true); }));
    m_observations.push_back(center.observeOnMainThread(KVSparkleControllerCheckNotification, nullptr, [this](const KVNotification &note) {
        setAutomaticallyChecks(note.userInfo.value(KVSparkleControllerValueKey).toBool());
    }));
    m_observations.push_back(center.observeOnMainThread(KVSparkleControllerCheckIntervalNotification, nullptr, [this](const KVNotification &note) {
        bool ok = false;
        const double seconds = note.userInfo.value(KVSparkleControllerValueKey).toDouble(&ok);
        // Only a finite, positive number is stored; setCheckInterval() itself does not test its
        // argument.
        if (ok && std::isfinite(seconds) && seconds > 0)
            setCheckInterval(seconds);
    }));
    m_observations.push_back(center.observeOnMainThread(KVSparkleControllerProfileNotification, nullptr, [this](const KVNotification &note) {
        setSendsProfile(note.userInfo.value(KVSparkleControllerValueKey).toBool());
    }));
    // Answered on the posting thread, before the pane's post returns.
    m_observations.push_back(
        center.observe(KVSparkleControllerGetPrefsNotification, nullptr, [this](const KVNotification &) { postPrefs(); }));
    scheduleNextCheck();
}

KVSparkleController::~KVSparkleController() = default;

bool KVSparkleController::automaticallyChecks() const { return m_defaults.boolForKey(KVFolivoPrefsCheckForUpdates, false); }

void KVSparkleController::setAutomaticallyChecks(bool on)
{
    m_defaults.setBool(KVFolivoPrefsCheckForUpdates, on);
    scheduleNextCheck();
}

double KVSparkleController::checkInterval() const
{
    const double seconds = m_defaults.doubleForKey(KVFolivoPrefsCheckFrequency, kDefaultIntervalSeconds);
    // A stored zero, negative or non-finite value reads as the default week, 604800 seconds, so
    // the schedule and the preference pane work from the same usable figure.
    return std::isfinite(seconds) && seconds > 0 ? seconds : kDefaultIntervalSeconds;
}

void KVSparkleController::setCheckInterval(double seconds)
{
    m_defaults.setDouble(KVFolivoPrefsCheckFrequency, seconds);
    scheduleNextCheck();
}

bool KVSparkleController::sendsProfile() const { return m_defaults.boolForKey(KVSparkleControllerSendProfilePreference, false); }

void KVSparkleController::setSendsProfile(bool on) { m_defaults.setBool(KVSparkleControllerSendProfilePreference, on); }

void KVSparkleController::postPrefs()
{
    KVNotificationCenter::defaultCenter().post(KVSparkleControllerPrefsNotification, this,
                                               {{QStringLiteral("checkUpdates"), automaticallyChecks()},
                                                {QStringLiteral("checkInterval"), checkInterval()},
                                                {QStringLiteral("sendProfile"), sendsProfile()}});
}

// When several VERSION_ID lines exist the last one wins. VERSION_ID="22.04" loses its quotes,
// splits into "22" and "04", and comes out as "22.4.0".
QString KVSparkleController::osVersion(const QByteArray &osReleaseText)
{
    QString value;
    for (const QByteArray &raw : osReleaseText.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("VERSION_ID="))
            continue;
        value = QString::fromUtf8(line.mid(11)).trimmed();
        // Quotes are stripped only as a matching pair; a lone quote stays and makes the number
        // parse fail, which gives an empty result.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
    }
    if (value.isEmpty())
        return {};
    const QStringList parts = value.split(u'.');
    int numbers[3] = {0, 0, 0};
    // Parts after the third are not looked at, so "1.2.3.x" still gives "1.2.3", while an empty
    // part among the first three fails.
    for (int i = 0; i < std::min<qsizetype>(3, parts.size()); ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).toInt(&ok);
        if (!ok || numbers[i] < 0)
            return {};
    }
    return QStringLiteral("%1.%2.%3").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
}

QList<QVariantMap> KVSparkleController::feedParameters() const
{
    QFile release(m_osRelease);
    // A file that cannot be opened leaves the text empty, and osVersion is then sent with an empty
    // value. The read is bounded at 64 KB.
    const QByteArray releaseText = release.open(QIODevice::ReadOnly) ? release.read(64 * 1024) : QByteArray();
    const auto parameter = [](const QString &key, const QString &value, const QString &displayKey) {
        return QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("displayKey"), displayKey},
                           {QStringLiteral("displayValue"), value}};
    };
    return {parameter(QStringLiteral("appName"), KVBundleName, QStringLiteral("application name")),
            parameter(QStringLiteral("language"), KVLocalizedString(QStringLiteral("ISOLangCode")), QStringLiteral("language")),
            parameter(QStringLiteral("appVersion"), QStringLiteral(FOLIVO_VERSION), QStringLiteral("application version")),
            parameter(QStringLiteral("osVersion"), osVersion(releaseText), QStringLiteral("osVersion"))};
}

QUrl KVSparkleController::feedRequestURL() const
{
    // Starting from the feed's own query keeps the items already in its address; the four
    // parameters are added after them.
    QUrlQuery query(m_feedURL);
    for (const QVariantMap &parameter : feedParameters())
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(parameter.value(QStringLiteral("key")).toString())),
                           QString::fromLatin1(QUrl::toPercentEncoding(parameter.value(QStringLiteral("value")).toString())));
    QUrl url = m_feedURL;
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

// The shorter version is padded with zeros: "5" equals "5.0", and "5.0.1" beats "5" at the third
// part, 1 against 0. Trailing letters do not count, so "6.0b2" equals "6.0".
int KVSparkleController::compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.trimmed().split(u'.');
    const QStringList right = b.trimmed().split(u'.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 l = i < left.size() ? versionPartValue(left.at(i)) : 0;
        const qint64 r = i < right.size() ? versionPartValue(right.at(i)) : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

std::optional<KVSparkleController::FeedVersion> KVSparkleController::newestVersion(const QByteArray &appcast, QString *error)
{
    // Attributes and elements are matched by their written name: feeds declare the prefix, and
    // its namespace address is of no interest here.
    QXmlStreamReader reader(appcast);
    // With namespace processing off, qualifiedName() and the attribute lookups work on literal
    // names such as "sparkle:version".
    reader.setNamespaceProcessing(false);
    std::optional<FeedVersion> newest;
    FeedVersion item;
    bool inItem = false;
    const auto offer = [&newest](const FeedVersion &candidate) {
        if (candidate.version.trimmed().isEmpty())
            return;
        // The strict comparison keeps the earlier item when two versions are equal, so its display
        // version is the one shown.
        if (!newest || compareVersions(candidate.version, newest->version) > 0)
            newest = candidate;
    };
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.qualifiedName();
            if (name == u"item") {
                inItem = true;
                // The reset keeps values of the previous item from leaking into one that has none.
                item = {};
            } else if (inItem && name == u"enclosure") {
                // The version may stand on the enclosure or in an element of its own; when an item
                // has both, the later in document order wins.
                const QXmlStreamAttributes attributes = reader.attributes();
                if (attributes.hasAttribute(QStringLiteral("sparkle:version")))
                    item.version = attributes.value(QStringLiteral("sparkle:version")).toString().trimmed();
                if (attributes.hasAttribute(QStringLiteral("sparkle:shortVersionString")))
                    item.displayVersion = attributes.value(QStringLiteral("sparkle:shortVersionString")).toString().trimmed();
            } else if (inItem && name == u"sparkle:version") {
                // readElementText() reads through the matching end tag, so the loop goes on after
                // the element.
                item.version = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            } else if (inItem && name == u"sparkle:shortVersionString") {
                item.displayVersion = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            }
        } else if (reader.isEndElement() && reader.qualifiedName() == u"item") {
            inItem = false;
            if (item.displayVersion.isEmpty())
                item.displayVersion = item.version;
            offer(item);
        }
    }
    // An error anywhere discards versions already found, so a truncated feed counts as unreadable,
    // not as a shorter list.
    if (reader.hasError()) {
        if (error)
            *error = QStringLiteral("The update feed is not readable (line %1: %2).").arg(reader.lineNumber()).arg(reader.errorString());
        return std::nullopt;
    }
    if (!newest && error)
        *error = QStringLiteral("The update feed lists no version.");
    return newest;
}

void KVSparkleController::checkForUpdates(bool userAsked)
{
    // The request is recorded before the running test: a user asking during a scheduled check
    // turns that check into one that answers.
    m_userAsked = m_userAsked || userAsked;
    if (m_transfer.isRunning())
        return;
    // A pending scheduled check is dropped, as the end of this one arms the timer anew.
    m_timer.stop();
    // Noted before the outcome is known, so a failed check also pushes the next one back by an
    // interval.
    m_lastAttempt = QDateTime::currentDateTimeUtc();
    KVHTTPRequest request;
    request.url = feedRequestURL();
    request.maxReplyBytes = kMaxFeedBytes;
    request.redirectsKeepHttps = true;
    request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/rss+xml, application/xml, text/xml")));
    m_transfer.start(request, this, [this](const KVHTTPReply &reply) { finished(reply); });
}

void KVSparkleController::finished(const KVHTTPReply &reply)
{
    switch (reply.outcome) {
    case KVHTTPReply::Outcome::Completed:
        break;
    case KVHTTPReply::Outcome::TooLarge:
        return fail(tr("The update information is larger than %1 MB.").arg(kMaxFeedBytes / (1024 * 1024)));
    case KVHTTPReply::Outcome::Cancelled:
        return fail(tr("The update check was cancelled."));
    case KVHTTPReply::Outcome::Failed:
        return fail(tr("The update server could not be reached: %1").arg(reply.error));
    }
    if (reply.status != 200)
        return fail(tr("The update server answered \"%1\".")
                        .arg(shownFeedText(QString::fromLatin1(reply.statusLine), kShownStatusCharacters)));
    QString error;
    const std::optional<FeedVersion> newest = newestVersion(reply.body, &error);
    if (!newest)
        return fail(error);
    // Read and cleared in one step, so the next scheduled check does not inherit the user's
    // request.
    const bool userAsked = std::exchange(m_userAsked, false);
    report(0);
    // The comparison uses the feed's version; displayVersion serves only the message.
    if (compareVersions(newest->version, QStringLiteral(FOLIVO_VERSION)) > 0) {
        report(5);
        tell(tr("Folivo %1 is available; you have %2. Your system's package manager installs it.")
                 .arg(shownFeedText(newest->displayVersion, kShownVersionCharacters), QStringLiteral(FOLIVO_VERSION)));
    } else if (userAsked) {
        tell(tr("Folivo %1 is up to date.").arg(QStringLiteral(FOLIVO_VERSION)));
    }
    // Must follow report(), which stores the time that scheduleNextCheck() counts from.
    scheduleNextCheck();
    emit checkFinished();
}

// The stored status and time stay as they were; only m_lastAttempt delays the next check.
void KVSparkleController::fail(const QString &why)
{
    if (std::exchange(m_userAsked, false))
        tell(tr("The check for updates failed. %1").arg(why));
    else
        kvLog(QStringLiteral("The scheduled check for updates failed: %1").arg(why));
    scheduleNextCheck();
    emit checkFinished();
}

void KVSparkleController::report(int result)
{
    // One time value serves both the notification and the stored preference, so the two agree.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    KVNotificationCenter::defaultCenter().post(KVSparkleControllerUpdateStatusNotification, this,
                                               {{QStringLiteral("result"), result}, {QStringLiteral("time"), now}});
    m_defaults.setInteger(KVSparkleControllerLastStatusPreference, result);
    m_defaults.setObject(KVSparkleControllerLastUpdatePreference, now);
}

void KVSparkleController::tell(const QString &text)
{
    if (m_alertHandler)
        return m_alertHandler(text);
    auto *box = new QMessageBox(QMessageBox::Information, tr("Software Update"), text, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("KVSparkleControllerAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the box lives on the heap and deletes itself when closed.
    box->open();
}

// The due time counts from the last reported check, or from this start if there is none, and moves
// later for a newer attempt or the start-up minute. Overdue by two days and started at 09:00:00,
// the check runs at 09:01:00.
void KVSparkleController::scheduleNextCheck()
{
    if (!automaticallyChecks()) {
        m_timer.stop();
        return;
    }
    // A stored 600 seconds is raised to 3600, giving 3600000 ms.
    const auto interval = qint64(std::max(checkInterval(), kMinimumIntervalSeconds) * 1000);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QDateTime due = m_started.addMSecs(interval);
    const QDateTime last = m_defaults.objectForKey(KVSparkleControllerLastUpdatePreference).toDateTime();
    if (last.isValid())
        due = last.addMSecs(interval);
    if (m_lastAttempt.isValid())
        due = std::max(due, m_lastAttempt.addMSecs(interval));
    due = std::max(due, m_started.addMSecs(kStartupGraceMilliseconds));
    // A due time already past gives 0 and fires as soon as the event loop runs. QTimer takes an
    // int of milliseconds, so the wait is capped at about 24.8 days.
    m_timer.start(int(std::clamp<qint64>(now.msecsTo(due), 0, INT_MAX)));
}
