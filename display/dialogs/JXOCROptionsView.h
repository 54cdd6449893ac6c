#pragma once
// The OCR options shown under the recognition question: the recognition languages, each with a
// check box. It starts from the user's stored "ocrLanguages" (the default table when none is
// stored) and, when the question ends, stores the table back with the boxes as the user left
// them, in the same order. A language whose pack is not installed shows unticked, cannot be
// ticked, and names the command that installs its pack; it is stored unticked.
//
// Threads: main thread only.
#include <QVariantList>
#include <QWidget>

class KVDefaults;
class QListWidget;

class JXOCROptionsView : public QWidget {
    Q_OBJECT
public:
    explicit JXOCROptionsView(KVDefaults &defaults, QWidget *parent = nullptr);

    // The table as shown: every entry as read, "languageEnabled" as the boxes stand.
    QVariantList languages() const;
    // Writes languages() under "ocrLanguages".
    void store();
    QListWidget *languageList() const { return m_list; }

private:
    KVDefaults &m_defaults;
    QVariantList m_entries;
    QListWidget *m_list = nullptr;
};
