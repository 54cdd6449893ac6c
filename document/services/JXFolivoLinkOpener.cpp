#include "JXFolivoLinkOpener.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

namespace {
std::shared_ptr<JXFolivoLinkOpener> &installedOpener()
{
    static std::shared_ptr<JXFolivoLinkOpener> opener;
    return opener;
}
} // namespace

JXFolivoLinkOpener::Action JXFolivoLinkOpener::actionFor(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return Action::Nothing;
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty())
        return Action::Nothing;
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
        return Action::OpenURL;
    if (scheme == u"file") {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            return Action::Nothing;
        return path.toLower().endsWith(QLatin1String(".pdf")) ? Action::OpenHere : Action::AskThenReveal;
    }
    return Action::AskThenOpenURL;
}

QUrl JXFolivoLinkOpener::urlForDestination(const QString &destination)
{
    if (destination.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(QDir::cleanPath(destination));
    return QUrl(destination, QUrl::StrictMode);
}

JXFolivoLinkOpener::Action JXFolivoLinkOpener::follow(JXFolivoLinkOpener &opener, const QUrl &url)
{
    const Action action = actionFor(url);
    const QString shown = url.toDisplayString();
    switch (action) {
    case Action::Nothing:
        break;
    case Action::OpenURL:
        opener.openURL(url);
        break;
    case Action::AskThenOpenURL:
        if (!opener.confirm(QCoreApplication::translate("JXFolivoLinkOpener", "This link leads to “%1”. Open it?").arg(shown)))
            return Action::Nothing;
        opener.openURL(url);
        break;
    case Action::OpenHere:
        opener.openDocumentHere(url.toLocalFile());
        break;
    case Action::AskThenReveal:
        if (!opener.confirm(QCoreApplication::translate("JXFolivoLinkOpener",
                                                        "This link leads to the file “%1”. Show it in the file manager?")
                                .arg(url.toLocalFile())))
            return Action::Nothing;
        opener.revealInFileManager(url.toLocalFile());
        break;
    }
    return action;
}

const std::shared_ptr<JXFolivoLinkOpener> &JXFolivoLinkOpener::installed() { return installedOpener(); }

namespace {

JXFolivoLinkOpener::DocumentOpener &documentOpener()
{
    static JXFolivoLinkOpener::DocumentOpener opener;
    return opener;
}

} // namespace

void JXFolivoLinkOpener::setDocumentOpener(DocumentOpener opener) { documentOpener() = std::move(opener); }

bool JXFolivoLinkOpener::openWithDocumentOpener(const QString &path)
{
    if (!documentOpener())
        return false;
    // Opened once the press that followed the link has ended: the new window must not come up
    // inside the old one's mouse handling, where its setup could close or replace the view
    // still handling the press. The opener is asked for again then: it may have gone meanwhile.
    QTimer::singleShot(0, QCoreApplication::instance(), [path] {
        // A copy: opening may show a window whose setup replaces the opener.
        const DocumentOpener opener = documentOpener();
        if (opener)
            opener(path);
    });
    return true;
}

std::shared_ptr<JXFolivoLinkOpener> JXFolivoLinkOpener::install(std::shared_ptr<JXFolivoLinkOpener> opener)
{
    std::swap(installedOpener(), opener);
    return opener;
}
