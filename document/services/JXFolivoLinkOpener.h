#pragma once
// Where a followed link's address goes, and the rules that keep a click on a link in a file
// from running anything: http, https and mailto addresses are handed to the desktop at once;
// an address of any other scheme is handed over only after the user agrees; a local file
// whose name ends in ".pdf" (any letter case) opens in this program; any other local file is
// shown in the file manager after the user agrees, and is never opened or run. An address
// without scheme, or one that does not parse, goes nowhere.
//
// The opener is an interface so that tests put a recording one in place of the desktop's
// (install()); the view's own opener (display layer) asks with a message box and hands
// addresses to the desktop services. A file to open here goes to the document opener the
// application sets (a window of this run, as File > Open makes); only without one does the
// view start another run of the program with it.
//
// Ownership: the installed opener is shared; install() hands back the one it replaces.
// Threads: the main thread only.
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class JXFolivoLinkOpener {
public:
    virtual ~JXFolivoLinkOpener() = default;

    // Hands `url` to the desktop (a browser, a mail program).
    virtual void openURL(const QUrl &url) = 0;
    // Opens the PDF file at `path` in this program.
    virtual void openDocumentHere(const QString &path) = 0;
    // Shows the file at `path` in the file manager without opening it.
    virtual void revealInFileManager(const QString &path) = 0;
    // Asks the user `question`; true to go on.
    virtual bool confirm(const QString &question) = 0;

    enum class Action { Nothing, OpenURL, AskThenOpenURL, OpenHere, AskThenReveal };
    // The rule for `url` (see the header comment).
    static Action actionFor(const QUrl &url);
    // The address a link destination names: a text that is an absolute local path becomes a
    // file URL, anything else is parsed strictly as a URL (invalid when it does not parse).
    static QUrl urlForDestination(const QString &destination);
    // Applies the rule for `url` through `opener`; answers the action taken (Nothing when the
    // user declined).
    static Action follow(JXFolivoLinkOpener &opener, const QUrl &url);

    // The opener the view's default uses when no other is installed: nullptr at start.
    static const std::shared_ptr<JXFolivoLinkOpener> &installed();
    static std::shared_ptr<JXFolivoLinkOpener> install(std::shared_ptr<JXFolivoLinkOpener> opener);

    // The application's way of opening a PDF file as a document of this run; an empty function
    // takes it away. openWithDocumentOpener answers false, doing nothing, when none is set;
    // otherwise it opens `path` on the event loop's next pass, with the opener set then.
    using DocumentOpener = std::function<void(const QString &path)>;
    static void setDocumentOpener(DocumentOpener opener);
    static bool openWithDocumentOpener(const QString &path);
};
