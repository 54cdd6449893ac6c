/*
 * Runs a floating palette of library items in five categories that can be put into a document by
 * double-click or drag. A category switch ends in reloadTableView, which rebuilds the model from
 * the store; the table turns mouse events into selections, double-click actions and drags, and
 * asks the panel for the content. Notifications from document views keep the last selected view,
 * where double-clicks insert, and a copy of its selection, which Add Selection stores. Additions
 * and drops go to the store first, then the category that received them is shown. The store's row
 * numbers serve as table rows, so the model must be rebuilt after each change to the store.
 */
#include "JXLibraryPanel.h"

#include "JXCategoryStrip.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoImport.h"
#include "JXFolivoLibraryPayload.h"
#include "JXFolivoPasteboardTypes.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "JXPaletteFrame.h"
#include "KVAppDelegate.h"
#include "KVDefaults.h"
#include "KVImageRep.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVRTF.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <poppler-qt6.h>

#include <utility>

namespace {

// The constructor sets this and the destructor clears it; it does not own the panel. Callers of
// libraryPanel() get null before a panel is made and after it is destroyed.
JXLibraryPanel *sharedLibraryPanel = nullptr;

// The row height is also the panel's vertical size increment, so resizing goes in steps of whole
// rows where the window system honours increments.
constexpr int kRowHeight = 26;
constexpr int kMinHeight = 140;
constexpr int kMaxHeight = 800;

namespace Types = JXFolivoPasteboardTypes;

// The strip's pictures: a square and circle, a scribble, a landscape, a letter, a caret mark.
QPixmap libraryCategoryPicture(int category)
{
    // The shapes are drawn in a space of about 20 by 20 units. An unknown category draws nothing,
    // so its cell gets an empty picture rather than an error.
    return JXCategoryStrip::cellPicture([category](QPainter &p) {
        switch (category) {
        case JXLibraryStore::kBuiltIns:
            p.drawRect(QRectF(2.5, 2.5, 9, 9));
            p.drawEllipse(QRectF(8.5, 8.5, 9, 9));
            break;
        case JXLibraryStore::kScribbles: {
            QPainterPath path(QPointF(2, 14));
            path.cubicTo(QPointF(6, 2), QPointF(9, 20), QPointF(12, 8));
            path.cubicTo(QPointF(14, 3), QPointF(17, 10), QPointF(18, 6));
            p.drawPath(path);
            break;
        }
        case JXLibraryStore::kImages:
            // The frame is drawn before the brush is set, so the blue fill applies to the
            // mountains and not to the frame.
            p.drawRect(QRectF(2.5, 4.5, 15, 11));
            p.setBrush(QColor(80, 130, 210));
            p.drawPolygon(QPolygonF({QPointF(3, 15), QPointF(8, 9), QPointF(11, 12), QPointF(13, 10), QPointF(17, 15)}));
            break;
        case JXLibraryStore::kText: {
            QFont font = p.font();
            font.setPixelSize(15);
            font.setBold(true);
            p.setFont(font);
            p.drawText(QRectF(0, 0, 20, 19), Qt::AlignCenter, QStringLiteral("T"));
            break;
        }
        case JXLibraryStore::kProofreader:
            p.setPen(QPen(QColor(230, 90, 70), 1.6));
            p.drawLine(QPointF(4, 16), QPointF(10, 4));
            p.drawLine(QPointF(10, 4), QPointF(16, 16));
            break;
        default: break;
        }
    });
}

// Cells: the icon at the left, centred in height, shrunk to the cell when wider. In the grid
// only the chosen cell of the selected row shows as selected.
class JXLibraryCellDelegate : public QStyledItemDelegate {
public:
    explicit JXLibraryCellDelegate(JXLibraryTable &table) : QStyledItemDelegate(&table), m_table(table) { }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // More than one column means the proofreader grid. The view selects whole rows, so there
        // the selected state alone would highlight the full row; the table's own selected column
        // narrows it to one cell.
        const bool grid = index.model()->columnCount() > 1;
        const bool rowSelected = option.state & QStyle::State_Selected;
        if (rowSelected && (!grid || index.column() == m_table.selectedColumn()))
            painter->fillRect(option.rect, option.palette.highlight());
        else
            painter->fillRect(option.rect, Qt::white);
        const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
        if (icon.isNull())
            return;
        QSizeF size = icon.size();
        const QRectF room = QRectF(option.rect).adjusted(2, 1, -2, -1);
        // Both steps scale width and height together, which keeps the proportions, and neither
        // enlarges. A 200 by 40 icon in a 144 by 26 cell has room for 140 by 24: the width step
        // gives 140 by 28, the height step then 120 by 24.
        if (size.width() > room.width())
            size *= room.width() / size.width();
        if (size.height() > room.height())
            size *= room.height() / size.height();
        // In the grid the icon is centred across the cell; in a one-column category it starts at
        // the left edge of the room.
        const double x = grid ? room.center().x() - size.width() / 2 : room.left();
        const QRectF target(QPointF(x, room.center().y() - size.height() / 2), size);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, icon);
        painter->restore();
    }

private:
    JXLibraryTable &m_table;
};

// Gives the whole file, or nothing when it cannot be opened or is larger than the import limit.
// The size is checked before reading, so an oversized file is never loaded into memory; a file of
// exactly the limit passes.
std::optional<QByteArray> fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > jximport::kMaxFileBytes)
        return std::nullopt;
    return file.readAll();
}

// Loading gives null for data Poppler cannot parse. A document that still needs a password or has
// no pages is refused too, as it has no page to show.
bool pdfOpens(const QByteArray &data)
{
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(data);
    return document && !document->isLocked() && document->numPages() > 0;
}

} // namespace

// ---- The table --------------------------------------------------------------------------------------------

JXLibraryTable::JXLibraryTable(JXLibraryPanel &panel) : QTableView(&panel), m_panel(panel)
{
    setObjectName(QStringLiteral("libraryTable"));
    // Clicks in the table leave the keyboard focus where it is, which goes with the panel's own
    // flag of not accepting focus.
    setFocusPolicy(Qt::NoFocus);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Without this a double-click could open a cell editor; here it means inserting the item.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptDrops(true);
    // Qt's own item drags are off. Outgoing drags are started by mouseMoveEvent, with data that
    // the panel builds from the store rather than from the model.
    setDragDropMode(QAbstractItemView::DropOnly);
    setItemDelegate(new JXLibraryCellDelegate(*this));
}

// Both mouse handlers come through here. The press of a double-click arrives first with count 1
// and selects the cell; the second click arrives with count 2, finds the same row and column, and
// runs the action. If the second click lands in another column or row, it just moves the
// selection.
void JXLibraryTable::clickAt(QPoint at, int clickCount)
{
    const QModelIndex index = indexAt(at);
    // A click below the last row drops the selection and the remembered cell, so the next click
    // counts as a first one.
    if (!index.isValid()) {
        m_selectedColumn = -1;
        m_selectedRowIndex = -1;
        clearSelection();
        viewport()->update();
        return;
    }
    const bool columnChanged = index.column() != m_selectedColumn;
    m_selectedColumn = index.column();
    // The remembered row is not enough: the selection may have been cleared since, and then the
    // row has to be selected again before a double-click can act on it.
    if (index.row() != m_selectedRowIndex || !selectionModel()->isRowSelected(index.row(), QModelIndex())) {
        selectRow(index.row());
        m_selectedRowIndex = index.row();
    } else if (!columnChanged && clickCount == 2) {
        m_panel.clickAction(index.row(), index.column(), clickCount);
    }
    // Moving to another column of the same row leaves Qt's selection unchanged, so no repaint
    // would follow and the highlight would stay on the old cell.
    viewport()->update();
}

void JXLibraryTable::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressAt = event->position().toPoint();
    m_pressed = true;
    clickAt(m_pressAt, 1);
}

void JXLibraryTable::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        clickAt(event->position().toPoint(), 2);
}

// Starts a drag once the pointer has moved the platform's drag distance away from the press with
// the left button held.
void JXLibraryTable::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag starts, so one press gives at most one attempt, even when the cell
    // has nothing to drag.
    m_pressed = false;
    // The cell under the press is taken, not the one under the pointer, which may already be over
    // a neighbouring row.
    const QModelIndex index = indexAt(m_pressAt);
    std::unique_ptr<QMimeData> data = index.isValid() ? m_panel.mimeDataForCell(index.row(), index.column()) : nullptr;
    if (!data)
        return;
    auto *drag = new QDrag(this);
    const QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    if (!icon.isNull())
        drag->setPixmap(QPixmap::fromImage(icon));
    // The drag takes ownership of the data, hence the release. The exec call returns when the drag
    // has ended.
    drag->setMimeData(data.release());
    drag->exec(Qt::CopyAction);
}

void JXLibraryTable::dragEnterEvent(QDragEnterEvent *event) { dragMoveEvent(event); }

void JXLibraryTable::dragMoveEvent(QDragMoveEvent *event)
{
    // The same check serves entering, moving and dropping, so the cursor's answer agrees with the
    // first test in dropEvent. It looks at the formats only; the content is read on the drop.
    const Qt::DropAction action = event->mimeData() ? JXLibraryPanel::validateDrop(*event->mimeData()) : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void JXLibraryTable::dropEvent(QDropEvent *event)
{
    // The order matters: acceptDrop stores the data and reloads the table, so it is reached only
    // for formats that passed. The event is accepted only if something was really stored.
    if (!event->mimeData() || JXLibraryPanel::validateDrop(*event->mimeData()) == Qt::IgnoreAction
        || !m_panel.acceptDrop(*event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// ---- The panel --------------------------------------------------------------------------------------------

int JXLibraryPanel::panelWidthForLanguage(const QString &isoLangCode) { return isoLangCode == u"fr" ? 130 : 144; }

// Gives the window width at which the title fits, with room for a title bar's height and two
// button margins on either side. With a title bar 30 pixels high, 2 * (30 + 24) = 108 pixels are
// added to the width of the text.
int JXLibraryPanel::widthForTitle(const QString &title, const QFont &titleFont, int titleBarHeight)
{
    constexpr int kButtonMargin = 12;
    QString shown = title;
    // Qt adds the application's display name to window titles on some platforms, unless the title
    // already ends with it. It is measured as well, so the width holds there.
    if (const QString name = QGuiApplication::applicationDisplayName(); !name.isEmpty() && !title.endsWith(name))
        shown += QStringLiteral(" \u2014 ") + name;
    return QFontMetrics(titleFont).horizontalAdvance(shown) + 2 * (titleBarHeight + 2 * kButtonMargin);
}

// The tool window neither activates when shown nor accepts focus, so the document keeps the
// keyboard while the palette is used. The signals are connected and the empty state is set before
// the first fill; the stored category follows by timer.
JXLibraryPanel::JXLibraryPanel(KVDefaults &defaults, const QString &libraryPath)
    : QWidget(nullptr, Qt::Tool | Qt::WindowDoesNotAcceptFocus), m_defaults(defaults), m_store(libraryPath)
{
    sharedLibraryPanel = this;
    setObjectName(QStringLiteral("libraryPanel"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The panel alone does not keep the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(KVLocalizedString(QStringLiteral("Library")));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_matrix = new JXCategoryStrip(this);
    m_matrix->setObjectName(QStringLiteral("categoryStrip"));
    std::vector<QPixmap> pictures;
    QStringList tips;
    for (int i = 0; i < JXLibraryStore::kCategoryCount; ++i) {
        pictures.push_back(libraryCategoryPicture(i));
        tips << JXLocalizedString(JXLibraryStore::categoryIdentifiers().at(i));
    }
    m_matrix->setCells(pictures, tips);
    connect(m_matrix, &JXCategoryStrip::cellClicked, this, [this](int n) { setCategory(n); });
    layout->addWidget(m_matrix);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("localContentView"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(2);
    m_tableView = new JXLibraryTable(*this);
    m_model = new QStandardItemModel(this);
    // Must come before the selectionModel() connection further down: setModel gives the view a new
    // selection model, and a connection to the earlier one would never fire. Later reloads clear
    // this model instead of replacing it, which keeps the connection alive.
    m_tableView->setModel(m_model);
    contentLayout->addWidget(m_tableView, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 0, 4, 4);
    m_addButton = new QToolButton(content);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setFocusPolicy(Qt::NoFocus);
    m_addButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_addButton);
    m_addSelectionItem = menu->addAction(KVLocalizedString(QStringLiteral("Add Selection")), this, [this] { add(); });
    m_addSelectionItem->setData(1);
    menu->addAction(KVLocalizedString(QStringLiteral("Add from File…")), this, [this] { addFromFile(); });
    m_addButton->setMenu(menu);
    m_removeButton = new QPushButton(QStringLiteral("−"), content);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    m_removeButton->setFocusPolicy(Qt::NoFocus);
    connect(m_removeButton, &QPushButton::clicked, this, [this] { remove(); });
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);
    contentLayout->addLayout(buttons);
    layout->addWidget(content, 1);

    // Wide enough for each one-column category's title in the window manager's title bar; the
    // proofreader marks widen the panel for their grid anyway.
    const int languageWidth = panelWidthForLanguage(JXLocalizedString(QStringLiteral("ISOLangCode")));
    // Starts at the language's width and grows to the widest title. With a language width of 144
    // and a widest title needing 200, the panel is 200 wide and the surplus kept in
    // m_widthForTitles is 56; reloadTableView subtracts it when it computes the grid's width.
    int width = languageWidth;
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    const int titleBarHeight = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    for (int category = 0; category < JXLibraryStore::kCategoryCount; ++category)
        if (category != JXLibraryStore::kProofreader)
            width = std::max(width, widthForTitle(JXLocalizedString(JXLibraryStore::categoryIdentifiers().at(category)),
                                                  titleFont, titleBarHeight));
    m_widthForTitles = width - languageWidth;
    setSizeIncrement(1, kRowHeight);
    // Equal minimum and maximum widths fix the width, so the user can change only the height,
    // between the two limits.
    setMinimumSize(width, kMinHeight);
    setMaximumSize(width, kMaxHeight);
    resize(width, 400);

    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { tableSelectionChanged(); });
    KVNotificationCenter &center = KVNotificationCenter::defaultCenter();
    m_selectionObservation = center.observeOnMainThread(
        JXFolivoDocDisplay::selectionChangedNotification(), nullptr,
        [this](const KVNotification &notification) { selectionChanged(JXFolivoDocDisplay::viewForSender(notification.sender)); });
    m_closedObservation = center.observeOnMainThread(
        JXFolivoDocDisplay::documentClosedNotification(), nullptr, [this](const KVNotification &notification) {
            // The sender is compared as an address and is not used as an object here. Closing a
            // view other than the remembered one changes nothing.
            if (m_lastSelectedDocument && static_cast<const void *>(m_lastSelectedDocument.data()) == notification.sender)
                documentClosed(m_lastSelectedDocument);
        });
    // Starts with no view and no stored selection, which disables Add Selection until a view
    // reports a selection that qualifies.
    selectionChanged(nullptr);

    m_matrix->setSelectedCell(0);
    reloadTableView();
    tableSelectionChanged();
    // The first category is shown at once and the stored one shortly after, when the event loop
    // runs. The panel is the timer's context object, so the call is dropped if the panel is
    // destroyed first.
    QTimer::singleShot(100, this, &JXLibraryPanel::initCategory);
}

JXLibraryPanel::~JXLibraryPanel()
{
    // A newer panel may have taken the pointer over; in that case it must stay.
    if (sharedLibraryPanel == this)
        sharedLibraryPanel = nullptr;
}

JXLibraryPanel *JXLibraryPanel::libraryPanel() { return sharedLibraryPanel; }

// ---- Categories --------------------------------------------------------------------------------------------

void JXLibraryPanel::initCategory()
{
    bool ok = false;
    // The setting is kept as text. Text that is not a number gives category 0 here, and a number
    // out of range becomes 0 in setCategory.
    const int stored = m_defaults.stringForKey(libraryCategoryKey(), QStringLiteral("0")).toInt(&ok);
    setCategory(ok ? stored : 0);
}

void JXLibraryPanel::setCategory(int n)
{
    if (n < 0 || n >= JXLibraryStore::kCategoryCount)
        n = 0;
    m_matrix->setSelectedCell(n);
    toolbarItemChanged(n);
}

void JXLibraryPanel::toolbarItemChanged(int n)
{
    // Set before the reload, which reads it to choose rows, columns and width. The choice is
    // written to the settings on each switch, so it also covers switches made by code, such as
    // after an addition.
    m_category = n;
    m_removeButton->setEnabled(n != JXLibraryStore::kBuiltIns && n != JXLibraryStore::kProofreader);
    m_defaults.setString(libraryCategoryKey(), QString::number(n));
    setWindowTitle(JXLocalizedString(JXLibraryStore::categoryIdentifiers().at(n)));
    reloadTableView();
    tableSelectionChanged();
}

// Rebuilds the model for the current category and changes the panel's width when entering or
// leaving the grid. The width is worked out first, from the old geometry, and applied after the
// cells are in place. Reloading within the same kind of category leaves the width alone.
void JXLibraryPanel::reloadTableView()
{
    const bool grid = m_category == JXLibraryStore::kProofreader;
    std::optional<int> newWidth;
    if (grid && m_columns != JXLibraryStore::kProofreaderColumns) {
        // Kept for the way back. With a panel and table 200 wide and a title surplus of 56, the
        // new width is 200 + 2 * (200 - 56 - 16) = 456, so the surplus is not multiplied along
        // with the columns.
        m_originalFrameWidth = width();
        newWidth = width() + 2 * (m_tableView->width() - m_widthForTitles - 16);
        m_columns = JXLibraryStore::kProofreaderColumns;
    } else if (!grid && m_columns > 1) {
        m_tableView->clearSelection();
        newWidth = m_originalFrameWidth;
        m_columns = 1;
    }

    // The selection and the remembered clicks refer to rows about to vanish, so they go before the
    // model is emptied.
    m_tableView->clearSelection();
    m_tableView->forgetClicks();
    m_model->clear();
    const int rows = m_store.rowCount(m_category);
    m_model->setColumnCount(m_columns);
    m_model->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            const JXLibraryStore::Item *item = m_store.itemAt(m_category, row, column);
            // Each position gets a cell, even where the store has no item or no icon; such a cell
            // is painted as plain background. The model takes ownership of the cell in setItem.
            auto *cell = new QStandardItem;
            cell->setEditable(false);
            cell->setDropEnabled(false);
            if (item && !item->icon.isNull())
                cell->setData(item->icon, Qt::DecorationRole);
            const QString tip = toolTipForRow(row);
            if (!tip.isEmpty())
                cell->setToolTip(tip);
            m_model->setItem(row, column, cell);
        }
    }
    if (newWidth) {
        // The width is fixed by equal limits, so both must be lifted before resizing or the old
        // ones would clamp the new width. The new width is then fixed in the same way.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        resize(*newWidth, height());
        setMinimumWidth(*newWidth);
        setMaximumWidth(*newWidth);
        // Widened at the screen's edge, it moves in so the grid's last column can be reached,
        // and back out when it narrows again.
        if (const int movedInBy = std::exchange(m_movedInBy, 0); !grid && movedInBy > 0) {
            move(x() + movedInBy, y());
        } else if (QScreen *screen = grid && isVisible() ? this->screen() : nullptr) {
            const QRect available = screen->availableGeometry();
            // Frames: the window system's border counts, as move() places it.
            const QRect frame = frameGeometry();
            if (frame.right() > available.right()) {
                // With the screen ending at pixel 1919 and a frame 456 wide at x = 1600, left
                // becomes 1919 + 1 - 456 = 1464 and the stored shift 136. A frame wider than the
                // screen is held at the left edge.
                const int left = std::max(available.left(), available.right() + 1 - frame.width());
                m_movedInBy = x() - left;
                move(left, y());
            }
        }
    }
}

QString JXLibraryPanel::toolTipForRow(int row) const
{
    if (m_category != JXLibraryStore::kProofreader)
        return {};
    const QStringList &tips = const_cast<JXLibraryStore &>(m_store).proofreaderRowToolTips();
    return row >= 0 && row < tips.size() ? tips[row] : QString();
}

// Runs on each selection change and again after reloads. Remove is enabled only in the three
// categories whose items can be taken out, and only with a row selected.
void JXLibraryPanel::tableSelectionChanged()
{
    const bool stored = m_category == JXLibraryStore::kScribbles || m_category == JXLibraryStore::kImages
                        || m_category == JXLibraryStore::kText;
    m_removeButton->setEnabled(stored && m_tableView->selectionModel()->hasSelection());
}

void JXLibraryPanel::reloadCategory(int category)
{
    m_store.reload(category);
    // Shows the category that received an item. Switching already reloads the table, so the direct
    // reload is needed only when the category is on display.
    if (m_category != category)
        setCategory(category);
    else
        reloadTableView();
    tableSelectionChanged();
}

// ---- Visibility --------------------------------------------------------------------------------------------

void JXLibraryPanel::setIsVisible(bool visible)
{
    JXPaletteFrame::setVisible(*this, m_defaults, paletteRectKey(), visible, JXPaletteFrame::Height::Stored);
}

void JXLibraryPanel::closeEvent(QCloseEvent *event)
{
    // The frame is stored before the base class handles the closing, while the window still has
    // its place on screen.
    JXPaletteFrame::storeFrame(*this, m_defaults, paletteRectKey());
    QWidget::closeEvent(event);
}

// ---- Following the views -------------------------------------------------------------------------------------

void JXLibraryPanel::selectionChanged(JXFolivoDocDisplay *view)
{
    m_lastSelectedDocument = view;
    // Emptied first, so a selection that does not qualify leaves nothing behind from an earlier
    // one. add() relies on this: an empty copy means there is nothing to add.
    m_selectedLast.clear();
    const JXLibraryStore::Selection selection = view ? view->selection() : JXLibraryStore::Selection();
    const bool qualifies = JXLibraryStore::selectionQualifiesForAdd(selection);
    m_addSelectionItem->setEnabled(qualifies);
    if (qualifies)
        m_selectedLast = selection;
}

void JXLibraryPanel::documentClosed(JXFolivoDocDisplay *view)
{
    if (view && view == m_lastSelectedDocument) {
        m_lastSelectedDocument = nullptr;
        m_selectedLast.clear();
        m_addSelectionItem->setEnabled(false);
    }
}

JXFolivoDocDisplay *JXLibraryPanel::lastSelectedDocument() const { return m_lastSelectedDocument; }

JXFolivoDocDisplay *JXLibraryPanel::targetView() const
{
    // A view whose window is hidden does not count as a target, so a double-click cannot change a
    // document the user does not see.
    JXFolivoDocDisplay *view = m_lastSelectedDocument;
    return view && view->window() && view->window()->isVisible() ? view : nullptr;
}

// ---- Actions --------------------------------------------------------------------------------------------------

void JXLibraryPanel::alert(const QString &title, const QString &message)
{
    // The message is logged in either case. A handler set in m_alert replaces the box; otherwise
    // the box opens without blocking and deletes itself when closed.
    kvLog(QStringLiteral("%1: %2").arg(title, message));
    if (m_alert) {
        m_alert(title, message);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool JXLibraryPanel::add()
{
    if (m_selectedLast.empty())
        return false;
    QString error;
    // The store picks the category from the selection and returns it, or a negative number with
    // the reason in error. The panel then switches to where the item went.
    const int category = m_store.addSelection(m_selectedLast, &error);
    if (category < 0) {
        alert(KVLocalizedString(QStringLiteral("The selection was not added to the library")), error);
        return false;
    }
    reloadCategory(category);
    return true;
}

void JXLibraryPanel::addFromFile()
{
    // The open panel's picture formats (PostScript left out) and PDF; no documents to convert.
    QStringList patterns;
    for (const QString &type : KVAppDelegate::openPanelFileTypes(QImageReader::supportedImageFormats()))
        if (type != u"doc" && type != u"docx" && type != u"xml")
            patterns << QStringLiteral("*.") + type;
    auto *dialog = new QFileDialog(this, KVLocalizedString(QStringLiteral("Add to Library")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(QStringLiteral("%1 (%2)").arg(KVLocalizedString(QStringLiteral("Pictures")), patterns.join(u' ')));
    // The dialog is opened without blocking, so the chosen files arrive through this signal;
    // cancelling sends none and adds nothing.
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList &files) { addDataFromFiles(files); });
    dialog->open();
}

// Files succeed or fail one by one. Of three files with one unreadable, two are stored, the images
// category is shown, one message names the failure, and 2 is returned.
int JXLibraryPanel::addDataFromFiles(const QStringList &paths)
{
    QStringList errors;
    const int stored = m_store.addLibraryImageRepsFromFiles(paths, &errors);
    if (stored > 0)
        reloadCategory(JXLibraryStore::kImages);
    if (!errors.isEmpty())
        alert(errors.size() == 1 ? KVLocalizedString(QStringLiteral("A file was not added to the library"))
                                 : KVLocalizedString(QStringLiteral("Some files were not added to the library")),
              errors.join(u'\n'));
    return stored;
}

bool JXLibraryPanel::remove()
{
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return false;
    const int category = m_category;
    QString error;
    // The table allows a single selected row, and its number is the item's index in the store. A
    // refusal without a reason stays silent and just returns false.
    const bool removed = m_store.removeItem(category, rows.front().row(), &error);
    if (!removed && !error.isEmpty())
        alert(KVLocalizedString(QStringLiteral("The item was not removed from the library")), error);
    // Done after a failure too, so the table shows what the store holds.
    reloadTableView();
    tableSelectionChanged();
    return removed;
}

bool JXLibraryPanel::clickAction(int row, int column, int clickCount)
{
    JXFolivoDocDisplay *view = targetView();
    // Needs a double-click, a visible document window and a selected row; otherwise nothing is
    // inserted and false is returned.
    if (clickCount != 2 || !view || !m_tableView->selectionModel()->hasSelection())
        return false;
    // Only the grid has an item per column; elsewhere the item is always found in column 0.
    const JXLibraryStore::Item *item = m_store.itemAt(m_category, row, m_category == JXLibraryStore::kProofreader ? column : 0);
    if (!item || item->isPlaceholder())
        return false;
    switch (m_category) {
    case JXLibraryStore::kBuiltIns:
    case JXLibraryStore::kScribbles: {
        const std::shared_ptr<JXBezierPath> path = item->stroke ? item->stroke->bezierPath() : nullptr;
        // The document gets a clone, so editing the inserted path cannot change the library's
        // item.
        return path && view->addImprint({path->clone()}, false);
    }
    case JXLibraryStore::kImages: {
        QString why;
        // The picture is read from its file at the moment of insertion, so a file that has since
        // gone or cannot be read shows up here as an alert.
        const std::optional<KVImageRep> rep = JXLibraryStore::imageRepFromFile(item->imagePath, &why);
        if (!rep) {
            alert(KVLocalizedString(QStringLiteral("The picture could not be inserted")), why);
            return false;
        }
        return view->addImageRep(*rep, false, item->imagePath);
    }
    case JXLibraryStore::kText:
        QApplication::beep();
        kvLog(QStringLiteral("text click action"));
        return false;
    case JXLibraryStore::kProofreader: {
        JXBezierPathArray paths;
        for (const auto &path : item->markPaths)
            paths.push_back(path->clone());
        return !paths.empty() && view->addImprint(paths, false);
    }
    default: return false;
    }
}

// ---- Drags and drops ---------------------------------------------------------------------------------------------

std::unique_ptr<QMimeData> JXLibraryPanel::mimeDataForCell(int row, int column)
{
    // Null from here on means that no drag starts. Items without content, placeholders and
    // unreadable picture files end that way, without an alert.
    const JXLibraryStore::Item *item = m_store.itemAt(m_category, row, m_category == JXLibraryStore::kProofreader ? column : 0);
    if (!item || item->isPlaceholder())
        return nullptr;
    auto data = std::make_unique<QMimeData>();
    switch (m_category) {
    case JXLibraryStore::kBuiltIns:
    case JXLibraryStore::kScribbles: {
        const std::shared_ptr<JXBezierPath> path = item->stroke ? item->stroke->bezierPath() : nullptr;
        if (!path)
            return nullptr;
        data->setData(Types::bezier(), JXFolivoLibraryPayload::encodeBezier({path->clone()}));
        break;
    }
    case JXLibraryStore::kImages: {
        const std::optional<QByteArray> bytes = fileBytes(item->imagePath);
        if (!bytes)
            return nullptr;
        // The kind is judged from the bytes, not from the file's name. A PDF travels unchanged and
        // so stays vector art; other pictures are decoded and sent as TIFF.
        if (jximport::fileKindOfData(*bytes) == jximport::FileKind::PDF) {
            data->setData(Types::pdf(), *bytes);
            break;
        }
        QString why;
        QString filename = item->imagePath;
        const KVImageRep rep = jximport::readColorAdjustedBitmap(QByteArray(), filename, &why);
        const QByteArray tiff = rep.bitmap().isNull() ? QByteArray() : KVBitmapTIFFData(rep.bitmap());
        if (tiff.isEmpty())
            return nullptr;
        data->setData(Types::tiff(), tiff);
        break;
    }
    case JXLibraryStore::kText: {
        if (!item->text)
            return nullptr;
        JXFolivoLibraryPayload::Text text;
        text.rtf = kvrtf::write(item->text->textStorage());
        text.size = QSizeF(item->text->width(), item->text->height());
        data->setData(Types::text(), JXFolivoLibraryPayload::encodeText(text));
        break;
    }
    case JXLibraryStore::kProofreader:
        data->setData(Types::bezier(), JXFolivoLibraryPayload::encodeBezier(item->markPaths));
        break;
    default: return nullptr;
    }
    // Marks the drag as coming from the library. Only the presence of the format counts, so it
    // carries no bytes; validateDrop refuses it, which keeps an item dropped back on the panel
    // from being stored twice.
    data->setData(markerType(), QByteArray());
    return data;
}

Qt::DropAction JXLibraryPanel::validateDrop(const QMimeData &data)
{
    // Tested first, since a dragged library picture also carries PDF or TIFF data and would
    // otherwise be accepted below.
    if (data.hasFormat(markerType()))
        return Qt::IgnoreAction;
    if (data.hasFormat(Types::pdf()) || data.hasFormat(Types::tiff()) || !Types::localFilesOf(data).isEmpty())
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

bool JXLibraryPanel::acceptDrop(const QMimeData &data)
{
    if (validateDrop(data) == Qt::IgnoreAction)
        return false;
    QString error;
    bool stored = false;
    // One format is used per drop, PDF before TIFF before files. When a source offers both PDF and
    // TIFF, the PDF is stored and the TIFF is not tried, even if the PDF turns out unreadable.
    if (data.hasFormat(Types::pdf())) {
        const QByteArray bytes = data.data(Types::pdf());
        // The size is compared first, so oversized data is never handed to the parser.
        if (bytes.size() <= jximport::kMaxFileBytes && pdfOpens(bytes))
            stored = m_store.addLibraryImageRep(KVImageRep(KVImageRep::Kind::PDF, bytes), &error);
        else
            error = QStringLiteral("The dropped PDF cannot be read.");
    } else if (data.hasFormat(Types::tiff())) {
        QString noFile;
        const KVImageRep rep = jximport::readColorAdjustedBitmap(data.data(Types::tiff()), noFile, &error);
        if (!rep.bitmap().isNull())
            stored = m_store.addLibraryImageRep(rep, &error);
    } else {
        // Returns directly because addDataFromFiles reloads the category and reports errors
        // itself; falling through would show a second alert. The drop counts as accepted if at
        // least one file was stored.
        return addDataFromFiles(Types::localFilesOf(data)) > 0;
    }
    if (stored)
        reloadCategory(JXLibraryStore::kImages);
    else
        alert(KVLocalizedString(QStringLiteral("The drop was not added to the library")), error);
    return stored;
}
