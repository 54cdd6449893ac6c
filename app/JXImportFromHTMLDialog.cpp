/*
 * Asks for a web address and import options, runs the import and hands the resulting PDF to a
 * callback. The fields are filled from stored defaults, and Create turns them into settings for a
 * JXImportFromHTML object, whose signals drive the progress display and report the end. A page
 * source is prepared soon after the dialog opens, and its ownership passes to the import when that
 * starts. Two flags, m_doingImport and m_canceled, keep a second start or a second cancel from
 * doing anything. Success, failure and cancel each close the dialog.
 */
#include "JXImportFromHTMLDialog.h"

#include "JXImportWebViewServer.h"
#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const QString kURL = QStringLiteral("HTMLImportURL");
const QString kLevel = QStringLiteral("HTMLImportLevel");
const QString kFollow = QStringLiteral("HTMLImportFollow");
const QString kMaxPages = QStringLiteral("HTMLImportMaxPages");
const QString kDisclude = QStringLiteral("HTMLImportDiscludeExtensions");
const QString kPaper = QStringLiteral("HTMLImportPaper");
const QString kOrientation = QStringLiteral("HTMLImportOrientation");
// In the order of the dialog's margin fields.
const QString kMarginKeys[4] = {QStringLiteral("HTMLImportLeftMargin"), QStringLiteral("HTMLImportRightMargin"),
                                QStringLiteral("HTMLImportTopMargin"), QStringLiteral("HTMLImportBottomMargin")};
// In points, like the stored margins, whatever unit the fields show; 36 points are half an inch.
constexpr double kDefaultMargin = 36;
constexpr int kDefaultMaxPages = 200;

// Turns a stored paper key back into a page size by trying the ids in order, so the first id with
// that key wins. An unknown key gives an invalid size, which initializeWindow replaces with the
// locale's paper.
QPageSize paperNamed(const QString &key)
{
    for (int id = 0; id <= int(QPageSize::LastPageSize); ++id)
        if (QPageSize::key(QPageSize::PageSizeId(id)) == key)
            return QPageSize(QPageSize::PageSizeId(id));
    return {};
}

// Unit 0 is points, 1 is inches and any other value counts as millimetres. Fields are divided by
// this factor when filled and multiplied by it when read: 36 points show as 0.5 in or 12.7 mm, and
// 12.7 mm gives 36 points again.
double pointsPerUnit(int unit) { return unit == 0 ? 1.0 : unit == 1 ? 72.0 : 72.0 / 25.4; }
} // namespace

// Builds the controls, connects the buttons and only then calls initializeWindow, which writes
// into the controls and so needs them all made. The page source comes from a factory rather than
// being made here, so it can be exchanged until prepareSource or doCreate first calls it.
JXImportFromHTMLDialog::JXImportFromHTMLDialog(KVDefaults &defaults, const QString &title, Presenter present, QWidget *parent)
    : QDialog(parent), m_defaults(defaults), m_present(std::move(present)),
      m_sourceFactory([] { return std::make_unique<JXImportWebViewServer>(); })
{
    setWindowTitle(title);
    setObjectName(QStringLiteral("importFromHTML"));
    // It leaves the program running: folivo-shot keeps it up for its pictures.
    setProperty("folivoSheet", true);
    // The controls and inner layouts start without a parent; adding their layouts to `top` makes
    // the dialog their parent, and they are deleted with it.
    auto *form = new QFormLayout;
    m_url = new QLineEdit;
    m_url->setObjectName(QStringLiteral("urlTextField"));
    m_url->setMinimumWidth(360);
    m_indexFile = new QPushButton(QStringLiteral("Choose…"));
    m_indexFile->setObjectName(QStringLiteral("indexFileButton"));
    auto *urlRow = new QHBoxLayout;
    urlRow->addWidget(m_url, 1);
    urlRow->addWidget(m_indexFile);
    form->addRow(QStringLiteral("Address:"), urlRow);
    m_levels = new QSpinBox;
    m_levels->setObjectName(QStringLiteral("levelsTextField"));
    m_levels->setRange(1, 99);
    form->addRow(QStringLiteral("Link levels:"), m_levels);
    m_follow = new QComboBox;
    m_follow->setObjectName(QStringLiteral("followChoice"));
    // Each entry carries its enum value as data. The stored choice and the import settings use
    // that value, so entries can be reordered or reworded without changing what a saved default
    // means.
    m_follow->addItem(QStringLiteral("Links in the same folder"), int(JXImportFromHTML::FollowFolder));
    m_follow->addItem(QStringLiteral("Links on the same site"), int(JXImportFromHTML::FollowSite));
    m_follow->addItem(QStringLiteral("All links"), int(JXImportFromHTML::FollowAll));
    form->addRow(QStringLiteral("Follow:"), m_follow);
    m_maxPages = new QSpinBox;
    m_maxPages->setObjectName(QStringLiteral("maxPagesTextField"));
    m_maxPages->setRange(1, 100000);
    form->addRow(QStringLiteral("At most pages:"), m_maxPages);
    m_pageSetup = new QLabel;
    m_pageSetup->setObjectName(QStringLiteral("pageSetupTextField"));
    m_setup = new QPushButton(QStringLiteral("Page Setup…"));
    m_setup->setObjectName(QStringLiteral("pageSetupButton"));
    auto *setupRow = new QHBoxLayout;
    setupRow->addWidget(m_pageSetup, 1);
    setupRow->addWidget(m_setup);
    form->addRow(QStringLiteral("Paper:"), setupRow);
    auto *margins = new QGridLayout;
    const QString names[4] = {QStringLiteral("Left:"), QStringLiteral("Right:"), QStringLiteral("Top:"), QStringLiteral("Bottom:")};
    const QString objectNames[4] = {QStringLiteral("leftMarginTextField"), QStringLiteral("rightMarginTextField"),
                                    QStringLiteral("topMarginTextField"), QStringLiteral("bottomMarginTextField")};
    for (int i = 0; i < 4; ++i) {
        m_margins[i] = new QDoubleSpinBox;
        m_margins[i]->setObjectName(objectNames[i]);
        m_margins[i]->setRange(0, 10000);
        m_units[i] = new QLabel;
        // Two fields to a row, three columns to a field (name, value, unit). Field 1 (Right) lands
        // in row 0, columns 3 to 5, and field 2 (Top) in row 1, columns 0 to 2.
        margins->addWidget(new QLabel(names[i]), i / 2, (i % 2) * 3);
        margins->addWidget(m_margins[i], i / 2, (i % 2) * 3 + 1);
        margins->addWidget(m_units[i], i / 2, (i % 2) * 3 + 2);
    }
    form->addRow(QStringLiteral("Margins:"), margins);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("progressIndicator"));
    // The bar counts in percent, for both the loading phase (setProgress) and the joining phase
    // (joinProgress).
    m_progress->setRange(0, 100);
    m_progressText = new QLabel;
    m_progressText->setObjectName(QStringLiteral("progressTextField"));
    m_processed = new QLabel;
    m_processed->setObjectName(QStringLiteral("processedTextField"));
    m_create = new QPushButton(QStringLiteral("Create"));
    m_create->setObjectName(QStringLiteral("createButton"));
    m_create->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_processed, 1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    auto *top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(m_progress);
    top->addWidget(m_progressText);
    top->addLayout(buttons);

    connect(m_create, &QPushButton::clicked, this, &JXImportFromHTMLDialog::doCreate);
    connect(m_cancel, &QPushButton::clicked, this, &JXImportFromHTMLDialog::cancel);
    connect(m_setup, &QPushButton::clicked, this, &JXImportFromHTMLDialog::doPageSetup);
    connect(m_indexFile, &QPushButton::clicked, this, &JXImportFromHTMLDialog::doSelectIndexFile);
    initializeWindow();
}

JXImportFromHTMLDialog::~JXImportFromHTMLDialog() = default;

// Opens the dialog without blocking and returns at once; the outcome arrives through `present` and
// the dialog's signals. The dialog deletes itself when closed, so the caller must not delete it or
// keep the returned pointer past that time.
JXImportFromHTMLDialog *JXImportFromHTMLDialog::importFromHTML(KVDefaults &defaults, const QString &title, Presenter present)
{
    auto *dialog = new JXImportFromHTMLDialog(defaults, title, std::move(present));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The layout has to settle the size first, because placement centres by it.
    dialog->adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        dialog->setGeometry(placement(dialog->size(), screen->availableGeometry()));
    dialog->open();
    // On a later turn: a test puts its own page source in first.
    QTimer::singleShot(0, dialog, &JXImportFromHTMLDialog::prepareSource);
    return dialog;
}

// Makes the page source ahead of Create, so that it can get ready while the user fills in the
// fields. It does nothing if a source is already there, if Create was quicker and the import has
// its own, or if the dialog was canceled before this turn came.
void JXImportFromHTMLDialog::prepareSource()
{
    if (m_source || m_import || m_canceled)
        return;
    m_source = m_sourceFactory();
    m_source->prepare();
}

// Centres the dialog across the screen and puts its middle a third of the way down, but never its
// top above the available area. On 1920 by 1080 from the origin, a 500 by 400 dialog goes to (710,
// 160); one 800 high would start at -40 and is held at 0.
QRect JXImportFromHTMLDialog::placement(QSize size, const QRect &available)
{
    const int left = available.left() + (available.width() - size.width()) / 2;
    // Two thirds up from the bottom is one third down from the top.
    const int centre = available.top() + available.height() / 3;
    return {QPoint(left, std::max(available.top(), centre - size.height() / 2)), size};
}

// Only the US system gives Letter; the UK's imperial system gets A4 like the metric one.
QPageSize JXImportFromHTMLDialog::localePaper(const QLocale &locale)
{
    return QPageSize(locale.measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4);
}

// Fills the fields from the stored defaults. Missing or unusable entries fall back to a usable
// value, and the spin boxes clamp numbers to their ranges: a stored level of 0 becomes 1.
void JXImportFromHTMLDialog::initializeWindow()
{
    m_levels->setValue(int(m_defaults.integerForKey(kLevel, 2)));
    if (m_defaults.contains(kURL))
        m_url->setText(m_defaults.stringForKey(kURL));
    // findData gives -1 for a value no entry carries; the first entry is then chosen instead of
    // leaving the box empty.
    const int followIndex = m_follow->findData(int(m_defaults.integerForKey(kFollow, JXImportFromHTML::FollowFolder)));
    m_follow->setCurrentIndex(std::max(0, followIndex));
    m_maxPages->setValue(int(m_defaults.integerForKey(kMaxPages, kDefaultMaxPages)));
    // A key stored with nothing in it means no extensions are left out; only a missing key brings
    // the built-in list.
    m_discludeExtensions = m_defaults.contains(kDisclude) ? m_defaults.stringForKey(kDisclude).split(u' ', Qt::SkipEmptyParts)
                                                          : JXURLDoc::defaultDiscludeExtensions();

    QPageSize paper = m_defaults.contains(kPaper) ? paperNamed(m_defaults.stringForKey(kPaper)) : QPageSize();
    if (!paper.isValid())
        paper = localePaper(QLocale());
    const bool landscape = m_defaults.boolForKey(kOrientation, false);
    // This layout keeps zero margins throughout. The margins live in the fields and are put into a
    // copy when the import starts.
    m_layout = QPageLayout(paper, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(), QPageLayout::Point);
    setupPageSetupField();

    // Read once and kept, so that the field values are read back in the unit they were shown in,
    // even if the preference changes while the dialog is up.
    m_measure = int(m_defaults.integerForKey(JXFolivoPrefsMeasurementUnits, 0));
    const QString unit = m_measure == 0 ? QStringLiteral("pts") : m_measure == 1 ? QStringLiteral("in") : QStringLiteral("mm");
    for (int i = 0; i < 4; ++i) {
        m_units[i]->setText(unit);
        // Decimals come before the value because a spin box rounds what it is given to its
        // decimals.
        m_margins[i]->setDecimals(m_measure == 0 ? 1 : 2);
        m_margins[i]->setValue(m_defaults.doubleForKey(kMarginKeys[i], kDefaultMargin) / pointsPerUnit(m_measure));
    }
    m_progress->hide();
    m_progressText->clear();
    m_processed->clear();
}

double JXImportFromHTMLDialog::measureMultiplier(double value, int unit) { return value * pointsPerUnit(unit); }

void JXImportFromHTMLDialog::setupPageSetupField() { m_pageSetup->setText(pageSetupText()); }

QString JXImportFromHTMLDialog::pageSetupText() const
{
    const QString orientation = m_layout.orientation() == QPageLayout::Portrait ? KVLocalizedString(QStringLiteral("Portrait"))
                                                                                 : KVLocalizedString(QStringLiteral("Landscape"));
    return QStringLiteral("%1, %2").arg(m_layout.pageSize().name(), orientation);
}

// Margins are written in points, so 0.5 in is stored as 36 and comes back as 12.7 if the unit is
// millimetres next time. Called by doCreate as the import starts, or by cancel when none is
// running.
void JXImportFromHTMLDialog::saveDefaults()
{
    m_defaults.setInteger(kLevel, m_levels->value());
    m_defaults.setString(kURL, m_url->text());
    m_defaults.setString(kDisclude, m_discludeExtensions.join(u' '));
    for (int i = 0; i < 4; ++i)
        m_defaults.setDouble(kMarginKeys[i], measureMultiplier(m_margins[i]->value(), m_measure));
    m_defaults.setInteger(kFollow, m_follow->currentData().toInt());
    m_defaults.setString(kPaper, QPageSize::key(m_layout.pageSize().id()));
    m_defaults.setBool(kOrientation, m_layout.orientation() == QPageLayout::Landscape);
}

// Shows the platform's page setup over the dialog, starting from the current paper and
// orientation. Nothing changes here unless the sheet is accepted.
void JXImportFromHTMLDialog::doPageSetup()
{
    auto printer = std::make_shared<QPrinter>();
    printer->setPageLayout(m_layout);
    auto *sheet = new QPageSetupDialog(printer.get(), this);
    // The sheet keeps a plain pointer to the printer: the printer lives as long as the sheet.
    connect(sheet, &QDialog::finished, sheet, [sheet, printer] { sheet->deleteLater(); });
    sheet->setWindowModality(Qt::WindowModal);
    // Only paper and orientation come from the sheet: the margins are the dialog's own. Opened
    // with open(), the sheet never writes its choice into the printer (only its exec() does), so
    // the choice is read from its controls.
    connect(sheet, &QDialog::accepted, this, [this, sheet] {
        const auto *landscape = sheet->findChild<QRadioButton *>(QStringLiteral("landscape"));
        const auto *reverseLandscape = sheet->findChild<QRadioButton *>(QStringLiteral("reverseLandscape"));
        // The controls are looked up by name inside Qt's own sheet. If one is not found, the
        // orientation or paper it stands for stays as it was. Both landscape directions count as
        // landscape.
        if (landscape)
            m_layout.setOrientation((landscape->isChecked() || (reverseLandscape && reverseLandscape->isChecked()))
                                        ? QPageLayout::Landscape
                                        : QPageLayout::Portrait);
        if (const auto *paper = sheet->findChild<QComboBox *>(QStringLiteral("pageSizeCombo"))) {
            const QVariant data = paper->currentData();
            QPageSize size = data.canConvert<QPageSize>() ? data.value<QPageSize>() : QPageSize();
            // The combo's data may hold a QPageSize or a bare page size id; the id is tried only
            // when the first gave no valid size.
            if (!size.isValid() && data.canConvert<int>())
                size = QPageSize(QPageSize::PageSizeId(data.toInt()));
            // A custom size is passed over, since paper is stored by the key of its id, which says
            // nothing of custom dimensions.
            if (size.isValid() && size.id() != QPageSize::Custom)
                m_layout.setPageSize(size);
        }
        setupPageSetupField();
    });
    sheet->open();
}

// Puts a chosen local file into the address field as a file URL, so it takes the same way through
// doCreate as a typed address. Dismissing the panel leaves the field alone.
void JXImportFromHTMLDialog::doSelectIndexFile()
{
    auto *panel = new QFileDialog(this, QString(), QString(), QStringLiteral("Web pages and text (*.html *.htm *.xhtml *.txt)"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString &path) { m_url->setText(QUrl::fromLocalFile(path).toString()); });
    panel->open();
}

// Starts the import from the current fields. A blank address, or an import already running, makes
// this do nothing. The options are locked for the run, but Cancel stays enabled.
void JXImportFromHTMLDialog::doCreate()
{
    if (m_doingImport)
        return;
    const QString address = m_url->text().trimmed();
    if (address.isEmpty())
        return;
    saveDefaults();
    m_doingImport = true;
    for (QWidget *control : std::initializer_list<QWidget *>{m_create, m_url, m_indexFile, m_levels, m_follow, m_maxPages, m_setup})
        control->setEnabled(false);
    for (QDoubleSpinBox *margin : m_margins)
        margin->setEnabled(false);

    JXImportFromHTML::Settings settings;
    settings.levels = m_levels->value();
    settings.follow = m_follow->currentData().toInt();
    settings.maxPages = m_maxPages->value();
    settings.discludeExtensions = m_discludeExtensions;
    settings.layout = m_layout;
    // Units and minimum margins are set before the margins: the margins are read in the layout's
    // units, and a minimum above zero could make it refuse small ones.
    settings.layout.setUnits(QPageLayout::Point);
    settings.layout.setMinimumMargins(QMarginsF());
    // QMarginsF takes left, top, right, bottom while the fields run left, right, top, bottom,
    // hence the index order 0, 2, 1, 3.
    settings.layout.setMargins(QMarginsF(measureMultiplier(m_margins[0]->value(), m_measure),
                                         measureMultiplier(m_margins[2]->value(), m_measure),
                                         measureMultiplier(m_margins[1]->value(), m_measure),
                                         measureMultiplier(m_margins[3]->value(), m_measure)));
    // Takes over the prepared source, leaving m_source null, or makes one now if Create came
    // before prepareSource. The connections below precede doImport so that signals sent during
    // that call are not missed.
    m_import = std::make_unique<JXImportFromHTML>(m_source ? std::move(m_source) : m_sourceFactory(), settings);
    connect(m_import.get(), &JXImportFromHTML::progress, this, &JXImportFromHTMLDialog::setProgress);
    connect(m_import.get(), &JXImportFromHTML::phase, this, [this](const QString &text) {
        m_progressText->setText(text);
        // Draws the text at once rather than on the next turn of the event loop, so it shows even
        // if work goes on in this thread.
        m_progressText->repaint();
    });
    connect(m_import.get(), &JXImportFromHTML::joinProgress, this, [this](int percent) { m_progress->setValue(percent); });
    connect(m_import.get(), &JXImportFromHTML::beep, this, [] { QApplication::beep(); });
    connect(m_import.get(), &JXImportFromHTML::finished, this, [this](const QByteArray &pdf) {
        // The dialog is closed before the PDF is presented. Deletion of the import is deferred, so
        // `pdf` and the members used here are still good after importEnded.
        importEnded();
        if (m_present)
            m_present(pdf);
        emit importFinished();
    });
    connect(m_import.get(), &JXImportFromHTML::failed, this, [this](const QString &reason) {
        importEnded();
        // The box has no parent, as the dialog has just closed and would take a child with it. It
        // deletes itself when dismissed.
        auto *box = new QMessageBox(QMessageBox::Warning, KVBundleName,
                                    QStringLiteral("The web page could not be imported."), QMessageBox::Ok);
        box->setObjectName(QStringLiteral("importFromHTMLFailure"));
        box->setProperty("folivoSheet", true);
        box->setInformativeText(reason);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        emit importFailed(reason);
    });
    m_progress->setValue(0);
    m_progress->show();
    m_import->doImport(address);
}

// Shows how far loading has come; an empty address clears the "Loading" text.
void JXImportFromHTMLDialog::setProgress(const QString &address, int processed, int known, int pages)
{
    m_processed->setText(QStringLiteral("%1 of %2 addresses, %3 pages").arg(processed).arg(known).arg(pages));
    m_progressText->setText(address.isEmpty() ? QString() : QStringLiteral("Loading %1").arg(progressName(address)));
    // Multiplying first keeps the integer division useful: 3 of 12 gives 25, where 3 / 12 would
    // give 0. The bar can move back when newly found links raise `known`: 5 of 10 is 50, 6 of 20
    // is 30.
    m_progress->setValue(known > 0 ? processed * 100 / known : 0);
    m_processed->repaint();
    m_progressText->repaint();
}

// Shortens an address to its last part. The query is cut first because it may hold slashes:
// "docs/page.html?from=a/b" gives "page.html", not "b". Without a slash the whole name stays, and
// an address ending in one gives an empty name.
QString JXImportFromHTMLDialog::progressName(const QString &address)
{
    QString name = address;
    const qsizetype question = name.lastIndexOf(u'?');
    if (question >= 0)
        name.truncate(question);
    return name.mid(name.lastIndexOf(u'/') + 1);
}

// Common end of a finished and a failed import. m_doingImport is cleared and m_import given up
// before the dialog closes.
void JXImportFromHTMLDialog::importEnded()
{
    m_doingImport = false;
    m_progress->hide();
    // The dialog goes; the import it ran goes with it on a later turn (this is its signal).
    if (m_import)
        m_import.release()->deleteLater();
    // The result is Accepted after a failure too; importFinished and importFailed tell the two
    // apart.
    done(QDialog::Accepted);
}

// The single way out for the Cancel button, Escape and closing the window. The flag is set before
// anything else, so a call that comes back here during the steps below returns at once.
void JXImportFromHTMLDialog::cancel()
{
    if (m_canceled)
        return;
    m_canceled = true;
    m_cancel->setEnabled(false);
    // Its pages go now, not when the dialog is deleted.
    m_source.reset();
    if (m_doingImport && m_import)
        m_import->cancel();
    // While an import runs the options are already stored, since doCreate saved them before
    // starting.
    if (!m_doingImport)
        saveDefaults();
    // The base version is named on purpose: a plain reject() would come back to cancel, stop at
    // the flag and leave the dialog open.
    QDialog::reject();
}

// QDialog calls this for Escape; sending it to cancel makes sure a running import is stopped and
// the fields are saved.
void JXImportFromHTMLDialog::reject() { cancel(); }

// Closing the window counts as Cancel. After an earlier cancel the call does nothing, and the
// event is accepted either way so that the close goes through.
void JXImportFromHTMLDialog::closeEvent(QCloseEvent *event)
{
    cancel();
    event->accept();
}
