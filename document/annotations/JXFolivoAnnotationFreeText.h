#pragma once
// A free-text box: the text imprint over one engine free-text annotation
// (KVPDFAnnotationFreeText). Plain text in one font and one colour, with an optional background
// (its own opacity) and an optional border of a given width and dash pattern, edited in place
// as any text box is.
//
// The engine annotation is the saved truth. Until the box is first re-rendered (updated()
// false) it shows the appearance stored in the file, and reading, preparing and drawing write
// nothing, so an unedited box saves as it was read. A box stored without an appearance draws
// its background, border and text live, still writing nothing, the whole faded once by CA as
// one group. Re-rendering (the end of an edit, a setter) renders the text, opaque, then the
// engine takes the text, font and colour (Contents, M, DA, DS) and builds its appearance from
// that rendering, faded as one group by CA; the box being edited or re-rendered is drawn so too.
//
// Font: the engine's font at the engine's size; size 0 takes the default text font's size, a
// font the system lacks (asked through fontconfig, a PostScript name split at its dash into
// family and style) the default font's family at that size.
//
// Insets: the text keeps the text box's margin plus 1 point on each side, plus the border's
// width rounded up to a whole point; a box too small for them lays its text in an empty frame.
//
// Setters write into the engine annotation unless the imprint is being initialised: the colour
// is the border colour and the text colour (DA and DS); the background goes in as device RGB
// with its alpha as CA (none: no C, CA 1); the width and the dash pattern write BS.
//
// Ownership: the engine annotation is shared with the engine page. Threads: the main thread
// only. Bad input: as the engine's (a DA without font takes the program's default font).
#include "JXFolivoTextImprint.h"

#include <QColor>
#include <QFont>
#include <QList>

#include <memory>

class KVPDFAnnotationFreeText;

class JXFolivoAnnotationFreeText : public JXFolivoTextImprint {
public:
    JXFolivoAnnotationFreeText();
    ~JXFolivoAnnotationFreeText() override;

    // A new box holding `text`: 100 x 50 points at the page's origin, white, the user's full
    // name as author, dated now. The caller places it.
    static std::shared_ptr<JXFolivoAnnotationFreeText> imprintWithString(const QString &text, JXFolivoPage *page);
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    QString className() const override { return QStringLiteral("JXFolivoAnnotationFreeText"); }
    QString description() const override;
    std::shared_ptr<KVPDFAnnotationFreeText> freeText() const;
    bool updated() const { return m_updated; }
    bool showsFilesLook() const override { return !m_updated && !isEditing(); }

    // The box's font (see the header comment).
    static QFont boxFont(const KVPDFAnnotationFreeText &annotation);

    // ---- Properties ------------------------------------------------------------------------------
    // The border colour, also the text's.
    QColor color() const override;
    void setColor(const QColor &color) override;
    // The fill; an invalid colour removes it.
    QColor textBackgroundColor() const;
    void setTextBackgroundColor(const QColor &color) override;
    float strokeWidthF() const;
    void setStrokeWidthF(float width);
    // Dash lengths; empty for a solid line (also for a stored pattern of one number).
    QList<qreal> patternArray() const;
    void setPatternArray(const QList<qreal> &pattern);
    bool permissionsAllowEditing() const override;
    // The font panel's conversion: every run takes the converted font (an empty box the font
    // typing starts with), and the engine keeps the font of the last run.
    void convertFontWithSender(const std::function<QFont(const QFont &)> &convert) override;
    // An empty box offers its own font.
    void fontAttributesInto(QList<QFont> &fonts) const override;
    QString contentsFromScript() const;
    void setContentsFromScript(const QString &text);

    // ---- Geometry ---------------------------------------------------------------------------------
    QSizeF margin() const override;
    // The border's width rounded up to a whole point (0 without a border).
    double textBorderWidth() const override;
    QRectF computeTextViewFrameRotation(double *rotation, bool *reflect = nullptr) const override;
    // `frame` less `margin` and the rounded `borderWidth` on each side, never less than empty;
    // a frame without height is left as it is.
    static QRectF insetTextFrame(const QRectF &frame, QSizeF margin, double borderWidth);

    // ---- Rendering and drawing ------------------------------------------------------------------
    void rerenderImprint() override;
    void drawIn(QPainter &painter) override;
    void prepareForDrawing(JXEditorHost *host, size_t pageNo) override;
    std::shared_ptr<JXFolivoImprint> copy() const override;
    // The callout line turns with a copy as its box does.
    void takeRecordPointsAsShownOn(const JXFolivoPage *source) override { takeRecordAsShownOn(source); }
    void putRecordPointsOn(const JXFolivoPage *target) override { putRecordOn(target); }

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;
    std::unique_ptr<JXTextView> createTextView(const QRectF &frame) override;
    // The background and the border, as the box's look draws them.
    void drawBackground(QPainter &painter) override;
    void setOptionsInRenderer(JXPDFImageRenderer &renderer) const override;
    QVariantMap makeImprintDictionaryFrom(const QVariantMap &dictionary) const override;

private:
    // The text in the box's font and the engine's text colour.
    std::unique_ptr<QTextDocument> textFor(const QString &string) const;
    // The text drawn live (a box read without an appearance), writing nothing.
    void drawUnrendered(QPainter &painter);
    // The border inside the box's edges, joined as the format joins; nothing without a width or colour.
    void drawBorder(QPainter &painter) const;

    bool m_updated = false;
};
