#pragma once
// The link sheet: a window-modal dialog over a document window that edits a link's target.
// Tab 0 is a page of the document (a number field whose validator's top is the page count,
// set at each filling), tab 1 a web address; the tab showing when OK is pressed decides the
// kind of target. OK ends with code 1 (QDialog::Accepted), Cancel with 0. The sheet opens with
// the keyboard in the shown tab's field, its text selected, and Return presses OK; turning to
// the other tab moves the keyboard to its field.
//
// The sheet only collects the answer: JXFolivoAnnotationLink::applySheetResult applies it
// (clamping the page, marking the document changed).
//
// Ownership: a child of its document window (one per window, made on first use). The document
// is not owned. Threads: main thread only.
#include <QDialog>
#include <QPointer>

class JXFolivoDocument;
class QIntValidator;
class QLineEdit;
class QTabWidget;

class JXLinkPanel : public QDialog {
    Q_OBJECT
public:
    explicit JXLinkPanel(QWidget *parent = nullptr);
    ~JXLinkPanel() override;

    // The sheet of `window`, made as its child when it has none yet.
    static JXLinkPanel *panelForWindow(QWidget *window);

    // Page tab: the page field shows `page`, the address is emptied.
    void setPageNumber(int page, int max);
    // Address tab: the address field shows `url`, the page field 0.
    void setLinkURLString(const QString &url, int max);
    bool isPage() const;
    bool isURL() const;
    int pageNumber() const;
    // The address as typed, without the spaces around it.
    QString urlString() const;
    void setDocument(JXFolivoDocument *document) { m_document = document; }
    JXFolivoDocument *document() const { return m_document; }

    QTabWidget *tabView() const { return m_tabView; }
    QLineEdit *pageNumberTextField() const { return m_pageNumberTextField; }
    QLineEdit *urlTextField() const { return m_urlTextField; }
    const QIntValidator *pageValidator() const { return m_validator; }

public slots:
    void doOK();
    void doCancel();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setMax(int max);
    void focusCurrentField();

    QTabWidget *m_tabView = nullptr;
    QLineEdit *m_pageNumberTextField = nullptr;
    QLineEdit *m_urlTextField = nullptr;
    QIntValidator *m_validator = nullptr;
    JXFolivoDocument *m_document = nullptr;
};
