#pragma once
// A plain holder of one colour view, which it makes and owns; the view goes with it (unless a
// parent widget it was placed in deleted it first).
#include <QPointer>

class JXColorAttributesView;

class JXColorAttributesInterface {
public:
    JXColorAttributesInterface();
    ~JXColorAttributesInterface();
    JXColorAttributesInterface(const JXColorAttributesInterface &) = delete;
    JXColorAttributesInterface &operator=(const JXColorAttributesInterface &) = delete;

    JXColorAttributesView *colorAttributesView() const;

private:
    QPointer<JXColorAttributesView> m_view;
};
