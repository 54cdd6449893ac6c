#pragma once
// The document's scroll view: a QAbstractScrollArea whose viewport is the centring clip view
// (JXCenteringClipView), which holds the document view (JXFolivoDocDisplay) filling it, and
// the page placard (JXPagePlacard) at the left end of the horizontal scroll bar.
//
// The scroll bars only mirror the clip view's origin (the document view is a virtual canvas,
// see JXCenteringClipView.h): moving a bar moves the origin, and the document view repaints
// from it; nothing is ever scrolled pixel by pixel.
//
// Ownership: the scroll view owns the clip view, the document view and the placard (as Qt
// children). The document view holds the document. Threads: main thread only.
#include <QAbstractScrollArea>
#include <QPointF>

#include <memory>

class JXCenteringClipView;
class JXCropImageOverlay;
class JXResampleImageOverlay;
class JXDeskewImageOverlay;
class JXFolivoDocDisplay;
class JXFolivoDocument;
class JXPagePlacard;
class JXImageInfoSheet;
class JXTransparencyPanel;

class JXFolivoDocScrollingView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kTag = 111;

    explicit JXFolivoDocScrollingView(std::shared_ptr<JXFolivoDocument> document, QWidget *parent = nullptr);
    ~JXFolivoDocScrollingView() override;

    int tag() const { return kTag; }
    JXFolivoDocument *document() const;
    JXFolivoDocDisplay *docDisplay() const { return m_docDisplay; }
    JXCenteringClipView *clipView() const { return m_clipView; }
    JXPagePlacard *placard() const { return m_placard; }

    // The viewport size without scroll bars: what a page has to fit into.
    QSize contentSizeWithoutScrollers() const { return maximumViewportSize(); }

    // A scroll origin held to the document: the document's far edge never leaves the view.
    QPointF limitPoint(QPointF point) const;
    // Moves the visible area by the line scroll (14 pixels) in the named direction.
    void scrollLineUp();
    void scrollLineDown();
    void scrollLineLeft();
    void scrollLineRight();

protected:
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void scrollLineBy(QPointF delta);

    JXCenteringClipView *m_clipView = nullptr;
    JXFolivoDocDisplay *m_docDisplay = nullptr;
    JXPagePlacard *m_placard = nullptr;

    // ---- Crop overlay
public:
    // The crop strip, made on first use and kept for the window's life; existing only: null
    // until then.
    JXCropImageOverlay *cropImageOverlay();
    JXCropImageOverlay *existingCropImageOverlay() const { return m_cropImageOverlay; }

private:
    JXCropImageOverlay *m_cropImageOverlay = nullptr;

    // ---- Resample overlay
public:
    // The resample strip, made on first use and kept for the window's life; existing only: null
    // until then.
    JXResampleImageOverlay *resampleImageOverlay();
    JXResampleImageOverlay *existingResampleImageOverlay() const { return m_resampleImageOverlay; }

private:
    JXResampleImageOverlay *m_resampleImageOverlay = nullptr;

    // ---- Deskew and adjust overlay
public:
    // The deskew and adjust strip, made on first use and kept for the window's life (its slider
    // values with it); existing only: null until then.
    JXDeskewImageOverlay *deskewImageOverlay();
    JXDeskewImageOverlay *existingDeskewImageOverlay() const { return m_deskewImageOverlay; }

private:
    JXDeskewImageOverlay *m_deskewImageOverlay = nullptr;

    // ---- Image sheets
public:
    // The window's transparency and image information sheets, made on first use and reused for
    // every picture; existing only: null until then.
    JXTransparencyPanel *transparencyPanel();
    JXImageInfoSheet *imageInfoPanel();
    JXTransparencyPanel *existingTransparencyPanel() const { return m_transparencyPanel; }
    JXImageInfoSheet *existingImageInfoPanel() const { return m_imageInfoPanel; }

private:
    JXTransparencyPanel *m_transparencyPanel = nullptr;
    JXImageInfoSheet *m_imageInfoPanel = nullptr;
};
