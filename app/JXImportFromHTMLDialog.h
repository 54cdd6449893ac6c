#pragma once
// The New from Web Page dialog: a start address (typed, or an index file chosen on disk), link
// levels, the follow mode, a page budget, the paper (a page setup sheet) and the margins, shown
// in the unit of "measurementUnits" (0 points, 1 inches, else millimetres). Create runs the
// import (import/web/JXImportFromHTML.h) in the dialog, which then shows the page being loaded,
// the addresses done and known and the pages printed, and the join's phases; Cancel, Escape or
// closing the window stop it at once. A finished import hands its bytes to the presenter, which
// opens them as a new, unsaved document; a failed one opens nothing and says why in a box.
//
// Settings: the "HTMLImport…" keys, written when the dialog ends either way; the page budget
// ("HTMLImportMaxPages") is only read. Margins are stored in points, 36 when absent; the paper
// defaults to the locale's (Letter where the measurement system is US, else A4).
//
// The page source is made and prepared as the dialog opens, so the web engine starts while the
// user types an address; it goes with the dialog when that is cancelled.
//
// Opens with open(), never exec(): the program (and folivo-shot) keeps running while it shows;
// it and its failure box carry the property "folivoSheet", so folivo-shot leaves them up.
// Ownership: deletes itself when closed; owns the running import. Threads: main thread only.
#include "JXImportFromHTML.h"

#include <QDialog>
#include <QPageLayout>

#include <functional>
#include <memory>

class KVDefaults;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

class JXImportFromHTMLDialog : public QDialog {
    Q_OBJECT
public:
    using Presenter = std::function<void(const QByteArray &pdf)>;
    using SourceFactory = std::function<std::unique_ptr<JXImportWebPageSource>()>;

    JXImportFromHTMLDialog(KVDefaults &defaults, const QString &title, Presenter present, QWidget *parent = nullptr);
    ~JXImportFromHTMLDialog() override;
    // Makes the dialog, places it and opens it.
    static JXImportFromHTMLDialog *importFromHTML(KVDefaults &defaults, const QString &title, Presenter present);
    // Where pages come from; the web engine unless a test says otherwise. A source made before
    // from another factory goes.
    void setSourceFactory(SourceFactory factory)
    {
        m_sourceFactory = std::move(factory);
        m_source.reset();
    }

    // ---- Actions -------------------------------------------------------------------------------
    void doCreate();
    // Before Create closes the dialog; during the import stops it, then closes.
    void cancel();
    void doPageSetup();
    void doSelectIndexFile();
    void saveDefaults();

    // ---- What the dialog shows -----------------------------------------------------------------
    // A value in `unit` as points.
    static double measureMultiplier(double value, int unit);
    // The address cut at its last "?", then what follows its last "/".
    static QString progressName(const QString &address);
    // "paper, orientation" as the page setup field shows it.
    QString pageSetupText() const;
    const QPageLayout &pageLayout() const { return m_layout; }
    JXImportFromHTML *importer() const { return m_import.get(); }
    // The paper of a locale without a stored choice.
    static QPageSize localePaper(const QLocale &locale);
    // Vertical centre at two thirds of `available`'s height from its bottom, centred across.
    static QRect placement(QSize size, const QRect &available);

signals:
    void importFinished();
    void importFailed(const QString &reason);

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Makes the import's page source and has it prepare (JXImportWebPageSource::prepare), so
    // that the web engine is up by the time Create is pressed; importFromHTML calls it on the
    // turn after the dialog opens. Does nothing once a source is made, an import runs or the
    // dialog is cancelled.
    void prepareSource();
    void initializeWindow();
    void setupPageSetupField();
    void setProgress(const QString &address, int processed, int known, int pages);
    void importEnded();

    KVDefaults &m_defaults;
    Presenter m_present;
    SourceFactory m_sourceFactory;
    // Made and prepared as the dialog opens; the import takes it over.
    std::unique_ptr<JXImportWebPageSource> m_source;
    std::unique_ptr<JXImportFromHTML> m_import;
    QPageLayout m_layout;
    QStringList m_discludeExtensions;
    int m_measure = 0;
    bool m_doingImport = false;
    bool m_canceled = false;

    QLineEdit *m_url = nullptr;
    QSpinBox *m_levels = nullptr;
    QComboBox *m_follow = nullptr;
    QSpinBox *m_maxPages = nullptr;
    QLabel *m_pageSetup = nullptr;
    QDoubleSpinBox *m_margins[4] = {}; // left, right, top, bottom
    QLabel *m_units[4] = {};
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressText = nullptr;
    QLabel *m_processed = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_setup = nullptr;
    QPushButton *m_indexFile = nullptr;
};
