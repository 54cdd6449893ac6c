#pragma once
// The toolbar's customisation sheet: the allowed items on the left (the palette), the toolbar's
// items on the right. Add (or a double click in the palette) puts the chosen item after the
// selected one, Remove takes the selected ones out, dragging within the right list orders them,
// and Default Set puts the default set back. An identifier appears once (spaces and separators
// aside): adding one already there selects it instead. Done stores the layout in the toolbar's
// defaults, which every window's toolbar then follows; Cancel stores nothing.
//
// Ownership: the toolbar is not owned and must outlive the dialog. Threads: main thread only.
#include <QDialog>
#include <QPointer>

class JXFolivoToolbar;
class QListWidget;
class QListWidgetItem;

class JXFolivoToolbarCustomizeDialog : public QDialog {
    Q_OBJECT
public:
    explicit JXFolivoToolbarCustomizeDialog(JXFolivoToolbar *toolbar, QWidget *parent = nullptr);

    QListWidget *paletteList() const { return m_palette; }
    QListWidget *itemList() const { return m_items; }
    // The palette's entry for `identifier`, null when the palette has none.
    QListWidgetItem *paletteEntry(const QString &identifier) const;
    QStringList identifiers() const;

    // False, changing nothing, for an identifier not allowed or one shown already.
    bool addIdentifier(const QString &identifier, int row = -1);
    void removeSelected();
    void useDefaultSet();
    void accept() override;

private:
    QListWidgetItem *makeEntry(const QString &identifier) const;
    void setIdentifiers(const QStringList &identifiers);

    QPointer<JXFolivoToolbar> m_toolbar;
    QListWidget *m_palette = nullptr;
    QListWidget *m_items = nullptr;
};
