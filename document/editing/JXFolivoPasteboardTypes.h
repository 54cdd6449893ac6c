#pragma once
// The clipboard and drag-and-drop formats the document view writes and reads, by the names
// other programs see (xclip -t NAME). The standard ones are the MIME types the desktop uses;
// the private ones carry this program's own payloads and markers and are named as the program
// has always named them, so another instance and the object library find them.
//
// Markers ("JXFolivoImprints", "JXFolivoPages") stand for what a copy or a page drag left in
// this process; a marker says which running instance and which copy it belongs to, and one
// from another instance or an older copy is ignored (see JXFolivoCopyBuffer).
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace JXFolivoPasteboardTypes {

inline QString pdf() { return QStringLiteral("application/pdf"); }
inline QString tiff() { return QStringLiteral("image/tiff"); }
inline QString png() { return QStringLiteral("image/png"); }
inline QString rtf() { return QStringLiteral("text/rtf"); }
// Some programs offer RTF under this name only; it is read, never written.
inline QString rtfAlternative() { return QStringLiteral("application/rtf"); }
inline QString string() { return QStringLiteral("text/plain"); }
inline QString stringUTF8() { return QStringLiteral("text/plain;charset=utf-8"); }
inline QString filenames() { return QStringLiteral("text/uri-list"); }
inline QString postScript() { return QStringLiteral("application/postscript"); }

inline QString imprints() { return QStringLiteral("JXFolivoImprints"); }
inline QString pages() { return QStringLiteral("JXFolivoPages"); }
inline QString text() { return QStringLiteral("JXFolivoText"); }
inline QString bezier() { return QStringLiteral("JXFolivoBezier"); }

// The local files a uri-list names. Comment lines ("# ...") and addresses of other schemes
// are not files, though QMimeData::urls() hands comments back as addresses.
inline QStringList localFilesOf(const QMimeData &data)
{
    QStringList files;
    if (!data.hasFormat(filenames()))
        return files;
    for (const QByteArray &raw : data.data(filenames()).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url.toLocalFile());
    }
    return files;
}

} // namespace JXFolivoPasteboardTypes
