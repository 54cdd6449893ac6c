#pragma once
// What an imprint edited in place needs from the view that shows it, without knowing widgets:
// the view puts an editor over the imprint's box (which takes keys, input methods, the mouse and
// the clipboard, and paints nothing: the imprint draws its live text at the view's zoom and
// turn), gives it the keyboard, says where the page lies in the view, brings a point into sight,
// refits the box once an edit has been processed, and beeps. The document view implements it
// and hands itself to every imprint it prepares for drawing and takes back with resignViews.
//
// Coordinates: view points, y up; a page point is a view point less pageLocationOffset of its
// page. Ownership: the host owns the editors it shows; an editor holds its imprint (shared)
// until removed. Threads: the main thread only.
#include "JXFolivoLinkOpener.h"

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <memory>
#include <optional>

class JXFolivoAnnotationText;
class JXFolivoAnnotationWidgetButton;
class JXFolivoAnnotationWidgetChoice;
class JXFolivoAnnotationLink;
class JXFolivoImprint;
class JXFolivoTextImprint;
class JXImageEditHost;

class JXEditorHost {
public:
    virtual ~JXEditorHost() = default;

    // Shows the editor of `imprint` over its box on page `pageNo`, replacing any other; the
    // keyboard stays where it is.
    virtual void showEditor(const std::shared_ptr<JXFolivoTextImprint> &imprint, size_t pageNo) = 0;
    // Takes the editor of `imprint` away (the keyboard goes back to the view); nothing when none.
    virtual void removeEditor(const JXFolivoTextImprint *imprint) = 0;
    // Gives the keyboard to the editor of `imprint`; false when it shows none or was refused.
    virtual bool focusEditor(const JXFolivoTextImprint *imprint) = 0;
    virtual bool editorHasFocus(const JXFolivoTextImprint *imprint) const = 0;
    // The origin of page `pageNo` in view points.
    virtual QPointF pageLocationOffset(size_t pageNo) const = 0;
    // Scrolls so that `viewPoint` shows, left alone when it lies within the visible rectangle
    // inset by 10 % of its extent, else brought to the middle on the axes where it lay outside.
    virtual void scrollViewPointToVisible(QPointF viewPoint) = 0;
    // Refits `imprint` to its text once the event being processed is done (the imprint is kept
    // alive until then), and repaints it.
    virtual void postRefit(const std::shared_ptr<JXFolivoImprint> &imprint) = 0;
    // Repaints `imprint`'s box (its live text changed: a caret moved, a selection grew).
    virtual void imprintNeedsDisplay(const JXFolivoImprint &imprint) = 0;
    virtual void beep() = 0;

    // ---- Note windows (JXFolivoAnnotationText) ---------------------------------------------------
    // Shows the note's window over page `pageNo` at `frame` (page coordinates), or re-places it
    // when shown; it takes the note's windowText() when that differs from what it holds. With
    // `from` the window grows out of that rectangle over 0.25 s.
    virtual void showNoteWindow(const std::shared_ptr<JXFolivoAnnotationText> & /*note*/, size_t /*pageNo*/,
                                const QRectF & /*frame*/, const std::optional<QRectF> & /*from*/) { }
    // Takes the note's window out of the view (shrinking into `to` when given); it is kept for
    // the next opening. Nothing when none is shown.
    virtual void hideNoteWindow(const JXFolivoAnnotationText * /*note*/, const std::optional<QRectF> & /*to*/) { }
    // Destroys the note's window.
    virtual void removeNoteWindow(const JXFolivoAnnotationText * /*note*/) { }

    // Image edits: the window's image sheets and panels and the undoable image change (see
    // JXImageEditHost.h); none by default, and an image imprint then refuses its edits.
    virtual JXImageEditHost *imageEditHost() { return nullptr; }
    // ---- Buttons: the submit action sheet
    // Begins the sheet editing `button`'s submit action on the view's window (window-modal);
    // false when none was begun (no window, or a sheet already showing on it).
    virtual bool editSubmitButton(const std::shared_ptr<JXFolivoAnnotationWidgetButton> & /*button*/) { return false; }
    // ---- Choice fields: the live list or combo box over a field, and Tab between fields
    // Shows the live control of `field` over its box on page `pageNo` (unturned, at the view's
    // zoom), replacing the one it had, and gives it the keyboard; the control hands the user's
    // choices to the field. Called again after the field changed kind, to rebuild it.
    virtual void showChoiceControl(const std::shared_ptr<JXFolivoAnnotationWidgetChoice> & /*field*/, size_t /*pageNo*/) { }
    // Takes the live control of `field` away; nothing when none.
    virtual void removeChoiceControl(const JXFolivoAnnotationWidgetChoice * /*field*/) { }
    // Tab and Shift-Tab in a field's live control: the keyboard moves to the next or previous field.
    virtual void focusOnFieldAfter(const JXFolivoImprint * /*field*/) { }
    virtual void focusOnFieldBefore(const JXFolivoImprint * /*field*/) { }
    // ---- Links: following one to a page or an address, editing its target
    // Shows page `pageIndex` (0-based) of the document, keeping the way back. Nothing here.
    virtual void linkForwardToPage(size_t /*pageIndex*/) { }
    // Opens the link sheet on `link`, window-modal; the sheet's OK applies it. Nothing here.
    virtual void editLinkTarget(const std::shared_ptr<JXFolivoAnnotationLink> & /*link*/) { }
    // What followed addresses and files go to; the installed opener (possibly none) here.
    virtual JXFolivoLinkOpener *linkOpener() { return JXFolivoLinkOpener::installed().get(); }
};
