/*
 * Presents the options of one choice field as an editable two-column table. Reads go to the widget
 * on each call, while edits copy its option list, alter the copy, hand it back through
 * setOptions() and end in changed(). Until setWidget() supplies a widget the table has no rows and
 * every edit is refused.
 */
#include "JXInspectorFormOptionsModel.h"

#include "KVLocalizedStrings.h"
#include "KVPDFAnnotationWidgetChoice.h"

JXInspectorFormOptionsModel::JXInspectorFormOptionsModel(QObject *parent) : QAbstractTableModel(parent) { }

JXInspectorFormOptionsModel::~JXInspectorFormOptionsModel() = default;

void JXInspectorFormOptionsModel::setWidget(std::shared_ptr<KVPDFAnnotationWidgetChoice> widget, std::function<void()> changed)
{
    // The new field may have any number of rows, so the whole table is reset. The change function
    // is swapped together with the widget and is not called here.
    beginResetModel();
    m_widget = std::move(widget);
    m_changed = std::move(changed);
    endResetModel();
}

QString JXInspectorFormOptionsModel::identifier(int column)
{
    return column == ValueColumn ? QStringLiteral("value") : QStringLiteral("name");
}

int JXInspectorFormOptionsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_widget ? 0 : int(m_widget->options().size());
}

int JXInspectorFormOptionsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 2; }

QVariant JXInspectorFormOptionsModel::data(const QModelIndex &index, int role) const
{
    // Without a widget rowCount() is 0, so even row 0 stops here and m_widget is not dereferenced.
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const auto &option = m_widget->options()[size_t(index.row())];
    return index.column() == ValueColumn ? option.value : option.name;
}

QVariant JXInspectorFormOptionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return JXLocalizedString(section == ValueColumn ? QStringLiteral("FolivoFormChoiceValue")
                                                    : QStringLiteral("FolivoFormChoiceName"));
}

Qt::ItemFlags JXInspectorFormOptionsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool JXInspectorFormOptionsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    // The edit is made in a local copy, so an unchanged text can still return below without
    // touching the widget or calling changed().
    auto options = m_widget->options();
    auto &option = options[size_t(index.row())];
    QString &cell = index.column() == ValueColumn ? option.value : option.name;
    const QString text = value.toString();
    if (cell == text)
        return false;
    cell = text;
    m_widget->setOptions(std::move(options));
    emit dataChanged(index, index);
    changed();
    return true;
}

int JXInspectorFormOptionsModel::add()
{
    if (!canAdd())
        return -1;
    // Taken before the append, the old count is the index of the new last row: with 3 options the
    // new one is row 3.
    const int row = rowCount();
    auto options = m_widget->options();
    options.push_back({});
    beginInsertRows(QModelIndex(), row, row);
    m_widget->setOptions(std::move(options));
    endInsertRows();
    changed();
    return row;
}

bool JXInspectorFormOptionsModel::canRemove(const std::set<int> &rows) const
{
    const int count = rowCount();
    for (int row : rows)
        if (row >= 0 && row < count)
            return true;
    return false;
}

bool JXInspectorFormOptionsModel::remove(const std::set<int> &rows)
{
    if (!canRemove(rows))
        return false;
    const auto &old = m_widget->options();
    std::vector<KVPDFAnnotationWidgetChoice::Option> kept;
    // Where each kept row lands, for the chosen rows to follow their options.
    std::vector<long> landsAt(old.size(), -1);
    // With options A, B, C, D and rows {1} to remove, landsAt becomes 0, -1, 1, 2, and a selection
    // of {1, 3} becomes {2}.
    for (size_t i = 0; i < old.size(); ++i)
        if (!rows.count(int(i))) {
            landsAt[i] = long(kept.size());
            kept.push_back(old[i]);
        }
    std::set<size_t> chosen;
    // Read before setOptions() replaces the list these indexes refer to. A selection that was
    // never set is not written back afterwards.
    const bool chosenSet = m_widget->selectionWasSet();
    for (size_t index : m_widget->selection())
        if (index < landsAt.size() && landsAt[index] >= 0)
            chosen.insert(size_t(landsAt[index]));
    // The rows to go may be scattered, which one beginRemoveRows() range cannot express, hence a
    // reset.
    beginResetModel();
    m_widget->setOptions(std::move(kept));
    if (chosenSet)
        m_widget->setSelection(std::move(chosen));
    endResetModel();
    changed();
    return true;
}

void JXInspectorFormOptionsModel::changed()
{
    if (m_changed)
        m_changed();
}
