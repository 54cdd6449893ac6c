/*
 * Fills a two-column table with a document's notes in short slices driven by a zero-interval
 * timer. Each slice resumes from the stored page and object position, collects rows locally,
 * appends them in one batch and arms the timer again until the pages run out. Restarting raises a
 * serial, by which an interrupted slice knows that its rows are stale. Rows refer to their objects
 * weakly, so a caller who wants to open one asks for the live object, which is checked against the
 * document at that moment.
 */
#include "JXFolivoNotesList.h"

#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoAnnotationText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"

#include <algorithm>
#include <typeinfo>

JXFolivoNotesList::JXFolivoNotesList(JXFolivoDocument *document, QObject *parent)
    : QAbstractTableModel(parent), m_document(document)
{
    // Single shot with interval 0 runs one slice when control returns to the event loop;
    // gatherSlice arms it again while work remains.
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &JXFolivoNotesList::gatherSlice);
    if (document)
        connect(document, &JXFolivoDocument::closed, this, [this] {
            // Stopped before the rows go, so that no pending slice reads the closed document.
            m_timer.stop();
            clear();
        });
}

JXFolivoNotesList::~JXFolivoNotesList() = default;

bool JXFolivoNotesList::isListedClass(const JXFolivoImprint &imprint)
{
    // typeid on a reference to a polymorphic object gives its real class, so a derived class
    // compares unequal where a dynamic_cast would accept it.
    const std::type_info &kind = typeid(imprint);
    return kind == typeid(JXFolivoAnnotationText) || kind == typeid(JXFolivoTextImprint)
        || kind == typeid(JXFolivoAnnotationFreeText);
}

QString JXFolivoNotesList::cellTextFor(const QString &text)
{
    // Counted in UTF-16 units: a text of 150 whose unit at index 99 starts a pair is cut to 99,
    // while one of 100 or fewer is kept whole.
    qsizetype length = std::min<qsizetype>(text.size(), kCellTextLength);
    // Half a character pair would show as a stray box.
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate())
        --length;
    QString cell = text.left(length);
    for (QChar &c : cell)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == u'\t')
            c = u' ';
    return cell;
}

// Leaves the timer, the serial and the page position alone; callers deal with those. The reset is
// skipped when there are no rows, but the header is still announced because it carries the count.
void JXFolivoNotesList::clear()
{
    if (!m_rows.empty()) {
        beginResetModel();
        m_rows.clear();
        endResetModel();
    }
    m_pageObjects.clear();
    m_onPage = false;
    emit headerDataChanged(Qt::Horizontal, 1, 1);
}

void JXFolivoNotesList::startGatheringImprints()
{
    m_outOfDate = false;
    // Raised before the rows are reset: a slice that is interrupted by this call finds the serial
    // changed and throws away what it collected.
    ++m_serial;
    m_timer.stop();
    clear();
    m_nextPage = 0;
    m_nextObject = 0;
    m_sinceReport.start();
    if (!m_document) {
        report();
        return;
    }
    m_timer.start();
}

bool JXFolivoNotesList::makeUpToDate()
{
    if (!m_outOfDate)
        return false;
    startGatheringImprints();
    return true;
}

void JXFolivoNotesList::gatherSlice()
{
    if (!m_document) {
        clear();
        report();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    const uint32_t serial = m_serial;
    // Held back until the slice ends, so views hear of one insertion per slice rather than one per
    // object.
    std::vector<Row> gathered;
    bool done = false;
    // The time is checked between steps only, so a single slow page or object can overrun the
    // slice.
    while (slice.elapsed() < kSliceMs) {
        if (!m_onPage) {
            // Fetched afresh, since pages may have come or gone between slices.
            const std::vector<std::shared_ptr<JXFolivoPage>> &pages = m_document->pages();
            if (m_nextPage >= pages.size()) {
                done = true;
                break;
            }
            const std::shared_ptr<JXFolivoPage> &page = pages[m_nextPage];
            m_pageObjects.clear();
            m_nextObject = 0;
            // Building the list reads the page's content: a page without objects is skipped.
            if (page && page->hasImprints())
                for (const std::shared_ptr<JXFolivoImprint> &imprint : page->drawingImprints())
                    m_pageObjects.push_back(imprint);
            m_onPage = true;
        }
        if (m_nextObject >= m_pageObjects.size()) {
            m_onPage = false;
            ++m_nextPage;
            continue;
        }
        // The position moves on before the checks, so a skipped object is not met again.
        const std::shared_ptr<JXFolivoImprint> imprint = m_pageObjects[m_nextObject++].lock();
        if (!imprint || !isListedClass(*imprint))
            continue;
        const std::vector<std::shared_ptr<JXFolivoPage>> &pages = m_document->pages();
        if (m_nextPage >= pages.size() || imprint->page() != pages[m_nextPage].get())
            continue; // taken off the page since the page was reached
        QString text = imprint->searchStringRep();
        if (text.isEmpty())
            continue;
        gathered.push_back({int32_t(m_nextPage), std::move(text), imprint, std::nullopt});
    }
    // Reading an object cannot start another gathering, but a slot of the model's views might.
    if (serial != m_serial)
        return;
    if (!gathered.empty()) {
        const int first = int(m_rows.size());
        // The last row is inclusive: 3 new rows after 40 are announced as 40 to 42, before the
        // vector changes.
        beginInsertRows({}, first, first + int(gathered.size()) - 1);
        std::move(gathered.begin(), gathered.end(), std::back_inserter(m_rows));
        endInsertRows();
    }
    if (done) {
        m_pageObjects.clear();
        report();
        return;
    }
    if (m_sinceReport.elapsed() > kReportIntervalMs)
        report();
    m_timer.start();
}

void JXFolivoNotesList::report()
{
    m_sinceReport.restart();
    emit headerDataChanged(Qt::Horizontal, 1, 1);
    emit progressChanged();
}

// The pointer is good only until the rows change, as a growing vector moves them. Index -1 gives
// null, which data() relies on for the first row.
const JXFolivoNotesList::Row *JXFolivoNotesList::imprintAtIndex(int index) const
{
    if (index < 0 || size_t(index) >= m_rows.size())
        return nullptr;
    return &m_rows[size_t(index)];
}

// The object must still exist, name the page now at the row's index as its own, and be in that
// page's list. A page inserted in front shifts the indexes, so the row then answers null until the
// list is gathered again.
std::shared_ptr<JXFolivoImprint> JXFolivoNotesList::liveImprintAt(int index) const
{
    const Row *row = imprintAtIndex(index);
    if (!row || !m_document)
        return nullptr;
    std::shared_ptr<JXFolivoImprint> imprint = row->imprint.lock();
    const std::vector<std::shared_ptr<JXFolivoPage>> &pages = m_document->pages();
    if (!imprint || row->page < 0 || size_t(row->page) >= pages.size())
        return nullptr;
    JXFolivoPage *page = pages[size_t(row->page)].get();
    // Undo keeps a removed object alive: only one still in its page's list counts.
    if (!page || imprint->page() != page)
        return nullptr;
    const auto &list = page->imprintsAsBuilt();
    if (std::find(list.begin(), list.end(), imprint) == list.end())
        return nullptr;
    return imprint;
}

void JXFolivoNotesList::setSummaryFormat(const QString &format)
{
    m_summaryFormat = format;
    emit headerDataChanged(Qt::Horizontal, 1, 1);
}

QString JXFolivoNotesList::summary() const { return m_summaryFormat.arg(imprintCount()); }

int JXFolivoNotesList::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : imprintCount(); }

int JXFolivoNotesList::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant JXFolivoNotesList::data(const QModelIndex &index, int role) const
{
    const Row *row = imprintAtIndex(index.row());
    if (!row || role != Qt::DisplayRole)
        return {};
    if (index.column() == 0) {
        // Rows on pages 0, 0 and 2 show "1", blank and "3". This works because rows of one page
        // lie next to each other.
        const Row *previous = imprintAtIndex(index.row() - 1);
        if (previous && previous->page == row->page)
            return QString();
        return QString::number(row->page + 1);
    }
    // The cache is mutable so that this const method can fill it; it cannot go stale, since a
    // row's text stays as gathered.
    if (!row->cellText)
        row->cellText = cellTextFor(row->text);
    return *row->cellText;
}

// Column 1 carries the summary, so each change of the row count has to be followed by
// headerDataChanged for the view to show it.
QVariant JXFolivoNotesList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 1 ? QVariant(summary()) : QVariant(QString());
}
