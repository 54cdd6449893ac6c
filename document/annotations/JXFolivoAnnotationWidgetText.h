#pragma once
// A text form field edited in place: the text imprint over one engine text field widget
// (KVPDFAnnotationWidgetText). The widget is the saved truth; the imprint keeps the widget's
// value, font, colours, border and flags in step with the text the user types.
//
// Drawing: until the field is first re-rendered (updated() false) it shows the appearance stream
// it was read with, so an unedited form draws as stored and saves byte for byte. After an edit
// it draws its own rendering, which the widget has turned into its new appearance. The text is
// laid by a JXFolivoFieldTextView: the border from BS and MK under it (an empty field still shows
// it), the text inside the border and margin, one line centred vertically; while a scrolling
// field is edited its text may run past the box and the view follows the caret.
//
// Committing (rerenderImprint, at the end of editing and when a script or a namesake sets the
// value): the text imprint renders, the widget's update() rebuilds V, DA and AP, and a value
// that differs from the last one reported is posted as fieldChange() ("FolivoFieldChanged",
// object: the document, userInfo {"value", "fieldName"}). The document hands it to every field
// of that name (setFieldName(name, value)), which takes it without posting again: the one walk
// reaches them all, so the exchange is one notification however many namesakes there are.
//
// Password fields (Ff bit 14) show one bullet per character on the screen and in the appearance,
// from the first drawing even when the stored appearance is clear; a commit removes V, so the
// password lives only in the imprint while the document is open and is never saved. A V read
// from a file stays until the field is edited.
//
// Comb fields (Ff bit 25 with MaxLen, neither multi-line, password nor file select) stand one
// character to a cell, MaxLen cells across the space inside the border, each character centred
// in its cell: on the screen, while edited, in the appearance built from the rendering and so
// in print. A character wider than its cell does not fit.
//
// Typing check (shouldChangeText): a change past MaxLen or a line break in a single-line field
// is refused; a fixed-size field refuses text that no longer fits; an auto-sized field (DA size
// 0) shrinks its font in 0.25-point steps down to 4 points, then refuses, and grows back to the
// default font's size as text goes: it takes the largest quarter-point size at which the text,
// measured at the layout's 72 dpi, fits. The host beeps for each refusal. An auto-sized field
// also fits its text both ways when its text view is made (the editor opens, the field renders)
// and when the view is re-framed, so stored text too long for the box is shrunk before typing.
//
// Property setters reaching an imprint without widget keep the latest value and apply it when
// a widget is attached (attachWidget); appearance setters do nothing while the imprint is being
// initialised.
//
// Ownership: the engine widget is shared with the engine page; the imprint belongs to its page.
// Threads: the main thread only. Bad input: a DA naming a font the system lacks draws in the
// default text font; an absent or unreadable DA draws black text at the default size.
#include "JXFolivoTextImprint.h"

#include <QColor>
#include <QFont>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class KVPDFAnnotation;
class KVPDFAnnotationWidgetText;
class QTextDocument;

class JXFolivoAnnotationWidgetText : public JXFolivoTextImprint {
public:
    JXFolivoAnnotationWidgetText();
    ~JXFolivoAnnotationWidgetText() override;

    // A new field on `page` holding `text`'s plain text, named by generateName("TextField", page),
    // 100 x 50 points at the page's origin; the caller places it.
    static std::shared_ptr<JXFolivoAnnotationWidgetText> imprintWithTextStorage(const QTextDocument &text, JXFolivoPage *page);
    // Wraps a widget read from a page (or made by the factory above) without writing to it.
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    QString className() const override { return QStringLiteral("JXFolivoAnnotationWidgetText"); }
    std::shared_ptr<KVPDFAnnotationWidgetText> widget() const;
    // Gives a field made without widget its widget, and applies every property set meanwhile
    // (the latest value of each).
    void attachWidget(const std::shared_ptr<KVPDFAnnotationWidgetText> &widget);

    // "%1%2" of `base` and the lowest number from 1 that no field of the page's document uses.
    static QString generateName(const QString &base, JXFolivoPage *page);
    // Q 1 gives centred (2), Q 2 right (1), anything else left (0); and back.
    static int translateJustificationToAlignment(int quadding);
    static int translateAlignmentToJustification(int alignment);
    // The field's text for `string`: the DA font (size 0 takes the default font's size; a font
    // the system lacks, the default font's family), the DA colour and the widget's quadding.
    static std::unique_ptr<QTextDocument> createTextStorage(KVPDFAnnotationWidgetText &widget, const QString &string);
    // The font DA names, as createTextStorage uses it.
    static QFont fontFromDA(KVPDFAnnotationWidgetText &widget, std::optional<QColor> *color = nullptr);

    // ---- Field properties ------------------------------------------------------------------------
    bool hasName() const override { return true; }
    QString fieldName() const override;
    void setFieldName(const QString &name) override;
    void setFieldName(const QString &name, const QVariant &value) override;
    void resetForm() override;
    // While the field is edited and holds the keyboard, the edit in progress is committed first
    // (as at the end of editing: V, the appearance, the namesakes): the answer is what the user
    // sees. Const for its callers, which only read values; nothing is committed while the field
    // renders.
    QVariant valueOrNil() const override;
    QVariant valueFromScript() const;
    // Only a string is taken.
    void setValueFromScript(const QVariant &value);
    // The value as one CSV cell: quotes doubled, the whole quoted; "\"\"" without a value.
    QString csvValueFromScript() const;
    QVariant defaultValue() const;
    void setDefaultValue(const QVariant &value);
    uint64_t maxLength() const;
    void setMaxLength(uint64_t length);
    bool required() const override;
    void setRequired(bool required);
    bool readOnly() const override;
    bool multiline() const;
    void setMultiline(bool multiline);
    // An auto-sized field never scrolls.
    bool scroll() const;
    void setScroll(bool scroll);
    bool sizeToFit() const { return m_sizeToFit; }
    void setSizeToFit(bool fit);
    bool password() const;
    // The comb's cells; 0 when the field is no comb.
    int combCells() const;
    bool isFixedSize() const { return !scroll() && !sizeToFit(); }
    bool updated() const { return m_updated; }
    bool showsFilesLook() const override { return !m_updated && !isEditing(); }
    const QString &lastValue() const { return m_lastValue; }

    // ---- Typing ----------------------------------------------------------------------------------
    // Whether replacing `length` characters at `location` by `replacement` is allowed (see the
    // header comment); an auto-sized field may change its font on the way.
    bool shouldChangeText(int location, int length, const QString &replacement) override;
    // The point size an auto-sized field draws at now.
    double fontSize() const;

    // The font panel: a field has one font, written into DA. The sender converts the font of
    // the text's first character (the DA font when the field is empty); the whole text takes
    // the result and the widget's DA names it (size 0 stays for an auto-sized field).
    void convertFontWithSender(const std::function<QFont(const QFont &)> &convert) override;
    // The name DA and the widget take for `font`: its family, with "-Bold", "-Italic" or
    // "-BoldItalic" as fontFromDA reads them back.
    static QString daFontName(const QFont &font);

    // ---- Commit and drawing ----------------------------------------------------------------------
    void rerenderImprint() override;
    void drawIn(QPainter &painter) override;
    // A field keeps its box (the text box refits to its text). While it is edited, a scrolling
    // field's text view scrolls to the caret instead: its text may run past the box, clipped.
    // A scrolling field follows the caret as it moves, not only as the text changes.
    void selectionMoved() override;
    void fitSizeBox() override;
    void prepareForDrawing(JXEditorHost *host, size_t pageNo) override;
    // Filling a form is what the document must allow, not changing it.
    bool permissionsAllowEditing() const override;
    // Also the widget's MK BG, which the saved appearance paints the background with: a
    // colour without alpha (none) removes it; a partly clear one is stored opaque.
    void setTextBackgroundColor(const QColor &color) override;

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;
    std::unique_ptr<JXTextView> createTextView(const QRectF &frame) override;
    void textViewFrameChanged() override;
    QVariantMap makeImprintDictionaryFrom(const QVariantMap &dictionary) const override;
    void setOptionsInRenderer(JXPDFImageRenderer &renderer) const override;

public:
    std::shared_ptr<JXFolivoImprint> copy() const override;

private:
    // Replaces the text from outside (a namesake, a reset, a script) and commits.
    void replaceTextFromOutside(const QString &string);
    void commitEditInProgress();
    QString plainText() const;
    // Bullets in the DA font, as long as the text.
    std::unique_ptr<QTextDocument> maskedText() const;
    // Draws `text` as the field lays it out (border, single or multiple lines) into its box,
    // the record untouched; `text` is laid out for the box.
    void drawText(QPainter &painter, QTextDocument &text);
    // Fits an auto-sized field's font to `newText`. Typing (bothWays false) only shrinks it and
    // refuses text that does not fit at 4 points; a deletion, a new text view or a new frame
    // (true) also grow it, as far as the default size, and refuse nothing.
    bool handleSizeToFit(const QString &newText, bool bothWays);
    // Whether `newText` fits the field at `size` points: by height when multi-line, else by width.
    bool fits(const QString &newText, double size, bool autoSized) const;
    // 0 when it fits at no size from 4 points up.
    double largestFittingSize(const QString &newText, double upper) const;

    struct Pending {
        std::optional<QString> fieldName;
        std::optional<QVariant> defaultValue;
        std::optional<uint64_t> maxLength;
        std::optional<bool> required;
        std::optional<bool> multiline;
        std::optional<bool> scroll;
        std::optional<bool> sizeToFit;
        std::optional<QColor> background;
    };
    Pending m_pending;
    QString m_lastValue;
    bool m_hasLastValue = false;
    bool m_sizeToFit = false;
    bool m_updated = false;
    // A password read back after a save takes the text typed before it from the document.
    bool m_passwordKept = false;
    // The size an auto-sized field draws at; 0 before it first measured.
    double m_fitSize = 0;
    // Set while rerenderImprint runs: a value asked for from within it is not committed again.
    bool m_rendering = false;
    std::unique_ptr<QTextDocument> m_mask;
};
