#pragma once
// What a save's read-back put in place of the document's objects. The save reads the file it
// wrote into new pages, imprints and engine objects; whatever still names the old ones (the undo
// steps, the scripting adaptors) asks here for the new ones.
//
// Pages follow by index: the read-back lists as many pages as the document did, in the same
// order. An imprint follows to the page read back in its page's place, where the imprints of its
// kind (its class; a scribble reads back as the stroke it is) are paired with the old ones: one
// at the same index with the same box first, then the nearest boxes, pair by pair, since the
// read-back lists the kinds in its own order (images the content draws, then the objects stored
// in the content, then the annotations) and a kind may write its box rounded or grown by its
// border. Where the old page and the read-back hold a kind in different numbers, only boxes
// within kNearBox pair up: an imprint whose twin is gone must not take another's place. A
// flattened imprint became page content and has none.
//
// What the document did not hold at the read follows nowhere: a page taken out of the list
// before the save, an imprint taken off its page. Those hold their own engine objects (a page or
// an annotation taken out holds its document), so they stay what they are and can be put back.
//
// A content step (KVPDFApplyContentEdits) names streams by object number, and the save numbers
// the objects anew. A page's own content streams follow by their place in its /Contents when the
// read-back page holds as many (the streams a save adds around them and for the imprints left
// out), and the step then expects what the read-back page draws as a whole. A step whose
// snapshot joined streams, copied a shared one or gave the page resources of its own does not
// follow, nor one made while the page drew other streams than at the save.
//
// Built by the save with the old pages, the new ones and the old engine document, which it keeps
// alive while it lives (the old pages' objects rely on it). The pairing is worked out per page on
// first use: reading a page's imprints anew reads its whole content. Threads: main thread, as the
// document is.
#include "KVUndoManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

class JXFolivoImprint;
class JXFolivoPage;
class KVPDFDocument;
class KVPDFObjectStream;
class KVPDFPage;
struct KVPDFContentSnapshot;
struct KVPDFEditRecord;

class JXFolivoSuccessors final : public KVUndoSuccessors {
public:
    // Boxes of one kind this close pair up however many of the kind either page holds.
    static constexpr double kNearBox = 2.0;

    JXFolivoSuccessors(std::shared_ptr<KVPDFDocument> oldEngine, std::vector<std::shared_ptr<JXFolivoPage>> before,
                       std::vector<std::shared_ptr<JXFolivoPage>> after);
    ~JXFolivoSuccessors() override;
    JXFolivoSuccessors(const JXFolivoSuccessors &) = delete;
    JXFolivoSuccessors &operator=(const JXFolivoSuccessors &) = delete;

    const std::vector<std::shared_ptr<JXFolivoPage>> &before() const { return m_before; }
    const std::vector<std::shared_ptr<JXFolivoPage>> &after() const { return m_after; }

    // The successor, or the object itself when the document did not hold it at the read; nullptr
    // for one it held that has none (and for null).
    std::shared_ptr<JXFolivoPage> successorOf(const std::shared_ptr<JXFolivoPage> &page) const;
    std::shared_ptr<JXFolivoImprint> successorOf(const std::shared_ptr<JXFolivoImprint> &imprint) const;

    // In place: false, the object left as it was, when it has no successor. A null object stays
    // null. Lists take every element or answer false (their elements then partly taken).
    bool take(std::shared_ptr<JXFolivoPage> &page) const;
    bool take(std::shared_ptr<JXFolivoImprint> &imprint) const;
    // An imprint held weakly: false too when it is gone already.
    bool take(std::weak_ptr<JXFolivoImprint> &imprint) const;
    bool take(std::vector<std::shared_ptr<JXFolivoImprint>> &imprints) const;
    bool take(std::vector<std::shared_ptr<JXFolivoPage>> &pages) const;
    // A list only compared against (a page's old order): those without a successor leave it.
    void takeWhatFollows(std::vector<std::shared_ptr<JXFolivoImprint>> &imprints) const;
    // A content step's snapshot and edits pointed at the read-back streams (see the top of this
    // file), the stream dictionaries it puts back copied into the read-back document (the old
    // one goes with this object); one that names other objects does not follow. An empty
    // snapshot without edits (a step that changed no content) stays as it is.
    bool take(KVPDFContentSnapshot &snapshot, std::vector<KVPDFEditRecord> &edits) const;

private:
    struct PagePairs {
        std::unordered_map<const JXFolivoImprint *, std::shared_ptr<JXFolivoImprint>> successors;
    };
    // The content streams of one page the save read back: old number to new stream, the page's
    // index, and what its /Contents named besides (the imprint streams).
    struct StreamSuccessor {
        std::shared_ptr<KVPDFObjectStream> stream;
        size_t pageIndex = 0;
    };
    struct PageStreams {
        std::set<uint64_t> oldNumbers; // every stream the old /Contents named
        std::set<uint64_t> newNumbers; // every stream the read-back /Contents names
        bool follows = false;
    };

    // The index of the old page, when the document listed it.
    std::optional<size_t> indexOf(const JXFolivoPage *page) const;
    const PagePairs &pairsOf(size_t index) const;
    void gatherStreams() const;
    std::shared_ptr<KVPDFObjectStream> streamSuccessor(const std::shared_ptr<KVPDFObjectStream> &old, size_t pageIndex) const;

    // Declared first, so it goes last: the old pages' engine objects rely on it.
    std::shared_ptr<KVPDFDocument> m_oldEngine;
    std::vector<std::shared_ptr<JXFolivoPage>> m_before;
    std::vector<std::shared_ptr<JXFolivoPage>> m_after;
    std::unordered_map<const JXFolivoPage *, size_t> m_indexOf;
    mutable std::map<size_t, PagePairs> m_pairs;
    mutable bool m_streamsGathered = false;
    mutable std::unordered_map<uint64_t, StreamSuccessor> m_streams;
    mutable std::set<uint64_t> m_ambiguousStreams;
    mutable std::vector<PageStreams> m_pageStreams;
};
