#pragma once
// One run of shown text: the graphics state at the show, where the run lies, which bytes of
// which stream showed it, its text, and (once text extraction has measured it) its advance
// widths and its place in the page string. Search, selection, text correction and redaction
// work on these runs. A run is made by the run builder (KVPDFTextRunBuilder) at a show.
//
// A value like the state it extends: copies are independent, the stream is shared. `string`
// is null (not empty) when the run's font was not found. Nothing here throws: ranges outside
// the run's characters or outside the data are clamped.
#include "KVPDFGraphicsState.h"
#include "KVPDFObject.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class KVPDFFont;
class KVPDFObjectStream;

// One form on the way from a page's content to what it draws: the Do that drew it, "/Name Do"
// in the decoded data of the stream holding it (`drawnFrom`: the page's content as its runs
// name it for the first form of a path, else the form before in the path).
struct KVPDFFormPlacement {
    std::shared_ptr<KVPDFObjectStream> form;
    KVPDFRange doRange;
    std::shared_ptr<KVPDFObjectStream> drawnFrom = nullptr;
};
// The forms drawn on the way, outermost first; empty for the page's own content.
using KVPDFFormPath = std::vector<KVPDFFormPlacement>;

class KVPDFTextBlob : public KVPDFGraphicsState {
public:
    KVPDFTextBlob() = default;
    KVPDFTextBlob(QPointF location, float ascent, float descent, const KVPDFGraphicsState &state,
                  std::shared_ptr<KVPDFObjectStream> contentObject, KVPDFRange dataRange, QString string);

    QPointF location;                                 // the text rendering matrix's translation
    std::shared_ptr<KVPDFObjectStream> contentObject; // page content or a form
    // For a run of a form: the placement that drew it (the last form is contentObject). A form
    // drawn twice gives a run for each placement, alike but for this and the location.
    KVPDFFormPath placement;
    KVPDFRange dataRange;                             // the show's operand in the stream's decoded data
    QString string;
    // The font the run was decoded with (null when none was found): measuring goes by it, not
    // by the font name, which a form may use for a font of its own.
    std::shared_ptr<KVPDFFont> font;
    float ascent = 0;          // up from the location, positive
    float descent = 0;         // down from the location, negative
    float width = 0;           // 0 until measured
    std::vector<float> widths; // one per UTF-16 unit of `string` once measured, else empty
    // Empty when the characters of `string` stand left to right in its order; else, for a run
    // of right-to-left text whose `string` (and `widths`) text preparation put in reading
    // order, the index in `string` of each character from the left. Geometry walks the run by
    // glyphOnTheLeft(); ranges stay in reading order.
    std::vector<qsizetype> visualOrder;
    KVPDFRange rangeInPageString;
    // The run draws the run before it on its line again (its text, nearly at its place: a fake
    // bold): it adds no text to the page string and shares that run's characters and range.
    bool repeatsPrevious = false;
    // How far the show moved the pen beyond the run's width: the advance of glyphs the show
    // drew outside the crop box, which text preparation cut from the run's text and widths (and
    // from its location, for those before it), and, for a show that moves back and was put in
    // the order its glyphs stand, the difference of its advance from their span (negative for
    // one that ends left of where it started). Clearing the run clears the cut glyphs too, and
    // moves later text by this as well, so it keeps its place.
    float clippedAdvance = 0;

    const KVPDFGraphicsState &gstate() const { return *this; }
    float height() const { return ascent - descent; }
    double maxX() const { return location.x() + width; }

    // The page turned so that the run's text goes along x: the identity for a run whose text
    // goes along the page's x axis (either way) or slants; for one turned a quarter, the turn
    // that takes its direction to x: (x, y) to (y, -x) for text going up the page, to (-y, x)
    // for text going down. In that frame the run stands as upright text does: from its place
    // along x for its width, from its descent to its ascent across. A line's runs share it.
    QTransform lineFrame() const;
    // The run's location in its line frame.
    QPointF placeInLine() const { return lineFrame().map(location); }
    // Whether the text goes up or down the page (its direction within 1 % of the y axis).
    bool isQuarterTurned() const;
    size_t nWidths() const { return widths.size(); }
    // The index in `string` of the v-th character from the left.
    qsizetype glyphOnTheLeft(qsizetype v) const { return visualOrder.empty() || v >= qsizetype(visualOrder.size()) ? v : visualOrder[size_t(v)]; }

    // The box of the part of the run that `range` (in the page string) covers: from the
    // location moved by the widths before it, as wide as the widths it covers (0 when it
    // covers none), from the descent up to the ascent, taken in the line frame and turned back
    // onto the page. Sums in single precision. A range that starts on a unit without a width
    // of its own (a later letter of a ligature, whose glyph's advance its first letter holds)
    // starts at that glyph instead, so any letter of a ligature covers the whole glyph. For a run in reading order that is not left to
    // right, the box around the glyphs the range covers.
    QRectF rectForRangeInPageString(KVPDFRange range) const;
    // The same box in the line frame.
    QRectF rectInLineFrame(KVPDFRange range) const { return rectInLine(placeInLine(), range); }
    // Reading order: the higher run first (-1 when this one is higher), then the one further
    // left, then the one earlier in its data; 0 when all three are equal.
    int compare(const KVPDFTextBlob &other) const;
    // Content order, never 0: in one stream by data position, else by the streams' identities.
    int orderBlobs(const KVPDFTextBlob &other) const;

    struct Clearing {
        KVPDFRange range; // the bytes to blank in the stream's decoded data
        std::shared_ptr<KVPDFObjectStream> contentObject;
        // What to put in place of the range instead of blanking it: a run shown by ' or "
        // moves to the next line as well, so its record keeps the operator with an empty
        // string ("() '", "() \"", the numbers of the latter lying before the range and
        // staying), and the lines after it stay where they were.
        std::optional<QByteArray> replacement;
        KVPDFFormPath placement; // the run's
    };
    // The operand and the show operator after it, for taking the run out of its stream;
    // nothing for a run without text (a lone line feed counts as none).
    std::optional<Clearing> contentForClearing() const;
    // From `dataRange`'s start through the first ' or " or TJ/Tj after it; `dataRange` itself
    // when no show operator follows; nothing when `stringRange` is empty. `data` is only read.
    static std::optional<KVPDFRange> clearContentFrom(const QByteArray &data, KVPDFRange dataRange, KVPDFRange stringRange);

    // "KVPDFTextBlob <identity>{stream, {location, length}}: 'text' (x, y) width {location, length}".
    QString description() const;

private:
    QRectF rectInLine(QPointF location, KVPDFRange range) const;
};

namespace kvpdf::leader {
// A leader (dots, dashes or rules set out to a page number) is spaced out wider than the letters
// of a word, yet a row of one mark reads as one leader: between two of the same mark a word
// breaks only where the gap is wider than kBreakSpaceFraction of the font's space, or kBreakEm
// em when the font has no space; marks a space apart still part.
inline constexpr double kBreakSpaceFraction = 0.7;
inline constexpr double kBreakEm = 0.175;
// Whether `before` and `after`, the characters either side of a gap, are two of one leader's
// marks: the same character, a mark of punctuation that neither opens, closes nor quotes.
bool isLeaderPair(QChar before, QChar after);
} // namespace kvpdf::leader
