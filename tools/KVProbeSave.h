#pragma once
// kvprobe's application-document save (`kvprobe docsave IN -o OUT [--password P] [--turn D]`): IN read
// through the application document, written to OUT through its write road (Info stamp, full
// rewrite, read-back, identifier attribute), as the Save As command writes a PDF. Needs a
// QGuiApplication (made offscreen for this subcommand only).
//
// Prints {"pages": N, "docID": the identifier written, "seconds": {"open", "save"}}; exit 0 on
// success, 2 on bad usage, 4 when IN does not open, 5 when OUT could not be written (the
// reason on standard error).
int kvprobeDocSave(int argc, char **argv);
