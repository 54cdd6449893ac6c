#pragma once
// An outline as its titles, children in brackets ("A(A1,A2),B"): the tree a test expects in one
// line; and the outline the editing tests start from.
#include "KVPDFOutline.h"
#include "support/PdfBuilder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

inline QString outlineShape(const KVPDFOutline &item)
{
    QStringList parts;
    for (const auto &child : item.children())
        parts << child->title() + (child->hasChildren() ? u'(' + outlineShape(*child) + u')' : QString());
    return parts.join(u',');
}

// A (page 1) holding A1 (page 1), A2 and A3 (page 2); B (page 5); C (no destination).
inline QByteArray outlineFixture()
{
    PdfBuilder b = PdfBuilder::withPages(6);
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R >>");
    b.add(20, "<< /Type /Outlines /First 21 0 R /Last 26 0 R /Count 3 >>");
    b.add(21, "<< /Title (A) /Parent 20 0 R /Next 25 0 R /First 22 0 R /Last 24 0 R /Count -3 /Dest [3 0 R /Fit] >>");
    b.add(22, "<< /Title (A1) /Parent 21 0 R /Next 23 0 R /Dest [3 0 R /Fit] >>");
    b.add(23, "<< /Title (A2) /Parent 21 0 R /Prev 22 0 R /Next 24 0 R /Dest [4 0 R /Fit] >>");
    b.add(24, "<< /Title (A3) /Parent 21 0 R /Prev 23 0 R /Dest [4 0 R /Fit] >>");
    b.add(25, "<< /Title (B) /Parent 20 0 R /Prev 21 0 R /Next 26 0 R /Dest [7 0 R /Fit] >>");
    b.add(26, "<< /Title (C) /Parent 20 0 R /Prev 25 0 R >>");
    return b.build();
}
