#pragma once
// A choice form field filled in place: the imprint over one engine choice widget
// (KVPDFAnnotationWidgetChoice), a list box, an editable combo box or a pop-up (a combo box
// that cannot be edited). The widget is the saved truth: its options, its selection (indexes)
// and, for a combo box, its value.
//
// Reading, preparing and drawing write nothing: until the field is first re-rendered
// (updated() false) it shows the appearance stream it was read with, and an unchosen field
// saves every V as it was read, even one that names no option ("Off", another program's text).
// Only a user's choice, a namesake's value, a script or a reset changes the value.
//
// Values: a list of export texts in row order (an option's export text is its value, else its
// name). A list box stores the indexes of the options they name (the last option of a value
// wins) and the widget writes V from them at save: one text, or an array of texts. A combo box
// stores its one text as V; typed text that is no option is kept as typed. Values are never
// joined into one text on the way: "FolivoFieldChanged" carries a QString for one value and a
// QStringList for several, so an export text holding "|" stays one value. Only a script's text
// is split at "|" (setValueFromScript), and only the CSV cell joins (csvValueFromScript).
//
// A user's choice (choose, chooseTypedText) stores the value, re-renders, marks the document
// edited and posts fieldChange() once (object: the document, userInfo {"value", "fieldName"});
// the document hands it to every field of the name, which takes it without posting again.
//
// The live control (a list, an editable or a plain combo box) is a widget the view places over
// the field through JXEditorHost (showChoiceControl); it calls choose / chooseTypedText and asks
// the view for the next or previous field on Tab and Shift-Tab. The look in the rendering and on
// the page is the field's own drawing (drawLook): rows and selection, or the text and an arrow,
// turned with the field.
//
// Property setters reaching an imprint without widget keep the latest value and apply it when a
// widget is attached. Ownership: the widget is shared with the engine page; the imprint belongs
// to its page. Threads: the main thread only. Bad input: a value naming no option selects
// nothing in a list (and shows as typed text in a combo box); a script value that is no string
// is ignored.
#include "JXFolivoImprint.h"
#include "KVPDFObject.h"

#include <QFont>
#include <QPainterPath>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <set>
#include <vector>

class KVPDFAnnotationWidgetChoice;

class JXFolivoAnnotationWidgetChoice : public JXFolivoImprint {
public:
    enum class Kind { List, EditableCombo, PopUp };

    JXFolivoAnnotationWidgetChoice();
    ~JXFolivoAnnotationWidgetChoice() override;

    // A new combo box (`combo`) or list box on `page`, named by generateName("Choice", page),
    // 100 x 24 points at the page's origin, without options or value; the caller places it.
    static std::shared_ptr<JXFolivoAnnotationWidgetChoice> imprintWithCombo(bool combo, JXFolivoPage *page);
    // Wraps a widget read from a page without writing to it.
    void initWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page) override;
    QString className() const override { return QStringLiteral("JXFolivoAnnotationWidgetChoice"); }
    QString description() const override;
    std::shared_ptr<KVPDFAnnotationWidgetChoice> widget() const;
    void attachWidget(const std::shared_ptr<KVPDFAnnotationWidgetChoice> &widget);

    // ---- Rules (pure) ----------------------------------------------------------------------------
    static Kind kindOf(const KVPDFAnnotationWidgetChoice &widget);
    // The texts of a stored V: a string or a name gives one, an array its string elements in
    // order; nothing else gives none.
    static QStringList textsOfValue(const KVPDFObjectPtr &value);
    // The value a field posts and answers: none (an empty list) gives "", one value a QString,
    // several a QStringList.
    static QVariant variantOfValues(const QStringList &values);
    // A QString is one value ("" none), a QStringList its elements; anything else none.
    static std::optional<QStringList> valuesOfVariant(const QVariant &value);
    // One CSV cell: no value, or the one value "Off", gives ""; else the export texts joined by
    // "|" in row order, each inner quote doubled, the whole quoted.
    static QString csvCell(const QStringList &values);
    // The indexes the values name (the last option of each value); values naming none are
    // left out.
    static std::set<size_t> indexesForValues(const KVPDFAnnotationWidgetChoice &widget, const QStringList &values);

    // ---- The field's state -----------------------------------------------------------------------
    Kind kind() const;
    // The rows shown: each option's name.
    QStringList optionNames() const;
    // The selected rows: the widget's selection once set, else the rows the stored V names (a
    // file may hold V without I).
    std::set<size_t> shownSelection() const;
    // The field's values in row order (a combo box: its one text, typed or chosen).
    QStringList values() const;
    // An editable combo box's text (its stored value's text, option or not); "" for a list.
    QString comboText() const;
    bool updated() const { return m_updated; }

    // ---- A user's choice -------------------------------------------------------------------------
    // Rows `indexes` chosen in the live control (a pop-up or combo box keeps the first, a list
    // box without multiple selection too): stores, marks the document edited and posts when the
    // values change. Indexes past the options are left out.
    void choose(const std::set<size_t> &indexes);
    // Text typed into an editable combo box; a text naming an option chooses that option.
    void chooseTypedText(const QString &text);

    // ---- Field properties ------------------------------------------------------------------------
    bool hasName() const override { return true; }
    QString fieldName() const override;
    void setFieldName(const QString &name) override;
    // A namesake's value (QString or QStringList): taken without posting again.
    void setFieldName(const QString &name, const QVariant &value) override;
    // Clears a field with a value and posts once; nothing for a field without one.
    void resetForm() override;
    // Invalid without a value; a QString for one value, a QStringList for several.
    QVariant valueOrNil() const override;
    // The first value's text, "" without one.
    QVariant valueFromScript() const;
    // Only a string is taken; a list box splits it at "|". Posts when the value changes, without
    // marking the document edited.
    void setValueFromScript(const QVariant &value);
    QString csvValueFromScript() const;
    QVariant defaultValue() const { return QString(); }
    bool required() const override;
    void setRequired(bool required);
    bool readOnly() const override;
    // The multiple-selection switch: a list box's multi-select flag (turning it off keeps the
    // first selected row), a combo box's edit flag. A live control is rebuilt as its new kind.
    bool multiline() const;
    void setMultiline(bool multiline);
    bool permissionsAllowEditing() const;

    // ---- Look ------------------------------------------------------------------------------------
    // The background, the widget's MK BG (invalid when none): the look is redrawn with it and a
    // save carries it. Without widget nothing is kept.
    QColor fillColor() const;
    void setFillColor(const QColor &color);
    // The imprint's colour only: the field's text is drawn black whatever it is.
    QStringList fillColorFromScript() const { return scriptComponentsOfColor(fillColor()); }
    // As the imprint's colour rules: fewer than three texts or texts that make no colour change
    // nothing; three are opaque.
    void setFillColorFromScript(const QStringList &components);
    void setColorFromScript(const QStringList &components) override;
    QPainterPath selectionOutlinePath() const override { return boundsPath(); }
    bool hitTest(QPointF point) const override { return boundsPath().contains(point); }

    // ---- Drawing and the live control ------------------------------------------------------------
    struct Look {
        Kind kind = Kind::List;
        QStringList rows;
        std::set<size_t> selected;
        size_t topIndex = 0;
        QString text;      // a combo box's text
        QColor background; // invalid: none
        QFont font;        // its point size counts in page points, whatever the device
    };
    Look look() const;
    // The size the field's text is drawn at, in page points: the DA's, else the size forms
    // usually give their choices. The live control shows its rows at this size too.
    double rowPointSize() const;
    // Draws `look` into `box` (page coordinates, y up) turned by `angle` degrees about the box's
    // origin: a list's rows from its top index with the selected ones highlighted, a combo box's
    // text left of the place its drop-down arrow takes in the window. Uses no style: it is the
    // field as saved and printed, and no arrow, which is the window's alone (dropDownArrow).
    static void drawLook(QPainter &painter, const Look &look, const QRectF &box, double angle);
    // The drop-down arrow a combo box shows in the window, in page coordinates (y up), at the
    // right of the field as it reads; empty for a list.
    QPainterPath dropDownArrow() const;
    // Renders the look into the widget's one-page document and has the widget rebuild its
    // appearance from it. Never writes or posts a value.
    void rerenderImprint();
    // A field made in this session and never drawn gets its look.
    void prepareToSave() override;
    void drawIn(QPainter &painter) override;
    void draw(QPainter &painter) override;
    // A press on the field (with a point) shows its live control through the host; without one
    // nothing.
    void assignViews(JXEditorHost *host, const QPointF *pagePoint, int clickCount, size_t pageNo) override;
    void resignViews(JXEditorHost *host) override;
    JXEditorHost *liveHost() const { return m_liveHost; }

protected:
    std::shared_ptr<JXFolivoImprint> newInstance() const override;
    bool keepsStoredRendering() const override { return true; }

private:
    // Stores `values` (and, for a combo box, `typed` as the text); true when they changed.
    bool store(const QStringList &values);
    static void writeValueFromSelection(KVPDFAnnotationWidgetChoice &field);
    void post(const QStringList &values);
    void changedAfterStore();

    struct Pending {
        std::optional<QString> fieldName;
        std::optional<bool> required;
        std::optional<bool> multiline;
    };
    Pending m_pending;
    bool m_updated = false;
    JXEditorHost *m_liveHost = nullptr;
    size_t m_livePageNo = 0;
};
