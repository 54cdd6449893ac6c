/*
 * Turns the three slider positions into one set of adjustment values, used both for the preview
 * painted over the image objects and for the new pictures made on apply. A slider move changes no
 * object: it only asks the document view to repaint, and drawSelection then draws what
 * previewedImprints picks, one object at a time. Applying goes through applyToImprint, called for
 * one picture at a time. The view must have been given the strip by addTo before it can draw the
 * preview, and the strip takes itself off that view when destroyed.
 */
#include "JXDeskewImageOverlay.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "KVLocalizedStrings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

#include <cmath>

namespace {

QSlider *makeSlider(QWidget *parent, const QString &name)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(-JXDeskewImageOverlay::kSliderRange, JXDeskewImageOverlay::kSliderRange);
    slider->setSingleStep(1);
    slider->setPageStep(10);
    slider->setValue(0);
    slider->setMinimumWidth(90);
    // Dragging a slider does not take the keyboard focus from the widget that has it.
    slider->setFocusPolicy(Qt::NoFocus);
    return slider;
}

// Converted to float before dividing, since whole numbers would lose the fraction: position 25
// gives 0.25, where 25 / 100 in integers gives 0.
float valueOf(const QSlider *slider) { return float(slider->value()) / float(JXDeskewImageOverlay::kSliderRange); }

} // namespace

JXDeskewImageOverlay::JXDeskewImageOverlay(QWidget *parent) : JXImageOverlayStrip(parent)
{
    setObjectName(QStringLiteral("deskewImageOverlay"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    m_skew = makeSlider(this, QStringLiteral("skew"));
    m_exposure = makeSlider(this, QStringLiteral("exposure"));
    m_contrast = makeSlider(this, QStringLiteral("contrast"));
    const std::pair<const char *, QSlider *> labelled[] = {{"Skew", m_skew}, {"Exposure", m_exposure}, {"Contrast", m_contrast}};
    for (const auto &[title, slider] : labelled) {
        auto *label = new QLabel(KVLocalizedString(QString::fromLatin1(title)), this);
        label->setBuddy(slider);
        row->addWidget(label);
        row->addWidget(slider, 1);
        connect(slider, &QSlider::valueChanged, this, [this] { changedValue(); });
    }
    m_reset = stripButton(QStringLiteral("Reset"), QStringLiteral("reset"), [this] { reset(); });
    const ApplyButtons buttons = makeApplyButtons();
    m_cancel = buttons.cancel;
    m_applyToDocument = buttons.applyToDocument;
    m_apply = buttons.apply;
    row->addSpacing(8);
    for (QPushButton *button : {m_reset, m_cancel, m_applyToDocument, m_apply})
        row->addWidget(button);
}

JXDeskewImageOverlay::~JXDeskewImageOverlay()
{
    // The guarded pointer turns null by itself when the view is destroyed first, so a view that is
    // gone is not called.
    if (m_registeredWith)
        m_registeredWith->setDeskewImageOverlay(nullptr);
}

void JXDeskewImageOverlay::addTo(JXFolivoDocDisplay *view, long)
{
    if (!view)
        return;
    // Only the latest view is remembered, so the strip has to leave the earlier one now. Otherwise
    // that view would keep a pointer which the destructor no longer clears.
    if (m_registeredWith && m_registeredWith != view)
        m_registeredWith->setDeskewImageOverlay(nullptr);
    m_registeredWith = view;
    view->setDeskewImageOverlay(this);
    showFor(view);
    view->update();
}

JXFolivoImageAdjust::Values JXDeskewImageOverlay::values() const
{
    return {valueOf(m_skew), valueOf(m_exposure), valueOf(m_contrast)};
}

float JXDeskewImageOverlay::contrast() const { return JXFolivoImageAdjust::contrastFactor(valueOf(m_contrast)); }

void JXDeskewImageOverlay::changedValue()
{
    if (JXFolivoDocDisplay *view = docDisplay())
        view->update();
}

void JXDeskewImageOverlay::reset()
{
    for (QSlider *slider : {m_skew, m_exposure, m_contrast}) {
        // With the signals blocked, the sliders do not each report a change while the others still
        // hold old values; the single call after the loop stands for all three.
        const QSignalBlocker quiet(slider);
        slider->setValue(0);
    }
    changedValue();
}

std::vector<std::shared_ptr<JXFolivoImprint>> JXDeskewImageOverlay::previewedImprints() const
{
    std::vector<std::shared_ptr<JXFolivoImprint>> previewed;
    JXFolivoDocDisplay *view = docDisplay();
    if (!view)
        return previewed;
    const JXFolivoDocDisplay::Imprints &selection = view->selection();
    // Exactly one selected object narrows the preview to itself. With none or several selected the
    // whole page is taken: two images selected on a page of five still preview all five.
    if (selection.size() == 1) {
        // Only image objects change: another kind selected under the strip shows as it is.
        if (isImageObject(selection.front().get()))
            previewed.push_back(selection.front());
        return previewed;
    }
    JXFolivoPage *page = view->editingPage();
    return page ? imageObjectsOf(*page) : previewed;
}

bool JXDeskewImageOverlay::applyToImprint(const std::shared_ptr<JXFolivoImprint> &picture, QString *error)
{
    JXFolivoDocDisplay *view = docDisplay();
    if (!picture || !view) {
        if (error)
            *error = QStringLiteral("There is no image to adjust");
        return false;
    }
    // The sliders are read again for each picture, through the same values() the preview uses, so
    // what is applied matches what was shown.
    return JXFolivoImageAdjust::adjustImprint(*picture, values(), view, error);
}

bool JXDeskewImageOverlay::overlayShown() const { return isActive(); }

void JXDeskewImageOverlay::drawSelection(QPainter &painter)
{
    if (!isActive())
        return;
    for (const std::shared_ptr<JXFolivoImprint> &imprint : previewedImprints())
        draw(painter, imprint);
}

void JXDeskewImageOverlay::draw(QPainter &painter, const std::shared_ptr<JXFolivoImprint> &imprint)
{
    if (!imprint)
        return;
    const QRectF box = imprint->bounds();
    // Written as negated comparisons so that a NaN size is turned away along with zero and
    // negative ones.
    if (!(box.width() > 0) || !(box.height() > 0))
        return;
    // The copy is made at the size the box takes on the device, pixel ratio included.
    const QRectF onDevice = painter.deviceTransform().mapRect(box);
    // Rounded up so that a part of a pixel still gets a whole one: a box 100.2 by 50 drawn at
    // scale 2 asks for a copy of 201 by 100.
    const QSize target(int(std::ceil(onDevice.width())), int(std::ceil(onDevice.height())));
    const QImage adjusted = m_preview.preview(imprint, target, values());
    if (adjusted.isNull())
        return;
    painter.save();
    // Page coordinates run up; the picture's rows run down.
    painter.translate(box.left(), box.bottom());
    // Together with the move to box.bottom(), the larger y, this maps picture row y to bottom - y.
    // For a box from y 20 to 70, the picture's top row lands at 70 and its lower edge at 20.
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, box.width(), box.height()), adjusted);
    painter.restore();
}

void JXDeskewImageOverlay::mousePressEvent(QMouseEvent *event) { event->accept(); }
void JXDeskewImageOverlay::mouseMoveEvent(QMouseEvent *event) { event->accept(); }
void JXDeskewImageOverlay::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }

void JXDeskewImageOverlay::hideEvent(QHideEvent *event)
{
    // Closed: the kept copies are let go; the next showing reads the pictures again.
    m_preview.clear();
    JXImageOverlayStrip::hideEvent(event);
}
