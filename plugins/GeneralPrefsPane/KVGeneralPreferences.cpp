#include "KVGeneralPreferences.h"

#include "JXNSColorExtensions.h"
#include "KVDefaults.h"
#include "KVFolivoPreferences.h"
#include "KVLocalizedStrings.h"
#include "KVSystemFont.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QtPlugin>

#include <cmath>
#include <functional>
#include <limits>

struct KVGeneralPreferences::PopUp {
    QString key;
    qint64 fallback;              // what the setting's reader takes when it is absent
    std::function<int(qint64)> shownTag; // the item the reader treats a value as; -1 none
    QPointer<QComboBox> control;
};

struct KVGeneralPreferences::NumberField {
    QString key;
    double fallback; // what the setting's reader takes when it is absent or refused
    double minimum;
    bool minimumAllowed;
    QPointer<QLineEdit> control;

    bool accepts(double value) const
    {
        return std::isfinite(value) && (minimumAllowed ? value >= minimum : value > minimum);
    }
};

namespace {

KVDefaults &defaults() { return KVDefaults::standardUserDefaults(); }

QString localized(const char *text) { return KVLocalizedString(QString::fromUtf8(text)); }

// The font sample's laid-out height, pixels. The sample is centred on it and may stand 3 pixels
// above and below, so the frame is that much taller.
constexpr int kSampleHeight = 30;
constexpr int kSamplePadding = 6;

// The frame the font sample is laid out in. A sample is as high as its text, at most the
// laid-out height, plus the padding, and stays centred on the laid-out frame.
class SampleFrame : public QWidget {
public:
    explicit SampleFrame(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(kSampleHeight + kSamplePadding);
        setMinimumWidth(220);
        m_sample = new QLabel(this);
        m_sample->setObjectName(QStringLiteral("fontExample"));
        m_sample->setAlignment(Qt::AlignCenter);
        m_sample->setFrameShape(QFrame::StyledPanel);
    }
    QLabel *sample() const { return m_sample; }
    void place()
    {
        const double text = QFontMetricsF(m_sample->font()).height();
        const double shown = std::min<double>(float(text), float(kSampleHeight));
        const double top = (kSampleHeight - shown) * 0.5;
        m_sample->setGeometry(0, int(std::lround(top)), width(), int(std::lround(shown + kSamplePadding)));
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    QLabel *m_sample = nullptr;
};

QFont qtFontFor(const KVFolivoFont &font)
{
    const std::shared_ptr<KVSystemFont> face = font.systemFont();
    QFont qt(face ? face->familyName() : font.name);
    if (face && !face->styleName().isEmpty())
        qt.setStyleName(face->styleName());
    qt.setPointSizeF(font.size);
    return qt;
}

QIcon swatch(const QColor &color)
{
    QPixmap pixmap(40, 16);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.fillRect(pixmap.rect(), color);
    painter.setPen(Qt::black);
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

QString numberText(double value) { return QLocale().toString(value, 'g', QLocale::FloatingPointShortest); }

} // namespace

KVGeneralPreferences::KVGeneralPreferences()
{
    KVFolivoPrefsSetupDefaults();
    // Tags are the values the readers take; each shows the item its reader treats the value as.
    m_popUps = {
        {JXFolivoPrefsDefaultView, 0, [](qint64 v) { return v == 2 ? 2 : 1; }, {}},
        {JXFolivoPrefsMeasurementUnits, 0, [](qint64 v) { return v == 0 ? 0 : v == 1 ? 1 : 2; }, {}},
        {JXFolivoPrefsFacingPagesStart, 0, [](qint64 v) { return v == 0 ? 0 : 1; }, {}},
        {JXFolivoPrefsWindowHeight, 0, [](qint64 v) { return v == 1 ? 1 : 0; }, {}},
        // Outside 0 to 2 the pages' images are left as they are: no item says that.
        {JXFolivoPrefsLockLargeImages, 1, [](qint64 v) { return v >= 0 && v <= 2 ? int(v) : -1; }, {}},
    };
    // The grid draws nothing finer than a point; a step of 0 would not move anything.
    m_numbers = {
        {JXFolivoPrefsGridlineEvery, 18.0, 1.0, true, {}},
        {JXFolivoPrefsKeyboardIncrement, 1.0, 0.0, false, {}},
    };
}

KVGeneralPreferences::~KVGeneralPreferences() = default;

QWidget *KVGeneralPreferences::mainView() const { return m_view; }

QString KVGeneralPreferences::label() const { return localized("General"); }

QIcon KVGeneralPreferences::icon() const { return QIcon::fromTheme(QStringLiteral("preferences-system")); }

QWidget *KVGeneralPreferences::loadMainView()
{
    if (m_view)
        return m_view;
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("GeneralPrefsPane"));
    auto *form = new QFormLayout(m_view);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setLabelAlignment(Qt::AlignRight);

    const auto popUp = [this, form](const QString &key, const char *title,
                                    std::initializer_list<std::pair<const char *, int>> items) {
        auto *box = new QComboBox(m_view);
        box->setObjectName(key);
        for (const auto &[text, tag] : items)
            box->addItem(localized(text), tag);
        form->addRow(localized(title), box);
        for (PopUp &entry : m_popUps)
            if (entry.key == key)
                entry.control = box;
        // activated comes from the user alone, never from showing a value.
        connect(box, &QComboBox::activated, this, [box, key](int index) {
            if (index >= 0)
                defaults().setInteger(key, box->itemData(index).toInt());
        });
    };
    popUp(JXFolivoPrefsDefaultView, "Open documents in:", {{"Single Page", 1}, {"Facing Pages", 2}});
    popUp(JXFolivoPrefsFacingPagesStart, "Facing pages:", {{"Page 1 beside page 2", 0}, {"Page 1 alone", 1}});
    popUp(JXFolivoPrefsWindowHeight, "New windows fit:", {{"The page's height", 0}, {"The screen's height", 1}});
    popUp(JXFolivoPrefsMeasurementUnits, "Measurement units:", {{"Points", 0}, {"Inches", 1}, {"Millimetres", 2}});
    popUp(JXFolivoPrefsLockLargeImages, "Lock images:", {{"None", 0}, {"Large images", 1}, {"All images", 2}});

    const auto numberField = [this, form](const QString &key, const char *title) {
        auto *edit = new QLineEdit(m_view);
        edit->setObjectName(key);
        edit->setAlignment(Qt::AlignRight);
        edit->setFixedWidth(80);
        auto *row = new QHBoxLayout;
        row->addWidget(edit);
        row->addWidget(new QLabel(localized("points"), m_view));
        row->addStretch();
        form->addRow(localized(title), row);
        for (size_t i = 0; i < m_numbers.size(); ++i)
            if (m_numbers[i].key == key) {
                m_numbers[i].control = edit;
                // At Return and when the field loses the keyboard.
                connect(edit, &QLineEdit::editingFinished, this, [this, i] { commitNumber(m_numbers[i]); });
            }
    };
    numberField(JXFolivoPrefsGridlineEvery, "Gridlines every:");
    numberField(JXFolivoPrefsKeyboardIncrement, "Arrow keys move by:");

    auto *fontRow = new QHBoxLayout;
    auto *frame = new SampleFrame(m_view);
    m_fontExampleFrame = frame;
    m_fontExample = frame->sample();
    auto *choose = new QPushButton(localized("Choose…"), m_view);
    choose->setObjectName(QStringLiteral("selectDefaultFont"));
    connect(choose, &QPushButton::clicked, this, &KVGeneralPreferences::selectDefaultFont);
    fontRow->addWidget(frame, 1);
    fontRow->addWidget(choose);
    form->addRow(localized("Default font:"), fontRow);

    m_customHighlightColor = new QToolButton(m_view);
    m_customHighlightColor->setObjectName(JXFolivoPrefsCustomHighlightColor);
    m_customHighlightColor->setIconSize(QSize(40, 16));
    connect(m_customHighlightColor, &QToolButton::clicked, this, &KVGeneralPreferences::selectHighlightColor);
    form->addRow(localized("Custom highlight:"), m_customHighlightColor);

    const auto checkBox = [this, form](const QString &key, const char *title) {
        auto *box = new QCheckBox(localized(title), m_view);
        box->setObjectName(key);
        form->addRow(QString(), box);
        connect(box, &QCheckBox::clicked, this, [key](bool on) { defaults().setBool(key, on); });
        return box;
    };
    m_rememberLast = checkBox(JXFolivoPrefsDocMemory, "Remember each document's page and zoom");
    m_keepToolsSelected = checkBox(JXFolivoPrefsKeepToolsSelected, "Keep tools selected after use");

    m_view->resize(m_view->sizeHint().expandedTo(QSize(520, 0)));
    m_defaultsChanged = KVNotificationCenter::defaultCenter().observeOnMainThread(
        KVDefaultsDidChangeNotification, &defaults(),
        [this](const KVNotification &n) { showSetting(n.userInfo.value(QStringLiteral("key")).toString()); });
    updatePrefs();
    return m_view;
}

void KVGeneralPreferences::willSelect() { updatePrefs(); }

void KVGeneralPreferences::didUnselect()
{
    // A number typed but not yet confirmed is the user's change too.
    for (const NumberField &field : m_numbers)
        commitNumber(field);
}

void KVGeneralPreferences::updatePrefs()
{
    for (const PopUp &popUp : m_popUps)
        showPopUp(popUp);
    for (const NumberField &field : m_numbers)
        showNumber(field);
    showCheckBoxes();
    showFont();
    showHighlightColor();
}

void KVGeneralPreferences::showSetting(const QString &key)
{
    for (const PopUp &popUp : m_popUps)
        if (popUp.key == key)
            showPopUp(popUp);
    for (const NumberField &field : m_numbers)
        if (field.key == key)
            showNumber(field);
    if (key == JXFolivoPrefsDocMemory || key == JXFolivoPrefsKeepToolsSelected)
        showCheckBoxes();
    else if (key == JXFolivoPrefsDefaultFont)
        showFont();
    else if (key == JXFolivoPrefsCustomHighlightColor)
        showHighlightColor();
}

void KVGeneralPreferences::showPopUp(const PopUp &popUp)
{
    if (!popUp.control)
        return;
    const int tag = popUp.shownTag(defaults().integerForKey(popUp.key, popUp.fallback));
    popUp.control->setCurrentIndex(popUp.control->findData(tag));
}

void KVGeneralPreferences::showNumber(const NumberField &field)
{
    if (!field.control)
        return;
    const double stored = defaults().doubleForKey(field.key, std::numeric_limits<double>::quiet_NaN());
    field.control->setText(numberText(defaults().contains(field.key) && field.accepts(stored) ? stored : field.fallback));
}

void KVGeneralPreferences::showCheckBoxes()
{
    // Documents are remembered until the user says otherwise.
    if (m_rememberLast)
        m_rememberLast->setChecked(defaults().boolForKey(JXFolivoPrefsDocMemory, true));
    if (m_keepToolsSelected)
        m_keepToolsSelected->setChecked(defaults().boolForKey(JXFolivoPrefsKeepToolsSelected, false));
}

void KVGeneralPreferences::showFont()
{
    if (!m_fontExample)
        return;
    const KVFolivoFont font = KVFolivoDefaultFont();
    m_fontExample->setFont(qtFontFor(font));
    m_fontExample->setText(font.name + QLatin1Char(' ') + QString::number(font.size, 'f', 2));
    static_cast<SampleFrame *>(m_fontExampleFrame.data())->place();
}

void KVGeneralPreferences::showHighlightColor()
{
    if (m_customHighlightColor)
        m_customHighlightColor->setIcon(swatch(KVFolivoCustomHighlightColor()));
}

void KVGeneralPreferences::commitNumber(const NumberField &field)
{
    if (!field.control || !field.control->isModified())
        return;
    QLocale locale;
    // "1.000" is a thousand to a German reader's locale, never the step meant.
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(field.control->text().trimmed(), &ok);
    const QVariant stored = defaults().objectForKey(field.key);
    if (ok && field.accepts(value) && !(stored.typeId() == QMetaType::Double && stored.toDouble() == value))
        defaults().setDouble(field.key, value);
    showNumber(field);
}

void KVGeneralPreferences::selectDefaultFont()
{
    if (!m_view)
        return;
    auto *dialog = new QFontDialog(qtFontFor(KVFolivoDefaultFont()), m_view);
    dialog->setObjectName(QStringLiteral("defaultFontDialog"));
    dialog->setOption(QFontDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFontDialog::fontSelected, this, &KVGeneralPreferences::fontChosen);
    connect(dialog, &QDialog::finished, this, [this] {
        // The keyboard goes back to the pane rather than to whatever the window picks.
        for (const NumberField &field : m_numbers)
            if (field.key == JXFolivoPrefsKeyboardIncrement && field.control && m_view && m_view->isVisible())
                field.control->setFocus(Qt::OtherFocusReason);
    });
    dialog->open();
}

void KVGeneralPreferences::fontChosen(const QFont &font)
{
    // Qt tells apart families of the same name from two foundries as "Nimbus Sans [urw]";
    // fontconfig knows the name alone.
    static const QRegularExpression foundry(QStringLiteral("\\s*\\[[^\\]]*\\]$"));
    const QString family = QString(font.family()).remove(foundry);
    QString style = font.styleName();
    if (style.isEmpty())
        style = QFontDatabase::styleString(font);
    const bool regular = style.isEmpty() || style.compare(QLatin1String("Regular"), Qt::CaseInsensitive) == 0;
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : KVFolivoDefaultFont().size;
    const KVFolivoFont chosen{regular ? family : family + QLatin1Char(' ') + style, size};
    defaults().setString(JXFolivoPrefsDefaultFont, KVFolivoFontString(chosen));
}

void KVGeneralPreferences::selectHighlightColor()
{
    if (!m_view)
        return;
    auto *dialog = new QColorDialog(m_view);
    dialog->setObjectName(QStringLiteral("customHighlightColorDialog"));
    dialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
    // Set once opacity shows: before, the dialog would drop it.
    dialog->setCurrentColor(KVFolivoCustomHighlightColor());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog holds 8 bits a component: OK on the colour it opened with is no choice, and
    // writing its rounded form back would change the stored colour.
    connect(dialog, &QColorDialog::colorSelected, this, [this, opened = dialog->currentColor()](const QColor &color) {
        if (color != opened)
            highlightColorChosen(color);
    });
    dialog->open();
}

void KVGeneralPreferences::highlightColorChosen(QColor color)
{
    if (!color.isValid())
        return;
    // Highlights are always see-through, at the one opacity the marking tools use.
    if (float(color.alphaF()) != 0.4f)
        color.setAlphaF(0.4f);
    // A colour that reads back as the one stored is not written: the stored digits stay (a
    // stored 0.3 read into a colour and written again would become 0.3000076).
    if (color.rgba64() == KVFolivoCustomHighlightColor().rgba64())
        return;
    defaults().setObject(JXFolivoPrefsCustomHighlightColor, JXNSColorExtensions::colorArray(color));
}

// The plug-in's root object, which the preferences window asks for the pane.
class KVGeneralPrefsPanePlugin : public QObject, public KVPreferencePanePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KVPreferencePanePlugin_iid)
    Q_INTERFACES(KVPreferencePanePlugin)
public:
    KVPreferencePane *makePane(const QString &) override { return new KVGeneralPreferences; }
};

#include "KVGeneralPreferences.moc"
