#pragma once
// Lays out a rich text (a QTextDocument) line by line into a JXTextContainer and answers the
// glyph queries of the text view on baselines. One glyph per character: glyph index i is
// character i of the document (a paragraph break counts one), so character ranges serve as
// glyph ranges; a cluster that a script still shapes (a base and its combining marks) is drawn
// once, by its first character.
//
// Layout: one QTextLayout per paragraph, built line by line. Each line is proposed to the
// container as (indent, running top, available width, h) with h the line height of the line's
// first character; the container answers the fragment (its width is the line's path length),
// the line is laid into it, and when the laid line's real height differs from h it is proposed
// again with that height, at most kMaxProposals times. A zero answer ends the layout: the
// glyphs after it are not laid out (they have no fragment and no rectangles).
//
// Paragraphs: each line is laid inside its fragment less the paragraph's indents, and the space
// before and after a paragraph lies between its lines and its neighbours' (ParagraphSpacing).
//
// Kerning: a run's kvrtf::kKernProperty (points, negative tightens) is an advance of our own
// added after each of its characters, on top of the font's: lines break where the kerned text
// fits, alignment spreads what the kerned line leaves, and glyph places, caret positions and
// rectangles all include it. Qt's letter spacing is not used: on the 72-dpi layout device it
// does not change a single advance.
//
// Comb: with combCells N above 0 each paragraph is one line whatever its length, and its
// characters stand one to a cell, the line's room (its fragment less the indents) cut into N
// cells of equal width. Each character's glyph is centred in its cell; caret positions, glyph
// places and rectangles lie on the cells' edges, so hit testing, the selection and the caret
// follow the cells. A paragraph's alignment moves its text by whole cells: centred it starts
// (N - length) / 2 cells in (rounded down), right-aligned N - length. Characters past the
// last cell take cells past the line's end (they lie beyond its path and are not drawn).
// Kerning is not applied in a comb.
//
// Measure: layout runs on a 72-dpi paint device with font hinting off, never the screen's, so
// a line breaks the same at every zoom and a point is a layout unit; zoom only transforms
// drawing. Families are resolved the way the system font service resolves them (standard names
// and their stand-ins to the URW faces, PostScript names split), so what is drawn is what the
// engine measures; every run asks for no shaping, so ligatures are not formed. A run without a
// font (no family and no size) lays out in Helvetica 12, the text system's default.
//
// Ownership: the document and the container are borrowed and must outlive the manager (or be
// replaced). Threads: the thread that owns the document; the font resolution it shares with
// other managers is locked.
//
// Bad input: glyph indices and ranges outside the text are clamped or answer empty results.
#include "JXTextContainer.h"

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QMetaObject>
#include <QPointF>
#include <QRectF>
#include <QTextCharFormat>
#include <QTextLayout>

#include <array>
#include <memory>
#include <vector>

class QPaintDevice;
class QTextBlock;
class QTextBlockFormat;
class QTextDocument;

class JXLayoutManager {
public:
    // How often one line is proposed again because its laid height differed.
    static constexpr int kMaxProposals = 4;

    struct LineFragment {
        QRectF rect;        // in the container: x, top, the container's width, line height
        JXGlyphRange range; // the line's glyphs, the paragraph break included on a paragraph's last line
        int block = 0;      // paragraph index
        int line = 0;       // line index in the paragraph's QTextLayout
        float ascent = 0;   // baseline below the top of the fragment
    };

    // Set on the formats formatAtGlyph answers: whether the run named a font of its own.
    static constexpr int kRunHasFont = QTextFormat::UserProperty + 0x4A58;

    JXLayoutManager();
    ~JXLayoutManager();
    JXLayoutManager(const JXLayoutManager &) = delete;
    JXLayoutManager &operator=(const JXLayoutManager &) = delete;

    // Borrowed; its changes drop the layout.
    void setDocument(QTextDocument *document);
    QTextDocument *document() const { return m_document; }
    void setTextContainer(JXTextContainer *container);
    JXTextContainer *textContainer() const { return m_container; }

    // The 72-dpi device all layout is measured on.
    static QPaintDevice *layoutDevice();
    // The font a run of `format` lays out and draws in; `hasFont` tells whether the run named
    // a family or a size.
    static QFont layoutFont(const QTextCharFormat &format, bool *hasFont = nullptr);
    // The QTextLayout of one paragraph with its runs' fonts, alignment and no shaping, laid out
    // by nobody yet.
    static std::unique_ptr<QTextLayout> makeBlockLayout(const QTextBlock &block);
    // The kerning of a paragraph laid out by makeBlockLayout, summed: entry p is the extra
    // advance of its characters before position p (entries 0 to the text's length). Empty when
    // no run kerns.
    static std::vector<double> kernSums(const QTextLayout &layout);
    // Lays `line` of `layout` out in `width` with the kerning `sums` holds: it takes the longest
    // run of text whose kerned width fits (blanks at its end hang, as without kerning), and its
    // alignment spreads what the kerned text leaves of `width`. Without kerning this is
    // QTextLine::setLineWidth.
    static void setLineWidth(QTextLine &line, double width, const QTextLayout &layout, const std::vector<double> &sums);
    // How often a kerned line is laid again in search of the text that fits.
    static constexpr int kMaxKernedFits = 32;

    // A paragraph's indents and spacing in points, as its block format states them (KVRTF.h):
    // each line starts headIndent into its fragment (the first line firstLineHeadIndent, the
    // head indent plus the text indent) and ends tailIndent short of the fragment's end; the
    // paragraph's first line lies `before` below the line above it and the next paragraph
    // `after` below its last. The first paragraph takes no space before: the box's own margin
    // stands there. Negative and non-finite values count as 0.
    struct ParagraphSpacing {
        double headIndent = 0;
        double firstLineHeadIndent = 0;
        double tailIndent = 0;
        double before = 0;
        double after = 0;
        double headIndentOfLine(int line) const { return line == 0 ? firstLineHeadIndent : headIndent; }
    };
    static ParagraphSpacing paragraphSpacing(const QTextBlockFormat &format, bool first);

    // 0 (the default) lays text out as running text; N above 0 as a comb of N cells (see
    // the header comment). A change drops the layout.
    void setCombCells(int cells);
    int combCells() const { return m_combCells; }

    int numberOfGlyphs() const;
    void invalidateLayout();
    void ensureLayout();
    bool isLaidOut() const { return m_valid; }

    const std::vector<LineFragment> &lineFragments();
    // The fragment holding `glyph`; -1 when it is not laid out.
    int fragmentIndexForGlyph(int glyph);
    // The fragment rectangle of `glyph` and, in `range`, its glyphs; empty when not laid out.
    QRectF lineFragmentRectForGlyphAtIndex(int glyph, JXGlyphRange *range = nullptr);
    // Where `glyph` sits in its fragment: x from the fragment's left edge, y the baseline below
    // the fragment's top.
    QPointF locationForGlyphAtIndex(int glyph);
    // The glyphs laid out in the container.
    JXGlyphRange glyphRangeForTextContainer();
    // One rectangle per line of `range` (line top and height, the glyphs' horizontal extent).
    // `within` is the selection the rectangles are asked within; it is not used.
    QList<QRectF> rectArrayForGlyphRange(JXGlyphRange range, JXGlyphRange within = {});
    // The cluster `glyph` starts: its glyphs up to the next cursor position. Empty when `glyph`
    // lies inside a cluster another glyph starts.
    JXGlyphRange clusterAtGlyph(int glyph);
    // The glyph runs of `range` (one cluster) with positions in container coordinates.
    QList<QGlyphRun> glyphRuns(JXGlyphRange range);
    QTextCharFormat formatAtGlyph(int glyph);
    const QString &text();

private:
    struct Block {
        int position = 0;
        int length = 0; // characters, the paragraph break excluded
        std::unique_ptr<QTextLayout> layout;
        std::vector<double> kernSums; // kernSums(*layout)
        // In a comb: the width of a cell (0 outside a comb), the x of the first cell's left
        // edge in the container and the cell the text starts in.
        double combCell = 0;
        double combLeft = 0;
        int combFirst = 0;
    };
    // x of text position `position` (inside the block) on `line`, kerning included; in a comb
    // the left edge of the position's cell.
    static double cursorX(const Block &block, const QTextLine &line, int position);
    // cursorX of the laid-out block `blockIndex`, line `lineIndex`, remembering the last two it
    // found: drawing asks for a cluster's start, then for its start and end, and the next
    // cluster starts where this one ended, while Qt walks the line again for each answer.
    double laidCursorX(int blockIndex, int lineIndex, int position);
    void layOutBlock(Block &block, const QTextBlock &textBlock, float &top, bool last, bool &stopped);
    int blockIndexForGlyph(int glyph) const;

    QTextDocument *m_document = nullptr;
    JXTextContainer *m_container = nullptr;
    QMetaObject::Connection m_changeConnection;
    bool m_valid = false;
    bool m_laying = false;
    std::vector<Block> m_blocks;
    std::vector<LineFragment> m_fragments;
    QString m_text;
    bool m_textValid = false;
    int m_combCells = 0;
    struct KnownX {
        int block = -1;
        int line = -1;
        int position = -1;
        double x = 0;
    };
    // laidCursorX's answers, forgotten whenever the blocks are laid out again.
    std::array<KnownX, 2> m_knownX;
    size_t m_nextKnownX = 0;
};
