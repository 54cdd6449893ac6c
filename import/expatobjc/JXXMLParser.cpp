/*
 * Turns expat's callbacks into a tree of owned nodes. start() pulls the bytes held in m_input
 * through dataRead(); a start tag then hangs a new node under m_current and steps down to it, and
 * an end tag steps back up to its parent. Text takes the path characters(), flushCharacters(),
 * data() and lands on whichever element is m_current at that moment.
 */
#include "JXXMLParser.h"

#include "KVLog.h"
#include "XMLByteExtensions.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>

JXXMLParser::JXXMLParser()
    : XMLParser(nullptr, '|', kDefaultBufferSize, StartElementHandler | EndElementHandler | CharacterDataHandler)
{
}

std::unique_ptr<JXXMLParser> JXXMLParser::parse(const QByteArray &data)
{
    auto parser = std::make_unique<JXXMLParser>();
    parser->setData(data);
    if (!parser->start() || parser->hasError())
        return nullptr;
    return parser;
}

void JXXMLParser::setData(const QByteArray &data)
{
    m_input = data;
    m_readIndex = 0;
    m_depth = 0;
    m_current = nullptr;
    m_root.reset();
    m_error = false;
}

int JXXMLParser::dataRead(char *buffer, int length)
{
    // A 10000-byte document read with length 8192 gives 8192, then 1808, then 0, and that 0 tells
    // start() the input is over.
    const qsizetype count = std::min<qsizetype>(std::max(length, 0), m_input.size() - m_readIndex);
    if (count <= 0)
        return 0;
    std::memcpy(buffer, m_input.constData() + m_readIndex, size_t(count));
    m_readIndex += count;
    return int(count);
}

void JXXMLParser::startElement(const char *name, const char **attributes)
{
    // This must come before m_current moves: the base call flushes the text gathered so far, which
    // belongs to the enclosing element and not to the one being opened.
    XMLParser::startElement(name, attributes);
    auto node = std::make_unique<JXXMLData>(sharedName(name), m_current);
    // The plain pointer is taken before std::move empties node, since m_current needs it
    // afterwards.
    JXXMLData *added = node.get();
    int pairs = 0;
    while (attributes && attributes[2 * pairs] && attributes[2 * pairs + 1])
        ++pairs;
    added->reserveAttributes(pairs);
    // Expat has already refused an element that names an attribute twice.
    for (const char **pair = attributes; pair && pair[0] && pair[1]; pair += 2)
        added->appendAttribute(sharedName(pair[0]), QByteArray(pair[1]));
    if (m_current)
        m_current->addChild(std::move(node));
    else if (!m_root)
        m_root = std::move(node);
    else
        return; // expat allows one root: unreachable, but nothing is left unowned
    m_current = added;
    ++m_depth;
}

QByteArray JXXMLParser::sharedName(const char *name)
{
    const QByteArrayView view(name, qsizetype(std::strlen(name)));
    QByteArray &cached = m_names[qHash(view) % m_names.size()];
    // The bytes are compared, not just the hash, so two names that share a slot cost an allocation
    // but never yield the wrong name.
    if (cached != view)
        cached = view.toByteArray();
    return cached;
}

void JXXMLParser::endElement(const char *name)
{
    XMLParser::endElement(name);
    if (m_current)
        m_current = m_current->parentData();
    --m_depth;
}

void JXXMLParser::data(const QByteArray &text)
{
    if (isWhitespace(text) || !m_current)
        return;
    // `text` borrows the reader's buffer: the node keeps a copy of its own, of exactly its size.
    m_current->setTextData(QByteArray(text.constData(), text.size()));
}

void JXXMLParser::errorHandler(int code, const QString &description)
{
    kvLog(QStringLiteral("XML Parse Error %1 %2").arg(code).arg(description));
    m_error = true;
}
