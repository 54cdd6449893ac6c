/*
 * Makes one colour view, gives it a pointer back to its holder, and deletes it when the holder
 * goes.
 */
#include "JXColorAttributesInterface.h"

#include "JXColorAttributesView.h"

JXColorAttributesInterface::JXColorAttributesInterface() : m_view(new JXColorAttributesView)
{
    m_view->setOwner(this);
}

JXColorAttributesInterface::~JXColorAttributesInterface()
{
    // Null once a parent widget has deleted the view; deleting null does nothing.
    delete m_view.data();
}

JXColorAttributesView *JXColorAttributesInterface::colorAttributesView() const
{
    return m_view;
}
