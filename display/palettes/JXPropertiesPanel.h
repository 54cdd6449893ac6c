#pragma once
// The inspector: one panel for the whole program that shows and edits what is selected in the
// current document view. It is a parentless tool window shown without taking the keyboard (a
// dock would belong to one document window and go with it), with a strip of five category
// cells above the category's view: Properties (stroke colour, width, fill, dash and line ends),
// Tools (alignment and distribution, JXToolsPanel), Text properties (text colour and text
// background), Forms and Document information (JXDocInfoPane, over the document of the view the
// panel follows).
//
// Following the selection: only through "JXPDFDocChangedSelection" and
// "JXFolivoDocDisplayDocumentClosed", whose sender is the document view. The panel keeps the
// last posting view (guarded: a view that goes is forgotten) and, while exactly one imprint is
// selected, that imprint (weakly: an imprint taken off its page and dropped is forgotten). A
// closed view's document leaves the panel with no view and no imprint, and the controls cleared.
// Several items or none leave the colour controls showing the last single imprint's values,
// all enabled; a change then goes to every selected item that has the attribute, one undo step.
//
// Changes go through the document view's one-value selection setters, and only while the last
// view's window is visible; they are read back from the colour blocks' getters. A new object the
// view makes takes the panel's settings (setCurrentPropertiesInImprint), in the rules' creation
// order, each only when the object has the attribute.
//
// Settings: "infoCategory" (the category, "%d", restored 0.1 s after the panel is made, stored
// at each switch) and "propertiesPaletteRect" (the frame, KVDefaultsFrame's text; read when the
// panel shows, written when it hides; a frame off every screen is not used).
//
// The colour panel: a colour picked there goes to the selected text of the text box being
// edited only when colorCanApplyToSelectedText() says so (the panel installs that gate as the
// colour panel's extra receiver while it lives).
//
// Ownership: made and owned by the application delegate; the one living panel is the shared
// one (propertiesPanel()). The category views are its children. Threads: main thread only.
#include "KVNotificationCenter.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class JXCategoryStrip;
class JXColorAttributesView;
class JXColorWellFillStroke;
class JXDocInfoPane;
class JXFolivoDocDisplay;
class JXFolivoImprint;
class JXFolivoTextEditor;
class JXInspectorFormsView;
class JXToolsPanel;
class KVDefaults;

class JXPropertiesPanel : public QWidget {
    Q_OBJECT
public:
    // `defaults` must outlive the panel. The panel is made hidden.
    explicit JXPropertiesPanel(KVDefaults &defaults);
    ~JXPropertiesPanel() override;

    // The living panel, or null.
    static JXPropertiesPanel *propertiesPanel();
    static QString infoCategoryKey() { return QStringLiteral("infoCategory"); }
    static QString paletteRectKey() { return QStringLiteral("propertiesPaletteRect"); }

    // ---- Categories ------------------------------------------------------------------------------
    int category() const { return m_currentCategory; }
    // Selects cell n and switches to it; the category is stored and the panel titled after it.
    void setCategory(int n);
    // The stored category shown (0.1 s after the panel is made).
    void initCategory();
    // The view of the category shown, whatever is asked: the panel shows one at a time.
    QWidget *viewForCategory(int category) const;
    JXCategoryStrip *categoryStrip() const { return m_matrix; }
    // The categories' identifiers in strip order: the items of the strip's toolbar.
    QStringList toolbarItemArray() const;
    // A click in the strip: the cell now on is shown.
    void matrixClicked();
    // The categories as a menu at `globalPosition` (the strip's context menu), the one showing
    // checked; the one chosen is shown.
    void popupCategory(QPoint globalPosition);

    // ---- Visibility ----------------------------------------------------------------------------------
    // Shown at its stored frame without taking the keyboard, or hidden with its frame stored.
    void setIsVisible(bool visible);
    void toggle() { setIsVisible(!isVisible()); }

    // ---- Following the selection ------------------------------------------------------------------
    void selectionChanged(const QVariantMap &userInfo, JXFolivoDocDisplay *view);
    void documentClosed(JXFolivoDocDisplay *view);
    JXFolivoDocDisplay *lastSelectedDocument() const { return m_lastSelectedDocument; }
    std::shared_ptr<JXFolivoImprint> selectedLast() const { return m_selectedLast.lock(); }

    // ---- New objects ---------------------------------------------------------------------------------
    void setCurrentPropertiesInImprint(JXFolivoImprint &imprint) const;

    // ---- The colour panel ------------------------------------------------------------------------------
    bool colorCanApplyToSelectedText() const;
    void deactivateAllButTextColor();
    // The shared panel's answers; with no panel a colour always may go to the text.
    static bool sharedColorCanApplyToSelectedText();
    static void sharedDeactivateAllButTextColor();

    // ---- Diagnostics -----------------------------------------------------------------------------------
    // Logs `view` and every widget below it, a line each: `level`, the widget (its class and object
    // name), and its frame in its parent as whole numbers ("x y w h"); each level down is indented
    // four blanks more. Null logs nothing.
    static void printFrames(const QWidget *view, const QString &level);
    // `string`, or an empty (not null) string for none.
    static QString nonNil(const QString &string) { return string.isNull() ? QStringLiteral("") : string; }

    // ---- Controls (for the layout of the program's pictures and for tests) ------------------------
    JXColorAttributesView *colorAttributesView() const { return m_colorAttributesView; }
    JXColorAttributesView *textColorAttributesView() const { return m_textColorAttributesView; }
    JXColorWellFillStroke *textColorWell() const { return m_textColorWell; }
    JXToolsPanel *toolsPanel() const { return m_toolsPanel; }
    JXDocInfoPane *docInfoPane() const { return m_docInfoPane; }

    // ---- Actions of the colour controls --------------------------------------------------------
    void setStrokeColor();
    void setStrokeWidth();
    void setFillColor();
    void setStrokeStyle();
    void setStrokeEndpoints();
    void setTextColor();
    void setTextBackgroundColor();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *makePropertiesView();
    QWidget *makeTextPropertiesView();
    QWidget *makeFormsView();
    QWidget *makeDocumentInfoView();
    void toolbarItemChanged(int n);
    void setPropertiesFromImprint(JXFolivoDocDisplay &view, JXFolivoImprint &imprint);
    void showImprintInFormsView(JXFolivoDocDisplay *view, const std::shared_ptr<JXFolivoImprint> &imprint);
    // The last view while its window shows; null otherwise.
    JXFolivoDocDisplay *targetView() const;
    // The text box being edited in the last view, when it has selected text.
    JXFolivoTextEditor *editorWithSelectedText() const;
    void storeFrame();

    KVDefaults &m_defaults;
    JXCategoryStrip *m_matrix = nullptr;
    QWidget *m_localContentView = nullptr;
    JXColorAttributesView *m_colorAttributesView = nullptr;
    JXColorAttributesView *m_textColorAttributesView = nullptr;
    JXColorWellFillStroke *m_textColorWell = nullptr;
    JXToolsPanel *m_toolsPanel = nullptr;
    QWidget *m_propertiesView = nullptr;
    QWidget *m_toolsView = nullptr;
    QWidget *m_textPropsView = nullptr;
    QWidget *m_formsView = nullptr;
    JXInspectorFormsView *m_formsControls = nullptr; // the page of m_formsView
    QWidget *m_docInfoView = nullptr;
    JXDocInfoPane *m_docInfoPane = nullptr; // m_docInfoView
    QPointer<JXFolivoDocDisplay> m_lastSelectedDocument;
    std::weak_ptr<JXFolivoImprint> m_selectedLast;
    int m_currentCategory = 0;
    bool m_isKeyWindow = false;
    KVObservation m_selectionObservation;
    KVObservation m_closedObservation;
};
