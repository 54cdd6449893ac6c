#pragma once
// Edits of a page's content streams as one step, and the way back. Every stream an edit names
// has its decoded data spliced (raw bytes, never re-encoded text), is stored Flate-compressed
// under its own object number and keeps its other dictionary entries; what the step replaced
// is kept, so that undoing it puts back the very bytes and dictionaries of every stream, and
// the page's /Contents when the step went through the joined stream.
//
// Ranges: positions in the stream's decoded data as it was before the step (what
// KVPDFBaseline::contentForClearingRange answers). Within one stream they are applied from the
// last to the first, so each still names the bytes it was made for, whatever order the edits
// come in. A missing or empty replacement leaves one space: the tokens on either side must
// never fuse ("Td(a)Tj0 g" becomes "Td 0 g", never "Td0 g").
//
// The dictionary of an edited stream: a copy of the old one with Filter FlateDecode and the
// new Length; DecodeParms, DP, F, FFilter and FDecodeParms go, since they described the old
// encoding (a predictor left on deflated data would garble it on the next read).
//
// Edits of a page of several content streams name its joined content (what the runs point
// into: KVPDFPage::potentialNewStream, or a join made before it whose data the parts still
// give, from their start or past a baked turn's opening). They go onto the stored streams the
// join is made of, so the page keeps its streams and the step changes only those holding the
// words; a range across two parts (a show the streams split) puts its replacement into the
// first and one space into each other for what it covers there. Only a join the parts cannot
// take (one of them not stored) is used as it is: the joined stream then becomes the page's
// only content (KVPDFPage::useNewStream); the page's /Contents value as it was is kept for the
// way back, which also drops the joined stream's object again.
//
// A stream that another page of the document also draws (its /Contents names the same object,
// alone or in an array) is never edited in place, or the edit would show on that page too: the
// edited data goes into a copy under a new object number, which takes the stream's place in
// this page's /Contents (written anew, so an array object other pages share stays as it was).
// The way back puts the old /Contents back and drops the copy.
//
// A form's stream edited for one placement (an edit with a `placement`, as the runs of forms
// give them) is never edited in place either: the form may be drawn by another page, twice on
// this one, or by an appearance. The edits go into a copy of the form made for this placement
// (its dictionary copied, its Resources kept as they were), stored under a new object number;
// the Do of the placement names the copy under a new name ("FolivoForm<n>", free in the
// resources in force there), and that rename is an edit of the stream holding the Do, made by
// the same rules: the page's content as above (shared: copied; several streams: joined), a
// form on the way copied for this placement in turn, its Resources then a copy (the resources
// in force in it, its caller's when it had none) naming the copy inside it. The page's
// Resources become a dictionary of its own (a copy of what it had, inherited ones included)
// naming the copies its content draws, and no longer naming a form its content (read whole)
// draws no more, or the form and the words taken out of it would stay in the saved file; a
// copied form's Resources likewise. Edits of one placement share one copy; each placement
// gets its own (a form drawn twice under a box is copied twice), and the other placements
// draw the form as it was. A placement's first Do is looked for in the stored stream the runs
// were read from while the page's /Contents still names it (a turn baked in since wraps it in
// others), else in the page's content as read now. The way back drops the copies and puts the
// page's Resources value back (none when it had none). An edit of a form without a placement
// changes the form itself.
//
// Bad input refuses the whole step and changes nothing: no edits, an edit without a stream, a
// stream that did not decode completely (for the joined stream: a part that did not, or a join
// cut at its cap), a range past the end of its data, two ranges of one stream that overlap, a
// stream that is neither a join the parts give nor stored under an object number, data that
// does not compress. For a placement: a form on its way without an object number or not stored any
// more, or one not the edit's stream at its end (NotStored); a form met twice on the way, one
// that draws itself (NotDecoded); bytes at a placement's Do range that are no "/Name Do" (the
// content changed since the runs were read: OutOfRange).
//
// Neither call rebuilds the document's bytes: the caller runs KVPDFDocument::updateDocData
// (which re-reads the objects; the snapshot keeps its streams alive and puts them back by
// number). Threads: the one thread that edits the document, with no reader of the page running.
#include "KVPDFBaseline.h"
#include "KVPDFObject.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class KVPDFObjectDictionary;
class KVPDFObjectStream;
class KVPDFPage;

// What one step replaced. Immutable once made: restoring copies out of it, so one snapshot
// can be put back any number of times.
struct KVPDFContentSnapshot {
    struct Stream {
        std::shared_ptr<KVPDFObjectStream> stream;
        uint64_t number = 0;
        uint64_t generation = 0;
        // The stored bytes (decrypted) and the dictionary before the step.
        QByteArray rawData;
        std::shared_ptr<KVPDFObjectDictionary> dictionary;
    };
    // Every stored stream the step changed in place, in the order first edited.
    std::vector<Stream> streams;
    // A stream shared with another page, and the number of the copy this page draws instead;
    // or (`form`) a form and the copy made for one of its placements, in the order made (the
    // deepest forms first, then the page's content).
    struct Copy {
        uint64_t original = 0;
        uint64_t number = 0;
        bool form = false;
    };
    std::vector<Copy> copies;
    // Whether the step gave the page Resources of its own (naming form copies), and the page's
    // Resources value before (a copy; null when it had none).
    bool resourcesChanged = false;
    KVPDFObjectPtr resources;
    // Whether the step made the joined stream the page's content; then `joinedNumber` is the
    // joined stream's number.
    bool joined = false;
    uint64_t joinedNumber = 0;
    // The streams the page's /Contents named once the step was made. The old bytes show again
    // only while it names just these: content given to the page since (blanking out one
    // placement of an image) draws copies of what it replaced, the forms on the way included,
    // and they hold the edit whatever goes back into the streams the step changed.
    std::set<uint64_t> drawn;
    // The page's /Contents value before the step (a copy), when the step changed it (joined or
    // copies).
    KVPDFObjectPtr contents;
    bool isEmpty() const { return streams.empty() && copies.empty() && !joined && !resourcesChanged; }
    // The numbers `copies` should take again (a redo), by the number of the stream copied (a
    // form copied again in the step: that number plus 2^40 for each earlier copy of it).
    std::map<uint64_t, uint64_t> copyNumbers() const;
};

enum class KVPDFContentEditResult {
    Applied,
    NoEdits,
    NotDecoded,   // a stream did not decode completely
    OutOfRange,   // a range past the end of its stream's data
    Overlapping,  // two ranges of one stream overlap
    NotStored,    // a stream with no object number that is not the joined stream
    NotCompressed // the deflater failed
};

// Applies `edits` to the page's streams; with `before`, fills it with what was replaced (it is
// cleared first, and left empty on a refusal). `joinedNumber`: the number the joined stream
// should take when it is free (a redo passes the snapshot's, see KVPDFPage::useNewStream);
// `copyNumbers` likewise for the copies of shared streams, by the number of the stream copied.
KVPDFContentEditResult KVPDFApplyContentEdits(KVPDFPage &page, const std::vector<KVPDFEditRecord> &edits,
                                              KVPDFContentSnapshot *before = nullptr, uint64_t joinedNumber = 0,
                                              const std::map<uint64_t, uint64_t> &copyNumbers = {});
// The resources in force inside the last form of `path` (the page's own for an empty path): a
// form's own Resources, else those of the stream that drew it.
std::shared_ptr<KVPDFObjectDictionary> KVPDFResourcesInForce(KVPDFPage &page, const KVPDFFormPath &path);
// Puts back what `before` kept, on `page` of the same document, and drops the page's parsed
// content (its text is read again on the next use). False, with nothing changed, for a page
// without a document or dictionary, for a joined step when the page's /Contents is no longer
// just [joinedNumber 0 R], for a step with copies when the page's /Contents no longer names
// every copy of a content stream (either way the snapshot was made on another page), and when the page's /Contents
// names other streams than once the step was made (the page was given other content since, as
// blanking out one placement of an image does, also when the step edited only a form's stream):
// the old bytes would go into a stream nothing draws, or one drawn beside a copy still holding
// the edit, and the page would keep showing it.
//
// A turn baked into the page since the step (KVPDFPage::bakeRotation: an opening stream that only
// turns, the page's content, a closing stream that only ends the turn) does not stand in the way:
// the checks above hold for what lies between the two, and a /Contents put back stays between them.
bool KVPDFRestoreContent(KVPDFPage &page, const KVPDFContentSnapshot &before);
// How far a joined step's positions moved in the page's joined content since the step was made,
// so that a redo edits the same bytes: past a baked turn's opening stream when the turn was baked
// in after the step (see KVPDFRestoreContent), else 0.
uint64_t KVPDFJoinedContentShift(KVPDFPage &page, const KVPDFContentSnapshot &before);
// The splice alone, for one stream's decoded data: the ranges from the last to the first, a
// missing or empty replacement as one space. False, with `data` unchanged, for a range past the
// end or ranges that overlap (`result`, when given, says which).
bool KVPDFSpliceRanges(QByteArray &data, std::vector<const KVPDFEditRecord *> edits, KVPDFContentEditResult *result = nullptr);
