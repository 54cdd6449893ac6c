#pragma once
// A print panel of the program's own whose dialog a test reads and answers as the user does:
// the destination chosen in its printer list ("Print to File" for a path), then Print.
#include "JXFolivoPrintPanelDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QStringList>

#include <memory>

// What the dialog showed, read while it was up.
struct Shown {
    int minPage = -1, maxPage = -1, fromPage = -1, toPage = -1;
    bool accessoryTab = false;
    QStringList destinations;
};

// Chooses `destination` in the dialog's printer list ("Print to File" for a path, whose name
// then goes into the file field) and clicks Print, as the user does.
inline bool choose(QPrintDialog &dialog, const QString &destination)
{
    auto *printers = dialog.findChild<QComboBox *>(QStringLiteral("printers"));
    const bool toFile = destination.contains(u'/');
    const int index = !printers ? -1
                      : toFile  ? printers->findText(QStringLiteral("Print to File"), Qt::MatchStartsWith)
                                : printers->findText(destination);
    if (index < 0)
        return false;
    printers->setCurrentIndex(index);
    if (toFile) {
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("filename"));
        if (!name)
            return false;
        name->setText(destination);
    }
    for (QDialogButtonBox *buttons : dialog.findChildren<QDialogButtonBox *>())
        for (QAbstractButton *button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                button->click();
                return true;
            }
    return false;
}

// A panel of the program's own whose dialog is read and answered with `destination`.
inline std::shared_ptr<JXFolivoPrintPanelDialog> answeringPanel(const QString &accessory, const QString &destination, Shown *shown)
{
    auto panel = std::make_shared<JXFolivoPrintPanelDialog>();
    panel->setAccessoryPath(accessory);
    panel->setShownHook([destination, shown](QPrintDialog &dialog) {
        shown->minPage = dialog.minPage();
        shown->maxPage = dialog.maxPage();
        shown->fromPage = dialog.fromPage();
        shown->toPage = dialog.toPage();
        shown->accessoryTab = dialog.findChild<QCheckBox *>(QStringLiteral("printImprintsOnly")) != nullptr;
        if (auto *printers = dialog.findChild<QComboBox *>(QStringLiteral("printers")))
            for (int i = 0; i < printers->count(); ++i)
                shown->destinations << printers->itemText(i);
        if (!choose(dialog, destination))
            dialog.reject();
    });
    return panel;
}
