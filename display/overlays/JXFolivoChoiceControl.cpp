/*
 * Shows a choice field as a list or a combo box and writes the user's choices back to it.
 * showValue copies the field's selection into the widget; the commit methods read the widget and
 * hand the result to the field. Between the two stands m_showing, set while code changes the
 * widget, so that signals caused by the change are not taken for the user's choices. chooseRows
 * and typeText set the widget from code and then use the same commit methods.
 */
#include "JXFolivoChoiceControl.h"

#include "JXEditorHost.h"
#include "JXFolivoAnnotationWidgetChoice.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <utility>

JXFolivoChoiceControl::JXFolivoChoiceControl(std::shared_ptr<JXFolivoAnnotationWidgetChoice> field, size_t pageNo,
                                             JXEditorHost *host, QWidget *parent)
    : QWidget(parent), m_field(std::move(field)), m_pageNo(pageNo), m_host(host)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QStringList names = m_field->optionNames();
    // Just one of m_list and m_combo is created, and the other methods tell the two kinds apart by
    // which pointer is set.
    if (m_field->kind() == JXFolivoAnnotationWidgetChoice::Kind::List) {
        m_list = new QListWidget(this);
        m_list->addItems(names);
        m_list->setSelectionMode(m_field->multiline() ? QAbstractItemView::ExtendedSelection
                                                      : QAbstractItemView::SingleSelection);
        m_list->setUniformItemSizes(true);
        connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
            if (!m_showing)
                commitListSelection();
        });
        m_list->installEventFilter(this);
        layout->addWidget(m_list);
    } else {
        m_combo = new QComboBox(this);
        m_combo->addItems(names);
        const bool editable = m_field->kind() == JXFolivoAnnotationWidgetChoice::Kind::EditableCombo;
        m_combo->setEditable(editable);
        // A typed text is the field's value as typed, never added to its options.
        m_combo->setInsertPolicy(QComboBox::NoInsert);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so
        // showing a value does not come through here.
        connect(m_combo, &QComboBox::activated, this, [this](int index) { commitComboIndex(index); });
        m_combo->installEventFilter(this);
        if (editable) {
            // In an editable combo the keys go to the line edit inside it, so the filter must sit
            // there too to see Tab.
            m_combo->lineEdit()->installEventFilter(this);
            connect(m_combo->lineEdit(), &QLineEdit::editingFinished, this, [this] {
                if (!m_showing)
                    commitComboText();
            });
        }
        layout->addWidget(m_combo);
    }
    control()->setEnabled(m_field->permissionsAllowEditing());
    setFocusProxy(control());
    showValue();
}

JXFolivoChoiceControl::~JXFolivoChoiceControl() = default;

QWidget *JXFolivoChoiceControl::control() const
{
    return m_list ? static_cast<QWidget *>(m_list) : static_cast<QWidget *>(m_combo);
}

void JXFolivoChoiceControl::setZoom(double zoom)
{
    // The rows show as large as the field's look draws its text: its size in page points, which
    // the view shows `zoom` pixels each, whatever the screen's resolution.
    QFont font = control()->font();
    const int dpi = control()->logicalDpiY();
    // A font of p points is p * dpi / 72 pixels high, so the wanted pixels are multiplied by 72 /
    // dpi. 12 points at zoom 1.5 should take 18 pixels; at 96 dpi that is a 13.5 point font. The
    // floor of 1 keeps the size positive, as Qt requires.
    font.setPointSizeF(std::max(1.0, m_field->rowPointSize() * zoom * 72.0 / (dpi > 0 ? dpi : 72)));
    control()->setFont(font);
}

void JXFolivoChoiceControl::showValue()
{
    // The earlier value is kept and put back at the end, so a call made while the flag is already
    // set does not clear it too soon.
    const bool was = std::exchange(m_showing, true);
    const std::set<size_t> shown = m_field->shownSelection();
    if (m_list) {
        m_list->clearSelection();
        for (size_t row : shown)
            if (QListWidgetItem *item = m_list->item(int(row)))
                item->setSelected(true);
        if (!shown.empty())
            m_list->scrollToItem(m_list->item(int(*shown.begin())));
    } else {
        // A combo shows one row, so the lowest of the selected ones is taken: {2, 5} shows row 2.
        const int index = shown.empty() ? -1 : int(*shown.begin());
        m_combo->setCurrentIndex(index);
        // A value naming no option shows as typed text.
        if (m_combo->isEditable() && index < 0)
            m_combo->setEditText(m_field->comboText());
    }
    m_showing = was;
}

void JXFolivoChoiceControl::commitListSelection()
{
    std::set<size_t> rows;
    // The whole selection is collected each time, not just what changed, so deselecting the last
    // row hands the field an empty set.
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->isSelected())
            rows.insert(size_t(row));
    m_field->choose(rows);
}

void JXFolivoChoiceControl::commitComboIndex(int index)
{
    if (m_showing || index < 0)
        return;
    m_field->choose({size_t(index)});
}

void JXFolivoChoiceControl::commitComboText()
{
    const QString text = m_combo->currentText();
    // A text that is an option's name chooses that option.
    const int index = m_combo->findText(text, Qt::MatchExactly);
    // The second comparison lets only an identical text count as the option, case included: with
    // an option "Red", typing "Red" chooses its row while "red" is stored as typed text.
    if (index >= 0 && m_combo->itemText(index) == text)
        m_field->choose({size_t(index)});
    else
        m_field->chooseTypedText(text);
}

void JXFolivoChoiceControl::chooseRows(const std::set<size_t> &rows)
{
    if (!control()->isEnabled())
        return;
    if (m_list) {
        // Clearing and selecting would each signal a change; with the flag set they are ignored,
        // and the field gets one commit with the final rows.
        const bool was = std::exchange(m_showing, true);
        m_list->clearSelection();
        for (size_t row : rows) {
            if (QListWidgetItem *item = m_list->item(int(row)))
                item->setSelected(true);
            // The set is ordered, so a single-selection list tries only the lowest row: {4, 1}
            // selects row 1.
            if (m_list->selectionMode() == QAbstractItemView::SingleSelection)
                break;
        }
        m_showing = was;
        commitListSelection();
        return;
    }
    // An empty set clears a list but leaves a combo and its field as they are.
    if (rows.empty())
        return;
    const bool was = std::exchange(m_showing, true);
    m_combo->setCurrentIndex(int(*rows.begin()));
    // Must be put back before the commit, since commitComboIndex does nothing while the flag is
    // set.
    m_showing = was;
    commitComboIndex(int(*rows.begin()));
}

void JXFolivoChoiceControl::typeText(const QString &text)
{
    if (!m_combo || !m_combo->isEditable() || !control()->isEnabled())
        return;
    const bool was = std::exchange(m_showing, true);
    m_combo->setEditText(text);
    m_showing = was;
    // Committed by hand, because setting the text from code does not make the line edit report
    // that editing finished.
    commitComboText();
}

bool JXFolivoChoiceControl::eventFilter(QObject *watched, QEvent *event)
{
    // Without a host the Tab keys keep Qt's usual focus handling.
    if (event->type() == QEvent::KeyPress && m_host) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            // An edited combo text is the field's value before the keyboard moves on.
            if (m_combo && m_combo->isEditable() && watched == m_combo->lineEdit())
                commitComboText();
            if (key == Qt::Key_Tab)
                m_host->focusOnFieldAfter(m_field.get());
            else
                m_host->focusOnFieldBefore(m_field.get());
            // The key is used up here, so Qt does not move the focus a second time after the host
            // has.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
