/*
 * Lays out the three crop buttons and sends both crop commands through doCrop, which takes the
 * object and the crop rectangle from the document view at the moment of the click. The strip keeps
 * neither of them, so each new try works from what the view holds then.
 */
#include "JXCropImageOverlay.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoImageCrop.h"
#include "JXFolivoImprint.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"

#include <QHBoxLayout>
#include <QPushButton>

JXCropImageOverlay::JXCropImageOverlay(QWidget *parent) : JXImageOverlayStrip(parent)
{
    setObjectName(QStringLiteral("cropImageOverlay"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    m_cancel = stripButton(QStringLiteral("Cancel"), QStringLiteral("cancel"), [this] { cancel(); });
    m_scaleToFit = stripButton(QStringLiteral("Crop and Scale to Fit"), QStringLiteral("cropAndScaleToFit"),
                               [this] { cropAndScaleToFit(); });
    m_crop = stripButton(QStringLiteral("Crop"), QStringLiteral("crop"), [this] { crop(); });
    m_crop->setDefault(true);
    row->addStretch(1);
    row->addWidget(m_cancel);
    row->addWidget(m_scaleToFit);
    row->addWidget(m_crop);
}

void JXCropImageOverlay::addTo(JXFolivoDocDisplay *view, long) { showFor(view); }

bool JXCropImageOverlay::doCrop(bool scaleToFit)
{
    JXFolivoDocDisplay *view = docDisplay();
    // A crop that arrives while another is still being applied is turned away here.
    if (!view || isApplying())
        return false;
    setApplying(true);
    // Proxies in the selection become plain pictures first: only those can take a new one.
    view->replaceImageProxiesInSelection();
    // Read after the proxies are replaced, so it sees the selection that step leaves. The last
    // selected object is cropped; an empty selection gives null, which skips the crop and leaves
    // the error text empty.
    const std::shared_ptr<JXFolivoImprint> imprint = view->selection().empty() ? nullptr : view->selection().back();
    QString error;
    const bool cropped =
        imprint && JXFolivoImageCrop::cropImprint(*imprint, view->selectedRectIntersect(), scaleToFit, view, &error);
    // Cleared before the outcome is looked at, so that a refused crop does not block the next try.
    setApplying(false);
    if (!cropped) {
        kvLog(QStringLiteral("The image was not cropped: %1").arg(imprint ? error : QStringLiteral("nothing is selected")));
        view->beep();
        return false;
    }
    closeAfterApplying(false);
    return true;
}
