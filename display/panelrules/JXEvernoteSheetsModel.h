#pragma once
// The rules of the note service's sheets (JXEvernoteUIController) without widgets: the names the
// save sheet proposes, the notebooks' order and which one is chosen, the progress caption and
// bar, the two web links, and which user name the sign-in uses. One model per document window:
// the notebook chosen at the last upload from it is remembered here, in memory only.
//
// Threads: main thread (it is the sheets' state). No input can fail here: every text is taken as
// it is and escaped where it becomes markup.
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVector>

class JXEvernoteSheetsModel {
public:
    // The bar's range: a fraction of 1 shows as this many steps.
    static constexpr int kProgressSteps = 1000;
    // The colour of the sheet's links, as a CSS colour (red 137, green 201, blue 96).
    static constexpr const char *kLinkColor = "#89C960";

    struct Notebook {
        QString name;
        QString guid;
    };

    // The name proposed for both the attachment and the title: the display name without its
    // extension ("report.pdf" gives "report"; a name that is only an extension, ".pdf", stays).
    static QString proposedName(const QString &displayName);

    // Fills the list from the service's maps ("name", "guid"), sorted by name with plain
    // comparison (upper case before lower case). Selected: the notebook chosen last from this
    // window when it is still there, else the default notebook, else none.
    void setNotebooks(const QVariantList &notebooks, const QString &defaultGuid);
    const QVector<Notebook> &notebooks() const { return m_notebooks; }
    // The selected row, -1 for none.
    int selectedIndex() const { return m_selected; }
    void select(int index) { m_selected = index >= 0 && index < m_notebooks.size() ? index : -1; }
    // The selected notebook's guid, null when none is selected (the upload then uses the default
    // notebook); a guid answered is remembered as the last chosen.
    QString saveToNotebookGuid();
    QString lastSelectedNotebookGuid() const { return m_lastSelected; }

    // The progress caption: `format`, taken from the sheet the first time and kept, with its
    // first "%@" replaced by `fileName` (literally, whatever the name holds).
    QString progressCaption(const QString &format, const QString &fileName);
    // The bar's value for a fraction: clamped to 0…1.
    static int progressValue(double fraction);

    // The two links, always https to the service's host.
    static QUrl registrationURL(const QUrl &service);
    static QUrl forgotPasswordURL(const QUrl &service);
    // A label's rich text: `text`, escaped, as a link to `url` in the link colour.
    static QString linkHTML(const QString &text, const QUrl &url);

    // Why the save sheet's title cannot be sent (the service takes no title with nothing in it
    // once its ends and line breaks are mended); empty when it can.
    static QString titleProblem(const QString &title);

    // The user name the sign-in goes by: the typed one unless it is empty, else the stored one.
    static QString currentUsername(const QString &typed, const QString &stored);
    // Whether the stored credentials are the ones meant: never without a stored name; with an
    // empty typed name always; else when the typed name is the stored one.
    static bool usingDefaultUsername(const QString &typed, const QString &stored);

private:
    QVector<Notebook> m_notebooks;
    int m_selected = -1;
    QString m_lastSelected;
    QString m_captionFormat;
    bool m_captionTaken = false;
};
