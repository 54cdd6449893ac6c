// A page's objects as a script sees them: the list less the stand-ins for pictures the page
// content draws, and the making, placing and inserting of an object a script asks for by kind.
// Here, beside the kinds, because the page model may not know them.
#include "JXFolivoAnnotationInk.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoAnnotationMarkup.h"
#include "JXFolivoAnnotationPolygon.h"
#include "JXFolivoAnnotationShape.h"
#include "JXFolivoAnnotationStamp.h"
#include "JXFolivoAnnotationText.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoDefaultText.h"
#include "JXFolivoDocument.h"
#include "JXFolivoImport.h"
#include "JXFolivoImprint.h"
#include "JXFolivoImprintGeometry.h"
#include "JXFolivoPage.h"
#include "JXFolivoTextImprint.h"
#include "KVImageRep.h"
#include "KVLocalizedStrings.h"
#include "KVPDFImprint.h"
#include "KVUndoManager.h"

#include <QFile>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <functional>

namespace {

void changedByScript(JXFolivoPage &page)
{
    if (JXFolivoDocument *document = page.document()) {
        // The window's undo steps name objects by their place on the page: after a script's
        // change they would act on others.
        document->undoManager().removeAllActions();
        document->updateChangeCount(JXDocumentChange::Done);
    }
}

struct MadeForScript {
    std::shared_ptr<JXFolivoImprint> imprint;
    // The box the object starts from, from the page origin, when this code made its record;
    // none for kinds that make their own, which the given values reach through the setters.
    std::optional<QSizeF> defaultSize;
};

using Maker = std::function<MadeForScript(JXFolivoPage &page)>;

// A script's button is on by default, its export value: a reset of the form turns it on.
MadeForScript scriptButton(JXFolivoAnnotationWidgetButton::ButtonKind kind, JXFolivoPage &page)
{
    auto made = JXFolivoAnnotationWidgetButton::imprintWithButtonType(kind, &page);
    if (made)
        made->setCheckByDefault(true);
    return MadeForScript{made, QSizeF(24, 24)};
}

template <typename Kind>
MadeForScript ownRecord()
{
    return {Kind::newForScripting(), std::nullopt};
}

const std::vector<std::pair<QString, Maker>> &makers()
{
    static const std::vector<std::pair<QString, Maker>> table{
        {QStringLiteral("text"),
         [](JXFolivoPage &page) {
             QTextDocument text;
             jxFillDefaultText(text);
             auto made = JXFolivoTextImprint::imprintWithTextStorage(text, &page);
             if (JXFolivoDocument *document = page.document())
                 document->pagesSavedOrReverted();
             return MadeForScript{made, QSizeF(100, 50)};
         }},
        {QStringLiteral("textField"),
         [](JXFolivoPage &page) {
             QTextDocument text;
             jxFillDefaultText(text);
             auto made = JXFolivoAnnotationWidgetText::imprintWithTextStorage(text, &page);
             return MadeForScript{made, QSizeF(100, 50)};
         }},
        // "image" is made from its file below.
        {QStringLiteral("image"), nullptr},
        {QStringLiteral("checkbox"), [](JXFolivoPage &page) { return scriptButton(JXFolivoAnnotationWidgetButton::KindCheckbox, page); }},
        {QStringLiteral("radio"), [](JXFolivoPage &page) { return scriptButton(JXFolivoAnnotationWidgetButton::KindRadio, page); }},
        {QStringLiteral("note"),
         [](JXFolivoPage &page) {
             return MadeForScript{JXFolivoAnnotationText::imprintWithString(KVLocalizedString(QStringLiteral("Note")), &page),
                                  JXFolivoAnnotationText::kNoteSize};
         }},
        {QStringLiteral("link"), [](JXFolivoPage &) { return ownRecord<JXFolivoAnnotationLink>(); }},
        {QStringLiteral("markup"), [](JXFolivoPage &) { return ownRecord<JXFolivoAnnotationMarkup>(); }},
        {QStringLiteral("square"), [](JXFolivoPage &) { return ownRecord<JXFolivoAnnotationShape>(); }},
        {QStringLiteral("line"), [](JXFolivoPage &) { return ownRecord<JXFolivoAnnotationLine>(); }},
        {QStringLiteral("ink"), [](JXFolivoPage &) { return ownRecord<JXFolivoAnnotationInk>(); }},
        {QStringLiteral("polygon"), [](JXFolivoPage &) { return ownRecord<JXFolivoAnnotationPolygon>(); }},
        {QStringLiteral("stamp"), [](JXFolivoPage &) { return ownRecord<JXFolivoAnnotationStamp>(); }},
    };
    return table;
}

// Places an object whose record was made here: the default box at the page origin, shrunk to
// the page when larger; then each given value replaces the one it names, a given 0 included.
void placeMadeForScript(JXFolivoImprint &imprint, JXFolivoPage &page, QSizeF defaultSize,
                        JXFolivoPage::ScriptImprint given)
{
    // An object the user cannot resize (a note is its icon) keeps its size: every save writes
    // it at that size, so a size taken here would be reported and then lost on saving.
    if (!imprint.canResize())
        given.width = given.height = std::nullopt;
    imprint.setPageWithoutRedraw(&page);
    imprint.setRectControlPointsOrigin(QPointF(0, 0), QPointF(defaultSize.width(), defaultSize.height()), 0);
    if (const QTransform scale = JXFolivoImprintGeometry::sizeToFitScale(imprint.drawnBounds(), page.bounds());
        !scale.isIdentity())
        imprint.transform(scale);
    if (given.x || given.y || given.width || given.height) {
        const QRectF b = imprint.boundsWithRotation(nullptr);
        const double x = given.x.value_or(b.x()), y = given.y.value_or(b.y());
        const double w = given.width.value_or(b.width()), h = given.height.value_or(b.height());
        imprint.setRectControlPointsOrigin(QPointF(x, y), QPointF(x + w, y + h), 0);
    }
    const QRectF placed = imprint.boundsWithRotation(nullptr);
    if (const std::shared_ptr<KVPDFImprint> &record = imprint.pdfImprint()) {
        record->setSize(placed.size());
        record->setLocation(imprint.computeOriginOffsetWith(placed.topLeft()));
    }
    imprint.setPath(QString());
    imprint.doneInitialization();
    imprint.resized();
}

// A kind that made its own record takes the given values as a script's later setting would.
void placeOwnRecord(JXFolivoImprint &imprint, JXFolivoPage &page, const JXFolivoPage::ScriptImprint &given)
{
    imprint.setPageWithoutRedraw(&page);
    imprint.doneInitialization();
    if (given.width)
        imprint.setWidth(*given.width);
    if (given.height)
        imprint.setHeight(*given.height);
    if (given.x)
        imprint.setXPosition(*given.x);
    if (given.y)
        imprint.setYPosition(*given.y);
}

} // namespace

void jxFillDefaultText(QTextDocument &text)
{
    const KVFolivoFont font = JXFolivoPage::defaultFont();
    QTextCharFormat format;
    format.setFontFamilies(QStringList{font.name});
    format.setFontPointSize(font.size);
    QTextCursor cursor(&text);
    cursor.setBlockCharFormat(format);
    cursor.insertText(KVLocalizedString(QStringLiteral("FolivoTextImprintText")), format);
}

size_t JXFolivoPage::imageProxyCount()
{
    const JXImprintList &list = imprints();
    const auto firstOther = std::find_if(list.begin(), list.end(), [](const std::shared_ptr<JXFolivoImprint> &imprint) {
        return !imprint || imprint->className() != QLatin1String("JXFolivoProxyImageImprint");
    });
    return size_t(firstOther - list.begin());
}

JXImprintList JXFolivoPage::imprintsViaScript()
{
    const size_t proxies = imageProxyCount();
    const JXImprintList &list = imprints();
    return JXImprintList(list.begin() + long(proxies), list.end());
}

std::shared_ptr<JXFolivoImprint> JXFolivoPage::valueInImprintsViaScriptAtIndex(size_t index)
{
    const size_t at = index + imageProxyCount();
    return at < imprints().size() ? imprints()[at] : nullptr;
}

void JXFolivoPage::addInImprintsViaScript(const std::shared_ptr<JXFolivoImprint> &imprint)
{
    if (!imprint)
        return;
    insertImprint(imprint, imprints().size());
    changedByScript(*this);
}

bool JXFolivoPage::removeFromImprintsViaScript(const std::shared_ptr<JXFolivoImprint> &imprint)
{
    const JXImprintList scriptable = imprintsViaScript();
    if (!imprint || std::find(scriptable.begin(), scriptable.end(), imprint) == scriptable.end())
        return false;
    removeImprint(imprint);
    changedByScript(*this);
    return true;
}

bool JXFolivoPage::removeFromImprintsViaScriptAtIndex(size_t index)
{
    return removeFromImprintsViaScript(valueInImprintsViaScriptAtIndex(index));
}

bool JXFolivoPage::replaceInImprintsViaScript(const std::shared_ptr<JXFolivoImprint> &imprint, size_t index)
{
    const std::shared_ptr<JXFolivoImprint> old = valueInImprintsViaScriptAtIndex(index);
    if (!imprint || !old)
        return false;
    const JXImprintList &list = imprints();
    const size_t at = size_t(std::find(list.begin(), list.end(), old) - list.begin());
    removeImprintAtIndex(at);
    insertImprint(imprint, at);
    changedByScript(*this);
    return true;
}

QStringList JXFolivoPage::scriptImprintKinds()
{
    QStringList kinds;
    for (const auto &[kind, maker] : makers())
        kinds << kind;
    return kinds;
}

JXFolivoPage::ScriptInsertResult JXFolivoPage::insertInImprintsViaScript(const ScriptImprint &properties, size_t index,
                                                                         std::shared_ptr<JXFolivoImprint> *made, QString *why)
{
    const auto &table = makers();
    const auto entry = std::find_if(table.begin(), table.end(), [&](const auto &row) { return row.first == properties.kind; });
    if (entry == table.end())
        return ScriptInsertResult::UnknownKind;

    MadeForScript result;
    if (entry->first == QLatin1String("image")) {
        QString reason;
        if (properties.path.isEmpty()) {
            reason = QStringLiteral("No image file was given.");
        } else if (const std::optional<QByteArray> bytes =
                       // Any process of the session may name any path: a pipe or a device is
                       // refused unopened.
                       jximport::readImportedFile(properties.path, KVFileKind::Image, &reason)) {
            QString filename = properties.path;
            const KVImageRep rep = jximport::readColorAdjustedBitmap(*bytes, filename, &reason);
            if (rep.bitmap().size().isValid() && !rep.bitmap().size().isEmpty()) {
                result.imprint = JXFolivoImprint::imprintWithImageRep(rep, this);
                result.defaultSize = rep.bitmap().size();
            }
        }
        if (!result.imprint) {
            if (why)
                *why = reason.isEmpty() ? QStringLiteral("The image could not be read.") : reason;
            return ScriptInsertResult::UnreadableImage;
        }
    } else {
        result = entry->second(*this);
    }
    if (!result.imprint || !result.imprint->pdfImprint())
        return ScriptInsertResult::UnknownKind;

    if (result.defaultSize)
        placeMadeForScript(*result.imprint, *this, *result.defaultSize, properties);
    else
        placeOwnRecord(*result.imprint, *this, properties);

    const size_t at = std::min(index + imageProxyCount(), imprints().size());
    insertImprint(result.imprint, at, JXFieldNaming::RenameIfTaken);
    changedByScript(*this);
    if (made)
        *made = result.imprint;
    return ScriptInsertResult::Inserted;
}
