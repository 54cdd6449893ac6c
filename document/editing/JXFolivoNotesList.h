#pragma once
// The sidebar's notes list: every note (JXFolivoAnnotationText), text box (JXFolivoTextImprint)
// and free text (JXFolivoAnnotationFreeText) of a document that has text, one row each, pages in
// ascending order and each page's objects in list order. Only those three classes exactly are
// listed, compared by typeid: a form's text field derives from the text box and is not a note.
//
// Gathering. The objects and the text a box is being typed into belong to the main thread, so
// they are read there: startGatheringImprints() walks the pages in slices of about kSliceMs per
// turn of the event loop, making a (page, text, weak object) row of each object it takes, so the
// window keeps answering on a document of a thousand pages. Rows join the table as they are
// gathered (beginInsertRows at the end), and progressChanged() reports the growing count at most
// every kReportIntervalMs and once at the end. A new gathering supersedes a running one: its
// serial (imprintGatherSerial) is raised, the rows are emptied, and the older one gathers no
// further row. Pages without objects are skipped without building their lists; a picture's
// stand-in is never read (the pages' drawing lists leave them out).
//
// Rows. Column 0 is the page number (1-based) on a page's first row, blank on its later ones;
// column 1 the first kCellTextLength characters of the object's searchable text, without
// attributes and with line breaks as spaces, made when first shown and cached in the row (a
// character pair is never cut in half). The row holds its object weakly: deleting it, undoing
// its creation or removing its page leaves a row whose object is gone, which liveImprintAt()
// answers as null so that the sidebar can beep and gather again instead of opening nothing.
//
// Out of date. markOutOfDate() only flags the list (it starts flagged); makeUpToDate() gathers
// again when flagged. A document that closes or goes away ends the gathering and empties the list.
//
// Threads: main thread only (the objects it reads live there).
#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class JXFolivoDocument;
class JXFolivoImprint;

class JXFolivoNotesList : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kSliceMs = 10;
    static constexpr int kReportIntervalMs = 200;
    static constexpr int kCellTextLength = 100;

    struct Row {
        int32_t page = -1;
        QString text; // the object's searchable text when gathered
        std::weak_ptr<JXFolivoImprint> imprint;
        mutable std::optional<QString> cellText; // made on first display
    };

    explicit JXFolivoNotesList(JXFolivoDocument *document, QObject *parent = nullptr);
    ~JXFolivoNotesList() override;

    // Whether `imprint` is of one of the three listed classes exactly.
    static bool isListedClass(const JXFolivoImprint &imprint);
    // The cell of a row's text: its first kCellTextLength characters, line breaks as spaces.
    static QString cellTextFor(const QString &text);

    // Empties the list and gathers it again from the first page, superseding any gathering.
    void startGatheringImprints();
    bool isGathering() const { return m_timer.isActive(); }
    uint32_t imprintGatherSerial() const { return m_serial; }
    int imprintCount() const { return int(m_rows.size()); }
    // The row at `index`, null outside 0 ... imprintCount() - 1.
    const Row *imprintAtIndex(int index) const;
    // The row's object while it is still on the row's page of the document; null when it was
    // deleted, undone or moved off that page, or its page is gone.
    std::shared_ptr<JXFolivoImprint> liveImprintAt(int index) const;

    void markOutOfDate() { m_outOfDate = true; }
    bool imprintsOutOfDate() const { return m_outOfDate; }
    // Gathers again when out of date; answers whether it started.
    bool makeUpToDate();

    // Column 1's header: `format` with the row count for its "%1" (set by the sidebar).
    void setSummaryFormat(const QString &format);
    QString summary() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // The count grew (at most every kReportIntervalMs while gathering), or the gathering ended.
    void progressChanged();

private:
    void gatherSlice();
    void report();
    void clear();

    QPointer<JXFolivoDocument> m_document;
    QTimer m_timer;
    uint32_t m_serial = 0;
    bool m_outOfDate = true;
    std::vector<Row> m_rows;
    // Where the running gathering stands: the page it is on and that page's objects, copied
    // weakly when it reached the page (an object deleted meanwhile is skipped).
    size_t m_nextPage = 0;
    std::vector<std::weak_ptr<JXFolivoImprint>> m_pageObjects;
    size_t m_nextObject = 0;
    bool m_onPage = false;
    QElapsedTimer m_sinceReport;
    QString m_summaryFormat = QStringLiteral("%1");
};
