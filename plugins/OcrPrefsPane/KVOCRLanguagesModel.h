#pragma once
// The OCR pane's language list (KVOCRPreferences.h) as a one-column table: each row's name with
// its tick (Qt::CheckStateRole), user-checkable. The rows are the stored "ocrLanguages" as
// kvocrlanguages::ocrLanguages() reads them; the user's language code picks the row ticked in
// the default list. It is the program's "ISOLangCode" unless set (the property "isoLangCode",
// which tests set to "de" or "ja").
//
// A language whose pack is not installed (the engine's tessdata folder, read at load and reload)
// shows unticked with the command that installs its pack, and cannot be ticked.
//
// A tick or untick stores the whole list at once (see KVOCRPreferences.h); a list stored
// elsewhere reloads the rows.
//
// Threads: main thread only; a list stored on another thread reloads the rows on the main thread.
#include "KVNotificationCenter.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QVariantList>

class KVOCRLanguagesModel : public QAbstractTableModel {
    Q_OBJECT
    Q_PROPERTY(QString isoLangCode READ isoLangCode WRITE setISOLangCode)
public:
    explicit KVOCRLanguagesModel(QString isoLangCode, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A tick or untick stores the list at once.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    QString isoLangCode() const { return m_isoLangCode; }
    void setISOLangCode(const QString &code);
    // The rows read again from the settings.
    void reload();

private:
    QString m_isoLangCode;
    QVariantList m_entries;
    QStringList m_installed;
    bool m_storing = false;
    KVObservation m_defaultsChanged;
};
