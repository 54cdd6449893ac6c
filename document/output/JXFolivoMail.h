#pragma once
// Handing files to the user's mail program: the folder a mailed file waits in, the name it is
// attached under, and the one place the desktop's mail helper (xdg-email) is started. The
// document's mail commands and the form submission's mail road both go through here.
//
// The mail program reads the file after we hand it over, maybe long after, maybe after this
// process has ended: the folder is therefore not this run's private temporary folder (which
// goes at exit) but one of its own, left behind.
//
// Threads: main thread only (the mail helper reports through the event loop).
#include <QString>

#include <functional>

namespace JXMail {

// A new folder for a mailed file in the system's temporary folder (TMPDIR, else /tmp): made
// exclusively (never an existing folder, nothing followed) with a name no one can guess and
// mode 0700. Empty with the reason in `error` when it cannot be made (a missing or read-only
// temporary folder).
QString makeMailFolder(QString *error);

// The name a document is attached under: the name of its file, else its display name, always
// ending in ".pdf" since a PDF is what is attached ("x.docx" goes as "x.pdf", "x.PDF" stays).
// ',', '\'' and '"' become '_': mail programs get the path inside quoted, comma-separated
// argument lists and cut it there. "Untitled.pdf" stands in for a name with nothing left.
QString attachmentName(const QString &filePath, const QString &displayName);

// Starts `xdg-email --attach path` with LC_ALL=C.UTF-8 (under the C locale it drops non-ASCII
// characters from the path and still succeeds) and calls `done` once, later, on the main thread:
// with an empty text when it ended with status 0, else with the reason, for the user: it could
// not be started (none on PATH), it crashed, or it ended with another status (its last words on
// standard error appended). A mail program that xdg-email runs in the foreground keeps `done`
// waiting until it ends.
void startMailProgram(const QString &path, std::function<void(const QString &failure)> done);

} // namespace JXMail
