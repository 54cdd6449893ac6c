#pragma once
// Hands a page or a file to the desktop to show (xdg-open, which opens it in the program the
// user chose for its kind) and learns whether the desktop could: xdg-open ends with a failure
// status when no program is set up for the kind (a desktop without a browser, for the help), so
// the caller can tell the user instead of nothing happening. Without xdg-open, Qt's own
// platform route is taken, whose answer is only whether a launcher was found.
//
// The program whose launcher ends later keeps running: xdg-open is not waited for, `failed` is
// called from the event loop once it ends with a failure (or does not start), with a sentence
// that says why. A launcher still running when `context` goes is left to the desktop.
//
// Threads: main thread only.
#include <QString>
#include <QUrl>

#include <functional>

class QObject;
class QWidget;

namespace kvdesktop {

// Opens `url`; `failed` is called at most once, never after `context` is gone.
void open(const QUrl &url, QObject *context, std::function<void(const QString &reason)> failed);

// An opener of the caller's own in place of the desktop (folivo-shot's viewer window); false
// from it is a failure. An empty function restores the desktop.
void setOpener(std::function<bool(const QUrl &)> opener);

// Opens `url` and, when the desktop cannot show it, tells so in an alert over `parent` that names
// `what` and gives the address, selectable, so that the user can take it elsewhere (object name
// "desktopOpenFailure"; it does not block).
void openOrTell(const QUrl &url, const QString &what, QWidget *parent, QObject *context);

} // namespace kvdesktop
