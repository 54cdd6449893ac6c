/*
 * Turns the stored list of recognition languages into checkable table rows and writes the whole
 * list back when a tick changes. The entries and the list of installed packs are read together, by
 * the constructor and by reload(), and the view is answered from those two copies. setData()
 * changes its copy, stores it and announces the rows itself, with m_storing raised so that its own
 * write does not come back as a reload.
 */
#include "KVOCRLanguagesModel.h"

#include "KVDefaults.h"
#include "KVLocalizedStrings.h"
#include "KVOCRLanguages.h"

namespace {

KVDefaults &defaults() { return KVDefaults::standardUserDefaults(); }

const QString kEnabledKey = QStringLiteral("languageEnabled");

// A boolean counts as it is and a number is on above 0, so 1 is on while 0 and -1 are off; an
// entry without the key is off too.
bool isEnabled(const QVariantMap &entry)
{
    const QVariant enabled = entry.value(kEnabledKey);
    return enabled.typeId() == QMetaType::Bool ? enabled.toBool() : enabled.toLongLong() > 0;
}

// An entry whose number is absent or does not convert is unknown, as is one the table does not
// list; setData() leaves the name of such an entry alone.
bool isKnownLanguage(const QVariantMap &entry)
{
    bool ok = false;
    const qint64 number = entry.value(QStringLiteral("languageEnum")).toLongLong(&ok);
    if (!ok)
        return false;
    for (const kvocrlanguages::Language &language : kvocrlanguages::table())
        if (language.languageEnum == number)
            return true;
    return false;
}

} // namespace

KVOCRLanguagesModel::KVOCRLanguagesModel(QString isoLangCode, QObject *parent)
    : QAbstractTableModel(parent), m_isoLangCode(std::move(isoLangCode))
{
    m_entries = kvocrlanguages::ocrLanguages(defaults(), m_isoLangCode);
    m_installed = kvocrlanguages::installedPacks();
    m_defaultsChanged = KVNotificationCenter::defaultCenter().observeOnMainThread(
        KVDefaultsDidChangeNotification, &defaults(), [this](const KVNotification &n) {
            if (!m_storing && n.userInfo.value(QStringLiteral("key")).toString() == KVOCRLanguagesPreference)
                reload();
        });
}

int KVOCRLanguagesModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_entries.size()); }

int KVOCRLanguagesModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 1; }

QVariant KVOCRLanguagesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const QVariantMap entry = m_entries.at(index.row()).toMap();
    const bool missing = kvocrlanguages::packMissing(entry, m_installed);
    if (role == Qt::DisplayRole)
        return kvocrlanguages::displayName(entry, m_installed);
    // A language enabled in the store shows unticked while its pack is absent, but its stored flag
    // stays as it was.
    if (role == Qt::CheckStateRole)
        return isEnabled(entry) && !missing ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::ToolTipRole && missing)
        return kvocrlanguages::missingPacksSentence({kvocrlanguages::engineCode(entry)});
    return {};
}

QVariant KVOCRLanguagesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return KVLocalizedString(QStringLiteral("OCRPrefsLanguageColumn"));
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags KVOCRLanguagesModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return Qt::NoItemFlags;
    // A language without its pack would be recognised as another one: it cannot be ticked.
    if (kvocrlanguages::packMissing(m_entries.at(index.row()).toMap(), m_installed))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

bool KVOCRLanguagesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= m_entries.size())
        return false;
    const bool on = value.toInt() == Qt::Checked;
    QVariantMap ticked = m_entries.at(index.row()).toMap();
    // flags() keeps the user from ticking such a row in the view; this stops callers that set the
    // data directly. Unticking it is allowed.
    if (on && kvocrlanguages::packMissing(ticked, m_installed))
        return false;
    ticked.insert(kEnabledKey, on);
    m_entries[index.row()] = ticked;
    // Readers that show the stored name get the one the user sees now; a language the table does
    // not know is not ours to rename.
    QVariantList stored;
    stored.reserve(m_entries.size());
    for (const QVariant &item : std::as_const(m_entries)) {
        QVariantMap entry = item.toMap();
        if (isKnownLanguage(entry))
            entry.insert(QStringLiteral("languageName"), kvocrlanguages::displayName(entry));
        stored.push_back(entry);
    }
    // A change notice delivered during setObject() would otherwise call reload() and reset the
    // model in the middle of an edit.
    m_storing = true;
    defaults().setObject(KVOCRLanguagesPreference, stored);
    m_storing = false;
    m_entries = stored;
    // The whole range is announced because the loop may have renamed other rows than the ticked
    // one.
    emit dataChanged(this->index(0, 0), this->index(rowCount() - 1, 0), {Qt::CheckStateRole, Qt::DisplayRole});
    return true;
}

void KVOCRLanguagesModel::setISOLangCode(const QString &code)
{
    m_isoLangCode = code;
    reload();
}

void KVOCRLanguagesModel::reload()
{
    // The list may have changed length or order, so a full reset is announced and indexes held
    // from before are no longer valid. The packs are read again too, so one installed meanwhile
    // makes its row tickable.
    beginResetModel();
    m_entries = kvocrlanguages::ocrLanguages(defaults(), m_isoLangCode);
    m_installed = kvocrlanguages::installedPacks();
    endResetModel();
}
