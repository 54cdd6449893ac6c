/*
 * Builds the document window's sidebar, four stacked panes for search, outline, notes and
 * thumbnails over a shared bottom bar, and carries out its commands. A pane is chosen through
 * selectSegment(), which shows it, fits the split view's limits, places the keyboard focus and
 * catches up stale contents. Text typed in the field starts the search; a selected result row
 * moves the document view to its match, and edits come back through recomputeActiveResults(),
 * which marks the lists stale and renews the one that shows. Replace and redact work from the
 * result rows, either on the selected row or on all of them, from last to first inside one undo
 * group. Outline edits ask for permission first and then go through the outline model, whose
 * signals bring the tree view into line.
 */
#include "JXSearchDrawer.h"

#include "JXFolivoAnnotationText.h"

#include "JXFolivoCorrection.h"
#include "JXFolivoDocument.h"
#include "JXFolivoDocumentSearch.h"
#include "JXFolivoImprint.h"
#include "JXFolivoLinkOpener.h"
#include "JXFolivoNotesList.h"
#include "JXFolivoOutlineModel.h"
#include "JXFolivoPage.h"
#include "JXFolivoPrompter.h"
#include "JXFolivoTextImprint.h"
#include "JXFolivoTextSelection.h"
#include "JXTOCOutlineView.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"
#include "KVPDFDestination.h"
#include "KVPDFDocument.h"
#include "KVPDFOutline.h"
#include "KVUndoManager.h"
#include "JXFolivoThumbDisplay.h"
#include "DBSourceSplitView.h"
#include "JXRectPopUpButton.h"
#include "JXSearchDrawerRules.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QThread>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QStackedWidget>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// A disclosure triangle and its title, drawn tight: the style's tool button keeps an icon's room
// and padding around them, which cut "Replace and Redact" short at the sidebar's first width.
class JXDisclosureButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    // Adds up the same margin, arrow and gap that paintEvent() takes off again, so the title fits
    // whole at this size. A text advance of 100.3 gives textWidth() 102 and a width of 2 + 9 + 4 +
    // 102 + 2 = 119; paintEvent() then has 119 - 17 = 102 for the text.
    QSize sizeHint() const override
    {
        return {kMargin + kArrow + kSpace + textWidth() + kMargin, std::max(fontMetrics().height(), kArrow) + 2 * kMargin};
    }
    // Equal to the hint, so that a layout keeps the full title. Eliding in paintEvent() is left
    // for a button made narrower than that.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        option.rect = QRect(kMargin, (height() - kArrow) / 2, kArrow, kArrow);
        // The arrow type is the open state that searchDisclosureChanged() sets; every type other
        // than DownArrow is drawn as closed.
        style()->drawPrimitive(arrowType() == Qt::DownArrow ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
                               &option, &painter, this);
        const QRect textRect = rect().adjusted(kMargin + kArrow + kSpace, 0, -kMargin, 0);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        // Measured with the same rounded-up width as sizeHint(), so a button of the hinted width
        // shows its text whole. TextDontClip below lets a glyph that leans past the rectangle be
        // drawn complete.
        const QString shown =
            textWidth() <= textRect.width() ? text() : fontMetrics().elidedText(text(), Qt::ElideMiddle, textRect.width());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, shown);
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = textRect;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }

private:
    // Whole pixels enough for the text's fractional advance.
    int textWidth() const { return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1; }

    static constexpr int kMargin = 2;
    static constexpr int kArrow = 9;
    static constexpr int kSpace = 4;
};

// Indexed by pane tag, in the constructor and in showPane(). The order must stay that of the tags
// kSearch to kThumbnails, which is also the order in which the panes are added to m_stack.
const char *const kPaneTitles[] = {"Search", "Contents", "Notes", "Thumbnails"};

// The snippet with its match in the bold system font at 10 points.
class JXSearchSnippetDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints in two layers: the style draws the item with its text emptied, which gives background
    // and selection, and then the text is drawn here in up to three runs, before, in and after the
    // match.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        const QString text = plain.text;
        plain.text.clear();
        QStyle *style = plain.widget ? plain.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
        // The range travels as a point: x is the match's start in the snippet, y its length. For
        // "the cat sat" and (4, 3) the runs are "the ", "cat" in bold, and " sat".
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
        // Draws one run and moves x on by the run's width in its own font, so that the next run
        // begins where this one ends. The + 1 is there because QRect::right() is the last pixel
        // inside: from 10 to 59 there are 50 pixels.
        const auto drawPart = [&](const QString &part, const QFont &font) {
            painter->setFont(font);
            painter->drawText(QRect(x, area.top(), area.right() - x + 1, area.height()), Qt::AlignVCenter | Qt::AlignLeft, part);
            x += QFontMetrics(font).horizontalAdvance(part);
        };
        // Each line break becomes one space, so the text keeps its length and the match offsets
        // still hold, while the snippet stays on one line.
        const QString flat = QString(text).replace(u'\n', u' ');
        drawPart(flat.left(match.x()), normal);
        drawPart(flat.mid(match.x(), match.y()), bold);
        drawPart(flat.mid(match.x() + match.y()), normal);
        painter->restore();
    }
};

// A table of the sidebar: single rows selected whole, a fixed page column and a text column that
// takes the rest, cut at the pane's edge so that the page numbers never scroll out of sight.
QTableView *makeSidebarTable(QWidget *parent, QAbstractItemModel *model)
{
    auto *table = new QTableView(parent);
    // The model comes before the column modes below, since the header has no sections to set until
    // a model gives it columns.
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(18);
    // Lowered from the style's own minimum so that the fixed page column can be set as narrow as
    // its numbers need.
    table->horizontalHeader()->setMinimumSectionSize(8);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return table;
}

} // namespace

// Builds the panes in tag order, then the bar, and only then connects the signals. selectSegment()
// comes near the end because it touches the slider, the action button and the panes, which must
// exist by then. The document view may be null.
JXSearchDrawer::JXSearchDrawer(std::shared_ptr<JXFolivoDocument> document, JXFolivoDocDisplay *display, QWidget *parent)
    : DBSourceView(parent), m_document(std::move(document)), m_display(display)
{
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(4);

    m_chooser = new JXRectPopUpButton(content);
    m_chooser->setObjectName(QStringLiteral("menubutton"));
    m_menu = new QMenu(m_chooser);
    // The tag serves three times over: as the index of the title, as the item's data, which
    // checkedTag() reads back, and as the segment that a click selects.
    for (int tag = kSearch; tag <= kThumbnails; ++tag) {
        QAction *item = m_menu->addAction(QString::fromLatin1(kPaneTitles[tag]));
        item->setCheckable(true);
        item->setData(tag);
        connect(item, &QAction::triggered, this, [this, tag] { selectSegment(tag); });
    }
    m_chooser->setMenu(m_menu);
    m_chooser->awakeFromNib();
    layout->addWidget(m_chooser);

    m_stack = new QStackedWidget(content);
    auto *searchPane = new QWidget(m_stack);
    searchPane->setObjectName(JXSearchDrawerRules::paneIdentifier(kSearch));
    auto *searchLayout = new QVBoxLayout(searchPane);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    // The field is placed by hand in a row of the pane's full width, so that it keeps its margin
    // at any sidebar width (boundsChanged).
    m_fieldRow = new QWidget(searchPane);
    m_field = new QLineEdit(m_fieldRow);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(QStringLiteral("Search"));
    m_field->setClearButtonEnabled(true);
    // Lets eventFilter() see Escape in the field. The filter on the row below is for its resize,
    // which is when the field gets its place.
    m_field->installEventFilter(this);
    // The row has no layout that could size it, so it takes its height from the field.
    m_fieldRow->setFixedHeight(m_field->sizeHint().height());
    m_fieldRow->installEventFilter(this);
    searchLayout->addWidget(m_fieldRow);
    m_disclosure = new JXDisclosureButton(searchPane);
    m_disclosure->setObjectName(QStringLiteral("searchReplaceDisclosureButton"));
    m_disclosure->setCheckable(true);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setText(QStringLiteral("Replace and Redact"));
    searchLayout->addWidget(m_disclosure, 0, Qt::AlignLeft);

    // The area stays out of the layout (hidden) until the disclosure opens it.
    m_replaceView = new QWidget(searchPane);
    m_replaceView->setObjectName(QStringLiteral("searchReplaceView"));
    m_replaceView->setFixedHeight(kSearchReplaceHeight);
    auto *replaceLayout = new QVBoxLayout(m_replaceView);
    replaceLayout->setContentsMargins(0, 0, 0, 0);
    replaceLayout->setSpacing(2);
    m_replaceChoice = new QTabBar(m_replaceView);
    m_replaceChoice->setObjectName(QStringLiteral("searchReplaceChoice"));
    m_replaceChoice->addTab(QStringLiteral("Replace"));
    m_replaceChoice->addTab(QStringLiteral("Redact"));
    m_replaceChoice->setExpanding(true);
    m_replaceChoice->setDrawBase(false);
    replaceLayout->addWidget(m_replaceChoice);
    m_replaceTabs = new QStackedWidget(m_replaceView);
    m_replaceTabs->setObjectName(QStringLiteral("searchReplaceTabs"));
    m_replaceTabs->setFrameShape(QFrame::StyledPanel);
    // Needs both tabs in place: the buttons made there take their titles from the tab texts
    // through replaceString() and redactString().
    buildReplaceArea();
    replaceLayout->addWidget(m_replaceTabs, 1);
    m_replaceView->hide();
    connect(m_replaceChoice, &QTabBar::currentChanged, m_replaceTabs, &QStackedWidget::setCurrentIndex);

    m_resultsView = new QWidget(searchPane);
    m_resultsView->setObjectName(QStringLiteral("searchResultsView"));
    auto *resultsLayout = new QVBoxLayout(m_resultsView);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    auto *summaryRow = new QHBoxLayout;
    summaryRow->setContentsMargins(0, 0, 0, 0);
    m_summary = new QLabel(m_resultsView);
    summaryRow->addWidget(m_summary, 1);
    // A long replace all or redact all ends here.
    m_stopButton = new QPushButton(QStringLiteral("Stop"), m_resultsView);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->hide();
    connect(m_stopButton, &QPushButton::clicked, this, &JXSearchDrawer::stopRun);
    summaryRow->addWidget(m_stopButton);
    resultsLayout->addLayout(summaryRow);
    m_search = new JXFolivoDocumentSearch(m_document.get(), 0, this);
    m_table = makeSidebarTable(m_resultsView, m_search);
    // The view does not take ownership of a delegate, so the table is made its parent.
    m_table->setItemDelegateForColumn(1, new JXSearchSnippetDelegate(m_table));
    m_table->horizontalHeader()->hide();
    m_table->setColumnWidth(0, 30);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    resultsLayout->addWidget(m_table, 1);
    searchLayout->addWidget(m_resultsView, 1);
    m_stack->addWidget(searchPane);

    auto *contentsPane = new QWidget(m_stack);
    contentsPane->setObjectName(JXSearchDrawerRules::paneIdentifier(kContents));
    buildContentsPane(contentsPane);
    m_stack->addWidget(contentsPane);

    auto *notesPane = new QWidget(m_stack);
    notesPane->setObjectName(JXSearchDrawerRules::paneIdentifier(kNotes));
    auto *notesLayout = new QVBoxLayout(notesPane);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    m_notes = new JXFolivoNotesList(m_document.get(), this);
    m_notes->setSummaryFormat(QStringLiteral("Notes: %1"));
    m_imprintsTable = makeSidebarTable(notesPane, m_notes);
    m_imprintsTable->setObjectName(QStringLiteral("imprintsTable"));
    m_imprintsTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Wide enough for the last page's number.
    const int digits = int(QString::number(std::max<size_t>(m_document ? m_document->pageCount() : 0, 10)).size());
    // For 250 pages this is the width of three zeros plus 12 pixels. The floor of 10 in the digit
    // count keeps room for two digits with a short or missing document.
    m_imprintsTable->setColumnWidth(0, m_imprintsTable->fontMetrics().horizontalAdvance(QString(digits, u'0')) + 12);
    notesLayout->addWidget(m_imprintsTable);
    m_stack->addWidget(notesPane);

    m_thumbs = new JXFolivoThumbDisplay(m_document, display, m_stack);
    m_thumbs->setObjectName(JXSearchDrawerRules::paneIdentifier(kThumbnails));
    m_stack->addWidget(m_thumbs);
    layout->addWidget(m_stack, 1);

    // The bar: the contents pane's action button and the thumbnails' slider, never both shown.
    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(4);
    m_tocActionButton = new JXRectPopUpButton(bar);
    m_tocActionButton->setObjectName(QStringLiteral("tocActionButton"));
    auto *tocMenu = new QMenu(m_tocActionButton);
    // Pairs of menu title and command name. The name is kept as the action's data, where
    // updateTOCActionMenu() finds it for validate(), and is also captured for the trigger.
    for (auto [key, selector] : {std::pair{"Add TOC Entry", "addTOCEntry"}, {"Remove TOC Entry", "removeTOCEntry"},
                                 {"Demote TOC Entry", "tabRightTOCEntry"}, {"Promote TOC Entry", "tabLeftTOCEntry"}}) {
        QAction *item = tocMenu->addAction(KVLocalizedString(QString::fromLatin1(key)));
        const QByteArray command(selector);
        item->setData(command);
        connect(item, &QAction::triggered, this, [this, command] {
            // Asked again at the moment of the click, so a command whose entry or page has gone
            // since the menu was updated does nothing.
            if (!validate(command))
                return;
            // Adding is asked of the document view; the other three commands are carried out here
            // through perform().
            if (command == "addTOCEntry" && m_display)
                m_display->addTOCEntry();
            else
                perform(command);
        });
    }
    connect(tocMenu, &QMenu::aboutToShow, this, &JXSearchDrawer::updateTOCActionMenu);
    m_tocActionButton->setMenu(tocMenu);
    m_tocActionButton->awakeFromNib();
    m_tocActionButton->setFixedWidth(m_tocActionButton->sizeHint().width());
    m_tocActionButton->hide();
    barLayout->addWidget(m_tocActionButton);
    m_slider = new QSlider(Qt::Horizontal, bar);
    m_slider->setObjectName(QStringLiteral("zoomslider"));
    m_slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_thumbs->setZoomSlider(m_slider);
    barLayout->addWidget(m_slider, 1);
    // Takes the free width while the slider is hidden, which keeps the action button at the left
    // end of the bar.
    barLayout->addStretch(0);
    setContent(content, bar);

    connect(m_disclosure, &QToolButton::toggled, this, &JXSearchDrawer::searchDisclosureChanged);
    // The flag tells a press that moved the selection from one that did not. eventFilter() clears
    // it when the mouse goes down, this slot sets it if the selection changes, and the pressed
    // signal, which comes after, acts only if it is still clear. So a press opens its note once,
    // not twice.
    connect(m_imprintsTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        m_notesSelectionChangedByPress = true;
        imprintsSelectionDidChange();
    });
    // A press on the row already selected opens its object again (its window closed since, or
    // its note deleted): the selection does not change then.
    m_imprintsTable->viewport()->installEventFilter(this);
    connect(m_imprintsTable, &QAbstractItemView::pressed, this, [this] {
        if (!m_notesSelectionChangedByPress)
            imprintsSelectionDidChange();
    });
    connect(m_notes, &JXFolivoNotesList::progressChanged, this, &JXSearchDrawer::updateNotesHeader);
    connect(m_field, &QLineEdit::textChanged, this, &JXSearchDrawer::fieldChanged);
    connect(m_search, &JXFolivoDocumentSearch::progressChanged, this, &JXSearchDrawer::updateSummary);
    // Clearing the selection also lands here, with no rows, and must not move the document.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        if (rows.size() == 1)
            showResult(rows.front().row());
    });
    // Starting a running timer begins its wait anew, so a quick series of writes ends in one
    // search, kRestartDelayMs after the last of them.
    m_restart.setSingleShot(true);
    m_restart.setInterval(kRestartDelayMs);
    connect(m_search, &JXFolivoDocumentSearch::stoppedByWrite, &m_restart, qOverload<>(&QTimer::start));
    connect(&m_restart, &QTimer::timeout, this, [this] {
        // With the sidebar closed or another pane shown the search is not restarted here;
        // resizeEvent() or selectSegment() catches it up when the pane next comes into sight.
        if (m_display && m_display->drawerIsOpen() && drawerContents() == 1)
            makeSearchUpToDate();
    });
    // The callback holds a bare pointer to this sidebar, which is why the destructor takes it
    // back.
    if (display)
        display->setSearchResultsRefresher([this](JXFolivoPage *page) { recomputeActiveResults(page); });
    // Observes every sender, so willSaveOutline() has to pick out the posts of this document
    // itself.
    m_willSaveOutline = KVNotificationCenter::defaultCenter().observe(
        QString::fromLatin1(KVPDFDocument::WillSaveOutlineNotification), nullptr,
        [this](const KVNotification &notification) { willSaveOutline(notification.sender); });
    selectSegment(kThumbnails);
    updateSummary();
}

// Unhooks the refresher first: the document view may live longer than the sidebar, and an edit
// made then would call into a destroyed object.
JXSearchDrawer::~JXSearchDrawer()
{
    if (m_display)
        m_display->setSearchResultsRefresher(nullptr);
    // Closing stops the search after the pages in hand; the jobs hold what they read.
    m_search->stop();
}

// Gives the tag of the first checked menu item, or -1 when none is checked. Inside a click's
// handler this may differ from the pane on show, since the clicked item has been toggled already.
int JXSearchDrawer::checkedTag() const
{
    for (QAction *item : m_menu->actions())
        if (item->isChecked())
            return item->data().toInt();
    return -1;
}

bool JXSearchDrawer::searchReplaceOpen() const { return m_disclosure->isChecked(); }

// Unlike checkedTag(), this also weighs whether the replace area is open and which of its two
// pages shows, so the search pane can answer with more than one segment.
int JXSearchDrawer::selectedSegment() const
{
    std::vector<JXSearchDrawerRules::ChooserItem> items;
    for (QAction *item : m_menu->actions())
        items.push_back({item->data().toInt(), item->isChecked()});
    return JXSearchDrawerRules::selectedSegment(items, searchReplaceOpen(), m_replaceTabs->currentIndex());
}

// Goes by the object name of the current pane, so the names given to the panes in the constructor
// are part of the behaviour. Callers here take 1 as the search pane and 3 as the notes.
int JXSearchDrawer::drawerContents() const
{
    const QWidget *shown = m_stack->currentWidget();
    return JXSearchDrawerRules::drawerContents(shown ? shown->objectName() : QString());
}

// Every item is set, not just the new one, because the menu has no exclusive action group: the old
// check mark would stay, and choosing an item that is already checked would leave it unchecked.
// The segment also picks the title, so it must be a pane's index.
void JXSearchDrawer::showPane(int segment, int checkedTag)
{
    m_stack->setCurrentIndex(segment);
    for (QAction *item : m_menu->actions())
        item->setChecked(item->data().toInt() == checkedTag);
    m_chooser->setText(QString::fromLatin1(kPaneTitles[segment]));
}

// Sets the sidebar's width limit by its present state: the wide minimum when the rules ask for it
// with the replace area open, otherwise the source split view's default, or 0 in a plain split
// view. With no split view as direct parent there is nothing to limit.
void JXSearchDrawer::applySidebarConstraint()
{
    auto *split = qobject_cast<JXHorizontalSplitView *>(parentWidget());
    if (!split)
        return;
    if (JXSearchDrawerRules::needsWideSidebar(checkedTag(), searchReplaceOpen()))
        split->setConstraintOne(JXSearchDrawerRules::kSearchReplaceMinimumWidth, 1);
    else if (auto *source = qobject_cast<DBSourceSplitView *>(split))
        source->setConstraintOneDefault();
    else
        split->setConstraintOne(0);
}

// Turns a segment into a plan of pane, menu mark, bar controls and replace page, and then applies
// it. A segment without a valid plan changes nothing. The pane is shown before the width limit is
// set, since the limit depends on the checked item.
void JXSearchDrawer::selectSegment(int segment)
{
    const JXSearchDrawerRules::SegmentPlan plan = JXSearchDrawerRules::planForSegment(segment);
    if (!plan.valid)
        return;
    // Both are compared because a menu click toggles its item before triggered is sent: the check
    // mark may already name the new pane while the stack still shows the old one. The answer must
    // be taken before showPane() changes both.
    const bool wasShown = checkedTag() == plan.pane && m_stack->currentIndex() == plan.pane;
    m_slider->setVisible(plan.showSlider);
    m_tocActionButton->setVisible(plan.showActionButton);
    // The bar below the panes shows or hides its controls.
    update(QRect(0, height() - kBarHeight, width(), kBarHeight));
    showPane(plan.pane, plan.checkedTag);
    applySidebarConstraint();
    // Checking the button is enough: its toggled signal runs searchDisclosureChanged(), which
    // shows the area and widens the sidebar.
    if (plan.openArea && !searchReplaceOpen())
        m_disclosure->setChecked(true);
    // The tab bar moves the stack by its signal, but sends none if it already stands at that page.
    // The second call brings the stack along in that case too.
    if (plan.areaPage >= 0 && m_replaceTabs->currentIndex() != plan.areaPage) {
        m_replaceChoice->setCurrentIndex(plan.areaPage);
        m_replaceTabs->setCurrentIndex(plan.areaPage);
    }
    if (plan.pane == kSearch) {
        if (!wasShown)
            makeSearchUpToDate();
        // The old search string is selected whole, so that typing replaces it.
        m_field->selectAll();
        m_field->setFocus(Qt::OtherFocusReason);
        updateSummary();
    } else if (plan.pane == kThumbnails) {
        focusThumbnailIfNeeded();
    } else {
        // Notes and contents are brought up to date only as needed, and then the keyboard goes to
        // the document view rather than to the list.
        if (plan.pane == kNotes && !wasShown)
            m_notes->makeUpToDate();
        if (plan.pane == kContents && m_tocOutOfDate)
            updateTOC();
        if (m_display)
            m_display->setFocus(Qt::OtherFocusReason);
        updateNotesHeader();
    }
}

// Runs after the button has changed its state, so searchReplaceOpen() already gives the new answer
// to applySidebarConstraint(). The area is a layout item only while open, put in and taken out
// here; a second insertion is prevented by the indexOf() test.
void JXSearchDrawer::searchDisclosureChanged(bool open)
{
    m_disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    auto *searchLayout = qobject_cast<QVBoxLayout *>(m_replaceView->parentWidget()->layout());
    if (open) {
        // Directly above the results, which give up its height.
        if (searchLayout && searchLayout->indexOf(m_replaceView) < 0)
            searchLayout->insertWidget(searchLayout->indexOf(m_resultsView), m_replaceView);
        m_replaceView->show();
        applySidebarConstraint();
        auto *split = qobject_cast<JXHorizontalSplitView *>(parentWidget());
        // The limit is applied first, and what is still wanting is reckoned from the width that
        // stands after it.
        const int widening = JXSearchDrawerRules::disclosureWidening(width());
        m_searchDisclosureAdjust = 0;
        // A closed sidebar is not widened: it opens at the width the split's rule gives it.
        if (split && widening > 0 && split->rightViewVisible()) {
            m_searchDisclosureAdjust = widening;
            // The sidebar is the right pane, so it grows by taking from the left. With 700 on the
            // left and 60 wanting the left becomes 640; with only 40 there it stops at 0.
            split->setLeftWidth(std::max(0, split->paneWidth(0) - widening));
        }
        return;
    }
    m_replaceView->hide();
    if (searchLayout)
        searchLayout->removeWidget(m_replaceView);
    applySidebarConstraint();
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

// Tells whether a command can run at this moment. Adding needs a page but no selected entry, so it
// is answered before the selection test; what follows that test can rely on a non-null entry.
// Unknown names get false. The document's permission is not asked here but in mayEditOutline(),
// which can show a dialog.
bool JXSearchDrawer::validate(const QByteArray &selector) const
{
    if (selector == "performAltFindPanelAction")
        return true;
    if (selector == "addTOCEntry")
        return m_display && m_display->editingPage();
    if (!hasSelectedTOCEntry())
        return false;
    const KVPDFOutline *entry = m_outlineModel->itemAt(m_tocOutline->currentIndex());
    if (selector == "removeTOCEntry")
        return true;
    // Neither may take an entry outside its lists: demote needs a previous sibling, promote a parent entry.
    if (selector == "tabRightTOCEntry")
        return entry->canDemote();
    if (selector == "tabLeftTOCEntry")
        return entry->canPromote();
    return false;
}

// Runs a command by name and ignores unknown ones. It does not ask validate(): the actions check
// permission and selection themselves, but whether an entry can move a level is asked in
// validate(), which callers should therefore call first, as the menu's handler does.
void JXSearchDrawer::perform(const QByteArray &selector)
{
    if (selector == "addTOCEntry")
        addTOCEntry();
    else if (selector == "removeTOCEntry")
        removeTOCEntry();
    else if (selector == "tabRightTOCEntry")
        tabRightTOCEntry();
    else if (selector == "tabLeftTOCEntry")
        tabLeftTOCEntry();
}

// Carries out a find command by its tag: 1 brings up the search field, 2 and 3 go to the next and
// the previous result, 7 searches for the selected text. Any other tag just brings the search pane
// to the front.
void JXSearchDrawer::performFind(int tag)
{
    const bool open = m_display && m_display->drawerIsOpen();
    // Read before the search pane takes the keyboard.
    const QString selection = tag == 7 ? JXFolivoDocumentSearch::findStringFromSelection(selectionForFind()) : QString();
    // Skipped when the pane already shows, since selecting it again would move the focus to the
    // field and select its text.
    if (checkedTag() != kSearch || m_stack->currentIndex() != kSearch)
        selectSegment(kSearch);
    // The drawer is toggled only when it was closed at the start of the command, because a toggle
    // would shut an open one.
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
        // With nothing selected current is -1, so next starts at row 0, while previous gives -2
        // and beeps. With five results, next from row 4 gives 5 and beeps as well: there is no
        // wrapping round.
        const int next = current + (tag == 2 ? 1 : -1);
        if (next < 0 || next >= m_search->resultCount() || (tag == 3 && current < 0)) {
            if (m_display)
                m_display->beep();
            break;
        }
        // Selecting the row is what shows it: the selection signal calls showResult().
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
        // A changed text starts the search through fieldChanged(). The same text again sends no
        // signal, so the results stay as they are.
        m_field->setText(string);
        m_field->selectAll();
        openOrFocus();
        break;
    }
    default:
        break;
    }
}

// Looks where the user is working, in this order: the search field if it has the keyboard, an
// in-place editor, the text selected on the page. A null string from the view means go on to the
// page; an empty one that is not null is the answer, and page text is not used in its place.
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

// The selection and the remembered place belong to the old results. Without the reset, a first
// match at the same place as before would count as already shown.
void JXSearchDrawer::fieldChanged(const QString &text)
{
    m_table->clearSelection();
    m_shown = {};
    m_search->startSearch(text);
}

// Moves the document to a result, unless it is the one last shown. The methods that want the move
// repeated clear m_shown beforehand. A row whose object no longer exists moves nothing.
void JXSearchDrawer::showResult(int row)
{
    const std::optional<JXFolivoDocumentSearch::Row> result = m_search->resultAt(row);
    if (!result || !m_display)
        return;
    const std::shared_ptr<JXFolivoImprint> object = result->imprint.lock();
    // The object's address is kept only to be compared; it is not followed later, so it may
    // outlive the object.
    const Shown shown{result->page, result->location, object.get()};
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (result->objectRow) {
        if (object)
            m_display->gotoPageIndexSelectTextInImprint(result->page, result->location, result->length, object);
        return;
    }
    // A text row's place is converted before it is shown, since the row's location counts in the
    // searched text, which can differ from the place to select on the page.
    const JXFolivoDocumentSearch::Match match = m_search->matchToShow(*result);
    m_display->gotoPageIndexSelectText(result->page, long(match.location), long(match.length));
}

// Called by the document view after an edit, with the page that changed or null when no single
// page is meant. A hidden search pane is only marked stale. A visible one refreshes just the given
// page, or searches anew for null.
void JXSearchDrawer::recomputeActiveResults(JXFolivoPage *page)
{
    // A replace all or redact all searches once, at its end.
    if (m_duringRedact)
        return;
    const bool open = m_display && m_display->drawerIsOpen();
    // A search the write stopped reruns whole once the edits pause: each edit puts that off.
    const bool wasRunning = m_search->isRunning() || m_search->wasStoppedByWrite();
    // A search cut short has no complete rows to patch, so it is dropped and left to the timer,
    // and the later return skips the page refresh. The notes in between are handled either way.
    if (wasRunning) {
        m_search->stop();
        m_search->markOutOfDate();
        m_restart.start();
    }
    // The notes are read where they live, quickly: gathered again at once while they show.
    m_notes->markOutOfDate();
    if (open && drawerContents() == 3)
        m_notes->startGatheringImprints();
    if (!open || drawerContents() != 1) {
        m_search->markOutOfDate();
        return;
    }
    if (wasRunning)
        return;
    m_search->markOutOfDate();
    if (page)
        m_search->refreshPage(page);
    else
        m_search->startSearch(m_field->text());
}

// Catches up only the pane that shows; the others wait until they are selected. The thumbnails
// need nothing from here.
void JXSearchDrawer::makeResultsUpToDate()
{
    switch (m_stack->currentIndex()) {
    case kSearch:
        makeSearchUpToDate();
        break;
    case kNotes:
        m_notes->makeUpToDate();
        break;
    case kContents:
        if (m_tocOutOfDate)
            updateTOC();
        break;
    default:
        break;
    }
}

void JXSearchDrawer::imprintsSelectionDidChange()
{
    const QModelIndexList rows = m_imprintsTable->selectionModel()->selectedRows();
    if (rows.size() != 1 || !m_display)
        return;
    const int row = rows.front().row();
    const JXFolivoNotesList::Row *note = m_notes->imprintAtIndex(row);
    if (!note)
        return;
    // The rows are a snapshot from the last gathering, so the object is looked up afresh. For one
    // that is gone the view beeps and the list is gathered again, which takes the dead row out.
    const std::shared_ptr<JXFolivoImprint> imprint = m_notes->liveImprintAt(row);
    if (!imprint) {
        // Deleted, undone or its page removed since the list was gathered.
        m_display->beep();
        m_notes->startGatheringImprints();
        return;
    }
    m_display->gotoPageIndexSelectTextInImprint(note->page, 0, 0, imprint);
}

void JXSearchDrawer::updateNotesHeader()
{
    // A repaint is enough, because the header's text comes from the notes model, which counts as
    // it gathers.
    m_imprintsTable->horizontalHeader()->viewport()->update();
}

void JXSearchDrawer::layOutSearchField()
{
    const int width = JXSearchDrawerRules::searchFieldWidth(m_fieldRow->width(), kLeftSearchGap);
    m_field->setGeometry(kLeftSearchGap, 0, width, m_fieldRow->height());
}

void JXSearchDrawer::resizeEvent(QResizeEvent *event)
{
    DBSourceView::resizeEvent(event);
    // Opening and closing are told from the width alone: 0 to 220 opens, 220 to 260 is neither,
    // 220 to 0 closes. Testing for <= 0 also takes in the -1 that Qt gives as old width in a
    // widget's first resize.
    const bool opened = event->oldSize().width() <= 0 && event->size().width() > 0;
    const bool closed = event->oldSize().width() > 0 && event->size().width() <= 0;
    if (!opened && !closed)
        return;
    // The keyboard goes where the user will type: the search field of an opened search pane,
    // else the document (never a field that has just closed out of sight).
    const int pane = m_stack->currentIndex();
    if (opened && pane == kSearch)
        m_field->setFocus(Qt::OtherFocusReason);
    else if (m_display && (closed || pane == kContents || pane == kNotes))
        m_display->setFocus(Qt::OtherFocusReason);
    // Opening the sidebar catches up the pane it shows.
    if (opened)
        makeResultsUpToDate();
}

void JXSearchDrawer::paintEvent(QPaintEvent *event)
{
    DBSourceView::paintEvent(event);
    if (!m_tocActionButton->isVisible())
        return;
    const QRect button(m_tocActionButton->mapTo(this, QPoint(0, 0)), m_tocActionButton->size());
    QPainter painter(this);
    // Draws a line one pixel wide just right of the action button, since QRect::right() + 1 is the
    // first column outside it. The update() of the bar in selectSegment() makes it come and go
    // with the button.
    painter.fillRect(QRect(button.right() + 1, button.top(), 1, button.height()), QColor(0xc8, 0xc8, 0xc8));
}

void JXSearchDrawer::makeSearchUpToDate()
{
    // Once the search has been restarted, the place last shown is forgotten, so that selecting the
    // same match among the new rows moves the document again.
    if (m_search->restartOutOfDate())
        m_shown = {};
}

void JXSearchDrawer::updateSummary()
{
    // While pages remain this reads "12 found   30 / 200 pages", and "12 found" once all are
    // searched or when there is nothing to search.
    QString text = QStringLiteral("%1 found").arg(m_search->resultCount());
    if (m_search->pageTotal() > 0 && m_search->pagesSearched() < m_search->pageTotal())
        text += QStringLiteral("   %1 / %2 pages").arg(m_search->pagesSearched()).arg(m_search->pageTotal());
    m_summary->setText(text);
}

// The resize and the mouse press are only noted and go on to their widgets. Escape is the one
// event used up here, and only while the field holds text; in an empty field it is passed on.
bool JXSearchDrawer::eventFilter(QObject *watched, QEvent *event)
{
    if (m_fieldRow && watched == m_fieldRow && event->type() == QEvent::Resize)
        layOutSearchField();
    if (m_imprintsTable && watched == m_imprintsTable->viewport() && event->type() == QEvent::MouseButtonPress)
        m_notesSelectionChangedByPress = false;
    // Escape empties the field, which ends the search.
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !m_field->text().isEmpty()) {
        m_field->clear();
        return true;
    }
    return DBSourceView::eventFilter(watched, event);
}

// ---- Replace and redact ------------------------------------------------------------------------------

void JXSearchDrawer::buildReplaceArea()
{
    // One page of the area: its control above its two buttons, one and all.
    const auto addPage = [this](const char *name, QWidget *control, const QString &title, const char *oneName,
                                const char *allName, void (JXSearchDrawer::*one)(), void (JXSearchDrawer::*all)()) {
        auto *page = new QWidget(m_replaceTabs);
        page->setObjectName(QString::fromLatin1(name));
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(4, 4, 4, 4);
        // The control is made without a parent; from here on the page owns it.
        control->setParent(page);
        layout->addWidget(control);
        auto *buttons = new QHBoxLayout;
        // The title makes both button texts: "Replace" gives "Replace" and "Replace All".
        for (auto [text, buttonName, action] : {std::tuple{title, oneName, one}, {QStringLiteral("%1 All").arg(title), allName, all}}) {
            auto *button = new QPushButton(text, page);
            button->setObjectName(QString::fromLatin1(buttonName));
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, action);
            buttons->addWidget(button);
        }
        layout->addLayout(buttons);
        m_replaceTabs->addWidget(page);
    };
    m_replaceField = new QLineEdit;
    m_replaceField->setObjectName(QStringLiteral("replaceField"));
    m_replaceField->setPlaceholderText(QStringLiteral("Replace with"));
    addPage("replacePage", m_replaceField, replaceString(), "replaceButton", "replaceAllButton", &JXSearchDrawer::replaceNext,
            &JXSearchDrawer::replaceAll);
    m_redactStyle = new QComboBox;
    m_redactStyle->setObjectName(QStringLiteral("redactStylePopup"));
    // The order counts: redactNext() and runAll() go by the index, taking the first entry as
    // blocking out and any other as erasing.
    m_redactStyle->addItem(QStringLiteral("Black Out"), 0);
    m_redactStyle->addItem(QStringLiteral("Erase"), 1);
    addPage("redactPage", m_redactStyle, redactString(), "redactButton", "redactAllButton", &JXSearchDrawer::redactNext,
            &JXSearchDrawer::redactAll);
}

QString JXSearchDrawer::replaceString() const { return m_replaceChoice->tabText(0); }

QString JXSearchDrawer::redactString() const { return m_replaceChoice->tabText(1); }

namespace {

// Gives -1 when no row is selected.
int selectedRowOf(const QTableView *table)
{
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

// The stretch of `text` from `first` to `end` with each match replaced by `replacement`.
QString replacedStretch(const QString &text, int first, int end, const std::vector<JXFolivoDocumentSearch::Match> &matches,
                        const QString &replacement)
{
    // Copies the text between matches and puts the replacement in for each match. For "one two
    // one" with matches at 0 and 8, each of length 3, and "1", this builds "1", then " two 1". The
    // matches must be in rising order and must not overlap, since the position only moves forward.
    QString stretch;
    int at = first;
    for (const JXFolivoDocumentSearch::Match &match : matches) {
        stretch += text.mid(at, match.location - at) + replacement;
        at = match.location + match.length;
    }
    return stretch + text.mid(at, end - at);
}

// Looks at the characters from `from` up to but not including `to`, with both held inside the
// text. The Unicode line and paragraph separators count as breaks too.
bool hasLineBreak(const QString &text, int from, int to)
{
    for (int k = std::max(0, from); k < std::min(int(text.size()), to); ++k)
        if (text[k] == u'\n' || text[k] == u'\r' || text[k] == QChar(0x2029) || text[k] == QChar(0x2028))
            return true;
    return false;
}

} // namespace

void JXSearchDrawer::replaceNext()
{
    const int row = selectedRowOf(m_table);
    const std::optional<JXFolivoDocumentSearch::Row> result = m_search->resultAt(row);
    if (!result || !m_display || m_duringRedact)
        return;
    // Cleared so that showResult() selects the match again even if it was the last one shown: the
    // user may have moved the selection since, and correctText() is given no range and works on
    // what the view has selected.
    m_shown = {};
    if (result->objectRow) {
        const std::shared_ptr<JXFolivoImprint> object = result->imprint.lock();
        showResult(row);
        // The text box changes its own characters, and the view beeps if it refuses. A row whose
        // object is not a text box is shown but not changed.
        if (auto *box = dynamic_cast<JXFolivoTextImprint *>(object.get());
            box && !box->replaceCharacters(result->location, result->length, m_replaceField->text()))
            m_display->beep();
    } else {
        showResult(row);
        m_display->correctText(JXFolivoCorrection::kReplace, m_replaceField->text());
    }
    showRowAgain(row);
}

// The row's place shows again, now the next match at or after the changed text.
void JXSearchDrawer::showRowAgain(int row)
{
    m_shown = {};
    // If row 2 of five is replaced, the old row 3 now stands at 2 and is shown. After the last row
    // nothing stands there any more, and no row is selected.
    if (row < m_search->resultCount()) {
        m_table->selectRow(row);
        // Selecting a row that is still selected sends no signal, so the result is also shown
        // directly. Where the signal did fire, m_shown makes this second call do nothing.
        showResult(row);
    }
}

void JXSearchDrawer::redactNext()
{
    const int row = selectedRowOf(m_table);
    const std::optional<JXFolivoDocumentSearch::Row> result = m_search->resultAt(row);
    if (!result || !m_display || m_duringRedact)
        return;
    const int operation = m_redactStyle->currentIndex() == 0 ? JXFolivoCorrection::kBlock : JXFolivoCorrection::kErase;
    m_shown = {};
    if (result->objectRow) {
        const KVUndoManager::EventGroupHold hold;
        KVUndoManager &undo = m_document->undoManager();
        // The change to the object's text and the boxes laid over it are separate edits; the group
        // makes them one Undo.
        undo.beginUndoGrouping();
        const QString why = redactInObject(*result, operation);
        undo.endUndoGrouping();
        if (why.isEmpty()) {
            undo.setActionName(KVLocalizedString(QStringLiteral("Redact")));
        } else {
            kvLog(QStringLiteral("The match is not redacted: %1").arg(why));
            m_display->beep();
        }
        // The match lies in an object, so its page is searched again by hand, after checking that
        // the page number still exists.
        if (size_t(result->page) < m_document->pageCount())
            m_search->refreshPage(m_document->pages()[size_t(result->page)].get());
    } else {
        showResult(row);
        m_display->correctText(operation);
    }
    showRowAgain(row);
}

void JXSearchDrawer::replaceAll() { runAll(RunKind::Replace); }

void JXSearchDrawer::redactAll() { runAll(RunKind::Redact); }

namespace {

// Keeps the list rising and free of duplicates, which pagesPhrase() depends on. runAll() delivers
// pages from the back: 7, 5, 5, 2 becomes 2, 5, 7.
void addRunPage(std::vector<int> &pages, int page)
{
    const auto at = std::lower_bound(pages.begin(), pages.end(), page);
    if (at == pages.end() || *at != page)
        pages.insert(at, page);
}

// "page 3", "pages 1 to 12", "pages 2, 5 and 7 to 9" (pages counted from 0).
QString pagesPhrase(const std::vector<int> &pages)
{
    QStringList spans;
    for (size_t k = 0; k < pages.size();) {
        // Finds where a run of following pages ends. The list 1, 4, 6, 7, 8 gives "2", "5" and "7
        // to 9". For the pair 3, 4 the run is cut back to its first page and the next round takes
        // the other, which gives "pages 4 and 5".
        size_t last = k;
        while (last + 1 < pages.size() && pages[last + 1] == pages[last] + 1)
            ++last;
        // Two pages in a row read better as a pair than as a span.
        if (last == k + 1)
            last = k;
        spans << (last > k ? QStringLiteral("%1 to %2").arg(pages[k] + 1).arg(pages[last] + 1) : QString::number(pages[k] + 1));
        k = last + 1;
    }
    if (spans.isEmpty())
        return {};
    const bool several = pages.size() > 1;
    QString list = spans.back();
    if (spans.size() > 1)
        list = QStringList(spans.mid(0, spans.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") + spans.back();
    return (several ? QStringLiteral("pages ") : QStringLiteral("page ")) + list;
}

QString matchesPhrase(int count) { return count == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(count); }

// A refusal arrives as a sentence of its own; reportRun() puts it in the middle of one and adds
// the full stop itself.
QString withoutFinalStop(QString text)
{
    text = text.trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

} // namespace

void JXSearchDrawer::noteDone(int count, int page)
{
    m_lastRun.done += count;
    addRunPage(m_lastRun.pagesDone, page);
}

// Gathers the matches left by reason, in the order the reasons first came up, so that reportRun()
// writes one sentence for each. The reason must therefore be worded the same each time and read
// well after "left as they are:".
void JXSearchDrawer::noteLeft(int count, int page, const QString &why)
{
    m_lastRun.left += count;
    auto group = std::find_if(m_lastRun.leftBy.begin(), m_lastRun.leftBy.end(),
                              [&why](const RunOutcome::Left &left) { return left.why == why; });
    if (group == m_lastRun.leftBy.end())
        group = m_lastRun.leftBy.insert(m_lastRun.leftBy.end(), RunOutcome::Left{why, 0, {}});
    group->count += count;
    addRunPage(group->pages, page);
}

// Redacts a match held by an object and returns an empty string on success, or else the reason why
// not, worded for noteLeft(). The caller has checked the document view and opened the undo group;
// the page number is taken from the object itself, not from the row.
QString JXSearchDrawer::redactInObject(const JXFolivoDocumentSearch::Row &row, int operation)
{
    const std::shared_ptr<JXFolivoImprint> object = row.imprint.lock();
    auto box = std::dynamic_pointer_cast<JXFolivoTextImprint>(object);
    if (!object || !object->page())
        return QStringLiteral("the object holding them is gone");
    // A note's text is not drawn on the page, but it is in the file: its characters go.
    if (auto *note = dynamic_cast<JXFolivoAnnotationText *>(object.get()))
        return note->redactCharacters(row.location, row.length) ? QString() : QStringLiteral("their note refused the change");
    if (!box)
        return QStringLiteral("their object holds no text that can be redacted");
    const long pageNo = m_document->indexOfPage(object->page());
    if (pageNo < 0)
        return QStringLiteral("the object holding them is gone");
    const std::optional<std::vector<std::shared_ptr<JXFolivoImprint>>> boxes =
        JXFolivoCorrection::redactInText(*box, row.location, row.length, operation);
    // No value means the change was refused. An empty list is a success with nothing to draw; any
    // boxes in it must still be put on the page, as done below.
    if (!boxes)
        return QStringLiteral("their text box or field refused the change");
    if (!boxes->empty()) {
        JXFolivoDocDisplay::ItemRecord record;
        record.pageNo = pageNo;
        record.added = *boxes;
        m_display->addRemoveItems(record);
    }
    return {};
}

// Replaces or redacts every match found: waits for the search to finish, works through a copy of
// its rows from last to first, then searches again and reports. Going backwards keeps the
// locations of the rows still to come valid, since each change only shifts the text after it.
void JXSearchDrawer::runAll(RunKind kind)
{
    if (!m_display || m_duringRedact)
        return;
    // The rows of a search still running are not all in yet.
    while (m_search->isRunning())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    const QString replacement = m_replaceField->text();
    const int operation = kind == RunKind::Replace ? JXFolivoCorrection::kReplace
                          : m_redactStyle->currentIndex() == 0 ? JXFolivoCorrection::kBlock
                                                               : JXFolivoCorrection::kErase;
    // A copy, so that the numbering stays fixed whatever the result list does while the document
    // changes.
    std::vector<JXFolivoDocumentSearch::Row> rows;
    for (int k = 0; k < m_search->resultCount(); ++k)
        rows.push_back(*m_search->resultAt(k));
    const int total = int(rows.size());

    m_lastRun = {};
    // While set, recomputeActiveResults() ignores the edits made here, and a second replace or
    // redact does not start.
    m_duringRedact = true;
    m_stopRequested = false;
    KVUndoManager &undo = m_document->undoManager();
    KVUndoManager::EventGroupHold hold;
    bool grouped = false;
    // The undo group opens with the first change that is tried, so a run that finds nothing to try
    // leaves no empty step behind.
    const auto openGroup = [&] {
        if (!grouped)
            undo.beginUndoGrouping();
        grouped = true;
    };
    // Short runs go through without handling events in the loop; only longer ones show the button,
    // the filter and the count.
    const bool showsProgress = total > kProgressThreshold;
    if (showsProgress)
        m_stopButton->show();
    // Only Stop answers while the run lasts: anything else could edit the document under it.
    struct InputGate : QObject {
        QPushButton *stop;
        explicit InputGate(QPushButton *button) : stop(button) { }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseButtonRelease:
            case QEvent::Wheel:
                return watched != stop;
            default:
                return false;
            }
        }
    } gate(m_stopButton);
    // Installed on the application, so it covers the other windows as well as this one. It is
    // taken off again as soon as the loop ends.
    if (showsProgress)
        qApp->installEventFilter(&gate);

    // The rows not reached when the run ends early are left, for that reason.
    const auto leaveTheRest = [&](int through, const QString &why) {
        // Covers every row from `through` down to 0, which are the ones not yet reached. With -1
        // there is nothing left and nothing is noted.
        for (int k = through; k >= 0; --k)
            noteLeft(1, rows[size_t(k)].page, why);
    };
    int handled = 0;
    int index = total - 1;
    while (index >= 0) {
        // Looked at only between corrections, so one under way is finished and recorded before the
        // run ends.
        if (m_stopRequested) {
            m_lastRun.stopped = true;
            leaveTheRest(index, QStringLiteral("the run was stopped before them"));
            break;
        }
        const JXFolivoDocumentSearch::Row &row = rows[size_t(index)];
        if (row.objectRow) {
            // Counted down before the branches below, which go round the loop early with continue
            // and would otherwise meet the same row again.
            --index;
            ++handled;
            if (kind == RunKind::Redact) {
                openGroup();
                const QString why = redactInObject(row, operation);
                if (why.isEmpty())
                    noteDone(1, row.page);
                else
                    noteLeft(1, row.page, why);
                continue;
            }
            const std::shared_ptr<JXFolivoImprint> object = row.imprint.lock();
            auto *box = dynamic_cast<JXFolivoTextImprint *>(object.get());
            if (!object || !object->page()) {
                noteLeft(1, row.page, QStringLiteral("the object holding them is gone"));
                continue;
            }
            if (!box) {
                noteLeft(1, row.page, QStringLiteral("notes are not replaced"));
                continue;
            }
            openGroup();
            if (box->replaceCharacters(row.location, row.length, replacement))
                noteDone(1, row.page);
            else
                noteLeft(1, row.page, QStringLiteral("their text box or field refused the change"));
        } else {
            // A replacement takes the whole line out of the content: the line's earlier matches
            // on it go with it, in one correction.
            int first = index;
            // Say matches lie at 4, 10 and 30 on one page, with a line break at 20. The one at 30
            // goes alone, since the break lies between it and 10; then the one at 10 takes 4
            // along, and both are replaced in one correction. Redaction leaves `first` at `index`
            // and takes one match at a time.
            if (kind == RunKind::Replace)
                while (first > 0 && !rows[size_t(first - 1)].objectRow && rows[size_t(first - 1)].page == row.page
                       && !hasLineBreak(row.text, rows[size_t(first - 1)].location, row.location))
                    --first;
            std::vector<JXFolivoDocumentSearch::Match> matches;
            for (int k = first; k <= index; ++k)
                matches.push_back({rows[size_t(k)].location, rows[size_t(k)].length});
            // The distance between a match's place in the searched text and its place to select on
            // the page, taken from the first match and used for the whole stretch. With 40 shown
            // at 42 the shift is 2, and a stretch from 40 to 55 is selected at 42 for 15
            // characters.
            const int64_t shift = m_search->locationToShow(rows[size_t(first)]) - rows[size_t(first)].location;
            const int start = matches.front().location;
            const int end = matches.back().location + matches.back().length;
            openGroup();
            // Selects the stretch for correctText(). When several matches go together, the stretch
            // holds the text between them too, which replacedStretch() puts back unchanged.
            m_display->gotoPageIndexSelectText(row.page, long(start + shift), long(end - start));
            QString refusal;
            const bool changed =
                kind == RunKind::Replace
                    ? m_display->correctText(operation, replacedStretch(row.text, start, end, matches, replacement), &refusal)
                    : m_display->correctText(operation, {}, &refusal);
            handled += index - first + 1;
            // A page that refuses ends the whole run, unlike an object that refuses, which is
            // noted and passed over. The matches of this stretch get the page's reason, and the
            // rows before it get one of their own.
            if (!changed) {
                m_lastRun.refused = true;
                if (refusal.isEmpty())
                    refusal = QStringLiteral("the page's text could not be changed");
                noteLeft(index - first + 1, row.page, withoutFinalStop(refusal));
                leaveTheRest(first - 1, QStringLiteral("the run ended at the page that could not be changed"));
                break;
            }
            noteDone(index - first + 1, row.page);
            // Passes over all matches that went with this correction.
            index = first - 1;
        }
        if (showsProgress) {
            m_summary->setText(QStringLiteral("%1 of %2").arg(handled).arg(total));
            // Lets the window repaint, so that the count just set is seen.
            QCoreApplication::processEvents();
        }
    }
    if (showsProgress)
        qApp->removeEventFilter(&gate);
    m_stopButton->hide();
    if (grouped) {
        undo.endUndoGrouping();
        undo.setActionName(KVLocalizedString(kind == RunKind::Replace ? QStringLiteral("Replace") : QStringLiteral("Redact")));
    }
    m_duringRedact = false;
    // One whole search for what is left.
    m_shown = {};
    m_table->clearSelection();
    m_search->markOutOfDate();
    m_search->startSearch(m_field->text());
    updateSummary();
    // Told last, when the undo group is closed, the flag is down and the new search has been
    // started.
    reportRun(kind);
}

void JXSearchDrawer::reportRun(RunKind kind)
{
    const RunOutcome &run = m_lastRun;
    // A replacement that only left notes alone says nothing: what is left shows in the results.
    // A redaction always tells, and so does a run that ended early, refused or stopped, since
    // the user then holds a document changed only in part.
    if (run.left == 0 || (kind == RunKind::Replace && !run.refused && !run.stopped))
        return;
    const bool redact = kind == RunKind::Redact;
    // Builds the message from what was done, what was left for each reason, and how to take it
    // back, for example: "3 matches were redacted on pages 2 and 5. 1 match on page 4 was left as
    // it is: their note refused the change. One Undo takes back what was done."
    QStringList sentences;
    if (run.done > 0)
        sentences << QStringLiteral("%1 %2 %3 on %4.")
                         .arg(matchesPhrase(run.done), run.done == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                              redact ? QStringLiteral("redacted") : QStringLiteral("replaced"), pagesPhrase(run.pagesDone));
    else
        sentences << (redact ? QStringLiteral("Nothing was redacted.") : QStringLiteral("Nothing was replaced."));
    // All five values are filled in by one arg() call, so a percent sign and digit inside a reason
    // are not taken for a further placeholder.
    for (const RunOutcome::Left &left : run.leftBy)
        sentences << QStringLiteral("%1 on %2 %3 left as %4: %5.")
                         .arg(matchesPhrase(left.count), pagesPhrase(left.pages),
                              left.count == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                              left.count == 1 ? QStringLiteral("it is") : QStringLiteral("they are"), left.why);
    if (run.done > 0)
        sentences << QStringLiteral("One Undo takes back what was done.");
    m_document->prompter().alert(*m_document, {JXAlertStyle::Warning,
                                               redact ? QStringLiteral("Some matches were not redacted")
                                                      : QStringLiteral("Some matches were not replaced"),
                                               sentences.join(u' ')});
}

// ---- Contents ------------------------------------------------------------------------------------------

void JXSearchDrawer::buildContentsPane(QWidget *pane)
{
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    m_outlineModel = new JXFolivoOutlineModel(m_document.get(), this);
    m_tocOutline = new JXTOCOutlineView(pane);
    // Set before the connections below, because setModel() gives the view a new selection model
    // and a connection to the earlier one would be lost.
    m_tocOutline->setModel(m_outlineModel);
    layout->addWidget(m_tocOutline);
    connect(m_tocOutline, &QAbstractItemView::clicked, this, &JXSearchDrawer::clickTOC);
    connect(m_tocOutline->selectionModel(), &QItemSelectionModel::currentChanged, this, &JXSearchDrawer::outlineSelectionDidChange);
    connect(m_tocOutline, &JXTOCOutlineView::removeRequested, this, [this] {
        if (validate("removeTOCEntry"))
            removeTOCEntry();
    });
    // The open states follow the user's hand, so a save made at any moment writes them.
    const auto keepState = [this](bool expanded) {
        return [this, expanded](const QModelIndex &index) {
            if (KVPDFOutline *entry = m_outlineModel->itemAt(index))
                entry->setExpanded(expanded);
        };
    };
    connect(m_tocOutline, &QTreeView::expanded, this, keepState(true));
    connect(m_tocOutline, &QTreeView::collapsed, this, keepState(false));
    // A reset makes the tree view forget which rows were open, so they are opened again from the
    // states held by the entries.
    connect(m_outlineModel, &QAbstractItemModel::modelReset, this, [this] { m_tocOutOfDate = true; updateTOC(); });
    connect(m_outlineModel, &JXFolivoOutlineModel::entryPlaced, this, [this](const QModelIndex &index) {
        if (!index.isValid())
            return;
        // Opens the parents of the placed entry, but not the entry itself, so that it is in sight
        // when it becomes current.
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            m_tocOutline->expand(up);
        m_tocOutline->setCurrentIndex(index);
        m_tocOutline->scrollTo(index);
    });
}

// Visits each outline row with its entry, a parent before its children. The rows still to be
// looked into are kept in a vector, so a deep outline does not deepen the call stack. The visitor
// must not add or remove rows, since the indexes kept here would go stale.
void JXSearchDrawer::forEachTOCRow(const std::function<void(const QModelIndex &, KVPDFOutline *)> &visit)
{
    std::vector<QModelIndex> stack{QModelIndex()};
    while (!stack.empty()) {
        const QModelIndex at = stack.back();
        stack.pop_back();
        for (int row = 0; row < m_outlineModel->rowCount(at); ++row) {
            const QModelIndex child = m_outlineModel->index(row, 0, at);
            if (KVPDFOutline *entry = m_outlineModel->itemAt(child))
                visit(child, entry);
            stack.push_back(child);
        }
    }
}

void JXSearchDrawer::updateTOC()
{
    m_tocOutOfDate = false;
    // Quietly: the entries already hold these states.
    const QSignalBlocker quiet(m_tocOutline);
    forEachTOCRow([this](const QModelIndex &row, KVPDFOutline *entry) { m_tocOutline->setExpanded(row, entry->isExpanded()); });
}

void JXSearchDrawer::willSaveOutline(const void *sender)
{
    // The sender is only compared by address. In a save on another thread the view must not be
    // touched, as widgets belong to their own thread; the entries then keep the states that the
    // expanded and collapsed signals have already written.
    if (!m_document || sender != m_document->pdfDocument().get() || QThread::currentThread() != thread())
        return;
    forEachTOCRow([this](const QModelIndex &row, KVPDFOutline *entry) { entry->setExpanded(m_tocOutline->isExpanded(row)); });
}

bool JXSearchDrawer::hasSelectedTOCEntry() const
{
    // Both are asked because in Qt the current index can remain after the selection has been
    // cleared. The last test makes sure that an entry stands behind it, so callers can use it
    // without a further check.
    return m_tocOutline && m_tocOutline->selectionModel()->hasSelection() && m_outlineModel->itemAt(m_tocOutline->currentIndex());
}

void JXSearchDrawer::updateTOCActionMenu()
{
    for (QAction *item : m_tocActionButton->menu()->actions())
        item->setEnabled(validate(item->data().toByteArray()));
}

// Asked first by each outline edit. If the document does not allow its assembly, the user is told
// with the command's localized name; without a document view the answer is a silent no.
bool JXSearchDrawer::mayEditOutline(const QString &actionKey)
{
    if (!m_display)
        return false;
    if (m_document->canAssembleDocument())
        return true;
    m_display->showPermissionsDisallowDialog(KVLocalizedString(actionKey));
    return false;
}

void JXSearchDrawer::addTOCEntry()
{
    if (!mayEditOutline(QStringLiteral("Add TOC Entry")))
        return;
    JXFolivoPage *page = m_display->editingPage();
    if (!page)
        return;
    const long index = m_document->indexOfPage(page);
    // The target starts as the whole page and is narrowed by what is selected: first selected
    // text, which also gives the title, then the selection rectangle, then the selected objects.
    QRectF bounds = page->bounds();
    QString text;
    const JXFolivoTextSelection &selection = m_display->pageTextSelection();
    // Text selected on another page does not count. The outline of the selection is used only if a
    // title came of it too; otherwise the bounds stay as they were.
    if (selection.hasTextSelectionOnPage(int32_t(index))) {
        text = JXFolivoOutlineModel::titleFromSelection(selection.selectedText().text);
        const QRectF outline = selection.pathForCharSelectionInPage(int32_t(index)).boundingRect();
        if (!text.isEmpty() && !outline.isEmpty())
            bounds = outline;
    }
    if (text.isEmpty()) {
        QRectF items;
        // The union starts from a null rectangle, which united() ignores, so the result covers
        // just the selected objects and stays empty when there are none.
        for (const auto &imprint : m_display->selection())
            items = items.united(imprint->bounds());
        if (m_display->hasSelectionRect() && !m_display->selectionRect().isEmpty())
            bounds = m_display->selectionRect();
        else if (!items.isEmpty())
            bounds = items;
    }
    const std::shared_ptr<KVPDFOutline> entry = m_outlineModel->addEntryForPage(index, text, bounds);
    if (!entry)
        return;
    // The title opens for editing, its text selected.
    const QModelIndex at = m_outlineModel->indexOf(entry.get());
    // The entry must be current and the tree must have the keyboard before the editor opens, so
    // that what is typed goes into the title.
    m_tocOutline->setCurrentIndex(at);
    m_tocOutline->setFocus(Qt::OtherFocusReason);
    m_tocOutline->edit(at);
}

void JXSearchDrawer::removeTOCEntry()
{
    if (!mayEditOutline(QStringLiteral("Remove TOC Entry")) || !hasSelectedTOCEntry())
        return;
    // The entry cannot be null here, since hasSelectedTOCEntry() has looked it up. The same holds
    // for demoting and promoting below.
    m_outlineModel->removeEntry(m_outlineModel->itemAt(m_tocOutline->currentIndex()));
}

void JXSearchDrawer::tabRightTOCEntry()
{
    if (!mayEditOutline(QStringLiteral("Demote TOC Entry")) || !hasSelectedTOCEntry())
        return;
    m_outlineModel->demote(m_outlineModel->itemAt(m_tocOutline->currentIndex()));
}

void JXSearchDrawer::tabLeftTOCEntry()
{
    if (!mayEditOutline(QStringLiteral("Promote TOC Entry")) || !hasSelectedTOCEntry())
        return;
    m_outlineModel->promote(m_outlineModel->itemAt(m_tocOutline->currentIndex()));
}

void JXSearchDrawer::outlineSelectionDidChange()
{
    // Undo and redo move the current row as entries come and go; following it then would take the
    // user away from the page being looked at.
    if (!m_display || m_document->undoManager().isUndoing() || m_document->undoManager().isRedoing())
        return;
    const KVPDFOutline *entry = m_outlineModel->itemAt(m_tocOutline->currentIndex());
    const long page = entry ? m_outlineModel->pageIndexOf(*entry) : -1;
    if (page >= 0)
        m_display->gotoPageNoNoFocus(page);
}

// Needed beside outlineSelectionDidChange(): a click on the entry that is already current changes
// no selection, yet should still bring its page back. It also handles entries that lead to
// something other than a page.
void JXSearchDrawer::clickTOC(const QModelIndex &index)
{
    const KVPDFOutline *entry = m_outlineModel->itemAt(index);
    if (!entry || !m_display)
        return;
    const std::shared_ptr<KVPDFDestination> &destination = entry->destination();
    const int type = destination ? destination->type() : KVPDFDestination::TypeNone;
    if (type == KVPDFDestination::TypePage) {
        // A page destination whose page can no longer be found gives a negative index, and the
        // view beeps.
        const long page = m_outlineModel->pageIndexOf(*entry);
        if (page >= 0)
            m_display->gotoPageNoNoFocus(page);
        else
            m_display->beep();
        return;
    }
    if (type == KVPDFDestination::TypeURL || type == KVPDFDestination::TypeFile) {
        // The file's own address never picks what runs: the opener's rules decide.
        if (JXFolivoLinkOpener *opener = m_display->linkOpener())
            JXFolivoLinkOpener::follow(*opener, JXFolivoLinkOpener::urlForDestination(destination->url()));
        return;
    }
    // Reached by entries without a destination and by the types not handled above.
    m_display->beep();
}
