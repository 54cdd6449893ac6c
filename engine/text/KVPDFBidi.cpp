#include "KVPDFBidi.h"

#include <QChar>

#include <algorithm>
#include <numeric>

namespace {

enum class Kind { L, R, AL, EN, AN, ES, ET, CS, NSM, N };

Kind kindOf(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirL:
        return Kind::L;
    case QChar::DirR:
        return Kind::R;
    case QChar::DirAL:
        return Kind::AL;
    case QChar::DirEN:
        return Kind::EN;
    case QChar::DirAN:
        return Kind::AN;
    case QChar::DirES:
        return Kind::ES;
    case QChar::DirET:
        return Kind::ET;
    case QChar::DirCS:
        return Kind::CS;
    case QChar::DirNSM:
        return Kind::NSM;
    default:
        return Kind::N;
    }
}

// Each unit's class, a surrogate pair's two units taking the class of its code point.
std::vector<Kind> kindsOf(QStringView text)
{
    std::vector<Kind> kinds(size_t(text.size()), Kind::N);
    for (qsizetype k = 0; k < text.size(); ++k) {
        char32_t c = text[k].unicode();
        if (text[k].isHighSurrogate() && k + 1 < text.size() && text[k + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[k], text[k + 1]);
            kinds[size_t(k)] = kinds[size_t(k + 1)] = kindOf(c);
            ++k;
            continue;
        }
        kinds[size_t(k)] = kindOf(c);
    }
    return kinds;
}

bool isRightToLeft(Kind kind) { return kind == Kind::R || kind == Kind::AL; }

} // namespace

namespace kvpdf {

bool hasRightToLeft(QStringView text)
{
    for (qsizetype k = 0; k < text.size(); ++k) {
        // Every right-to-left script lies at U+0590 and above.
        if (text[k].unicode() < 0x0590)
            continue;
        char32_t c = text[k].unicode();
        if (text[k].isHighSurrogate() && k + 1 < text.size() && text[k + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(text[k], text[k + 1]);
        if (isRightToLeft(kindOf(c)))
            return true;
    }
    return false;
}

std::vector<qsizetype> readingOrderOfVisualLine(QStringView visual)
{
    const size_t n = size_t(visual.size());
    std::vector<qsizetype> order(n);
    std::iota(order.begin(), order.end(), 0);
    if (!hasRightToLeft(visual))
        return order;
    std::vector<Kind> kinds = kindsOf(visual);
    size_t strongLeft = 0, strongRight = 0;
    for (Kind kind : kinds) {
        strongLeft += kind == Kind::L;
        strongRight += isRightToLeft(kind);
    }
    const int base = strongRight >= strongLeft ? 1 : 0;
    const Kind baseKind = base ? Kind::R : Kind::L;

    // Marks take the class of what they mark; a number after Arabic letters is an Arabic one.
    Kind lastStrong = baseKind;
    for (size_t k = 0; k < n; ++k) {
        if (kinds[k] == Kind::NSM)
            kinds[k] = k > 0 ? kinds[k - 1] : baseKind;
        if (kinds[k] == Kind::L || kinds[k] == Kind::R || kinds[k] == Kind::AL)
            lastStrong = kinds[k];
        else if (kinds[k] == Kind::EN && lastStrong == Kind::AL)
            kinds[k] = Kind::AN;
    }
    for (Kind &kind : kinds)
        if (kind == Kind::AL)
            kind = Kind::R;
    // A separator between two digits of one kind belongs to the number ("1,000", "3.5").
    for (size_t k = 1; k + 1 < n; ++k) {
        const Kind before = kinds[k - 1], after = kinds[k + 1];
        if ((kinds[k] == Kind::ES || kinds[k] == Kind::CS) && before == Kind::EN && after == Kind::EN)
            kinds[k] = Kind::EN;
        else if (kinds[k] == Kind::CS && before == Kind::AN && after == Kind::AN)
            kinds[k] = Kind::AN;
    }
    // Currency and percent signs next to a number go with it.
    for (size_t k = 0; k < n;) {
        if (kinds[k] != Kind::ET) {
            ++k;
            continue;
        }
        size_t end = k;
        while (end < n && kinds[end] == Kind::ET)
            ++end;
        if ((k > 0 && kinds[k - 1] == Kind::EN) || (end < n && kinds[end] == Kind::EN))
            std::fill(kinds.begin() + ptrdiff_t(k), kinds.begin() + ptrdiff_t(end), Kind::EN);
        k = end;
    }
    lastStrong = baseKind;
    for (Kind &kind : kinds) {
        if (kind == Kind::ES || kind == Kind::ET || kind == Kind::CS)
            kind = Kind::N;
        if (kind == Kind::L || kind == Kind::R)
            lastStrong = kind;
        else if (kind == Kind::EN && lastStrong == Kind::L)
            kind = Kind::L;
    }
    // Neutrals between two of one direction take it (numbers count as right to left here),
    // others the line's.
    const auto direction = [](Kind kind) { return kind == Kind::L ? Kind::L : Kind::R; };
    for (size_t k = 0; k < n;) {
        if (kinds[k] != Kind::N) {
            ++k;
            continue;
        }
        size_t end = k;
        while (end < n && kinds[end] == Kind::N)
            ++end;
        const Kind before = k > 0 ? direction(kinds[k - 1]) : baseKind;
        const Kind after = end < n ? direction(kinds[end]) : baseKind;
        std::fill(kinds.begin() + ptrdiff_t(k), kinds.begin() + ptrdiff_t(end), before == after ? before : baseKind);
        k = end;
    }
    std::vector<int> levels(n);
    int highest = base;
    for (size_t k = 0; k < n; ++k) {
        const Kind kind = kinds[k];
        if (base == 0)
            levels[k] = kind == Kind::R ? 1 : kind == Kind::L ? 0 : 2;
        else
            levels[k] = kind == Kind::R ? 1 : 2;
        highest = std::max(highest, levels[k]);
    }
    // From the highest level down to the lowest odd one, each stretch at or above it turns
    // round; doing on the visual order what turns reading order into visual order undoes it.
    for (int level = highest; level >= 1; --level) {
        for (size_t k = 0; k < n;) {
            if (levels[k] < level) {
                ++k;
                continue;
            }
            size_t end = k;
            while (end < n && levels[end] >= level)
                ++end;
            std::reverse(order.begin() + ptrdiff_t(k), order.begin() + ptrdiff_t(end));
            std::reverse(levels.begin() + ptrdiff_t(k), levels.begin() + ptrdiff_t(end));
            k = end;
        }
    }
    // A surrogate pair turned round is put back in order.
    for (size_t k = 0; k + 1 < n; ++k)
        if (visual[order[k]].isLowSurrogate() && visual[order[k + 1]].isHighSurrogate() && order[k] == order[k + 1] + 1) {
            std::swap(order[k], order[k + 1]);
            ++k;
        }
    return order;
}

} // namespace kvpdf
