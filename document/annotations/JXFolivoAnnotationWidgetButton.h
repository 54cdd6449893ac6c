#pragma once
// A button form field: the imprint over one engine button widget (KVPDFAnnotationWidgetButton),
// a check box, a radio button or a submit button (KVPDFAnnotationWidgetButtonSubmit). The widget
// is the saved truth; checked() and checkByDefault() mirror it.
//
// On and off: a check box or radio button is on when its export value (the on-state name of its
// appearance) equals V. Every change of state writes V and AS together, both as names: the
// on-state name or /Off. A V stored as a string still reads. Every path (click, key, script,
// namesake, reset) ends in setOn(), so the widget, the page's damage report and the document's
// edited mark always change together.
//
// Namesakes: a click posts fieldChange() ("FolivoFieldChanged", object: the document, userInfo
// {"value": the export value when now on, else "", "fieldName"}); the document hands the value
// to every field of that name (setFieldName(name, value)), which takes it without posting. Each
// button then sets V to the posted value (/Off for "") and its own AS by its export value: on
// when it equals the value, else /Off. So the widgets of a radio group, which a file keeps as
// kids of one field, all carry the group's choice whatever their page order or what the file
// held, and the saved V is the choice wherever the writer takes it from.
//
// A radio button that is on ignores clicks. A submit button is pressed (a display state only)
// between activateButton() and deactivateButton(), drawn pressed (filled in its border colour)
// meanwhile, and never changes V or AS; the submission
// itself is not part of this class. A double click on a submit button opens its action sheet
// through the host (JXEditorHost::editSubmitButton), once per double click.
//
// Reading, preparing and drawing write nothing to the widget: an unclicked form saves as read.
// Drawing is the widget's own appearance for its current state (pdfDataForButton), never a
// rendering of ours. While the view paints, that appearance is rastered on a page drawing's
// thread from a copy of its bytes, under the drawing's budget (JXFolivoImprint::drawPDFPage);
// the page shows the box's look from before a change until the new one comes; a page bitmap
// (an export, the recognition check) waits for it on such a thread. A print places it as the
// file's own objects (JXFolivoImprint::AppearanceSink). Its box is read by the engine either way.
//
// Ownership: the engine widget is shared with the engine page; the imprint belongs to its page.
// Threads: the main thread only. Bad input: a widget whose appearance has fewer than two states
// cannot be switched (clicks do nothing); a widget without appearance data draws nothing.
#include "JXFolivoImprint.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

class KVPDFAnnotationWidgetButton;
class KVPDFAnnotationWidgetButtonSubmit;

class JXFolivoAnnotationWidgetButton : public JXFolivoImprint {
public:
    enum ButtonKind : int { KindSubmit = 1, KindCheckbox = 2, KindRadio = 3 };

    JXFolivoAnnotationWidgetButton();
    ~JXFolivoAnnotationWidgetButton() override;

    // A new button on `page`: 24 x 24 points at the lower-left corner of the page's crop box,
    // black border and text on white, off. Named from "Submit", "Checkbox" or "Radio" by
    // generateName; the export value is "TRUE" for a check box, the name otherwise. nullptr for
    // another kind. The caller inserts it into the page.
    static std::shared_ptr<JXFolivoAnnotationWidgetButton> imprintWithButtonType(int kind, JXFolivoPage *page);
    // "%1%2" of `base` and the lowest number from 1 that no field of the page's document uses.
    static QString generateName(const QString &base, JXFolivoPage *page);
    // Wraps a widget read from a page (or made above) without writing to it.
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    QString className() const override { return QStringLiteral("JXFolivoAnnotationWidgetButton"); }
    QString description() const override;
    std::shared_ptr<KVPDFAnnotationWidgetButton> button() const;
    // The widget when it is a submit button, else nullptr.
    std::shared_ptr<KVPDFAnnotationWidgetButtonSubmit> submitButton() const;
    bool isSubmitButton() const;
    // The engine's buttonType(): 1 push, 2 check box, 3 radio; 0 without widget.
    int buttonType() const;
    // Check boxes and radio buttons: the kinds that carry a value and switch states.
    bool holdsAChoice() const;

    // ---- State -----------------------------------------------------------------------------------
    // On as shown; for a submit button, pressed.
    bool checked() const { return m_checked; }
    bool checkByDefault() const { return m_checkByDefault; }
    // DV becomes the export value's name when on, else is removed.
    void setCheckByDefault(bool on);
    // The on-state name; empty for a widget without one.
    QString exportValue() const;
    // The checked value the form's properties show and edit: the export value.
    QString defaultValue() const { return exportValue(); }
    // Renames the on state of a check box or radio button: the widget's export value (its
    // states drawn anew under the new name), DV when checked by default, and, when on, V of
    // every field of the name (a radio group keeps its choice). Nothing for a submit button, a
    // widget without on state, or an empty or "Off" value (the off state's own name). Reports
    // the change to the page and marks the document edited.
    void setDefaultValue(const QString &value);
    // Switches to the other state: a check box or radio button on or off (V and AS), a submit
    // button pressed or released. Reports the change to the page and marks the document edited.
    void toggleState();
    // Whether the button shows `on` after the call: false when it has no such state.
    bool setOn(bool on);

    // ---- Form filling ----------------------------------------------------------------------------
    // Press and release, as a click, a key or a script does them (see the header comment).
    void activateButton();
    void deactivateButton();
    // Sends the form as this submit button's action says (JXFolivoFormSubmission.h), through the
    // installed presenter; nothing while this button's previous submission is still running or
    // without presenter. Called by pressing (when the widget submits on mouse-down) or releasing.
    void doSubmit();
    // Whether `key` (a Qt::Key) presses a focused button: Space, Return and Enter do; the rest
    // (Tab, arrows ...) is the view's.
    static bool keyPressesButton(int key);
    // Presses and releases for a key that presses buttons; false, doing nothing, for others.
    bool keyDown(int key);
    void assignViews(JXEditorHost *host, const QPointF *pagePoint, int clickCount, size_t pageNo) override;
    void mouseDown(JXEditorHost *host, QPointF pagePoint, int clickCount) override;
    void mouseUp(JXEditorHost *host, QPointF pagePoint, int clickCount) override;
    void resignViews(JXEditorHost *host) override;

    // ---- Field properties ------------------------------------------------------------------------
    bool hasName() const override { return true; }
    QString fieldName() const override;
    void setFieldName(const QString &name) override;
    void setFieldName(const QString &name, const QVariant &value) override;
    void resetForm() override;
    // V's text, or invalid when missing or empty.
    QVariant valueOrNil() const override;
    bool required() const override;
    void setRequired(bool required);
    bool readOnly() const override;
    // Filling a form is what the document must allow, not changing it.
    bool permissionsAllowEditing() const;

    // ---- Look ------------------------------------------------------------------------------------
    // The widget is the truth for all three (MK BG, MK BC, MK CA), so a save carries what these
    // set. Without widget they keep nothing but the imprint's own colour. Reading writes nothing.
    // MK BG; invalid when none. Setting it redraws the widget's appearance.
    QColor fillColor() const;
    void setFillColor(const QColor &color);
    // The border colour, MK BC, kept on the imprint too (read from the widget on wrapping).
    // Setting the colour the widget already has leaves its appearance alone: a loaded one stays.
    void setColor(const QColor &color) override;
    // A push button's caption; the look is redrawn, the page told and the document marked edited.
    QString title() const;
    void setTitle(const QString &title);

    // ---- Scripting -------------------------------------------------------------------------------
    bool checkedFromScript() const { return m_checked; }
    // Toggles only when `on` differs from the current state.
    void setCheckedFromScript(bool on);
    // V's text, or "".
    QString valueFromScript() const;
    // V as one CSV cell: quotes doubled, the whole quoted; "\"\"" when missing or "Off".
    QString csvValueFromScript() const;
    // The fill colour's component texts (JXnoColor's when none).
    QStringList fillColorFromScript() const;
    // As the imprint's colour rules: fewer than three texts or texts that make no colour change
    // nothing; three are opaque.
    void setFillColorFromScript(const QStringList &components);
    void setColorFromScript(const QStringList &components) override;

    // ---- Submit action sheet ---------------------------------------------------------------------
    struct SubmitSettings {
        int submitType = 0; // 1 e-mail, 2 URL, 0 neither
        QString email;
        QString url;
        bool includePDF = false;
        bool includeIDTitle = false;
        bool operator==(const SubmitSettings &) const = default;
    };
    // What the sheet opens with: this button's action, nothing of another button's. A
    // "mailto:" URL gives the e-mail choice and the address, any other URL the URL choice; the
    // boxes are the private flags 0x1 and 0x4. Without URL, everything empty and off.
    SubmitSettings submitSettings() const;
    // Stores what the sheet ended with: the URL ("mailto:" and the address for the e-mail
    // choice) and the private flags (0x2 always, 0x1 and 0x4 by the boxes). Nothing for a
    // button that does not submit, or when `settings` has no choice.
    void storeSubmitSettings(const SubmitSettings &settings);
    // Asks the host to open the sheet on this button; false when it did not.
    bool editInDialog(JXEditorHost *host);

    // ---- Drawing and geometry --------------------------------------------------------------------
    void draw(QPainter &painter) override;
    // The box a look (the one-page PDF of an appearance, as pdfDataForButton writes it) is drawn
    // from: its page's cropped media box, as the engine reads it. Empty for bytes that make no page.
    static QRectF lookBox(const QByteArray &data);
    // Pushes the box, the stored dictionary and the state to the widget (after a move or resize);
    // nothing while being initialised or dragged.
    void rerenderInRect(const QRectF &rect) override;
    // The box goes to the widget through rerenderInRect, which leaves an unchanged size alone
    // (a new size redraws the widget's appearance).
    void resized() override;
    QPainterPath selectionOutlinePath() const override { return boundsPath(); }
    // Where an editor over the button would sit in the view: the unturned box (a negative height
    // made positive, the box moved by it), moved by the page's offset in the view at the last
    // routed press (zero without view).
    QRectF computeTextViewFrameRotation() const;
    // Equal when x, y, width and height agree to the hundredth, truncated.
    static bool rectApproxEquals(const QRectF &a, const QRectF &b);
    std::shared_ptr<JXFolivoImprint> copy() const override;
    // The copied widget's Rect is put where `source` shows it without drawing the button anew:
    // the sides a turned page swapped are no resize.
    void takeRecordPointsAsShownOn(const JXFolivoPage *source) override;
    // And put back on the unturned page of `target`, the page it joins, the same way.
    void putRecordPointsOn(const JXFolivoPage *target) override;

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;
    bool keepsStoredRendering() const override { return true; }

private:
    // Reads checked and checkByDefault from the widget.
    void readState();
    // After a change of state: the damage report and the edited mark.
    void reportChange();
    bool contains(QPointF pagePoint) const;

    bool m_checked = false;
    bool m_checkByDefault = false;
    // A double click's press asked for the sheet: its release must not ask again.
    bool m_sheetAskedByPress = false;
    // The page's offset in the view at the last routed press.
    QPointF m_pageLocationOffset;
    // A submit button's pressed look, drawn at the press (its appearance is the released look).
    QByteArray m_pressedLook;
    // The submission this button started, while it runs.
    QPointer<QObject> m_submission;
};

// A check box and a radio button: the same imprint, told apart by class for scripts and values.
class JXFolivoAnnotationWidgetButtonCheckbox : public JXFolivoAnnotationWidgetButton {
public:
    QString className() const override { return QStringLiteral("JXFolivoAnnotationWidgetButtonCheckbox"); }

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;
};

class JXFolivoAnnotationWidgetButtonRadio : public JXFolivoAnnotationWidgetButton {
public:
    QString className() const override { return QStringLiteral("JXFolivoAnnotationWidgetButtonRadio"); }

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;
};
