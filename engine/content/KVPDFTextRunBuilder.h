#pragma once
// The text-run builder: the state keeper's show handler. Each Tj, TJ, ' and " gives at most one
// KVPDFTextBlob, then the text matrix moves by what was shown, as the PDF standard has it.
//
// A run: its location is the translation of the text rendering matrix
// [Tfs*Th 0 0 Tfs 0 Trise] x Tm x CTM at its first code (TJ numbers before that code move it
// there, and the run's text matrix with it); its range is the show's string operand (the
// whole array for TJ) in the data of the stream holding the operator (the page's content
// stream, which for a page of several streams is their join, or the form being drawn); its
// text is the operand's codes decoded by the font. A run within 0.05 of the previous run's y
// takes that y exactly, so one line keeps one baseline. A gap between two codes wider than
// 50 * (width of code 32) + 50 thousandths of an em, a TJ number's or the character and word
// spacing after a code that shows no space, puts a space into the text (one code 32 or <0020>
// in the rewrite), unless a space stands on either side of it already. A TJ of numbers only gives a
// run with empty text whose width is the gap it moves, in page units.
//
// The advance: per code (w * Tfs + Tc, + Tw for a one-byte code 32) * Th, each TJ number n
// -n / 1000 * Tfs * Th. A vertical font (WMode 1) moves down by 1 em per code instead (the
// fonts read no vertical metrics) plus Tc and Tw, and n moves by -n / 1000 * Tfs.
//
// Placements: with placementSink() in the dispatcher's sink list, each run of a form records
// the Do's of the forms drawn on the way to it (KVPDFTextBlob::placement), so that an edit can
// tell one placement of a form from another.
//
// Fonts: the state's font name is looked up in the resources its Tf was read in (a form's
// own, else its caller's, and the caller's too when the form's own lack the name;
// KVPDFGraphicsState::TfontResources), shared through the document's
// font list, and entered in the page's fonts (the page's own take their names, a form's only
// free ones). A name that finds no font still gives a run, with null text, ascent and descent
// of 1 em, and an advance of Tc and Tw alone.
//
// Rewrites: with a table given, each run with text gets an entry: the show written again one
// code per operator ("(H) Tj (i) Tj"; a code after a TJ number as "[-20 (B)] TJ"; "T* " in
// front for ' and "; codes of more than one byte as hex, "<0041>"; a TJ number after the last
// code as "[n] TJ", so what follows stays where it was).
//
// Bad input: an operand that is no string or array shows nothing and moves nothing; a range
// outside the data is logged ("Failed to parse text blob. Content out of range.") and gives no
// run. Strings end at the operand's end however they are cut (a lone hex digit counts as
// followed by 0). Nothing throws out of show().
//
// Threads: runs and rewrites are appended under KVPDFPageLock, taken by blocking and only for
// the append; fonts are resolved and text decoded before it is taken. One show at a time per
// builder; the page is the caller's (one thread at a time).
#include "KVPDFContentInterpreter.h"
#include "KVPDFGraphicsState.h"
#include "KVPDFPage.h"
#include "KVPDFTextBlob.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class KVPDFFont;
class KVPDFObjectDictionary;
class KVPDFObjectStream;
class KVPDFTextBlob;

class KVPDFTextRunBuilder {
public:
    static constexpr double kBaselineSnap = 0.05;

    // `contentStream` is the stream whose data the dispatcher reads at depth 0 (runs of forms
    // name the form); runs are appended to `runs`, rewrites (when `rewrites` is not null) to
    // `rewrites`. All must outlive the builder.
    KVPDFTextRunBuilder(KVPDFPage &page, std::shared_ptr<KVPDFObjectStream> contentStream,
                        std::vector<std::shared_ptr<KVPDFTextBlob>> &runs, KVPDFTextRewrites *rewrites = nullptr);

    // Makes the builder the keeper's show handler.
    void attach(KVPDFGraphicsStateKeeper &keeper);
    // Follows the forms being drawn; without it in the sink list runs have no placement.
    KVPDFContentSink &placementSink() { return m_placements; }
    void show(const KVPDFContentEvent &event, KVPDFGraphicsState &state);

    // One element of a show's operand: a string's bytes, or a TJ number.
    struct Element {
        bool isNumber = false;
        QByteArray bytes;
        float number = 0;
    };
    // The elements of a string operand ("(...)" or "<...>") or a TJ array, escapes decoded.
    static std::vector<Element> elementsOf(QByteArrayView operand);

private:
    struct Walk;
    std::shared_ptr<KVPDFFont> fontFor(const KVPDFGraphicsState &state);
    // The operand's codes and numbers in order: how far they move, their bytes, their gaps.
    static Walk walk(const std::vector<Element> &elements, const KVPDFFont *font, const KVPDFGraphicsState &state,
                     bool vertical, double threshold);
    // The run's text; *spacedAt gets the buffer positions where gap spaces went into it.
    static QString textOf(const KVPDFFont &font, const Walk &walked, std::vector<qsizetype> *spacedAt);
    static uint32_t codeAt(const KVPDFFont &font, const QByteArray &buffer, qsizetype at);
    static QByteArray rewriteOf(const std::vector<Element> &elements, const KVPDFFont *font, const std::vector<qsizetype> &spacedAt,
                                KVPDFContentOp op);
    std::shared_ptr<KVPDFTextBlob> makeRun(const KVPDFContentEvent &event, const KVPDFGraphicsState &state,
                                           const std::shared_ptr<KVPDFFont> &font, const Walk &walked, bool vertical,
                                           QString text) const;
    static void finishShow(KVPDFGraphicsState &state, double advance, bool vertical);

    // The Do's of the forms being drawn, outermost first.
    class Placements : public KVPDFContentSink {
    public:
        void xobject(const KVPDFContentEvent &event, const QByteArray &, const std::shared_ptr<KVPDFObjectStream> &) override
        {
            m_pending = event.range;
        }
        void formBegin(const KVPDFContentEvent &, const std::shared_ptr<KVPDFObjectStream> &form) override
        {
            m_path.push_back({form, m_pending, m_path.empty() ? m_content : m_path.back().form});
        }
        void formEnd(const KVPDFContentEvent &, const std::shared_ptr<KVPDFObjectStream> &) override
        {
            if (!m_path.empty())
                m_path.pop_back();
        }
        const KVPDFFormPath &path() const { return m_path; }

        void setContent(std::shared_ptr<KVPDFObjectStream> content) { m_content = std::move(content); }

    private:
        std::shared_ptr<KVPDFObjectStream> m_content;
        KVPDFRange m_pending;
        KVPDFFormPath m_path;
    };

    KVPDFPage &m_page;
    Placements m_placements;
    std::shared_ptr<KVPDFObjectStream> m_contentStream;
    std::vector<std::shared_ptr<KVPDFTextBlob>> &m_runs;
    KVPDFTextRewrites *m_rewrites;
    std::shared_ptr<KVPDFObjectDictionary> m_pageResources;
    struct CachedFont {
        std::shared_ptr<KVPDFObjectDictionary> resources; // keeps the key's address taken
        std::shared_ptr<KVPDFFont> font;                  // null: looked up, none found
    };
    std::map<std::pair<const KVPDFObjectDictionary *, QByteArray>, CachedFont> m_fonts;
};
