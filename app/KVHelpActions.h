#pragma once
// The Help menu's ways out of the program: the help files (refreshed from the maker's help
// server first, see KVHelpUpdate.h), the read-me, the video tutorials, a support mail and the
// desktop entry that offers the program in file managers' "Open with" menus.
//
// Help folders: the refreshed help lives in "$XDG_DATA_HOME/Folivo/Help/Folivo Help"; until a
// refresh succeeded the shipped "Folivo Help" folder (beside the shipped scripts) serves. Linux
// has no help viewer: help opens in the desktop's handler for HTML files either way.
//
// The desktop entry "Open with FolivoPro" goes to "$XDG_DATA_HOME/applications" as
// "folivo-open-with.desktop": a hidden application entry for PDF files whose Exec line is the
// running program's path, quoted, and "%F".
//
// Threads: main thread only.
#include <QString>
#include <QUrl>

class KVDefaults;

inline const QString KVAppDelegateHelpUpdatedPrefKey = QStringLiteral("helpupdated");
inline const QString KVAppDelegateHelpUpdateSite = QStringLiteral("https://www.quorvane.com");
inline const QString KVHelpFixedWorkflowPref = QStringLiteral("fixedWorkflow");
inline const QString KVHelpUnixWorkflowPref = QStringLiteral("unixWorkflow");

namespace kvhelp {

// "$XDG_DATA_HOME/Folivo/Help" (~/.local/share when the variable is unset): the folder that
// holds the refreshed "Folivo Help".
QString helpParentFolder();
// The shipped "Folivo Help" folder, empty when none is found.
QString shippedHelpFolder();
// The start page to open: the refreshed help's "index.html" when there is one, else the
// shipped one's; empty when neither exists.
QString helpIndexFile();
QString readMeFile();

// "/cgi-bin/redirect.pl?product=folivo&cmd=videos&lang=<ISOLangCode>" on `site`.
QUrl videoTutorialsURL(const QString &site = KVAppDelegateHelpUpdateSite);
// The localised "SupportEmailVendor" when it is given (not missing, not empty), else
// "SupportEmail"; an address without ":" becomes "mailto:<address>?subject=Folivo".
QString supportMailAddress();

// The text of the desktop entry for `programPath`.
QString openWithEntryText(const QString &programPath);
// "$XDG_DATA_HOME/applications/folivo-open-with.desktop".
QString openWithEntryPath();
// "$XDG_DATA_HOME/icons/hicolor/scalable/apps/folivo.svg", the icon the entry names.
QString openWithIconPath();
// Writes the entry, shown in the desktop's menus with the program's icon (copied into the user's
// icon theme when not there yet; an entry without its icon still opens files); an existing entry
// is kept unless `replace`. Sets "fixedWorkflow" and
// "unixWorkflow" to true. False with the reason in *error when the entry could not be written.
bool installOpenWithEntry(KVDefaults &defaults, const QString &programPath, bool replace, QString *error = nullptr);

} // namespace kvhelp
