// The document view's properties of the selection: the property families, alignment and fonts,
// each change one undoable step that registers its own inverse.
#include "JXFolivoDocDisplay.h"

#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoAnnotationShape.h"
#include "JXFolivoAnnotationStrokes.h"
#include "JXFolivoAnnotationText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImprint.h"
#include "JXFolivoPage.h"
#include "JXFolivoProxyImageImprint.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextEditor.h"
#include "JXFolivoTextImprint.h"
#include "JXFontManager.h"
#include "KVLocalizedStrings.h"
#include "KVPDFAnnotationFreeText.h"
#include "KVUndoManager.h"
#include "JXUndoFollowing.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

#include <functional>
#include <optional>

namespace {

using Family = JXFolivoDocDisplay::PropertyFamily;

// How one item reads and writes the property of a family.
struct Access {
    // A null result means the item takes part in the family but holds no value at present. An item
    // without the property has no Access at all, and the loops over the selection keep the two
    // cases apart.
    std::function<QVariant()> get;
    std::function<void(const QVariant &)> set;
};

// An invalid colour and a null QVariant stand for each other in both directions, so "no colour"
// survives being stored in an undo record and written back.
QVariant colorValue(const QColor &color) { return color.isValid() ? QVariant(color) : QVariant(); }
QColor colorOf(const QVariant &value) { return value.isNull() ? QColor() : value.value<QColor>(); }
// An empty dash list travels as a null QVariant, and patternOf turns null back into an empty list,
// so a solid line has one form in the records.
QVariant patternValue(const QList<qreal> &pattern) { return pattern.isEmpty() ? QVariant() : QVariant::fromValue(pattern); }
QList<qreal> patternOf(const QVariant &value) { return value.isNull() ? QList<qreal>() : value.value<QList<qreal>>(); }

// Kinds whose width and dash live on their engine annotation share one shape of accessors, and
// none of them is virtual: each kind is reached through its own type.
template <class T> std::optional<Access> widthAccess(T *item)
{
    // Callers pass the result of a dynamic_cast straight in. Null yields no access, which lets
    // accessFor try one kind after another.
    if (!item)
        return std::nullopt;
    return Access{[item] { return QVariant(double(item->strokeWidthF())); },
                  [item](const QVariant &value) { item->setStrokeWidthF(value.toDouble()); }};
}

template <class T> std::optional<Access> patternAccess(T *item)
{
    if (!item)
        return std::nullopt;
    return Access{[item] { return patternValue(item->patternArray()); },
                  [item](const QVariant &value) { item->setPatternArray(patternOf(value)); }};
}

template <class T> std::optional<Access> fillAccess(T *item)
{
    if (!item)
        return std::nullopt;
    return Access{[item] { return colorValue(item->fillColor()); },
                  [item](const QVariant &value) { item->setFillColor(colorOf(value)); }};
}

template <class Engine> JXFolivoStyledAnnotation<Engine> *styled(JXFolivoImprint &item)
{
    // Matches on the engine type and not on the concrete class, so one cast reaches each
    // annotation kind built on that engine. It gives null for the others.
    return dynamic_cast<JXFolivoStyledAnnotation<Engine> *>(&item);
}

// The one capability test: how `item` takes part in `family`, or none when it lacks the property.
// Getters and setters both count items through it, so a value always reaches the item it was
// read from.
std::optional<Access> accessFor(Family family, JXFolivoImprint &item)
{
    auto *text = dynamic_cast<JXFolivoTextImprint *>(&item);
    auto *freeText = dynamic_cast<JXFolivoAnnotationFreeText *>(&item);
    auto *stroke = dynamic_cast<JXFolivoStrokeImprint *>(&item);
    auto *link = dynamic_cast<JXFolivoAnnotationLink *>(&item);
    // The first matching kind in a case wins, so the order of the tests matters wherever an item
    // could match more than one of them.
    switch (family) {
    case Family::Color:
        if (freeText) {
            // The border colour is the free text's; the text colour follows it.
            return Access{[freeText] {
                              auto annotation = freeText->freeText();
                              // The annotation's border colour only decides whether a colour
                              // exists; the value itself is read from the free text. Without a
                              // valid border colour the answer is null, and undo then writes an
                              // invalid colour back instead of a made-up one.
                              const bool has = annotation && annotation->borderColor() && annotation->borderColor()->isValid();
                              return has ? QVariant(freeText->color()) : QVariant();
                          },
                          [freeText](const QVariant &value) { freeText->setColor(colorOf(value)); }};
        }
        // The base answers black for an imprint without a colour; storing that black back on undo
        // would give it a colour it never had.
        return Access{[&item] { return item.hasColor() ? QVariant(item.color()) : QVariant(); },
                      [&item](const QVariant &value) { item.setColor(colorOf(value)); }};
    case Family::FillColor:
        // A stroke returns at once, while the annotation kinds are tried in turn and an empty
        // result passes on to the next. An item that matches none of them ends with no access.
        if (stroke)
            return fillAccess(stroke);
        if (auto found = fillAccess(dynamic_cast<JXFolivoAnnotationText *>(&item)))
            return found;
        if (auto found = fillAccess(dynamic_cast<JXFolivoAnnotationShape *>(&item)))
            return found;
        return fillAccess(dynamic_cast<JXFolivoAnnotationLine *>(&item));
    case Family::TextColor:
        if (!text)
            return std::nullopt;
        return Access{[text] { return colorValue(text->textColor()); },
                      [text](const QVariant &value) { text->setTextColor(colorOf(value)); }};
    case Family::TextBackgroundColor:
        if (freeText)
            return Access{[freeText] { return colorValue(freeText->textBackgroundColor()); },
                          [freeText](const QVariant &value) { freeText->setTextBackgroundColor(colorOf(value)); }};
        if (!text)
            return std::nullopt;
        return Access{[text] { return colorValue(text->textBackgroundColor()); },
                      [text](const QVariant &value) { text->setTextBackgroundColor(colorOf(value)); }};
    case Family::StrokeWidth:
        // A link writes its border through its own setter.
        if (link)
            return widthAccess(link);
        if (stroke)
            return widthAccess(stroke);
        if (freeText)
            return widthAccess(freeText);
        // These kinds are found by their engine type. The path is tried last and its result is
        // returned as it is, so an unmatched item reports that it has no stroke width.
        if (auto found = widthAccess(styled<KVPDFAnnotationShape>(item)))
            return found;
        if (auto found = widthAccess(styled<KVPDFAnnotationLine>(item)))
            return found;
        return widthAccess(styled<KVPDFAnnotationPath>(item));
    case Family::PatternArray:
        if (stroke) {
            return Access{[stroke] {
                              // Here the getter returns an optional, unlike the annotation kinds
                              // that go through patternAccess. An unset pattern and an empty one
                              // both read as null.
                              const auto &pattern = stroke->patternArray();
                              return pattern ? patternValue(*pattern) : QVariant();
                          },
                          [stroke](const QVariant &value) {
                              const QList<qreal> pattern = patternOf(value);
                              // An empty list is stored as no pattern at all, so a stroke that was
                              // solid before a change has its pattern unset again by undo.
                              stroke->setPatternArray(pattern.isEmpty() ? std::nullopt : std::optional(pattern));
                          }};
        }
        if (freeText)
            return patternAccess(freeText);
        if (auto found = patternAccess(styled<KVPDFAnnotationShape>(item)))
            return found;
        if (auto found = patternAccess(styled<KVPDFAnnotationLine>(item)))
            return found;
        return patternAccess(styled<KVPDFAnnotationPath>(item));
    case Family::StrokeEndpoints:
        if (auto *line = dynamic_cast<JXFolivoAnnotationLine *>(&item)) {
            return Access{[line] { return QVariant(line->strokeEndpoints()); },
                          [line](const QVariant &value) {
                              // A null value resets both ends, so clearing still writes a full
                              // pair of names.
                              line->setStrokeEndpoints(value.isNull()
                                                           ? QStringList{QStringLiteral("None"), QStringLiteral("None")}
                                                           : value.toStringList());
                          }};
        }
        return std::nullopt;
    case Family::Wrap:
        if (!text)
            return std::nullopt;
        // The box takes the new wrap only once it is refitted and stored again.
        return Access{[text] { return QVariant(text->wrap()); },
                      [text](const QVariant &value) {
                          text->setWrap(value.toInt());
                          text->fitSizeBox();
                          text->rerender();
                      }};
    }
    return std::nullopt;
}

JXFolivoTextImprint *textItem(const std::shared_ptr<JXFolivoImprint> &item)
{
    // A null item is allowed: the cast of a null pointer gives null, so callers test just the
    // result.
    return dynamic_cast<JXFolivoTextImprint *>(item.get());
}

bool isSingleImage(const JXFolivoImprint &item)
{
    // The exact type is compared because text and stroke items are held through the same base
    // class. A dynamic_cast to the base would accept them as images too.
    return typeid(item) == typeid(JXFolivoImprint) || typeid(item) == typeid(JXFolivoProxyImageImprint);
}

} // namespace

// ---- Property families ------------------------------------------------------------------------------

QString JXFolivoDocDisplay::propertyActionKey(PropertyFamily family)
{
    // An empty key means the step gets no name from here; setPropertyOfSelection then leaves the
    // action name untouched.
    switch (family) {
    case PropertyFamily::Color:
    case PropertyFamily::FillColor: return QStringLiteral("FolivoMenuSetColor");
    case PropertyFamily::TextColor: return QStringLiteral("FolivoMenuSetTextColor");
    case PropertyFamily::TextBackgroundColor: return QStringLiteral("FolivoMenuSetTextBackgroundColor");
    case PropertyFamily::StrokeWidth: return QStringLiteral("FolivoMenuSetLineWidth");
    case PropertyFamily::PatternArray: return QStringLiteral("FolivoMenuSetLinePattern");
    case PropertyFamily::StrokeEndpoints: return QStringLiteral("FolivoMenuSetStrokeEndPoints");
    case PropertyFamily::Wrap: return {};
    }
    return {};
}

bool JXFolivoDocDisplay::itemTakesProperty(PropertyFamily family, JXFolivoImprint &item)
{
    return accessFor(family, item).has_value();
}

bool JXFolivoDocDisplay::setPropertyOfItem(PropertyFamily family, JXFolivoImprint &item, const QVariant &value)
{
    // Writes directly, with no permission check, no undo step and no change notice. A caller that
    // needs those must provide them.
    const std::optional<Access> access = accessFor(family, item);
    if (!access)
        return false;
    access->set(value);
    return true;
}

QVariantList JXFolivoDocDisplay::propertiesOfSelection(PropertyFamily family) const
{
    // The list is compact: null items and items without the property leave no gap. With a
    // selection of A, B and C where B lacks the property, the result is the values of A and C, at
    // indexes 0 and 1. setPropertiesOfSelection counts in the same way when it writes them back.
    QVariantList values;
    for (const auto &item : m_selection)
        if (item)
            if (const std::optional<Access> access = accessFor(family, *item))
                values.push_back(access->get());
    return values;
}

QVariant JXFolivoDocDisplay::selectedProperty(PropertyFamily family) const
{
    const QVariantList values = propertiesOfSelection(family);
    // The last participating item speaks for the whole selection. Null can mean that no item takes
    // part or that this last one has no value.
    return values.isEmpty() ? QVariant() : values.last();
}

void JXFolivoDocDisplay::setPropertiesOfSelection(PropertyFamily family, const PropertyRecord &record)
{
    // Serves the first change, undo and redo alike. Each run captures the current state as the
    // inverse, registers a call to itself with it, and then writes the record.
    const bool wrap = family == PropertyFamily::Wrap;
    noteChange();
    bool announce = false;
    // Undo may run after the user has selected something else. The recorded items must be selected
    // first, because the capture and the writes below both work on m_selection.
    if (m_selection != record.items)
        select(record.items);
    else
        announce = !wrap;
    // Wrapping refits the boxes, so the selection is marked for display before the refit as well
    // as after the writes.
    if (wrap)
        selectionNeedsDisplay();
    // A refit of a wrapped box cannot be undone by wrapping again: the points go back as well.
    PropertyRecord inverse{m_selection, propertiesOfSelection(family), wrap ? positionsOfSelection() : std::vector<QByteArray>()};
    // Must come before the loop below: the inverse holds the values read from the items, and
    // capturing it after the writes would make undo restore the new values.
    jxundo::registerFollowing(undoManager(), this, inverse,
                              [this, family](const PropertyRecord &back) { setPropertiesOfSelection(family, back); });
    // Counts participating items, not positions in the selection, to match the compact list from
    // propertiesOfSelection.
    qsizetype k = 0;
    for (const auto &item : m_selection) {
        if (!item)
            continue;
        const std::optional<Access> access = accessFor(family, *item);
        if (!access)
            continue;
        // Items beyond the end of the list keep their value. A list that is too long does no harm,
        // as the surplus is not read.
        if (k < record.values.size())
            access->set(record.values.at(k));
        ++k;
    }
    // Comes after the values because the wrap setter refits the box and would overwrite restored
    // points. A fresh change carries no positions, so its refit stands.
    if (!record.positions.empty())
        setPositionsOfSelection(record.positions);
    selectionNeedsDisplay();
    if (announce)
        changedSelection();
}

bool JXFolivoDocDisplay::setPropertyOfSelection(PropertyFamily family, const QVariant &value)
{
    if (!mayModify(QString()))
        return false;
    // One copy per selected item is an upper bound. With three items selected, two of which take
    // part, three values are passed and two are used, while the inverse holds exactly two.
    const QVariantList values(qsizetype(m_selection.size()), value);
    setPropertiesOfSelection(family, PropertyRecord{m_selection, values, {}});
    // The name is set after the step has been registered, so that it applies to that step.
    const QString key = propertyActionKey(family);
    if (!key.isEmpty())
        undoManager().setActionName(KVLocalizedString(key));
    // True says that the change was permitted, not that an item in the selection had the property.
    return true;
}

// An invalid colour comes back when no selected item takes part or when the last one that does has
// no colour.
QColor JXFolivoDocDisplay::selectedColor() const { return colorOf(selectedProperty(PropertyFamily::Color)); }
QColor JXFolivoDocDisplay::selectedFillColor() const { return colorOf(selectedProperty(PropertyFamily::FillColor)); }
QColor JXFolivoDocDisplay::selectedTextColor() const { return colorOf(selectedProperty(PropertyFamily::TextColor)); }

QColor JXFolivoDocDisplay::selectedTextBackgroundColor() const
{
    return colorOf(selectedProperty(PropertyFamily::TextBackgroundColor));
}

double JXFolivoDocDisplay::selectedStrokeWidth() const
{
    const QVariant value = selectedProperty(PropertyFamily::StrokeWidth);
    // Falls back to a width of 1 when nothing selected has a stroke width.
    return value.isNull() ? 1.0 : value.toDouble();
}

bool JXFolivoDocDisplay::selectedWrap() const { return selectedProperty(PropertyFamily::Wrap).toInt() != 0; }

void JXFolivoDocDisplay::setColorOfSelection(const QColor &color)
{
    // An invalid colour is turned into null here and back into an invalid colour at the item, so
    // passing one clears the colour.
    if (setPropertyOfSelection(PropertyFamily::Color, colorValue(color)))
        changedSelection();
}

void JXFolivoDocDisplay::setFillColorOfSelection(const QColor &color)
{
    if (setPropertyOfSelection(PropertyFamily::FillColor, colorValue(color)))
        changedSelection();
}

void JXFolivoDocDisplay::setTextColorOfSelection(const QColor &color)
{
    setPropertyOfSelection(PropertyFamily::TextColor, colorValue(color));
}

void JXFolivoDocDisplay::setTextBackgroundColorOfSelection(const QColor &color)
{
    setPropertyOfSelection(PropertyFamily::TextBackgroundColor, colorValue(color));
}

void JXFolivoDocDisplay::setStrokeWidth(double width) { setPropertyOfSelection(PropertyFamily::StrokeWidth, width); }

void JXFolivoDocDisplay::setPatternArrayOfSelection(const QVariant &pattern)
{
    // The variant must hold a list of qreal. Null asks for a solid line.
    setPropertyOfSelection(PropertyFamily::PatternArray, pattern);
}

void JXFolivoDocDisplay::setStrokeEndpointsOfSelection(const QVariant &endings)
{
    setPropertyOfSelection(PropertyFamily::StrokeEndpoints, endings);
}

// The argument is the state before the click, so the new value is its opposite: an item that is on
// writes 0, one that is off writes 1.
void JXFolivoDocDisplay::makeWrap(bool itemStateOn) { setPropertyOfSelection(PropertyFamily::Wrap, itemStateOn ? 0 : 1); }

// ---- Alignment ------------------------------------------------------------------------------------------

void JXFolivoDocDisplay::setTextAlignment(const AlignmentRecord &record)
{
    noteChange();
    // Counts text items only, as align does when it fills the lists. Counting other items as well
    // would shift the alignments onto the wrong texts.
    size_t k = 0;
    for (const auto &item : record.items) {
        JXFolivoTextImprint *text = textItem(item);
        if (!text)
            continue;
        if (k < record.apply.size())
            text->align(record.apply[k]);
        ++k;
    }
    select(record.items);
    // The record already carries both the old and the new alignments, so this step is built from
    // it and not by reading the items, which have been changed by now.
    jxundo::registerFollowing(undoManager(), this, AlignmentRecord{record.items, record.apply, record.restore},
                              [this](const AlignmentRecord &inverse) { setTextAlignment(inverse); });
}

void JXFolivoDocDisplay::align(int alignment)
{
    // Without a text item there is nothing to align: no step, and the document stays unedited.
    if (!hasAtLeastOneTextItemSelected() || !mayModify(QString()))
        return;
    AlignmentRecord record{m_selection, {}, {}};
    for (const auto &item : m_selection) {
        if (JXFolivoTextImprint *text = textItem(item)) {
            // Both lists grow together, one entry per text item. Aligning a text at 2, an image
            // and a text at 0 to 1 gives restore {2, 0} and apply {1, 1}.
            record.restore.push_back(text->alignment());
            record.apply.push_back(alignment);
        }
    }
    setTextAlignment(record);
    undoManager().setActionName(KVLocalizedString(QStringLiteral("FolivoMenuAlignmentChange")));
    selectionNeedsDisplay();
}

int JXFolivoDocDisplay::selectionAlignment() const
{
    // Doubles as the answer for a mixed selection and for one without text. An item's own natural
    // alignment counts as 0, so texts at 4 and 0 agree on 0, while texts at 0 and 2 give 4.
    constexpr int natural = 4;
    std::optional<int> common;
    for (const auto &item : m_selection) {
        const JXFolivoTextImprint *text = textItem(item);
        if (!text)
            continue;
        const int alignment = text->alignment() == natural ? 0 : text->alignment();
        if (common && *common != alignment)
            return natural;
        common = alignment;
    }
    return common.value_or(natural);
}

// ---- Fonts ------------------------------------------------------------------------------------------------

std::vector<std::shared_ptr<const QTextDocument>> JXFolivoDocDisplay::textStoragesOfSelection() const
{
    // Holds one deep copy per text item in selection order, so later edits to the items do not
    // reach the copies. The shared pointers own the clones.
    std::vector<std::shared_ptr<const QTextDocument>> storages;
    for (const auto &item : m_selection)
        if (const JXFolivoTextImprint *text = textItem(item))
            storages.push_back(std::shared_ptr<const QTextDocument>(text->textStorage().clone()));
    return storages;
}

void JXFolivoDocDisplay::registerTextStorageUndo(std::vector<std::shared_ptr<const QTextDocument>> storages,
                                                 std::vector<QByteArray> positions)
{
    // Takes the snapshots from the caller, who must make them before changing the text and must
    // keep the same selection until this call. Empty positions mean that undo leaves the boxes
    // where they are.
    jxundo::registerFollowing(undoManager(), this, TextStorageRecord{m_selection, std::move(storages), std::move(positions)},
                              [this](const TextStorageRecord &record) { setTextTextStorage(record); });
}

void JXFolivoDocDisplay::changeFont(JXFontManager &sender)
{
    // Keyboard focus decides who gets the font change. A focused text editor takes it first, other
    // text fields keep it from the selection, and only then do the selected items change.
    QWidget *responder = firstResponder();
    if (auto *editor = qobject_cast<JXFolivoTextEditor *>(responder)) {
        const int tag = sender.change().sizeTag;
        if (tag == JXFontManager::kSizeUpTag || tag == JXFontManager::kSizeDownTag)
            editor->modifyFontSize(tag);
        // Returns even when the change was not a size step, so the selected items stay untouched
        // while text is being edited.
        return;
    }
    if (qobject_cast<QTextEdit *>(responder) || qobject_cast<QPlainTextEdit *>(responder) || m_selection.empty())
        return;
    if (!hasAtLeastOneTextItemSelected() || !mayModify(QString()))
        return;
    // Text and box positions are both captured before the loop, since converting the font replaces
    // the one and refitting can alter the other.
    std::vector<std::shared_ptr<const QTextDocument>> copies = textStoragesOfSelection();
    std::vector<QByteArray> positions = positionsOfSelection();
    // Refers to the sender by reference, so it must not be kept beyond this call.
    const auto convert = [&sender](const QFont &font) { return sender.convertFont(font); };
    for (const auto &item : m_selection) {
        if (JXFolivoTextImprint *text = textItem(item)) {
            text->convertFontWithSender(convert);
            // A larger type must not run out of its box.
            text->fitSizeBox();
        }
    }
    noteChange();
    registerTextStorageUndo(std::move(copies), std::move(positions));
    undoManager().setActionName(KVLocalizedString(QStringLiteral("FolivoMenuFontChange")));
    // Runs after the conversion so that the font manager shows the new fonts and not the old ones.
    setFontManagerFont();
    selectionNeedsDisplay();
}

void JXFolivoDocDisplay::setTextTextStorage(const TextStorageRecord &record)
{
    bool announce = false;
    // The snapshots below read m_selection, so the recorded items have to be selected before they
    // are taken.
    if (m_selection != record.items)
        select(record.items);
    else
        announce = true;
    // The current state is captured before it is replaced and is registered below as the next
    // inverse, which is how undo and redo alternate through this one method.
    std::vector<std::shared_ptr<const QTextDocument>> copies = textStoragesOfSelection();
    std::vector<QByteArray> positions = positionsOfSelection();
    selectionNeedsDisplay();
    size_t k = 0;
    for (const auto &item : m_selection) {
        JXFolivoTextImprint *text = textItem(item);
        if (!text)
            continue;
        // A missing or null storage leaves that text as it is, but the count still advances so
        // that the following texts keep their own entries.
        if (k < record.storages.size() && record.storages[k])
            text->replaceTextStorage(*record.storages[k]);
        ++k;
    }
    // Positions are empty when an underline step is undone. They go in after the text so that the
    // restored boxes have the last word.
    if (!record.positions.empty())
        setPositionsOfSelection(record.positions);
    noteChange();
    registerTextStorageUndo(std::move(copies), std::move(positions));
    setFontManagerFont();
    selectionNeedsDisplay();
    if (announce)
        changedSelection();
}

void JXFolivoDocDisplay::underline(bool senderStateOn)
{
    if (!hasAtLeastOneTextItemSelected() || !mayModify(QString()))
        return;
    std::vector<std::shared_ptr<const QTextDocument>> copies = textStoragesOfSelection();
    for (const auto &item : m_selection)
        if (JXFolivoTextImprint *text = textItem(item))
            text->underline(!senderStateOn);
    noteChange();
    // Underlining does not refit the boxes here, so no positions are recorded.
    registerTextStorageUndo(std::move(copies), {});
    undoManager().setActionName(KVLocalizedString(QStringLiteral("FolivoMenuFontChange")));
    selectionNeedsDisplay();
}

bool JXFolivoDocDisplay::isSelectionUnderlined() const
{
    // True needs at least one text item and no text item without underline; other items are
    // ignored. A mixed selection reads as false, and passing that to underline would underline all
    // of its texts.
    bool any = false;
    for (const auto &item : m_selection) {
        if (const JXFolivoTextImprint *text = textItem(item)) {
            if (!text->underline())
                return false;
            any = true;
        }
    }
    return any;
}

void JXFolivoDocDisplay::increaseFontSize()
{
    // The font manager hands itself back to changeFont, which reads the size tag from it. The
    // focus and permission rules there therefore apply to this command too.
    JXFontManager::sharedFontManager().modifyFont(JXFontManager::kSizeUpTag,
                                                  [this](JXFontManager &manager) { changeFont(manager); });
}

void JXFolivoDocDisplay::decreaseFontSize()
{
    JXFontManager::sharedFontManager().modifyFont(JXFontManager::kSizeDownTag,
                                                  [this](JXFontManager &manager) { changeFont(manager); });
}

QList<QFont> JXFolivoDocDisplay::fontsOfSelection() const
{
    QList<QFont> fonts;
    for (const auto &item : m_selection) {
        if (const JXFolivoTextImprint *text = textItem(item)) {
            // Each item fills a fresh list, which is then appended, so the result follows
            // selection order and its first font comes from the first text item that reports one.
            QList<QFont> own;
            text->fontAttributesInto(own);
            fonts.append(own);
        }
    }
    return fonts;
}

void JXFolivoDocDisplay::setFontManagerFont()
{
    JXFontManager &manager = JXFontManager::sharedFontManager();
    const QList<QFont> fonts = fontsOfSelection();
    // Without fonts the manager keeps the font it last showed and is merely disabled.
    if (!fonts.isEmpty())
        manager.setSelectedFont(fonts.first(), fonts.size() > 1);
    manager.setEnabled(!fonts.isEmpty());
}

// ---- What the selection holds --------------------------------------------------------------------------------

bool JXFolivoDocDisplay::hasSingleImageSelected() const
{
    // The null test has to precede the dereference, because a selection may hold an empty pointer.
    return m_selection.size() == 1 && m_selection.front() && isSingleImage(*m_selection.front());
}

bool JXFolivoDocDisplay::hasSingleImageSelectedOrContainsImages() const
{
    if (hasSingleImageSelected())
        return true;
    // The page is consulted only when nothing is selected. Two selected images give false here,
    // even though the page contains images.
    if (!m_selection.empty())
        return false;
    JXFolivoPage *page = editingPage();
    return page && page->containsAnyImages();
}

bool JXFolivoDocDisplay::hasSingleTextItemSelected() const { return m_selection.size() == 1 && textItem(m_selection.front()); }

bool JXFolivoDocDisplay::hasAtLeastOneTextItemSelected() const
{
    return std::any_of(m_selection.begin(), m_selection.end(), [](const auto &item) { return textItem(item) != nullptr; });
}
