// kvprobe: prints what the engine reads from a PDF as JSON, so tests and people can compare the
// engine with other PDF tools. Not installed; built with the tests.
//
//   kvprobe info FILE [--password P]   open result, page count, per-page boxes and rotation
//   kvprobe object FILE N              indirect object N: {"value": X} or {"stream": {"dict": D}}
//   kvprobe objects FILE               every object in use, keyed "obj:N G R", and "trailer"
//   kvprobe stream FILE N [--decode-level L]
//                                      the data of stream N, raw on stdout
//   kvprobe streams FILE [--decode-level L]
//                                      per stream "obj:N G R": {"sha256", "length",
//                                      "stored_sha256", "filters", "decoded", "complete"}
//
//   kvprobe key FILE [--password P]    {"key": hex}: the file key the password gives
//   kvprobe unreadable FILE [--password P]
//                                      {"unreadable": [{"page", "what"}]}: what pages need and
//                                      cannot be read, as a save warns of it
//   kvprobe annots FILE [--password P] per page, each annotation's subtype, Rect, flags and keys
//                                      (KVProbeAnnots.cpp)
//   kvprobe outline FILE [--password P]
//                                      the outline tree: titles, flags, targets (KVProbeOutline.cpp)
//   kvprobe links FILE [--password P]  per page, each link's kind, Rect and target (KVProbeLinks.cpp)
//   kvprobe fields FILE [--password P] every widget with its field's name, type, flags, values
//                                      (KVProbeFields.cpp)
//   kvprobe save IN OUT [--password P] [--user U --owner O] [--compression N]
//                                      full rewrite of IN to OUT, with new passwords if given,
//                                      images recompressed at level N (1 to 3)
//   kvprobe doc FILE [--password-answers A,B,C] [--password P] [--type T] [--redraw yes|no]
//   kvprobe docsave IN -o OUT [--password P] [--turn DEGREES]
//                                      IN saved to OUT through the application document's
//                                      write road, read back (KVProbeSave.h); --turn turns
//                                      every page first (counterclockwise, a quarter's multiple)
//   kvprobe add-imprint IN OUT --page N --at X,Y --size W,H [--pdf ONEPAGE.pdf] [--property K=V]...
//                    [--flatten] [--password P]
//                                      adds an imprint to page N and saves (KVProbeImprints.cpp)
//   kvprobe imprints FILE [--password P]
//                                      per page, each stored imprint's location, size, properties
//   kvprobe fonts FILE --page N [--font F --decode HEX] [--password P]
//                                      the page's fonts, or what font F makes of the bytes
//                                      (KVProbeFonts.cpp)
//   kvprobe runs FILE --page N [--password P]
//                                      the page's text runs: text, location, font, size, Tr,
//                                      ca, stream and byte range (KVProbeRuns.cpp)
//   kvprobe images FILE [--page N] [--password P]
//                                      per Do of an image: page, name, object, pixel size,
//                                      depth, grey, colour space, filters, drawn box
//                                      (KVProbeImages.cpp)
//   kvprobe ocr-text FILE [--page N] [--password P]
//                                      whether pages show invisible text (KVProbeImageOps.cpp)
//   kvprobe remove-ocr-text IN OUT [--page N] [--password P]
//                                      removes invisible text and saves
//   kvprobe blank-image IN OUT --page N [--index I] [--restore yes] [--password P]
//                                      blanks out (and restores) an image and saves
//   kvprobe image-pdf IN OUT --page N [--index I] [--password P]
//                                      the one-page PDF of an image alone
//   kvprobe text FILE --page N [--selection] [--columns OUT.png] [--password P]
//                                      the page string and its lines, as search or selection
//                                      prepares them; the column sections drawn (KVProbeText.cpp)
//   kvprobe charpos FILE --page N --at X,Y [--password P]
//                                      the character position and line under a point
//                                      (KVProbeText.cpp)
//   kvprobe clear FILE --page N --line K -o OUT [--password P]
//                                      takes line K of the page's lines out of its content
//                                      and saves (KVProbeClear.cpp)
//   kvprobe compose FILE --page N [--rotate D] [--opacity A] -o OUT [--password P]
//                                      the page drawn turned and faded into a one-page PDF
//                                      of its own (KVProbeCompose.cpp)
//   kvprobe fill FILE --field NAME --value TEXT -o OUT [--password P]
//                                      fills text field NAME, renders it and saves
//                                      (KVProbeFill.cpp)
//   kvprobe toggle FILE --field NAME [--widget K] -o OUT [--password P]
//   kvprobe add-button FILE --kind check|radio --rect X,Y,W,H [--page N] [--name NAME]
//                      [--export VALUE] [--on] -o OUT [--password P]
//   kvprobe choose FILE --field NAME (--select I,J,... | --value TEXT) -o OUT [--password P]
//                                      button and choice edits, saved (KVProbeButtons.h)
//   kvprobe add-note FILE --page N --at X,Y TEXT -o OUT [--title T] [--password P]
//   kvprobe add-freetext FILE --page N --rect X,Y,W,H TEXT -o OUT [--font F] [--size S] [--password P]
//                                      adds a note with its pop-up, or a drawn free-text box,
//                                      and saves (KVProbeNotes.cpp)
//
// The object subcommands take --password P (or --password=P) for a file that needs one.
// The JSON values have the shape the peer tool's JSON version 2 gives them (see KVProbeJson.h).
// An object whose value is null is left out of "objects": a free entry and a null object mean
// the same. An object the engine cannot read prints null with an "error" beside it.
// Decode levels (default generalized): none; generalized (Flate, LZW, ASCII base-85, ASCII
// hex); specialized (and run length); all (and DCT). A stream with a filter above the level is
// given as stored, whole.
//
// Exits 0 whenever a result could be reported (for info, open results 1 to 3 included), 1 when
// the file cannot be read, 2 on bad usage, 3 when object N is not a stream, 4 when the other
// subcommands meet a file the engine does not open with result 0 (with the password given),
// 5 when save, fill, clear or compose could not write OUT, 6 when fill finds no text field NAME (the
// button and choice edits: see KVProbeButtons.h).
//
// The subcommands that read the engine alone (info, object, objects, stream, streams, key,
// unreadable, save;
// KVProbeObjects.h) run in this program, which links the engine and nothing above it. The
// others draw pages and read through the application document, whose libraries (poppler,
// printing, the program's document layer) take longer to load than a walk over a long file
// takes: this program hands them to kvprobe-full beside it, with the same arguments.
#include "KVProbeObjects.h"

#include <QString>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc > 1 && kvprobeIsEngineCommand(argv[1])) {
        // The engine needs no application object; making one loaded about 1 MB of locale and
        // plug-in state, a tenth of what a walk over a long file needs in all.
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        return kvprobeEngineCommand(arguments);
    }
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string full = length > 0 ? std::string(self, size_t(length)) : std::string();
    full = full.substr(0, full.find_last_of('/') + 1) + "kvprobe-full";
    execv(full.c_str(), argv);
    std::fprintf(stderr, "kvprobe: cannot run %s: %s\n", full.c_str(), std::strerror(errno));
    return 127;
}
