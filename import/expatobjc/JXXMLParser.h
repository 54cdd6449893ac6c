#pragma once
// Reads an XML document held in memory into a tree of JXXMLData (namespace separator '|',
// 8192-byte buffers, element and character handlers only).
//
// Text: character data reaches an element only at the next start or end tag, and then replaces
// whatever text the current element had. So text before a child and text after it both land on
// the enclosing element, the later one winning; text after the root's end tag is never kept.
// A run whose first 128 bytes are blank (isWhitespace) is dropped.
//
// Failure: the first error is logged once as "XML Parse Error <code> <expat's text>" and ends
// the parse; parse() then answers null and the partial tree goes with the parser. Hostile input
// is expat's to refuse: entity expansion beyond its amplification limit fails (error 43), and no
// external entity or DTD is ever read. Nesting depth is not limited here (the tree frees itself
// without recursion); readers of the tree bound their own walks.
#include "JXXMLData.h"
#include "XMLParser.h"

#include <QByteArray>

#include <array>
#include <memory>

class JXXMLParser : public XMLParser {
public:
    JXXMLParser();

    // The parser holding the tree of `data`, or null when the document is not well formed.
    static std::unique_ptr<JXXMLParser> parse(const QByteArray &data);

    // The input to read; the caller keeps it alive through start(). Clears any earlier tree.
    void setData(const QByteArray &data);
    // The document's first element; null before a parse or for a document without one.
    JXXMLData *root() const { return m_root.get(); }
    bool hasError() const { return m_error; }

    int dataRead(char *buffer, int length) override;
    void startElement(const char *name, const char **attributes) override;
    void endElement(const char *name) override;
    void data(const QByteArray &text) override;
    void errorHandler(int code, const QString &description) override;

private:
    // `name` as a byte string shared with its earlier occurrences: a drawing repeats a handful
    // of element and attribute names hundreds of thousands of times.
    QByteArray sharedName(const char *name);

    QByteArray m_input;
    qsizetype m_readIndex = 0;
    int m_depth = 0;
    std::unique_ptr<JXXMLData> m_root;
    JXXMLData *m_current = nullptr; // the element whose end tag is still open
    bool m_error = false;
    std::array<QByteArray, 256> m_names; // by hash; a name that meets another in its slot replaces it
};
