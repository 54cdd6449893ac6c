/*
 * Puts a strip of three buttons over a document view and crops the last selected imprint to the
 * view's selection rectangle. Each click goes to its own method; doCrop does the work, with
 * scaleToFit choosing the variant. It marks the strip as applying while the document changes, and
 * closes it only after a successful crop.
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
    m_cancel = new QPushButton(KVLocalizedString(QStringLiteral("Cancel")), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_scaleToFit = new QPushButton(KVLocalizedString(QStringLiteral("Crop and Scale to Fit")), this);
    m_scaleToFit->setObjectName(QStringLiteral("cropAndScaleToFit"));
    m_crop = new QPushButton(KVLocalizedString(QStringLiteral("Crop")), this);
    m_crop->setObjectName(QStringLiteral("crop"));
    m_crop->setDefault(true);
    row->addStretch(1);
    row->addWidget(m_cancel);
    row->addWidget(m_scaleToFit);
    row->addWidget(m_crop);
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_scaleToFit, &QPushButton::clicked, this, [this] { cropAndScaleToFit(); });
    connect(m_crop, &QPushButton::clicked, this, [this] { crop(); });
    // Clicking a button leaves the keyboard focus where it was.
    for (QPushButton *button : {m_cancel, m_scaleToFit, m_crop})
        button->setFocusPolicy(Qt::NoFocus);
}

void JXCropImageOverlay::addTo(JXFolivoDocDisplay *view, long) { showFor(view); }

bool JXCropImageOverlay::doCrop(bool scaleToFit)
{
    JXFolivoDocDisplay *view = docDisplay();
    if (!view || isApplying())
        return false;
    // A second doCrop arriving before this is cleared returns false at the check above.
    setApplying(true);
    // Proxies in the selection become plain pictures first: only those can take a new one.
    view->replaceImageProxiesInSelection();
    // Read after the proxies are replaced, so it sees the selection as that call left it; back()
    // needs the empty check.
    const std::shared_ptr<JXFolivoImprint> imprint = view->selection().empty() ? nullptr : view->selection().back();
    QString error;
    const bool cropped =
        imprint && JXFolivoImageCrop::cropImprint(*imprint, view->selectedRectIntersect(), scaleToFit, view, &error);
    // Cleared before the outcome is tested, so a failed crop leaves the strip open for another
    // try.
    setApplying(false);
    if (!cropped) {
        kvLog(QStringLiteral("The image was not cropped: %1").arg(imprint ? error : QStringLiteral("nothing is selected")));
        view->beep();
        return false;
    }
    closeAfterApplying(false);
    return true;
}
