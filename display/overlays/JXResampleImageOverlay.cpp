/*
 * Builds the controls for resampling pictures and turns their state into the settings handed to
 * JXFolivoImageResample. addTo() shows the strip through its base, describes the chosen image and
 * lets fill() set the ranges, items and visibility from that description. The base's runs then
 * call applyToImprint() for each picture, which reads the controls through settings(). The
 * controls are thus the only store of the user's choice, and hidden ones still count.
 */
#include "JXResampleImageOverlay.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoImprint.h"
#include "KVLocalizedStrings.h"

#include <QComboBox>
#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>

namespace {

using Resample = JXFolivoImageResample;

// The JPEG percentages offered, the first keeping the compression.
constexpr int kPercentages[] = {Resample::kNoRecompression, 90, 75, 50};

} // namespace

JXResampleImageOverlay::JXResampleImageOverlay(QWidget *parent) : JXImageOverlayStrip(parent)
{
    setObjectName(QStringLiteral("resampleImageOverlay"));
    // The description above, the controls below: on one line a long description would squeeze
    // the controls of a narrow window.
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 4, 8, 4);
    rows->setSpacing(2);
    auto *row = new QHBoxLayout;

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));

    m_resolution = new QComboBox(this);
    m_resolution->setObjectName(QStringLiteral("resolution"));
    m_resolution->addItem(KVLocalizedString(QStringLiteral("Color")), int(Resample::Colour));
    m_resolution->addItem(KVLocalizedString(QStringLiteral("Gray")), int(Resample::Grey));
    m_resolution->addItem(KVLocalizedString(QStringLiteral("Black and White")), int(Resample::BlackAndWhite));
    m_resolution->addItem(KVLocalizedString(QStringLiteral("Black and White, Dithered")), int(Resample::BlackAndWhiteDithered));

    m_qualityJPEG = new QComboBox(this);
    m_qualityJPEG->setObjectName(QStringLiteral("qualityJPEG"));
    // Each item carries its percentage as data, which percentageJPEG() reads back. For 90 the text
    // goes from "JPEG %d%%" to "JPEG 90%%" and then to "JPEG 90%".
    for (int percentage : kPercentages)
        m_qualityJPEG->addItem(percentage >= Resample::kNoRecompression
                                   ? KVLocalizedString(QStringLiteral("No JPEG Recompression"))
                                   : KVLocalizedString(QStringLiteral("JPEG %d%%"))
                                         .replace(QLatin1String("%d"), QString::number(percentage))
                                         .replace(QLatin1String("%%"), QLatin1String("%")),
                               percentage);

    m_ppi = new QSpinBox(this);
    m_ppi->setObjectName(QStringLiteral("ppi"));
    // A placeholder range until fill() sets the image's own.
    m_ppi->setRange(1, 1);
    m_ppi->setSuffix(KVLocalizedString(QStringLiteral(" ppi")));

    const ApplyButtons buttons = makeApplyButtons();
    m_cancel = buttons.cancel;
    m_applyToDocument = buttons.applyToDocument;
    m_apply = buttons.apply;

    rows->addWidget(m_label);
    rows->addLayout(row);
    row->addWidget(m_resolution);
    row->addWidget(m_qualityJPEG);
    row->addWidget(m_ppi);
    row->addStretch(1);
    row->addWidget(m_cancel);
    row->addWidget(m_applyToDocument);
    row->addWidget(m_apply);

    // Connected after the items are in, since adding the first item to an empty combo box already
    // changes its index.
    connect(m_resolution, &QComboBox::currentIndexChanged, this, [this] { changedResolution(); });
}

void JXResampleImageOverlay::addTo(JXFolivoDocDisplay *view, long)
{
    showFor(view);
    if (!docDisplay())
        return;
    const std::shared_ptr<JXFolivoImprint> chosen = selectedImprint();
    // Without an image object a default description is used.
    fill(chosen ? Resample::describeImprint(*chosen) : Resample::Description());
    // Filling changes the label and which controls show, so the height showFor() laid out may no
    // longer fit.
    resizedParent();
}

void JXResampleImageOverlay::fill(const Resample::Description &description)
{
    // Stored before any control is touched: setCurrentIndex() below can call changedResolution(),
    // which must see the new description.
    m_description = description;
    m_label->setText(description.label);
    if (!description.hasImage) {
        // Nothing to measure against: a run keeps every bitmap's resolution, kind and compression.
        m_resolution->setCurrentIndex(Resample::Colour);
        // settings() reads hidden controls too, so they are set to neutral values and not just
        // hidden: index 0 is the entry without recompression, and ppi equals its maximum of 1.
        m_qualityJPEG->setCurrentIndex(0);
        m_ppi->setRange(1, 1);
        m_ppi->setValue(1);
        m_resolution->hide();
        m_qualityJPEG->hide();
        m_ppi->hide();
        return;
    }
    // The items the image can take are decided here, not by the menu.
    if (auto *model = qobject_cast<QStandardItemModel *>(m_resolution->model()))
        for (int i = 0; i < m_resolution->count() && i < int(description.kindEnabled.size()); ++i)
            if (QStandardItem *item = model->item(i))
                item->setEnabled(description.kindEnabled[size_t(i)]);
    // The kind serves as an index, which holds only while the items are added in the order of
    // their kind values.
    m_resolution->setCurrentIndex(description.selectedKind);
    m_resolution->show();
    m_qualityJPEG->setVisible(description.qualityShown);
    // The range must come first, because a spin box clamps its value: after an image-less fill the
    // range is 1 to 1, and setting 300 before widening it would give 1.
    m_ppi->setRange(1, description.dpi);
    m_ppi->setValue(description.dpi);
    m_ppi->show();
}

void JXResampleImageOverlay::changedResolution()
{
    if (!m_description.hasImage)
        return;
    // Only visibility changes; a percentage chosen earlier stays selected and is still reported by
    // settings().
    m_qualityJPEG->setVisible(Resample::qualityShownForKind(m_resolution->currentData().toInt()));
}

int JXResampleImageOverlay::percentageJPEG() const
{
    const QVariant tag = m_qualityJPEG->currentData();
    return tag.isValid() ? tag.toInt() : Resample::kNoRecompression;
}

JXFolivoImageResample::Settings JXResampleImageOverlay::settings() const
{
    Resample::Settings s;
    s.kind = m_resolution->currentData().toInt();
    s.ppi = m_ppi->value();
    // The maximum carries the described image's own resolution. With a 300 ppi image and 150
    // chosen, the pair 150 and 300 goes along with every picture of the run.
    s.maxPPI = m_ppi->maximum();
    s.jpegPercentage = percentageJPEG();
    return s;
}

bool JXResampleImageOverlay::applyToImprint(const std::shared_ptr<JXFolivoImprint> &plainImage, QString *error)
{
    if (!plainImage)
        return false;
    // The settings are read again for each picture, so the controls must keep their values until
    // the run ends.
    return Resample::resampleImprint(*plainImage, settings(), docDisplay(), error);
}

// QWidget ignores mouse events by default, which would pass them up to the scroll view; accepting
// them here stops that.
void JXResampleImageOverlay::mousePressEvent(QMouseEvent *event) { event->accept(); }
void JXResampleImageOverlay::mouseMoveEvent(QMouseEvent *event) { event->accept(); }
void JXResampleImageOverlay::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }
