/*
 * Lists recognition languages with check boxes and turns them back into the table they came from.
 * The entries are read once, at construction, and row i of the list stands for entry i from then
 * on. Ticks live only in the list widget until store() writes them to the defaults.
 */
#include "JXOCROptionsView.h"

#include "JXFolivoDocument.h"
#include "KVDefaults.h"
#include "KVOCRLanguages.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

JXOCROptionsView::JXOCROptionsView(KVDefaults &defaults, QWidget *parent) : QWidget(parent), m_defaults(defaults)
{
    m_entries = JXFolivoDocument::ocrLanguages(defaults);
    const QStringList installed = kvocrlanguages::installedPacks();
    m_list = new QListWidget(this);
    for (const QVariant &entry : std::as_const(m_entries)) {
        const QVariantMap map = entry.toMap();
        // Giving the list as parent appends the row. Every entry gets one, even without its pack,
        // because languages() pairs rows and entries by index.
        auto *item = new QListWidgetItem(kvocrlanguages::displayName(map, installed), m_list);
        // A language without its pack would be recognised as another one: it cannot be ticked,
        // and its row says what installs it.
        if (kvocrlanguages::packMissing(map, installed)) {
            // Without the user-checkable flag the box is drawn but cannot be changed.
            item->setFlags(Qt::ItemIsEnabled);
            item->setCheckState(Qt::Unchecked);
            item->setToolTip(kvocrlanguages::missingPacksSentence({kvocrlanguages::engineCode(map)}));
            continue;
        }
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(map.value(QStringLiteral("languageEnabled")).toBool() ? Qt::Checked : Qt::Unchecked);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(tr("Languages:"), this));
    layout->addWidget(m_list);
}

QVariantList JXOCROptionsView::languages() const
{
    QVariantList out;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        QVariantMap map = m_entries.at(i).toMap();
        // Works on a copy of the entry and replaces this one key, so its other keys are stored as
        // they were read.
        map.insert(QStringLiteral("languageEnabled"), m_list->item(int(i))->checkState() == Qt::Checked);
        out.append(map);
    }
    return out;
}

void JXOCROptionsView::store() { m_defaults.setObject(KVOCRLanguagesPreference, languages()); }
