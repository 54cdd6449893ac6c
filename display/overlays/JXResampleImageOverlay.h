#pragma once
// The resample strip: describes the chosen image (pixel size, resolution, depth, colour, data
// size) and lowers the resolution of image objects, turns them grey or black and white, and
// recompresses them as JPEG: the selected object, every image object of the page, or every one
// of the document (the runs of JXImageOverlayStrip; the rules are JXFolivoImageResample's).
//
// Controls: `resolution`, the kind of result (items tagged 0 colour, 1 grey, 2 black and white,
// 3 black and white dithered, as item data; items the image cannot take are disabled);
// `qualityJPEG`, the JPEG quality (items carry their percentage; 100 keeps the compression),
// hidden for black and white; `ppi`, the target resolution, from 1 up to the image's own. The
// controls are filled for the chosen image each time the strip is shown; without a single image
// behind it the label is empty and the controls hidden, and a run then changes no bitmap's
// resolution, kind or compression.
//
// Ownership: the scroll view owns it (resampleImageOverlay). Threads: the main thread only.
#include "JXFolivoImageResample.h"
#include "JXImageOverlayStrip.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class JXResampleImageOverlay : public JXImageOverlayStrip {
    Q_OBJECT
public:
    explicit JXResampleImageOverlay(QWidget *parent = nullptr);

    // Shows the strip for `view`, its controls filled for the chosen image; the page number is
    // not used.
    void addTo(JXFolivoDocDisplay *view, long pageNo);
    // The resolution item chosen: the JPEG quality shows only for colour and grey.
    void changedResolution();
    // The chosen JPEG percentage (100: no recompression).
    int percentageJPEG() const;
    // The settings the controls hold.
    JXFolivoImageResample::Settings settings() const;
    // What the strip describes now.
    const JXFolivoImageResample::Description &description() const { return m_description; }

    bool applyToImprint(const std::shared_ptr<JXFolivoImprint> &plainImage, QString *error) override;

    QLabel *label() const { return m_label; }
    QComboBox *resolution() const { return m_resolution; }
    QComboBox *qualityJPEG() const { return m_qualityJPEG; }
    QSpinBox *ppi() const { return m_ppi; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *applyToDocumentButton() const { return m_applyToDocument; }

protected:
    // Clicks on the strip stay on it.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The controls filled from `description`.
    void fill(const JXFolivoImageResample::Description &description);

    JXFolivoImageResample::Description m_description;
    QLabel *m_label = nullptr;
    QComboBox *m_resolution = nullptr;
    QComboBox *m_qualityJPEG = nullptr;
    QSpinBox *m_ppi = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_applyToDocument = nullptr;
    QPushButton *m_apply = nullptr;
};
