/*
 * Builds a toolbar whose items are named by identifier strings, some shown as plain icon buttons
 * and some wrapping a control widget. A stored or requested list is filtered, matched against the
 * items already on the bar, and the bar is then refilled in the new order. Each kind of control
 * has one slot for the toolbar's current widget; further items of that kind get copies, and the
 * item added last takes over the slot. Clicks, apart from the customize item's, end in one
 * performer callback, and a validator callback decides what is enabled.
 */
#include "JXFolivoToolbar.h"

#include "JXFolivoToolbarCustomizeDialog.h"
#include "JXFunctionButtonCell.h"
#include "JXFunctionButtonView.h"
#include "JXViewChoiceView.h"
#include "KVDefaults.h"
#include "KVLocalizedStrings.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QToolButton>

#include <algorithm>

namespace {

// The drawings below use fixed coordinates for this size, so a new value alone would change the
// pixmap and leave the strokes where they are. It is also the width of a space item.
constexpr int kIconSide = 24;

// Indexed by the Control value in both directions: identifierFor reads the name at that index and
// controlFor casts the index back. The order here must therefore follow the enum.
const char *const kControlIdentifiers[JXFolivoToolbar::ControlCount] = {
    "toolbarPageDocView", "toolbarTools", "toolbarNavigation", "toolbarHighlight", "toolbarPageUpDown", "toolbarZoom"};

// The pictures are drawn here, 24 px on a transparent ground, in the strip's ink.
QIcon drawnIcon(const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(kIconSide, kIconSide);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter);
    // Painting has to end before the icon takes the pixmap, because a pixmap should not be copied
    // while a painter is still active on it.
    painter.end();
    return QIcon(pixmap);
}

QIcon arrowIcon(bool up)
{
    return drawnIcon([up](QPainter &p) {
        QPolygonF head = up ? QPolygonF{{6, 14}, {12, 7}, {18, 14}} : QPolygonF{{6, 10}, {12, 17}, {18, 10}};
        p.drawPolyline(head);
        p.drawLine(QPointF(12, up ? 7 : 17), QPointF(12, up ? 19 : 5));
    });
}

QIcon chevronIcon(bool left)
{
    return drawnIcon([left](QPainter &p) {
        p.drawPolyline(left ? QPolygonF{{15, 5}, {8, 12}, {15, 19}} : QPolygonF{{9, 5}, {16, 12}, {9, 19}});
    });
}

QIcon magnifierIcon(bool plus)
{
    return drawnIcon([plus](QPainter &p) {
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        p.drawLine(QPointF(7, 10), QPointF(13, 10));
        if (plus)
            p.drawLine(QPointF(10, 7), QPointF(10, 13));
    });
}

QIcon pageIcon(const std::function<void(QPainter &)> &extra)
{
    // The extra strokes run after the page outline with the same painter, so they share its pen
    // and lie on top of it.
    return drawnIcon([extra](QPainter &p) {
        p.drawRect(QRectF(5.5, 3.5, 13, 17));
        extra(p);
    });
}

} // namespace

// ---- JXSegmentedControl -------------------------------------------------------------------------

JXSegmentedControl::JXSegmentedControl(const QIcon &first, const QString &firstTip, const QIcon &second, const QString &secondTip,
                                       QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QIcon icons[2] = {first, second};
    const QString tips[2] = {firstTip, secondTip};
    for (int segment = 0; segment < 2; ++segment) {
        auto *button = new QToolButton(this);
        button->setIcon(icons[segment]);
        button->setIconSize(QSize(kIconSide, kIconSide));
        button->setToolTip(tips[segment]);
        button->setAutoRaise(false);
        // The segment number is captured by value, so each button goes on reporting its own 0 or 1
        // after the loop variable is gone.
        connect(button, &QToolButton::clicked, this, [this, segment] { emit segmentClicked(segment); });
        layout->addWidget(button);
        m_buttons[size_t(segment)] = button;
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void JXSegmentedControl::setSegmentEnabled(int segment, bool enabled)
{
    if (QToolButton *button = segmentButton(segment))
        button->setEnabled(enabled);
}

bool JXSegmentedControl::isSegmentEnabled(int segment) const
{
    const QToolButton *button = segmentButton(segment);
    // QWidget counts disabled ancestors too, so a segment that was set enabled still answers false
    // while the whole control is disabled, as validateVisibleItems may do.
    return button && button->isEnabled();
}

// ---- JXFolivoToolbarItem -------------------------------------------------------------------------

JXFolivoToolbarItem::JXFolivoToolbarItem(const QString &identifier, QWidget *control, JXFolivoToolbar *toolbar)
    : QWidgetAction(toolbar), m_identifier(identifier), m_control(control), m_toolbar(toolbar)
{
    setObjectName(identifier);
    setText(JXFolivoToolbar::label(identifier));
    setIconText(JXFolivoToolbar::label(identifier));
    setToolTip(JXFolivoToolbar::toolTip(identifier));
    // An item with a control gets its picture from that control, and imageNamed has no entry for
    // the control identifiers anyway.
    if (!control)
        setIcon(JXFolivoToolbar::imageNamed(identifier));
    if (control)
        control->hide();
}

QWidget *JXFolivoToolbarItem::createWidget(QWidget *parent)
{
    // Returning null makes QWidgetAction fall back to its default widget, which is how the spacers
    // get theirs from setItemIdentifiers. With no default widget either, QToolBar makes an
    // ordinary tool button from the icon and text.
    if (!m_control)
        return nullptr;
    // The control above its label, as the image items show theirs. A widget has one parent: the
    // control moves into the toolbar that shows this item.
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(1);
    m_control->setParent(box);
    layout->addWidget(m_control, 0, Qt::AlignHCenter);
    auto *label = new QLabel(iconText(), box);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    // setParent hides a widget, and the constructor hid it as well, so it has to be shown
    // explicitly once it sits in the box.
    m_control->show();
    return box;
}

void JXFolivoToolbarItem::deleteWidget(QWidget *widget)
{
    // The control is the toolbar's to keep or drop, never the item's.
    if (m_control && m_control->parentWidget() == widget) {
        if (m_toolbar)
            m_toolbar->controlReleased(m_control);
        else
            m_control->setParent(nullptr);
    }
    widget->deleteLater();
}

// ---- JXFolivoToolbar: the identifiers -------------------------------------------------------------

QString JXFolivoToolbar::toolbarIdentifier() { return QStringLiteral("Folivo5DocToolbar"); }
// The full key is "NSToolbar Configuration Folivo5DocToolbar"; the dictionary under it holds the
// list at itemIdentifiersKey.
QString JXFolivoToolbar::configurationKey() { return QStringLiteral("NSToolbar Configuration ") + toolbarIdentifier(); }
QString JXFolivoToolbar::itemIdentifiersKey() { return QStringLiteral("TB Item Identifiers"); }
QString JXFolivoToolbar::separatorIdentifier() { return QStringLiteral("NSToolbarSeparatorItem"); }
QString JXFolivoToolbar::spaceIdentifier() { return QStringLiteral("NSToolbarSpaceItem"); }
QString JXFolivoToolbar::flexibleSpaceIdentifier() { return QStringLiteral("NSToolbarFlexibleSpaceItem"); }
QString JXFolivoToolbar::customizeIdentifier() { return QStringLiteral("NSToolbarCustomizeToolbarItem"); }

bool JXFolivoToolbar::isSpacer(const QString &identifier)
{
    // Spacers are the items that may appear several times on the bar. They are also made anew on
    // each rebuild, trigger nothing when clicked and are skipped by validation.
    return identifier == separatorIdentifier() || identifier == spaceIdentifier() || identifier == flexibleSpaceIdentifier();
}

QStringList JXFolivoToolbar::defaultItemIdentifiers()
{
    return {QStringLiteral("toolbarDrawer"),
            QStringLiteral("toolbarPageUpDown"),
            QStringLiteral("toolbarZoom"),
            QStringLiteral("toolbarPageDocView"),
            separatorIdentifier(),
            QStringLiteral("toolbarTools"),
            QStringLiteral("toolbarInfo"),
            QStringLiteral("toolbarLibrary"),
            QStringLiteral("toolbarCorrectText"),
            QStringLiteral("toolbarHighlight"),
            QStringLiteral("toolbarInsertImage")};
}

QStringList JXFolivoToolbar::allowedItemIdentifiers()
{
    // This list is the filter for stored and requested identifiers: a name missing here is dropped
    // by itemIdentifiersFrom, even if itemForIdentifier could build an item for it.
    return {QStringLiteral("toolbarDrawer"),
            QStringLiteral("toolbarPageUpDown"),
            QStringLiteral("toolbarZoom"),
            QStringLiteral("toolbarPageDocView"),
            QStringLiteral("toolbarTools"),
            QStringLiteral("toolbarInfo"),
            QStringLiteral("toolbarCorrectText"),
            QStringLiteral("toolbarHighlight"),
            QStringLiteral("toolbarInsertImage"),
            QStringLiteral("toolbarCrop"),
            QStringLiteral("toolbarAdjust"),
            QStringLiteral("toolbarRotateLeft"),
            QStringLiteral("toolbarRotateRight"),
            QStringLiteral("toolbarNavigation"),
            QStringLiteral("toolbarPrint"),
            QStringLiteral("toolbarLibrary"),
            separatorIdentifier(),
            customizeIdentifier(),
            flexibleSpaceIdentifier(),
            spaceIdentifier()};
}

std::optional<JXFolivoToolbar::Control> JXFolivoToolbar::controlFor(const QString &identifier)
{
    for (int control = 0; control < ControlCount; ++control)
        if (identifier == QLatin1String(kControlIdentifiers[control]))
            return Control(control);
    // No value means the identifier stands for a plain button, a spacer or an unknown name, which
    // itemForIdentifier then tells apart.
    return std::nullopt;
}

QString JXFolivoToolbar::identifierFor(Control control) { return QString::fromLatin1(kControlIdentifiers[control]); }

QString JXFolivoToolbar::label(const QString &identifier)
{
    // The identifier goes into the key unchanged: "toolbarZoom" is looked up as
    // "FolivotoolbarZoom", and its tool tip as "FolivotoolbarZoomToolTip".
    return KVLocalizedString(QStringLiteral("Folivo%1").arg(identifier));
}

QString JXFolivoToolbar::toolTip(const QString &identifier)
{
    return KVLocalizedString(QStringLiteral("Folivo%1ToolTip").arg(identifier));
}

QIcon JXFolivoToolbar::imageNamed(const QString &identifier)
{
    // The table is drawn once, on the first call, and then shared by all toolbars. A table at
    // namespace level would be built before the application object exists, which QPixmap needs.
    static const std::map<QString, QIcon> images = [] {
        std::map<QString, QIcon> table;
        table[QStringLiteral("toolbarDrawer")] = drawnIcon([](QPainter &p) {
            p.drawRect(QRectF(3.5, 5.5, 17, 13));
            p.drawLine(QPointF(14.5, 5.5), QPointF(14.5, 18.5));
        });
        table[QStringLiteral("toolbarInfo")] = drawnIcon([](QPainter &p) {
            p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
            p.drawLine(QPointF(12, 11), QPointF(12, 17));
            p.drawPoint(QPointF(12, 7.5));
        });
        table[QStringLiteral("toolbarCrop")] = drawnIcon([](QPainter &p) {
            p.drawPolyline(QPolygonF{{7, 3}, {7, 17}, {21, 17}});
            p.drawPolyline(QPolygonF{{3, 7}, {17, 7}, {17, 21}});
        });
        table[QStringLiteral("toolbarAdjust")] = drawnIcon([](QPainter &p) {
            // The three lines lie at y = 6, 12 and 18, with their knobs at x = 8, 12 and 16.
            for (int i = 0; i < 3; ++i) {
                const double y = 6 + 6 * i;
                p.drawLine(QPointF(4, y), QPointF(20, y));
                p.drawEllipse(QPointF(8 + 4 * i, y), 2, 2);
            }
        });
        table[QStringLiteral("toolbarInsertImage")] = pageIcon([](QPainter &p) {
            p.drawPolyline(QPolygonF{{7, 17}, {11, 12}, {14, 15}, {16, 13}, {18, 17}});
            p.drawEllipse(QPointF(14, 8), 1.5, 1.5);
        });
        table[QStringLiteral("toolbarRotateLeft")] = drawnIcon([](QPainter &p) {
            p.drawArc(QRectF(5, 5, 14, 14), 90 * 16, -270 * 16);
            p.drawPolyline(QPolygonF{{9, 2}, {12, 5}, {9, 8}});
        });
        table[QStringLiteral("toolbarRotateRight")] = drawnIcon([](QPainter &p) {
            p.drawArc(QRectF(5, 5, 14, 14), 90 * 16, 270 * 16);
            p.drawPolyline(QPolygonF{{15, 2}, {12, 5}, {15, 8}});
        });
        table[QStringLiteral("toolbarPrint")] = drawnIcon([](QPainter &p) {
            p.drawRect(QRectF(4.5, 9.5, 15, 7));
            p.drawRect(QRectF(7.5, 4.5, 9, 5));
            p.drawRect(QRectF(7.5, 14.5, 9, 6));
        });
        table[QStringLiteral("toolbarLibrary")] = drawnIcon([](QPainter &p) {
            p.drawRect(QRectF(4.5, 4.5, 4, 15));
            p.drawRect(QRectF(9.5, 4.5, 4, 15));
            p.drawLine(QPointF(15, 6), QPointF(19.5, 19));
        });
        table[customizeIdentifier()] = drawnIcon([](QPainter &p) {
            p.drawLine(QPointF(5, 19), QPointF(17, 7));
            p.drawEllipse(QPointF(18, 6), 3, 3);
            p.drawLine(QPointF(5, 5), QPointF(10, 10));
            p.drawLine(QPointF(14, 14), QPointF(19, 19));
        });
        table[QStringLiteral("toolbarCorrectText")] = pageIcon([](QPainter &p) {
            p.drawLine(QPointF(8, 8), QPointF(16, 8));
            p.drawLine(QPointF(8, 12), QPointF(13, 12));
            p.drawLine(QPointF(12, 18), QPointF(21, 9));
        });
        return table;
    }();
    // Spacers and control identifiers have no entry and get a null icon, so callers need not check
    // the name first.
    const auto found = images.find(identifier);
    return found == images.end() ? QIcon() : found->second;
}

QStringList JXFolivoToolbar::itemIdentifiersFrom(const QVariant &stored)
{
    // Only a value that is no list at all brings the defaults back. An empty list is a valid
    // choice and gives an empty bar.
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList)
        return defaultItemIdentifiers();
    const QStringList allowed = allowedItemIdentifiers();
    QStringList identifiers;
    for (const QVariant &entry : stored.toList()) {
        if (entry.typeId() != QMetaType::QString)
            continue;
        const QString identifier = entry.toString();
        // The first of several equal entries wins, except that spacers may repeat. Two
        // "toolbarZoom" entries followed by two separators come out as one zoom item and two
        // separators.
        if (!allowed.contains(identifier) || (!isSpacer(identifier) && identifiers.contains(identifier)))
            continue;
        identifiers << identifier;
    }
    return identifiers;
}

QStringList JXFolivoToolbar::storedItemIdentifiers(const KVDefaults &defaults)
{
    if (!defaults.contains(configurationKey()))
        return defaultItemIdentifiers();
    // A dictionary without the identifier entry yields an invalid QVariant here, which
    // itemIdentifiersFrom answers with the defaults, just as if the whole key were absent.
    return itemIdentifiersFrom(defaults.dictionaryForKey(configurationKey()).value(itemIdentifiersKey()));
}

void JXFolivoToolbar::storeItemIdentifiers(KVDefaults &defaults, const QStringList &identifiers)
{
    // The existing dictionary is read first and only one entry replaced, so whatever else is kept
    // under the key survives the write.
    QVariantMap configuration = defaults.dictionaryForKey(configurationKey());
    configuration.insert(itemIdentifiersKey(), QVariant(identifiers).toList());
    defaults.setObject(configurationKey(), configuration);
}

JXFunctionButtonView *JXFolivoToolbar::makeSegmentedView(Control control, QWidget *parent)
{
    QIcon first, second;
    QString firstTip, secondTip;
    // Segment 0 is the left button and segment 1 the right one, so 0 means zoom out, previous page
    // or back. The performer receives these numbers, so swapping the pictures alone would reverse
    // what the buttons appear to do.
    switch (control) {
    case Zoom:
        first = magnifierIcon(false), second = magnifierIcon(true);
        firstTip = QStringLiteral("Zoom Out"), secondTip = QStringLiteral("Zoom In");
        break;
    case UpDown:
        first = arrowIcon(true), second = arrowIcon(false);
        firstTip = QStringLiteral("Previous Page"), secondTip = QStringLiteral("Next Page");
        break;
    case Navigation:
        first = chevronIcon(true), second = chevronIcon(false);
        firstTip = QStringLiteral("Back"), secondTip = QStringLiteral("Forward");
        break;
    default: return nullptr;
    }
    auto *view = new JXFunctionButtonView(parent);
    // The view's own matrix is hidden and the segments are placed over it as a child. No layout
    // joins the two, so both are given the segments' size hint by hand.
    view->matrix()->hide();
    auto *segments = new JXSegmentedControl(first, firstTip, second, secondTip, view);
    view->setFixedSize(segments->sizeHint());
    segments->resize(segments->sizeHint());
    return view;
}

JXSegmentedControl *JXFolivoToolbar::segmentsOf(QWidget *view)
{
    if (!view)
        return nullptr;
    const QObjectList &children = view->children();
    // Only direct children are searched, the latest first. Null means the view is not a segmented
    // one, and connectControl relies on that to choose how it connects.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (auto *segments = qobject_cast<JXSegmentedControl *>(*it))
            return segments;
    return nullptr;
}

// ---- JXFolivoToolbar: the toolbar -------------------------------------------------------------------

JXFolivoToolbar::JXFolivoToolbar(KVDefaults &defaults, QWidget *parent) : QToolBar(parent), m_defaults(defaults)
{
    setObjectName(toolbarIdentifier());
    setWindowTitle(QStringLiteral("Toolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setSizeMode(2);
    // Only changes to this toolbar's own key lead to a rebuild, and none do while m_applying is
    // set. The lambda captures this, so the destructor drops the observation before anything else.
    m_defaultsObservation = KVNotificationCenter::defaultCenter().observe(
        KVDefaultsDidChangeNotification, &m_defaults, [this](const KVNotification &notification) {
            if (notification.userInfo.value(QStringLiteral("key")).toString() == configurationKey() && !m_applying)
                reloadConfiguration();
        });
}

JXFolivoToolbar::~JXFolivoToolbar()
{
    // The observations end first, so that no defaults change or view post can reach the toolbar
    // while its items are being taken away.
    m_defaultsObservation.reset();
    m_registrations.clear();
    // The items go first, so no control is asked to leave a toolbar half destroyed.
    for (QAction *item : std::as_const(m_items))
        removeAction(item);
    // Taking the items off has already handed their controls back to the toolbar through
    // controlReleased. Deleting the items therefore leaves the controls alone, and they go with
    // the toolbar as its children.
    qDeleteAll(m_items);
    m_items.clear();
}

void JXFolivoToolbar::setWindow(QWidget *window)
{
    // Kept as well as passed on, because a choice view adopted later without a window of its own
    // gets this one in registerControl.
    m_window = window;
    if (auto *choice = qobject_cast<JXViewChoiceView *>(functionView()))
        choice->setWindow(window);
}

void JXFolivoToolbar::setSizeMode(int)
{
    // The controls are laid out for 24-px pictures: larger ones would not fit beside them.
    setIconSize(QSize(kIconSide, kIconSide));
}

// The casts give null both for an empty slot and for a widget of another class, so callers must
// check the result.
JXFunctionButtonView *JXFolivoToolbar::toolsView() const { return qobject_cast<JXFunctionButtonView *>(control(Tools)); }
JXFunctionButtonView *JXFolivoToolbar::zoomView() const { return qobject_cast<JXFunctionButtonView *>(control(Zoom)); }
JXFunctionButtonView *JXFolivoToolbar::upDownView() const { return qobject_cast<JXFunctionButtonView *>(control(UpDown)); }
JXFunctionButtonView *JXFolivoToolbar::navigationView() const
{
    return qobject_cast<JXFunctionButtonView *>(control(Navigation));
}

void JXFolivoToolbar::setInitialControl(Control control, QWidget *view)
{
    // Out of sight until an item shows it.
    if (view)
        view->hide();
    adoptControl(control, view);
    // Marks the widget as free, so that the first item made for this control shows the widget
    // itself and not a copy.
    m_used[size_t(control)] = false;
}

void JXFolivoToolbar::adoptControl(Control control, QWidget *view)
{
    QPointer<QWidget> &slot = m_controls[size_t(control)];
    // Adopting the widget already in the slot does nothing, not even a signal. This is the usual
    // case when a rebuild adds an item it has kept.
    if (slot == view)
        return;
    QWidget *old = slot;
    slot = view;
    if (view) {
        // Only a widget without a parent is taken in. One already shown sits in its item's box,
        // and moving it would pull it off the bar.
        if (!view->parent())
            view->setParent(this);
        view->setObjectName(identifierFor(control));
        connectControl(control, view);
        registerControl(control, view);
    }
    // The control it replaces is no item's any more once its item is gone.
    if (old) {
        // The search goes through m_items, so setItemIdentifiers must store the new list before it
        // adds items. A replaced widget that an item still shows stays alive until itemRemoved
        // deals with it.
        const bool shown = std::any_of(m_items.begin(), m_items.end(), [old](QAction *item) {
            auto *own = qobject_cast<JXFolivoToolbarItem *>(item);
            return own && own->control() == old;
        });
        if (!shown) {
            unregisterControl(old);
            old->deleteLater();
        }
    }
    // Sent after the slot is filled, so a listener asking for the control gets the new one, or
    // null if the slot was cleared.
    emit controlChanged(control);
}

void JXFolivoToolbar::connectControl(Control control, QWidget *view)
{
    // Both itemForIdentifier and adoptControl come through here for the same widget. Without the
    // mark its segments would be connected twice and one click would be performed twice.
    if (view->property("jxToolbarConnected").toBool())
        return;
    view->setProperty("jxToolbarConnected", true);
    const QString identifier = identifierFor(control);
    // Segments are looked for first because a segmented view is itself a JXFunctionButtonView and
    // would otherwise be treated as a strip. Segments pass on 0 or 1, a strip passes -1.
    if (JXSegmentedControl *segments = segmentsOf(view)) {
        connect(segments, &JXSegmentedControl::segmentClicked, this,
                [this, identifier](int segment) { perform(identifier, segment); });
    } else if (auto *strip = qobject_cast<JXFunctionButtonView *>(view)) {
        strip->setAction([this, identifier] { perform(identifier, -1); });
    }
}

void JXFolivoToolbar::registerControl(Control control, QWidget *view)
{
    if (control == Tools) {
        if (auto *strip = qobject_cast<JXFunctionButtonView *>(view))
            strip->setToolbar(this);
    } else if (control == Function) {
        auto *choice = qobject_cast<JXViewChoiceView *>(view);
        // A view is registered once at most; a second observation would deliver each post to it
        // twice.
        if (!choice || m_registrations.count(view))
            return;
        if (!choice->localWindow())
            choice->setWindow(m_window);
        // The callback holds a guarded pointer because the view can be deleted while its
        // registration still exists; a post arriving then does nothing.
        QPointer<JXViewChoiceView> guarded(choice);
        m_registrations[view] = KVNotificationCenter::defaultCenter().observe(
            QStringLiteral("toolbarPageDocView"), this, [guarded](const KVNotification &notification) {
                if (guarded)
                    guarded->viewStateChangeNotification(notification.userInfo);
            });
    }
}

void JXFolivoToolbar::unregisterControl(QWidget *view)
{
    if (auto *strip = qobject_cast<JXFunctionButtonView *>(view))
        strip->setToolbar(nullptr);
    m_registrations.erase(view);
}

QWidget *JXFolivoToolbar::cloneControl(Control control)
{
    QWidget *original = m_controls[size_t(control)];
    // A cloner set for this control takes precedence over the built-in copies. The original may be
    // null by now, and is passed on as it is.
    if (const Cloner &cloner = m_cloners[size_t(control)])
        return cloner(original, this);
    if (control == Tools) {
        auto *strip = JXFunctionButtonView::makeToolsStrip(this);
        strip->setAllowsLocking(true, 2);
        strip->awake();
        // The copy shows what the original shows: the active group and each group's tool.
        if (auto *from = qobject_cast<JXFunctionButtonView *>(original)) {
            for (int i = 0; i < from->cellCount(); ++i) {
                const int group = from->cellAt(i)->tag();
                strip->choose(group, from->selectedItemTag(group));
            }
            // The active group is chosen last, because the loop has just gone through choose for
            // each group in turn and the copy should end on the one the original has active.
            strip->choose(from->currentFunction(), from->selectedItemTag(from->currentFunction()));
        }
        return strip;
    }
    // The page view choice and the highlight control have no built-in copy: without a cloner this
    // gives null, and itemForIdentifier then makes no item.
    return makeSegmentedView(control, this);
}

JXFolivoToolbarItem *JXFolivoToolbar::itemForIdentifier(const QString &identifier)
{
    const std::optional<Control> control = controlFor(identifier);
    if (!control) {
        if (isSpacer(identifier) || allowedItemIdentifiers().contains(identifier) || identifier == u"toolbarColor") {
            auto *item = new JXFolivoToolbarItem(identifier, nullptr, this);
            if (identifier == customizeIdentifier())
                connect(item, &QAction::triggered, this, &JXFolivoToolbar::runCustomizationPalette);
            else if (!isSpacer(identifier))
                connect(item, &QAction::triggered, this, [this, identifier] { perform(identifier, -1); });
            return item;
        }
        return nullptr;
    }
    QWidget *view = nullptr;
    // The use mark is not cleared when an item leaves the bar. Zoom taken off and later put back
    // thus gets a copy; itemAdded adopts it, and the hidden widget kept in the slot until then is
    // deleted.
    if (!m_used[size_t(*control)])
        view = m_controls[size_t(*control)];
    if (!view)
        view = cloneControl(*control);
    // A palette item counts as a use too: whatever comes later gets a copy.
    m_used[size_t(*control)] = true;
    if (!view)
        return nullptr;
    // Connected here already, before any adoption, so that an item that never reaches this bar,
    // such as one in a palette, has a working control too.
    connectControl(*control, view);
    return new JXFolivoToolbarItem(identifier, view, this);
}

QStringList JXFolivoToolbar::itemIdentifiers() const
{
    QStringList identifiers;
    for (QAction *item : m_items)
        if (auto *own = qobject_cast<JXFolivoToolbarItem *>(item))
            identifiers << own->identifier();
    return identifiers;
}

void JXFolivoToolbar::setItemIdentifiers(const QStringList &wanted)
{
    // Requested lists pass through the same filter as stored ones, so unknown names and repeated
    // items never reach the matching below.
    const QStringList identifiers = itemIdentifiersFrom(QVariant(wanted).toList());
    QList<QAction *> old = m_items;
    QList<QAction *> next;
    for (const QString &identifier : identifiers) {
        JXFolivoToolbarItem *item = nullptr;
        // A reused item leaves the old list, so what remains there is what has to go. Going from
        // zoom and tools to tools and print keeps the tools item, makes one for print and leaves
        // zoom in the old list. Spacers are not matched at all.
        if (!isSpacer(identifier)) {
            for (QAction *candidate : old)
                if (auto *own = qobject_cast<JXFolivoToolbarItem *>(candidate); own && own->identifier() == identifier) {
                    item = own;
                    old.removeOne(candidate);
                    break;
                }
        }
        if (!item)
            item = itemForIdentifier(identifier);
        if (item)
            next << item;
    }
    // Everything comes off the bar, then goes back in the new order; a control moved keeps its
    // item (deleteWidget hands it back here meanwhile).
    m_items = next;
    for (QAction *item : actions())
        removeAction(item);
    // This runs after the bar has been emptied, when the controls are back with the toolbar.
    // itemRemoved asks the item for its control, so it has to come before the item's deletion.
    for (QAction *item : old) {
        if (auto *own = qobject_cast<JXFolivoToolbarItem *>(item))
            itemRemoved(own);
        item->deleteLater();
    }
    for (QAction *item : std::as_const(m_items)) {
        auto *own = static_cast<JXFolivoToolbarItem *>(item);
        // The default widget has to be set before addAction, which is when the toolbar asks the
        // item for its widget. The item owns it from then on, so the widget goes when the spacer
        // item is deleted.
        if (own->identifier() == flexibleSpaceIdentifier()) {
            auto *stretch = new QWidget(this);
            stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            own->setDefaultWidget(stretch);
        } else if (own->identifier() == separatorIdentifier()) {
            // A widget item is never drawn as a separator: the line is drawn here.
            auto *line = new QFrame(this);
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Sunken);
            own->setDefaultWidget(line);
        } else if (own->identifier() == spaceIdentifier()) {
            auto *gap = new QWidget(this);
            gap->setFixedWidth(kIconSide);
            own->setDefaultWidget(gap);
        }
        addAction(own);
        // Called after addAction, when the control already has the item's box as its parent, so
        // adoptControl leaves it in place.
        itemAdded(own);
    }
}

void JXFolivoToolbar::itemAdded(JXFolivoToolbarItem *item)
{
    const std::optional<Control> control = controlFor(item->identifier());
    if (!control || !item->control())
        return;
    // The control of the item last added is the toolbar's (a copy dragged in replaces it).
    adoptControl(*control, item->control());
    item->control()->show();
}

void JXFolivoToolbar::itemRemoved(JXFolivoToolbarItem *item)
{
    QWidget *view = item->control();
    if (!view)
        return;
    const std::optional<Control> control = controlFor(item->identifier());
    // Only the widget in the slot is kept. A copy that another item has since replaced there falls
    // through and is deleted below.
    if (control && m_controls[size_t(*control)] == view) {
        // Still the toolbar's control: kept, hidden and following the view's posts, so that the
        // menu commands reaching the view through it go on working.
        view->hide();
        view->setParent(this);
        return;
    }
    // The registration and the strip's link to the toolbar are undone before the copy goes, as the
    // deletion itself only happens later in the event loop.
    unregisterControl(view);
    view->deleteLater();
}

void JXFolivoToolbar::controlReleased(QWidget *control)
{
    // Kept until the item that showed it decides (itemRemoved) or shows it again.
    control->hide();
    control->setParent(this);
}

void JXFolivoToolbar::runCustomizationPalette()
{
    auto *dialog = new JXFolivoToolbarCustomizeDialog(this, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void JXFolivoToolbar::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Customize Toolbar…"), this, &JXFolivoToolbar::runCustomizationPalette);
    // exec returns only once the menu has closed, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

// This also covers a removed key: storedItemIdentifiers then answers with the defaults, and the
// bar goes back to them.
void JXFolivoToolbar::reloadConfiguration() { setItemIdentifiers(storedItemIdentifiers(m_defaults)); }

void JXFolivoToolbar::perform(const QString &identifier, int segment)
{
    // Without a performer, clicks have no effect. The segment is -1 for whatever is not a
    // segmented control.
    if (m_performer)
        m_performer(identifier.toLatin1(), segment);
}

void JXFolivoToolbar::validateVisibleItems()
{
    // Counted even when no validator is set, so the number tells how often validation was asked
    // for, not how often it changed something.
    ++m_validationCount;
    if (!m_validator)
        return;
    for (QAction *item : std::as_const(m_items)) {
        auto *own = qobject_cast<JXFolivoToolbarItem *>(item);
        if (!own || isSpacer(own->identifier()))
            continue;
        // No answer from the validator leaves the item as it is, which differs from an answer of
        // false.
        if (const std::optional<bool> enabled = m_validator(own->identifier(), own->control())) {
            own->setEnabled(*enabled);
            // Enabling the control as a whole does not bring back a segment disabled through
            // setSegmentEnabled, because Qt keeps a child's own disabled state.
            if (own->control())
                own->control()->setEnabled(*enabled);
        }
    }
}
