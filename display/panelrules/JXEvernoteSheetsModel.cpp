/*
 * Turns plain values handed in by the caller into the texts, links and notebook choice the sheets
 * show. setNotebooks() rebuilds the list and picks a row, select() may move it, and
 * saveToNotebookGuid() turns that row into a guid and remembers it, so that the next
 * setNotebooks() looks for it first. The functions for names, links and the bar's value keep no
 * state.
 */
#include "JXEvernoteSheetsModel.h"

#include "KVEvernoteController.h"

#include <QVariantMap>

#include <algorithm>

namespace {

// Only the host comes from `service`: a service given with http and port 8080 still yields https
// on the default port.
QUrl serviceLink(const QUrl &service, const QString &path, const QString &query)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(service.host());
    url.setPath(path);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

} // namespace

QString JXEvernoteSheetsModel::proposedName(const QString &displayName)
{
    // With neither character both are -1 and the name stays whole; in "a.b/c" the dot lies before
    // the slash and cuts nothing.
    const qsizetype slash = displayName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = displayName.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    if (dot <= slash + 1)
        return displayName;
    return displayName.left(dot);
}

void JXEvernoteSheetsModel::setNotebooks(const QVariantList &notebooks, const QString &defaultGuid)
{
    m_notebooks.clear();
    for (const QVariant &each : notebooks) {
        const QVariantMap map = each.toMap();
        m_notebooks.append({map.value(QStringLiteral("name")).toString(), map.value(QStringLiteral("guid")).toString()});
    }
    std::stable_sort(m_notebooks.begin(), m_notebooks.end(),
                     [](const Notebook &a, const Notebook &b) { return a.name.compare(b.name, Qt::CaseSensitive) < 0; });
    // An empty guid has to match nothing, or an entry that came without a guid would pass for the
    // remembered one.
    const auto indexOf = [this](const QString &guid) -> int {
        if (guid.isEmpty())
            return -1;
        for (int row = 0; row < m_notebooks.size(); ++row)
            if (m_notebooks[row].guid == guid)
                return row;
        return -1;
    };
    m_selected = indexOf(m_lastSelected);
    // A notebook chosen last time that is gone gives way to the default one, never to whichever
    // happens to sort first.
    if (m_selected < 0)
        m_selected = indexOf(defaultGuid);
}

QString JXEvernoteSheetsModel::saveToNotebookGuid()
{
    if (m_selected < 0)
        return QString();
    const QString guid = m_notebooks[m_selected].guid;
    // An entry without a guid gives a null string here, which must not wipe the notebook
    // remembered earlier.
    if (!guid.isNull())
        m_lastSelected = guid;
    return guid;
}

QString JXEvernoteSheetsModel::progressCaption(const QString &format, const QString &fileName)
{
    if (!m_captionTaken) {
        m_captionFormat = format;
        m_captionTaken = true;
    }
    QString caption = m_captionFormat;
    const qsizetype at = caption.indexOf(QLatin1String("%@"));
    if (at >= 0)
        caption.replace(at, 2, fileName);
    return caption;
}

int JXEvernoteSheetsModel::progressValue(double fraction)
{
    if (!(fraction > 0)) // also NaN
        return 0;
    // Clamping comes before the conversion, so infinity cannot overflow the int; adding 0.5
    // rounds, so 0.3336 gives 334.
    return int(std::min(fraction, 1.0) * kProgressSteps + 0.5);
}

QUrl JXEvernoteSheetsModel::registrationURL(const QUrl &service)
{
    return serviceLink(service, QStringLiteral("/Registration.action"), QStringLiteral("code=folivo"));
}

QUrl JXEvernoteSheetsModel::forgotPasswordURL(const QUrl &service)
{
    // Over https like the registration link: the page asks for the account's address.
    return serviceLink(service, QStringLiteral("/ForgotPassword.action"), QString());
}

QString JXEvernoteSheetsModel::linkHTML(const QString &text, const QUrl &url)
{
    // One arg() call fills all three places in a single pass, so a "%20" in the address or a "%1"
    // in the text is not taken for a placeholder.
    return QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), QString::fromLatin1(kLinkColor), text.toHtmlEscaped());
}

QString JXEvernoteSheetsModel::titleProblem(const QString &title)
{
    return KVEvernoteController::sendableTitle(title).isEmpty() ? KVEvernoteController::titleRefusal() : QString();
}

QString JXEvernoteSheetsModel::currentUsername(const QString &typed, const QString &stored)
{
    return typed.isEmpty() ? stored : typed;
}

bool JXEvernoteSheetsModel::usingDefaultUsername(const QString &typed, const QString &stored)
{
    // Null means no stored name; an empty one that is not null still counts while nothing is
    // typed.
    if (stored.isNull())
        return false;
    if (typed.isEmpty())
        return true;
    return !stored.isEmpty() && stored == typed;
}
