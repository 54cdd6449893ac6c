#pragma once
// The preferences window's OCR pane (KVPreferencePane.h): whether recognition is offered when a
// scanned document opens ("ocrOnOpenDocument") and when text is selected on a scanned page
// ("ocrOnTextSelection"), and the languages the recognition helper reads ("ocrLanguages", see
// KVOCRLanguages.h), in the program's one settings store. Making the pane fills settings missing
// from the shipped defaults (KVFolivoPrefsSetupDefaults).
//
// Showing: each control shows its setting as the program reads it: an absent check-box setting
// shows on, and a language list that is absent, empty or holds no entry shows the default list,
// where only the language of the program's "ISOLangCode" is ticked. Each row shows the current
// localized name of its language, whatever name the entry was stored with. Showing writes
// nothing; a change made elsewhere (the document's OCR options, a script, another process once
// the program is active again) shows at once or at the next willSelect().
//
// Storing: only what the user changes, at once: a check box's state under its key, and a tick
// as the whole list, shown rows in their order, the ticked row's "languageEnabled" changed and
// each known language's "languageName" its current name for readers that show stored names.
// An entry of a number the table does not know keeps its place and is written back untouched.
// Leaving the pane writes nothing, so a list stored elsewhere meanwhile is never reverted.
//
// Threads: main thread only; settings changed on other threads reach the controls on the main
// thread. Ownership: the preferences window owns the pane and takes its view over.
#include "KVNotificationCenter.h"
#include "KVPreferencePane.h"

#include <QObject>
#include <QPointer>
#include <QString>

class KVOCRLanguagesModel;
class QCheckBox;
class QTableView;
class QWidget;

class KVOCRPreferences : public QObject, public KVPreferencePane {
    Q_OBJECT
public:
    KVOCRPreferences();
    ~KVOCRPreferences() override;

    QWidget *loadMainView() override;
    QWidget *mainView() const override;
    void willSelect() override;
    QString toolbarItemIdentifier() const override { return QStringLiteral("KVOCRPreferences"); }
    QString label() const override;
    QIcon icon() const override;

    // Every control shown from the settings as they are now.
    void updatePrefs();

private:
    void showCheckBoxes();

    QPointer<QWidget> m_view;
    QPointer<QCheckBox> m_ocrOnDocumentOpen;
    QPointer<QCheckBox> m_ocrOnTextSelection;
    QPointer<QTableView> m_languages;
    QPointer<KVOCRLanguagesModel> m_model;
    KVObservation m_defaultsChanged;
};
