#pragma once
// The live control of a choice form field: a widget the document view puts over the field while
// it is filled in. A list box gets a QListWidget (several rows at once when the field allows
// several), an editable combo box an editable QComboBox, a pop-up a plain QComboBox; each over a
// model of the field's options (their names, in order). A widget cannot turn or scale: the
// control sits unturned over the field's bounding box at the view's zoom, its text scaled with
// it; the field's look on the page and in the file is the field's own drawing.
//
// The user's changes go to the field at once: a selection change to choose() (one call per
// change, the rows in order), a typed combo text to chooseTypedText() when editing ends (Return
// or the keyboard leaving); the field stores, marks the document edited and reports. Showing the
// field's value in the control is not a change. Tab and Shift-Tab ask the host for the next or
// previous field (focusOnFieldAfter / focusOnFieldBefore); every other key works as the
// control's own.
//
// Ownership: a child of the view, which owns it; holds its field (shared). Threads: the main
// thread. A field that is read-only or that the document does not let fill shows a disabled
// control.
#include <QWidget>

#include <memory>
#include <set>

class JXEditorHost;
class JXFolivoAnnotationWidgetChoice;
class QComboBox;
class QListWidget;

class JXFolivoChoiceControl : public QWidget {
    Q_OBJECT
public:
    JXFolivoChoiceControl(std::shared_ptr<JXFolivoAnnotationWidgetChoice> field, size_t pageNo, JXEditorHost *host,
                          QWidget *parent);
    ~JXFolivoChoiceControl() override;

    const std::shared_ptr<JXFolivoAnnotationWidgetChoice> &field() const { return m_field; }
    size_t pageNo() const { return m_pageNo; }
    // The QListWidget or QComboBox inside.
    QWidget *control() const;
    QListWidget *list() const { return m_list; }
    QComboBox *combo() const { return m_combo; }
    // Shows the field's value (its selection, or a combo box's text) without committing.
    void showValue();
    // Selects `rows` as a user's clicks would (a combo box takes the first) and commits once.
    void chooseRows(const std::set<size_t> &rows);
    // Types `text` into an editable combo box and ends editing, as a user would.
    void typeText(const QString &text);
    // The font the control's rows show at `zoom`.
    void setZoom(double zoom);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commitListSelection();
    void commitComboIndex(int index);
    void commitComboText();

    std::shared_ptr<JXFolivoAnnotationWidgetChoice> m_field;
    size_t m_pageNo;
    JXEditorHost *m_host;
    QListWidget *m_list = nullptr;
    QComboBox *m_combo = nullptr;
    // Set while the control shows the field's value: its own signals are then not the user's.
    bool m_showing = false;
};
