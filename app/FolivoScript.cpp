// folivo-script VERB [ARGUMENTS] [--password-file FILE | -]: the running program driven from the
// shell and from the Scripts menu's scripts, over the program's interface on the session bus.
//
// The program is the one FOLIVO_BUS_NAME names (the program that started a script sets it),
// else the owner of "com.quorvane.Folivo". A document (DOC, SRC) is named by its file, by its
// number in `documents` (from 1) or by its object path, which the menu gives a script in
// FOLIVO_DOCUMENT. Pages and a page's objects are numbered from 1. Relative paths are taken
// from the working folder.
//
// Output is one line per item (a name, a number, a value), for `while read` loops and `$(…)`.
// Exit status: 0 on success; 1 when the program refused or failed, with its sentence on
// standard error ("folivo-script: The document has no page 9."); 2 for bad usage.
//
// Passwords come from a file or from the first line of standard input, never from the command
// line, which every user of the machine can read.
//
// Calls are built as plain messages (no introspection round trip first). Saving and recognition
// take as long as they take, and so do opening and copying pages of a large file: those calls
// wait without a time limit; the others wait for the bus's default.
//
// Scripts start it once for every step, so its start and end are kept short: no application
// object (it runs no event loop, loads no plugin and needs no locale of its own), no question the
// program or the bus can answer with the call itself, and no orderly teardown of the bus's
// thread once the output is out.
#include "KVPasswordLine.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QVariantMap>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Constants, not objects built before main: the program starts once a script step.
constexpr QStringView kService = u"com.quorvane.Folivo";
constexpr QStringView kRoot = u"/com/quorvane/Folivo";
constexpr QStringView kDocumentPaths = u"/com/quorvane/Folivo/document/";
constexpr QStringView kErrorPrefix = u"com.quorvane.Folivo.Error.";
constexpr uint kAtTheEnd = UINT_MAX;

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

// Ends the verb: the status and the sentence for standard error.
struct Stop {
    int status;
    QString sentence;
};

[[noreturn]] void usageError(const QString &sentence) { throw Stop{kBadUsage, sentence}; }
[[noreturn]] void failure(const QString &sentence) { throw Stop{kFailed, sentence}; }

struct Verb {
    const char *name;
    const char *synopsis;
    const char *help;
    int least; // operands, not counting options
    int most;
};

const Verb kVerbs[] = {
    {"documents", "documents", "Lists the open documents in window order, one a line: its file, or the object path of a document without one.", 0, 0},
    {"open", "open FILE...", "Opens each PDF in a window of the program (or finds it open there) and prints its file.\n"
                              "The password of an encrypted file comes from --password-file FILE, or - for the first line of standard input.", 1, INT_MAX},
    {"new", "new", "Makes a new document of one blank page in a window and prints its object path.", 0, 0},
    {"pages", "pages DOC", "Prints the number of pages of DOC.", 1, 1},
    {"insert-pages", "insert-pages DOC SRC [FIRST [COUNT]] [--at I]",
     "Copies COUNT pages of the open document SRC from its page FIRST into DOC, before page I.\n"
     "FIRST is 1 and COUNT runs to SRC's last page unless given; without --at the pages go at the end.", 2, 4},
    {"remove-page", "remove-page DOC I", "Removes page I of DOC.", 2, 2},
    {"insert", "insert DOC I KIND [x=X] [y=Y] [width=W] [height=H] [path=FILE]",
     "Puts a new object of KIND on page I of DOC and prints its number among the page's objects.\n"
     "KIND is text, textField, image, checkbox, radio, note, link, markup, square, line, ink, polygon or stamp.\n"
     "x, y, width and height are in points from the page's lower left corner; path is an image file.", 3, 8},
    {"imprints", "imprints DOC I", "Lists the objects added to page I of DOC, one a line: kind, x, y, width and height in points.", 2, 2},
    {"field", "field DOC NAME [VALUE]", "Prints the value of the form field NAME, or gives every field of that name VALUE.", 2, 3},
    {"info", "info DOC [KEY [VALUE]]",
     "Prints the document information, one \"Key: value\" line for each entry that is set, or the value of KEY,\n"
     "or sets KEY to VALUE. Keys: Title, Author, Subject, Keywords (these can be set), Creator, Producer, Created,\n"
     "Modified (dates in ISO 8601) and File (the document's file; empty for a document without one).", 1, 3},
    {"save", "save DOC [FILE]", "Saves DOC to its own file, or to FILE, which then becomes its file.\n"
                                "With --password-file FILE or - the saved file is protected by that password.", 1, 2},
    {"close", "close DOC [--save|--discard]",
     "Closes DOC's window without asking: saved first with --save, its changes dropped with --discard.\n"
     "A document with unsaved changes needs one of them.", 1, 1},
    {"ocr", "ocr DOC [I]", "Recognises the text of every page of DOC, or of page I, and waits until that has ended.", 1, 2},
};

const Verb *verbNamed(const QString &name)
{
    for (const Verb &verb : kVerbs)
        if (name == QLatin1String(verb.name))
            return &verb;
    return nullptr;
}

void print(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
}

void printHelp()
{
    print(QStringLiteral("usage: folivo-script VERB [ARGUMENTS] [--password-file FILE | -]\n"
                         "Drives the running program. DOC names an open document by its file, by its number in\n"
                         "`documents` or by its object path (a menu script finds its window's in FOLIVO_DOCUMENT).\n"
                         "Pages count from 1. `folivo-script VERB --help` describes a verb.\n\nVerbs:"));
    for (const Verb &verb : kVerbs)
        print(QStringLiteral("  ") + QLatin1String(verb.synopsis));
}

QString absolute(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

uint positive(const QString &text, const char *what)
{
    bool ok = false;
    const uint number = text.toUInt(&ok);
    if (!ok || number == 0)
        usageError(QStringLiteral("%1 must be a number from 1, not \"%2\"").arg(QLatin1String(what), text));
    return number;
}

// The program on the bus and the calls to it.
class Program {
public:
    Program() : m_bus(QDBusConnection::sessionBus())
    {
        if (!m_bus.isConnected())
            failure(QStringLiteral("no Folivo is running"));
        const QString named = qEnvironmentVariable("FOLIVO_BUS_NAME");
        m_service = named.isEmpty() ? kService.toString() : named;
    }

    // The reply, or its error: the program's own errors come back with their name (after the
    // prefix) and sentence. With no program of that name the bus answers the call itself
    // ("no Folivo is running"): it never starts one for it.
    QDBusMessage tryCall(const QString &path, const QString &interface, const QString &method, const QVariantList &arguments,
                         bool untimed = false)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(m_service, path, QStringLiteral("com.quorvane.Folivo.") + interface, method);
        message.setArguments(arguments);
        message.setAutoStartService(false);
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, untimed ? INT_MAX : -1);
        // Pinned to the first answering instance's own name, which every reply carries: the
        // verb's later calls reach the same program even if another takes the shared name
        // meanwhile. The bus's own answers come from its well-known name.
        if (!m_service.startsWith(u':') && reply.service().startsWith(u':'))
            m_service = reply.service();
        return reply;
    }
    static QString errorName(const QDBusMessage &reply)
    {
        return reply.type() == QDBusMessage::ErrorMessage && reply.errorName().startsWith(kErrorPrefix)
                   ? reply.errorName().mid(kErrorPrefix.size())
                   : QString();
    }
    QDBusMessage call(const QString &path, const QString &interface, const QString &method, const QVariantList &arguments = {},
                      bool untimed = false)
    {
        const QDBusMessage reply = tryCall(path, interface, method, arguments, untimed);
        check(reply, path);
        return reply;
    }
    // `path` is the object called, for the sentence of one the program has dropped since.
    static void check(const QDBusMessage &reply, const QString &path = {})
    {
        if (reply.type() != QDBusMessage::ErrorMessage)
            return;
        const QString name = reply.errorName();
        // The program drops a closed document's or removed page's path from the bus, which then
        // answers for it: the user hears what the program itself says of a dead path.
        if (name == u"org.freedesktop.DBus.Error.UnknownObject" && !path.isEmpty())
            failure(QStringLiteral("The object %1 no longer exists (its document may have been closed or reverted since: ask the "
                                   "document again).")
                        .arg(path));
        if (name == u"org.freedesktop.DBus.Error.ServiceUnknown" || name == u"org.freedesktop.DBus.Error.NameHasNoOwner"
            || name == u"org.freedesktop.DBus.Error.Disconnected")
            failure(QStringLiteral("no Folivo is running"));
        failure(reply.errorMessage().isEmpty() ? name : reply.errorMessage());
    }

    static QVariant first(const QDBusMessage &reply) { return reply.arguments().value(0); }
    static QString text(const QDBusMessage &reply) { return first(reply).toString(); }
    static QString objectPath(const QDBusMessage &reply) { return qvariant_cast<QDBusObjectPath>(first(reply)).path(); }
    static QStringList objectPaths(const QDBusMessage &reply)
    {
        QStringList paths;
        for (const QDBusObjectPath &path : qdbus_cast<QList<QDBusObjectPath>>(first(reply)))
            paths << path.path();
        return paths;
    }

    // Asked once a verb: nothing the verb does itself adds or closes a document before it
    // looks them up, and each answer is a round trip through the program's main thread.
    QStringList documents()
    {
        if (!m_documents)
            m_documents = objectPaths(call(kRoot.toString(), QStringLiteral("Application"), QStringLiteral("Documents")));
        return *m_documents;
    }
    QString fileOf(const QString &document)
    {
        if (const auto known = m_files.constFind(document); known != m_files.cend())
            return *known;
        return m_files[document] = text(call(document, QStringLiteral("Document"), QStringLiteral("Path")));
    }
    // What names a document in the lists printed: its file, else its object path.
    QString nameOf(const QString &document)
    {
        const QString file = fileOf(document);
        return file.isEmpty() ? document : file;
    }

    // The object path of the document `name` names.
    QString document(const QString &name)
    {
        if (name.isEmpty())
            usageError(QStringLiteral("no document is named (is FOLIVO_DOCUMENT set?)"));
        if (name.startsWith(kDocumentPaths))
            return name;
        const QStringList open = documents();
        bool isNumber = false;
        const int number = name.toInt(&isNumber);
        if (isNumber) {
            if (number < 1 || number > open.size())
                failure(QStringLiteral("There is no document %1: %2 open.")
                            .arg(number)
                            .arg(open.size() == 1 ? QStringLiteral("1 is") : QStringLiteral("%1 are").arg(open.size())));
            return open.at(number - 1);
        }
        const QString file = absolute(name);
        const QString canonical = QFileInfo(file).canonicalFilePath();
        for (const QString &document : open) {
            const QString its = fileOf(document);
            if (!its.isEmpty() && (its == file || (!canonical.isEmpty() && QFileInfo(its).canonicalFilePath() == canonical)))
                return document;
        }
        failure(QStringLiteral("No open document has the file \"%1\".").arg(file));
    }

    uint pageCount(const QString &document) { return first(call(document, QStringLiteral("Document"), QStringLiteral("PageCount"))).toUInt(); }
    // Page `number` (from 1) of `document`.
    QString page(const QString &document, uint number)
    {
        const QDBusMessage reply = tryCall(document, QStringLiteral("Document"), QStringLiteral("PageAt"), {number - 1});
        if (errorName(reply) == u"Range")
            failure(noPage(number));
        check(reply, document);
        return objectPath(reply);
    }
    static QString noPage(qulonglong number) { return QStringLiteral("The document has no page %1.").arg(number); }

private:
    QDBusConnection m_bus;
    QString m_service;
    std::optional<QStringList> m_documents;
    QHash<QString, QString> m_files;
};

// The information's entries: a getter each, a setter for those the program lets scripts set.
struct InfoKey {
    const char *key;
    const char *getter;
    bool settable;
};
const InfoKey kInfoKeys[] = {{"Title", "Title", true},         {"Author", "Author", true},     {"Subject", "Subject", true},
                             {"Keywords", "Keywords", true},   {"Creator", "Creator", false},  {"Producer", "Producer", false},
                             {"Created", "Created", false},    {"Modified", "Modified", false}, {"File", "Path", false}};

const InfoKey &infoKey(const QString &name)
{
    for (const InfoKey &key : kInfoKeys)
        if (name.compare(QLatin1String(key.key), Qt::CaseInsensitive) == 0)
            return key;
    QStringList keys;
    for (const InfoKey &key : kInfoKeys)
        keys << QLatin1String(key.key);
    usageError(QStringLiteral("\"%1\" is no information key: one of %2").arg(name, keys.join(QStringLiteral(", "))));
}

// The verb's command line: operands, the options it takes and the password.
struct Command {
    const Verb *verb = nullptr;
    QStringList operands;
    std::optional<uint> at;
    bool save = false;
    bool discard = false;
    std::optional<QString> password;
};

QString readPassword(const QString &source)
{
    QFile file;
    if (source == u"-") {
        if (!file.open(stdin, QIODevice::ReadOnly))
            usageError(QStringLiteral("standard input cannot be read"));
    } else {
        file.setFileName(source);
        if (!file.open(QIODevice::ReadOnly))
            usageError(QStringLiteral("%1: %2").arg(source, file.errorString()));
    }
    return kvReadPasswordLine(file);
}

// Reads the command line; nullopt when help was asked for and printed.
std::optional<Command> parse(const QStringList &arguments)
{
    if (arguments.isEmpty())
        usageError(QStringLiteral("no verb given (folivo-script --help lists them)"));
    if (arguments.first() == u"--help" || arguments.first() == u"-h") {
        printHelp();
        return std::nullopt;
    }
    Command command;
    command.verb = verbNamed(arguments.first());
    if (!command.verb)
        usageError(QStringLiteral("unknown verb \"%1\" (folivo-script --help lists them)").arg(arguments.first()));
    const QString verb = QLatin1String(command.verb->name);
    std::optional<QString> passwordSource;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--help" || argument == u"-h") {
            print(QStringLiteral("usage: folivo-script ") + QLatin1String(command.verb->synopsis));
            print(QLatin1String(command.verb->help));
            return std::nullopt;
        }
        if (argument == u"--") {
            command.operands << arguments.mid(i + 1);
            break;
        }
        if (argument == u"-" || argument == u"--password-file" || argument.startsWith(u"--password-file=")) {
            if (passwordSource)
                usageError(QStringLiteral("one password at most"));
            if (argument == u"-")
                passwordSource = argument;
            else if (argument.contains(u'='))
                passwordSource = argument.section(u'=', 1);
            else if (i + 1 < arguments.size())
                passwordSource = arguments.at(++i);
            else
                usageError(QStringLiteral("--password-file needs a file, or - for standard input"));
        } else if (argument.startsWith(u"--password") || argument == u"-p") {
            usageError(QStringLiteral("a password is never given on the command line, which others can read: "
                                      "use --password-file FILE, or - for the first line of standard input"));
        } else if (verb == u"insert-pages" && (argument == u"--at" || argument.startsWith(u"--at="))) {
            const QString value = argument.contains(u'=') ? argument.section(u'=', 1) : i + 1 < arguments.size() ? arguments.at(++i) : QString();
            command.at = positive(value, "--at");
        } else if (verb == u"close" && (argument == u"--save" || argument == u"--discard")) {
            (argument == u"--save" ? command.save : command.discard) = true;
        } else if (argument.startsWith(u"--")) {
            usageError(QStringLiteral("%1 takes no option %2 (folivo-script %1 --help)").arg(verb, argument));
        } else {
            command.operands << argument;
        }
    }
    if (command.operands.size() < command.verb->least || command.operands.size() > command.verb->most)
        usageError(QStringLiteral("usage: folivo-script ") + QLatin1String(command.verb->synopsis));
    if (command.save && command.discard)
        usageError(QStringLiteral("close takes --save or --discard, not both"));
    if (passwordSource) {
        if (verb != u"open" && verb != u"save")
            usageError(QStringLiteral("only open and save take a password"));
        command.password = readPassword(*passwordSource);
    }
    return command;
}

// ---- The verbs --------------------------------------------------------------------------------

int openFiles(Program &program, const Command &command)
{
    int status = 0;
    for (const QString &file : command.operands) {
        const QDBusMessage reply = program.tryCall(kRoot.toString(), QStringLiteral("Application"), QStringLiteral("Open"),
                                                   {absolute(file), command.password.value_or(QString())}, true);
        try {
            Program::check(reply);
            // The program took the path as given, and a document it found open has that very
            // file: asking it again would wait for the new window's first drawing.
            print(absolute(file));
        } catch (const Stop &stop) {
            // The other files are still opened; the status says that one was not.
            std::fprintf(stderr, "folivo-script: %s\n", qPrintable(stop.sentence));
            status = stop.status;
        }
    }
    return status;
}

void insertPages(Program &program, const Command &command)
{
    const uint first = command.operands.size() > 2 ? positive(command.operands.at(2), "FIRST") : 1;
    const std::optional<uint> count = command.operands.size() > 3 ? std::optional(positive(command.operands.at(3), "COUNT")) : std::nullopt;
    const QString target = program.document(command.operands.at(0));
    const QString source = program.document(command.operands.at(1));
    // The first page the source lacks, of those asked for.
    const auto missing = [&](uint sourcePages) -> std::optional<qulonglong> {
        if (first > sourcePages)
            return first;
        if (count && *count > sourcePages - first + 1)
            return qulonglong(first) + *count - 1;
        return std::nullopt;
    };
    // The pages to the source's end need its length first; a range given in full is checked by
    // the program, and the length is asked only to name the page that is missing.
    uint taken = 0;
    if (count) {
        taken = *count;
    } else {
        const uint sourcePages = program.pageCount(source);
        if (const auto page = missing(sourcePages))
            failure(Program::noPage(*page));
        taken = sourcePages - first + 1;
    }
    uint at = kAtTheEnd;
    if (command.at) {
        // Before the page after the last is at the end.
        if (*command.at > program.pageCount(target) + 1)
            failure(Program::noPage(*command.at));
        at = *command.at - 1;
    }
    const QDBusMessage reply = program.tryCall(target, QStringLiteral("Document"), QStringLiteral("InsertPages"),
                                               {QVariant::fromValue(QDBusObjectPath(source)), first - 1, taken, at}, true);
    if (Program::errorName(reply) == u"Range")
        if (const auto page = missing(program.pageCount(source)))
            failure(Program::noPage(*page));
    Program::check(reply, target);
}

void insertObject(Program &program, const Command &command)
{
    const QString document = program.document(command.operands.at(0));
    const QString page = program.page(document, positive(command.operands.at(1), "I"));
    QVariantMap properties;
    for (const QString &pair : command.operands.mid(3)) {
        const QString key = pair.section(u'=', 0, 0);
        const QString value = pair.section(u'=', 1);
        if (!pair.contains(u'=') || value.isEmpty())
            usageError(QStringLiteral("\"%1\" is not KEY=VALUE").arg(pair));
        if (key == u"path") {
            properties.insert(key, absolute(value));
            continue;
        }
        if (key != u"x" && key != u"y" && key != u"width" && key != u"height")
            usageError(QStringLiteral("\"%1\" is none of x, y, width, height and path").arg(key));
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok)
            usageError(QStringLiteral("%1 must be a number, not \"%2\"").arg(key, value));
        properties.insert(key, number);
    }
    const QString made = Program::objectPath(
        program.call(page, QStringLiteral("Page"), QStringLiteral("Insert"), {command.operands.at(2), properties, kAtTheEnd}));
    const QStringList objects = Program::objectPaths(program.call(page, QStringLiteral("Page"), QStringLiteral("Imprints")));
    print(QString::number(objects.indexOf(made) + 1));
}

void listObjects(Program &program, const Command &command)
{
    const QString document = program.document(command.operands.at(0));
    const QString page = program.page(document, positive(command.operands.at(1), "I"));
    for (const QString &object : Program::objectPaths(program.call(page, QStringLiteral("Page"), QStringLiteral("Imprints")))) {
        QStringList line{Program::text(program.call(object, QStringLiteral("Imprint"), QStringLiteral("Kind")))};
        for (const char *property : {"xPosition", "yPosition", "width", "height"}) {
            const QVariant value = Program::first(program.call(object, QStringLiteral("Imprint"), QStringLiteral("Get"), {QLatin1String(property)}));
            line << QString::number(qvariant_cast<QDBusVariant>(value).variant().toDouble());
        }
        print(line.join(u' '));
    }
}

void information(Program &program, const Command &command)
{
    const QString document = program.document(command.operands.at(0));
    const auto get = [&](const InfoKey &key) {
        return Program::text(program.call(document, QStringLiteral("Document"), QLatin1String(key.getter)));
    };
    if (command.operands.size() == 1) {
        for (const InfoKey &key : kInfoKeys)
            if (const QString value = get(key); !value.isEmpty())
                print(QLatin1String(key.key) + QStringLiteral(": ") + value);
        return;
    }
    const InfoKey &key = infoKey(command.operands.at(1));
    if (command.operands.size() == 2)
        return print(get(key));
    if (!key.settable)
        usageError(QStringLiteral("%1 cannot be set: Title, Author, Subject and Keywords can").arg(QLatin1String(key.key)));
    program.call(document, QStringLiteral("Document"), QStringLiteral("Set") + QLatin1String(key.key), {command.operands.at(2)});
}

int run(const Command &command)
{
    Program program;
    const QString verb = QLatin1String(command.verb->name);
    const QStringList &operands = command.operands;
    if (verb == u"documents") {
        for (const QString &document : program.documents())
            print(program.nameOf(document));
    } else if (verb == u"open") {
        return openFiles(program, command);
    } else if (verb == u"new") {
        print(Program::objectPath(program.call(kRoot.toString(), QStringLiteral("Application"), QStringLiteral("NewDocument"))));
    } else if (verb == u"pages") {
        print(QString::number(program.pageCount(program.document(operands.at(0)))));
    } else if (verb == u"insert-pages") {
        insertPages(program, command);
    } else if (verb == u"remove-page") {
        const QString document = program.document(operands.at(0));
        const uint number = positive(operands.at(1), "I");
        // The program checks the page itself; its sentence counts from 0, the user's from 1.
        const QDBusMessage reply = program.tryCall(document, QStringLiteral("Document"), QStringLiteral("RemovePage"), {number - 1});
        if (Program::errorName(reply) == u"Range" && number > program.pageCount(document))
            failure(Program::noPage(number));
        Program::check(reply, document);
    } else if (verb == u"insert") {
        insertObject(program, command);
    } else if (verb == u"imprints") {
        listObjects(program, command);
    } else if (verb == u"field") {
        const QString document = program.document(operands.at(0));
        if (operands.size() == 2)
            print(Program::text(program.call(document, QStringLiteral("Document"), QStringLiteral("FieldValue"), {operands.at(1)})));
        else
            program.call(document, QStringLiteral("Document"), QStringLiteral("SetFieldValue"), {operands.at(1), operands.at(2)});
    } else if (verb == u"info") {
        information(program, command);
    } else if (verb == u"save") {
        const QString document = program.document(operands.at(0));
        program.call(document, QStringLiteral("Document"), QStringLiteral("Save"),
                     {operands.size() > 1 ? absolute(operands.at(1)) : QString(), command.password.value_or(QString())}, true);
    } else if (verb == u"close") {
        const QString document = program.document(operands.at(0));
        if (!command.save && !command.discard
            && Program::first(program.call(document, QStringLiteral("Document"), QStringLiteral("Edited"))).toBool())
            failure(QStringLiteral("The document has unsaved changes: close it with --save or --discard."));
        program.call(document, QStringLiteral("Document"), QStringLiteral("Close"), {command.save}, true);
    } else if (verb == u"ocr") {
        const QString document = program.document(operands.at(0));
        if (operands.size() == 1)
            program.call(document, QStringLiteral("Document"), QStringLiteral("Ocr"), {}, true);
        else
            program.call(program.page(document, positive(operands.at(1), "I")), QStringLiteral("Page"), QStringLiteral("Ocr"), {}, true);
    }
    return 0;
}

int verb(const QStringList &arguments)
{
    try {
        const std::optional<Command> command = parse(arguments);
        return command ? run(*command) : 0;
    } catch (const Stop &stop) {
        std::fprintf(stderr, "folivo-script: %s\n", qPrintable(stop.sentence));
        if (stop.status == kBadUsage && !stop.sentence.startsWith(u"usage:"))
            std::fprintf(stderr, "usage: folivo-script VERB [ARGUMENTS] (folivo-script --help)\n");
        return stop.status;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Registered before the bus's own thread starts reading: it may otherwise meet them first
    // and warn of types it does not know.
    qMetaTypeId<QDBusObjectPath>();
    qMetaTypeId<QDBusSignature>();
    qMetaTypeId<QDBusVariant>();
    qMetaTypeId<QDBusArgument>();
    int status = verb(arguments);
    // Output that did not reach its file is no success: a caller would take a short list for
    // the whole.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status == 0) {
        std::fprintf(stderr, "folivo-script: the output could not be written: %s\n", std::strerror(errno));
        status = kFailed;
    }
    std::fflush(stderr);
    // Every call has had its answer: the bus lets go of a client that leaves, so the library's
    // orderly stop of its thread and connection would only add to each step of a script.
    std::_Exit(status);
}
