#pragma once
// The options of one choice field as a table: one row an option, column 0 "name" (what the
// field shows), column 1 "value" (the export text; empty when the option has none). The engine
// widget's options() are the only copy: every edit builds the new list and hands it to
// setOptions(), then calls the owner's change function (which redraws the field and marks its
// document). Nothing is kept here that could drift from the widget.
//
// Adding is always possible while a field is shown (an empty option at the end, for the user
// to name); removing needs rows to remove. A list box's chosen rows follow the options they
// chose when rows before them go, and a chosen row that goes leaves the choice.
//
// Ownership: shares the widget with its imprint. Threads: the GUI thread, as its view.
#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <set>

class KVPDFAnnotationWidgetChoice;

class JXInspectorFormOptionsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, ValueColumn = 1 };

    explicit JXInspectorFormOptionsModel(QObject *parent = nullptr);
    ~JXInspectorFormOptionsModel() override;

    // The field whose options the table shows (nullptr: none, no rows), and what to do after
    // each change of them.
    void setWidget(std::shared_ptr<KVPDFAnnotationWidgetChoice> widget, std::function<void()> changed = {});
    const std::shared_ptr<KVPDFAnnotationWidgetChoice> &widget() const { return m_widget; }
    // The column identifiers: "name" and "value".
    static QString identifier(int column);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Display and edit roles; a text that does not change the cell changes nothing.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    bool canAdd() const { return m_widget != nullptr; }
    // Appends an empty option; its row, or -1 without field.
    int add();
    bool canRemove(const std::set<int> &rows) const;
    // Removes the rows that exist; false when none did.
    bool remove(const std::set<int> &rows);

private:
    void changed();

    std::shared_ptr<KVPDFAnnotationWidgetChoice> m_widget;
    std::function<void()> m_changed;
};
