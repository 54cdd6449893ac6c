/*
 * Edits a toolbar layout as a working copy: while the sheet is open the right-hand list holds the
 * layout, one identifier per row, and accept() writes the rows back in order. Adding, removing,
 * dragging and the default set change that list alone, so leaving by Cancel needs no undo. Both
 * lists get their rows from makeEntry(). The toolbar supplies the starting layout and the pictures
 * of its controls; with a null toolbar the sheet starts from the default set and stores nothing.
 */
#include "JXFolivoToolbarCustomizeDialog.h"

#include "JXFolivoToolbar.h"
#include "KVDefaults.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The identifier travels with its row under this role, since the visible title is localised and
// cannot serve as a key.
constexpr int kIdentifierRole = Qt::UserRole + 1;

QString entryTitle(const QString &identifier)
{
    // The three spacers get fixed titles here; other identifiers are titled by the toolbar's own
    // label.
    if (identifier == JXFolivoToolbar::separatorIdentifier())
        return QStringLiteral("Separator");
    if (identifier == JXFolivoToolbar::spaceIdentifier())
        return QStringLiteral("Space");
    if (identifier == JXFolivoToolbar::flexibleSpaceIdentifier())
        return QStringLiteral("Flexible Space");
    return JXFolivoToolbar::label(identifier);
}

} // namespace

JXFolivoToolbarCustomizeDialog::JXFolivoToolbarCustomizeDialog(JXFolivoToolbar *toolbar, QWidget *parent)
    : QDialog(parent), m_toolbar(toolbar)
{
    setWindowTitle(QStringLiteral("Customize Toolbar"));
    m_palette = new QListWidget(this);
    m_palette->setObjectName(QStringLiteral("palette"));
    m_palette->setIconSize(QSize(48, 24));
    m_items = new QListWidget(this);
    m_items->setObjectName(QStringLiteral("items"));
    m_items->setIconSize(QSize(48, 24));
    m_items->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A drag within the list moves the row instead of copying it, so ordering by hand cannot make
    // an identifier appear twice.
    m_items->setDragDropMode(QAbstractItemView::InternalMove);
    m_items->setDefaultDropAction(Qt::MoveAction);
    for (const QString &identifier : JXFolivoToolbar::allowedItemIdentifiers())
        m_palette->addItem(makeEntry(identifier));

    auto *add = new QPushButton(QStringLiteral("Add"), this);
    add->setObjectName(QStringLiteral("add"));
    auto *remove = new QPushButton(QStringLiteral("Remove"), this);
    remove->setObjectName(QStringLiteral("remove"));
    auto *defaults = new QPushButton(QStringLiteral("Default Set"), this);
    defaults->setObjectName(QStringLiteral("defaultSet"));
    // Shared by the Add button and the double click, which has already made the clicked entry
    // current. With row 2 current on the right the new item goes to row 3; with no current row, -1
    // asks addIdentifier() to append.
    const auto addCurrent = [this] {
        if (QListWidgetItem *entry = m_palette->currentItem()) {
            const int after = m_items->currentRow();
            addIdentifier(entry->data(kIdentifierRole).toString(), after < 0 ? -1 : after + 1);
        }
    };
    connect(add, &QPushButton::clicked, this, addCurrent);
    connect(m_palette, &QListWidget::itemDoubleClicked, this, addCurrent);
    connect(remove, &QPushButton::clicked, this, &JXFolivoToolbarCustomizeDialog::removeSelected);
    connect(defaults, &QPushButton::clicked, this, &JXFolivoToolbarCustomizeDialog::useDefaultSet);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Done"));
    connect(buttons, &QDialogButtonBox::accepted, this, &JXFolivoToolbarCustomizeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &JXFolivoToolbarCustomizeDialog::reject);

    auto *middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(add);
    middle->addWidget(remove);
    middle->addStretch();
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Items you can add:"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Toolbar (drag to order):"), this), 0, 2);
    grid->addWidget(m_palette, 1, 0);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(m_items, 1, 2);
    grid->addWidget(defaults, 2, 0);
    grid->addWidget(buttons, 2, 2);
    // Runs once both lists exist, as setIdentifiers() fills m_items.
    setIdentifiers(m_toolbar ? m_toolbar->itemIdentifiers() : JXFolivoToolbar::defaultItemIdentifiers());
    resize(560, 460);
}

// The caller takes over the new entry by putting it in a list. A control whose view is not
// available keeps the null icon imageNamed() gives it and shows by title alone.
QListWidgetItem *JXFolivoToolbarCustomizeDialog::makeEntry(const QString &identifier) const
{
    auto *entry = new QListWidgetItem(entryTitle(identifier));
    entry->setData(kIdentifierRole, identifier);
    entry->setToolTip(JXFolivoToolbar::isSpacer(identifier) ? QString() : JXFolivoToolbar::toolTip(identifier));
    QIcon icon = JXFolivoToolbar::imageNamed(identifier);
    // A control is pictured as the toolbar shows it: the picture, not the widget, since a widget
    // lives in one place only.
    if (const std::optional<JXFolivoToolbar::Control> control = JXFolivoToolbar::controlFor(identifier))
        if (QWidget *view = m_toolbar ? m_toolbar->control(*control) : nullptr)
            icon = QIcon(view->grab());
    entry->setIcon(icon);
    return entry;
}

QStringList JXFolivoToolbarCustomizeDialog::identifiers() const
{
    QStringList identifiers;
    for (int row = 0; row < m_items->count(); ++row)
        identifiers << m_items->item(row)->data(kIdentifierRole).toString();
    return identifiers;
}

// Replaces the whole working layout; clear() deletes the old rows, so no pointer to one may be
// kept across this call.
void JXFolivoToolbarCustomizeDialog::setIdentifiers(const QStringList &identifiers)
{
    m_items->clear();
    for (const QString &identifier : identifiers)
        m_items->addItem(makeEntry(identifier));
}

QListWidgetItem *JXFolivoToolbarCustomizeDialog::paletteEntry(const QString &identifier) const
{
    for (int row = 0; row < m_palette->count(); ++row)
        if (m_palette->item(row)->data(kIdentifierRole).toString() == identifier)
            return m_palette->item(row);
    return nullptr;
}

// Refuses an identifier that is not allowed, or a non-spacer already listed, which it makes the
// current row instead.
bool JXFolivoToolbarCustomizeDialog::addIdentifier(const QString &identifier, int row)
{
    if (!JXFolivoToolbar::allowedItemIdentifiers().contains(identifier))
        return false;
    if (!JXFolivoToolbar::isSpacer(identifier)) {
        // identifiers() yields one entry per row, so the index found is also the row number.
        const int shown = int(identifiers().indexOf(identifier));
        if (shown >= 0) {
            m_items->setCurrentRow(shown);
            return false;
        }
    }
    // Out-of-range rows append: with 5 rows, -1 and 6 both become 5, while 5 itself is valid and
    // means the end.
    if (row < 0 || row > m_items->count())
        row = m_items->count();
    m_items->insertItem(row, makeEntry(identifier));
    // Making the new row current lets repeated adds follow one another: from row 0 the first lands
    // at 1, the next at 2.
    m_items->setCurrentRow(row);
    return true;
}

void JXFolivoToolbarCustomizeDialog::removeSelected()
{
    // selectedItems() returns a list of its own, so rows can go while it is walked; deleting an
    // entry also takes it out of the widget.
    for (QListWidgetItem *entry : m_items->selectedItems())
        delete entry;
}

void JXFolivoToolbarCustomizeDialog::useDefaultSet() { setIdentifiers(JXFolivoToolbar::defaultItemIdentifiers()); }

void JXFolivoToolbarCustomizeDialog::accept()
{
    // Stores before the dialog closes, so the layout is in place when the accepted result reaches
    // the caller. The guarded pointer is null once the toolbar is gone, and then the sheet just
    // closes.
    if (m_toolbar)
        JXFolivoToolbar::storeItemIdentifiers(m_toolbar->defaults(), identifiers());
    QDialog::accept();
}
