#pragma once
// The look taken at a path handed to the program from outside (a script, the command line, a
// drop, the open panel, a password file) before anything opens it: what is read must be a
// regular file of a size fit for its kind, and what a save replaces must be a regular file.
//
// Why before the open: opening a named pipe for reading waits until some other process opens it
// for writing, and a device such as /dev/zero never ends; the program's readers open on the main
// thread and read whole files, so either would stop the window and the scripting interface, or
// fill memory. A save renames its new file over the target, which would put a regular file in
// place of a pipe or a device node (a system's device, when run with the rights to).
//
// Contract:
// - kvFileRefusal() examines the path with stat() alone, following links: a link to a regular
//   file is that file. Nothing is opened and nothing is read, so a pipe, a socket, a device or a
//   folder is refused at once. A regular file larger than its kind's limit is refused with a
//   sentence naming the limit. The answer is empty when the file may be read.
// - kvSaveTargetRefusal() lets a save go on to a path that does not exist yet (a link whose file
//   is missing included: the save makes the file) or that is a regular file, through any links;
//   anything else that exists is refused, so the save writes nothing. A path whose state cannot
//   be learnt (a folder on the way that may not be entered) is left to the save, which says why
//   it cannot write there.
// - Both are a look, not a lock: a file swapped for a pipe between the look and the open is
//   not caught. They keep a mistaken or hostile path from stopping the program; the readers'
//   own limits stay in force.
//
// Sentences: one sentence each, for the user, without the file's name (the caller's sentence
// names it): "The file does not exist." for a missing file or a missing folder on its path,
// "It is a folder, not a file.", "It is a pipe, not a file." (also socket, device), "The file is
// larger than 1 GB.", and "The file cannot be read: <the system's reason>." for anything else
// stat() refuses.
//
// No Qt here, so that the script client, which links no toolkit, reads its password file by the
// same rule; where Qt is at hand (QT_CORE_LIB), overloads take and answer QString.
// Threads: any; nothing is shared.
#include <cstdint>
#include <string>

#ifdef QT_CORE_LIB
#include <QString>
#endif

// What a file is read as: each kind has its own size limit (kvFileSizeLimit).
enum class KVFileKind {
    PDF,            // 8 GB: a PDF is mapped, not read into memory, where its file system allows
    Image,          // 1 GB: a picture is read whole and decoded; its pixels have their own limit
    WordProcessing, // 1 GB: a Word file is sniffed, copied and handed to LibreOffice
    WebPage,        // 64 MB: a local page is loaded whole by the web engine
    Password,       // 1 MB: only the first line (at most 64 KB) is read
};

// The largest file of `kind` that is read, in bytes.
int64_t kvFileSizeLimit(KVFileKind kind);

// Why the file at `path` (a file system path, in the system's encoding) may not be read as
// `kind`; empty when it may. `maxBytes` lowers the kind's limit for a reader that holds the
// whole file in memory where others would not (a PDF read from a drop, say).
std::string kvFileRefusal(const char *path, KVFileKind kind, int64_t maxBytes = INT64_MAX);
// What the user is told when the system refused to open or look at a file with `error` (an
// errno): a missing file (or folder on its path) does not exist; any other reason is the
// system's own, so a folder the user may not enter says "Permission denied".
std::string kvFileErrorSentence(int error);
// Why a save may not write its file at `path`; empty when it may.
std::string kvSaveTargetRefusal(const char *path);

#ifdef QT_CORE_LIB
QString kvFileRefusal(const QString &path, KVFileKind kind, int64_t maxBytes = INT64_MAX);
QString kvSaveTargetRefusal(const QString &path);
#endif
