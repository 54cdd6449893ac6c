/*
 * Runs two modal picture sheets and paints their previews. Each sheet owns a rules object that its
 * preview view refers to: mouse, key and control events become calls on those rules, and painting
 * reads the outcome back from them. A caller hands over a picture, begins the sheet with a
 * callback, and collects the result once the callback has run. Image coordinates have y pointing
 * up while widgets and rasters count rows downwards, so points pass through an inverted drawing
 * transform on the way in and pictures are flipped on the way out.
 */
#include "JXImageSheets.h"

#include "APNSCursor.h"
#include "JXFolivoImageCrop.h"
#include "JXPDFImageRenderer.h"
#include "KVImageRep.h"
#include "KVLocalizedStrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The preview's ground: grey 0.75 in a sunken frame.
void drawPreviewGround(QPainter &painter, const QRect &bounds)
{
    painter.fillRect(bounds, QColor::fromRgbF(0.75f, 0.75f, 0.75f));
    painter.setPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    // A one-pixel pen paints one pixel past the right and bottom of its rectangle, so the frame is
    // drawn a pixel smaller to stay inside the widget.
    painter.drawRect(bounds.adjusted(0, 0, -1, -1));
}

// A picture's pixels as shown: a bitmap's own, a PDF picture drawn at twice its points (at most
// 2,000 pixels a side) over white. Null when it has neither.
QImage rasterOf(const KVImageRep &rep)
{
    if (rep.kind() == KVImageRep::Kind::Bitmap)
        return rep.bitmap().toQImage();
    if (rep.kind() != KVImageRep::Kind::PDF)
        return {};
    const QByteArray pdf = rep.getImageData();
    const std::optional<QSizeF> size = JXFolivoImageCrop::pdfPageSize(pdf);
    // isEmpty() is true when either side is zero or negative, which keeps the division below from
    // meeting a zero.
    if (!size || size->isEmpty())
        return {};
    // A page of 595 x 842 points is drawn at scale 2, giving 1190 x 1684 pixels; one of 4000 x
    // 1000 gets 2000 / 4000 = 0.5, giving 2000 x 500.
    const double scale = std::min(2.0, 2000.0 / std::max(size->width(), size->height()));
    // The casts cut fractions off, so a very thin page could come out with no rows at all; at
    // least one pixel a side keeps the image valid for the painter.
    QImage image(std::max(1, int(size->width() * scale)), std::max(1, int(size->height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on the painter works in page points, so the frame and the renderer need to know
    // nothing of the raster's scale.
    painter.scale(scale, scale);
    const QRectF frame(QPointF(0, 0), *size);
    JXPDFImageRenderer renderer(frame);
    renderer.setPDFImage(pdf, QPointF(0, 0));
    renderer.drawInto(painter, frame);
    return image;
}

// Draws `source` (rows from the top) into the image rectangle (0, 0, units) under `toWidget`
// (image coordinates, y up, to widget pixels).
void drawPicture(QPainter &painter, const QTransform &toWidget, QSizeF units, const QImage &source, const QRectF &from,
                 bool pixelExact)
{
    painter.save();
    // Turns y into height - y. With a height of 100, the source's top row at 0 lands at 100, the
    // upper edge when y points up. The product below applies this flip first and toWidget second;
    // swapping them would flip in widget pixels.
    const QTransform rowsDown(1, 0, 0, -1, 0, units.height());
    painter.setWorldTransform(rowsDown * toWidget);
    // With pixelExact, neighbouring colours are not blended, so what is seen are the picture's own
    // colours.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !pixelExact);
    painter.setRenderHint(QPainter::Antialiasing, !pixelExact);
    // `from` is in source pixels and is stretched over the whole image rectangle, whatever part of
    // the source it covers.
    painter.drawImage(QRectF(QPointF(0, 0), units), source, from);
    painter.restore();
}

// Cancel is wired here to the virtual reject(), so it takes the same path as Escape. The
// confirming button is returned unconnected: the caller must connect it, since nothing listens to
// the box's accepted signal.
QPushButton *addSheetButtons(QDialog &dialog, QBoxLayout &layout, const QString &confirmTitle)
{
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton *confirm = buttons->addButton(confirmTitle, QDialogButtonBox::AcceptRole);
    confirm->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout.addWidget(buttons);
    return confirm;
}

QSlider *percentSlider(QWidget *parent, const char *name)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setRange(0, 100);
    return slider;
}

} // namespace

// ---- Either sheet ------------------------------------------------------------------------------------

JXImageSheetDialog::JXImageSheetDialog(QWidget *parent) : QDialog(parent)
{
    // Window modality needs a parent window to block; without one the sheet blocks the whole
    // application instead.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setProperty("folivoSheet", true);
}

// open() returns at once, so the outcome arrives only through the callback. The callback is stored
// first so that it is in place however soon the sheet ends.
void JXImageSheetDialog::beginImageSheet(std::function<void(int)> didEnd)
{
    m_didEnd = std::move(didEnd);
    open();
}

bool JXImageSheetDialog::confirm()
{
    // Moving the keyboard ends any field's editing, as a click on the button would.
    setFocus();
    // This must come after the focus change, so that a dialog opened by a field ending its editing
    // is counted too. The search covers children at every depth; hidden dialogs do not hold the
    // sheet up.
    for (QDialog *child : findChildren<QDialog *>())
        if (child->isVisible())
            return false;
    endWithCode(1);
    return true;
}

// The sheet is closed before the callback runs, and the member is emptied before the call. The
// callback can therefore begin the sheet again without its new callback being lost, and ending
// twice reports only once.
void JXImageSheetDialog::endWithCode(int code)
{
    done(code);
    if (std::function<void(int)> didEnd = std::exchange(m_didEnd, nullptr))
        didEnd(code);
}

// Escape, the Cancel button and the window's close arrive here. QDialog::reject is not called, so
// the sheet stays up unless cancelPressed() ends it.
void JXImageSheetDialog::reject() { cancelPressed(); }

// ---- Transparency ------------------------------------------------------------------------------------

JXTransparencyEditView::JXTransparencyEditView(JXTransparencyRules &rules, QWidget *parent) : QWidget(parent), m_rules(rules)
{
    setObjectName(QStringLiteral("transparencyEditView"));
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // on hovering.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(240, 180);
}

// Uses the same transform as the painting, so the hit test matches the picture on screen at any
// widget size.
QRectF JXTransparencyEditView::imageArea() const
{
    const QSizeF size = m_rules.imageSize();
    return JXImageSheetFit::drawingTransform(QSizeF(this->size()), size).mapRect(QRectF(QPointF(0, 0), size));
}

// The result is not clipped: a point beside the picture gives coordinates outside its size. If the
// transform cannot be inverted, Qt supplies the identity and the point comes back unchanged.
QPointF JXTransparencyEditView::imagePoint(QPointF widgetPoint) const
{
    return JXImageSheetFit::drawingTransform(QSizeF(size()), m_rules.imageSize()).inverted().map(widgetPoint);
}

void JXTransparencyEditView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawPreviewGround(painter, rect());
    const KVBitmap &shown = m_rules.shownBitmap();
    if (shown.isNull())
        return;
    // The full conversion is made only when the bitmap gives no image directly.
    QImage pixels = shown.borrowedQImage();
    if (pixels.isNull())
        pixels = shown.toQImage();
    const QSizeF size = m_rules.imageSize();
    // Smoothing is off only when one image unit is one pixel: a 300 x 200 bitmap with an image
    // size of 300 x 200 is drawn unblended, with 150 x 100 it is smoothed.
    drawPicture(painter, JXImageSheetFit::drawingTransform(QSizeF(this->size()), size), size, pixels, QRectF(pixels.rect()),
                size == QSizeF(shown.width(), shown.height()));
}

void JXTransparencyEditView::mouseMoveEvent(QMouseEvent *event)
{
    // The eye dropper over the picture only.
    const bool overPicture = m_rules.hasWorkingCopy() && imageArea().contains(event->position());
    setCursor(overPicture ? APNSCursor::eyeDropperCursor() : QCursor(Qt::ArrowCursor));
}

void JXTransparencyEditView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    // The point goes to the rules wherever the click fell; the cursor's test for being over the
    // picture is not repeated here.
    m_rules.pickAt(imagePoint(event->position()));
    update();
}

JXTransparencyPanel::JXTransparencyPanel(QWidget *parent) : JXImageSheetDialog(parent)
{
    setWindowTitle(QStringLiteral("Make Transparent"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Click the colour to make transparent."), this));
    m_view = new JXTransparencyEditView(m_rules, this);
    layout->addWidget(m_view, 1);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Tolerance:"), this));
    m_slider = percentSlider(this, "toleranceSlider");
    // Set before the signal is connected, so the rules do not hear of it yet; setImageRep() passes
    // the slider's value on.
    m_slider->setValue(5);
    row->addWidget(m_slider, 1);
    layout->addLayout(row);
    QPushButton *confirm = addSheetButtons(*this, *layout, QStringLiteral("Make Transparent"));
    connect(confirm, &QPushButton::clicked, this, [this] { this->confirm(); });
    connect(m_slider, &QSlider::valueChanged, this, [this] { changedTolerance(); });
    resize(420, 380);
}

// Scales the slider to 0..1: the starting value 5 of 100 gives 0.05.
void JXTransparencyPanel::changedTolerance()
{
    m_rules.setTolerance(float(m_slider->value()) / float(m_slider->maximum()));
    m_view->update();
}

// The picture goes in first, then the tolerance is sent again from the slider, so a sheet used
// once more works with the position the slider was left at.
void JXTransparencyPanel::setImageRep(const std::shared_ptr<const KVImageRep> &rep)
{
    m_rules.setImageRep(rep);
    changedTolerance();
}

std::shared_ptr<const KVImageRep> JXTransparencyPanel::getAndReleaseImageRep()
{
    std::shared_ptr<const KVImageRep> result = m_rules.getAndReleaseImageRep();
    m_view->update();
    return result;
}

// ---- Image information ------------------------------------------------------------------------------

JXImageInfoEditView::JXImageInfoEditView(JXImageEditRules &rules, QWidget *parent) : QWidget(parent), m_rules(rules)
{
    setObjectName(QStringLiteral("editView"));
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(240, 180);
}

QPointF JXImageInfoEditView::imagePoint(QPointF widgetPoint) const
{
    return m_rules.drawingTransform(QSizeF(size())).inverted().map(widgetPoint);
}

// Rasterises on first need and keeps the result, as drawing a PDF at every paint would be slow.
// The cache does not notice a change of picture: whoever changes it must call forgetPicture(). A
// null raster is not remembered, so it is tried again next time.
const QImage &JXImageInfoEditView::pictureImage()
{
    if (m_pictureImage.isNull() && m_rules.picture())
        m_pictureImage = rasterOf(*m_rules.picture());
    return m_pictureImage;
}

// Paints one of three things: outside preview mode the whole picture, veiled around any selection;
// in preview mode below full scale the reduced result itself; otherwise the selected part cut
// straight from the cached raster.
void JXImageInfoEditView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawPreviewGround(painter, rect());
    const QImage &picture = pictureImage();
    if (picture.isNull())
        return;
    const QSizeF units = m_rules.imageUnits();
    const QTransform toWidget = m_rules.drawingTransform(QSizeF(size()));
    // Rows of the raster per image unit (a PDF picture is drawn finer than its points).
    const double sx = picture.width() / units.width();
    const double sy = picture.height() / units.height();
    if (!m_rules.previewMode()) {
        drawPicture(painter, toWidget, units, picture, QRectF(picture.rect()), false);
        if (!m_rules.hasSelection())
            return;
        const QRectF selection = m_rules.selectionRect().normalized();
        painter.save();
        painter.setWorldTransform(toWidget);
        QPainterPath veil;
        // With the odd-even rule the selection, covered by both rectangles, counts as outside, so
        // only the part around it is veiled.
        veil.setFillRule(Qt::OddEvenFill);
        veil.addRect(QRectF(QPointF(0, 0), units));
        veil.addRect(selection);
        painter.fillPath(veil, QColor::fromRgbF(0.95f, 0.95f, 0.95f, 0.6f));
        // A fine light edge in picture units: it thins as the picture shrinks with the
        // percentage, and stands out against the darker picture inside rather than the veil.
        painter.setPen(QPen(QColor::fromRgbF(0.95f, 0.95f, 0.95f, 0.8f), 0.2));
        painter.drawRect(selection);
        painter.restore();
    } else if (m_rules.scalingK() < 1) {
        const std::shared_ptr<const KVImageRep> result = m_rules.imageRep();
        // The same pointer means the picture is unchanged and the cached raster will do. Any other
        // result is rasterised at each paint, because it can differ with every move of the slider.
        const QImage shown = result == m_rules.picture() ? picture : (result ? rasterOf(*result) : QImage());
        if (!shown.isNull())
            drawPicture(painter, toWidget, units, shown, QRectF(shown.rect()), false);
    } else {
        const QRectF r = m_rules.selectedRectIntersect();
        if (r.isEmpty())
            return;
        // Turns the y-up selection into raster rows from the top. For 100 x 200 units on a 200 x
        // 400 raster both factors are 2, so a selection at (10, 20) of 50 x 60 becomes x 20, y
        // (200 - 20 - 60) * 2 = 240, 100 wide and 120 high.
        const QRectF from(r.x() * sx, (units.height() - r.y() - r.height()) * sy, r.width() * sx, r.height() * sy);
        drawPicture(painter, toWidget, units, picture, from, false);
    }
}

void JXImageInfoEditView::updateCursor()
{
    // Asks for the pointer's present position, so that press, move and release can share this
    // method without passing their events.
    const QPointF at = mapFromGlobal(QCursor::pos());
    // A drag keeps the hand even when the pointer has left the selection; otherwise it shows only
    // over a selection that is not scaled to fit.
    bool hand = m_rules.isDragging();
    if (!hand && m_rules.hasSelection() && !m_rules.scaleToFit())
        hand = m_rules.drawingTransform(QSizeF(size())).mapRect(m_rules.selectionRect().normalized()).contains(at);
    setCursor(hand ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void JXImageInfoEditView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Key events go to the focused widget, so the view needs the focus for Shift to reach it
    // during a drag.
    setFocus(Qt::MouseFocusReason);
    m_rules.mouseDown(imagePoint(event->position()), event->modifiers() & Qt::ShiftModifier);
    updateCursor();
}

void JXImageInfoEditView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        m_rules.mouseDragged(imagePoint(event->position()), event->modifiers() & Qt::ShiftModifier);
    updateCursor();
}

void JXImageInfoEditView::mouseReleaseEvent(QMouseEvent *event)
{
    // button() names the button just released; buttons() no longer holds it at this point.
    if (event->button() != Qt::LeftButton)
        return;
    m_rules.mouseUp(imagePoint(event->position()), event->modifiers() & Qt::ShiftModifier);
    updateCursor();
}

// Tells the rules of Shift at once, without waiting for the next mouse move. Other keys go to the
// base class, which passes them on to the dialog so that Escape and Return still work.
void JXImageInfoEditView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Shift)
        m_rules.flagsChanged(true);
    else
        QWidget::keyPressEvent(event);
}

void JXImageInfoEditView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Shift)
        m_rules.flagsChanged(false);
    else
        QWidget::keyReleaseEvent(event);
}

JXImageInfoSheet::JXImageInfoSheet(QWidget *parent) : JXImageSheetDialog(parent)
{
    setWindowTitle(QStringLiteral("Image Size"));
    auto *layout = new QVBoxLayout(this);
    // The view gets the edit rules that live inside m_rules, so a drag in the preview and the
    // fields work on the same state.
    m_view = new JXImageInfoEditView(m_rules.editView(), this);
    layout->addWidget(m_view, 1);
    auto *form = new QFormLayout;
    m_width = new QLabel(this);
    m_height = new QLabel(this);
    m_width->setObjectName(QStringLiteral("widthField"));
    m_height->setObjectName(QStringLiteral("heightField"));
    form->addRow(QStringLiteral("Width (pixels):"), m_width);
    form->addRow(QStringLiteral("Height (pixels):"), m_height);
    auto *resolutionRow = new QHBoxLayout;
    m_resolution = new QLabel(this);
    m_resolution->setObjectName(QStringLiteral("resolutionField"));
    m_units = new QComboBox(this);
    m_units->setObjectName(QStringLiteral("dotsPerPopup"));
    m_units->addItem(KVLocalizedString(QStringLiteral("PixelsPerInch")), int(JXImageInfoRules::PixelsPerInch));
    m_units->addItem(KVLocalizedString(QStringLiteral("PixelsPerCm")), int(JXImageInfoRules::PixelsPerCm));
    resolutionRow->addWidget(m_resolution, 1);
    resolutionRow->addWidget(m_units);
    form->addRow(QStringLiteral("Resolution:"), resolutionRow);
    m_slider = percentSlider(this, "kSlider");
    m_slider->setValue(100);
    form->addRow(QStringLiteral("Scale (%):"), m_slider);
    m_kilobytes = new QLabel(this);
    m_kilobytes->setObjectName(QStringLiteral("kField"));
    form->addRow(QStringLiteral("Estimated size:"), m_kilobytes);
    layout->addLayout(form);
    m_scale = new QCheckBox(QStringLiteral("Scale to fit"), this);
    m_scale->setObjectName(QStringLiteral("scaleCheckbox"));
    m_proportional = new QCheckBox(QStringLiteral("Crop proportionally"), this);
    m_proportional->setObjectName(QStringLiteral("cropProportionallyCheckbox"));
    layout->addWidget(m_scale);
    layout->addWidget(m_proportional);
    QPushButton *confirm = addSheetButtons(*this, *layout, QStringLiteral("Reduce"));
    connect(confirm, &QPushButton::clicked, this, [this] { this->confirm(); });
    // valueChanged also fires when code sets the slider, hence the blocker in showRules(). The
    // combo box's activated and the check boxes' clicked come only from the user.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { m_rules.changedKSlider(value); });
    connect(m_units, &QComboBox::activated, this,
            [this](int index) { m_rules.setDotsUnits(JXImageInfoRules::Unit(m_units->itemData(index).toInt())); });
    connect(m_scale, &QCheckBox::clicked, this, [this](bool on) { m_rules.scaleCheck(on); });
    connect(m_proportional, &QCheckBox::clicked, this, [this](bool on) { m_rules.cropProportionallyCheck(on); });
    // Connected after the widgets are made, because showRules() writes to all of them. The rules'
    // callback refreshes the controls, the edit view's repaints the preview.
    m_rules.changed = [this] { showRules(); };
    m_rules.editView().changed = [this] { m_view->update(); };
    resize(440, 520);
}

void JXImageInfoSheet::showRules()
{
    // Without this, setting the slider below would call changedKSlider() and feed the rules their
    // own value in the middle of a refresh.
    const QSignalBlocker sliderQuiet(m_slider);
    const QSignalBlocker unitsQuiet(m_units);
    m_width->setText(QString::number(m_rules.widthField()));
    m_height->setText(QString::number(m_rules.heightField()));
    m_resolution->setText(QString::number(m_rules.resolutionField()));
    m_kilobytes->setText(QStringLiteral("%1 KB").arg(m_rules.kField()));
    m_slider->setValue(m_rules.kSlider());
    // Uses the unit's number as the row, so the items must stay in the order of the enum's values.
    m_units->setCurrentIndex(int(m_rules.unit()));
    m_scale->setChecked(m_rules.scaleChecked());
    m_proportional->setChecked(m_rules.cropProportionallyChecked());
}

void JXImageInfoSheet::setImageRep(const std::shared_ptr<const KVImageRep> &rep)
{
    // Dropped before the rules change, or the next paint would show the previous picture's raster.
    m_view->forgetPicture();
    m_rules.setImageRep(rep);
}

std::shared_ptr<const KVImageRep> JXImageInfoSheet::getAndReleaseImageRep()
{
    std::shared_ptr<const KVImageRep> result = m_rules.getAndReleaseImageRep();
    // The cached raster outlives the rules' picture, so it has to be dropped separately or the
    // view would go on painting it.
    m_view->forgetPicture();
    m_view->update();
    return result;
}

void JXImageInfoSheet::cancelPressed()
{
    // When the rules answer false the sheet stays open and its callback is kept for a later
    // ending.
    if (m_rules.cancel())
        endWithCode(0);
}
