#pragma once
// The page placard beside the document's horizontal scroll bar: the current page number in an
// editable field, the page count, a zoom pop-up whose items carry their percentage as data,
// and two status signs (password-protected, not editable), each of which widens the placard
// by 16 pixels while it shows.
//
// The page field takes 1 ... count (0 ... 0 without pages); a number typed beyond the count
// is refused by its validator. Return posts "gotoPageNo" from the placard with {"pageNo": the
// number, 1-based} through the default notification centre. Page Up and Page Down typed in the
// field page the document: they go to the page-key handler set with setPageKeyHandler.
//
// Threads: main thread only.
#include <QWidget>

#include <cstdint>
#include <functional>

class QComboBox;
class QIntValidator;
class QLabel;
class QLineEdit;

class JXPagePlacard : public QWidget {
    Q_OBJECT
public:
    explicit JXPagePlacard(QWidget *parent = nullptr);

    static QString gotoPageNoNotificationString(); // "gotoPageNo"

    // The number shown or last typed, 1-based.
    int64_t pageNo() const { return m_lastPageNoEntered; }
    void setPageNumber(uint32_t pageNumber);
    void setNumberOfPages(uint32_t count);
    uint32_t numberOfPages() const { return m_noOfPages; }
    // Shows round(zoom x 100) percent and checks the item of that percentage, if any.
    void setZoom(float zoom);
    void syncZoomButton(int percent);
    QString zoomTitle() const;
    // The percentage whose item is checked, -1 when none is.
    int checkedZoomPercent() const;

    void showLocked(bool show);
    void showNoEditing(bool show);
    bool showsLocked() const { return m_showsLocked; }
    bool showsNoEditing() const { return m_showsNoEditing; }

    // Selects the page field's text and gives it the keyboard focus.
    void setInputFocus();

    // Called with the zoom of a chosen pop-up item (its percentage / 100).
    void setZoomHandler(std::function<void(double)> handler) { m_zoomHandler = std::move(handler); }
    // Called with Qt::Key_PageUp or Qt::Key_PageDown typed in the page field.
    void setPageKeyHandler(std::function<void(int key)> handler) { m_pageKeyHandler = std::move(handler); }

    QLineEdit *pageNumberField() const { return m_pageField; }
    QLabel *numberOfPagesField() const { return m_countField; }
    QComboBox *zoomButton() const { return m_zoomButton; }

    QSize sizeHint() const override;

    void pageNumberChanged();
    void zoomButtonChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void horizontallySizeAndShiftBy(int delta);
    void layoutFields();

    QLineEdit *m_pageField = nullptr;
    QIntValidator *m_validator = nullptr;
    QLabel *m_countField = nullptr;
    QComboBox *m_zoomButton = nullptr;
    QString m_ofTextFormat;
    uint32_t m_noOfPages = UINT32_MAX;
    int64_t m_lastPageNoEntered = -1;
    bool m_showsLocked = false;
    bool m_showsNoEditing = false;
    int m_iconWidth = 0;
    std::function<void(double)> m_zoomHandler;
    std::function<void(int)> m_pageKeyHandler;
};
