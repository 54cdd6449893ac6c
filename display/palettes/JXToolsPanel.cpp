/*
 * Builds the page of alignment and distribution buttons and keeps each one enabled or disabled
 * according to how many items are selected. A numeric tag ties everything together: it picks the
 * button's icon, its grid cell, the command it runs and the rule that enables it. Selection
 * notifications drive the enabling, while a click asks the target function for a document view and
 * calls the command on it.
 */
#include "JXToolsPanel.h"

#include "JXFolivoDocDisplay.h"
#include "JXInspectorRules.h"
#include "KVLocalizedStrings.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {

// One button: title is the key passed to localisation, and command is a member function called on
// whichever view is the target at click time.
struct ToolControl {
    int tag;
    const char *title;
    void (JXFolivoDocDisplay::*command)();
};

// Drawn: two bars of different lengths against the edge or centre line the command aligns
// them to, or three bars spaced evenly.
QIcon toolsPanelIcon(int tag)
{
    QPixmap pixmap(24, 24);
    // A new pixmap's contents are undefined, so it is cleared before the bars are drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    const QColor bar(90, 120, 170);
    switch (tag) {
    case 101: p.drawLine(4, 2, 4, 21); p.fillRect(5, 5, 14, 5, bar); p.fillRect(5, 13, 9, 5, bar); break;
    case 102: p.drawLine(19, 2, 19, 21); p.fillRect(5, 5, 14, 5, bar); p.fillRect(10, 13, 9, 5, bar); break;
    case 103: p.drawLine(2, 4, 21, 4); p.fillRect(5, 5, 5, 14, bar); p.fillRect(13, 5, 5, 9, bar); break;
    case 104: p.drawLine(2, 19, 21, 19); p.fillRect(5, 5, 5, 14, bar); p.fillRect(13, 10, 5, 9, bar); break;
    // Both bars centre on the line at 11: the first covers pixels 4 to 18, the second 7 to 15.
    case 105: p.drawLine(11, 2, 11, 21); p.fillRect(4, 5, 15, 5, bar); p.fillRect(7, 13, 9, 5, bar); break;
    case 106: p.drawLine(2, 11, 21, 11); p.fillRect(5, 4, 5, 15, bar); p.fillRect(13, 7, 5, 9, bar); break;
    // Bars 4 wide starting at 3, 10 and 17 leave equal gaps of 3.
    case 107: for (int x : {3, 10, 17}) p.fillRect(x, 6, 4, 12, bar); break;
    case 108: for (int y : {3, 10, 17}) p.fillRect(6, y, 12, 4, bar); break;
    default: break;
    }
    return QIcon(pixmap);
}

} // namespace

JXToolsPanel::JXToolsPanel(std::function<JXFolivoDocDisplay *()> target, QObject *parent)
    : QObject(parent), m_target(std::move(target))
{
    static const ToolControl controls[] = {
        {101, "Align Left Edges", &JXFolivoDocDisplay::alignItemsLeft},
        {102, "Align Right Edges", &JXFolivoDocDisplay::alignItemsRight},
        {103, "Align Top Edges", &JXFolivoDocDisplay::alignItemsTop},
        {104, "Align Bottom Edges", &JXFolivoDocDisplay::alignItemsBottom},
        {105, "Align Centers Horizontally", &JXFolivoDocDisplay::alignItemsHorizontal},
        {106, "Align Centers Vertically", &JXFolivoDocDisplay::alignItemsVertical},
        {107, "Distribute Horizontally", &JXFolivoDocDisplay::distributeItemsHorizontal},
        {108, "Distribute Vertically", &JXFolivoDocDisplay::distributeItemsVertical},
    };
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("toolsView"));
    auto *grid = new QGridLayout(view);
    auto *align = new QLabel(KVLocalizedString(QStringLiteral("MenuAlign")), view);
    auto *distribute = new QLabel(KVLocalizedString(QStringLiteral("Distribute")), view);
    grid->addWidget(align, 0, 0, 1, 6);
    grid->addWidget(distribute, 2, 0, 1, 6);
    for (const ToolControl &control : controls) {
        auto *button = new QToolButton(view);
        button->setObjectName(QStringLiteral("tool%1").arg(control.tag));
        button->setProperty("tag", control.tag);
        button->setText(KVLocalizedString(QString::fromUtf8(control.title)));
        button->setToolTip(button->text());
        button->setIcon(toolsPanelIcon(control.tag));
        button->setIconSize(QSize(24, 24));
        button->setAutoRaise(false);
        // Stays disabled until a selection notification supplies a count.
        button->setEnabled(false);
        // Alignment goes in row 1 and distribution in row 3, each from column 0: tag 106 lands in
        // column 5, tag 108 in column 1.
        const bool aligns = control.tag <= JXInspectorRules::kLastAlignTag;
        grid->addWidget(button, aligns ? 1 : 3, aligns ? control.tag - 101 : control.tag - 107);
        const auto command = control.command;
        // The target is asked at each click, so the command follows a change of view; with no
        // target or no view the click does nothing.
        connect(button, &QToolButton::clicked, this, [this, command] {
            if (JXFolivoDocDisplay *display = m_target ? m_target() : nullptr)
                (display->*command)();
        });
    }
    // The empty row 4 takes the spare height, keeping the buttons at the top.
    grid->setRowStretch(4, 1);
    // Set before observing, because the handler finds the buttons through this view.
    m_topView = view;
    m_selectionObservation = KVNotificationCenter::defaultCenter().observeOnMainThread(
        JXFolivoDocDisplay::selectionChangedNotification(), nullptr,
        [this](const KVNotification &notification) { setNumberOfItemsSelected(JXInspectorRules::selectedCount(notification.userInfo)); });
}

// Null when the view or the tag is absent; a button without the property reads as 0.
QAbstractButton *JXToolsPanel::controlWithTag(int tag) const
{
    if (!m_topView)
        return nullptr;
    for (QAbstractButton *button : m_topView->findChildren<QAbstractButton *>())
        if (button->property("tag").toInt() == tag)
            return button;
    return nullptr;
}

// Walks the whole tag range, so tags must stay contiguous; one without a button is skipped.
void JXToolsPanel::setNumberOfItemsSelected(int count)
{
    for (int tag = JXInspectorRules::kFirstAlignTag; tag <= JXInspectorRules::kLastDistributeTag; ++tag)
        if (QAbstractButton *control = controlWithTag(tag))
            control->setEnabled(JXInspectorRules::toolTagEnabled(tag, count));
}
