// The page's text preparation: the page string and its lines for search, then widths, column
// order, paragraph spacing and links for selection. The steps on the runs are in
// KVPDFPage_runs.cpp, the column order in KVPDFPage_columns.cpp and the hit tests that use what is
// prepared in KVPDFPage_hittests.cpp.
#include "KVPDFPage.h"
#include "KVPDFPage_prepare_shared.h"

#include "KVPDFBaseline.h"
#include "KVPDFBidi.h"
#include "KVPDFDocument.h"
#include "KVPDFFont.h"
#include "KVPDFLog.h"
#include "KVPDFPageString.h"
#include "KVPDFTextBlob.h"
#include "KVPDFTextWidths.h"
#include "KVSystemFont.h"

#include <QFont>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <optional>

namespace {

// ---- Fonts of the page string ------------------------------------------------------------

QFont qFontFrom(const KVSystemFont &font, double size, bool bold, bool italic)
{
    QFont out(font.familyName());
    const QString style = font.styleName();
    out.setBold(bold || style.contains(QLatin1String("Bold"), Qt::CaseInsensitive));
    out.setItalic(italic || style.contains(QLatin1String("Italic"), Qt::CaseInsensitive)
                  || style.contains(QLatin1String("Oblique"), Qt::CaseInsensitive));
    // QFont refuses sizes of 0 and below; such text keeps the default size.
    if (size > 0 && std::isfinite(size))
        out.setPointSizeF(size);
    return out;
}

// The system font a PDF font without a usable name stands for, from its descriptor's flags
// and the hints its name gives.
std::shared_ptr<KVSystemFont> fontFromFlags(const KVPDFFont &font, const QString &name, double size, QFont::StyleHint *hint,
                                            bool *bold, bool *italic)
{
    const int64_t flags = font.descriptorFlags();
    const QString lower = name.toLower();
    const bool fixedPitch = flags & 1;
    const bool serif = flags & 2;
    const bool symbolic = flags & 4;
    const bool script = flags & 8;
    *bold = (flags & 0x40000) || lower.contains(QLatin1String("bold"));
    *italic = (flags & 64) || lower.contains(QLatin1String("italic")) || lower.contains(QLatin1String("oblique"));
    *hint = serif ? QFont::Serif : symbolic ? QFont::AnyStyle : script ? QFont::Cursive : QFont::SansSerif;
    // No face of Helvetica or Times is monospaced, so the trait decides the family.
    QString family = fixedPitch ? QStringLiteral("Courier") : (serif || script) ? QStringLiteral("Times") : QStringLiteral("Helvetica");
    if (fixedPitch)
        *hint = QFont::TypeWriter;
    const bool slanted = family != QLatin1String("Times");
    QString style;
    if (*bold)
        style += QLatin1String("Bold");
    if (*italic)
        style += slanted ? QLatin1String("Oblique") : QLatin1String("Italic");
    std::shared_ptr<KVSystemFont> found = KVSystemFont::fontWithName(style.isEmpty() ? family : family + '-' + style, size);
    if (!found || !found->hasFace())
        found = KVSystemFont::fontWithName(QStringLiteral("Helvetica"), size);
    return found;
}

// Finds each run's font for the page string, remembering the last name matched on the page.
class FontMatcher {
public:
    FontMatcher(QString &lastName, std::shared_ptr<KVSystemFont> &lastMatch) : m_lastName(lastName), m_lastMatch(lastMatch) { }

    QFont fontFor(const KVPDFTextBlob &run)
    {
        const double size = std::fabs(double(float(run.TfontSize * run.textMatrix.m22() * run.CTM.m22())));
        KVPDFFont *record = run.font.get();
        const auto key = std::make_pair(static_cast<const KVPDFFont *>(record), size);
        if (auto it = m_made.find(key); it != m_made.end())
            return it->second;
        QFont font = make(record, size);
        m_made.emplace(key, font);
        return font;
    }

private:
    QFont make(KVPDFFont *record, double size)
    {
        if (!record)
            return qFontFrom(*KVSystemFont::fontWithName(QStringLiteral("Helvetica"), size), size, false, false);
        std::shared_ptr<KVSystemFont> known;
        {
            // Fonts are shared by the document's pages, which other threads may be preparing.
            std::lock_guard<std::mutex> guard(KVPDFPageLock);
            known = record->nsFont();
        }
        if (known)
            return qFontFrom(*known, size, false, false);

        QString name = record->fontName();
        if (const qsizetype plus = name.indexOf(QLatin1Char('+')); plus >= 0)
            name = name.mid(plus + 1);
        // Only a name says two records are one font: nameless ones differ by their flags.
        if (m_lastMatch && !name.isEmpty() && name == m_lastName)
            return qFontFrom(*m_lastMatch, size, false, false);

        std::shared_ptr<KVSystemFont> found;
        if (!name.isEmpty()) {
            found = KVSystemFont::fontWithName(name, size);
            if (found && !found->hasFace())
                found.reset();
        }
        QFont::StyleHint hint = QFont::AnyStyle;
        bool bold = false, italic = false;
        if (!found)
            found = fontFromFlags(*record, name, size, &hint, &bold, &italic);
        m_lastName = name;
        m_lastMatch = found;
        {
            std::lock_guard<std::mutex> guard(KVPDFPageLock);
            if (!record->nsFont())
                record->setNSFont(found);
        }
        QFont font = qFontFrom(*found, size, bold, italic);
        font.setStyleHint(hint);
        return font;
    }

    QString &m_lastName;
    std::shared_ptr<KVSystemFont> &m_lastMatch;
    std::map<std::pair<const KVPDFFont *, double>, QFont> m_made;
};

// ---- Links ---------------------------------------------------------------------------------

// Characters a sentence puts after a link rather than the link itself.
QString trimmedLink(QString text)
{
    static const QString trailing = QStringLiteral(".,;:!?'\"");
    for (;;) {
        if (text.isEmpty())
            return text;
        const QChar last = text.back();
        if (trailing.contains(last)) {
            text.chop(1);
            continue;
        }
        static const std::pair<QChar, QChar> brackets[] = {{u'(', u')'}, {u'[', u']'}, {u'{', u'}'}};
        bool unbalanced = false;
        for (const auto &[open, close] : brackets)
            if (last == close && text.count(close) > text.count(open))
                unbalanced = true;
        if (!unbalanced)
            return text;
        text.chop(1);
    }
}

std::vector<KVPDFDetectedLink> detectLinks(const QString &text)
{
    struct Pattern {
        QRegularExpression expression;
        QString prefix; // put in front of the matched text to make the URL
        bool trim;
    };
    // One set per thread: matching never shares a pattern between threads.
    static thread_local const Pattern patterns[] = {
        {QRegularExpression(QStringLiteral("(?<![\\w.+-])https?://[^\\s<>\"]+"), QRegularExpression::CaseInsensitiveOption),
         QString(), true},
        {QRegularExpression(QStringLiteral("(?<![\\w@./:-])www\\.[a-z0-9-]+(?:\\.[a-z0-9-]+)+(?:[/?#][^\\s<>\"]*)?"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("http://"), true},
        {QRegularExpression(QStringLiteral("(?<![\\w.%+-])[a-z0-9._%+-]+@[a-z0-9-]+(?:\\.[a-z0-9-]+)*\\.[a-z]{2,}(?![\\w-])"),
                            QRegularExpression::CaseInsensitiveOption),
         QStringLiteral("mailto:"), false},
    };
    struct Found {
        qsizetype start;
        qsizetype length;
        QUrl url;
    };
    std::vector<Found> found;
    for (const Pattern &pattern : patterns) {
        QRegularExpressionMatchIterator it = pattern.expression.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            QString link = match.captured(0);
            if (pattern.trim)
                link = trimmedLink(link);
            if (link.isEmpty())
                continue;
            // A sentence's full stop after an address is no part of it either.
            while (link.endsWith(QLatin1Char('.')))
                link.chop(1);
            const QUrl url(pattern.prefix + link, QUrl::StrictMode);
            if (url.isValid() && !url.host().isEmpty() == (pattern.prefix != QLatin1String("mailto:")))
                found.push_back({match.capturedStart(0), link.size(), url});
        }
    }
    // A link inside another (an address in a URL's query, a "www." in an http URL) is part of
    // the one that starts first.
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.start < b.start; });
    std::vector<KVPDFDetectedLink> links;
    qsizetype covered = 0;
    for (const Found &f : found) {
        if (f.start < covered)
            continue;
        links.push_back({KVPDFRange{uint64_t(f.start), uint64_t(f.length)}, f.url});
        covered = f.start + f.length;
    }
    return links;
}

// ---- Geometry ------------------------------------------------------------------------------

double finiteOr0(double value) { return std::isfinite(value) ? value : 0.0; }

} // namespace

// ---- Stages ------------------------------------------------------------------------------------

void KVPDFPage::prepareForSearch()
{
    if (preparedForSearch())
        return;
    // What preparing makes (fonts, the page's content and text) is the page's own reading.
    const KVPDFDocument::ReadingOnThisThread reading;
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    if (preparedForSearch())
        return;
    auto string = std::make_shared<KVPDFPageString>();
    std::vector<std::shared_ptr<KVPDFBaseline>> lines;
    try {
        setupFontInfo(resources());
        parseContent();
        std::vector<std::shared_ptr<KVPDFTextBlob>> runs = textBlobs();
        // Word breaks are judged by where each run ends, so the runs are measured here.
        std::vector<float> moves, spacings;
        for (const std::shared_ptr<KVPDFTextBlob> &run : runs)
            if (KVPDFTextWidths::measureRun(*run, &moves, &spacings))
                kvpdf::pagetext::putGlyphsInTheOrderTheyStand(*run, moves, spacings);
        // Text outside the crop box is not on the page as shown, so search does not find it
        // there: runs wholly outside leave, and a run that crosses an edge keeps the glyphs
        // inside, where they stand.
        if (const QRectF crop = cropBox().value_or(mediaBox()); crop.width() > 0 && crop.height() > 0) {
            const QRectF visible(0, 0, crop.width(), crop.height());
            std::erase_if(runs, [&](const std::shared_ptr<KVPDFTextBlob> &run) {
                return !kvpdf::pagetext::keepGlyphsWithin(*run, visible);
            });
        }
        for (const std::shared_ptr<KVPDFTextBlob> &run : runs)
            kvpdf::pagetext::standAsShown(*run);
        kvpdf::pagetext::snapTurnedBaselines(runs);
        // Raised and lowered letters beside a line's words are read on its baseline; they keep
        // their own places on the page.
        const std::unordered_map<const KVPDFTextBlob *, double> joined = kvpdf::pagetext::joinShiftedLetters(runs);
        const auto lineY = [&joined](const KVPDFTextBlob &run) {
            const auto found = joined.find(&run);
            return found == joined.end() ? run.placeInLine().y() : found->second;
        };
        // The runs' reading order, by where their glyphs stand once put in the order they stand
        // in, with positions that are no numbers counting as 0 so the order stays an order. Text
        // going right to left on the page is read from its right end, on a line of its own;
        // text going up or down the page is read along its own lines after the upright text, as
        // a reader turning the page would, and upside-down text comes last, its lines read up
        // the page.
        std::stable_sort(runs.begin(), runs.end(), [&lineY](const auto &a, const auto &b) {
            const int aGroup = kvpdf::pagetext::readingGroup(*a), bGroup = kvpdf::pagetext::readingGroup(*b);
            if (aGroup != bGroup)
                return aGroup < bGroup;
            const bool aDown = kvpdf::pagetext::hangsBelow(*a), bDown = kvpdf::pagetext::hangsBelow(*b);
            if (aDown != bDown)
                return bDown;
            const QPointF aPlace = a->placeInLine(), bPlace = b->placeInLine();
            const double ay = finiteOr0(lineY(*a)), by = finiteOr0(lineY(*b));
            if (ay != by)
                return aDown ? ay < by : ay > by;
            const bool aBack = KVPDFBaseline::facesLeft(*a), bBack = KVPDFBaseline::facesLeft(*b);
            if (aBack != bBack)
                return bBack;
            const double ax = finiteOr0(aBack ? -a->maxX() : aPlace.x()), bx = finiteOr0(bBack ? -b->maxX() : bPlace.x());
            if (ax != bx)
                return ax < bx;
            return a->dataRange.location < b->dataRange.location;
        });
        std::vector<std::pair<KVPDFTextBlob *, KVPDFTextBlob *>> repeats;
        FontMatcher fonts(m_lastFontName, m_lastFontMatch);
        KVPDFBaseline::Blobs lineRuns;
        qsizetype lineStart = 0;
        // The last run of the current line that has text: a word break goes after it.
        KVPDFTextBlob *lastWithText = nullptr;
        for (size_t i = 0; i < runs.size(); ++i) {
            KVPDFTextBlob &run = *runs[i];
            lineRuns.push_back(runs[i]);
            run.repeatsPrevious = lastWithText && KVPDFBaseline::repeatsRun(*lastWithText, run);
            if (run.repeatsPrevious)
                repeats.emplace_back(&run, lastWithText);
            if (lastWithText && !run.repeatsPrevious && !run.string.isEmpty() && KVPDFBaseline::isWordBreak(*lastWithText, run)) {
                string->appendPlain(QStringLiteral(" "));
                lastWithText->rangeInPageString.length += 1;
            }
            const bool hasText = !run.string.isEmpty() && !run.repeatsPrevious;
            if (hasText)
                lastWithText = &run;
            const qsizetype start = string->size();
            if (hasText)
                string->append(run.string, fonts.fontFor(run), run.nonstrokeColor.toQColor());
            const qsizetype length = string->size() - start;
            const bool backwards = KVPDFBaseline::facesLeft(run);
            if (i + 1 < runs.size() && kvpdf::pagetext::readingGroup(*runs[i + 1]) == kvpdf::pagetext::readingGroup(run)
                && lineY(*runs[i + 1]) == lineY(run) && KVPDFBaseline::facesLeft(*runs[i + 1]) == backwards) {
                run.rangeInPageString = {uint64_t(start), uint64_t(length)};
                continue;
            }
            // Right-to-left text is read from the right: the line goes in that order before
            // its break, which then follows the run read last.
            bool readingOrder = false;
            if (backwards) {
                // Read from the right already, as a reader turning the page sees it; right-to-left
                // text in it is then put in the order it is read as on an upright line. Its runs
                // go left to right as every line's do.
                run.rangeInPageString = {uint64_t(start), uint64_t(length)};
                if (kvpdf::hasRightToLeft(QStringView(string->text).sliced(lineStart)))
                    kvpdf::pagetext::putInReadingOrder(lineRuns, *string, lineStart);
                std::stable_sort(lineRuns.begin(), lineRuns.end(), [](const auto &a, const auto &b) {
                    return finiteOr0(a->location.x()) < finiteOr0(b->location.x());
                });
                readingOrder = true;
            } else if (kvpdf::hasRightToLeft(QStringView(string->text).sliced(lineStart))) {
                run.rangeInPageString = {uint64_t(start), uint64_t(length)};
                readingOrder = kvpdf::pagetext::putInReadingOrder(lineRuns, *string, lineStart);
            }
            string->appendPlain(QStringLiteral("\n"));
            if (readingOrder) {
                KVPDFTextBlob *lastRead = nullptr;
                for (const std::shared_ptr<KVPDFTextBlob> &r : lineRuns)
                    if (!r->string.isEmpty() && !r->repeatsPrevious
                        && (!lastRead || r->rangeInPageString.location > lastRead->rangeInPageString.location))
                        lastRead = r.get();
                if (lastRead)
                    lastRead->rangeInPageString.length += 1;
            } else {
                run.rangeInPageString = {uint64_t(start), uint64_t(length + 1)};
            }
            // Runs without text leave their line once it is measured, so the line break goes
            // with the last run that has text.
            if (length == 0 && !readingOrder) {
                for (auto it = lineRuns.rbegin() + 1; it != lineRuns.rend(); ++it) {
                    if ((*it)->string.isEmpty() || (*it)->repeatsPrevious)
                        continue;
                    run.rangeInPageString.length = 0;
                    (*it)->rangeInPageString.length += 1;
                    break;
                }
            }
            lines.push_back(KVPDFBaseline::baselineWithBlobs(std::move(lineRuns),
                                                             {uint64_t(lineStart), uint64_t(string->size() - lineStart)}));
            lines.back()->setReadingOrder(readingOrder);
            lineRuns.clear();
            lineStart = string->size();
            lastWithText = nullptr;
        }
        // A repeated run shares the characters of the run it repeats (not the space or line
        // break after them), so selecting or clearing those takes both.
        for (const auto &[repeat, original] : repeats) {
            repeat->rangeInPageString = {original->rangeInPageString.location,
                                         std::min<uint64_t>(original->rangeInPageString.length, uint64_t(original->string.size()))};
            // A run put in reading order takes its repeat along.
            if (repeat->string != original->string) {
                repeat->string = original->string;
                repeat->widths = original->widths;
                repeat->visualOrder = original->visualOrder;
            }
        }
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Page %1 text unreadable: %2").arg(m_pageNumber + 1).arg(QString::fromUtf8(failure.what())));
    }
    m_pageString = std::move(string);
    m_baselines = std::move(lines);
    m_preparedForSearch.store(true, std::memory_order_release);
}

bool KVPDFPage::prepareForSelection(std::vector<QRectF> *sections, const std::function<bool()> &shouldStop)
{
    if (preparedForSelection())
        return true;
    const KVPDFDocument::ReadingOnThisThread reading;
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    if (preparedForSelection())
        return true;
    prepareForSearch();
    try {
        for (const std::shared_ptr<KVPDFTextBlob> &run : textBlobs())
            if (run->widths.size() != size_t(run->string.size()))
                KVPDFTextWidths::measureRun(*run);
        for (const std::shared_ptr<KVPDFBaseline> &line : m_baselines)
            line->bounds();

        bool dropped = false;
        if (const std::optional<QRectF> crop = cropBox()) {
            const QRectF visible(0, 0, crop->width(), crop->height());
            const auto outside = [&](const std::shared_ptr<KVPDFBaseline> &line) {
                return !kvpdf::pagetext::touches(line->bounds(), visible);
            };
            const size_t before = m_baselines.size();
            m_baselines.erase(std::remove_if(m_baselines.begin(), m_baselines.end(), outside), m_baselines.end());
            dropped = m_baselines.size() != before;
        }
        const std::shared_ptr<const KVPDFPageString> unordered = m_pageString;
        bool stopped = false;
        std::vector<QRectF> found = prepareColumns(shouldStop, &stopped);
        if (sections)
            *sections = std::move(found);
        if (m_pageString == unordered && dropped) {
            // No column order, but the dropped lines still leave the text.
            auto rebuilt = std::make_shared<KVPDFPageString>();
            for (const std::shared_ptr<KVPDFBaseline> &line : m_baselines)
                line->addBaselineBlobsToPageString(*rebuilt, *m_pageString);
            m_pageString = std::move(rebuilt);
        }
        // The lines left are measured and their text holds them alone, as the next preparation
        // expects to find them: it draws for column order again.
        if (stopped)
            return false;

        // Paragraph spacing: a gap above a line starts a paragraph; lines closer than that keep
        // their own line height.
        auto spaced = std::make_shared<KVPDFPageString>(*m_pageString);
        std::optional<QRectF> previous;
        for (const std::shared_ptr<KVPDFBaseline> &line : m_baselines) {
            const QRectF current = line->rectForClearing();
            if (previous && previous->height() != 0 && current.y() < previous->y()) {
                const double gap = previous->y() - current.y() - current.height();
                const KVPDFRange range = line->rangeInPageString();
                KVPDFPageString::Paragraph paragraph{qsizetype(range.location), qsizetype(range.length), 0, 0};
                if (gap > 0) {
                    paragraph.spacingBefore = gap;
                } else {
                    const KVPDFTextBlob *first = line->blobs().empty() ? nullptr : line->blobs().front().get();
                    const double descent = first && first->font ? double(first->font->descent()) : 0.0;
                    const double multiple = gap + 1 + descent;
                    paragraph.lineHeightMultiple = multiple < 0.75 ? 1.0 : multiple;
                }
                spaced->paragraphs.push_back(paragraph);
            }
            previous = current;
        }
        m_pageString = std::move(spaced);
        m_clickableURLs = detectLinks(m_pageString->text);
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("Page %1 text unreadable: %2").arg(m_pageNumber + 1).arg(QString::fromUtf8(failure.what())));
    }
    m_preparedForSelection.store(true, std::memory_order_release);
    return true;
}

// ---- Getters -----------------------------------------------------------------------------------

std::shared_ptr<const KVPDFPageString> KVPDFPage::richPageString() const
{
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    return m_pageString ? m_pageString : std::make_shared<const KVPDFPageString>();
}

QString KVPDFPage::pageString() const { return richPageString()->text; }

void KVPDFPage::setPageString(std::shared_ptr<const KVPDFPageString> pageString)
{
    willWrite();
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    m_pageString = std::move(pageString);
}

std::vector<std::shared_ptr<KVPDFBaseline>> KVPDFPage::baselines() const
{
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    return m_baselines;
}

void KVPDFPage::setBaselines(std::vector<std::shared_ptr<KVPDFBaseline>> baselines)
{
    willWrite();
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    m_baselines = std::move(baselines);
}

std::vector<KVPDFDetectedLink> KVPDFPage::clickableURLs() const
{
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    return m_clickableURLs;
}

QUrl KVPDFPage::clickableURLForCharPosition(int32_t position) const
{
    QUrl answer;
    if (position < 0)
        return answer;
    for (const KVPDFDetectedLink &link : clickableURLs())
        if (link.range.location <= uint64_t(position) && uint64_t(position) <= link.range.location + link.range.length)
            answer = link.url;
    return answer;
}

QString KVPDFPage::lastFontName() const
{
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    return m_lastFontName;
}

std::shared_ptr<KVSystemFont> KVPDFPage::lastFontMatch() const
{
    std::lock_guard<std::recursive_mutex> prepare(m_prepareMutex);
    return m_lastFontMatch;
}
