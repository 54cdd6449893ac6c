#pragma once
// The program's first window: a QMainWindow around one document's scroll view, and the start
// of the program that every entry (folivo, folivo-shot) shares.
//
// jxFolivoStartApplication installs what the document layer needs from the program: the
// imager pool as the engine's page drawer, and the dialog prompter that asks for passwords on
// the document's window. Threads: main thread only.
#include <QMainWindow>

#include <memory>

class JXFolivoDocScrollingView;
class JXFolivoDocument;

// Once per process, after the QApplication is made.
void jxFolivoStartApplication();
// What the program gives the engine: the imager pool, the user's default text font
// ("defaultfont", read afresh on each call, from any thread) and the program's string table.
struct KVPDFServices;
KVPDFServices jxFolivoApplicationServices();

class JXFolivoAppWindow : public QMainWindow {
    Q_OBJECT
public:
    // Reads `path` into a new document and makes its window (not shown yet); null with the
    // reason in `error` when the read fails, and `shown` true when the document has already put
    // that reason before the user. A password, when the file needs one, is asked for once the
    // window shows.
    static std::unique_ptr<JXFolivoAppWindow> openDocument(const QString &path, QString *error,
                                                           bool *shown = nullptr);

    JXFolivoAppWindow(std::shared_ptr<JXFolivoDocument> document, QWidget *parent = nullptr);
    ~JXFolivoAppWindow() override;

    JXFolivoDocument *document() const { return m_document.get(); }
    JXFolivoDocScrollingView *scrollView() const { return m_scrollView; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::shared_ptr<JXFolivoDocument> m_document;
    JXFolivoDocScrollingView *m_scrollView = nullptr;
};
