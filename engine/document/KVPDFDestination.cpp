/*
 * Reads link and outline dictionaries into destinations, and turns page destinations back into
 * arrays for writing. A dictionary's Dest, or else its action, leads either to an address or to an
 * array whose first element picks the page and whose remaining elements become fit operands.
 * Operands stay optional from reading through turning to writing, so a missing value is never
 * mistaken for zero. The page is held weakly, so the code that needs it locks it first and copes
 * with its being gone.
 */
#include "KVPDFDestination.h"

#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectNull.h"
#include "KVPDFObjectReal.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVPDFValueHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QRectF>
#include <QTransform>
#include <QUrl>

#include <cmath>

namespace {
// Indexed by the Fit values, so the order here must match the enum. Slot 0 stands for None and is
// skipped by both lookups.
constexpr const char *kFitNames[] = {"", "XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};

using kvpdf::resolved;

// Follows a reference first, then accepts a string or a name. Anything else, including nothing at
// all, gives a null QString, so callers need no type check of their own.
QString resolvedText(const KVPDFObjectPtr &object)
{
    KVPDFObjectPtr value = resolved(object);
    if (auto string = kv_cast<KVPDFObjectString>(value))
        return string->stringValue();
    if (auto name = kv_cast<KVPDFObjectName>(value))
        return name->stringValue();
    return QString();
}

std::optional<double> operand(KVPDFObjectArray &array, size_t index)
{
    // Reading past the end counts as null, which is how an array too short for its fit still
    // yields a usable result.
    if (index >= array.count())
        return std::nullopt;
    KVPDFObjectPtr value = array.resolvedObjectAtIndex(index);
    if (!value || (value->objectType() != KVPDFObject::TypeInteger && value->objectType() != KVPDFObject::TypeReal))
        return std::nullopt;
    const double number = value->objectType() == KVPDFObject::TypeInteger ? double(value->longLongValue())
                                                                           : double(value->realValue());
    // An infinite or NaN number is dropped here, so it cannot reach the turn arithmetic or be
    // written out.
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

KVPDFObjectPtr operandObject(const std::optional<double> &value)
{
    // Values are held as double but written as float, so a written operand can lose some
    // precision.
    return value ? KVPDFObjectPtr(KVPDFObjectReal::realWithFloat(float(*value))) : KVPDFObjectPtr(KVPDFObjectNull::nullObject());
}

QString folderOf(const QString &documentPath)
{
    return documentPath.isEmpty() ? QString() : QFileInfo(documentPath).absolutePath();
}

// A file path as an absolute file address: a relative one is taken under the document's folder.
QString fileURLForPath(const QString &path, const QString &folder)
{
    if (path.isEmpty())
        return QString();
    // With no folder a relative path stays relative: QDir on an empty string would mean the
    // process's working directory.
    if (QDir::isAbsolutePath(path) || folder.isEmpty())
        return QUrl::fromLocalFile(path).toString();
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(folder).absoluteFilePath(path))).toString();
}
} // namespace

int KVPDFFitOperands::fitForName(const QByteArray &name)
{
    for (int fit = XYZ; fit <= FitBV; ++fit)
        if (name == kFitNames[fit])
            return fit;
    return None;
}

// The fit is a plain int that callers can set freely, so the range check keeps it from indexing
// outside the table.
QByteArray KVPDFFitOperands::nameForFit(int fit) { return fit >= XYZ && fit <= FitBV ? QByteArray(kFitNames[fit]) : QByteArray(); }

KVPDFFitOperands KVPDFFitOperands::fromArray(KVPDFObjectArray &array)
{
    KVPDFFitOperands operands;
    // An array holding just a page has no element 1. It ends up as None with every operand empty,
    // as does one whose fit name is not known.
    auto name = kv_cast<KVPDFObjectName>(array.count() > 1 ? array.resolvedObjectAtIndex(1) : nullptr);
    operands.fit = name ? fitForName(name->bytes()) : None;
    switch (operands.fit) {
    case XYZ:
        operands.left = operand(array, 2);
        operands.top = operand(array, 3);
        operands.zoom = operand(array, 4);
        break;
    case FitH:
    case FitBH: operands.top = operand(array, 2); break;
    case FitV:
    case FitBV: operands.left = operand(array, 2); break;
    case FitR:
        operands.left = operand(array, 2);
        // FitR states its corners as left, bottom, right, top, so bottom comes before top here and
        // in appendTo.
        operands.bottom = operand(array, 3);
        operands.right = operand(array, 4);
        operands.top = operand(array, 5);
        break;
    default: break;
    }
    return operands;
}

void KVPDFFitOperands::appendTo(std::vector<KVPDFObjectPtr> &elements) const
{
    const QByteArray name = nameForFit(fit);
    // Leaving before anything is pushed keeps a None destination as an array of the page alone.
    if (name.isEmpty())
        return;
    elements.push_back(KVPDFObjectName::nameWithBytes(name));
    switch (fit) {
    case XYZ:
        for (const auto *value : {&left, &top, &zoom})
            elements.push_back(operandObject(*value));
        break;
    case FitH:
    case FitBH: elements.push_back(operandObject(top)); break;
    case FitV:
    case FitBV: elements.push_back(operandObject(left)); break;
    case FitR:
        for (const auto *value : {&left, &bottom, &right, &top})
            elements.push_back(operandObject(*value));
        break;
    default: break;
    }
}

KVPDFFitOperands KVPDFFitOperands::turnedBy(const QTransform &turn) const
{
    // Under a quarter turn a new x comes from an old y, and a new y from an old x.
    const bool swaps = std::abs(turn.m11()) < 0.5;
    using Operand = std::optional<double>;
    // QTransform gives x' = m11*x + m21*y + dx and y' = m12*x + m22*y + dy. In a quarter or half
    // turn one factor of each pair is zero, so each new value needs just one old one and a null
    // passes straight through. With m12 = -1, m21 = 1, dx = 0, dy = 612, the point (72, 700)
    // becomes (700, 540).
    const auto newX = [&turn, swaps](const Operand &x, const Operand &y) -> Operand {
        const Operand &from = swaps ? y : x;
        return from ? Operand((swaps ? turn.m21() : turn.m11()) * *from + turn.dx()) : std::nullopt;
    };
    const auto newY = [&turn, swaps](const Operand &x, const Operand &y) -> Operand {
        const Operand &from = swaps ? x : y;
        return from ? Operand((swaps ? turn.m12() : turn.m22()) * *from + turn.dy()) : std::nullopt;
    };
    // Swaps only when both edges are known; with one of them null there is nothing to compare.
    const auto ordered = [](Operand &low, Operand &high) {
        if (low && high && *low > *high)
            std::swap(low, high);
    };
    // Starting from a copy carries over the fit and the zoom, and leaves Fit and FitB as they
    // were.
    KVPDFFitOperands result = *this;
    switch (fit) {
    case XYZ:
        result.left = newX(left, top);
        result.top = newY(left, top);
        // XYZ does not write right and bottom, but setBounds fills them, so they turn along as the
        // opposite corner.
        result.right = newX(right, bottom);
        result.bottom = newY(right, bottom);
        break;
    case FitH:
    case FitBH: result.top = swaps ? std::nullopt : newY(std::nullopt, top); break;
    case FitV:
    case FitBV: result.left = swaps ? std::nullopt : newX(left, std::nullopt); break;
    case FitR:
        // Opposite corners are turned as pairs, after which left may exceed right. A half turn
        // with dx = 612 takes left 100 and right 200 to 512 and 412, and the ordering below makes
        // that 412 and 512.
        result.left = newX(left, bottom);
        result.bottom = newY(left, bottom);
        result.right = newX(right, top);
        result.top = newY(right, top);
        ordered(result.left, result.right);
        ordered(result.bottom, result.top);
        break;
    default: break;
    }
    return result;
}

// The result is never null: a null dictionary or an unreadable target still gives an object, of
// type None when no target was found.
std::shared_ptr<KVPDFDestination> KVPDFDestination::destinationFromDictionary(const std::shared_ptr<KVPDFObjectDictionary> &dictionary,
                                                                               KVPDFDocument &document)
{
    auto destination = std::make_shared<KVPDFDestination>();
    if (!dictionary)
        return destination;
    try {
        KVPDFObjectPtr dest = dictionary->objectForKey("Dest");
        if (!dest) {
            // Stored before resolving, so a reference stays a reference for the writer. It is set
            // only when there is no Dest.
            destination->m_action = dictionary->objectForKey("A");
            auto action = kv_cast<KVPDFObjectDictionary>(resolved(destination->m_action));
            const QByteArray kind = action ? action->nameForKey("S") : QByteArray();
            if (kind == "GoTo") {
                dest = action->objectForKey("D");
            } else if (kind == "URI") {
                destination->m_type = TypeURL;
                destination->m_url = resolvedText(action->objectForKey("URI"));
            } else if (kind == "GoToR") {
                destination->m_type = TypeFile;
                destination->m_url = fileAddress(action->objectForKey("F"), document.path());
            }
        }
        if (dest) {
            auto array = kv_cast<KVPDFObjectArray>(document.resolveDestination(dest));
            // Asks for Dest again instead of keeping `dest`, which may have come from a GoTo
            // action. In that case this stays null and the kept action carries the target.
            if (!array || !destination->readArray(*array, document))
                destination->m_unresolvedDest = dictionary->objectForKey("Dest");
        }
    } catch (const FolivoException &failure) {
        kvLog(QStringLiteral("A destination could not be read: %1").arg(QString::fromStdString(failure.reason())));
    }
    return destination;
}

bool KVPDFDestination::readArray(KVPDFObjectArray &array, KVPDFDocument &document)
{
    if (array.count() == 0)
        return false;
    // Taken unresolved, because pageForReference needs the reference itself to find the page.
    KVPDFObjectPtr first = array.objectAtIndex(0);
    std::shared_ptr<KVPDFPage> page;
    if (first && first->objectType() == KVPDFObject::TypeInteger) {
        // Some writers give a page index where a reference belongs.
        const int64_t index = first->longLongValue();
        // A negative index would turn into a huge one when cast to size_t; skipping it leaves the
        // page null and the read fails.
        if (index >= 0)
            page = document.pageAtIndex(size_t(index));
    } else {
        page = document.pageForReference(first);
    }
    if (!page)
        return false;
    // Members change only from here on, once the page is known, so a false answer leaves the
    // destination untouched.
    m_type = TypePage;
    m_page = page;
    m_operands = KVPDFFitOperands::fromArray(array);
    return true;
}

QString KVPDFDestination::fileAddress(const KVPDFObjectPtr &file, const QString &documentPath)
{
    const QString folder = folderOf(documentPath);
    KVPDFObjectPtr value = resolved(file);
    if (value && value->objectType() == KVPDFObject::TypeString)
        return fileURLForPath(resolvedText(value), folder);
    auto specification = kv_cast<KVPDFObjectDictionary>(value);
    if (!specification)
        return QString();
    const QByteArray system = specification->nameForKey("FS");
    const QString f = resolvedText(specification->objectForKey("F"));
    if (system == "URL") {
        const QUrl url(f);
        if (url.isValid() && !f.isEmpty())
            return url.toString();
    } else if (system.isEmpty() && specification->objectForKey("Mac")) {
        // "Disk:folder:file": the parts after the volume under the document's folder, where
        // the file travels with the document.
        const QString mac = resolvedText(specification->objectForKey("Mac"));
        // "Disk:docs:a.pdf" splits into three parts, loses "Disk" and becomes docs/a.pdf under the
        // folder. A single part is kept, since it is the file name itself.
        QStringList parts = mac.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (parts.size() > 1)
            parts.removeFirst();
        const QString candidate = folder.isEmpty() ? QString() : QDir(folder).absoluteFilePath(parts.join(QLatin1Char('/')));
        // The Mac path counts only if the file is there. Otherwise F is used, and the raw Mac text
        // is returned only when F is empty.
        if (!candidate.isEmpty() && QFileInfo::exists(candidate))
            return QUrl::fromLocalFile(QDir::cleanPath(candidate)).toString();
        if (f.isEmpty())
            return mac;
    }
    return fileURLForPath(f, folder);
}

// Operands, address and kept action stay as they were. A null page still makes the type TypePage,
// but pageDestination then answers nullptr.
void KVPDFDestination::setPage(const std::shared_ptr<KVPDFPage> &page)
{
    m_type = TypePage;
    m_page = page;
}

void KVPDFDestination::setBounds(const QRectF &rect)
{
    // Clears everything first, so a zoom from an earlier destination does not survive.
    m_operands = {};
    m_operands.fit = KVPDFFitOperands::XYZ;
    m_operands.left = rect.x();
    // PDF's y axis points up, so the rectangle's y is its bottom edge: x 10, y 20, width 100,
    // height 50 gives left 10, bottom 20, right 110, top 70.
    m_operands.bottom = rect.y();
    m_operands.right = rect.x() + rect.width();
    m_operands.top = rect.y() + rect.height();
}

std::shared_ptr<KVPDFObjectArray> KVPDFDestination::pageDestination() const
{
    // Locked once and held, so the page cannot go away between the check and the use of its
    // dictionary.
    std::shared_ptr<KVPDFPage> target = page();
    if (m_type != TypePage || !target || !target->pageDictionary()) {
        kvLog(QStringLiteral("Attempting to create page destination dictionary for non-page destination"));
        return nullptr;
    }
    std::vector<KVPDFObjectPtr> elements{KVPDFObjectReference::referenceWithObject(target->pageDictionary())};
    m_operands.appendTo(elements);
    return KVPDFObjectArray::arrayWithArray(std::move(elements));
}

QString KVPDFDestination::description() const
{
    switch (m_type) {
    case TypeNone: return QStringLiteral("<<< unknown type >>>");
    case TypePage: {
        std::shared_ptr<KVPDFPage> target = page();
        const auto number = [](const std::optional<double> &value) {
            return value ? QString::number(*value, 'f', 1) : QStringLiteral("null");
        };
        // The operands print as top, left, bottom, right, zoom, which is not array order. Zoom is
        // shown as a percentage, so 1.5 reads "150%".
        return QStringLiteral("page:%1  fit:%2  %3 %4 %5 %6 %7%")
            .arg(target ? QString::number(target->pageNumberInDocument()) : QStringLiteral("(gone)"))
            .arg(m_operands.fit)
            .arg(number(m_operands.top), number(m_operands.left), number(m_operands.bottom), number(m_operands.right),
                 m_operands.zoom ? QString::number(*m_operands.zoom * 100, 'f', 0) : QStringLiteral("null"));
    }
    default: return QStringLiteral("type:%1  url:%2").arg(m_type).arg(m_url);
    }
}
