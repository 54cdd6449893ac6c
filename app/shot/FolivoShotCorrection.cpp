// folivo-shot's steps on a page's text and images: text selected by the mouse or by characters,
// corrected and redacted; images cropped, resampled and deskewed on their strip, and edited in
// the image sheets.
//
// Text correction steps: seltextrange=P,S:Q,E (the character selection from character S of page
// P to character E of page Q, pages 1-based, characters 0-based in the page text) and
// redact=block|erase|correct (the Tools menu's Redact by Blocking, Redact by Erasing or Correct
// Text item, validated and triggered as a click on it does; a rectangle of the rectangle-select
// tool, drawn with drag=, is redacted instead of the characters).
// Image strip steps: imagestrip=crop|resample|deskew (the Tools menu's Crop Image, Resample Image
// or Deskew and Adjust Image item, validated and triggered as a click on it does; the strip must
// then be shown), stripbutton=TITLE (the shown strip's button of that title, "&" marks ignored,
// clicked with the mouse) and stripset=NAME,V (the strip's control of that object name set as a
// user sets it: a pop-up's item of tag V, else of title V; a slider moved to V; a number field
// given V typed and Return).
// Image sheet steps (the sheets open with menu=Tools/Make Transparent… and menu=Tools/Image
// Size…; sheet=TITLE clicks their buttons): sheetclick=X,Y (a press and release in the shown
// sheet's preview, widget pixels from its top left), sheetdrag=X,Y:X,Y[,shift] (a press there,
// moves in steps and the release at the second point, Shift held throughout when asked) and
// sheetset=NAME,V (the sheet's control of that object name set as stripset= sets a strip's; a
// check box turned on by 1, off by 0).
// The text selection steps are told above stepTextSelection.
#include "FolivoShotContext.h"

#include "JXFolivoDocDisplay.h"
#include "JXFolivoTextSelection.h"
#include "JXImageOverlayStrip.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <utility>

namespace folivoshot {

namespace {
// The image strip shown over the window's document view; null when none is.
JXImageOverlayStrip *shownImageStrip(QMainWindow &window)
{
    for (JXImageOverlayStrip *strip : window.findChildren<JXImageOverlayStrip *>())
        if (strip->isActive())
            return strip;
    std::fprintf(stderr, "folivo-shot: no image strip is shown\n");
    return nullptr;
}

// The shown strip's button of that title ("&" marks ignored) clicked with the mouse.
bool clickStripButton(QMainWindow &window, const QString &title)
{
    JXImageOverlayStrip *strip = shownImageStrip(window);
    if (!strip)
        return false;
    for (QAbstractButton *button : strip->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->isEnabled() && plainTitle(button->text()) == title) {
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return true;
        }
    }
    std::fprintf(stderr, "folivo-shot: the strip has no enabled button %s\n", qPrintable(title));
    return false;
}

// The image sheet up over the window; null when none is.
QDialog *shownImageSheet()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *sheet = qobject_cast<QDialog *>(widget))
            if (sheet->isVisible() && sheet->property("folivoSheet").toBool()
                && (sheet->findChild<QWidget *>(QStringLiteral("editView"))
                    || sheet->findChild<QWidget *>(QStringLiteral("transparencyEditView"))))
                return sheet;
    std::fprintf(stderr, "folivo-shot: no image sheet is shown\n");
    return nullptr;
}

QWidget *shownSheetPreview()
{
    QDialog *sheet = shownImageSheet();
    if (!sheet)
        return nullptr;
    QWidget *view = sheet->findChild<QWidget *>(QStringLiteral("editView"));
    return view ? view : sheet->findChild<QWidget *>(QStringLiteral("transparencyEditView"));
}

void sendPreviewMouse(QWidget *view, QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys)
{
    QMouseEvent event(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, keys);
    QApplication::sendEvent(view, &event);
    QApplication::processEvents();
}

// A press and release (sheetclick=X,Y) or a drag in steps (sheetdrag=X,Y:X,Y[,shift]) in the shown
// sheet's preview, widget pixels.
bool sheetMouse(const QString &value, bool drag)
{
    const auto pointOf = [](const QString &text) -> std::optional<QPointF> {
        bool okX = false, okY = false;
        const double x = text.section(u',', 0, 0).toDouble(&okX);
        const double y = text.section(u',', 1, 1).toDouble(&okY);
        return okX && okY && text.count(u',') == 1 ? std::optional<QPointF>(QPointF(x, y)) : std::nullopt;
    };
    QWidget *view = shownSheetPreview();
    const QString points = drag ? value.section(u',', 0, 2) : value;
    const QString keys = drag ? value.section(u',', 3) : QString();
    const Qt::KeyboardModifiers held = keys == u"shift" ? Qt::ShiftModifier : Qt::NoModifier;
    const std::optional<QPointF> from = pointOf(points.section(u':', 0, 0));
    const std::optional<QPointF> to = drag ? pointOf(points.section(u':', 1)) : from;
    if (!view || !from || !to || (!keys.isEmpty() && keys != u"shift"))
        return false;
    sendPreviewMouse(view, QEvent::MouseButtonPress, *from, Qt::LeftButton, held);
    if (drag)
        for (int step = 1; step <= 8; ++step)
            sendPreviewMouse(view, QEvent::MouseMove, *from + (*to - *from) * (step / 8.0), Qt::LeftButton, held);
    sendPreviewMouse(view, QEvent::MouseButtonRelease, *to, Qt::NoButton, held);
    view->update();
    return true;
}

// sheetset=NAME,V: the shown sheet's control of that object name set as stripset= sets a strip's;
// a check box is turned on by 1 and off by 0, with a click.
bool setSheetControl(const QString &name, const QString &value)
{
    QDialog *sheet = shownImageSheet();
    return sheet && setNamedControl(sheet, name, value);
}

bool setStripControl(QMainWindow &window, const QString &name, const QString &value)
{
    return setNamedControl(shownImageStrip(window), name, value);
}
} // namespace

// The text selection steps. Page points of the current page,
// y up: dblclick=X,Y and tripleclick=X,Y (the clicks a window system sends for them: press,
// release, double click, release, and a press and release more), altdrag=X,Y:X,Y (Alt held from
// the press on: a rectangle of text), selectall (Edit > Select All, as the menu picks it),
// seltext=PATH (the view's selected text written to PATH, UTF-8) and cliptext=PATH (the
// clipboard's plain text written to PATH). Each click is timed well after the last, so steps
// never join into one double click.
bool stepTextSelection(const ShotStep &step)
{
    const QString &name = step.name;
    const QString &value = step.value;
    JXFolivoDocDisplay &display = step.display();
    static std::uint64_t clock = 1000000;
    clock += 10000;
    const auto send = [&display](QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = {}) {
        const bool up = type == QEvent::MouseButtonRelease;
        QMouseEvent event(type, at, display.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          up ? Qt::NoButton : Qt::LeftButton, modifiers);
        event.setTimestamp(clock += 30);
        QApplication::sendEvent(&display, &event);
    };
    const auto writeText = [](const QString &path, const QString &text) {
        QFile file(path);
        return !path.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
    };
    QPointF point;
    bool ok = false;
    if (name == u"dblclick" || name == u"tripleclick") {
        ok = parsePoint(value, &point);
        if (!ok)
            return false;
        const QPointF at = widgetPointForPagePoint(display, point);
        send(QEvent::MouseButtonPress, at);
        send(QEvent::MouseButtonRelease, at);
        send(QEvent::MouseButtonDblClick, at);
        send(QEvent::MouseButtonRelease, at);
        if (name == u"tripleclick") {
            send(QEvent::MouseButtonPress, at);
            send(QEvent::MouseButtonRelease, at);
        }
    } else if (name == u"altdrag") {
        QPointF to;
        ok = value.count(u':') == 1 && parsePoint(value.section(u':', 0, 0), &point) && parsePoint(value.section(u':', 1), &to);
        if (!ok)
            return false;
        const QPointF start = widgetPointForPagePoint(display, point), end = widgetPointForPagePoint(display, to);
        send(QEvent::MouseButtonPress, start, Qt::AltModifier);
        for (int i = 1; i <= 8; ++i)
            send(QEvent::MouseMove, start + (end - start) * (i / 8.0), Qt::AltModifier);
        send(QEvent::MouseButtonRelease, end, Qt::AltModifier);
    } else if (name == u"selectall") {
        ok = value.isEmpty() && pickMenuItem(step.window, QStringLiteral("Edit/Select All"));
    } else if (name == u"seltext") {
        ok = writeText(value, display.pageTextSelection().selectedText().text);
    } else if (name == u"cliptext") {
        ok = writeText(value, QGuiApplication::clipboard()->text());
    }
    return ok;
}

bool stepSelectTextRange(const ShotStep &step)
{
    JXFolivoDocDisplay &display = step.display();
    const QStringList ends = step.value.split(u':');
    const QStringList from = ends.value(0).split(u','), to = ends.value(1).split(u',');
    bool a = false, b = false, c = false, d = false;
    const JXFolivoTextSelection::CharSelection chars{from.value(0).toInt(&a) - 1, from.value(1).toInt(&b),
                                                     to.value(0).toInt(&c) - 1, to.value(1).toInt(&d)};
    const bool ok = ends.size() == 2 && a && b && c && d && chars.startPage >= 0 && chars.endPage >= 0;
    if (ok) {
        display.pageTextSelection().setCharSelection(chars);
        display.update();
    }
    return ok;
}

namespace {
// The Tools menu's item that `value` names among `items` (a value and its item's title each),
// validated and triggered as menu= does; false for a value none names.
bool pickToolsItem(QMainWindow &window, const QString &value, std::initializer_list<std::pair<QLatin1String, QLatin1String>> items)
{
    for (const auto &[name, title] : items)
        if (value == name)
            return pickMenuItem(window, QStringLiteral("Tools/") + title);
    return false;
}
} // namespace

bool stepRedact(const ShotStep &step)
{
    return pickToolsItem(step.window, step.value,
                         {{QLatin1String("block"), QLatin1String("Redact by Blocking")},
                          {QLatin1String("erase"), QLatin1String("Redact by Erasing")},
                          {QLatin1String("correct"), QLatin1String("Correct Text")}});
}

bool stepImageStrip(const ShotStep &step)
{
    return pickToolsItem(step.window, step.value,
                         {{QLatin1String("crop"), QLatin1String("Crop Image")},
                          {QLatin1String("resample"), QLatin1String("Resample Image")},
                          {QLatin1String("deskew"), QLatin1String("Deskew and Adjust Image")}})
           && shownImageStrip(step.window);
}

bool stepStripButton(const ShotStep &step) { return clickStripButton(step.window, step.value); }

bool stepStripSet(const ShotStep &step)
{
    return setStripControl(step.window, step.value.section(u',', 0, 0), step.value.section(u',', 1));
}

bool stepSheetMouse(const ShotStep &step) { return sheetMouse(step.value, step.name == u"sheetdrag"); }

bool stepSheetSet(const ShotStep &step) { return setSheetControl(step.value.section(u',', 0, 0), step.value.section(u',', 1)); }

} // namespace folivoshot
