#include "JXSearchDrawer.h"

#include "JXFolivoDocument.h"
#include "JXFolivoDocumentSearch.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextSelection.h"
#include "JXFolivoThumbDisplay.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char *const kPaneTitles[] = {"Search", "Contents", "Notes", "Thumbnails"};

// The snippet with its match in the bold system font at 10 points.
class JXSearchSnippetDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        const QString text = plain.text;
        plain.text.clear();
        QStyle *style = plain.widget ? plain.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
        const QPoint match = index.data(JXFolivoDocumentSearch::kMatchRangeRole).toPoint();
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &plain, plain.widget).adjusted(2, 0, -2, 0);
        QFont normal = option.font;
        QFont bold = normal;
        bold.setBold(true);
        bold.setPointSizeF(10);
        painter->save();
        painter->setClipRect(area);
        painter->setPen(plain.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        int x = area.left();
        const auto drawPart = [&](const QString &part, const QFont &font) {
            painter->setFont(font);
            painter->drawText(QRect(x, area.top(), area.right() - x + 1, area.height()), Qt::AlignVCenter | Qt::AlignLeft, part);
            x += QFontMetrics(font).horizontalAdvance(part);
        };
        const QString flat = QString(text).replace(u'\n', u' ');
        drawPart(flat.left(match.x()), normal);
        drawPart(flat.mid(match.x(), match.y()), bold);
        drawPart(flat.mid(match.x() + match.y()), normal);
        painter->restore();
    }
};

} // namespace

JXSearchDrawer::JXSearchDrawer(std::shared_ptr<JXFolivoDocument> document, JXFolivoDocDisplay *display, QWidget *parent)
    : DBSourceView(parent), m_document(std::move(document)), m_display(display)
{
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(4);

    m_chooser = new QToolButton(content);
    m_chooser->setPopupMode(QToolButton::InstantPopup);
    m_chooser->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_menu = new QMenu(m_chooser);
    for (int tag = kSearch; tag <= kThumbnails; ++tag) {
        QAction *item = m_menu->addAction(QString::fromLatin1(kPaneTitles[tag]));
        item->setCheckable(true);
        item->setData(tag);
        connect(item, &QAction::triggered, this, [this, tag] { selectSegment(tag); });
    }
    m_chooser->setMenu(m_menu);
    layout->addWidget(m_chooser);

    m_stack = new QStackedWidget(content);
    auto *searchPane = new QWidget(m_stack);
    auto *searchLayout = new QVBoxLayout(searchPane);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit(searchPane);
    m_field->setPlaceholderText(QStringLiteral("Search"));
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);
    searchLayout->addWidget(m_field);
    m_summary = new QLabel(searchPane);
    searchLayout->addWidget(m_summary);
    m_table = new QTableView(searchPane);
    m_search = new JXFolivoDocumentSearch(m_document.get(), 0, this);
    m_table->setModel(m_search);
    m_table->setItemDelegateForColumn(1, new JXSearchSnippetDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(18);
    m_table->horizontalHeader()->setMinimumSectionSize(8);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->setColumnWidth(0, 30);
    m_table->setWordWrap(false);
    // The snippet is cut at the pane's edge: the page numbers never scroll out of sight.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    searchLayout->addWidget(m_table, 1);
    m_stack->addWidget(searchPane);
    m_stack->addWidget(new QWidget(m_stack)); // contents
    m_stack->addWidget(new QWidget(m_stack)); // notes
    m_thumbs = new JXFolivoThumbDisplay(m_document, display, m_stack);
    m_stack->addWidget(m_thumbs);
    layout->addWidget(m_stack, 1);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_thumbs->setZoomSlider(m_slider);
    setContent(content, m_slider);

    connect(m_field, &QLineEdit::textChanged, this, &JXSearchDrawer::fieldChanged);
    connect(m_search, &JXFolivoDocumentSearch::progressChanged, this, &JXSearchDrawer::updateSummary);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        if (rows.size() == 1)
            showResult(rows.front().row());
    });
    m_restart.setSingleShot(true);
    m_restart.setInterval(kRestartDelayMs);
    connect(&m_restart, &QTimer::timeout, this, [this] {
        if (m_display && m_display->drawerIsOpen() && selectedSegment() == kSearch)
            makeSearchUpToDate();
    });
    if (display)
        display->setSearchResultsRefresher([this](JXFolivoPage *page) { recomputeActiveResults(page); });
    selectSegment(kThumbnails);
    updateSummary();
}

JXSearchDrawer::~JXSearchDrawer()
{
    if (m_display)
        m_display->setSearchResultsRefresher(nullptr);
    // Closing stops the search after the pages in hand; the jobs hold what they read.
    m_search->stop();
}

int JXSearchDrawer::selectedSegment() const
{
    const QList<QAction *> items = m_menu->actions();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if ((*it)->isChecked())
            return (*it)->data().toInt();
    return 1;
}

void JXSearchDrawer::showPane(int segment)
{
    m_slider->setVisible(segment == kThumbnails);
    m_stack->setCurrentIndex(segment);
    for (QAction *item : m_menu->actions())
        item->setChecked(item->data().toInt() == segment);
    m_chooser->setText(QString::fromLatin1(kPaneTitles[segment]));
}

void JXSearchDrawer::selectSegment(int segment)
{
    if (segment < kSearch || segment > kThumbnails)
        return;
    const bool wasShown = selectedSegment() == segment && m_stack->currentIndex() == segment;
    showPane(segment);
    if (segment == kSearch) {
        if (!wasShown)
            makeSearchUpToDate();
        m_field->selectAll();
        m_field->setFocus(Qt::OtherFocusReason);
        updateSummary();
    } else if (segment == kThumbnails) {
        focusThumbnailIfNeeded();
    } else if (m_display) {
        m_display->setFocus(Qt::OtherFocusReason);
    }
}

void JXSearchDrawer::focusThumbnailIfNeeded()
{
    if (m_thumbs && m_thumbs->isVisible())
        m_thumbs->setFocus(Qt::OtherFocusReason);
}

void JXSearchDrawer::setThumbDisplayedViaDraw(long page)
{
    if (m_thumbs)
        m_thumbs->setThumbDisplayedViaDraw(page);
}

bool JXSearchDrawer::validate(const QByteArray &selector) const { return selector == "performAltFindPanelAction"; }

void JXSearchDrawer::perform(const QByteArray &) { }

void JXSearchDrawer::performFind(int tag)
{
    const bool open = m_display && m_display->drawerIsOpen();
    // Read before the search pane takes the keyboard.
    const QString selection = tag == 7 ? JXFolivoDocumentSearch::findStringFromSelection(selectionForFind()) : QString();
    if (selectedSegment() != kSearch || m_stack->currentIndex() != kSearch)
        selectSegment(kSearch);
    const auto openOrFocus = [this, open] {
        if (open)
            m_field->setFocus(Qt::OtherFocusReason);
        else if (m_display)
            m_display->toggleViewDrawer();
        m_field->setFocus(Qt::OtherFocusReason);
    };
    switch (tag) {
    case 1:
        openOrFocus();
        break;
    case 2:
    case 3: {
        makeSearchUpToDate();
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        const int current = rows.isEmpty() ? -1 : rows.front().row();
        const int next = current + (tag == 2 ? 1 : -1);
        if (next < 0 || next >= m_search->resultCount() || (tag == 3 && current < 0)) {
            if (m_display)
                m_display->beep();
            break;
        }
        m_table->selectRow(next);
        break;
    }
    case 7: {
        const QString &string = selection;
        if (string.isEmpty()) {
            if (m_display)
                m_display->beep();
            break;
        }
        m_field->setText(string);
        m_field->selectAll();
        openOrFocus();
        break;
    }
    default:
        break;
    }
}

QString JXSearchDrawer::selectionForFind() const
{
    if (m_field->hasFocus())
        return m_field->selectedText();
    if (!m_display)
        return {};
    const QString edited = m_display->inPlaceEditorSelectedText();
    if (!edited.isNull())
        return edited;
    return m_display->pageTextSelection().selectedText().text;
}

void JXSearchDrawer::fieldChanged(const QString &text)
{
    m_table->clearSelection();
    m_shown = {};
    m_search->startSearch(text);
}

void JXSearchDrawer::showResult(int row)
{
    const std::optional<JXFolivoDocumentSearch::Row> result = m_search->resultAt(row);
    if (!result || !m_display)
        return;
    const std::shared_ptr<JXFolivoImprint> object = result->imprint.lock();
    const Shown shown{result->page, result->location, object.get()};
    if (shown == m_shown)
        return;
    m_shown = shown;
    const long length = m_search->searchString().size();
    if (result->objectRow) {
        if (object)
            m_display->gotoPageIndexSelectTextInImprint(result->page, result->location, length, object);
        return;
    }
    m_display->gotoPageIndexSelectText(result->page, long(m_search->locationToShow(*result)), length);
}

void JXSearchDrawer::recomputeActiveResults(JXFolivoPage *page)
{
    const bool open = m_display && m_display->drawerIsOpen();
    if (m_search->isRunning()) {
        m_search->stop();
        m_search->markOutOfDate();
        m_restart.start();
        return;
    }
    if (!open || selectedSegment() != kSearch) {
        m_search->markOutOfDate();
        return;
    }
    m_search->markOutOfDate();
    if (page)
        m_search->refreshPage(page);
    else
        m_search->startSearch(m_field->text());
}

void JXSearchDrawer::makeSearchUpToDate()
{
    if (m_search->restartOutOfDate())
        m_shown = {};
}

void JXSearchDrawer::updateSummary()
{
    QString text = QStringLiteral("%1 found").arg(m_search->resultCount());
    if (m_search->pageTotal() > 0 && m_search->pagesSearched() < m_search->pageTotal())
        text += QStringLiteral("   %1 / %2 pages").arg(m_search->pagesSearched()).arg(m_search->pageTotal());
    m_summary->setText(text);
}

bool JXSearchDrawer::eventFilter(QObject *watched, QEvent *event)
{
    // Escape empties the field, which ends the search.
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !m_field->text().isEmpty()) {
        m_field->clear();
        return true;
    }
    return DBSourceView::eventFilter(watched, event);
}
