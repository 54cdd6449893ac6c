#pragma once
// A text box: an imprint whose content is rich text. The text (a QTextDocument with the
// attribute conventions of KVRTF.h) is laid along baselines by a JXTextView, set up while the
// box is edited, scaled or rendered and released otherwise.
//
// Stored form (the record's dictionary, written whole by every re-rendering): "controlPoints",
// "textData" (RTF of the whole text), "alphaString" (per-run opacity, may be empty),
// "backgroundColor" (a QColor, only when set), "wrap" (only when not 0) and "locked". A
// dictionary without "textData" gives an empty text. The record's one-page PDF is the text drawn
// by the text view; the text, not that PDF, is the truth read back.
//
// Wrap: 1 fixes the width and wraps the text inside it; absent or 0 lets the box grow with its
// longest line. fitSizeBox sizes the box to the text: the width to the longest line (or kept
// with wrap 1 or an alignment that needs the width), the height to the last line plus 2.0
// (margin 1.0 above and below); an extent below 0.999 is not scaled; the box grows or shrinks
// downwards in its own turned frame, the edge on the side away from its first point staying.
//
// Editing in place: the document view (a JXEditorHost) prepares each imprint it draws, which
// remembers the host; assignViews starts editing: the host shows an editor over the box, the
// imprint counts as dragged (so nothing re-renders while the user types) and draws its live
// text view, with selection and caret, instead of its PDF. Each edit refits the box through the
// host once the edit is processed, drops the page's cached bitmap and posts
// "textWasEditedNotification" (object: the document, userInfo {"page": JXFolivoPage *}).
// Typing registers one undo step per run of typing with the document's undo manager and moves
// its change count (back on undo). resignViews with the host ends editing and re-renders. The
// text is editable only when the document allows changes (canModify).
//
// A re-rendering whose PDF does not parse keeps the previous rendering (logged); the dictionary,
// which holds the text, is written all the same.
//
// Ownership: the imprint owns its text, its text view and the view's container and layout; the
// host is borrowed between prepareForDrawing and resignViews (the view outlives both).
// Threads: the main thread only.
#include "JXFolivoImprint.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <vector>

class JXEditorHost;
class JXFolivoDocument;
class JXTextView;
class JXPDFImageRenderer;
class QTextDocument;

class JXFolivoTextImprint : public JXFolivoImprint {
public:
    JXFolivoTextImprint();
    ~JXFolivoTextImprint() override;

    // A new box of 100 x 50 at page point (0, 0) holding a copy of `text`, with a new record
    // whose dictionary holds only its RTF.
    static std::shared_ptr<JXFolivoTextImprint> imprintWithTextStorage(const QTextDocument &text, JXFolivoPage *page);
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    QString className() const override { return QStringLiteral("JXFolivoTextImprint"); }
    bool isTextImprint() const override { return true; }
    QString description() const override;
    static QString textWasEditedNotification(); // "textWasEditedNotification"

    // ---- Text ------------------------------------------------------------------------------------
    QTextDocument &textStorage() const { return *m_textStorage; }
    // Takes a copy of `text` as the whole text and re-renders.
    void setTextStorage(const QTextDocument &text);
    void replaceTextStorage(const QTextDocument &text) { setTextStorage(text); }
    // Replaces `length` characters at `location` by `replacement` (taking the attributes of the
    // text there) as one undoable step, and renders (a form field commits its value, which its
    // namesakes take). False, nothing changed, for a range outside the text, a document that
    // allows no editing of this box, or a change shouldChangeText refuses.
    bool replaceCharacters(int location, int length, const QString &replacement);
    QByteArray textData() const;
    QString searchStringRep() const override;
    // Removes every colour run, then colours the whole text unless `color` is black (the
    // text's default), and re-renders.
    void setTextColor(const QColor &color);
    static void setColor(const QColor &color, QTextDocument &text);
    // The first colour of the text; black when none.
    QColor textColor() const;
    // Kinds whose engine object stores a background write it there too, so a save agrees with
    // what the window shows.
    virtual void setTextBackgroundColor(const QColor &color);
    QColor textBackgroundColor() const { return m_backgroundColor; }
    // Held without re-rendering: the caller refits.
    void setWrap(int wrap) { m_wrap = wrap; }
    int wrap() const { return m_wrap; }

    // ---- Attributes for the inspector and menus (each change re-renders) -------------------------
    // Alignments are JXNSTextStorageExtensions' (0 left, 1 right, 2 centre, 3 justified,
    // 4 natural). An empty text keeps them on its one paragraph, so typing starts with them.
    void align(int alignment);
    int alignment() const;
    void underline(bool on);
    // True when one underlined run covers the whole text; false for an empty text.
    bool underline() const;
    static void underline(bool on, QTextDocument &text);
    static bool underlineAttribute(const QTextDocument &text);
    // Replaces each run's font by `convert` of it (the font panel's conversion); an empty text
    // converts the font typing would start with.
    virtual void convertFontWithSender(const std::function<QFont(const QFont &)> &convert);
    static void convertFontWithSender(const std::function<QFont(const QFont &)> &convert, QTextDocument &text);
    // The font an empty text starts typing with.
    static QFont emptyTextFont(const QTextDocument &text);
    // Adds each font the text uses, once, in order of first use.
    virtual void fontAttributesInto(QList<QFont> &fonts) const;

    // ---- Scripting ---------------------------------------------------------------------------------
    // The held text, which a script may change in place: the box refits on the next turn of the
    // event loop.
    QTextDocument &textStorageFromScript();
    void setTextStorageFromScript(const QString &plain);
    void setTextStorageFromScript(const QTextDocument &text);
    QStringList textColorFromScript() const { return scriptComponentsOfColor(textColor()); }
    QStringList textBackgroundColorFromScript() const { return scriptComponentsOfColor(m_backgroundColor); }
    // Fewer than three components, or components that make no colour, change nothing.
    void setTextColorFromScript(const QStringList &components);
    void setTextBackgroundColorFromScript(const QStringList &components);

    // Whether `family` is one the system lacks: the font matcher resolves it to the same family
    // as a name no font has. Text fields and free text then draw in the default font instead.
    static bool systemLacksFamily(const QString &family);

    // ---- Geometry and rendering ------------------------------------------------------------------
    // Space kept between the box and its text on each side; a kind with a border adds its width.
    virtual QSizeF margin() const { return {0.0, 1.0}; }
    virtual double textBorderWidth() const { return 0.0; }
    // (0, height) turned by theta + 180 degrees.
    static QPointF offsetForHeight(double height, double theta);
    // Equal to within hundredths (each field times 100, truncated).
    static bool rectApproxEquals(const QRectF &a, const QRectF &b);
    // The text view's frame: the box in its own frame (a negative height made positive and
    // the box moved by it), moved by pageLocationOffset; its turn in `rotation`.
    virtual QRectF computeTextViewFrameRotation(double *rotation, bool *reflect = nullptr) const;
    void resized() override { resized(true); }
    void resized(bool changed);
    void resizedNoChange() { resized(false); }
    void resizedWithRefresh();
    void fitSizeBox() override;
    void fixTransform() override;
    // Every re-rendering of a text box writes its whole stored form.
    void rerender() override { rerenderImprint(); }
    void rerenderInRect(const QRectF &) override { rerenderImprint(); }
    virtual void rerenderImprint();
    // Still drawn from the file's own stored look, never drawn anew by us: a turn of the page
    // turns that look and needs no drawing of ours.
    virtual bool showsFilesLook() const { return false; }
    // Gives the record `data` as its one-page rendering of page rectangle `rect`; data that does
    // not parse (or has no page) leaves the previous rendering and answers false, logged.
    bool adoptRendering(const QByteArray &data, const QRectF &rect);
    QPainterPath selectionOutlinePath() const override { return boundsPath(); }
    bool hitTest(QPointF point) const override;
    virtual bool permissionsAllowEditing() const;

    // ---- Drawing ---------------------------------------------------------------------------------
    void drawIn(QPainter &painter) override;
    // What lies under the live text while it is edited or resized: the background colour; a kind
    // with a border of its own draws that too, or the border would vanish for as long as the
    // user types.
    virtual void drawBackground(QPainter &painter);
    // The live text view in page coordinates, with selection and caret when `editing`.
    void drawLiveText(QPainter &painter, bool editing);
    // A rectangle of the text view's coordinates on the page, where the live text draws it.
    QRectF pageRectForViewRect(const QRectF &rect) const;
    // Where `length` characters at `location` are drawn on the page: one rectangle per line
    // they cover (the line's height, the characters' width), as the live text lays them out
    // now. Makes the text view for the question when there is none and lets it go again. None
    // for a range outside the text or an empty one.
    std::vector<QRectF> pageRectsForRange(int location, int length);

    // ---- Editing in place ------------------------------------------------------------------------
    void prepareForDrawing(JXEditorHost *host, size_t pageNo) override;
    void resignViews(JXEditorHost *host) override;
    // Starts editing in `host` on page `pageNo`; with a page point (a click) inside the box,
    // focuses and selects by `clickCount`: 1 the place, 2 the word, 3 or more the paragraph.
    void assignViews(JXEditorHost *host, const QPointF *pagePoint, int clickCount, size_t pageNo) override;
    bool isEditing() const { return m_editing; }
    JXEditorHost *host() const { return m_host; }
    JXTextView *textView() const { return m_textView.get(); }
    // Creates the text view when none exists and settles the frame.
    void prepareTextView();
    void releaseTextView();
    bool setFocus();
    void selectAndSetFocus();
    // `redisplay` false: the caller marks what the change showed (an edit, its lines).
    void selectRange(int location, int length, bool redisplay = true);
    void clearSelection();
    bool hasFirstResponder() const;
    // A page point in the text view's y-down coordinates.
    QPointF textViewPointForPagePoint(QPointF pagePoint) const;
    QPointF pageLocationOffset() const { return m_pageLocationOffset; }
    // A typing run: the first edit of a run registers one undo step back to the text before
    // the run and moves the change count; endTypingRun closes the run (a click, a move, an
    // undo, the end of editing).
    void noteTyping();
    // Asked by the editor before it replaces `length` characters at `location`: false refuses the
    // change (the editor beeps). A box takes every change; form fields check theirs.
    virtual bool shouldChangeText(int /*location*/, int /*length*/, const QString & /*replacement*/) { return true; }
    void endTypingRun() { m_typingRun = false; }
    // The selection or caret moved without the text changing (keys, clicks, selectRange).
    virtual void selectionMoved() { }
    // Editing ended (the editor lost the keyboard): the page is told, then the host takes its
    // editor back.
    void textChangedEnd();

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;
    // Hooks of the text field and free-text kinds.
    virtual std::unique_ptr<JXTextView> createTextView(const QRectF &frame);
    // The text view took a new frame (the box was resized or turned).
    virtual void textViewFrameChanged() { }
    virtual void setOptionsInRenderer(JXPDFImageRenderer &renderer) const;
    virtual QVariantMap makeImprintDictionaryFrom(const QVariantMap &dictionary) const { return dictionary; }
    // For kinds whose record must not be rewritten until edited: take a text, a background or
    // the host without resizing or re-rendering.
    void setTextStorageQuietly(const QTextDocument &text);
    // setTextStorage for a text given in its stored form (RTF and alpha string).
    void setStoredTextStorage(const QByteArray &rtf, const QString &alpha);
    void setTextBackgroundColorQuietly(const QColor &color) { m_backgroundColor = color; }
    void rememberHost(JXEditorHost *host, size_t pageNo);

public:
    std::shared_ptr<JXFolivoImprint> copy() const override;

private:
    // Tells the page the box changed where it stands (a change of look, not of place).
    void pageChangedInPlace();
    void setTextStorageInternal(std::unique_ptr<QTextDocument> text);
    void textChanged();
    // Puts back a stored text (RTF and alpha string) as one undoable step.
    void restoreText(const QByteArray &rtf, const QString &alpha);
    void registerTextUndo(JXFolivoDocument *document, const QByteArray &rtf, const QString &alpha);
    QSizeF measuredTextSize();

    std::unique_ptr<QTextDocument> m_textStorage;
    std::unique_ptr<JXTextView> m_textView;
    QColor m_backgroundColor;
    int m_wrap = 0;
    QSizeF m_lastDrawnSize;
    bool m_textViewCreatedForScaling = false;
    QPointF m_pageLocationOffset;
    JXEditorHost *m_host = nullptr;
    size_t m_pageNo = 0;
    bool m_editing = false;
    bool m_typingRun = false;
    bool m_restoring = false;
};
