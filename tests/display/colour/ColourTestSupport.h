#pragma once
// What the colour controls' tests share: mouse events sent straight to a widget (with the button
// held during moves, as a drag has it), and a fixture that counts the panel's beeps, starts
// with no well active and closes the panel afterwards.
#include "JXColorPanel.h"

#include <QApplication>
#include <QColorDialog>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

inline void sendMouse(QWidget *widget, QEvent::Type type, QPointF local, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, widget->mapToGlobal(local), Qt::LeftButton, held, modifiers);
    QApplication::sendEvent(widget, &event);
}

// A press and a release at one point.
inline void clickAt(QWidget *widget, QPointF local, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendMouse(widget, QEvent::MouseButtonPress, local, modifiers);
    sendMouse(widget, QEvent::MouseButtonRelease, local, modifiers);
}

class ColourPanelFixture : public testing::Test {
protected:
    void SetUp() override
    {
        JXColorPanel::setBeeper([this] { ++beeps; });
        JXColorPanel::shared().deactivate(JXColorPanel::shared().activeWell());
    }
    void TearDown() override
    {
        JXColorPanel::shared().deactivate(JXColorPanel::shared().activeWell());
        JXColorPanel::shared().dialog()->hide();
        JXColorPanel::shared().setExtraReceiver({});
        JXColorPanel::setBeeper({});
    }
    // A colour picked in the panel.
    static void pick(const QColor &color) { JXColorPanel::shared().dialog()->setCurrentColor(color); }

    int beeps = 0;
};
