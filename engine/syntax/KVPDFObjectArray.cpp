/*
 * Reads, edits and writes PDF arrays, the bracketed lists of a PDF file. Reading fills the element
 * list in one pass and asks KVPDFParser for each element, so nesting becomes recursion, held back
 * by a depth guard. The editing calls go through willWrite before they touch the list, and they
 * make the array the container of what they store. Serialising, copying and the graph walks all
 * work from that same list, in which an element may be null.
 */
#include "KVPDFObjectArray.h"

#include "KVPDFExceptions.h"
#include "KVPDFGuards.h"
#include "KVPDFLog.h"
#include "KVPDFObjectName.h"
#include "KVPDFParser.h"

KVPDFObjectArray::KVPDFObjectArray() { m_type = TypeArray; }

std::shared_ptr<KVPDFObjectArray> KVPDFObjectArray::arrayAtOffset(uint64_t offset, KVPDFObjectContext *context,
                                                                  const QByteArray &data, bool directOnly)
{
    auto array = std::make_shared<KVPDFObjectArray>();
    // Context and mode are set before parsing because parse hands both on to the parser for every
    // element.
    array->m_context = context;
    array->m_directOnly = directOnly;
    array->parse(data, offset);
    return array;
}

std::shared_ptr<KVPDFObjectArray> KVPDFObjectArray::arrayWithArray(std::vector<KVPDFObjectPtr> elements)
{
    auto array = std::make_shared<KVPDFObjectArray>();
    array->setValue(std::move(elements));
    return array;
}

// Collects elements until the closing bracket, the end of the data or the start of another object;
// the last two are logged and keep what was read so far. At offset 0, "[1 2]" gives two elements
// and a raw length of 5, both brackets counted.
void KVPDFObjectArray::parse(const QByteArray &data, uint64_t offset)
{
    // Held until parse returns, so that each level of nested arrays counts against the limit.
    KVPDFDepthGuard depth;
    if (!depth.ok())
        throw FolivoParseFailure("Folivo failed to parse an object");
    const uint64_t size = uint64_t(data.size());
    if (offset >= size || data[qsizetype(offset)] != '[')
        throw FolivoParseFailure("Array must start with '['.");
    m_elements.clear();
    uint64_t p = offset + 1;
    bool indexed = false;
    for (;;) {
        p = kvSkipWhiteAndComments(data, p);
        if (p >= size) {
            kvLog(QStringLiteral("Array without closing bracket"));
            break;
        }
        if (data[qsizetype(p)] == ']') {
            ++p;
            break;
        }
        // An unclosed array ends with its object rather than taking in the objects after it.
        if (kvIsObjectBoundary(data, p)) {
            kvLog(QStringLiteral("Array without closing bracket"));
            break;
        }
        // Starts at p so that the max() below has a usable value even if the parser leaves it
        // alone; p + 1 then still moves the loop on.
        uint64_t end = p;
        KVPDFObjectPtr element =
            KVPDFParser::objectAtOffset(m_context, p, data, m_directOnly, true, !m_directOnly && indexed, false, &end);
        if (!element) {
            kvLog(QStringLiteral("Unable to parse array element at index: %1").arg(m_elements.size()));
            // Skip at least one byte so the same bytes are not parsed forever.
            p = std::max(end, p + 1);
            continue;
        }
        p = std::max(end, p + 1);
        adopt(element);
        m_elements.push_back(element);
        // Only the first element that parses decides this. In "[/Indexed /DeviceRGB 1 <00FF>]" the
        // name turns indexed on, so it and the three elements after it get FlagIndexedLookup, and
        // those three are also parsed with the extra argument set unless m_directOnly holds.
        if (m_elements.size() == 1) {
            auto name = kv_cast<KVPDFObjectName>(element);
            indexed = name && name->bytes() == "Indexed";
        }
        if (indexed)
            element->setFlags(element->flags() | FlagIndexedLookup);
    }
    m_rawLength = p - offset;
}

const std::vector<KVPDFObjectPtr> &KVPDFObjectArray::value() { return m_elements; }

// The container is a weak pointer, so an element does not keep its array alive. weak_from_this is
// empty until a shared_ptr owns the array, which is why the factories use make_shared before
// filling it.
void KVPDFObjectArray::adopt(const KVPDFObjectPtr &element)
{
    if (element)
        element->setContainer(weak_from_this());
}

void KVPDFObjectArray::setValue(std::vector<KVPDFObjectPtr> elements)
{
    willWrite();
    m_elements = std::move(elements);
    for (const auto &element : m_elements)
        adopt(element);
}

KVPDFObjectPtr KVPDFObjectArray::objectAtIndex(size_t index)
{
    const auto &elements = value();
    return index < elements.size() ? elements[index] : nullptr;
}

KVPDFObjectPtr KVPDFObjectArray::resolvedObjectAtIndex(size_t index)
{
    KVPDFObjectPtr element = objectAtIndex(index);
    return element ? element->resolvedObject() : nullptr;
}

void KVPDFObjectArray::addObject(const KVPDFObjectPtr &object)
{
    willWrite();
    adopt(object);
    m_elements.push_back(object);
}

// An index past the end appends: with three elements, index 9 is cut to 3.
void KVPDFObjectArray::insertObject(const KVPDFObjectPtr &object, size_t index)
{
    willWrite();
    adopt(object);
    m_elements.insert(m_elements.begin() + qsizetype(std::min(index, m_elements.size())), object);
}

void KVPDFObjectArray::replaceObjectAtIndex(size_t index, const KVPDFObjectPtr &object)
{
    willWrite();
    // Tested before adopt, so an object that is not stored does not get this array as its
    // container.
    if (index >= m_elements.size())
        return;
    adopt(object);
    m_elements[index] = object;
}

void KVPDFObjectArray::removeObjectAtIndex(size_t index)
{
    willWrite();
    if (index < m_elements.size())
        m_elements.erase(m_elements.begin() + qsizetype(index));
}

void KVPDFObjectArray::setContext(KVPDFObjectContext *context)
{
    m_context = context;
    for (const auto &element : m_elements)
        if (element)
            element->setContext(context);
}

// Adopting the elements again calls setContainer on each, so the call runs down through nested
// arrays and dictionaries.
void KVPDFObjectArray::setContainer(const std::weak_ptr<KVPDFObject> &container)
{
    m_container = container;
    for (const auto &element : m_elements)
        adopt(element);
}

QByteArray KVPDFObjectArray::syntax(KVPDFEncryption encryption)
{
    QByteArray out;
    appendSyntax(out, encryption);
    return out;
}

// Writes "[ 1 2 ]" for two integers and "[ ]" for an empty array; null elements leave nothing in
// the text.
void KVPDFObjectArray::appendSyntax(QByteArray &out, KVPDFEncryption encryption)
{
    out.append("[ ");
    for (const auto &element : value()) {
        if (!element)
            continue;
        element->appendSyntax(out, encryption);
        out.append(' ');
    }
    out.append(']');
}

KVPDFObjectPtr KVPDFObjectArray::copy()
{
    KVPDFDepthGuard depth;
    if (!depth.ok())
        throw FolivoParseFailure("Objects nested too deeply to copy");
    auto array = std::make_shared<KVPDFObjectArray>();
    copyBaseInto(*array);
    std::vector<KVPDFObjectPtr> elements;
    elements.reserve(value().size());
    for (const auto &element : value())
        elements.push_back(kvCopyElement(element));
    // setValue makes the new array the container of the copied elements.
    array->setValue(std::move(elements));
    return array;
}

void KVPDFObjectArray::fixReferences(const KVPDFTranslationTable &table)
{
    for (const auto &element : value())
        if (element)
            element->fixReferences(table);
}

// Null elements are passed on too, and the marking flag has no effect here, unlike in the
// dictionary's version.
void KVPDFObjectArray::appendChildren(std::vector<KVPDFObjectPtr> &out, bool)
{
    const auto &elements = value();
    out.insert(out.end(), elements.begin(), elements.end());
}

void KVPDFObjectArray::releaseGraph()
{
    // The elements move to a local list first, so m_elements is already empty when their
    // destructors run at the end of the call.
    std::vector<KVPDFObjectPtr> elements;
    elements.swap(m_elements);
}

QString KVPDFObjectArray::attributedObject()
{
    QString text = QStringLiteral("[ ");
    for (const auto &element : value()) {
        if (!element)
            continue;
        text += element->attributedObject();
        text += QLatin1Char(' ');
    }
    text += QLatin1Char(']');
    return text;
}

QString KVPDFObjectArray::description()
{
    return QStringLiteral("<KVPDFObjectArray, 0x%1>: %2")
        .arg(quintptr(this), 8, 16, QLatin1Char('0'))
        .arg(QString::fromLatin1(directObject()));
}
