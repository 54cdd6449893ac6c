#include "JXFolivoZoomDebounce.h"

JXFolivoZoomDebounce::JXFolivoZoomDebounce(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDelayMs);
    // A coarse timer may fire up to 5 % early; the redraw must not come before the full delay.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &JXFolivoZoomDebounce::fullRedrawDue);
}

void JXFolivoZoomDebounce::zoomChanged() { m_timer.start(); }
