// The text box's attribute accessors (alignment, underline, fonts) and the scripting accessors.
#include "JXFolivoTextImprint.h"

#include "JXFolivoPage.h"
#include "JXNSTextStorageExtensions.h"

#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace text = JXNSTextStorageExtensions;

namespace {

// An empty text has no runs: the format of its one block's start is what typing takes, so
// that is where attributes of an empty box live.
void mergeIntoEmptyText(QTextDocument &document, const QTextCharFormat &format)
{
    QTextCursor cursor(&document);
    // The block's format is what emptyTextFormat() reads back; merging only into the cursor would
    // leave the empty block's own format as it was.
    cursor.mergeBlockCharFormat(format);
    cursor.mergeCharFormat(format);
}

QTextCharFormat emptyTextFormat(const QTextDocument &document) { return document.begin().charFormat(); }

// Calls `visit` with a cursor selecting each run (fragment) of the text, last to first so that
// a change to one run never moves the ones still to visit.
void forEachRun(QTextDocument &document, const std::function<void(QTextCursor &, const QTextCharFormat &)> &visit)
{
    // The runs are copied out before the first visit, because a format merge can split or join
    // fragments and so upset a block iterator still in use. Start and end are document positions,
    // with end one past the run's last character.
    struct Run {
        int start;
        int end;
        QTextCharFormat format;
    };
    std::vector<Run> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            runs.push_back({fragment.position(), fragment.position() + fragment.length(), fragment.charFormat()});
        }
    }
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        QTextCursor cursor(&document);
        cursor.setPosition(it->start);
        // Moving the position with KeepAnchor leaves the anchor at the run's start, so the merge
        // in `visit` covers exactly that run.
        cursor.setPosition(it->end, QTextCursor::KeepAnchor);
        visit(cursor, it->format);
    }
}

} // namespace

void JXFolivoTextImprint::align(int alignment)
{
    text::applyAlignment(*m_textStorage, alignment);
    rerenderImprint();
    pageChangedInPlace();
}

int JXFolivoTextImprint::alignment() const { return text::alignment(*m_textStorage); }

// Works on a document passed in, so it neither renders nor tells a page; the overload without a
// document adds the re-render for the box's own text.
void JXFolivoTextImprint::underline(bool on, QTextDocument &document)
{
    if (document.isEmpty()) {
        QTextCharFormat format;
        format.setFontUnderline(on);
        mergeIntoEmptyText(document, format);
        return;
    }
    forEachRun(document, [on](QTextCursor &cursor, const QTextCharFormat &format) {
        if (on == format.fontUnderline())
            return;
        // The change names the underline alone, so merging it leaves the run's font, colour and
        // other properties as they are.
        QTextCharFormat change;
        change.setFontUnderline(on);
        cursor.mergeCharFormat(change);
    });
}

bool JXFolivoTextImprint::underlineAttribute(const QTextDocument &document)
{
    if (document.isEmpty())
        return false;
    // Paragraph separators carry no run: every run underlined is one run over the whole text.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // One run without underline settles the answer, so a mixed text counts as not underlined.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().charFormat().fontUnderline())
                return false;
        }
    }
    return true;
}

void JXFolivoTextImprint::underline(bool on)
{
    underline(on, *m_textStorage);
    rerenderImprint();
}

bool JXFolivoTextImprint::underline() const { return underlineAttribute(*m_textStorage); }

void JXFolivoTextImprint::convertFontWithSender(const std::function<QFont(const QFont &)> &convert, QTextDocument &document)
{
    if (!convert)
        return;
    if (document.isEmpty()) {
        QTextCharFormat format;
        // FontPropertiesAll writes every property of the converted font, including those the font
        // never had set explicitly, so nothing of the old font shows through the merge.
        format.setFont(convert(emptyTextFormat(document).font()), QTextCharFormat::FontPropertiesAll);
        mergeIntoEmptyText(document, format);
        return;
    }
    // The converter is called once per run with that run's own font, so differences between runs
    // survive: one that adds 2 points turns runs of 10 and 12 points into 12 and 14.
    forEachRun(document, [&convert](QTextCursor &cursor, const QTextCharFormat &format) {
        QTextCharFormat change;
        change.setFont(convert(format.font()), QTextCharFormat::FontPropertiesAll);
        cursor.mergeCharFormat(change);
    });
}

void JXFolivoTextImprint::convertFontWithSender(const std::function<QFont(const QFont &)> &convert)
{
    convertFontWithSender(convert, *m_textStorage);
    rerenderImprint();
}

QFont JXFolivoTextImprint::emptyTextFont(const QTextDocument &text) { return emptyTextFormat(text).font(); }

void JXFolivoTextImprint::fontAttributesInto(QList<QFont> &fonts) const
{
    // Adds to what `fonts` already holds, in the order of first appearance and each font once. An
    // empty text has no fragments and adds nothing; emptyTextFont() answers for that case.
    for (QTextBlock block = m_textStorage->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QFont font = it.fragment().charFormat().font();
            if (!fonts.contains(font))
                fonts.append(font);
        }
    }
}

QTextDocument &JXFolivoTextImprint::textStorageFromScript()
{
    // A script may change the text through the reference it gets back; the box refits once it has.
    std::weak_ptr<JXFolivoImprint> weak = weak_from_this();
    // The timer fires only once control is back in the event loop, after the caller has used the
    // reference. The text storage is its context, so a storage destroyed before then cancels the
    // call, and the weak pointer covers an imprint that has gone.
    QTimer::singleShot(1, m_textStorage.get(), [weak] {
        if (const auto self = std::static_pointer_cast<JXFolivoTextImprint>(weak.lock()))
            self->resizedWithRefresh();
    });
    return *m_textStorage;
}

void JXFolivoTextImprint::setTextStorageFromScript(const QString &plain)
{
    QTextDocument document;
    // The temporary document may go at return, because the overload called next stores a clone of
    // it.
    document.setPlainText(plain);
    setTextStorageFromScript(document);
}

void JXFolivoTextImprint::setTextStorageFromScript(const QTextDocument &document)
{
    // The clone is made without a parent, so the unique pointer is its sole owner and the caller's
    // document stays untouched.
    setTextStorageInternal(std::unique_ptr<QTextDocument>(document.clone()));
    if (m_textView) {
        resized();
        return;
    }
    prepareForDrawing(nullptr, 0);
    rerenderImprint();
    releaseTextView();
    if (JXFolivoPage *p = page()) {
        // The bounds are read after the re-render, and one rectangle serves as both the new and
        // the previous area.
        const QRectF b = bounds();
        p->pageChanged(this, &b, &b);
    }
}

void JXFolivoTextImprint::setTextColorFromScript(const QStringList &components)
{
    // setTextColor re-renders already.
    if (const QColor color = colorFromScriptComponents(components); color.isValid())
        setTextColor(color);
}

void JXFolivoTextImprint::setTextBackgroundColorFromScript(const QStringList &components)
{
    // Components that give no valid colour leave the background as it was and cause no re-render.
    if (const QColor color = colorFromScriptComponents(components); color.isValid()) {
        setTextBackgroundColor(color);
        rerender();
    }
}
