/*
 * Registers the event type once, in a function-local static, so the constructor and a receiver
 * comparing types see the same number.
 */
#include "JXFolivoApplicationEvent.h"

#include "JXFolivoImprint.h"

JXFolivoApplicationEvent::JXFolivoApplicationEvent(int subtype, std::shared_ptr<JXFolivoImprint> imprint)
    : QEvent(eventType()), m_subtype(subtype), m_imprint(std::move(imprint))
{
}

JXFolivoApplicationEvent::~JXFolivoApplicationEvent() = default;

QEvent::Type JXFolivoApplicationEvent::eventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}
