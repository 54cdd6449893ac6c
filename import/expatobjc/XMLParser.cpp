/*
 * Drives an expat parser and forwards its C callbacks to virtual methods. The constructor creates
 * the parser, stores the object as user data and installs the callbacks its flags ask for. start()
 * then loops: dataRead() fills expat's own buffer, and XML_ParseBuffer runs the callbacks on the
 * same thread before it returns. Character data may come in several pieces, so it collects in
 * m_characters until the next start or end tag flushes it to data().
 */
#include "XMLParser.h"

#include "KVLog.h"

#include <expat.h>

namespace {

XMLParser *xmlParserOf(void *userData)
{
    // The cast back from void* is valid because the constructor stored exactly an XMLParser
    // pointer. A pointer to a subclass could have a different address if that class had several
    // bases.
    return static_cast<XMLParser *>(userData);
}

void XMLCALL xmlStartElementCallback(void *userData, const XML_Char *name, const XML_Char **attributes)
{
    xmlParserOf(userData)->startElement(name, attributes);
}

void XMLCALL xmlEndElementCallback(void *userData, const XML_Char *name)
{
    xmlParserOf(userData)->endElement(name);
}

void XMLCALL xmlCharacterDataCallback(void *userData, const XML_Char *bytes, int length)
{
    xmlParserOf(userData)->characters(bytes, length);
}

void XMLCALL xmlProcessingInstructionCallback(void *userData, const XML_Char *target, const XML_Char *data)
{
    xmlParserOf(userData)->processingInstruction(target, data);
}

void XMLCALL xmlCommentCallback(void *userData, const XML_Char *text)
{
    xmlParserOf(userData)->comment(text);
}

void XMLCALL xmlStartCdataCallback(void *userData)
{
    xmlParserOf(userData)->startCdata();
}

void XMLCALL xmlEndCdataCallback(void *userData)
{
    xmlParserOf(userData)->endCdata();
}

// expat hands this callback the parser, not the user data; the user data is the parser's.
int XMLCALL xmlExternalEntityCallback(XML_Parser parser, const XML_Char *context, const XML_Char *base,
                                      const XML_Char *systemId, const XML_Char *publicId)
{
    // The two identifiers change places here: expat passes the system identifier first,
    // externalEntity() takes the public one first.
    return xmlParserOf(XML_GetUserData(parser))->externalEntity(context, base, publicId, systemId);
}

void XMLCALL xmlUnparsedEntityDeclCallback(void *userData, const XML_Char *entityName, const XML_Char *base,
                                           const XML_Char *systemId, const XML_Char *publicId,
                                           const XML_Char *notationName)
{
    xmlParserOf(userData)->unparsedEntityDecl(entityName, base, systemId, publicId, notationName);
}

void XMLCALL xmlStartNamespaceCallback(void *userData, const XML_Char *prefix, const XML_Char *uri)
{
    // The order is turned round, as startPrefixMapping() takes the URI first. expat passes a null
    // prefix for the default namespace and a null URI when a declaration is undone, so an override
    // must expect both.
    xmlParserOf(userData)->startPrefixMapping(uri, prefix);
}

void XMLCALL xmlEndNamespaceCallback(void *userData, const XML_Char *prefix)
{
    xmlParserOf(userData)->endPrefixMapping(prefix);
}

void XMLCALL xmlDefaultCallback(void *userData, const XML_Char *text, int length)
{
    xmlParserOf(userData)->defaultHandler(text, length);
}

} // namespace

XMLParser::XMLParser(const char *encoding, char separator, int bufferSize, uint32_t flags)
    : m_bufferSize(bufferSize > 0 ? bufferSize : kDefaultBufferSize)
{
    m_parser = (flags & NoNamespaceProcessing) ? XML_ParserCreate(encoding) : XML_ParserCreateNS(encoding, separator);
    if (!m_parser)
        return;
    // The callbacks make virtual calls on this pointer. They run only from start(), after
    // construction is complete, so they reach the subclass's overrides.
    XML_SetUserData(m_parser, this);
    if (flags & StartElementHandler)
        XML_SetStartElementHandler(m_parser, xmlStartElementCallback);
    if (flags & EndElementHandler)
        XML_SetEndElementHandler(m_parser, xmlEndElementCallback);
    if (flags & CharacterDataHandler)
        XML_SetCharacterDataHandler(m_parser, xmlCharacterDataCallback);
    if (flags & ProcessingInstructionHandler)
        XML_SetProcessingInstructionHandler(m_parser, xmlProcessingInstructionCallback);
    if (flags & CommentHandler)
        XML_SetCommentHandler(m_parser, xmlCommentCallback);
    if (flags & CdataSectionHandler)
        XML_SetCdataSectionHandler(m_parser, xmlStartCdataCallback, xmlEndCdataCallback);
    if (flags & ExternalEntityRefHandler)
        XML_SetExternalEntityRefHandler(m_parser, xmlExternalEntityCallback);
    if (flags & UnparsedEntityDeclHandler)
        XML_SetUnparsedEntityDeclHandler(m_parser, xmlUnparsedEntityDeclCallback);
    if (flags & NamespaceDeclHandler)
        XML_SetNamespaceDeclHandler(m_parser, xmlStartNamespaceCallback, xmlEndNamespaceCallback);
    if (flags & DefaultHandler)
        XML_SetDefaultHandler(m_parser, xmlDefaultCallback);
}

XMLParser::~XMLParser()
{
    if (m_parser)
        XML_ParserFree(m_parser);
}

bool XMLParser::start()
{
    if (!m_parser)
        return false;
    for (;;) {
        // No buffer means expat is out of memory or already failed: nothing may be written, and
        // reading on would only repeat the failure, so the parse ends here as failed.
        void *buffer = XML_GetBuffer(m_parser, m_bufferSize);
        if (!buffer) {
            errorHandler(int(XML_GetErrorCode(m_parser)));
            return false;
        }
        int length = dataRead(static_cast<char *>(buffer), m_bufferSize);
        // An override's answer is forced into 0 to m_bufferSize before expat sees it: -1 becomes 0
        // and ends the input, and 9000 for a buffer of 8192 becomes 8192, so expat is never told
        // of bytes beyond its buffer.
        length = length < 0 ? 0 : (length > m_bufferSize ? m_bufferSize : length);
        // After an error expat fails every later buffer with the same code: one report is the
        // truth, the rest would be noise.
        if (XML_ParseBuffer(m_parser, length, length == 0) != XML_STATUS_OK) {
            errorHandler(int(XML_GetErrorCode(m_parser)));
            return false;
        }
        // The empty buffer was passed as the final one, so expat has now also checked that the
        // document is complete. One that stops inside an element, or has no element at all, fails
        // in that last call and does not get here.
        if (length == 0)
            return true;
    }
}

int XMLParser::dataRead(char *, int)
{
    return 0;
}

void XMLParser::errorHandler(int code)
{
    // XML_ErrorString answers null for a code it does not know. The call below is virtual, so a
    // subclass that overrides only the version with a description still receives each error.
    const XML_LChar *text = XML_ErrorString(XML_Error(code));
    errorHandler(code, text ? QString::fromUtf8(text) : QStringLiteral("unknown error"));
}

void XMLParser::errorHandler(int code, const QString &description)
{
    kvLog(QStringLiteral("XMLParser: errorcode = %1").arg(code));
    kvLog(QStringLiteral("XMLParser: Error string = %1").arg(description));
}

void XMLParser::characters(const char *bytes, int length)
{
    // The array is null only before the first run; later runs reuse the capacity. Runs longer than
    // 8192 bytes make it grow.
    if (m_characters.isNull())
        m_characters.reserve(kDefaultBufferSize);
    m_characters.append(bytes, length);
    m_hasCharacters = true;
}

void XMLParser::flushCharacters()
{
    if (!m_hasCharacters)
        return;
    m_hasCharacters = false;
    // One buffer serves every run: a new one per element boundary cost an allocation of its full
    // capacity each time, for runs that are mostly a line feed and some indent.
    data(QByteArray::fromRawData(m_characters.constData(), m_characters.size()));
    // Emptied only after data() has returned, because the array passed to it points into this
    // buffer without a copy. resize(0) keeps the capacity, which clear() would give up.
    m_characters.resize(0);
}

void XMLParser::startElement(const char *, const char **)
{
    // An override has to call this base version, or the text of neighbouring elements would run
    // together into one piece.
    flushCharacters();
}

void XMLParser::endElement(const char *)
{
    flushCharacters();
}

void XMLParser::data(const QByteArray &) {}
void XMLParser::processingInstruction(const char *, const char *) {}
void XMLParser::comment(const char *) {}
void XMLParser::startCdata() {}
void XMLParser::endCdata() {}

int XMLParser::externalEntity(const char *, const char *, const char *, const char *)
{
    return 0;
}

void XMLParser::unparsedEntityDecl(const char *, const char *, const char *, const char *, const char *) {}
void XMLParser::startPrefixMapping(const char *, const char *) {}
void XMLParser::endPrefixMapping(const char *) {}
void XMLParser::defaultHandler(const char *, int) {}
