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

// The levels of one stretch's characters by their classes alone (none of them explicit): `level`
// is the stretch's own level, its parity the stretch's direction. Simplified weak rules: marks,
// a number after Arabic letters is an Arabic one, separators inside numbers, currency and
// percent signs beside numbers, a number after left-to-right letters reads with them; then the
// neutrals, then the levels.
std::vector<int> implicitLevels(std::vector<Kind> kinds, int level)
{
    const size_t n = kinds.size();
    const int base = level % 2;
    const Kind baseKind = base ? Kind::R : Kind::L;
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
    // others the stretch's.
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
    for (size_t k = 0; k < n; ++k) {
        const Kind kind = kinds[k];
        if (base == 0)
            levels[k] = level + (kind == Kind::R ? 1 : kind == Kind::L ? 0 : 2);
        else
            levels[k] = level + (kind == Kind::R ? 0 : 1);
    }
    return levels;
}

// A stretch set apart by explicit formatting characters (an embedding, an override or an
// isolate, from its opening character to the one that closes it), or the line itself.
struct Stretch {
    enum Type { Embedding, Override, Isolate } type;
    int direction; // 0 left to right, 1 right to left
    qsizetype first, last; // where its two formatting characters stand (first < last)
    bool byItsText; // a first-strong isolate: its direction is that of most of its strong characters
};

bool opens(QChar::Direction d)
{
    return d == QChar::DirLRE || d == QChar::DirRLE || d == QChar::DirLRO || d == QChar::DirRLO || d == QChar::DirLRI
           || d == QChar::DirRLI || d == QChar::DirFSI;
}
bool closes(QChar::Direction d) { return d == QChar::DirPDF || d == QChar::DirPDI; }
bool isolates(QChar::Direction d) { return d == QChar::DirLRI || d == QChar::DirRLI || d == QChar::DirFSI || d == QChar::DirPDI; }

// The explicit stretches of a visual line. In visual order a stretch inside right-to-left text
// stands turned round, its closing character first, so an opening and a closing character of
// one family pair up whichever comes first; characters left without a partner stay neutral.
std::vector<Stretch> stretchesOf(QStringView visual)
{
    std::vector<Stretch> out;
    std::vector<qsizetype> open;
    for (qsizetype k = 0; k < visual.size(); ++k) {
        const QChar::Direction d = visual[k].direction();
        if (!opens(d) && !closes(d))
            continue;
        if (!open.empty()) {
            const QChar::Direction top = visual[open.back()].direction();
            if (opens(top) != opens(d) && isolates(top) == isolates(d)) {
                const QChar::Direction opener = opens(d) ? d : top;
                const Stretch::Type type = isolates(opener)                                  ? Stretch::Isolate
                                           : opener == QChar::DirLRO || opener == QChar::DirRLO ? Stretch::Override
                                                                                                : Stretch::Embedding;
                const int direction = opener == QChar::DirRLE || opener == QChar::DirRLO || opener == QChar::DirRLI ? 1 : 0;
                out.push_back({type, direction, open.back(), k, opener == QChar::DirFSI});
                open.pop_back();
                continue;
            }
        }
        open.push_back(k);
    }
    return out;
}

// Right to left when most strong characters of [first, end) are (on a tie too), else left to right.
int majorityDirection(const std::vector<Kind> &kinds, size_t first, size_t end)
{
    size_t left = 0, right = 0;
    for (size_t k = first; k < end; ++k) {
        left += kinds[k] == Kind::L;
        right += isRightToLeft(kinds[k]);
    }
    return right >= left && right > 0 ? 1 : 0;
}

// The levels of the characters inside `stretch`, which stands at `level`; stretches inside it
// take the next level of their own direction.
void resolve(const Stretch &stretch, int level, const std::vector<Kind> &kinds, const std::vector<Stretch> &all,
             std::vector<int> &levels)
{
    // Its own characters, a stretch directly inside it standing for one character: a strong one
    // of its direction for an embedding or override, a neutral for an isolate.
    std::vector<qsizetype> positions;
    std::vector<Kind> own;
    std::vector<const Stretch *> inner;
    for (qsizetype k = stretch.first + 1; k < stretch.last;) {
        const Stretch *nested = nullptr;
        for (const Stretch &s : all)
            if (s.first == k && s.last < stretch.last && (nested == nullptr || s.last > nested->last))
                nested = &s;
        if (nested) {
            inner.push_back(nested);
            positions.push_back(-1);
            own.push_back(nested->type == Stretch::Isolate ? Kind::N : nested->direction ? Kind::R : Kind::L);
            k = nested->last + 1;
            continue;
        }
        positions.push_back(k);
        own.push_back(kinds[size_t(k)]);
        ++k;
    }
    std::vector<int> ownLevels = stretch.type == Stretch::Override ? std::vector<int>(own.size(), level) : implicitLevels(own, level);
    size_t nextInner = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] >= 0) {
            levels[size_t(positions[i])] = ownLevels[i];
            continue;
        }
        const Stretch &nested = *inner[nextInner++];
        levels[size_t(nested.first)] = levels[size_t(nested.last)] = level;
        const int direction = nested.byItsText ? majorityDirection(kinds, size_t(nested.first + 1), size_t(nested.last)) : nested.direction;
        resolve(nested, level % 2 == direction ? level + 2 : level + 1, kinds, all, levels);
    }
}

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
        const QChar::Direction d = QChar::direction(c);
        if (d == QChar::DirRLE || d == QChar::DirRLO || d == QChar::DirRLI)
            return true;
    }
    return false;
}

BidiReading readingOfVisualLine(QStringView visual)
{
    BidiReading out;
    const size_t n = size_t(visual.size());
    out.order.resize(n);
    std::iota(out.order.begin(), out.order.end(), 0);
    out.text = visual.toString();
    if (!hasRightToLeft(visual))
        return out;
    const std::vector<Kind> kinds = kindsOf(visual);
    const std::vector<Stretch> stretches = stretchesOf(visual);
    std::vector<int> levels(n, 0);
    // The line itself: what is not inside an explicit stretch, at the line's own level.
    const Stretch line{Stretch::Embedding, majorityDirection(kinds, 0, n), -1, qsizetype(n), false};
    resolve(line, line.direction, kinds, stretches, levels);
    int highest = 0;
    for (int level : levels)
        highest = std::max(highest, level);
    // From the highest level down to the lowest odd one, each stretch at or above it turns
    // round; doing on the visual order what turns reading order into visual order undoes it.
    std::vector<int> turning = levels;
    for (int level = highest; level >= 1; --level) {
        for (size_t k = 0; k < n;) {
            if (turning[k] < level) {
                ++k;
                continue;
            }
            size_t end = k;
            while (end < n && turning[end] >= level)
                ++end;
            std::reverse(out.order.begin() + ptrdiff_t(k), out.order.begin() + ptrdiff_t(end));
            std::reverse(turning.begin() + ptrdiff_t(k), turning.begin() + ptrdiff_t(end));
            k = end;
        }
    }
    // A surrogate pair turned round is put back in order.
    for (size_t k = 0; k + 1 < n; ++k)
        if (visual[out.order[k]].isLowSurrogate() && visual[out.order[k + 1]].isHighSurrogate()
            && out.order[k] == out.order[k + 1] + 1) {
            std::swap(out.order[k], out.order[k + 1]);
            ++k;
        }
    // A glyph of a paired character standing in right-to-left text shows its mirror image:
    // the ")" drawn at the start of a Hebrew phrase is the phrase's opening parenthesis.
    for (size_t k = 0; k < n; ++k) {
        const qsizetype v = out.order[k];
        const QChar c = visual[v];
        out.text[qsizetype(k)] = levels[size_t(v)] % 2 == 1 && !c.isSurrogate() ? c.mirroredChar() : c;
    }
    return out;
}

} // namespace kvpdf
