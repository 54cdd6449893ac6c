/*
 * Carries colours between a single dialog and whichever well is active. Activating a well marks
 * it, loads its colour into the dialog and shows the dialog; a pick then travels back through
 * dialogColorChanged to the well and on to the extra receiver. A flag separates the colours loaded
 * by the panel from those picked by the user. Weak pointers let the wells and the dialog disappear
 * independently of the panel.
 */
#include "JXColorPanel.h"

#include "JXColorWell.h"

#include <QApplication>
#include <QColorDialog>

namespace {

std::function<void()> &beeperSlot()
{
    static std::function<void()> beeper;
    return beeper;
}

} // namespace

JXColorPanel &JXColorPanel::shared()
{
    // The weak pointer clears itself when the application object deletes the panel, so a later
    // call makes a new one instead of returning a dangling reference.
    static QPointer<JXColorPanel> panel;
    if (!panel) {
        panel = new JXColorPanel;
        // Goes with the application object, before the widgets' library is unloaded.
        panel->setParent(QCoreApplication::instance());
    }
    return *panel;
}

JXColorPanel::JXColorPanel() = default;

JXColorPanel::~JXColorPanel()
{
    // The dialog is created without a parent, so nothing else deletes it on the panel's behalf.
    delete m_dialog.data();
}

QColorDialog *JXColorPanel::dialog()
{
    if (!m_dialog) {
        m_dialog = new QColorDialog;
        m_dialog->setWindowTitle(tr("Colors"));
        m_dialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        m_dialog->setModal(false);
        connect(m_dialog, &QColorDialog::currentColorChanged, this, &JXColorPanel::dialogColorChanged);
        connect(m_dialog, &QDialog::finished, this, &JXColorPanel::dialogFinished);
    }
    return m_dialog;
}

void JXColorPanel::activate(JXColorWell *well)
{
    if (!well)
        return;
    if (m_activeWell && m_activeWell != well) {
        JXColorWell *previous = m_activeWell;
        // Cleared before the old well is told, so an override of setActiveFlag that calls back
        // finds no active well.
        m_activeWell = nullptr;
        previous->setActiveFlag(false);
    }
    // Must come before showColorOf, which ignores a well that is not the active one.
    m_activeWell = well;
    well->setActiveFlag(true);
    showColorOf(well);
    if (!dialog()->isVisible())
        dialog()->show();
}

void JXColorPanel::deactivate(JXColorWell *well)
{
    if (!well || well != m_activeWell)
        return;
    m_activeWell = nullptr;
    well->setActiveFlag(false);
}

void JXColorPanel::close()
{
    deactivate(m_activeWell);
    // Tests the member instead of calling dialog(), which would create a dialog just to hide it.
    if (m_dialog)
        m_dialog->hide();
}

void JXColorPanel::showColorOf(JXColorWell *well)
{
    if (!well || well != m_activeWell)
        return;
    // The dialog reports every new colour it is given; this one is the well's own.
    m_showingWell = true;
    // The change signal arrives during this call, so the flag needs to be up only around it.
    dialog()->setCurrentColor(well->color());
    m_showingWell = false;
}

void JXColorPanel::dialogColorChanged(const QColor &color)
{
    if (m_showingWell)
        return;
    if (m_activeWell)
        m_activeWell->takeColorFromPanel(color);
    if (m_extraReceiver)
        m_extraReceiver(color);
}

void JXColorPanel::dialogFinished()
{
    deactivate(m_activeWell);
}

void JXColorPanel::beep()
{
    // An empty function means no replacement is installed, so passing one to setBeeper restores
    // the desktop's beep.
    if (beeperSlot())
        beeperSlot()();
    else
        QApplication::beep();
}

void JXColorPanel::setBeeper(std::function<void()> beeper)
{
    beeperSlot() = std::move(beeper);
}
