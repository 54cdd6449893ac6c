#pragma once
// The document window's two image sheets, window-modal over it, and their previews:
// - JXTransparencyPanel with JXTransparencyEditView: a click in the preview (eye-dropper cursor)
//   picks a colour, the tolerance slider clears the pixels near it (JXTransparencyRules).
// - JXImageInfoSheet with JXImageInfoEditView: a drag in the preview selects a crop, the slider
//   sets the scale percentage; the fields show the result's size, resolution and estimated
//   kilobytes (JXImageInfoRules).
// Both end through the callback beginSheet was given: 1 from the confirming button, once
// field editing has ended (refused while a dialog of the sheet's own is up), 0 from Cancel (the
// information sheet's first Cancel only clears a selection). The imprint then reads the result.
//
// Both carry the property "folivoSheet" so that folivo-shot leaves them up for its pictures.
// The controls have object names of their own ("toleranceSlider", "kSlider", "dotsPerPopup",
// "scaleCheckbox", "cropProportionallyCheckbox", "editView", "transparencyEditView").
//
// Ownership: children of their document window's scroll view, one of each per window. The
// pictures are shared with the imprint. Threads: main thread only.
#include "JXImageEditHost.h"
#include "JXImageInfoRules.h"
#include "JXTransparencyRules.h"

#include <QDialog>
#include <QImage>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

// Ends an image sheet as its buttons do.
class JXImageSheetDialog : public QDialog {
    Q_OBJECT
public:
    explicit JXImageSheetDialog(QWidget *parent);
    // Window-modal over the parent's window; `didEnd` gets the return code once.
    void beginImageSheet(std::function<void(int)> didEnd);
    // Ends with code 1 unless a dialog of the sheet's own is up (then false).
    bool confirm();
    void endWithCode(int code);

protected:
    void reject() override;
    // Escape and the window's close: the sheet's cancel.
    virtual void cancelPressed() { endWithCode(0); }

private:
    std::function<void(int)> m_didEnd;
};

class JXTransparencyEditView : public QWidget {
    Q_OBJECT
public:
    explicit JXTransparencyEditView(JXTransparencyRules &rules, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {360, 280}; }
    // Image coordinates of a widget point.
    QPointF imagePoint(QPointF widgetPoint) const;
    // The rectangle the picture occupies, widget pixels.
    QRectF imageArea() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    JXTransparencyRules &m_rules;
};

class JXTransparencyPanel : public JXImageSheetDialog, public JXBaseImagePanel {
    Q_OBJECT
public:
    explicit JXTransparencyPanel(QWidget *parent);

    void setImageRep(const std::shared_ptr<const KVImageRep> &rep) override;
    void beginSheet(std::function<void(int)> didEnd) override { beginImageSheet(std::move(didEnd)); }
    std::shared_ptr<const KVImageRep> getAndReleaseImageRep() override;
    bool scaleToFit() const override { return false; }
    void close() override { hide(); }

    JXTransparencyRules &rules() { return m_rules; }
    JXTransparencyEditView *editView() const { return m_view; }

private:
    void changedTolerance();

    JXTransparencyRules m_rules;
    JXTransparencyEditView *m_view = nullptr;
    QSlider *m_slider = nullptr;
};

class JXImageInfoEditView : public QWidget {
    Q_OBJECT
public:
    explicit JXImageInfoEditView(JXImageEditRules &rules, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {360, 280}; }
    QPointF imagePoint(QPointF widgetPoint) const;
    // The picture drawn anew on the next paint (a new picture came).
    void forgetPicture() { m_pictureImage = QImage(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void updateCursor();
    // The picture's pixels; a PDF picture drawn at its points.
    const QImage &pictureImage();

    JXImageEditRules &m_rules;
    QImage m_pictureImage;
};

class JXImageInfoSheet : public JXImageSheetDialog, public JXImageInfoPanel {
    Q_OBJECT
public:
    explicit JXImageInfoSheet(QWidget *parent);

    void setImageRep(const std::shared_ptr<const KVImageRep> &rep) override;
    void beginSheet(std::function<void(int)> didEnd) override { beginImageSheet(std::move(didEnd)); }
    std::shared_ptr<const KVImageRep> getAndReleaseImageRep() override;
    bool scaleToFit() const override { return m_rules.scaleToFit(); }
    void close() override { hide(); }
    void setSizeInPicas(QSizeF size) override { m_rules.setSizeInPicas(size); }
    void setNoOfBytes(uint64_t bytes) override { m_rules.setNoOfBytes(bytes); }

    JXImageInfoRules &rules() { return m_rules; }
    JXImageInfoEditView *editView() const { return m_view; }

protected:
    void cancelPressed() override;

private:
    void showRules();

    JXImageInfoRules m_rules;
    JXImageInfoEditView *m_view = nullptr;
    QLabel *m_width = nullptr;
    QLabel *m_height = nullptr;
    QLabel *m_resolution = nullptr;
    QLabel *m_kilobytes = nullptr;
    QComboBox *m_units = nullptr;
    QSlider *m_slider = nullptr;
    QCheckBox *m_scale = nullptr;
    QCheckBox *m_proportional = nullptr;
};
