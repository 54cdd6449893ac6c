#pragma once
// The one colour panel of the program and the one colour well it edits. The panel is a
// non-modal QColorDialog with an alpha channel and no buttons, Qt's own dialog on every desktop:
// it shows when a well becomes active, and closing it leaves no well active. Each colour picked
// in it goes to the active well alone, and then to the extra receiver when one is installed
// (the text editor's colour command, which its installer gates).
//
// Activating a well puts the well's colour in the dialog without it counting as a pick, so a
// well is never sent its own colour back as a change.
//
// The panel's beep goes through one function, so that tests can count the refusals they cause.
//
// Ownership: the panel belongs to the application object and is made on first use; the dialog
// is the panel's; wells are not, and a well leaves the panel when it goes. Threads: main thread
// only.
#include <QObject>
#include <QPointer>

#include <functional>

class JXColorWell;
class QColor;
class QColorDialog;

class JXColorPanel : public QObject {
    Q_OBJECT
public:
    static JXColorPanel &shared();
    ~JXColorPanel() override;

    // Made on first use, not shown.
    QColorDialog *dialog();
    JXColorWell *activeWell() const { return m_activeWell; }

    // Makes `well` the one active well (the one before it is deactivated), shows its colour
    // in the dialog and shows the dialog.
    void activate(JXColorWell *well);
    // Leaves no well active when `well` is the active one.
    void deactivate(JXColorWell *well);
    // The dialog shows `well`'s colour when it is the active one.
    void showColorOf(JXColorWell *well);
    // Hides the dialog when it shows, leaving no well active. The program's end calls it: a
    // dialog still showing when the application object goes cannot be taken down then.
    void close();

    void setExtraReceiver(std::function<void(const QColor &)> receiver) { m_extraReceiver = std::move(receiver); }

    // Refuses a user's gesture audibly.
    static void beep();
    // Replaces the beep (none puts the desktop's beep back).
    static void setBeeper(std::function<void()> beeper);

private:
    JXColorPanel();
    void dialogColorChanged(const QColor &color);
    void dialogFinished();

    QPointer<QColorDialog> m_dialog;
    QPointer<JXColorWell> m_activeWell;
    std::function<void(const QColor &)> m_extraReceiver;
    // Set while the dialog is given a well's colour, which is no pick.
    bool m_showingWell = false;
};
