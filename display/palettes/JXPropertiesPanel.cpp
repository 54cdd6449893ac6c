/*
 * Builds the inspector as a tool window: a strip of category cells above one page at a time, with
 * the window sized by that page. Selection notifications come in from the document views; a single
 * selected imprint fills the colour controls, the text wells and the Forms page, anything else
 * clears the Forms page and resets which controls are enabled. In the other direction the
 * controls' signals run the action methods, which read the control's present value and pass it to
 * the view found by targetView(). The same controls supply the style of new objects. A file-wide
 * pointer to the panel serves the static hooks that the colour panel and the text editor call.
 */
#include "JXPropertiesPanel.h"

#include "JXCategoryStrip.h"
#include "JXColorAttributesView.h"
#include "JXColorPanel.h"
#include "JXColorWellFillStroke.h"
#include "JXColorWellGradientView.h"
#include "JXDocInfoPane.h"
#include "JXFillColor.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoImprint.h"
#include "JXInspectorFormsView.h"
#include "JXFolivoTextEditor.h"
#include "JXInspectorRules.h"
#include "JXPaletteFrame.h"
#include "JXToolsPanel.h"
#include "KVDefaults.h"
#include "KVLocalizedStrings.h"
#include "KVLog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QComboBox>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace {

// Set by the constructor and nulled by the destructor of the same panel. The static hooks go
// through this pointer and test it, because they can be called when no panel exists.
JXPropertiesPanel *sharedPropertiesPanel = nullptr;

using Family = JXFolivoDocDisplay::PropertyFamily;
using Setting = JXInspectorRules::Setting;

// An invalid colour becomes a null QVariant, which is how "no colour" travels to
// setPropertyOfItem().
QVariant inspectorColorValue(const QColor &color) { return color.isValid() ? QVariant(color) : QVariant(); }

// A fill that paints nothing gives an invalid QColor. Chained with inspectorColorValue(), "no
// fill" therefore arrives at an imprint as a null value and not as black.
QColor fillAsColor(const JXFillColor &fill) { return fill.fills() ? fill.asColor() : QColor(); }

// The way back from fillAsColor(): an invalid colour read from a view shows as the "none" fill.
JXFillColor fillFromColor(const QColor &color)
{
    return color.isValid() ? JXFillColor::fillColorWithColor(color) : JXFillColor::fillColorNone();
}

// An absent pattern and an empty one both mean a solid line and give a null QVariant; a dash such
// as 4, 2 is passed as a QList<qreal> holding 4 and 2. setPropertiesFromImprint() unpacks that
// same list type, so the two must change together.
QVariant inspectorPatternValue(const std::optional<QList<double>> &pattern)
{
    return pattern && !pattern->isEmpty() ? QVariant::fromValue(QList<qreal>(pattern->begin(), pattern->end())) : QVariant();
}

// The cells' pictures: a pen nib for properties, a ruler of aligned bars for tools, a letter
// for text, a form's fields, and an "i" for the document's information.
QPixmap categoryPicture(int category)
{
    // The shapes are laid out within a square of about 20 by 20 units. A category without a case
    // here leaves its cell blank.
    return JXCategoryStrip::cellPicture([category](QPainter &p) {
        switch (category) {
        case JXInspectorRules::kProperties:
            p.setBrush(QColor(230, 90, 70));
            p.drawRect(QRectF(3, 3, 9, 9));
            p.setBrush(QColor(80, 130, 210));
            p.drawEllipse(QRectF(8, 8, 9, 9));
            break;
        case JXInspectorRules::kTools:
            p.drawLine(QPointF(4, 2), QPointF(4, 18));
            p.fillRect(QRectF(5, 5, 11, 4), QColor(80, 130, 210));
            p.fillRect(QRectF(5, 12, 7, 4), QColor(80, 130, 210));
            break;
        case JXInspectorRules::kTextProperties: {
            QFont font = p.font();
            font.setPixelSize(15);
            font.setBold(true);
            p.setFont(font);
            p.drawText(QRectF(0, 0, 20, 17), Qt::AlignCenter, QStringLiteral("A"));
            p.fillRect(QRectF(3, 16, 14, 2.5), QColor(230, 90, 70));
            break;
        }
        case JXInspectorRules::kForms:
            p.drawRect(QRectF(2.5, 3.5, 15, 5));
            p.drawRect(QRectF(2.5, 11.5, 5, 5));
            p.drawLine(QPointF(3.5, 14), QPointF(5, 15.5));
            p.drawLine(QPointF(5, 15.5), QPointF(7, 12.5));
            p.drawLine(QPointF(10, 14), QPointF(17, 14));
            break;
        case JXInspectorRules::kDocumentInfo: {
            p.drawEllipse(QRectF(2, 2, 16, 16));
            QFont font = p.font();
            font.setPixelSize(12);
            font.setBold(true);
            font.setItalic(true);
            p.setFont(font);
            p.drawText(QRectF(2, 2, 16, 16), Qt::AlignCenter, QStringLiteral("i"));
            break;
        }
        default: break;
        }
    });
}

} // namespace

// The order of the steps matters: the pages are made first, because the layout, the strip and the
// first selectionChanged() call all use their controls. Observers and hooks are attached after
// that, so they find a complete panel.
JXPropertiesPanel::JXPropertiesPanel(KVDefaults &defaults) : QWidget(nullptr, Qt::Tool), m_defaults(defaults)
{
    sharedPropertiesPanel = this;
    setObjectName(QStringLiteral("propertiesPanel"));
    // Shown beside the document windows without taking the keyboard from the one in front.
    setAttribute(Qt::WA_ShowWithoutActivating);

    m_propertiesView = makePropertiesView();
    // The tools panel gets a function and not a view, so it can ask for the target at the moment
    // of use; the selected document changes during the panel's life.
    m_toolsPanel = new JXToolsPanel([this] { return targetView(); }, this);
    m_toolsView = m_toolsPanel->topView();
    m_textPropsView = makeTextPropertiesView();
    m_formsView = makeFormsView();
    m_docInfoView = makeDocumentInfoView();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The category views decide the panel's size; the user does not resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_matrix = new JXCategoryStrip(this);
    m_matrix->setObjectName(QStringLiteral("categoryStrip"));
    std::vector<QPixmap> pictures;
    QStringList tips;
    // The cells are added in the order of toolbarItemArray(), and a cell's index is later used
    // directly as the category number. Reordering one without the other would open the wrong page.
    for (const QString &identifier : toolbarItemArray()) {
        const std::optional<JXInspectorRules::ToolbarItem> item =
            JXInspectorRules::toolbarItem(JXInspectorRules::toolbarIdentifier(), identifier, toolbarItemArray());
        pictures.push_back(categoryPicture(item->tag));
        tips << item->toolTip;
    }
    m_matrix->setCells(pictures, tips);
    connect(m_matrix, &JXCategoryStrip::cellClicked, this, &JXPropertiesPanel::matrixClicked);
    m_matrix->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_matrix, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { popupCategory(m_matrix->mapToGlobal(at)); });
    layout->addWidget(m_matrix);
    m_localContentView = new QWidget(this);
    m_localContentView->setObjectName(QStringLiteral("localContentView"));
    auto *holder = new QVBoxLayout(m_localContentView);
    holder->setContentsMargins(0, 0, 0, 0);
    // All five pages become children of the content view, but the hidden ones stay out of its
    // layout. Since the window's size is fixed to the layout's hint, a page left in it would have
    // a say in the size of the others.
    for (QWidget *view : {m_propertiesView, m_toolsView, m_textPropsView, m_formsView, m_docInfoView}) {
        view->setParent(m_localContentView);
        view->hide();
    }
    layout->addWidget(m_localContentView);

    // The first page is put in place by hand and not through toolbarItemChanged(), which writes
    // the category to the defaults: it would overwrite the stored category before initCategory()
    // has read it.
    m_currentCategory = JXInspectorRules::kProperties;
    m_matrix->setSelectedCell(m_currentCategory);
    holder->addWidget(m_propertiesView);
    m_propertiesView->show();
    setWindowTitle(JXLocalizedString(JXInspectorRules::categoryIdentifiers().at(m_currentCategory)));

    // Nothing selected yet: every control in its cleared state.
    selectionChanged({}, nullptr);

    KVNotificationCenter &center = KVNotificationCenter::defaultCenter();
    // The view is looked up from the notification's sender. When the lookup gives none,
    // selectionChanged() takes its path for no single selection.
    m_selectionObservation = center.observeOnMainThread(
        JXFolivoDocDisplay::selectionChangedNotification(), nullptr, [this](const KVNotification &notification) {
            selectionChanged(notification.userInfo, JXFolivoDocDisplay::viewForSender(notification.sender));
        });
    m_closedObservation = center.observeOnMainThread(
        JXFolivoDocDisplay::documentClosedNotification(), nullptr, [this](const KVNotification &notification) {
            // The sender is compared by address alone and never dereferenced. Closings of
            // documents other than the one last selected are ignored here.
            if (m_lastSelectedDocument && static_cast<const void *>(m_lastSelectedDocument.data()) == notification.sender)
                documentClosed(m_lastSelectedDocument);
        });
    // A colour picked while a text box's text is selected goes to that text, unless it is
    // meant for one of the inspector's other wells.
    JXColorPanel::shared().setExtraReceiver([](const QColor &color) {
        // The lambda captures nothing and finds the panel through the shared pointer, so it holds
        // no panel that could be gone. The second test is needed because the first call answers
        // true when there is no panel.
        if (!sharedColorCanApplyToSelectedText() || !sharedPropertiesPanel)
            return;
        if (JXFolivoTextEditor *editor = sharedPropertiesPanel->editorWithSelectedText())
            editor->changeColor(color);
    });

    // A box taking the keyboard leaves only the text colour well active.
    JXFolivoTextEditor::setFontPanelUpdateHook(&JXPropertiesPanel::sharedDeactivateAllButTextColor);

    // The timer is tied to this object, so it does not fire if the panel is destroyed within the
    // 100 milliseconds.
    QTimer::singleShot(100, this, &JXPropertiesPanel::initCategory);
}

JXPropertiesPanel::~JXPropertiesPanel()
{
    // A panel that is no longer the shared one must leave the hooks alone, as they then serve its
    // successor.
    if (sharedPropertiesPanel == this) {
        sharedPropertiesPanel = nullptr;
        JXColorPanel::shared().setExtraReceiver({});
        JXFolivoTextEditor::setFontPanelUpdateHook({});
        // The colour panel the inspector's wells opened goes down with them.
        JXColorPanel::shared().close();
    }
}

JXPropertiesPanel *JXPropertiesPanel::propertiesPanel() { return sharedPropertiesPanel; }

// These controls have two uses: they show and edit the selected imprint, and
// setCurrentPropertiesInImprint() reads them for new objects. Their starting values are thus the
// first object's style.
QWidget *JXPropertiesPanel::makePropertiesView()
{
    m_colorAttributesView = new JXColorAttributesView;
    m_colorAttributesView->setObjectName(QStringLiteral("colorAttributesView"));
    m_colorAttributesView->hideShadow();
    // What a new object gets before anything was chosen: a solid black line of 1 pt, no fill.
    m_colorAttributesView->setStrokeStyle(1);
    m_colorAttributesView->setStrokeColor(Qt::black);
    m_colorAttributesView->setStrokeWidth(1);
    m_colorAttributesView->setFillColor(JXFillColor::fillColorNone());
    // Connected after the starting values are set, so filling them in cannot run the action
    // methods.
    connect(m_colorAttributesView, &JXColorAttributesView::strokeColorAction, this, &JXPropertiesPanel::setStrokeColor);
    connect(m_colorAttributesView, &JXColorAttributesView::strokeWidthAction, this, &JXPropertiesPanel::setStrokeWidth);
    connect(m_colorAttributesView, &JXColorAttributesView::fillColorAction, this, &JXPropertiesPanel::setFillColor);
    connect(m_colorAttributesView, &JXColorAttributesView::strokeStyleAction, this, &JXPropertiesPanel::setStrokeStyle);
    connect(m_colorAttributesView, &JXColorAttributesView::strokeEndpointAction, this, &JXPropertiesPanel::setStrokeEndpoints);
    return m_colorAttributesView;
}

QWidget *JXPropertiesPanel::makeTextPropertiesView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("textPropsView"));
    auto *grid = new QGridLayout(view);
    auto *label = new QLabel(KVLocalizedString(QStringLiteral("Text Color")), view);
    m_textColorWell = new JXColorWellFillStroke(view);
    m_textColorWell->setObjectName(QStringLiteral("textColorWell"));
    m_textColorWell->setFixedSize(44, 28);
    m_textColorWell->setColor(Qt::black);
    connect(m_textColorWell, &JXColorWell::colorAction, this, &JXPropertiesPanel::setTextColor);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_textColorWell, 0, 1, Qt::AlignLeft);
    auto *background = new QLabel(KVLocalizedString(QStringLiteral("Text Background")), view);
    grid->addWidget(background, 1, 0, 1, 2);
    // The attributes view of the properties page is used again here with its stroke half hidden;
    // hence the fill signal is the one connected.
    m_textColorAttributesView = new JXColorAttributesView(view);
    m_textColorAttributesView->setObjectName(QStringLiteral("textColorAttributesView"));
    m_textColorAttributesView->hideShadow();
    m_textColorAttributesView->hideStroke();
    // A text background has no line ends either.
    m_textColorAttributesView->strokeEndpoint1()->hide();
    m_textColorAttributesView->strokeEndpoint2()->hide();
    m_textColorAttributesView->setFillColor(JXFillColor::fillColorNone());
    connect(m_textColorAttributesView, &JXColorAttributesView::fillColorAction, this,
            &JXPropertiesPanel::setTextBackgroundColor);
    grid->addWidget(m_textColorAttributesView, 2, 0, 1, 2);
    // The empty fourth row takes the spare height, which keeps the controls together at the top.
    grid->setRowStretch(3, 1);
    return view;
}

QWidget *JXPropertiesPanel::makeFormsView()
{
    m_formsControls = new JXInspectorFormsView;
    m_formsControls->setObjectName(QStringLiteral("formsView"));
    // The panel takes its size from the page it shows, so this minimum also sets the least size of
    // the panel while Forms is open.
    m_formsControls->setMinimumSize(240, 320);
    return m_formsControls;
}

QWidget *JXPropertiesPanel::makeDocumentInfoView()
{
    m_docInfoPane = new JXDocInfoPane;
    m_docInfoPane->setMinimumWidth(240);
    return m_docInfoPane;
}

// ---- Categories ------------------------------------------------------------------------------------

void JXPropertiesPanel::setCategory(int n)
{
    // The number goes through the strip and is read back, so a call from code and a click on a
    // cell end in the same way.
    m_matrix->setSelectedCell(n);
    toolbarItemChanged(m_matrix->selectedCell());
}

void JXPropertiesPanel::printFrames(const QWidget *view, const QString &level)
{
    if (!view)
        return;
    // Positions are relative to the parent widget, so to find a child's place on the screen the
    // frames of the levels above must be added.
    const QRect frame = view->geometry();
    kvLog(QStringLiteral("%1%2(%3), %4 %5 %6 %7")
              .arg(level, QString::fromLatin1(view->metaObject()->className()), view->objectName())
              .arg(frame.x())
              .arg(frame.y())
              .arg(frame.width())
              .arg(frame.height()));
    // Direct children are enough, as the recursion reaches the deeper ones; a full search would
    // log grandchildren more than once. Each level is indented by four more spaces.
    for (const QWidget *child : view->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        printFrames(child, level + QStringLiteral("    "));
}

QStringList JXPropertiesPanel::toolbarItemArray() const
{
    // The position of an identifier in this list doubles as its category number, for the strip's
    // cells and for the entries of the context menu.
    return JXInspectorRules::toolbarIdentifiers(JXInspectorRules::toolbarIdentifier(), JXInspectorRules::categoryIdentifiers());
}

void JXPropertiesPanel::matrixClicked()
{
    toolbarItemChanged(m_matrix->selectedCell());
}

void JXPropertiesPanel::popupCategory(QPoint globalPosition)
{
    QMenu menu(this);
    const QStringList identifiers = toolbarItemArray();
    for (int i = 0; i < identifiers.size(); ++i) {
        QAction *action = menu.addAction(JXLocalizedString(identifiers.at(i)));
        action->setCheckable(true);
        action->setChecked(i == m_currentCategory);
        // The category number travels in the action's data, because the visible title is localized
        // and cannot identify it.
        action->setData(i);
    }
    // A menu dismissed without a choice returns null, and the category stays.
    if (QAction *chosen = menu.exec(globalPosition))
        setCategory(chosen->data().toInt());
}

void JXPropertiesPanel::initCategory()
{
    // Runs shortly after construction. Going through setCategory() brings the strip, the title and
    // the page into step with the stored category.
    setCategory(JXInspectorRules::categoryForStoredValue(m_defaults.objectForKey(infoCategoryKey())));
}

QWidget *JXPropertiesPanel::viewForCategory(int) const
{
    // The order of this array must match the category numbers. The index is the current category,
    // which toolbarItemChanged() has already held to the valid range.
    const std::array<QWidget *, JXInspectorRules::kCategoryCount> views{m_propertiesView, m_toolsView, m_textPropsView,
                                                                        m_formsView, m_docInfoView};
    return views[size_t(m_currentCategory)];
}

void JXPropertiesPanel::toolbarItemChanged(int n)
{
    // A number outside the range, such as -1, falls back to the properties page. The cell is then
    // selected again so that the strip agrees with the corrected number.
    if (n < 0 || n >= JXInspectorRules::kCategoryCount)
        n = JXInspectorRules::kProperties;
    m_matrix->setSelectedCell(n);
    m_defaults.setString(infoCategoryKey(), JXInspectorRules::storedValueForCategory(n));
    setWindowTitle(JXLocalizedString(JXInspectorRules::categoryIdentifiers().at(n)));
    // The category has been stored and the title set even when it is the one already showing; from
    // here on there is just the exchange of pages, which that case does not need.
    if (n == m_currentCategory)
        return;
    // The new view takes the old one's place; the panel takes the new view's size, its top edge
    // staying where it was.
    QWidget *old = viewForCategory(m_currentCategory);
    // The old page must be fetched before this assignment and the new one after it, since
    // viewForCategory() looks at m_currentCategory. With the order changed, both pointers would
    // name the same page.
    m_currentCategory = n;
    QWidget *view = viewForCategory(n);
    m_localContentView->layout()->removeWidget(old);
    old->hide();
    m_localContentView->layout()->addWidget(view);
    view->show();
    // Adding a widget merely schedules a new layout pass. Activating the layout now makes
    // adjustSize() work from the new page's size and not from the old one's.
    layout()->activate();
    adjustSize();
}

// ---- Visibility ------------------------------------------------------------------------------------------

void JXPropertiesPanel::setIsVisible(bool visible)
{
    // Height::Own restores the stored position but not the stored height, as the page decides how
    // tall the panel is.
    JXPaletteFrame::setVisible(*this, m_defaults, paletteRectKey(), visible, JXPaletteFrame::Height::Own);
}

void JXPropertiesPanel::storeFrame() { JXPaletteFrame::storeFrame(*this, m_defaults, paletteRectKey()); }

void JXPropertiesPanel::closeEvent(QCloseEvent *event)
{
    // Closing the window by its own button does not pass through setIsVisible(), which stores the
    // frame on hiding, so it is stored here as well.
    storeFrame();
    QWidget::closeEvent(event);
}

void JXPropertiesPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The remembered state filters out activation events that change nothing, so the commit below
    // runs once for each time the panel loses the keyboard.
    if (event->type() != QEvent::ActivationChange || isActiveWindow() == m_isKeyWindow)
        return;
    m_isKeyWindow = isActiveWindow();
    // Typing in a field is committed when the panel lets the keyboard go.
    if (m_isKeyWindow)
        return;
    if (m_formsControls)
        m_formsControls->commitEditing();
    // The window still remembers its last focused child after it is deactivated. Clearing that
    // focus comes after the Forms page has committed its typed text.
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
}

// ---- Following the selection -----------------------------------------------------------------------------

JXFolivoDocDisplay *JXPropertiesPanel::targetView() const
{
    // A view whose window is closed or hidden gives null, and the action methods then do nothing;
    // no edit lands in a document that the user cannot see.
    JXFolivoDocDisplay *view = m_lastSelectedDocument;
    return view && view->window() && view->window()->isVisible() ? view : nullptr;
}

JXFolivoTextEditor *JXPropertiesPanel::editorWithSelectedText() const
{
    // Null when there is no view, no text box being edited or no selected characters, so callers
    // need a single test. Unlike targetView(), this does not ask whether the window is visible.
    JXFolivoDocDisplay *view = m_lastSelectedDocument;
    JXFolivoTextEditor *editor = view ? view->textEditor() : nullptr;
    return editor && editor->hasSelectedText() ? editor : nullptr;
}

void JXPropertiesPanel::selectionChanged(const QVariantMap &userInfo, JXFolivoDocDisplay *view)
{
    // The document information follows the view's document; a post without a view leaves it.
    m_lastSelectedDocument = view;
    // The pane is given a document when it differs from the one it holds, so selecting other
    // objects in the same document does not set it anew.
    if (view && view->document() != m_docInfoPane->document())
        m_docInfoPane->setDocument(view->document());
    m_selectedLast.reset();
    const bool hasSelection = userInfo.contains(QStringLiteral("selection"));
    // The posted count and the view's present selection must both say one before front() is used,
    // since front() on an empty list is undefined.
    if (hasSelection && view && JXInspectorRules::selectedCount(userInfo) == 1 && view->selection().size() == 1
        && view->selection().front()) {
        const std::shared_ptr<JXFolivoImprint> &imprint = view->selection().front();
        m_selectedLast = imprint;
        setPropertiesFromImprint(*view, *imprint);
        showImprintInFormsView(view, imprint);
        return;
    }
    // Reached for no selection and for several. Just the enabled states change; the colours and
    // widths go on showing what they showed before. With two objects selected, for example, the
    // wells keep the last single object's colours.
    const JXInspectorRules::ColorControls controls = JXInspectorRules::colorControlsForSeveral();
    m_colorAttributesView->setStrokeColorEnabled(controls.strokeColor);
    m_colorAttributesView->setFillColorEnabled(controls.fillColor);
    m_colorAttributesView->setStrokeEndpointsEnabled(controls.endpoints);
    showImprintInFormsView(nullptr, nullptr);
}

void JXPropertiesPanel::documentClosed(JXFolivoDocDisplay *view)
{
    // A null view, or one that is not the last selected, is ignored, so a second call for the same
    // closing does no harm.
    if (!view || view != m_lastSelectedDocument)
        return;
    // Nothing of a closed document may be edited from here: no view, no imprint, no controls.
    m_lastSelectedDocument = nullptr;
    m_selectedLast.reset();
    showImprintInFormsView(nullptr, nullptr);
    m_docInfoPane->setDocument(nullptr);
}

void JXPropertiesPanel::showImprintInFormsView(JXFolivoDocDisplay *view, const std::shared_ptr<JXFolivoImprint> &imprint)
{
    // Every new selection and a closed document reach the Forms controls: they show the field,
    // or clear every control for none.
    if (m_formsControls)
        m_formsControls->showImprint(view, imprint);
}

void JXPropertiesPanel::setPropertiesFromImprint(JXFolivoDocDisplay &view, JXFolivoImprint &imprint)
{
    // The imprint decides which controls are enabled, while the values below come from the view's
    // selection. The imprint passed in must therefore be the single one selected in that view.
    const JXInspectorRules::ColorControls controls =
        JXInspectorRules::colorControlsFor(imprint, JXFolivoDocDisplay::itemTakesProperty(Family::FillColor, imprint));
    m_colorAttributesView->setFillColor(fillFromColor(view.selectedFillColor()));
    // An imprint with no stroke of its own (an image) leaves the stroke as it was shown.
    const QColor stroke = view.selectedColor();
    if (stroke.isValid()) {
        const QVariant pattern = view.selectedPatternArray();
        // A null pattern stands for a solid line and becomes an empty list, the reverse of
        // inspectorPatternValue().
        const QList<qreal> lengths = pattern.isNull() ? QList<qreal>() : pattern.value<QList<qreal>>();
        m_colorAttributesView->setStrokePatternArray(QList<double>(lengths.begin(), lengths.end()));
        m_colorAttributesView->setStrokeColor(stroke);
        m_colorAttributesView->setStrokeWidth(float(view.selectedStrokeWidth()));
    }
    // Null means the selection has no line ends to report; the ones shown before then stay.
    const QVariant ends = view.selectedStrokeEndpoints();
    if (!ends.isNull())
        m_colorAttributesView->setStrokeEndpoints(ends.toStringList());
    m_colorAttributesView->setStrokeColorEnabled(controls.strokeColor);
    m_colorAttributesView->setStrokeEndpointsEnabled(controls.endpoints);
    m_colorAttributesView->setFillColorEnabled(controls.fillColor);

    m_textColorAttributesView->setFillColor(fillFromColor(view.selectedTextBackgroundColor()));
    // An invalid colour puts the well in its "no colour" state, which
    // setCurrentPropertiesInImprint() later takes as a reason to leave a new object's text colour
    // alone.
    const QColor text = view.selectedTextColor();
    if (text.isValid())
        m_textColorWell->setFillColor(JXFillColor::fillColorWithColor(text));
    else
        m_textColorWell->setNoColor(true);
}

// ---- New objects -------------------------------------------------------------------------------------------

void JXPropertiesPanel::setCurrentPropertiesInImprint(JXFolivoImprint &imprint) const
{
    // The values are whatever the controls show now. Because selecting a single imprint fills the
    // same controls, a new object takes on the style of the last one selected. The order of the
    // settings comes from creationOrder() and not from the order of the cases.
    for (const Setting setting : JXInspectorRules::creationOrder()) {
        switch (setting) {
        case Setting::FillColor:
            JXFolivoDocDisplay::setPropertyOfItem(Family::FillColor, imprint,
                                                  inspectorColorValue(fillAsColor(m_colorAttributesView->fillColor())));
            break;
        case Setting::StrokeColor:
            JXFolivoDocDisplay::setPropertyOfItem(Family::Color, imprint,
                                                  inspectorColorValue(m_colorAttributesView->strokeColor()));
            break;
        // A negative width is the sign for no stroke and is skipped; zero is a real value and is
        // passed on.
        case Setting::StrokeWidth:
            // No stroke has no width to give.
            if (const float width = m_colorAttributesView->strokeWidth(); width >= 0)
                JXFolivoDocDisplay::setPropertyOfItem(Family::StrokeWidth, imprint, double(width));
            break;
        case Setting::LineEnds:
            JXFolivoDocDisplay::setPropertyOfItem(Family::StrokeEndpoints, imprint,
                                                  QVariant(m_colorAttributesView->strokeEndpoints()));
            break;
        case Setting::Dash:
            JXFolivoDocDisplay::setPropertyOfItem(Family::PatternArray, imprint,
                                                  inspectorPatternValue(m_colorAttributesView->patternArray()));
            break;
        case Setting::TextBackgroundColor:
            JXFolivoDocDisplay::setPropertyOfItem(Family::TextBackgroundColor, imprint,
                                                  inspectorColorValue(fillAsColor(m_textColorAttributesView->fillColor())));
            break;
        case Setting::TextColor:
            // A well showing no colour leaves the text as it is made.
            if (!m_textColorWell->noColor() && m_textColorWell->color().isValid())
                JXFolivoDocDisplay::setPropertyOfItem(Family::TextColor, imprint, QVariant(m_textColorWell->color()));
            break;
        }
    }
}

// ---- The colour panel -----------------------------------------------------------------------------------------

bool JXPropertiesPanel::colorCanApplyToSelectedText() const
{
    // This collects the state of the wells; the verdict itself is given by JXInspectorRules. The
    // category counts as well as the wells, since a well can remain active on a page that is no
    // longer showing.
    JXInspectorRules::ColorWells wells;
    wells.inspectorVisible = isVisible();
    wells.category = m_currentCategory;
    wells.propertiesWellActive = m_colorAttributesView->activeColorWell() != nullptr;
    wells.textColorWellActive = m_textColorWell->isActive();
    wells.textBackgroundWellActive = m_textColorAttributesView->activeColorWell() != nullptr;
    return JXInspectorRules::colorCanApplyToSelectedText(wells);
}

void JXPropertiesPanel::deactivateAllButTextColor()
{
    // Each of the two attributes views may have an active well of its own, so both are asked. The
    // text colour well belongs to neither and is left as it is.
    for (JXColorAttributesView *view : {m_textColorAttributesView, m_colorAttributesView})
        if (JXColorWell *well = view->activeColorWell())
            well->deactivate();
}

bool JXPropertiesPanel::sharedColorCanApplyToSelectedText()
{
    // Without an inspector there is no other well the colour could be meant for, so the answer is
    // yes. A caller that goes on to use the panel has to test for it separately.
    return !sharedPropertiesPanel || sharedPropertiesPanel->colorCanApplyToSelectedText();
}

void JXPropertiesPanel::sharedDeactivateAllButTextColor()
{
    if (sharedPropertiesPanel)
        sharedPropertiesPanel->deactivateAllButTextColor();
}

// ---- Actions ----------------------------------------------------------------------------------------------------

void JXPropertiesPanel::setStrokeColor()
{
    // The signal carries no value; this and the following actions read the control when they run.
    // Without a visible target view the choice remains in the control and is used for new objects.
    if (JXFolivoDocDisplay *view = targetView())
        view->setColorOfSelection(m_colorAttributesView->strokeColor());
}

void JXPropertiesPanel::setStrokeWidth()
{
    // As for new objects, a negative width means no stroke and is not sent to the view, while zero
    // is.
    const float width = m_colorAttributesView->strokeWidth();
    if (JXFolivoDocDisplay *view = targetView(); view && width >= 0)
        view->setStrokeWidth(double(width));
}

void JXPropertiesPanel::setFillColor()
{
    if (JXFolivoDocDisplay *view = targetView())
        view->setFillColorOfSelection(fillAsColor(m_colorAttributesView->fillColor()));
}

void JXPropertiesPanel::setStrokeStyle()
{
    // A solid style arrives as a null value, which takes the dash off the selection.
    if (JXFolivoDocDisplay *view = targetView())
        view->setPatternArrayOfSelection(inspectorPatternValue(m_colorAttributesView->patternArray()));
}

void JXPropertiesPanel::setStrokeEndpoints()
{
    if (JXFolivoDocDisplay *view = targetView())
        view->setStrokeEndpointsOfSelection(QVariant(m_colorAttributesView->strokeEndpoints()));
}

void JXPropertiesPanel::setTextColor()
{
    // Two receivers can answer one pick in the text colour well: the colour panel's extra receiver
    // for selected characters, and this action for whole text boxes. The test below uses the same
    // two conditions as that receiver, so that one of them acts and not both.
    JXFolivoDocDisplay *view = targetView();
    if (!view)
        return;
    // Selected characters of the text box being edited take the colour themselves (the colour
    // panel's extra receiver): the whole box must not take it too, in a second undo step.
    if (editorWithSelectedText() && colorCanApplyToSelectedText())
        return;
    view->setTextColorOfSelection(m_textColorWell->color());
}

void JXPropertiesPanel::setTextBackgroundColor()
{
    // With the fill set to none the view receives an invalid colour, the same sign for "no
    // background" that setPropertiesFromImprint() reads back from it.
    if (JXFolivoDocDisplay *view = targetView())
        view->setTextBackgroundColorOfSelection(fillAsColor(m_textColorAttributesView->fillColor()));
}
