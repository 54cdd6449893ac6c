/*
 * Builds a pane with two check boxes and a table of languages, and keeps them in step with the
 * settings store. A click on a check box writes its setting directly, while ticks in the table are
 * stored by the table's model. The pane watches the store for the two check-box keys and leaves
 * the language key to the model, which has its own observer.
 */
#include "KVOCRPreferences.h"

#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"
#include "KVOCRLanguages.h"
#include "KVOCRLanguagesModel.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>
#include <QtPlugin>

namespace {

KVDefaults &defaults() { return KVDefaults::standardUserDefaults(); }

QString localized(const char *key) { return KVLocalizedString(QString::fromUtf8(key)); }

// The recognition offers are on until the user turns them off, as the program reads them.
bool offerSetting(const QString &key) { return !defaults().contains(key) || defaults().boolForKey(key); }

} // namespace

// Missing settings are filled in before any control reads them.
KVOCRPreferences::KVOCRPreferences() { KVFolivoPrefsSetupDefaults(); }

KVOCRPreferences::~KVOCRPreferences() = default;

QWidget *KVOCRPreferences::mainView() const { return m_view; }

QString KVOCRPreferences::label() const { return localized("OCR"); }

QIcon KVOCRPreferences::icon() const { return QIcon::fromTheme(QStringLiteral("scanner")); }

QWidget *KVOCRPreferences::loadMainView()
{
    // A second call returns the same view. m_view is a QPointer, so once the view is deleted it
    // reads null and a new one is built.
    if (m_view)
        return m_view;
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("OcrPrefsPane"));
    auto *layout = new QVBoxLayout(m_view);

    // The setting's key doubles as the object name, and the click handler keeps its own copy of
    // the key because it outlives this call.
    const auto checkBox = [this, layout](const QString &key, const char *title) {
        auto *box = new QCheckBox(localized(title), m_view);
        box->setObjectName(key);
        layout->addWidget(box);
        // clicked comes from the user alone, never from showing a value.
        connect(box, &QCheckBox::clicked, this, [key](bool on) { defaults().setBool(key, on); });
        return box;
    };
    m_ocrOnDocumentOpen = checkBox(JXFolivoPrefsOCROnOpenDocument, "OCRPrefsOnOpenDocument");
    m_ocrOnTextSelection = checkBox(JXFolivoPrefsOCROnTextSelection, "OCRPrefsOnTextSelection");

    layout->addSpacing(8);
    layout->addWidget(new QLabel(localized("OCRPrefsLanguages"), m_view));
    m_languages = new QTableView(m_view);
    m_languages->setObjectName(KVOCRLanguagesPreference);
    // The table is the model's parent, so both go when the view is deleted.
    m_model = new KVOCRLanguagesModel(KVStringsTable::mainTable().text(QStringLiteral("ISOLangCode"), {}), m_languages);
    m_model->setObjectName(QStringLiteral("ocrLanguagesModel"));
    m_languages->setModel(m_model);
    m_languages->verticalHeader()->hide();
    m_languages->horizontalHeader()->setStretchLastSection(true);
    m_languages->setSelectionMode(QAbstractItemView::SingleSelection);
    m_languages->setShowGrid(false);
    m_languages->setAlternatingRowColors(true);
    // Every language of the default list in sight without scrolling.
    const int rows = int(kvocrlanguages::table().size());
    // Header, rows and frame add up: a 25-pixel header, ten rows of 30 and a 1-pixel frame would
    // give 25 + 300 + 2 = 327. A stored list longer than the default one can still scroll.
    m_languages->setMinimumHeight(m_languages->horizontalHeader()->sizeHint().height()
                                  + rows * m_languages->verticalHeader()->defaultSectionSize() + 2 * m_languages->frameWidth());
    layout->addWidget(m_languages, 1);

    // The pane starts at least 520 wide: a size hint of 400 by 300 becomes 520 by 300.
    m_view->resize(m_view->sizeHint().expandedTo(QSize(520, 0)));
    m_defaultsChanged = KVNotificationCenter::defaultCenter().observeOnMainThread(
        KVDefaultsDidChangeNotification, &defaults(), [this](const KVNotification &n) {
            const QString key = n.userInfo.value(QStringLiteral("key")).toString();
            if (key == JXFolivoPrefsOCROnOpenDocument || key == JXFolivoPrefsOCROnTextSelection)
                showCheckBoxes();
        });
    updatePrefs();
    return m_view;
}

void KVOCRPreferences::willSelect() { updatePrefs(); }

void KVOCRPreferences::updatePrefs()
{
    showCheckBoxes();
    if (m_model)
        m_model->reload();
}

void KVOCRPreferences::showCheckBoxes()
{
    // The pointers are null until loadMainView() has run and again after the view is gone, so a
    // refresh at such a time does nothing.
    if (m_ocrOnDocumentOpen)
        m_ocrOnDocumentOpen->setChecked(offerSetting(JXFolivoPrefsOCROnOpenDocument));
    if (m_ocrOnTextSelection)
        m_ocrOnTextSelection->setChecked(offerSetting(JXFolivoPrefsOCROnTextSelection));
}

// The plug-in's root object, which the preferences window asks for the pane.
class KVOcrPrefsPanePlugin : public QObject, public KVPreferencePanePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KVPreferencePanePlugin_iid)
    Q_INTERFACES(KVPreferencePanePlugin)
public:
    KVPreferencePane *makePane(const QString &) override { return new KVOCRPreferences; }
};

#include "KVOCRPreferences.moc"
