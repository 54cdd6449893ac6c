#pragma once
// The preferences window's Update pane (KVPreferencePane.h): automatic checks on or off, the
// interval between them, whether the system profile is sent, a button that checks now, and the
// result and time of the last check.
//
// The pane keeps no settings: it talks to the program's update controller only through the
// notifications of KVSparkleNotifications.h. Showing posts GetPrefs, which the controller
// answers with Prefs before the post returns; each change the user makes is posted at once
// (Check, Profile, CheckInterval, DoUpdate with the button as sender); a Prefs posted at any
// other time shows at once too, and a change of the controller's settings by another road (a
// script) makes the pane ask again. Without a controller the controls keep what they showed.
// The last result and time are read from "applaststatus" and "applastupdated", which the
// controller writes, and follow UpdateStatus and changes of those settings once the view is
// loaded.
//
// Interval items: tags 0 (60 seconds, both when shown and when chosen; the controller then checks
// hourly), 1, 7 and 30 days. An
// interval that is none of them selects no item. The pop-up is enabled exactly while automatic
// checks are on.
//
// Status: "Never Checked" without a result (an "applaststatus" that is no number counts as
// none), else "Last check: " and the result's text (0 "Using latest version", 5 "Newer version
// available", any other "Unable to determine latest version"). Time: the locale's long date and
// its long time without the time zone, in local time; empty without a date (an
// "applastupdated" that is no date-time).
//
// Threads: main thread only; notifications posted on other threads reach the controls on the
// main thread. Ownership: the preferences window owns the pane and takes its view over.
#include "KVNotificationCenter.h"
#include "KVPreferencePane.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

class KVUpdatePreferences : public QObject, public KVPreferencePane {
    Q_OBJECT
public:
    KVUpdatePreferences();
    ~KVUpdatePreferences() override;

    QWidget *loadMainView() override;
    QWidget *mainView() const override;
    void willSelect() override;
    QString toolbarItemIdentifier() const override { return QStringLiteral("KVUpdatePreferences"); }
    QString label() const override;
    QIcon icon() const override;

    // Asks the controller for its settings and shows the last check's result and time.
    void updatePrefs();

private:
    void updatePrefsNotification(const QVariantMap &info);
    void updateStatusResult(const QVariant &result, const QVariant &time);
    void showStoredStatus();
    void checkForUpdatesToggled(bool on);

    QPointer<QWidget> m_view;
    QPointer<QCheckBox> m_checkForUpdates;
    QPointer<QCheckBox> m_includeProfile;
    QPointer<QComboBox> m_checkUpdateFrequency;
    QPointer<QLabel> m_lastCheckStatus;
    QPointer<QLabel> m_lastCheckTime;
    QPointer<QPushButton> m_checkNow;
    std::vector<KVObservation> m_observations;
};
