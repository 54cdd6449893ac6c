#pragma once
// The start of the program that every entry (folivo, folivo-shot) shares, and the opening of a
// file in its document window.
//
// jxFolivoStartApplication installs what the document layer needs from the program: the
// imager pool as the engine's page drawer, and the dialog prompter that asks for passwords on
// the document's window; poppler's messages go to the quiet log (JXPopplerLog.h). Threads:
// main thread only.
#include <QString>

#include <memory>

class JXFolivoDocumentWindow;
class JXFolivoPrompter;

// The shipped Scripts folder: <prefix>/share/folivo/Scripts when installed (the program in
// <prefix>/lib/folivo/bin), or share/folivo/Scripts beside the program's folder,
// else the source tree's resources/Scripts; empty when neither exists.
QString jxFolivoShippedScriptsFolder();

// Once per process, before the QApplication is made: the web engine that prints web pages
// refuses to run as root with its sandbox on, and ends the whole program when it does, so the
// sandbox is off for root only.
void jxFolivoPrepareWebEngine();
// Once per process, after the QApplication is made; gives the program its shown name and icon.
void jxFolivoStartApplication();
// What the program gives the engine: the redraw of files it cannot parse (poppler's), the
// imager pool, the user's default text font ("defaultfont", read afresh on each call, from any
// thread) and the program's string table.
struct KVPDFServices;
KVPDFServices jxFolivoApplicationServices();

// The read road for the file at `path`, from its content: the Word or image type name, else
// PDF (which also reports a file that is neither as the PDF reader sees it).
QString jxFolivoReadTypeOfFile(const QString &path);

// Reads `path` (by the road its content calls for) into a new document and makes its window (not shown yet); null with the reason
// in `error` when the read fails, and `shown` true when the document has already put that
// reason before the user. A password, when the file needs one, is asked for once the window
// shows.
// `prompter`, when given, answers the document's questions during the read instead of the
// program's dialogs (a script's open), and is taken away again afterwards.
std::unique_ptr<JXFolivoDocumentWindow> jxFolivoOpenDocument(const QString &path, QString *error, bool *shown = nullptr,
                                                             std::shared_ptr<JXFolivoPrompter> prompter = nullptr);
