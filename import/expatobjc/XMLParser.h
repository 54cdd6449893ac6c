#pragma once
// A thin C++ face on expat: expat's callbacks become overridable member functions, and the input
// is fed to it in buffers that a subclass fills (dataRead). Nothing here reads files or the
// network: external entities and DTDs are never fetched (expat does no I/O of its own, and a
// reference to an external entity without a handler is skipped).
//
// Names: with namespace processing on (the default), a name in a namespace reaches the handlers
// as "uri|local" (the separator given); names outside any namespace stay as written. All names,
// attribute values and text are UTF-8, whatever the document's own encoding.
//
// Failures: the first parse error ends the parse; it is reported once through errorHandler and
// start() answers false. expat's own limits stand: a billion-laughs document fails with its
// amplification error (43) long before it costs memory.
//
// Threads: one parser on one thread at a time. Not copyable.
#include <QByteArray>
#include <QString>

#include <cstdint>

struct XML_ParserStruct;

class XMLParser {
public:
    // Which of expat's callbacks are installed (the handlers below are called only for these).
    enum HandlerFlag : uint32_t {
        StartElementHandler = 0x1,
        EndElementHandler = 0x2,
        CharacterDataHandler = 0x4,
        ProcessingInstructionHandler = 0x8,
        CommentHandler = 0x10,
        CdataSectionHandler = 0x20,
        ExternalEntityRefHandler = 0x40,
        UnparsedEntityDeclHandler = 0x80,
        NamespaceDeclHandler = 0x100,
        DefaultHandler = 0x200,
        // Not a handler: names are left as written, without namespace processing.
        NoNamespaceProcessing = 0x8000,
    };
    static constexpr int kDefaultBufferSize = 8192;

    // No expat parser: start() fails at once.
    XMLParser() = default;
    // `encoding` null lets the document's own declaration decide; `bufferSize` 0 or less means
    // kDefaultBufferSize.
    XMLParser(const char *encoding, char separator, int bufferSize, uint32_t flags);
    virtual ~XMLParser();
    XMLParser(const XMLParser &) = delete;
    XMLParser &operator=(const XMLParser &) = delete;

    // Reads the whole input through dataRead. True when the document was well formed; false
    // after the first error (reported through errorHandler) or without an expat parser.
    bool start();
    int bufferSize() const { return m_bufferSize; }

    // Fills `buffer` with at most `length` bytes and answers how many; 0 ends the input.
    // The base has no input.
    virtual int dataRead(char *buffer, int length);
    // Reports expat's error `code` with expat's text for it.
    virtual void errorHandler(int code);
    // The base logs "XMLParser: errorcode = %d" and "XMLParser: Error string = %@".
    virtual void errorHandler(int code, const QString &description);

    // Character data is gathered here and handed to data() once, at the next element boundary.
    virtual void characters(const char *bytes, int length);
    // `attributes` is expat's array: name, value, name, value, ..., null. The base delivers the
    // gathered character data first.
    virtual void startElement(const char *name, const char **attributes);
    virtual void endElement(const char *name);
    // The text gathered since the last boundary; valid only during the call (copy what is kept).
    virtual void data(const QByteArray &text);
    virtual void processingInstruction(const char *target, const char *data);
    virtual void comment(const char *text);
    virtual void startCdata();
    virtual void endCdata();
    // Answers 0 (expat then fails the parse: no external entity is ever loaded by the base).
    virtual int externalEntity(const char *context, const char *base, const char *publicId, const char *systemId);
    virtual void unparsedEntityDecl(const char *entityName, const char *base, const char *systemId,
                                    const char *publicId, const char *notationName);
    virtual void startPrefixMapping(const char *uri, const char *prefix);
    virtual void endPrefixMapping(const char *prefix);
    virtual void defaultHandler(const char *text, int length);

private:
    // Delivers and drops the gathered character data.
    void flushCharacters();

    XML_ParserStruct *m_parser = nullptr;
    int m_bufferSize = kDefaultBufferSize;
    QByteArray m_characters; // character data since the last boundary; its capacity is kept
    bool m_hasCharacters = false;
};
