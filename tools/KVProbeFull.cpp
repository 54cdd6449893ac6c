// kvprobe-full: every kvprobe subcommand (see kvprobe.cpp), the ones that draw pages and read
// through the application document among them. kvprobe runs the engine's own subcommands
// itself and hands the others to this program.
#include "KVProbeAnnots.h"
#include "KVProbeClear.h"
#include "KVProbeCompose.h"
#include "KVProbeButtons.h"
#include "KVProbeDoc.h"
#include "KVProbeSave.h"
#include "KVProbeFields.h"
#include "KVProbeFill.h"
#include "KVProbeNotes.h"
#include "KVProbeObjects.h"
#include "KVProbeFonts.h"
#include "KVProbeImageOps.h"
#include "KVProbeImages.h"
#include "KVProbeRuns.h"
#include "KVProbeText.h"
#include "KVProbeLinks.h"
#include "KVProbeOutline.h"

#include <QCoreApplication>

// In KVProbeImprints.cpp.
int kvprobeAddImprint(const QStringList &arguments);
// A file that opens with a result other than KVPDFOpenOK is still reported: the result goes into
// the JSON and the exit code stays 0, where add-imprint stops with 4.
int kvprobeImprints(const QString &path, const QStringList &options);

int main(int argc, char **argv)
{
    // Drawing a field needs a GUI application, which the other subcommands do without.
    if (argc > 1 && qstrcmp(argv[1], "fill") == 0)
        return kvprobeFill(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "add-note") == 0)
        return kvprobeAddNote(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "add-freetext") == 0)
        return kvprobeAddFreeText(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "doc") == 0)
        return kvprobeDoc(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "docsave") == 0)
        return kvprobeDocSave(argc, argv);
    // Qt allows one application object at a time, so a subcommand that creates its own, as fill
    // does, has to be matched above this line.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // args[0] is the program, so three entries make args[2] valid in every branch below. The
    // branches above skip this check and have to test argc themselves.
    if (args.size() < 3)
        return kvprobeUsage();
    const QString command = args[1];
    if (kvprobeIsEngineCommand(command.toLatin1()))
        return kvprobeEngineCommand(args);
    // Commands with one input file get it apart from their options: "images a.pdf --page 2" passes
    // "a.pdf" and {"--page", "2"}; mid(3) is empty when nothing follows.
    if (command == QLatin1String("annots"))
        return kvprobeAnnots(args[2], args.mid(3));
    if (command == QLatin1String("outline"))
        return kvprobeOutline(args[2], args.mid(3));
    if (command == QLatin1String("links"))
        return kvprobeLinks(args[2], args.mid(3));
    if (command == QLatin1String("fields"))
        return kvprobeFields(args[2], args.mid(3));
    // IN and OUT are both positional, so the whole tail is passed on. The check above guarantees
    // only the first of them; the function tests for the second.
    if (command == QLatin1String("add-imprint"))
        return kvprobeAddImprint(args.mid(2));
    if (command == QLatin1String("imprints"))
        return kvprobeImprints(args[2], args.mid(3));
    if (command == QLatin1String("fonts"))
        return kvprobeFonts(args[2], args.mid(3));
    if (command == QLatin1String("runs"))
        return kvprobeRuns(args[2], args.mid(3));
    if (command == QLatin1String("toggle"))
        return kvprobeToggle(args.mid(2));
    if (command == QLatin1String("add-button"))
        return kvprobeAddButton(args.mid(2));
    if (command == QLatin1String("choose"))
        return kvprobeChoose(args.mid(2));
    if (command == QLatin1String("images"))
        return kvprobeImages(args[2], args.mid(3));
    if (command == QLatin1String("ocr-text"))
        return kvprobeOCRText(args[2], args.mid(3));
    if (command == QLatin1String("remove-ocr-text"))
        return kvprobeRemoveOCRText(args.mid(2));
    // OUT is saved last, so a failed blanking or restoring returns 5 without touching it.
    if (command == QLatin1String("blank-image"))
        return kvprobeBlankImage(args.mid(2));
    // Empty image data is caught before OUT is opened, so an existing OUT is not truncated then.
    if (command == QLatin1String("image-pdf"))
        return kvprobeImagePDF(args.mid(2));
    if (command == QLatin1String("text"))
        return kvprobeText(args[2], args.mid(3));
    if (command == QLatin1String("charpos"))
        return kvprobeCharPos(args[2], args.mid(3));
    if (command == QLatin1String("clear"))
        return kvprobeClear(args[2], args.mid(3));
    if (command == QLatin1String("compose"))
        return kvprobeCompose(args[2], args.mid(3));
    // Names match exactly, case included: "Images" ends up here.
    return kvprobeUsage();
}
