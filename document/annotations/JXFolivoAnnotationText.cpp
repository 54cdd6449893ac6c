/*
 * Shows a text note as an icon on the page with a floating window, and keeps the engine's note and
 * pop-up in step with both. Typed text lives in m_windowText until commitTextChange writes it to
 * the record; savePopUpRectChanged does the same for the window's frame. Both must run before
 * closeWindow, which clears m_windowShown. The pop-up's open flag is what the file keeps, and
 * assignViews and prepareForDrawing make the window follow it. setStoredText is the undoable way
 * to replace the text. The geometry rules come first.
 */
#include "JXFolivoAnnotationText.h"

#include "JXEditorHost.h"
#include "JXFolivoAnnotationSpace.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "KVColor.h"
#include "KVNotificationCenter.h"
#include "KVPDFAnnotationText.h"
#include "KVPDFObject.h"
#include "KVPDFPage.h"
#include "KVUndoManager.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QFont>
#include <QPainter>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace rules = JXFolivoNoteWindowRules;

// ---- Window rules ----------------------------------------------------------------------------------

QRectF rules::limitsForPage(const QRectF &pageBounds)
{
    // The limits are wider than the page, so a window may hang over its edge by kPageMargin on
    // each side.
    return pageBounds.adjusted(-kPageMargin, -kPageMargin, kPageMargin, kPageMargin);
}

QRectF rules::resized(const QRectF &start, QPointF delta, const QRectF &limits)
{
    // y up: the top edge stays where it is; the bottom follows the pointer.
    const double top = start.bottom();
    // A downward drag has a negative y, so it adds height: 100 with a delta of -20 gives 120.
    double height = std::max(kMinHeight, start.height() - delta.y());
    double width = std::max(kMinWidth, start.width() + delta.x());
    // The minimum is applied last, so it wins over the limits: a window starting less than
    // kMinWidth from the right limit still gets kMinWidth.
    if (start.left() + width > limits.right())
        width = std::max(kMinWidth, limits.right() - start.left());
    if (top - height < limits.top())
        height = std::max(kMinHeight, top - limits.top());
    return QRectF(start.left(), top - height, width, height);
}

QRectF rules::moved(const QRectF &start, QPointF delta, const QRectF &limits)
{
    QRectF frame = start.translated(delta);
    // The order settles what happens to a frame larger than the limits, as the later tests win.
    // With limits from 0 to 100, a frame 120 wide is first moved to -20 by its right edge, then to
    // 0 by its left.
    if (frame.right() > limits.right())
        frame.moveRight(limits.right());
    if (frame.bottom() > limits.bottom())
        frame.moveBottom(limits.bottom());
    if (frame.left() < limits.left())
        frame.moveLeft(limits.left());
    if (frame.top() < limits.top())
        frame.moveTop(limits.top());
    return frame;
}

bool rules::usable(const QRectF &rect, const QRectF &limits)
{
    const bool finite =
        std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) && std::isfinite(rect.height());
    // The whole rectangle must lie within the limits; one that merely overlaps them is refused.
    // Touching the edge is allowed.
    return finite && rect.width() > 0 && rect.height() > 0 && limits.contains(rect);
}

QRectF rules::animationFrame(const QRectF &start, const QRectF &end, double t)
{
    // A time outside 0 to 1 holds the first or last frame instead of running past it.
    t = std::clamp(t, 0.0, 1.0);
    auto blend = [t](double a, double b) { return a + (b - a) * t; };
    // The sides are kept at kMinAnimatedSide or more, so a start or end without area still gives a
    // frame that can be shown.
    return QRectF(blend(start.x(), end.x()), blend(start.y(), end.y()),
                  std::max(kMinAnimatedSide, blend(start.width(), end.width())),
                  std::max(kMinAnimatedSide, blend(start.height(), end.height())));
}

QRectF rules::closeBox(QSizeF size)
{
    Q_UNUSED(size);
    // Fixed at the top left in the window's y-down coordinates, whatever its size.
    return QRectF(6, 0, 16, 16);
}

// In a window of 200 by 150 the square runs from x 174 to 190 and from y 124 to 140.
QRectF rules::resizeCorner(QSizeF size)
{
    // y down here: 10 from the bottom means the square's bottom edge 10 above the window's.
    return QRectF(size.width() - 26, size.height() - 10 - 16, 16, 16);
}

// ---- Helpers ---------------------------------------------------------------------------------------

namespace {

bool paintsOnScreen(const QPainter &painter)
{
    const QPaintDevice *device = painter.device();
    const QPaintEngine *engine = painter.paintEngine();
    // A printer device or a PDF engine counts as paper. Everything else counts as the screen,
    // including an image or a painter without a device.
    return !(device && device->devType() == QInternal::Printer) && !(engine && engine->type() == QPaintEngine::Pdf);
}

} // namespace

// ---- Making and wrapping -------------------------------------------------------------------------

JXFolivoAnnotationText::JXFolivoAnnotationText() = default;
JXFolivoAnnotationText::~JXFolivoAnnotationText() = default;

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationText::newInstance() const
{
    return std::make_shared<JXFolivoAnnotationText>();
}

QString JXFolivoAnnotationText::userFullName()
{
    // The entry lives in storage that the C library may reuse, so its strings are copied into
    // QStrings here and the pointer is not kept.
    const struct passwd *entry = getpwuid(getuid());
    if (!entry)
        return QString();
    QString gecos = QString::fromLocal8Bit(entry->pw_gecos ? entry->pw_gecos : "");
    // The full name is the part before the first comma: "Full Name,Room 4" gives "Full Name". If
    // that part is blank, the login name is used.
    gecos = gecos.section(QLatin1Char(','), 0, 0).trimmed();
    if (!gecos.isEmpty())
        return gecos;
    return QString::fromLocal8Bit(entry->pw_name ? entry->pw_name : "");
}

std::shared_ptr<JXFolivoAnnotationText> JXFolivoAnnotationText::imprintWithString(const QString &text, JXFolivoPage *page)
{
    KVPDFPage *engine = page ? page->pdfPage().get() : nullptr;
    const QPointF origin = computeOriginOffsetWithPage(page, QPointF(0, 0));
    std::shared_ptr<KVPDFAnnotationPopup> popup;
    // The platform's yellow, not the pale one of notes read without a colour.
    auto note = KVPDFAnnotationText::annotationWithContents(text, QRectF(origin, QSizeF(0, 0)), QString(), engine,
                                                            QRectF(origin, kNoteSize), KVColor::rgb(1, 1, 0), &popup);
    note->setSubject(QStringLiteral("Note"));
    note->setContents(text);
    note->setTitle(userFullName());
    note->setModified(QDateTime::currentDateTime());
    note->setDictionary({{QStringLiteral("annotationText"), QStringLiteral("annotationText")}});
    auto imprint = std::make_shared<JXFolivoAnnotationText>();
    // A new note is wrapped the same way as one read from a file, so it too is moved onto the page
    // and gets the standard icon's square as its box.
    imprint->initWith(note, page);
    return imprint;
}

namespace {

// The standard icon's fixed square at the upper-left corner of `box`, as readers put it. Page
// coordinates run upwards: the box's upper edge is its larger y.
QRectF standardIconSquare(const QRectF &box)
{
    constexpr double side = KVPDFAnnotationText::kStandardIconSide;
    // The square hangs from the box's upper edge: for a box from y 700 to 730 it ends at 730 and
    // starts one side below. A box without height gets a square below its own y.
    return QRectF(box.left(), box.top() + box.height() - side, side, side);
}

} // namespace

void JXFolivoAnnotationText::initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    auto note = std::dynamic_pointer_cast<KVPDFAnnotationText>(record);
    if (!note) {
        JXFolivoImprint::initWith(record, page);
        return;
    }
    // An icon partly off its page is moved fully onto it: the one change reading makes.
    if (page && page->pdfPage()) {
        // The engine page's own space, unturned: the media box cut to the crop box.
        QRectF box = page->pdfPage()->mediaBox();
        if (const std::optional<QRectF> crop = page->pdfPage()->cropBox())
            box = box.intersected(*crop);
        // What shows is kept on the page: for the standard icon its square, not a Rect that may
        // have no area; the Rect moves with it.
        const QRectF rect = note->rect();
        const QRectF icon = note->showsStandardIcon() ? standardIconSquare(rect) : rect;
        // A crop box that misses the media box leaves an empty area, and then the note stays where
        // it is. So does one whose position is not finite.
        if (!box.isEmpty() && std::isfinite(icon.x()) && std::isfinite(icon.y())) {
            // On a page from 0 to 600, an icon 20 wide at x 590 goes to 580, and one at -5 goes to
            // 0. An icon wider than the page ends up aligned with its right edge.
            const double x = std::min(box.right() - icon.width(), std::max(box.left(), icon.x()));
            const double y = std::min(box.bottom() - icon.height(), std::max(box.top(), icon.y()));
            // The Rect is shifted by as much as the icon moved, not set to the icon's corner,
            // because the two may differ. Nothing is written when the icon already fits.
            if (QPointF(x, y) != icon.topLeft())
                note->setLocation(rect.topLeft() + (QPointF(x, y) - icon.topLeft()));
        }
    }
    adoptRecordUntouched(record, page);
    // A note shown with the standard icon is the icon's square wherever its Rect differs (one
    // without area would be neither drawn nor found); the record keeps its Rect until an edit.
    if (const QRectF icon = iconBounds(); icon != bounds()) {
        // Inside this bracket rerenderInRect returns at once, so adopting the square changes the
        // imprint's box but not the record.
        stillBeingInitialized();
        setRectControlPointsOrigin(icon.topLeft(), icon.bottomRight(), 0);
        endInitialization();
    }
    // Assigned directly, since setFillColor would write the colour back into the record and
    // re-render.
    m_fillColor = note->fillColor().toQColor();
}

std::shared_ptr<KVPDFAnnotationText> JXFolivoAnnotationText::annotationText() const
{
    return std::dynamic_pointer_cast<KVPDFAnnotationText>(pdfImprint());
}

std::shared_ptr<KVPDFAnnotationPopup> JXFolivoAnnotationText::popup() const
{
    auto note = annotationText();
    return note ? note->popup() : nullptr;
}

// ---- Properties ------------------------------------------------------------------------------------

void JXFolivoAnnotationText::setFillColor(const QColor &color)
{
    m_fillColor = color;
    if (beingInitialized())
        return;
    if (auto note = annotationText())
        note->setFillColor(KVColor(color));
    rerender();
    if (m_host)
        m_host->imprintNeedsDisplay(*this);
}

void JXFolivoAnnotationText::setFillColorFromScript(const QStringList &components)
{
    const QColor color = colorFromScriptComponents(components);
    // Components that make no valid colour leave the present one in place.
    if (color.isValid())
        setFillColor(color);
}

bool JXFolivoAnnotationText::readOnly() const
{
    auto note = annotationText();
    return note && note->readOnly();
}

bool JXFolivoAnnotationText::mayModify() const
{
    // False for a note on no page or on a page without a document, so such a note is not editable
    // either.
    return page() && page()->document() && page()->document()->canModifyAnnotations();
}

bool JXFolivoAnnotationText::editable() const { return !readOnly() && mayModify(); }

void JXFolivoAnnotationText::markEdited()
{
    if (page() && page()->document())
        page()->document()->updateChangeCount(JXDocumentChange::Done);
}

QString JXFolivoAnnotationText::contentsFromScript() const
{
    // While the window is up its text may be ahead of the record, so scripts get what the user
    // sees.
    if (m_windowShown)
        return m_windowText;
    auto note = annotationText();
    return note ? note->contents() : QString();
}

void JXFolivoAnnotationText::setContentsFromScript(const QString &text)
{
    auto note = annotationText();
    if (!note)
        return;
    if (m_windowShown) {
        // The window's copy has to change first, because commitTextChange takes the text from
        // there and would otherwise keep the old one.
        m_windowText = text;
        if (m_host)
            m_host->showNoteWindow(std::static_pointer_cast<JXFolivoAnnotationText>(shared_from_this()), m_pageNo, m_windowFrame,
                                   std::nullopt);
        commitTextChange();
    } else {
        note->setContents(text);
        note->setTitle(userFullName());
        note->setModified(QDateTime::currentDateTime());
    }
    markEdited();
}

// The snapshot setStoredText hands to undo. It covers the rich text and the pop-up's own text, so
// an undo restores them along with the plain contents.
JXFolivoAnnotationText::StoredText JXFolivoAnnotationText::storedText() const
{
    StoredText text;
    if (auto note = annotationText()) {
        text.contents = note->contents();
        text.title = note->title();
        text.modified = note->modified();
        text.richContents = note->richContents();
    }
    if (auto open = popup())
        text.popupContents = open->ownContents();
    return text;
}

void JXFolivoAnnotationText::setStoredText(const StoredText &text)
{
    auto note = annotationText();
    if (!note)
        return;
    JXFolivoDocument *document = page() ? page()->document() : nullptr;
    if (document) {
        const std::weak_ptr<JXFolivoImprint> self = weak_from_this();
        // The old text is captured now, before the writes below. Undo calls setStoredText again,
        // which registers the opposite step and so provides redo. The weak pointer keeps the undo
        // stack from owning the note; if the note is gone, the step does nothing.
        document->undoManager().registerUndo(this, [self, before = storedText()] {
            if (auto back = std::dynamic_pointer_cast<JXFolivoAnnotationText>(self.lock()))
                back->setStoredText(before);
        });
    }
    note->setContents(text.contents);
    note->setTitle(text.title);
    note->setModified(text.modified);
    note->setRichContents(text.richContents);
    if (auto open = popup())
        open->setOwnContents(text.popupContents);
    if (m_windowShown) {
        // The open window's copy must follow, or the next commitTextChange would write the
        // previous text back over this one.
        m_windowText = text.contents;
        if (m_host)
            m_host->showNoteWindow(std::static_pointer_cast<JXFolivoAnnotationText>(shared_from_this()), m_pageNo, m_windowFrame,
                                   std::nullopt);
    }
    if (document) {
        // An undo takes back a change and is counted as Undone; a redo and a first edit both count
        // as Done.
        document->updateChangeCount(document->undoManager().isUndoing() ? JXDocumentChange::Undone : JXDocumentChange::Done);
        // The search and the notes list read the text again, on undo as on redo.
        KVNotificationCenter::defaultCenter().post(JXFolivoTextImprint::textWasEditedNotification(), document,
                                                   {{QStringLiteral("page"), QVariant::fromValue(page())}});
    }
}

bool JXFolivoAnnotationText::redactCharacters(int location, int length)
{
    const QString before = contentsFromScript();
    // The length is subtracted from the size rather than added to the location, so a huge length
    // cannot overflow. In ten characters, location 6 with length 4 passes and location 7 is
    // refused.
    if (!annotationText() || location < 0 || length <= 0 || location > before.size() - length)
        return false;
    // Text typed into the window and not yet kept is kept first, so the undo gives it back.
    commitTextChange();
    StoredText after = storedText();
    // The location still fits: the text checked above is the window's when it is shown, and
    // commitTextChange has just made the record equal to it.
    after.contents = QString(before).remove(location, length);
    after.title = userFullName();
    after.modified = QDateTime::currentDateTime();
    // The rich text and the pop-up's own text are dropped because each could still hold the
    // removed characters.
    after.richContents = nullptr;
    after.popupContents = nullptr;
    setStoredText(after);
    return true;
}

// ---- The note window -------------------------------------------------------------------------------

bool JXFolivoAnnotationText::isOpen() const
{
    auto open = popup();
    return open && open->isOpen();
}

QRectF JXFolivoAnnotationText::windowLimits() const { return rules::limitsForPage(page() ? page()->bounds() : QRectF()); }

QRectF JXFolivoAnnotationText::targetFrame() const
{
    if (auto open = popup()) {
        // A note's window shows upright whatever the page's turn.
        const QRectF stored = JXFolivoAnnotationSpace::shownRect(page(), annotationTurn(), open->rect(), true);
        // A rectangle from the file is taken only when it can be shown: one not finite, empty
        // or far off the page opens at the default place instead.
        if (rules::usable(stored, windowLimits()))
            return stored;
    }
    const QRectF icon = iconBounds();
    // The default place is centred under the icon, whose lower edge is top() here. With the icon's
    // centre at x 300 and its lower edge at y 500, a window of 200 by 100 starts at (200, 400).
    return QRectF(icon.center().x() - m_windowSize.width() / 2, icon.top() - m_windowSize.height(), m_windowSize.width(),
                  m_windowSize.height());
}

void JXFolivoAnnotationText::openWindow(JXEditorHost *host, size_t pageNo, bool animated)
{
    m_host = host;
    m_pageNo = pageNo;
    // The frame, text and shown flag are all set before the host is called, so a call back from it
    // finds them ready. The pop-up's open flag is left alone; callers deal with that.
    m_windowFrame = targetFrame();
    m_windowText = annotationText() ? annotationText()->contents() : QString();
    m_windowShown = true;
    if (host)
        host->showNoteWindow(std::static_pointer_cast<JXFolivoAnnotationText>(shared_from_this()), pageNo, m_windowFrame,
                             animated ? std::optional<QRectF>(iconBounds()) : std::nullopt);
}

void JXFolivoAnnotationText::closeWindow(bool animated, bool changed)
{
    if (m_windowShown) {
        // Remembered for the next opening at the default place, when the pop-up has no usable
        // rectangle.
        m_windowSize = m_windowFrame.size();
        // Cleared before the host hides the window, so a windowWillClose or windowFrameChanged
        // coming back from it returns at its first test.
        m_windowShown = false;
        if (m_host)
            m_host->hideNoteWindow(this, animated ? std::optional<QRectF>(iconBounds()) : std::nullopt);
    }
    // While the views are being taken away the pop-up stays marked open, so prepareForDrawing can
    // bring the window back later.
    if (!m_resigning)
        if (auto open = popup(); open && open->isOpen()) {
            open->setOpen(false);
            changed = true;
        }
    if (JXFolivoPage *p = page()) {
        const QRectF b = bounds();
        // The same box is passed as old and new: nothing moved, but the icon's look may depend on
        // whether the note is open.
        p->pageChanged(this, &b, &b);
    }
    if (changed && mayModify())
        markEdited();
}

void JXFolivoAnnotationText::assignViews(JXEditorHost *host, const QPointF *pagePoint, int /*clickCount*/, size_t pageNo)
{
    if (host) {
        m_host = host;
        m_pageNo = pageNo;
    }
    // A point means the user clicked the icon, which flips the open flag. Without one the flag is
    // kept, and the code below just brings the window into line with it.
    if (pagePoint) {
        auto open = popup();
        if (open) {
            open->setOpen(!open->isOpen());
            if (mayModify())
                markEdited();
        } else if (!m_windowShown) {
            // A note read without a pop-up still shows its text; nothing is added to the file.
            openWindow(m_host, m_pageNo, true);
            return;
        }
    }
    if (isOpen()) {
        if (!m_windowShown)
            openWindow(m_host, m_pageNo, pagePoint != nullptr);
        return;
    }
    if (m_windowShown) {
        // Closed by a double click on the icon: what was typed and where the window stood are
        // kept as the close box keeps them.
        const bool text = commitTextChange();
        const bool rect = savePopUpRectChanged();
        closeWindow(pagePoint != nullptr, text || rect);
    }
}

void JXFolivoAnnotationText::prepareForDrawing(JXEditorHost *host, size_t pageNo)
{
    if (!host)
        return;
    m_host = host;
    m_pageNo = pageNo;
    // A note whose pop-up is marked open gets its window when its page is drawn. The second test
    // keeps further drawing from opening it again and resetting the typed text.
    if (isOpen() && !m_windowShown)
        openWindow(host, pageNo, false);
}

void JXFolivoAnnotationText::forceOpen(JXEditorHost *host, size_t pageNo)
{
    // A window already up is shown again with its present frame, without going through openWindow,
    // which would reload the text from the record and lose what was typed.
    if (m_windowShown) {
        if (host)
            host->showNoteWindow(std::static_pointer_cast<JXFolivoAnnotationText>(shared_from_this()), pageNo, m_windowFrame,
                                 std::nullopt);
        return;
    }
    if (auto open = popup())
        open->setOpen(true);
    openWindow(host, pageNo, false);
}

void JXFolivoAnnotationText::noteTextEdited(const QString &text)
{
    m_windowText = text;
    auto note = annotationText();
    JXFolivoDocument *document = page() ? page()->document() : nullptr;
    if (!document)
        return;
    // The record is not written here, but the document already counts as changed once the typed
    // text differs from it.
    if (note && text != note->contents())
        markEdited();
    KVNotificationCenter::defaultCenter().post(JXFolivoTextImprint::textWasEditedNotification(), document, {});
}

bool JXFolivoAnnotationText::commitTextChange()
{
    auto note = annotationText();
    // Without a window m_windowText may be left over from an earlier one, so it must not be
    // written. The answer tells callers whether the record changed; counting the edit is up to
    // them.
    if (!m_windowShown || !note || note->contents() == m_windowText)
        return false;
    note->setContents(m_windowText);
    note->setTitle(userFullName());
    note->setModified(QDateTime::currentDateTime());
    return true;
}

bool JXFolivoAnnotationText::savePopUpRectChanged()
{
    auto open = popup();
    // isValid() refuses a frame without a positive width and height, so the pop-up keeps its
    // rectangle.
    if (!open || !m_windowFrame.isValid())
        return false;
    // An unturned page needs only the origin shifted. On a turned one fileRect undoes the mapping
    // targetFrame applied, keeping the window upright.
    const QRectF stored = annotationTurn() == 0
                              ? QRectF(computeOriginOffsetWith(m_windowFrame.topLeft()), m_windowFrame.size())
                              : JXFolivoAnnotationSpace::fileRect(page(), annotationTurn(), m_windowFrame, true);
    // QRectF compares with a small tolerance, so rounding on the way back from page coordinates
    // does not count as a change.
    if (stored == open->rect())
        return false;
    open->setLocation(stored.topLeft());
    open->setSize(stored.size());
    return true;
}

void JXFolivoAnnotationText::windowFrameChanged(const QRectF &frame)
{
    if (!m_windowShown)
        return;
    m_windowFrame = frame;
    m_windowSize = frame.size();
    if (savePopUpRectChanged() && mayModify())
        markEdited();
}

void JXFolivoAnnotationText::windowWillClose()
{
    if (!m_windowShown)
        return;
    // Both are stored whatever the other answers.
    const bool text = commitTextChange();
    const bool rect = savePopUpRectChanged();
    // During a resign the window goes without animation, and closeWindow leaves the pop-up marked
    // open.
    closeWindow(!m_resigning, text || rect);
}

void JXFolivoAnnotationText::resignViews(JXEditorHost *host)
{
    // Set before the host is asked to remove the window, so a windowWillClose it sends back is
    // taken as a resign and not as the user closing the note.
    m_resigning = true;
    if (m_windowShown && commitTextChange())
        markEdited();
    // With a host given, just the typed text is kept and the window stays up. No host means the
    // views are going, so the window is removed and the pointer forgotten.
    if (!host) {
        if (m_host)
            m_host->removeNoteWindow(this);
        if (m_windowShown)
            m_windowSize = m_windowFrame.size();
        m_windowShown = false;
        m_host = nullptr;
    }
    m_resigning = false;
}

void JXFolivoAnnotationText::hostWentAway(const JXEditorHost *host)
{
    // Another host's end is ignored. The one remembered here is not called any more, and dropping
    // the plain pointer keeps later code from using it.
    if (!host || m_host != host)
        return;
    if (m_windowShown)
        m_windowSize = m_windowFrame.size();
    m_windowShown = false;
    m_host = nullptr;
}

// ---- Mouse on the icon -----------------------------------------------------------------------------

void JXFolivoAnnotationText::mouseDown(JXEditorHost *host, QPointF, int clickCount)
{
    // Just the press of a double click arms the icon; after a single click mouseDragged returns at
    // once and mouseUp opens nothing.
    m_mouseDown = clickCount == 2;
    m_mouseInside = true;
    if (host)
        host->imprintNeedsDisplay(*this);
}

void JXFolivoAnnotationText::mouseDragged(JXEditorHost *host, QPointF pagePoint)
{
    if (!m_mouseDown)
        return;
    const bool inside = boundsPath().contains(pagePoint) || bounds().contains(pagePoint);
    if (inside != m_mouseInside) {
        m_mouseInside = inside;
        if (host)
            host->imprintNeedsDisplay(*this);
    }
}

void JXFolivoAnnotationText::mouseUp(JXEditorHost *host, QPointF pagePoint, int clickCount)
{
    // Takes the release point into account, so letting go outside the icon cancels the double
    // click.
    mouseDragged(host, pagePoint);
    const bool open = m_mouseDown && m_mouseInside && clickCount == 2;
    m_mouseDown = false;
    m_mouseInside = false;
    if (host)
        host->imprintNeedsDisplay(*this);
    if (!open)
        return;
    size_t pageNo = m_pageNo;
    // The page's index is looked up afresh, since m_pageNo may date from before pages were moved.
    // It stays as the fallback when the page is not found.
    if (page() && page()->document())
        if (const long index = page()->document()->indexOfPage(page()); index >= 0)
            pageNo = size_t(index);
    assignViews(host, &pagePoint, clickCount, pageNo);
}

// ---- Page life and drawing -------------------------------------------------------------------------

void JXFolivoAnnotationText::postAddTo(JXFolivoPage *page)
{
    auto note = annotationText();
    KVPDFPage *engine = page ? page->pdfPage().get() : nullptr;
    if (!note || !engine)
        return;
    std::shared_ptr<KVPDFAnnotationPopup> open = note->popup();
    if (!open) {
        // Put back after a removal: the pop-up returns where it was.
        const QRectF rect = m_lastPopupRect.value_or(QRectF(note->rect().topLeft(), QSizeF(0, 0)));
        open = KVPDFAnnotationText::createDefaultPopup(note, rect, engine);
    }
    const auto &listed = engine->imprints();
    // The pop-up may already be listed on the engine page, and adding it again would list it
    // twice.
    if (std::find(listed.begin(), listed.end(), open) == listed.end())
        engine->addImprint(open);
}

void JXFolivoAnnotationText::preRemoveFrom(JXFolivoPage *page)
{
    // Comes first so the typed text reaches the record and the window is gone before the pop-up is
    // detached.
    resignViews(nullptr);
    auto note = annotationText();
    if (!note || !note->popup())
        return;
    std::shared_ptr<KVPDFAnnotationPopup> open = note->popup();
    // Kept for postAddTo, which gives a pop-up made after an undo or a move this rectangle.
    m_lastPopupRect = open->rect();
    if (KVPDFPage *engine = page ? page->pdfPage().get() : nullptr)
        engine->removeImprint(open);
    note->setPopup(nullptr);
}

QVariantMap JXFolivoAnnotationText::saveDictionary() const
{
    QVariantMap dictionary;
    dictionary.insert(QStringLiteral("controlPoints"), _controlPointsInPowerPCFormat());
    if (locked())
        dictionary.insert(QStringLiteral("locked"), true);
    dictionary.insert(QStringLiteral("annotationText"), QStringLiteral("annotationText"));
    return dictionary;
}

void JXFolivoAnnotationText::rerenderInRect(const QRectF &rect)
{
    if (beingInitialized())
        return;
    if (auto note = annotationText()) {
        note->setDictionary(saveDictionary());
        // The size is reset to kNoteSize whatever rect says; only its corner is used. Resizing
        // therefore cannot enlarge the note's Rect.
        note->setSize(kNoteSize);
        note->setLocation(recordRectForShown(rect).topLeft());
    }
    if (JXFolivoPage *p = page())
        p->pageChanged();
}

void JXFolivoAnnotationText::draw(QPainter &painter)
{
    auto note = annotationText();
    if (!note)
        return;
    // Shown upright whatever the page's turn, as readers show notes.
    drawOnePagePDF(painter, showsOpenIcon() ? note->openIcon() : note->closedIcon(), iconBounds());
}

QRectF JXFolivoAnnotationText::iconBounds() const
{
    const QRectF box = bounds();
    auto note = annotationText();
    if (!note || !note->showsStandardIcon())
        return box;
    // Applying this to a box that is already the square returns the same square, so the box
    // initWith adopts stays put.
    return standardIconSquare(box);
}

void JXFolivoAnnotationText::drawIn(QPainter &painter)
{
    if (paintsOnScreen(painter)) {
        draw(painter);
        return;
    }
    JXFolivoPage *p = page();
    auto note = annotationText();
    // On paper a note appears only if the document prints notes; otherwise not even its icon is
    // drawn.
    if (!note || !p || !p->document() || !p->document()->printNotes())
        return;
    const QRectF box = iconBounds();
    drawOnePagePDF(painter, note->closedIcon(), box);
    // The number sits in the icon's body, clear of its folded corner and its tail. Page
    // coordinates run upwards: the text is set in a local y-down frame so it reads upright.
    const QRectF area(box.x(), box.y() + 1, box.width() - 4, box.height() - 3);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    QFont font(QStringLiteral("Helvetica"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(10);
    font.setBold(true);
    painter.save();
    // Together with the scale this maps y to the sum of the area's edges minus y, which lays the
    // area onto itself. A box at y 700 and 20 high gives an area from 701 to 718, a sum of 1419,
    // so 701 and 718 change places.
    painter.translate(0, area.top() + area.bottom());
    painter.scale(1, -1);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(area, Qt::AlignCenter | Qt::TextDontClip, QString::number(p->noteNumber(this)));
    painter.restore();
}

std::shared_ptr<JXFolivoImprint> JXFolivoAnnotationText::copy() const
{
    auto self = const_cast<JXFolivoAnnotationText *>(this);
    // Typed text is written to the original first, because the base copy is made from the record
    // and would miss it. Copying can therefore mark the document as edited.
    if (self->commitTextChange())
        self->markEdited();
    std::shared_ptr<JXFolivoImprint> twin = JXFolivoImprint::copy();
    if (auto copied = std::dynamic_pointer_cast<JXFolivoAnnotationText>(twin)) {
        copied->m_windowSize = m_windowSize;
        if (auto note = copied->annotationText()) {
            // The copy carries the present user's name and time, while the original keeps its own.
            note->setTitle(userFullName());
            note->setModified(QDateTime::currentDateTime());
        }
    }
    return twin;
}
