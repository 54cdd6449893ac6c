#pragma once
// The notifications between the update preference pane and the program's update controller
// (KVSparkleController), which run in one process but know each other only by these names.
// All go through KVNotificationCenter::defaultCenter() and are delivered on the posting thread.
//
// Posted by the pane (any sender):
// - DoUpdate: check for updates now; the user asked, so the result is told to the user.
// - Check: automatic checks on or off, a bool under KVSparkleControllerValueKey.
// - CheckInterval: seconds between automatic checks, a double under KVSparkleControllerValueKey
//   (the controller never checks more often than once an hour, whatever it is given).
// - Profile: whether to send the system profile, a bool under KVSparkleControllerValueKey.
// - GetPrefs: asks for the settings; the controller answers with Prefs before post() returns.
// Posted by the controller (the controller as sender):
// - Prefs: "checkUpdates" (bool), "checkInterval" (double, seconds), "sendProfile" (bool).
// - UpdateStatus: "result" (int: 0 a feed was read, 5 a newer version was found, after the 0 of
//   the same check) and "time" (QDateTime of the check). A failed check posts nothing.
//
// Settings: the controller keeps its settings under "checkforupdates", "checkfrequency" and
// "sendProfile", and the last result under "applaststatus" (integer) and "applastupdated"
// (date-time), which the pane reads.
#include <QString>

inline const QString KVSparkleControllerDoUpdateNotification = QStringLiteral("KVSparkleControllerDoUpdateNotification");
inline const QString KVSparkleControllerCheckNotification = QStringLiteral("KVSparkleControllerCheckNotification");
inline const QString KVSparkleControllerCheckIntervalNotification = QStringLiteral("KVSparkleControllerCheckIntervalNotification");
inline const QString KVSparkleControllerProfileNotification = QStringLiteral("KVSparkleControllerProfileNotification");
inline const QString KVSparkleControllerGetPrefsNotification = QStringLiteral("KVSparkleControllerGetPrefsNotification");
inline const QString KVSparkleControllerPrefsNotification = QStringLiteral("KVSparkleControllerPrefsNotification");
inline const QString KVSparkleControllerUpdateStatusNotification = QStringLiteral("KVSparkleControllerUpdateStatusNotification");

// The one key under which Check, CheckInterval and Profile carry their value.
inline const QString KVSparkleControllerValueKey = QStringLiteral("value");

inline const QString KVSparkleControllerLastStatusPreference = QStringLiteral("applaststatus");
inline const QString KVSparkleControllerLastUpdatePreference = QStringLiteral("applastupdated");
inline const QString KVSparkleControllerSendProfilePreference = QStringLiteral("sendProfile");
