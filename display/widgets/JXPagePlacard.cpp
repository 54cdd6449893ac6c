/*
 * Shows and takes in the page number and the zoom, and paints the two status signs to the left of
 * the fields. Values from outside enter through the setters, which ignore an unchanged value; the
 * user's input leaves through the notification for a page and through the handlers for zoom and
 * page keys. m_lastPageNoEntered is the number the field falls back to when typing is abandoned.
 * m_iconWidth is the space held for the signs, and both sizeHint and layoutFields start from it,
 * so the two have to add up the same parts.
 */
#include "JXPagePlacard.h"

#include "KVNotificationCenter.h"

#include <QComboBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr int kIconWidth = 16;
constexpr int kPageFieldWidth = 44;
constexpr int kZoomButtonWidth = 72;
constexpr int kGap = 3;
// The zoom items, as percentages; the pop-up shows any other zoom in its title alone.
constexpr int kZoomPercents[] = {25, 50, 75, 100, 125, 150, 200, 300, 400, 800};

void drawLock(QPainter &painter, QRectF box)
{
    painter.setPen(QPen(QColor(90, 90, 90), 1.5));
    painter.setBrush(Qt::NoBrush);
    const QRectF shackle(box.x() + 4.5, box.y() + 2.5, 7, 8);
    // Qt measures arcs in sixteenths of a degree, so this is the upper half of the ellipse. It
    // ends at y 6.5, just where the body drawn next begins.
    painter.drawArc(shackle, 0, 180 * 16);
    painter.setBrush(QColor(200, 150, 40));
    painter.drawRoundedRect(QRectF(box.x() + 3, box.y() + 6.5, 10, 7.5), 1.5, 1.5);
}

void drawNoEditing(QPainter &painter, QRectF box)
{
    painter.setPen(QPen(QColor(90, 90, 90), 1.2));
    painter.setBrush(QColor(250, 250, 250));
    painter.drawRect(QRectF(box.x() + 3.5, box.y() + 2.5, 9, 11));
    // The stroke is drawn last so that it crosses over the page.
    painter.setPen(QPen(QColor(200, 40, 40), 1.8));
    painter.drawLine(QPointF(box.x() + 2, box.y() + 14), QPointF(box.x() + 14, box.y() + 2));
}
} // namespace

JXPagePlacard::JXPagePlacard(QWidget *parent) : QWidget(parent)
{
    QFont small = font();
    // One point smaller, but at least 7. A font sized in pixels reports -1 here and so gets 7 too.
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    setFont(small);

    m_pageField = new QLineEdit(this);
    m_pageField->setObjectName(QStringLiteral("pageNumberField"));
    m_pageField->setAlignment(Qt::AlignRight);
    m_pageField->setFrame(false);
    m_pageField->setStyleSheet(QStringLiteral("background: white"));
    m_validator = new QIntValidator(0, 0, m_pageField);
    m_pageField->setValidator(m_validator);
    m_pageField->installEventFilter(this);
    // QLineEdit emits returnPressed only for text its validator accepts, so a number out of range
    // is not posted.
    connect(m_pageField, &QLineEdit::returnPressed, this, &JXPagePlacard::pageNumberChanged);

    m_countField = new QLabel(QStringLiteral("of %1"), this);
    m_countField->setObjectName(QStringLiteral("numberOfPagesField"));
    // Kept apart because the label's own text loses the %1 once a count is filled in.
    m_ofTextFormat = m_countField->text();

    m_zoomButton = new QComboBox(this);
    m_zoomButton->setObjectName(QStringLiteral("zoomButton"));
    m_zoomButton->setFocusPolicy(Qt::NoFocus);
    // Editable so that its title can show a zoom no item has; the user still only picks.
    m_zoomButton->setEditable(true);
    m_zoomButton->lineEdit()->setReadOnly(true);
    m_zoomButton->setInsertPolicy(QComboBox::NoInsert);
    for (int percent : kZoomPercents) {
        // The percentage stored as item data is what the zoom code reads; the item's text is only
        // for show.
        m_zoomButton->addItem(QStringLiteral("%1%").arg(percent), percent);
        m_zoomButton->setItemData(m_zoomButton->count() - 1, Qt::Unchecked, Qt::CheckStateRole);
    }
    connect(m_zoomButton, &QComboBox::activated, this, &JXPagePlacard::zoomButtonChanged);

    // These calls get past the setters' checks for an unchanged value because the members start at
    // -1 and UINT32_MAX. They need the validator and the fields created above.
    setPageNumber(0);
    setNumberOfPages(0);
    setZoom(1.0f);
    layoutFields();
}

QString JXPagePlacard::gotoPageNoNotificationString() { return QStringLiteral("gotoPageNo"); }

void JXPagePlacard::setNumberOfPages(uint32_t count)
{
    if (count == m_noOfPages)
        return;
    m_noOfPages = count;
    m_countField->setText(m_ofTextFormat.arg(count));
    // 12 pages allow 1 to 12, and no pages only 0. The validator works with int, so a larger count
    // is capped.
    m_validator->setRange(count == 0 ? 0 : 1, int(std::min<uint32_t>(count, INT32_MAX)));
    // The label's width depends on the digits of the count, and the zoom pop-up sits to the right
    // of it.
    layoutFields();
}

void JXPagePlacard::setPageNumber(uint32_t pageNumber)
{
    // Being told the same page again leaves a number the user is still typing alone. The wide type
    // keeps the initial -1 distinct from any page number.
    if (int64_t(pageNumber) == m_lastPageNoEntered)
        return;
    m_lastPageNoEntered = pageNumber;
    m_pageField->setText(QString::number(pageNumber));
}

void JXPagePlacard::pageNumberChanged()
{
    bool ok = false;
    const qint64 number = m_pageField->text().toLongLong(&ok);
    // An emptied field does not parse; this method is public, so it can be reached without the
    // validator's check.
    if (!ok)
        return;
    // Stored before posting, so that an observer reading pageNo() gets the new number and one that
    // reports the same page back changes nothing.
    m_lastPageNoEntered = number;
    KVNotificationCenter::defaultCenter().post(gotoPageNoNotificationString(), this,
                                               {{QStringLiteral("pageNo"), QVariant::fromValue<qint64>(number)}});
}

void JXPagePlacard::setZoom(float zoom)
{
    // Adding 0.5 before the cut rounds to the nearest percent: a zoom of 0.667 gives 67.
    const int percent = int(double(zoom) * 100 + 0.5);
    const QString title = QStringLiteral("%1%").arg(percent);
    if (title != zoomTitle()) {
        m_zoomButton->lineEdit()->setText(title);
        syncZoomButton(percent);
    }
}

QString JXPagePlacard::zoomTitle() const { return m_zoomButton->lineEdit()->text(); }

void JXPagePlacard::syncZoomButton(int percent)
{
    const QString title = zoomTitle();
    for (int i = 0; i < m_zoomButton->count(); ++i) {
        const int tag = m_zoomButton->itemData(i).toInt();
        if (tag < 0)
            continue;
        // Marks are cleared as well as set, so one item at most stays checked.
        m_zoomButton->setItemData(i, tag == percent ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        if (tag == percent) {
            // Moving the index to follow the zoom must not be announced as if the user had picked
            // an item.
            const QSignalBlocker blocker(m_zoomButton);
            m_zoomButton->setCurrentIndex(i);
        }
    }
    // The current index may write its own text into the title; the title is the zoom's.
    m_zoomButton->lineEdit()->setText(title);
}

int JXPagePlacard::checkedZoomPercent() const
{
    // The check marks are read rather than the current index, which stays on the old item when no
    // item fits: after 150 and then 110 percent the index is still at 150, but the answer is -1.
    for (int i = 0; i < m_zoomButton->count(); ++i)
        if (m_zoomButton->itemData(i, Qt::CheckStateRole).toInt() == Qt::Checked)
            return m_zoomButton->itemData(i).toInt();
    return -1;
}

void JXPagePlacard::zoomButtonChanged(int index)
{
    if (index < 0 || index >= m_zoomButton->count())
        return;
    const int tag = m_zoomButton->itemData(index).toInt();
    // The title has to be set first, since syncZoomButton puts back whatever title it finds.
    m_zoomButton->lineEdit()->setText(m_zoomButton->itemText(index));
    syncZoomButton(tag);
    // In floating point: 150 is 1.5, not 1.
    if (m_zoomHandler)
        m_zoomHandler(tag / 100.0);
}

void JXPagePlacard::showLocked(bool show)
{
    // Without this check a repeated call would add the 16 pixels again. Both signs make
    // m_iconWidth 32, and hiding either brings it back to 16.
    if (show == m_showsLocked)
        return;
    m_showsLocked = show;
    horizontallySizeAndShiftBy(show ? kIconWidth : -kIconWidth);
}

void JXPagePlacard::showNoEditing(bool show)
{
    if (show == m_showsNoEditing)
        return;
    m_showsNoEditing = show;
    horizontallySizeAndShiftBy(show ? kIconWidth : -kIconWidth);
}

void JXPagePlacard::horizontallySizeAndShiftBy(int delta)
{
    // The scroll area gives the placard its sizeHint's width beside the bar, so the bar
    // shrinks by as much as the placard grows.
    m_iconWidth += delta;
    layoutFields();
    updateGeometry();
    update();
}

void JXPagePlacard::setInputFocus()
{
    m_pageField->selectAll();
    m_pageField->setFocus(Qt::OtherFocusReason);
}

QSize JXPagePlacard::sizeHint() const
{
    const int countWidth = m_countField->sizeHint().width();
    // With no signs and a count label 30 wide this is 3 + 44 + 3 + 30 + 3 + 72 = 155. layoutFields
    // then puts the fields at 3, 50 and 83, and the last one ends at 155.
    return QSize(m_iconWidth + kGap + kPageFieldWidth + kGap + countWidth + kGap + kZoomButtonWidth, 16);
}

void JXPagePlacard::layoutFields()
{
    const int h = std::max(height(), 14);
    int x = m_iconWidth + kGap;
    m_pageField->setGeometry(x, 0, kPageFieldWidth, h);
    x += kPageFieldWidth + kGap;
    const int countWidth = m_countField->sizeHint().width();
    m_countField->setGeometry(x, 0, countWidth, h);
    x += countWidth + kGap;
    m_zoomButton->setGeometry(x, 0, kZoomButtonWidth, h);
    updateGeometry();
}

bool JXPagePlacard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pageField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Without a handler the key goes on to the field; with one it is consumed here.
        if ((key == Qt::Key_PageUp || key == Qt::Key_PageDown) && m_pageKeyHandler) {
            m_pageKeyHandler(key);
            return true;
        }
    }
    // Leaving the field drops a number not confirmed with Return: with page 7 current and 12
    // typed, it shows 7 again. The event still goes on to the field.
    if (watched == m_pageField && event->type() == QEvent::FocusOut && m_lastPageNoEntered >= 0)
        m_pageField->setText(QString::number(m_lastPageNoEntered));
    return QWidget::eventFilter(watched, event);
}

void JXPagePlacard::paintEvent(QPaintEvent *)
{
    // The fields catch up with a changed placard height here, as the class handles no resize
    // events.
    if (height() != m_pageField->height())
        layoutFields();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    const double y = (height() - kIconWidth) / 2.0;
    if (m_showsLocked)
        drawLock(painter, QRectF(0, y, kIconWidth, kIconWidth));
    // The sign takes the lock's place at the left edge when no lock is shown, matching the single
    // icon width reserved then.
    if (m_showsNoEditing)
        drawNoEditing(painter, QRectF(m_showsLocked ? kIconWidth : 0, y, kIconWidth, kIconWidth));
}
