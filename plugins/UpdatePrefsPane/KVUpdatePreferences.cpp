/*
 * Shows the update controller's settings and the result of its last check, and passes the user's
 * changes on as notifications instead of writing them to the store. updatePrefs() posts a request;
 * the answer arrives as KVSparkleControllerPrefsNotification and updatePrefsNotification() puts it
 * into the controls. The last check's status and time take a second path: they are read from the
 * store or come with a status notification, and both ways end in updateStatusResult(). A change of
 * the controller's stored settings triggers a new request, so the controls follow the controller's
 * answer rather than the stored value.
 */
#include "KVUpdatePreferences.h"

#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"
#include "KVSparkleNotifications.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QtPlugin>

#include <cmath>
#include <optional>

namespace {

KVDefaults &defaults() { return KVDefaults::standardUserDefaults(); }

QString localized(const char *key) { return KVLocalizedString(QString::fromUtf8(key)); }

constexpr int kSecondsPerDay = 86400;
// Tag 0 asks for checks as often as the controller allows (it keeps them an hour apart).
constexpr double kShortestInterval = 60.0;
// The same tags are the item data of the frequency pop-up; a tag held in one place but not the
// other could not be matched to an item.
constexpr int kIntervalTags[] = {0, 1, 7, 30};

// Tag 1 gives 86400 seconds, 7 gives 604800 and 30 gives 2592000; tag 0 would give no interval at
// all, so it becomes 60.
double intervalSeconds(int tag)
{
    const qint64 seconds = qint64(tag) * kSecondsPerDay;
    return seconds == 0 ? kShortestInterval : double(seconds);
}

// The item an interval shows: only an interval an item stands for exactly, so that an hour is
// not shown as a minute, nor ten days as a week.
int intervalTag(double seconds)
{
    // Comparing doubles for equality works here, since these whole numbers have exact double
    // forms: 604800 yields 7 and 60 yields 0, while 3600 and 864000 match nothing.
    for (const int tag : kIntervalTags)
        if (seconds == intervalSeconds(tag))
            return tag;
    return -1;
}

// The result of the last check; nullopt for none (absent, or a value that is no number).
std::optional<qint64> resultCode(const QVariant &result)
{
    // Text is not converted, so a stored string "5" counts as no result.
    switch (result.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return result.toLongLong();
    case QMetaType::Double: {
        const double value = result.toDouble();
        // The bound keeps the cast within the range of qint64, outside which converting a double
        // is undefined; NaN and infinity are turned away for the same reason. 5.9 becomes 5.
        if (std::isfinite(value) && std::abs(value) < 1e15)
            return qint64(std::trunc(value));
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

QString statusText(const QVariant &result)
{
    const std::optional<qint64> code = resultCode(result);
    if (!code)
        return localized("Never Checked");
    // Codes other than 0 and 5, negative ones included, read as a check without a clear outcome.
    const char *text = *code == 0   ? "Using latest version"
                       : *code == 5 ? "Newer version available"
                                    : "Unable to determine latest version";
    // QString::arg() does not know %@ as a place marker, so it is replaced as plain text after the
    // sentence is localized.
    return localized("Last check: %@").replace(QStringLiteral("%@"), localized(text));
}

// A date-time format without its time-zone field ("h:mm:ss AP t" gives "h:mm:ss AP"): the zone
// a long time names is the abbreviation of the local zone, which says nothing to the user.
QString withoutZone(const QString &format)
{
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        // A t inside quotes is literal text and stays: "'at' H:mm t" gives "'at' H:mm". A doubled
        // quote flips the flag twice and leaves it as it was.
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't') {
            // The spaces before the zone go with it, so "h:mm t AP" keeps one space and becomes
            // "h:mm AP"; in "tttt" each further t finds no space left to chop.
            while (out.endsWith(u' '))
                out.chop(1);
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

QString timeText(const QVariant &time)
{
    // Absent values, text and invalid date-times give an empty string, which blanks the label.
    if (time.typeId() != QMetaType::QDateTime)
        return {};
    const QDateTime when = time.toDateTime();
    if (!when.isValid())
        return {};
    const QLocale locale;
    // Date and time are taken from the same local moment, so a check at 23:30 UTC shows as 01:30
    // on the next day in a zone two hours ahead.
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), QLocale::LongFormat) + QLatin1Char(' ')
           + locale.toString(local.time(), withoutZone(locale.timeFormat(QLocale::LongFormat)));
}

} // namespace

// The controller's answers are observed from construction on; updatePrefsNotification() drops
// those that come before the view exists.
KVUpdatePreferences::KVUpdatePreferences()
{
    KVNotificationCenter &center = KVNotificationCenter::defaultCenter();
    m_observations.push_back(center.observeOnMainThread(
        KVSparkleControllerPrefsNotification, nullptr, [this](const KVNotification &n) { updatePrefsNotification(n.userInfo); }));
}

KVUpdatePreferences::~KVUpdatePreferences() = default;

QWidget *KVUpdatePreferences::mainView() const { return m_view; }

QString KVUpdatePreferences::label() const { return localized("Update"); }

QIcon KVUpdatePreferences::icon() const { return QIcon::fromTheme(QStringLiteral("system-software-update")); }

QWidget *KVUpdatePreferences::loadMainView()
{
    if (m_view)
        return m_view;
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("UpdatePrefsPane"));
    auto *layout = new QVBoxLayout(m_view);

    m_checkForUpdates = new QCheckBox(localized("UpdatePrefsCheckAutomatically"), m_view);
    m_checkForUpdates->setObjectName(QStringLiteral("checkForUpdates"));
    layout->addWidget(m_checkForUpdates);
    // clicked and activated come from the user alone, never from showing a value.
    connect(m_checkForUpdates, &QCheckBox::clicked, this, &KVUpdatePreferences::checkForUpdatesToggled);

    auto *frequencyRow = new QHBoxLayout;
    frequencyRow->addSpacing(20);
    frequencyRow->addWidget(new QLabel(localized("UpdatePrefsCheckEvery"), m_view));
    m_checkUpdateFrequency = new QComboBox(m_view);
    m_checkUpdateFrequency->setObjectName(QStringLiteral("checkUpdateFrequency"));
    m_checkUpdateFrequency->addItem(localized("UpdatePrefsAsOftenAsPossible"), 0);
    m_checkUpdateFrequency->addItem(localized("UpdatePrefsDaily"), 1);
    m_checkUpdateFrequency->addItem(localized("UpdatePrefsWeekly"), 7);
    m_checkUpdateFrequency->addItem(localized("UpdatePrefsMonthly"), 30);
    // Adding the first item to an empty QComboBox selects it, so the choice is cleared afterwards;
    // until the controller answers, the pop-up stays blank and disabled.
    m_checkUpdateFrequency->setCurrentIndex(-1);
    m_checkUpdateFrequency->setEnabled(false);
    frequencyRow->addWidget(m_checkUpdateFrequency);
    frequencyRow->addStretch();
    layout->addLayout(frequencyRow);
    connect(m_checkUpdateFrequency, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || !m_checkUpdateFrequency)
            return;
        KVNotificationCenter::defaultCenter().post(
            KVSparkleControllerCheckIntervalNotification, this,
            {{KVSparkleControllerValueKey, intervalSeconds(m_checkUpdateFrequency->itemData(index).toInt())}});
    });

    m_includeProfile = new QCheckBox(localized("UpdatePrefsIncludeProfile"), m_view);
    m_includeProfile->setObjectName(QStringLiteral("includeProfile"));
    layout->addWidget(m_includeProfile);
    connect(m_includeProfile, &QCheckBox::clicked, this, [this](bool on) {
        KVNotificationCenter::defaultCenter().post(KVSparkleControllerProfileNotification, this,
                                                   {{KVSparkleControllerValueKey, on}});
    });

    layout->addSpacing(12);
    auto *statusRow = new QHBoxLayout;
    auto *statusColumn = new QVBoxLayout;
    m_lastCheckStatus = new QLabel(m_view);
    m_lastCheckStatus->setObjectName(QStringLiteral("lastCheckStatus"));
    m_lastCheckTime = new QLabel(m_view);
    m_lastCheckTime->setObjectName(QStringLiteral("lastCheckTime"));
    statusColumn->addWidget(m_lastCheckStatus);
    statusColumn->addWidget(m_lastCheckTime);
    statusRow->addLayout(statusColumn, 1);
    m_checkNow = new QPushButton(localized("UpdatePrefsCheckNow"), m_view);
    m_checkNow->setObjectName(QStringLiteral("checkNow"));
    statusRow->addWidget(m_checkNow, 0, Qt::AlignBottom);
    layout->addLayout(statusRow);
    layout->addStretch();
    // The button is the sender here, where the other posts name the pane.
    connect(m_checkNow, &QPushButton::clicked, this,
            [this] { KVNotificationCenter::defaultCenter().post(KVSparkleControllerDoUpdateNotification, m_checkNow.data()); });

    m_view->resize(m_view->sizeHint().expandedTo(QSize(520, 0)));
    KVNotificationCenter &center = KVNotificationCenter::defaultCenter();
    m_observations.push_back(
        center.observeOnMainThread(KVSparkleControllerUpdateStatusNotification, nullptr, [this](const KVNotification &n) {
            updateStatusResult(n.userInfo.value(QStringLiteral("result")), n.userInfo.value(QStringLiteral("time")));
        }));
    // The controller's settings changed by any road (a script, the Help menu's check) are asked
    // for again; the last check's result is read as stored.
    m_observations.push_back(
        center.observeOnMainThread(KVDefaultsDidChangeNotification, &defaults(), [this](const KVNotification &n) {
            const QString key = n.userInfo.value(QStringLiteral("key")).toString();
            // Status and time are separate keys, so a change of either shows both again and the
            // later one leaves the pair complete.
            if (key == KVSparkleControllerLastStatusPreference || key == KVSparkleControllerLastUpdatePreference)
                showStoredStatus();
            else if (key == KVFolivoPrefsCheckForUpdates || key == KVFolivoPrefsCheckFrequency
                     || key == KVSparkleControllerSendProfilePreference)
                KVNotificationCenter::defaultCenter().post(KVSparkleControllerGetPrefsNotification, this);
        }));
    // The request comes after the observers and controls are in place, so that an answer arriving
    // while it is still being posted finds them ready.
    updatePrefs();
    return m_view;
}

void KVUpdatePreferences::willSelect() { updatePrefs(); }

void KVUpdatePreferences::updatePrefs()
{
    KVNotificationCenter::defaultCenter().post(KVSparkleControllerGetPrefsNotification, this);
    showStoredStatus();
}

void KVUpdatePreferences::showStoredStatus()
{
    updateStatusResult(defaults().objectForKey(KVSparkleControllerLastStatusPreference),
                       defaults().objectForKey(KVSparkleControllerLastUpdatePreference));
}

void KVUpdatePreferences::updatePrefsNotification(const QVariantMap &info)
{
    // The controls are children of m_view and go when it does, so this one test covers the three
    // used below.
    if (!m_view)
        return;
    // A missing entry reads as false, which unticks the box and disables the pop-up.
    const bool checks = info.value(QStringLiteral("checkUpdates")).toBool();
    m_checkForUpdates->setChecked(checks);
    m_checkUpdateFrequency->setEnabled(checks);
    m_includeProfile->setChecked(info.value(QStringLiteral("sendProfile")).toBool());
    bool isNumber = false;
    const double seconds = info.value(QStringLiteral("checkInterval")).toDouble(&isNumber);
    // For 604800 the tag is 7, whose item is at index 2; for 3600 the tag is -1, which no item
    // carries, so findData() returns -1 and the pop-up goes blank, as it does when the value is no
    // number.
    m_checkUpdateFrequency->setCurrentIndex(isNumber ? m_checkUpdateFrequency->findData(intervalTag(seconds)) : -1);
}

void KVUpdatePreferences::updateStatusResult(const QVariant &result, const QVariant &time)
{
    if (m_lastCheckStatus)
        m_lastCheckStatus->setText(statusText(result));
    if (m_lastCheckTime)
        m_lastCheckTime->setText(timeText(time));
}

void KVUpdatePreferences::checkForUpdatesToggled(bool on)
{
    // The pop-up follows the click at once, without waiting for the controller's answer.
    if (m_checkUpdateFrequency)
        m_checkUpdateFrequency->setEnabled(on);
    KVNotificationCenter::defaultCenter().post(KVSparkleControllerCheckNotification, this, {{KVSparkleControllerValueKey, on}});
}

// The plug-in's root object, which the preferences window asks for the pane.
class KVUpdatePrefsPanePlugin : public QObject, public KVPreferencePanePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KVPreferencePanePlugin_iid)
    Q_INTERFACES(KVPreferencePanePlugin)
public:
    KVPreferencePane *makePane(const QString &) override { return new KVUpdatePreferences; }
};

#include "KVUpdatePreferences.moc"
