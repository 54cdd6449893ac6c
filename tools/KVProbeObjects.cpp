/*
 * Answers the probe's engine subcommands: each handler opens a PDF, prints JSON or raw stream
 * bytes on standard output and returns the exit status, with messages on standard error.
 * kvprobeEngineCommand picks the handler by name. object, objects, stream and streams go through
 * openWithOptions, which checks the options before touching the file, and then resolve, which
 * turns an object number into an object or an error text. key, unreadable and save look options up
 * with optionValue, which passes over unknown ones. info opens the document itself, so that it can
 * also report a file whose password is missing or refused.
 */
#include "KVProbeObjects.h"

#include "KVPDFDocument.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"
#include "KVPDFTrailer.h"
#include "KVPDFUnreadableObjects.h"
#include "KVProbeJson.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <optional>

namespace {
// Lets a handler end a bad command line with `return usage();`, which gives status 2.
int usage() { return kvprobeUsage(); }
}

int kvprobeUsage()
{
    // Standard error keeps standard output free for the JSON or stream bytes a caller may be
    // piping. The joined literals are one format string, so a percent sign added to the text has
    // to be doubled.
    std::fprintf(stderr, "usage: kvprobe info FILE [--password P]\n"
                         "       kvprobe object FILE N [--password P]\n"
                         "       kvprobe objects FILE [--password P]\n"
                         "       kvprobe stream FILE N [--decode-level LEVEL] [--password P]\n"
                         "       kvprobe streams FILE [--decode-level LEVEL] [--password P]\n"
                         "       kvprobe key FILE [--password P]\n"
                         "       kvprobe unreadable FILE [--password P]\n"
                         "       kvprobe annots FILE [--password P]\n"
                         "       kvprobe outline FILE [--password P]\n"
                         "       kvprobe links FILE [--password P]\n"
                         "       kvprobe fields FILE [--password P]\n"
                         "       kvprobe save IN OUT [--password P] [--user U --owner O] [--compression N]\n"
                         "       kvprobe add-imprint IN OUT --page N --at X,Y --size W,H [--pdf ONEPAGE.pdf]"
                         " [--property K=V]... [--flatten] [--password P]\n"
                         "       kvprobe imprints FILE [--password P]\n"
                         "       kvprobe doc FILE [--password-answers A,B,C] [--password P] [--type T]"
                         " [--redraw yes|no]\n"
                         "       kvprobe fonts FILE --page N [--font F --decode HEX] [--password P]\n"
                         "       kvprobe runs FILE --page N [--password P]\n"
                         "       kvprobe images FILE [--page N] [--password P]\n"
                         "       kvprobe ocr-text FILE [--page N] [--password P]\n"
                         "       kvprobe remove-ocr-text IN OUT [--page N] [--password P]\n"
                         "       kvprobe blank-image IN OUT --page N [--index I] [--restore yes] [--password P]\n"
                         "       kvprobe image-pdf IN OUT --page N [--index I] [--password P]\n"
                         "       kvprobe text FILE --page N [--selection] [--columns OUT.png] [--password P]\n"
                         "       kvprobe charpos FILE --page N --at X,Y [--password P]\n"
                         "       kvprobe clear FILE --page N --line K -o OUT [--password P]\n"
                         "       kvprobe compose FILE --page N [--rotate D] [--opacity A] -o OUT [--password P]\n"
                         "       kvprobe fill FILE --field NAME --value TEXT -o OUT [--password P]\n"
                         "       kvprobe toggle FILE --field NAME [--widget K] -o OUT [--password P]\n"
                         "       kvprobe add-button FILE --kind check|radio --rect X,Y,W,H [--page N] [--name NAME]"
                         " [--export VALUE] [--on] -o OUT [--password P]\n"
                         "       kvprobe choose FILE --field NAME (--select I,J,... | --value TEXT) -o OUT [--password P]\n"
                         "       kvprobe add-note FILE --page N --at X,Y TEXT -o OUT [--title T] [--password P]\n"
                         "       kvprobe add-freetext FILE --page N --rect X,Y,W,H TEXT -o OUT [--font F] [--size S]"
                         " [--password P]\n"
                         "LEVEL: none, generalized (the default), specialized or all\n");
    return 2;
}

namespace {

void print(const QJsonObject &object) { kvProbePrint(object); }

// Two corners, not a corner and a size: a rectangle at 10,20 that is 100 wide and 50 high gives
// [10,20,110,70].
QJsonArray boxJson(const QRectF &rect) { return {rect.left(), rect.top(), rect.right(), rect.bottom()}; }

// The value of `--name V` or `--name=V` among `arguments`, or a null string.
QString optionValue(const QStringList &arguments, const QString &name)
{
    // The first match wins. A name standing last without a value is passed over and leads to the
    // null string, while `--user=` gives an empty string that is not null; save relies on that
    // difference.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == name && i + 1 < arguments.size())
            return arguments[i + 1];
        // Matching the name together with its equals sign keeps `--user` from matching
        // `--username=x`. Only the first equals sign is cut, so `--password=a=b` gives `a=b`.
        if (arguments[i].startsWith(name + QLatin1Char('=')))
            return arguments[i].mid(name.size() + 1);
    }
    return QString();
}

// Writes by length and not up to a zero byte, since decoded streams may contain zeros.
void write(const QByteArray &bytes) { std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout); }

int info(const QString &path, const QStringList &arguments)
{
    // Read as the program reads a file, so the probe measures the open it does.
    KVPDFOpenResult result = KVPDFOpenOK;
    std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithContentsOfFile(path, &result);
    if (!document) {
        std::fprintf(stderr, "kvprobe: cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QString password = optionValue(arguments, QStringLiteral("--password"));
    // A missing or refused password is not a failure here: the result stays
    // KVPDFOpenNeedsPassword, the report is still printed and the exit status is 0.
    if (document && result == KVPDFOpenNeedsPassword && !password.isNull())
        result = document->validatePassword(password) == KVPDFPasswordResult::Accepted ? KVPDFOpenOK : KVPDFOpenNeedsPassword;
    QJsonObject out;
    out[QStringLiteral("result")] = result;
    out[QStringLiteral("pages")] = document ? qint64(document->pageCount()) : 0;
    out[QStringLiteral("version")] = document ? document->pdfVersion() : QString();
    // These two keys are present only when the file opened, so a reader of the report must accept
    // their absence.
    if (document && result == KVPDFOpenOK) {
        out[QStringLiteral("owner")] = document->isOwner();
        out[QStringLiteral("permissions")] = double(document->accessPermissions());
    }
    // The pages' boxes are written as the walk reaches them, as compact JSON prints them sorted
    // first among the keys: built as one array they held more memory than the open and walk.
    std::fputs("{\"boxes\":[", stdout);
    bool first = true;
    if (document) {
        for (const auto &page : document->pages()) {
            QJsonObject box;
            const QRectF media = page->mediaBox();
            box[QStringLiteral("media")] = boxJson(media);
            // Like other readers, report the crop box clipped to the media box, or the media box.
            QRectF crop = page->cropBox().value_or(media).intersected(media);
            // Boxes that do not meet intersect in a rectangle without size, which is not valid.
            // With a media box 0,0,612,792 and a crop box starting at x 700, the media box is
            // reported as the crop box.
            if (!crop.isValid())
                crop = media;
            box[QStringLiteral("crop")] = boxJson(crop);
            box[QStringLiteral("rotate")] = page->rotate().value_or(0);
            // The comma goes before each box except the first, so the array has no trailing comma
            // and a document without pages gives an empty array.
            if (!first)
                std::fputc(',', stdout);
            first = false;
            write(QJsonDocument(box).toJson(QJsonDocument::Compact));
        }
    }
    // Collected after the page walk, so that a warning raised while pages are read is not missed.
    QJsonArray warnings;
    if (document)
        for (const QString &warning : document->warnings())
            warnings.append(warning);
    out[QStringLiteral("warnings")] = warnings;
    // The other keys all sort after "boxes".
    const QByteArray rest = QJsonDocument(out).toJson(QJsonDocument::Compact);
    std::fputs("],", stdout);
    // The opening brace was already written by hand with the boxes, so the one that starts `rest`
    // is dropped: `{"boxes":[...],` continues with `"pages":3,...}`. `out` always holds at least
    // result, pages, version and warnings, so the comma before this is always followed by a key.
    write(rest.mid(1));
    std::fputc('\n', stdout);
    return 0;
}

// The options after FILE (and N) of the object subcommands.
struct Options {
    // Set whenever parseOptions succeeds with withNumber true; object and stream dereference it
    // without a check on that ground.
    std::optional<uint64_t> number;
    KVProbeDecodeLevel level = KVProbeDecodeLevel::Generalized;
    QString password;
};

// Stricter than optionValue: an unknown name, or a name without a value, fails the whole parse, so
// a mistyped option ends in the usage text and is not silently ignored. The list is taken by value
// because the number is removed from its front.
std::optional<Options> parseOptions(QStringList arguments, bool withNumber, bool withLevel)
{
    Options options;
    if (withNumber) {
        bool ok = false;
        // A missing N needs no check of its own: value(0) of an empty list is an empty string,
        // which does not convert, and neither does `12x`. Zero is refused because PDF reserves
        // object number 0 for the head of the free list.
        const qulonglong number = arguments.value(0).toULongLong(&ok);
        if (!ok || number == 0)
            return std::nullopt;
        options.number = number;
        // The list cannot be empty here, since its first entry has just been read as a number.
        arguments.removeFirst();
    }
    static const std::pair<const char *, KVProbeDecodeLevel> levels[] = {
        {"none", KVProbeDecodeLevel::None},
        {"generalized", KVProbeDecodeLevel::Generalized},
        {"specialized", KVProbeDecodeLevel::Specialized},
        {"all", KVProbeDecodeLevel::All},
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        QString value;
        // Splits at the first equals sign, so `--password=a=b` keeps `a=b` as its value. An
        // argument that begins with the sign has no name; it is not split and is refused below as
        // unknown.
        if (const qsizetype equals = name.indexOf(QLatin1Char('=')); equals > 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        } else if (i + 1 < arguments.size()) {
            // Steps over the value as well, so that it is not read as the next option's name, even
            // when it contains an equals sign or starts with dashes.
            value = arguments[++i];
        } else {
            return std::nullopt;
        }
        if (name == QLatin1String("--password")) {
            // A repeated option overwrites the earlier one, so here the last wins, where
            // optionValue takes the first.
            options.password = value;
        } else if (name == QLatin1String("--decode-level") && withLevel) {
            // The level must match a table entry exactly, case included. For object and objects
            // withLevel is false, so the option falls through to the refusal below.
            auto it = std::find_if(std::begin(levels), std::end(levels),
                                   [&](const auto &level) { return value == QLatin1String(level.first); });
            if (it == std::end(levels))
                return std::nullopt;
            options.level = it->second;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// One of three outcomes: an object, an error text, or neither when the document has no entry for
// the number.
struct Resolved {
    KVPDFObjectPtr object;
    QByteArray error;
};

// The caller knows only the number, so the entry is looked up first for its generation and the
// object is then resolved with both. Exceptions become an error text, which lets objects go on to
// the next number after a broken one.
Resolved resolve(KVPDFDocument &document, uint64_t number)
{
    Resolved resolved;
    KVPDFObjectPtr entry = document.objectWithNumber(number);
    if (!entry)
        return resolved;
    try {
        resolved.object = document.resolveObject(number, entry->generation());
        // An entry that yields nothing is marked as an error, to keep it apart from a number that
        // has no entry at all.
        if (!resolved.object)
            resolved.error = "unreadable";
    } catch (const std::exception &failure) {
        resolved.error = failure.what();
    }
    return resolved;
}

// The entry JSON of an object: the value, or null and the reason it could not be read.
QByteArray entryJson(const Resolved &resolved)
{
    // A copy, because turning the value into JSON can throw too; that failure then takes the same
    // way out as one from resolve, and the caller gets valid JSON in both cases.
    QByteArray error = resolved.error;
    if (error.isEmpty()) {
        try {
            return kvProbeEntryJson(resolved.object);
        } catch (const std::exception &failure) {
            error = failure.what();
        }
    }
    return "{\"value\":null,\"error\":" + kvProbeQuoted(error) + '}';
}

QByteArray objectKey(uint64_t number, uint64_t generation)
{
    // Object 12 of generation 0 becomes `obj:12 0 R`.
    return "obj:" + QByteArray::number(number) + ' ' + QByteArray::number(generation) + " R";
}

// The subcommand's options read and its document opened; without either, nothing is returned and
// `exitStatus` is what the subcommand exits with.
std::shared_ptr<KVPDFDocument> openWithOptions(const QString &path, const QStringList &arguments, bool withNumber,
                                               bool withLevel, Options &options, int &exitStatus)
{
    // Parsed before the file is opened, so a bad command line gives status 2 even when the file
    // could not be read either.
    const std::optional<Options> parsed = parseOptions(arguments, withNumber, withLevel);
    if (!parsed) {
        exitStatus = usage();
        return nullptr;
    }
    options = *parsed;
    return kvProbeOpen(path, options.password, &exitStatus);
}

int object(const QString &path, const QStringList &arguments)
{
    Options options;
    int status = 0;
    const std::shared_ptr<KVPDFDocument> document = openWithOptions(path, arguments, true, false, options, status);
    if (!document)
        return status;
    // An object that cannot be read is part of the answer, not a failure of the command: the line
    // carries the error and the status is still 0.
    write(entryJson(resolve(*document, *options.number)) + '\n');
    return 0;
}

int objects(const QString &path, const QStringList &arguments)
{
    Options options;
    int status = 0;
    const std::shared_ptr<KVPDFDocument> document = openWithOptions(path, arguments, false, false, options, status);
    if (!document)
        return status;
    // Joined by hand and not through a QJsonObject, so the entries keep the order of objectNumbers
    // instead of being sorted by key. The text is written in one go at the end.
    QByteArray out = "{";
    for (const uint64_t number : document->objectNumbers()) {
        const Resolved resolved = resolve(*document, number);
        // Null and absent objects are left out, as PDF treats a reference to either as null. An
        // unreadable object has an error text and stays in the report.
        if (resolved.error.isEmpty() && (!resolved.object || resolved.object->objectType() == KVPDFObject::TypeNull))
            continue;
        // An unreadable object cannot be asked for its generation, so the entry is. The entry
        // exists in that case: resolve sets an error only after finding one, and numbers with
        // neither object nor error were skipped above.
        const uint64_t generation =
            resolved.object ? resolved.object->generation() : document->objectWithNumber(number)->generation();
        // A size above 1 means that something follows the opening brace, so a comma is due.
        if (out.size() > 1)
            out.append(',');
        out.append(kvProbeQuoted(objectKey(number, generation)));
        out.append(':');
        out.append(entryJson(resolved));
    }
    if (document->trailer()) {
        if (out.size() > 1)
            out.append(',');
        out.append("\"trailer\":");
        // Wrapped as a Resolved without an error, so the trailer is written by the same code as
        // the objects, including its handling of exceptions.
        out.append(entryJson({document->trailer()->trailerDictionary(), {}}));
    }
    out.append("}\n");
    write(out);
    return 0;
}

int stream(const QString &path, const QStringList &arguments)
{
    Options options;
    int status = 0;
    const std::shared_ptr<KVPDFDocument> document = openWithOptions(path, arguments, true, true, options, status);
    if (!document)
        return status;
    const uint64_t number = *options.number;
    // The error text from resolve is not used here, so status 3 does not tell why no stream was
    // found under the number.
    auto stream = kv_cast<KVPDFObjectStream>(resolve(*document, number).object);
    if (!stream) {
        // The cast gives %llu the exact type it needs, as uint64_t is unsigned long on some
        // platforms.
        std::fprintf(stderr, "kvprobe: object %llu is not a stream\n", static_cast<unsigned long long>(number));
        return 3;
    }
    try {
        // The data is complete before the first byte is written, so a decoding failure leaves
        // standard output empty. No line end is added, which keeps the output equal to the data
        // byte for byte.
        write(kvProbeStreamData(*stream, options.level).data);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "kvprobe: stream %llu: %s\n", static_cast<unsigned long long>(number), failure.what());
        return 1;
    }
    return 0;
}

int streams(const QString &path, const QStringList &arguments)
{
    Options options;
    int status = 0;
    const std::shared_ptr<KVPDFDocument> document = openWithOptions(path, arguments, false, true, options, status);
    if (!document)
        return status;
    QByteArray out = "{";
    for (const uint64_t number : document->objectNumbers()) {
        // Only the object is used, so one that fails to resolve is missing from this report;
        // objects is the subcommand that shows its error.
        auto stream = kv_cast<KVPDFObjectStream>(resolve(*document, number).object);
        if (!stream)
            continue;
        QByteArray entry;
        try {
            const KVProbeStreamData data = kvProbeStreamData(*stream, options.level);
            QByteArray filters = "[";
            for (const QByteArray &filter : data.filters) {
                if (filters.size() > 1)
                    filters.append(',');
                filters.append(kvProbeNameJson(filter));
            }
            filters.append(']');
            // `sha256` and `length` describe the data at the requested level, `stored_sha256` the
            // bytes from rawData. Digests keep the report short however large the streams are.
            entry = "{\"sha256\":\"" + QCryptographicHash::hash(data.data, QCryptographicHash::Sha256).toHex()
                    + "\",\"length\":" + QByteArray::number(data.data.size()) + ",\"stored_sha256\":\""
                    + QCryptographicHash::hash(stream->rawData(), QCryptographicHash::Sha256).toHex()
                    + "\",\"filters\":" + filters + ",\"decoded\":" + (data.decoded ? "true" : "false")
                    + ",\"complete\":" + (data.complete ? "true" : "false") + '}';
        } catch (const std::exception &failure) {
            // A stream that fails keeps its place under its key, with the error as its only
            // member, and the walk goes on.
            entry = "{\"error\":" + kvProbeQuoted(failure.what()) + '}';
        }
        if (out.size() > 1)
            out.append(',');
        out.append(kvProbeQuoted(objectKey(number, stream->generation())));
        out.append(':');
        out.append(entry);
    }
    out.append("}\n");
    write(out);
    return 0;
}
}

namespace {
// {"key": "<hex>"}: the file key the password gives (empty for a plain file).
int key(const QString &path, const QStringList &arguments)
{
    int status = 0;
    std::shared_ptr<KVPDFDocument> document = kvProbeOpen(path, optionValue(arguments, QStringLiteral("--password")), &status);
    if (!document)
        return status;
    QJsonObject out;
    // In hex, as the key is arbitrary bytes that JSON text could not carry directly.
    out[QStringLiteral("key")] = QString::fromLatin1(document->fileKey().toHex());
    print(out);
    return 0;
}

// {"unreadable": [{"page": N, "what": "image Im1"}, ...]}: what each page needs and cannot be
// read (pages from 1), as a save would warn of it.
int unreadable(const QString &path, const QStringList &arguments)
{
    int status = 0;
    std::shared_ptr<KVPDFDocument> document = kvProbeOpen(path, optionValue(arguments, QStringLiteral("--password")), &status);
    if (!document)
        return status;
    QJsonArray found;
    // pageIndex counts from 0, so index 0 is reported as page 1.
    for (const KVPDFUnreadableObject &object : kvpdf::unreadablePageObjects(*document))
        found.append(QJsonObject{{QStringLiteral("page"), qint64(object.pageIndex + 1)}, {QStringLiteral("what"), object.what()}});
    QJsonObject out;
    out[QStringLiteral("unreadable")] = found;
    print(out);
    return 0;
}

// Opens IN (with --password), optionally sets new passwords (--user, --owner; both empty
// removes them) and writes the full rewrite to OUT. Exits 0 only when OUT was written.
int save(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return usage();
    // Both paths are taken by position, so every option has to follow them.
    const QString in = arguments[0];
    const QString out = arguments[1];
    const QStringList options = arguments.mid(2);
    int status = 0;
    std::shared_ptr<KVPDFDocument> document =
        kvProbeOpen(in, optionValue(options, QStringLiteral("--password")), &status, false);
    if (!document)
        return status;
    const QString user = optionValue(options, QStringLiteral("--user"));
    const QString owner = optionValue(options, QStringLiteral("--owner"));
    // Tests for null and not for empty: `--user= --owner=` still reaches setUserPassword with two
    // empty strings, while leaving both options out skips the call. When only one is given, the
    // other is passed as a null string.
    if (!user.isNull() || !owner.isNull())
        document->setUserPassword(user, owner, 0xFFFFFFFC);
    const QString level = optionValue(options, QStringLiteral("--compression"));
    // Starts true because toInt is not called when the option is absent, and the level is then 0.
    // `--compression=` or `--compression=x` does not convert and ends in the usage text.
    bool levelRead = true;
    const int compression = level.isNull() ? 0 : level.toInt(&levelRead);
    // Checked after the file was opened but before anything is written, so a bad level leaves OUT
    // untouched.
    if (!levelRead)
        return usage();
    if (!document->writeUpdatedDocument(out, {{QStringLiteral("compression"), compression}})) {
        std::fprintf(stderr, "kvprobe: could not write %s\n", qPrintable(out));
        return 5;
    }
    QJsonObject result;
    result[QStringLiteral("written")] = out;
    print(result);
    return 0;
}
} // namespace

bool kvprobeIsEngineCommand(QByteArrayView command)
{
    // These names must match the ones kvprobeEngineCommand compares: a name added only here would
    // be accepted and then end in the usage text.
    for (const char *name : {"info", "object", "objects", "stream", "streams", "key", "unreadable", "save"})
        if (command == name)
            return true;
    return false;
}

int kvprobeEngineCommand(const QStringList &args)
{
    // The program, the subcommand and a file are the least that is needed; this check is what
    // makes args[1] and args[2] below valid.
    if (args.size() < 3)
        return usage();
    const QString command = args[1];
    if (command == QLatin1String("info"))
        return info(args[2], args.mid(3));
    if (command == QLatin1String("object"))
        return object(args[2], args.mid(3));
    if (command == QLatin1String("objects"))
        return objects(args[2], args.mid(3));
    if (command == QLatin1String("stream"))
        return stream(args[2], args.mid(3));
    if (command == QLatin1String("streams"))
        return streams(args[2], args.mid(3));
    if (command == QLatin1String("key"))
        return key(args[2], args.mid(3));
    if (command == QLatin1String("unreadable"))
        return unreadable(args[2], args.mid(3));
    // Gets everything after the subcommand, because it takes two paths and checks for both itself.
    if (command == QLatin1String("save"))
        return save(args.mid(2));
    return usage();
}
