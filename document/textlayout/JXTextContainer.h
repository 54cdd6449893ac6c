#pragma once
// The text container of a text view on baselines. It is no rectangle: for each line the layout
// manager proposes, it asks its client (the text view) how wide that line may be, the length of
// the line's baseline path, and answers a line fragment of that width.
//
// A line's baseline depends on the lines above and its width on its path, so layout can swing
// between two answers for the same line. The container keeps the last six fragments it answered
// (a ring of y, height, width) and, when all six share one y with at most two heights while the
// widths alternate, answers the smallest width of ring slots 0, 2 and 4 instead. A fresh ring
// holds (k, k, k) in slot k, so it never looks repetitive; each new layout pass (the layout
// dropped) starts with one.
//
// Nesting: a request made while answering another (depth above 2) bypasses the ring and asks
// the client directly. A line past the client's formatting height + 10,000,000 answers the zero
// rectangle, as does one without height: the layout manager ends the text there.
//
// Ownership: the client and the layout manager are borrowed and must outlive the container (or
// be cleared). Threads: the thread of its layout manager.
#include <QRectF>
#include <QString>

#include <array>

class JXLayoutManager;

// What the container asks of its text view.
class JXTextContainerClient {
public:
    virtual ~JXTextContainerClient() = default;
    // The height the text may fill; lines below it are not laid out.
    virtual double formatHeight() = 0;
    // The width of the line whose top is at `y`, `height` high.
    virtual float lineWidthForLineAtY(float y, float height) = 0;
    // The width and, in `height`, the line height of the line path stored nearest `y`.
    virtual float storedLineWidthForLineAtY(double y, double *height) = 0;
};

struct JXGlyphRange {
    int location = 0;
    int length = 0;
    int end() const { return location + length; }
    bool operator==(const JXGlyphRange &) const = default;
};

class JXTextContainer {
public:
    struct HistoryEntry {
        float y = 0;
        float height = 0;
        float width = 0;
    };
    using History = std::array<HistoryEntry, 6>;

    JXTextContainer();

    void setClient(JXTextContainerClient *client) { m_client = client; }
    JXTextContainerClient *client() const { return m_client; }
    void setLayoutManager(JXLayoutManager *layoutManager) { m_layoutManager = layoutManager; }
    JXLayoutManager *layoutManager() const { return m_layoutManager; }

    // The container's own size: the width answers lines whose path is narrower than 0.5, the
    // height ends the text (the platform rule below).
    QSizeF containerSize() const { return m_size; }
    void setContainerSize(QSizeF size) { m_size = size; }
    bool isSimpleRectangularTextContainer() const { return false; }

    // The line fragment for a proposed line rectangle; the zero rectangle when no line fits.
    QRectF lineFragmentRectForProposedRect(const QRectF &proposed);

    void saveHistory();
    void restoreHistory();
    // All six ring entries share the y of slot `slot` and take at most two heights.
    bool repeatingHistory(int slot) const;
    const History &history() const { return m_history; }
    int historyIndex() const { return m_historyIndex; }

    // How many glyphs fit: the layout up to the first line without width or below the
    // formatting height. Lays out the text when needed; the ring is left as it was.
    int findEnd();
    // (0, findEnd()). Outermost requests made while doEnd is on mark it for recomputing, which
    // happens when it is next read, once the layout pass is over.
    JXGlyphRange drawnRange();
    // Off around passes that would otherwise recompute the drawn range on every line.
    void doEnd(bool on) { m_doEnd = on; }
    bool doesEnd() const { return m_doEnd; }
    // Called by the layout manager when its layout is dropped. The ring starts fresh: a line
    // swings within one layout pass, and the answers of an earlier pass (the same line of a
    // shorter text, laid narrower) are no swing to damp.
    void layoutInvalidated();

    // One line per ring entry: "y height width".
    QString description() const;

private:
    void resetHistory();
    // The base text container's own answer: the proposed rectangle within the container's size.
    QRectF platformRect(const QRectF &proposed) const;

    JXTextContainerClient *m_client = nullptr;
    JXLayoutManager *m_layoutManager = nullptr;
    QSizeF m_size{0, 1.0e30};
    int m_guard = 0;
    JXGlyphRange m_drawnRange;
    bool m_drawnRangeValid = false;
    History m_history{};
    int m_historyIndex = 0;
    bool m_doEnd = true;
    History m_pushHistory{};
    int m_pushHistoryIndex = 0;
    int m_historyStackIndex = 0;
};
