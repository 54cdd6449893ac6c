/*
 * Keeps the program's own list of recent documents in its defaults and records a document's use in
 * a shared XBEL bookmark file. For the first, note() takes the list from stored(), lets adding()
 * put the path in front and writes it back. For the second, recordUse() reads the file,
 * recordedUse() turns the old bytes into new ones without touching the disk, and the result
 * replaces the file whole. When the old content cannot be understood, recordedUse() returns
 * nothing and the file is left as it was.
 */
#include "KVRecentDocuments.h"

#include "KVDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace kvrecent {

namespace {
// Elements are matched by these URIs and not by prefix, since another program may bind any prefix
// to them.
const QString kBookmarkNamespace = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString kMimeNamespace = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");
// Only the metadata block with this owner is looked into for the application's record; blocks of
// other owners are copied.
const QString kMetadataOwner = QStringLiteral("http://freedesktop.org");

// The desktop's own writer gives microseconds and a Z; readers take any ISO 8601 UTC time.
QString stamp(const QDateTime &when) { return when.toUTC().toString(Qt::ISODateWithMs); }

// The href a bookmark of `path` carries: a file URL with everything but the unreserved
// characters and the slashes percent-encoded, as the desktop writes it, so that the same file
// is recognised whichever program wrote its bookmark.
QString hrefOf(const QString &path) { return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded)); }

bool sameFile(QStringView href, const QString &path)
{
    const QUrl url(href.toString());
    return url.isLocalFile() && QDir::cleanPath(url.toLocalFile()) == QDir::cleanPath(path);
}

void writeApplication(QXmlStreamWriter &writer, const Use &use, qint64 count)
{
    // The writer leaves an empty element's tag open until the next item is written, which is why
    // attributes can follow.
    writer.writeEmptyElement(kBookmarkNamespace, QStringLiteral("application"));
    writer.writeAttribute(QStringLiteral("name"), use.application);
    writer.writeAttribute(QStringLiteral("exec"), use.exec);
    writer.writeAttribute(QStringLiteral("modified"), stamp(use.when));
    writer.writeAttribute(QStringLiteral("count"), QString::number(count));
}

void writeApplications(QXmlStreamWriter &writer, const Use &use)
{
    writer.writeStartElement(kBookmarkNamespace, QStringLiteral("applications"));
    writeApplication(writer, use, 1);
    writer.writeEndElement();
}

void writeMetadata(QXmlStreamWriter &writer, const Use &use)
{
    writer.writeStartElement(QStringLiteral("info"));
    writer.writeStartElement(QStringLiteral("metadata"));
    writer.writeAttribute(QStringLiteral("owner"), kMetadataOwner);
    // An unknown type is left out, not written as an empty one.
    if (!use.mimeType.isEmpty()) {
        writer.writeEmptyElement(kMimeNamespace, QStringLiteral("mime-type"));
        writer.writeAttribute(QStringLiteral("type"), use.mimeType);
    }
    writeApplications(writer, use);
    writer.writeEndElement();
    writer.writeEndElement();
}

void writeBookmark(QXmlStreamWriter &writer, const Use &use)
{
    writer.writeStartElement(QStringLiteral("bookmark"));
    writer.writeAttribute(QStringLiteral("href"), hrefOf(use.path));
    writer.writeAttribute(QStringLiteral("added"), stamp(use.when));
    writer.writeAttribute(QStringLiteral("modified"), stamp(use.when));
    writer.writeAttribute(QStringLiteral("visited"), stamp(use.when));
    writeMetadata(writer, use);
    writer.writeEndElement();
}

// The element's attributes with `renewed` set to `value` (added when missing).
QXmlStreamAttributes withAttribute(const QXmlStreamAttributes &attributes, const QString &renewed, const QString &value)
{
    QXmlStreamAttributes out;
    bool found = false;
    for (const QXmlStreamAttribute &attribute : attributes) {
        // Only a plain attribute is replaced, and it keeps its place; one of the same local name
        // in a namespace is copied as it is.
        if (attribute.namespaceUri().isEmpty() && attribute.name() == renewed) {
            out.append(renewed, value);
            found = true;
        } else
            out.append(attribute);
    }
    if (!found)
        out.append(renewed, value);
    return out;
}
} // namespace

QStringList adding(const QStringList &list, const QString &path, int limit)
{
    // Starting with the path and skipping it in the loop moves a known document to the front: with
    // a limit of 3, adding b to a, b, c gives b, a, c, and adding d to that gives d, b, a.
    QStringList out{path};
    for (const QString &entry : list)
        if (entry != path && out.size() < limit)
            out.append(entry);
    // The loop above stops at the limit, so this trims only for a limit of 0, which gives an empty
    // list. The limit must not be negative.
    while (out.size() > limit)
        out.removeLast();
    return out;
}

QStringList stored(const KVDefaults &defaults)
{
    QStringList paths;
    for (const QVariant &entry : defaults.arrayForKey(KVRecentDocumentsPref)) {
        const QString path = entry.toString();
        // The type is tested because toString() would also turn a number into text. Of two equal
        // paths the first, which is the more recent one, is kept.
        if (entry.typeId() == QMetaType::QString && QDir::isAbsolutePath(path) && !paths.contains(path)
            && paths.size() < kMaxRecentDocuments)
            paths.append(path);
    }
    return paths;
}

void note(KVDefaults &defaults, const QString &path)
{
    // Since stored() filters what it reads, entries it refuses also vanish from the defaults with
    // the next document noted.
    defaults.setObject(KVRecentDocumentsPref, QVariant(adding(stored(defaults), path)));
    defaults.synchronize();
}

void clear(KVDefaults &defaults)
{
    defaults.setObject(KVRecentDocumentsPref, QVariantList());
    defaults.synchronize();
}

std::optional<QByteArray> recordedUse(const QByteArray &existing, const Use &use, QString *error)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    // A missing, empty or blank file starts a new list with this one bookmark. writeEndDocument()
    // closes the elements still open.
    if (existing.trimmed().isEmpty()) {
        writer.setAutoFormatting(true);
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("xbel"));
        writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
        writer.writeNamespace(kBookmarkNamespace, QStringLiteral("bookmark"));
        writer.writeNamespace(kMimeNamespace, QStringLiteral("mime"));
        writeBookmark(writer, use);
        writer.writeEndDocument();
        return out;
    }

    // Copied token by token, so that what other programs wrote stays as they wrote it; only the
    // file's bookmark is touched.
    QXmlStreamReader reader(existing);
    // The number of open elements, 1 at the root and 2 at its children. It goes up before the
    // tests on a start tag and down after those on an end tag, so both tags of an element are
    // judged at the same depth.
    int depth = 0;
    bool inBookmark = false;   // inside the file's bookmark
    bool found = false;        // the file's bookmark exists
    bool recorded = false;     // this application's record is written in it
    bool inApplications = false;
    bool inOwnMetadata = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // The output is only partly built here; the error check after the loop discards it.
        if (token == QXmlStreamReader::Invalid)
            break;
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                if (reader.name() != u"xbel" || !reader.namespaceUri().isEmpty()) {
                    if (error)
                        *error = QStringLiteral("the file is no bookmark list");
                    return std::nullopt;
                }
                writer.writeCurrentToken(reader);
                // The records this writes name these namespaces; a root that declares them
                // already gets the same declaration once more, which changes nothing.
                bool hasBookmark = false, hasMime = false;
                for (const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations()) {
                    hasBookmark = hasBookmark || declaration.namespaceUri() == kBookmarkNamespace;
                    hasMime = hasMime || declaration.namespaceUri() == kMimeNamespace;
                }
                // The start tag just copied is still open, so a declaration written now still
                // belongs to the root.
                if (!hasBookmark)
                    writer.writeNamespace(kBookmarkNamespace, QStringLiteral("bookmark"));
                if (!hasMime)
                    writer.writeNamespace(kMimeNamespace, QStringLiteral("mime"));
                continue;
            }
            // Only the root's direct children are compared, and only the first match is updated; a
            // bookmark inside a folder element is copied unchanged.
            if (depth == 2 && reader.name() == u"bookmark" && !found
                && sameFile(reader.attributes().value(QStringLiteral("href")), use.path)) {
                found = inBookmark = true;
                // The tag is written anew with two fresh times, while "added" keeps its value. The
                // continue skips the copy at the end of the loop, which would write the tag a
                // second time.
                writer.writeStartElement(QStringLiteral("bookmark"));
                QXmlStreamAttributes attributes = withAttribute(reader.attributes(), QStringLiteral("modified"), stamp(use.when));
                attributes = withAttribute(attributes, QStringLiteral("visited"), stamp(use.when));
                writer.writeAttributes(attributes);
                continue;
            }
            if (inBookmark && reader.name() == u"metadata"
                && reader.attributes().value(QStringLiteral("owner")) == kMetadataOwner)
                inOwnMetadata = true;
            if (inBookmark && inOwnMetadata && reader.namespaceUri() == kBookmarkNamespace) {
                if (reader.name() == u"applications")
                    inApplications = true;
                else if (inApplications && reader.name() == u"application" && !recorded
                         && reader.attributes().value(QStringLiteral("name")) == use.application) {
                    // A count of 4 becomes 5; one that is missing, unreadable, zero or negative
                    // becomes 1.
                    bool ok = false;
                    const qint64 count = reader.attributes().value(QStringLiteral("count")).toLongLong(&ok);
                    writer.writeStartElement(kBookmarkNamespace, QStringLiteral("application"));
                    QXmlStreamAttributes attributes = withAttribute(reader.attributes(), QStringLiteral("modified"), stamp(use.when));
                    attributes = withAttribute(attributes, QStringLiteral("count"), QString::number(ok && count > 0 ? count + 1 : 1));
                    attributes = withAttribute(attributes, QStringLiteral("exec"), use.exec);
                    writer.writeAttributes(attributes);
                    recorded = true;
                    continue;
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // If no record was renewed, one is added at the innermost end tag that can hold it: a
            // single application before the end of applications, the whole applications block
            // before the end of the owner's metadata, or a new info element before the end of the
            // bookmark. Each is written before the end tag is copied, so it comes last in its
            // parent, and "recorded" keeps the outer tags from adding another.
            if (inBookmark && inApplications && reader.name() == u"applications" && reader.namespaceUri() == kBookmarkNamespace) {
                if (!recorded)
                    writeApplication(writer, use, 1);
                recorded = true;
                inApplications = false;
            } else if (inBookmark && inOwnMetadata && reader.name() == u"metadata") {
                if (!recorded)
                    writeApplications(writer, use);
                recorded = true;
                inOwnMetadata = false;
            } else if (inBookmark && depth == 2) {
                if (!recorded)
                    writeMetadata(writer, use);
                recorded = true;
                inBookmark = false;
            } else if (depth == 1 && !found) {
                // No bookmark matched, so a new one goes in as the last child, just before the
                // root's end tag.
                writeBookmark(writer, use);
                found = true;
            }
            --depth;
        }
        // Whatever was not rewritten above passes through here, comments and elements of other
        // programs included.
        writer.writeCurrentToken(reader);
    }
    if (reader.hasError()) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
        return std::nullopt;
    }
    // The root's end tag sets "found" at the latest, so this is reached only when the loop ended
    // without seeing one.
    if (!found) {
        if (error)
            *error = QStringLiteral("the file is no bookmark list");
        return std::nullopt;
    }
    return out;
}

bool recordUse(const QString &xbelPath, const Use &use, QString *error)
{
    QByteArray existing;
    QFile file(xbelPath);
    // A missing file is no error: the content stays empty and a new list is made.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = file.errorString();
            return false;
        }
        existing = file.readAll();
        file.close();
    }
    const std::optional<QByteArray> content = recordedUse(existing, use, error);
    if (!content)
        return false;
    // The result is not checked here, because a folder that could not be made shows up when the
    // file is opened.
    QDir().mkpath(QFileInfo(xbelPath).absolutePath());
    QSaveFile save(xbelPath);
    // QSaveFile writes to a temporary file and puts it in place at commit(), so readers find
    // either the old list or the new one. After a short write commit() is not reached and the old
    // file stays.
    if (!save.open(QIODevice::WriteOnly) || save.write(*content) != content->size() || !save.commit()) {
        if (error)
            *error = save.errorString();
        return false;
    }
    return true;
}

} // namespace kvrecent
