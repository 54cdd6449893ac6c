#pragma once
// An outline as its titles, children in brackets ("A(A1,A2),B"): the tree a test expects in one line.
#include "KVPDFOutline.h"

#include <QString>
#include <QStringList>

inline QString outlineShape(const KVPDFOutline &item)
{
    QStringList parts;
    for (const auto &child : item.children())
        parts << child->title() + (child->hasChildren() ? u'(' + outlineShape(*child) + u')' : QString());
    return parts.join(u',');
}
