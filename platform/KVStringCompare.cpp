#include "KVStringCompare.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int sign(qsizetype v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

} // namespace

int compareNumeric(const QString &a, const QString &b)
{
    const char16_t *pa = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *pb = reinterpret_cast<const char16_t *>(b.constData());
    const qsizetype na = a.size();
    const qsizetype nb = b.size();

    qsizetype i = 0;
    qsizetype j = 0;
    // Decides only when everything else is equal: the first pair of numbers written with
    // different run lengths.
    int leadingZeroTieBreak = 0;

    while (i < na && j < nb) {
        if (!isDigit(pa[i]) || !isDigit(pb[j])) {
            // Also covers a number against a non-digit: the digit's code unit stands for it,
            // and every digit lies on the same side of any non-digit.
            if (pa[i] != pb[j])
                return pa[i] < pb[j] ? -1 : 1;
            ++i;
            ++j;
            continue;
        }

        const qsizetype runStartA = i;
        const qsizetype runStartB = j;
        while (i < na && pa[i] == u'0')
            ++i;
        while (j < nb && pb[j] == u'0')
            ++j;
        const qsizetype significantA = i;
        const qsizetype significantB = j;
        while (i < na && isDigit(pa[i]))
            ++i;
        while (j < nb && isDigit(pb[j]))
            ++j;

        // Without leading zeros, a longer run is a larger number; equal lengths compare digit
        // by digit. No conversion to an integer, so a 40-digit run cannot overflow.
        const qsizetype lengthA = i - significantA;
        const qsizetype lengthB = j - significantB;
        if (lengthA != lengthB)
            return sign(lengthA - lengthB);
        for (qsizetype k = 0; k < lengthA; ++k) {
            if (pa[significantA + k] != pb[significantB + k])
                return pa[significantA + k] < pb[significantB + k] ? -1 : 1;
        }
        if (leadingZeroTieBreak == 0)
            leadingZeroTieBreak = sign((i - runStartA) - (j - runStartB));
    }

    if (i < na)
        return 1;
    if (j < nb)
        return -1;
    return leadingZeroTieBreak;
}

namespace {
QCollator finderCollator()
{
    // The C locale's collation compares code points and knows no numbers: names then collate
    // as the root of the Unicode collation does.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale();
    QCollator collator{locale};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setIgnorePunctuation(false);
    return collator;
}

// Width-insensitive: compatibility folding makes full-width letters and digits their ASCII
// twins before the collator sees them, so full-width numbers also compare by value.
QString widthFolded(const QString &name) { return name.normalized(QString::NormalizationForm_KC); }
} // namespace

int CompareLikeTheFinder(const QString &a, const QString &b)
{
    const int order = finderCollator().compare(widthFolded(a), widthFolded(b));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void SortLikeTheFinder(QStringList &names)
{
    const QCollator collator = finderCollator();
    std::stable_sort(names.begin(), names.end(), [&collator](const QString &a, const QString &b) {
        return collator.compare(widthFolded(a), widthFolded(b)) < 0;
    });
}
