#pragma once
// A form whose field tree poppler takes many minutes to read, in a few dozen kilobytes and
// little memory: each level's two Kids are one field of the next level (2^depth fields, no
// cycle), and every field's Parent is the head of a long chain of dictionaries without /FT,
// which poppler walks for each inheritable key of each field. The walk happens wherever poppler
// first reads the form: the first drawing of any page, or a question about the form.
#include "PdfBuilder.h"

#include <QByteArray>

// Adds the form to `b` as objects from `firstNumber` on and points the catalogue (object 1,
// as PdfBuilder::withPages makes it) at it. `depth` 16 keeps poppler busy for many minutes.
inline void addEndlessForm(PdfBuilder &b, int firstNumber = 1000, int depth = 16, int chain = 1000)
{
    const int chainHead = firstNumber + depth;
    const auto ref = [](int number) { return QByteArray::number(number) + " 0 R"; };
    for (int level = 0; level < depth; ++level) {
        const QByteArray kids = level + 1 < depth
                                    ? "/Kids [" + ref(firstNumber + level + 1) + ' ' + ref(firstNumber + level + 1) + "] "
                                    : QByteArray();
        b.add(firstNumber + level, "<< /T (f) " + kids + "/Parent " + ref(chainHead) + " >>");
    }
    for (int link = 0; link < chain; ++link)
        b.add(chainHead + link, link + 1 < chain ? "<< /Parent " + ref(chainHead + link + 1) + " >>" : QByteArray("<< >>"));
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + ref(firstNumber) + "] >> >>");
}
