/*
 * Finds the help start page and read-me, builds the web and mail addresses for help, and installs
 * the desktop entry with its icon. The start page comes from the user's data folder first and
 * otherwise from the folder beside the shipped scripts. The file lookups return an empty string
 * when they find nothing, so callers must check for it. Installing writes below the same data
 * folder and then records two settings.
 */
#include "KVHelpActions.h"

#include "JXFolivoApplication.h"
#include "KVDefaults.h"
#include "KVLocalizedStrings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrlQuery>

namespace {

QString dataHome()
{
    // An unset, empty or relative value is passed over, since a relative one would depend on the
    // current directory.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    return QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.local/share");
}

// One argument of an Exec line: quoted, with the characters the quoting reserves escaped, then
// escaped again as a desktop-entry string value (backslashes doubled), and "%" doubled as the
// field codes require.
QString execArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // This must follow the loop, so that the backslashes added there are doubled too: a$b becomes
    // a\$b, then a\\$b. A single backslash in the path ends as four.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

} // namespace

namespace kvhelp {

QString helpParentFolder() { return dataHome() + QStringLiteral("/Folivo/Help"); }

QString shippedHelpFolder()
{
    const QString scripts = jxFolivoShippedScriptsFolder();
    if (scripts.isEmpty())
        return {};
    const QString folder = QFileInfo(scripts).dir().filePath(QStringLiteral("Folivo Help"));
    return QFileInfo(folder).isDir() ? folder : QString();
}

QString helpIndexFile()
{
    const QString updated = helpParentFolder() + QStringLiteral("/Folivo Help/index.html");
    if (QFileInfo(updated).isFile())
        return updated;
    const QString shipped = shippedHelpFolder();
    return !shipped.isEmpty() && QFileInfo(shipped + QStringLiteral("/index.html")).isFile() ? shipped + QStringLiteral("/index.html") : QString();
}

QString readMeFile()
{
    // Only the folder is checked, so the path returned can name a file that does not exist.
    const QString shipped = shippedHelpFolder();
    return shipped.isEmpty() ? QString() : shipped + QStringLiteral("/readme.html");
}

QUrl videoTutorialsURL(const QString &site)
{
    QUrl url(site);
    url.setPath(QStringLiteral("/cgi-bin/redirect.pl"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("product"), QStringLiteral("folivo"));
    query.addQueryItem(QStringLiteral("cmd"), QStringLiteral("videos"));
    // The value is encoded beforehand so that a & or = in it cannot be taken for a delimiter of
    // the query.
    query.addQueryItem(QStringLiteral("lang"), QString::fromLatin1(QUrl::toPercentEncoding(KVLocalizedString(QStringLiteral("ISOLangCode")))));
    url.setQuery(query);
    return url;
}

QString supportMailAddress()
{
    QString address = JXLocalizedString(QStringLiteral("SupportEmailVendor"));
    // A result equal to the key counts as a missing text, as an empty one does.
    if (address.isEmpty() || address == u"SupportEmailVendor")
        address = JXLocalizedString(QStringLiteral("SupportEmail"));
    if (!address.contains(u':'))
        address = QStringLiteral("mailto:%1?subject=%2").arg(address, QStringLiteral("Folivo"));
    return address;
}

QString openWithEntryText(const QString &programPath)
{
    QString name = JXLocalizedString(QStringLiteral("Open with FolivoPro"));
    // A line break would end the Name line early and leave a stray line in the entry.
    name.replace(u'\n', u' ');
    // One arg call fills in both values, so a %1 or %2 inside either is not replaced again. %F has
    // no digit and stays for the desktop to fill in.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2 %F\n"
                          "Icon=folivo\n"
                          "MimeType=application/pdf;\n"
                          "Terminal=false\n")
        .arg(name, execArgument(programPath));
}

QString openWithEntryPath() { return dataHome() + QStringLiteral("/applications/folivo-open-with.desktop"); }

QString openWithIconPath() { return dataHome() + QStringLiteral("/icons/hicolor/scalable/apps/folivo.svg"); }

bool installOpenWithEntry(KVDefaults &defaults, const QString &programPath, bool replace, QString *error)
{
    // The entry names its icon by theme name: the icon goes into the user's own theme folder,
    // where an installed program's copy in the system theme would also be found.
    const QString icon = openWithIconPath();
    if (!QFileInfo::exists(icon)) {
        QDir().mkpath(QFileInfo(icon).absolutePath());
        QFile shipped(QStringLiteral(":/folivo.svg"));
        QSaveFile copy(icon);
        // A failure here goes unreported and does not stop the entry from being written. Without
        // the commit, QSaveFile leaves no partial icon behind.
        if (shipped.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly) && copy.write(shipped.readAll()) >= 0)
            copy.commit();
    }
    const QString path = openWithEntryPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Stays true when an existing entry is kept, so that case counts as success.
    bool written = true;
    if (replace || !QFileInfo::exists(path)) {
        QSaveFile file(path);
        written = file.open(QIODevice::WriteOnly) && file.write(openWithEntryText(programPath).toUtf8()) >= 0 && file.commit();
        if (!written && error)
            *error = file.errorString();
    }
    // Both are set whatever the outcome of the write above.
    defaults.setBool(KVHelpFixedWorkflowPref, true);
    defaults.setBool(KVHelpUnixWorkflowPref, true);
    return written;
}

} // namespace kvhelp
