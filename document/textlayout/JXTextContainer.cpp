/*
 * Answers each line proposal with a fragment whose width the client supplies for that y and
 * height, and derives from the finished fragments which glyphs fit the format height. Accepted
 * answers go into a six-entry ring, which is consulted when proposals keep returning to one y.
 * Finding the end reads the layout manager's fragments, so the ring is saved and restored around
 * it. The drawn range is cached until the layout is invalidated or an outermost proposal marks it
 * stale.
 */
#include "JXTextContainer.h"

#include "JXLayoutManager.h"

#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <set>

JXTextContainer::JXTextContainer() { resetHistory(); }

void JXTextContainer::resetHistory()
{
    // Six different y values keep repeatingHistory false until real answers have replaced the
    // placeholders.
    for (int k = 0; k < 6; ++k)
        m_history[size_t(k)] = {float(k), float(k), float(k)};
    m_historyIndex = 0;
}

void JXTextContainer::layoutInvalidated()
{
    m_drawnRangeValid = false;
    resetHistory();
}

QRectF JXTextContainer::platformRect(const QRectF &proposed) const
{
    // An empty rectangle here means no room; written as a negated test, it also rejects a NaN
    // height.
    if (!(proposed.height() > 0) || proposed.y() + proposed.height() > m_size.height())
        return QRectF();
    const double x = std::max(0.0, proposed.x());
    const double right =
        m_size.width() > 0 ? std::min(proposed.x() + proposed.width(), m_size.width()) : proposed.x() + proposed.width();
    return QRectF(x, proposed.y(), std::max(0.0, right - x), proposed.height());
}

QRectF JXTextContainer::lineFragmentRectForProposedRect(const QRectF &proposed)
{
    // Counts nested calls: from the third level on, the history is bypassed, and only the
    // outermost call may mark the drawn range stale. Both exits must decrement it.
    ++m_guard;
    const bool hasText = m_layoutManager && m_layoutManager->document();
    const double formatHeight = m_client ? m_client->formatHeight() : 0.0;
    // The large allowance lets lines below the format height still be laid out; findEnd cuts them
    // from the drawn range later.
    const float limit = float(formatHeight + 10000000.0);
    QRectF proposal = proposed;
    bool degenerate = false;
    if (m_guard <= 2 && hasText && m_client && limit < 1.0f) {
        proposal.setWidth(0);
        degenerate = true;
    }

    if (m_guard <= 2 && hasText && m_client && !degenerate) {
        double y = proposal.y();
        double h = proposal.height();
        const bool pastEnd = y + h > limit;
        if (pastEnd)
            m_client->storedLineWidthForLineAtY(y, &h);
        float width = m_client->lineWidthForLineAtY(float(y), float(h)) - float(proposal.x());
        // Zero height makes platformRect answer empty, which ends the layout and keeps this line
        // out of the history.
        if (pastEnd)
            h = 0;
        const QRectF answer = platformRect(QRectF(proposal.x(), y, width, h));
        if (answer.height() != 0) {
            m_history[size_t(m_historyIndex)] = {float(answer.y()), float(answer.height()), width};
            m_historyIndex = (m_historyIndex + 1) % 6;
        }
        const auto widthAt = [this](int slot) { return m_history[size_t(slot % 6)].width; };
        if ((repeatingHistory(m_historyIndex) || repeatingHistory((m_historyIndex + 1) % 6))
            && !(widthAt(m_historyIndex) == widthAt(m_historyIndex + 2)
                 && widthAt(m_historyIndex) == widthAt(m_historyIndex + 4))) {
            // The line swings between two layouts: settle on the narrower one, which fits both.
            float smallest = width;
            // Starts from the current width and skips non-positive entries: with width 120 and
            // slots holding 100, 0 and 140, it settles on 100.
            for (int slot : {0, 2, 4}) {
                const float candidate = m_history[size_t(slot)].width;
                if (candidate > 0 && (!(smallest > 0) || candidate < smallest))
                    smallest = candidate;
            }
            width = smallest;
        }
        if (width < 0.5f)
            width = float(m_size.width());
        QRectF result(answer.x(), answer.y(), width, answer.height());
        // Comes after the width fallback, so a refused line stays empty instead of gaining the
        // container's width.
        if (answer.height() < 0.5)
            result = QRectF();
        if (m_guard == 1 && m_doEnd)
            m_drawnRangeValid = false;
        --m_guard;
        return result;
    }

    if (m_guard == 1 && m_doEnd)
        m_drawnRangeValid = false;
    --m_guard;
    const QRectF answer = platformRect(proposal);
    if (!m_client)
        return answer;
    double h = answer.height();
    m_client->storedLineWidthForLineAtY(answer.y(), &h);
    const float width = m_client->lineWidthForLineAtY(float(answer.y()), float(h)) - float(answer.x());
    return QRectF(answer.x(), answer.y(), width, h);
}

bool JXTextContainer::repeatingHistory(int slot) const
{
    // The double modulo maps negative slots into the ring as well: -1 becomes 5.
    const float y = m_history[size_t(((slot % 6) + 6) % 6)].y;
    std::set<float> heights;
    for (const HistoryEntry &entry : m_history) {
        if (entry.y != y)
            return false;
        heights.insert(entry.height);
    }
    return heights.size() <= 2;
}

void JXTextContainer::saveHistory()
{
    // Only the outermost save copies the ring; nested pairs just count, so each save needs its
    // restore.
    if (m_historyStackIndex < 1) {
        m_pushHistory = m_history;
        m_pushHistoryIndex = m_historyIndex;
    }
    ++m_historyStackIndex;
}

void JXTextContainer::restoreHistory()
{
    --m_historyStackIndex;
    if (m_historyStackIndex < 1) {
        m_history = m_pushHistory;
        m_historyIndex = m_pushHistoryIndex;
    }
}

int JXTextContainer::findEnd()
{
    if (!m_layoutManager)
        return 0;
    saveHistory();
    const double formatHeight = m_client ? m_client->formatHeight() : m_size.height();
    const std::vector<JXLayoutManager::LineFragment> &fragments = m_layoutManager->lineFragments();
    int end = 0;
    bool ended = false;
    for (const JXLayoutManager::LineFragment &fragment : fragments) {
        // A line must fit whole: with format height 100, one at y 90 and 14 high ends at 104, so
        // the range stops before its first glyph.
        if (fragment.rect.width() == 0 || fragment.rect.y() + fragment.rect.height() > formatHeight) {
            end = fragment.range.location;
            ended = true;
            break;
        }
        end = fragment.range.end();
    }
    if (!ended && !fragments.empty())
        end = fragments.back().range.end();
    restoreHistory();
    return end;
}

JXGlyphRange JXTextContainer::drawnRange()
{
    if (!m_drawnRangeValid) {
        m_drawnRange = {0, findEnd()};
        // Set after findEnd, since layout triggered there may clear the flag.
        m_drawnRangeValid = true;
    }
    return m_drawnRange;
}

QString JXTextContainer::description() const
{
    QString text;
    for (const HistoryEntry &entry : m_history)
        text += QString::asprintf("%.f %f %f\n", double(entry.y), double(entry.height), double(entry.width));
    return text;
}
