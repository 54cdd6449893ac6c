/*
 * Chooses which links of a printed page a web import goes on to, and opens printed bytes as a
 * document. linksToFollowOrNil walks the link annotations page by page and asks okToFollow about
 * each web address; okToFollow judges by the file extension alone. The functions keep no state
 * between calls, so the caller passes in the levels and the list of extensions.
 */
#include "JXURLDoc.h"

#include "KVPDFAnnotationLink.h"
#include "KVPDFDocument.h"
#include "KVPDFPage.h"

#include <QByteArray>
#include <QUrl>

std::optional<QStringList> JXURLDoc::linksToFollowOrNil(KVPDFDocument &document, int levels, int *remaining,
                                                        const QStringList &discludeExtensions)
{
    const int left = levels - 1;
    // Written before the early returns, so the caller gets the count even when no links come back.
    // With `levels` 2 it takes 1 and links are collected; with 1 it takes 0 and the answer is
    // nullopt.
    if (remaining)
        *remaining = left;
    if (left < 1 || document.pageCount() == 0)
        return std::nullopt;
    QStringList links;
    for (const std::shared_ptr<KVPDFPage> &page : document.pages())
        for (const std::shared_ptr<KVPDFAnnotation> &annotation : page->links()) {
            const auto *link = static_cast<const KVPDFAnnotationLink *>(annotation.get());
            if (link->linkType() != KVPDFAnnotationLink::LinkURI || link->destinationText().isEmpty())
                continue;
            // Repeated addresses are kept: a page that links twice to one address yields it twice.
            if (okToFollow(link->destinationText(), discludeExtensions))
                links.append(link->destinationText());
        }
    if (links.isEmpty())
        return std::nullopt;
    return links;
}

bool JXURLDoc::okToFollow(const QString &address, const QStringList &discludeExtensions)
{
    QString cut = address;
    const qsizetype question = cut.lastIndexOf(u'?');
    if (question >= 0)
        cut.truncate(question);
    // A fragment is no part of the file's name: "photo.JPG#top" is still a picture.
    const qsizetype hash = cut.indexOf(u'#');
    if (hash >= 0)
        cut.truncate(hash);
    // The extension of the path's last component: a bare host ("http://example.com") has none.
    const QString path = QUrl(cut).path();
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return true;
    // Only the text after the last dot counts: "photo.old.JPG" gives "JPG", which matches "jpg".
    const QString extension = name.mid(dot + 1);
    return !discludeExtensions.contains(extension, Qt::CaseInsensitive);
}

QStringList JXURLDoc::defaultDiscludeExtensions()
{
    return {QStringLiteral("gif"), QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("pdf"),
            QStringLiteral("jpeg"), QStringLiteral("tiff"), QStringLiteral("tif"), QStringLiteral("zip"),
            QStringLiteral("gzip"), QStringLiteral("dmg"), QStringLiteral("tar")};
}

std::shared_ptr<KVPDFDocument> JXURLDoc::openedWithPages(const QByteArray &pdf)
{
    if (pdf.isEmpty())
        return nullptr;
    KVPDFOpenResult result = KVPDFOpenBroken;
    std::shared_ptr<KVPDFDocument> document = KVPDFDocument::documentWithData(pdf, &result);
    if (!document || result != KVPDFOpenOK || document->pageCount() == 0)
        return nullptr;
    return document;
}
