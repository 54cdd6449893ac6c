#pragma once
// Which objects a page needs to show what it shows and cannot be read: asked before a save,
// since the writer puts null in place of every reference it cannot follow and leaves out a
// Contents entry that is no stream, and a saved copy then lacks the image, the font or the
// content for good.
//
// What a page needs: its content streams; its resources (inherited ones included) and, for each
// name in them, the object named (images and forms, fonts with their descendant fonts, font
// files and Type 3 glyphs, graphics states, colour spaces with the streams and objects their
// arrays refer to, patterns, shadings); the resources of its forms and tiling patterns, to
// KVPDFPage::kMaxResourceDepth levels; its annotations and their appearance streams.
//
// What cannot be read:
// - a reference whose object is missing from the file, does not parse, is a free entry (null)
//   or is itself only a reference: what the writer writes as null;
// - a Contents entry that is no stream: what the writer leaves out;
// - a stream whose data yields nothing at all through its filters: the first fault comes
//   before the first byte. Only the filters the engine decodes itself are tried (Flate, LZW,
//   ASCII base-85, ASCII hex, run length, as a chain's leading part); image codecs (DCT, JPX,
//   JBIG2, CCITT) and unknown filters are passed over as readable. Data that decodes in part
//   counts as readable: the page shows that part, and a saved copy keeps the same bytes.
//
// A named resource that cannot be read counts only when the page's content uses its name
// (in the page's content or a form it draws, under the same kind of resource): resources shared
// by every page of a file name objects most pages never draw, and such a page loses nothing.
// The content is interpreted for that only on a page where something unreadable was found, so
// a sound page costs a walk over its resources and the start of each stream's decode.
//
// Objects are read as the writer reads them: an object the document has not read yet is read
// for the query alone and let go (KVPDFObjectReference::targetWithoutCaching), so the query
// leaves the document no fuller; streams decode into throwaway buffers, a Flate stream's (nearly
// all of them) at most 64 KiB.
// Within one call, an object met again (resources shared by every page) is judged once.
//
// Threads: the caller's, as any reader of the document (KVPDFDocument.h). Bad input never
// throws out of these functions: whatever cannot be read is what they report.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

class KVPDFDocument;
class KVPDFPage;

struct KVPDFUnreadableObject {
    enum Kind {
        ContentStream, // a Contents entry
        Resources,     // the resource dictionary as a whole
        XObject,       // an XObject whose object cannot be read, so not known as image or form
        Image,
        Form,
        Font,
        GraphicsState,
        ColourSpace,
        Pattern,
        Shading,
        Annotation, // an Annots entry, or the Annots array (index 0)
        Appearance, // an appearance stream of an annotation
    };
    size_t pageIndex = 0; // 0 for the first page
    Kind kind = ContentStream;
    // The resource name ("Im1"); empty for a whole category dictionary (the page's XObject
    // dictionary itself unreadable), for content streams, resources and annotations.
    QByteArray name;
    // Where the resources holding it stand, in what()'s words, innermost first: "form Fm0",
    // "pattern P1 in form Fm0", "font T3"; empty for the page's own resources.
    QByteArray within;
    // Annotations: the 1-based place in the page's Annots array (0 for the array itself).
    size_t annotation = 0;

    // In the words of a sentence "Page 2 loses the ..., which cannot be read.": "image Im1",
    // "image or form Im1", "font F1 in form Fm0", "content stream", "appearance of annotation 3".
    QString what() const;
    bool operator==(const KVPDFUnreadableObject &other) const = default;
};

namespace kvpdf {
// The unreadable objects of every page of `document`, page by page, each once per page.
std::vector<KVPDFUnreadableObject> unreadablePageObjects(KVPDFDocument &document);
// The same for one page, reported under `pageIndex`.
std::vector<KVPDFUnreadableObject> unreadablePageObjects(KVPDFDocument &document, KVPDFPage &page, size_t pageIndex);
} // namespace kvpdf
