#pragma once
// A note: the imprint over one engine note (KVPDFAnnotationText) and its pop-up. It draws the
// note's icon and keeps the note window's state: whether the pop-up is open, the window's
// rectangle and the text typed into it. The window itself is a view the host shows over the
// pages (JXEditorHost::showNoteWindow); this class never touches a widget.
//
// The engine note is the saved truth. Reading a note writes nothing to it, with one exception:
// an icon lying partly off its page is moved fully onto it (its Rect rewritten). Drawing and
// preparing write nothing. What writes:
//   - a double click on the icon (or the close box) flips the pop-up's Open, and marks an
//     editable document edited even when the text stays;
//   - text typed into the window marks the document edited as it is typed, and becomes
//     Contents, T (the user's full name) and M (now) when the window closes or the views are
//     given up, only when it differs from Contents;
//   - every close, move or resize stores the window's rectangle in the pop-up's Rect (page
//     space); the document is marked edited when it changed;
//   - re-rendering (a move of the icon, a new note put on a page) writes the imprint's
//     dictionary, the 24 x 20 size and the location.
//
// Window geometry is in page coordinates (points, y up): the host maps it into the view. The
// window may not be sized below 80 x 60 nor dragged further than 150 points beyond the page's
// sides (JXFolivoNoteWindowRules). A pop-up rectangle read from a file that is empty, not finite
// or beyond those limits opens at the default place: centred under the icon, at the size the
// window had last (150 x 100 at first).
//
// The author is the user's full name: the password database's GECOS field up to its first
// comma, else the login name.
//
// Ownership: the engine note is shared with the engine page; the pop-up is owned by the note
// (and listed by the engine page while the note is on a page). The host is borrowed between
// prepareForDrawing/assignViews and resignViews. Threads: the main thread only.
#include "JXFolivoImprint.h"

#include <QColor>
#include <QDateTime>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

class KVPDFAnnotationPopup;
class KVPDFAnnotationText;
class KVPDFObject;

// Limits of the note window, widget-free so the rules are tested without a view.
namespace JXFolivoNoteWindowRules {
constexpr double kMinWidth = 80;
constexpr double kMinHeight = 60;
// How far beyond each side of the page the window may go.
constexpr double kPageMargin = 150;
// While animating, the window is never smaller than this either way.
constexpr double kMinAnimatedSide = 40;
// The animation lasts 0.25 s, stepped every 0.025 s.
constexpr int kAnimationStepMs = 25;
constexpr double kAnimationSeconds = 0.25;
// The size a note window starts with.
constexpr double kDefaultWidth = 150;
constexpr double kDefaultHeight = 100;

// The page's bounds widened by kPageMargin on each side.
QRectF limitsForPage(const QRectF &pageBounds);
// A resize of `start` (y up: the bottom edge follows the pointer, the top stays) by the pointer's
// move `delta`: height at least kMinHeight, width at least kMinWidth, the right edge no further
// than the limits' right, the bottom no lower than their bottom.
QRectF resized(const QRectF &start, QPointF delta, const QRectF &limits);
// A move of `start` by `delta`, kept inside `limits` (right and top first, then left and bottom).
QRectF moved(const QRectF &start, QPointF delta, const QRectF &limits);
// Whether a rectangle read from a file may be opened as it is: finite, of positive size and
// inside `limits`.
bool usable(const QRectF &rect, const QRectF &limits);
// The frame at progress t (0..1) from `start` to `end`, each side at least kMinAnimatedSide.
QRectF animationFrame(const QRectF &start, const QRectF &end, double t);
// The close box (16 x 16 at 6 from the left, 16 below the top) and the resize corner (16 x 16,
// 26 from the right, 10 from the bottom) of a window of `size`, in window points with y down.
QRectF closeBox(QSizeF size);
QRectF resizeCorner(QSizeF size);
} // namespace JXFolivoNoteWindowRules

class JXFolivoAnnotationText : public JXFolivoImprint {
public:
    JXFolivoAnnotationText();
    ~JXFolivoAnnotationText() override;

    // The Rect every note is written with once placed or edited. A new note is made at this
    // size too, so the box it is given is the box a save writes, not one that grows on saving.
    static constexpr QSizeF kNoteSize{24, 20};
    // A new note holding `text` with its icon (kNoteSize, yellow) at the page's origin and a
    // closed pop-up of zero size; subject "Note", the user's full name, dated now. Not on the
    // page yet: inserting it puts the pop-up on the engine page too.
    static std::shared_ptr<JXFolivoAnnotationText> imprintWithString(const QString &text, JXFolivoPage *page);
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    QString className() const override { return QStringLiteral("JXFolivoAnnotationText"); }
    std::shared_ptr<KVPDFAnnotationText> annotationText() const;
    std::shared_ptr<KVPDFAnnotationPopup> popup() const;
    static QString userFullName();

    // ---- Properties ------------------------------------------------------------------------------
    QColor fillColor() const { return m_fillColor; }
    // Recolours the note's icons (unless being initialised) and re-renders.
    void setFillColor(const QColor &color);
    QStringList fillColorFromScript() const { return scriptComponentsOfColor(m_fillColor); }
    void setFillColorFromScript(const QStringList &components);
    bool canResize() const override { return false; }
    // A note is its icon: a size set from outside (a script's width) is not taken, since every
    // save writes the note at kNoteSize.
    void setWidth(float) override {}
    void setHeight(float) override {}
    bool readOnly() const override;
    // Typing is allowed when the note is not read-only and the document may change annotations.
    bool editable() const;
    QString searchStringRep() const override { return contentsFromScript(); }
    // The open window's text, else the note's contents.
    QString contentsFromScript() const;
    void setContentsFromScript(const QString &text);
    // Takes the `length` characters at `location` of searchStringRep() out of the note for
    // good: out of Contents (and the open window's text), and the copies a save would still
    // carry, RC (the rich text, which readers then rebuild from Contents) and the pop-up's own
    // Contents, go. One undo step (in the caller's group) gives all of them back as they were.
    // False, nothing changed, when the range is not inside the text or the note is gone.
    bool redactCharacters(int location, int length);

    // ---- The note window ------------------------------------------------------------------------
    bool isOpen() const;
    bool windowShown() const { return m_windowShown; }
    // The window's rectangle (page coordinates) while shown, else where it would open.
    QRectF windowFrame() const { return m_windowShown ? m_windowFrame : targetFrame(); }
    QString windowText() const { return m_windowShown ? m_windowText : contentsFromScript(); }
    // Where an opening window goes: the pop-up's rectangle in page coordinates when usable, else
    // centred under the icon at the kept size.
    QRectF targetFrame() const;
    // The page's bounds widened by 150 on each side.
    QRectF windowLimits() const;
    // With a page point (a click): flips Open, marks an editable document edited and opens the
    // window animated or closes it. Without: shows the window when the pop-up is open.
    void assignViews(JXEditorHost *host, const QPointF *pagePoint, int clickCount, size_t pageNo) override;
    // Opens without animation (a note saved open appears open).
    void prepareForDrawing(JXEditorHost *host, size_t pageNo) override;
    void forceOpen(JXEditorHost *host, size_t pageNo);
    // The window's text changed (QTextEdit::textChanged): an editable document is marked edited
    // when the text differs from the contents.
    void noteTextEdited(const QString &text);
    // The window was moved or sized (page coordinates); stores the pop-up's Rect.
    void windowFrameChanged(const QRectF &frame);
    // The close box: commits the text and the rectangle, clears Open, and marks edited.
    void windowWillClose();
    // Contents, T and M from the window's text when it differs from Contents; true when it did.
    bool commitTextChange();
    bool savePopUpRectChanged();
    // With a host: commits (marking edited when changed) and keeps the window; null: tears the
    // window down.
    void resignViews(JXEditorHost *host) override;

    // The host's views are going (the document view is destroyed): the note forgets it without
    // asking it anything, and counts its window as closed (Open stays as it is).
    void hostWentAway(const JXEditorHost *host);

    // ---- Mouse on the icon ----------------------------------------------------------------------
    void mouseDown(JXEditorHost *host, QPointF pagePoint, int clickCount) override;
    void mouseDragged(JXEditorHost *host, QPointF pagePoint) override;
    void mouseUp(JXEditorHost *host, QPointF pagePoint, int clickCount) override;
    // The open icon shows while a double-click press is held inside the icon.
    bool showsOpenIcon() const { return m_mouseDown && m_mouseInside; }

    // ---- Page life and drawing ------------------------------------------------------------------
    void postAddTo(JXFolivoPage *page) override;
    void preRemoveFrom(JXFolivoPage *page) override;
    void rerenderInRect(const QRectF &rect) override;
    void rerender() override { rerenderInRect(bounds()); }
    void draw(QPainter &painter) override;
    // On the screen as draw; on paper only while the document prints notes: the closed icon
    // with the note's number on its page (JXFolivoPage::noteNumber) in it, which the printed
    // notes table below the page repeats beside the note's text.
    void drawIn(QPainter &painter) override;
    std::shared_ptr<JXFolivoImprint> copy() const override;
    QVariantMap saveDictionary() const;

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;
    bool keepsStoredRendering() const override { return true; }

private:
    void markEdited();
    bool mayModify() const;
    // What a redaction changes, to be put back by its undo (and taken again by the redo).
    struct StoredText {
        QString contents, title;
        QDateTime modified;
        std::shared_ptr<KVPDFObject> richContents, popupContents;
    };
    StoredText storedText() const;
    // Puts `text` in place, registering the undo that puts back what was there.
    void setStoredText(const StoredText &text);
    void openWindow(JXEditorHost *host, size_t pageNo, bool animated);
    void closeWindow(bool animated, bool changed);
    // Where the icon shows: the bounds; for a note shown with the standard icon of its Name (no
    // stored look, or a Rect without area) the icon's fixed square at the bounds' upper-left
    // corner, as readers put it.
    QRectF iconBounds() const;

    JXEditorHost *m_host = nullptr;
    size_t m_pageNo = 0;
    bool m_windowShown = false;
    QRectF m_windowFrame;
    // The size the window keeps across closing and opening.
    QSizeF m_windowSize{JXFolivoNoteWindowRules::kDefaultWidth, JXFolivoNoteWindowRules::kDefaultHeight};
    QString m_windowText;
    bool m_resigning = false;
    bool m_mouseDown = false;
    bool m_mouseInside = false;
    std::optional<QRectF> m_lastPopupRect;
    QColor m_fillColor;
};
