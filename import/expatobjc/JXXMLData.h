#pragma once
// One element of a document read by JXXMLParser: its name, its attributes, its text and its
// children. Kept small, since a drawing holds hundreds of thousands of them: names, values and
// text are UTF-8 bytes, and the attributes a short list of pairs searched in order (elements
// have a handful).
//
// Ownership: a node owns its children; the parent is a plain pointer, null at the root. Freeing
// a node frees its whole subtree without recursion, so a document nested a million deep (which
// expat reads without complaint) cannot exhaust the stack.
//
// Not copyable; one thread at a time.
#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class JXXMLData {
public:
    using Attribute = std::pair<QByteArray, QByteArray>; // name, value

    JXXMLData(QByteArray name, JXXMLData *parent) : m_name(std::move(name)), m_parent(parent) {}
    ~JXXMLData();
    JXXMLData(const JXXMLData &) = delete;
    JXXMLData &operator=(const JXXMLData &) = delete;

    // As the reader names it: "uri|local" for a name in a namespace.
    const QByteArray &nodeString() const { return m_name; }
    JXXMLData *parentData() const { return m_parent; }

    // Null when the element has no text (see JXXMLParser for which text it keeps).
    const QByteArray &textData() const { return m_text; }
    void setTextData(QByteArray text) { m_text = std::move(text); }
    QString textDataString() const { return QString::fromUtf8(m_text); }

    int childCount() const { return int(m_children.size()); }
    // Null outside 0 .. childCount() - 1.
    JXXMLData *childAtIndex(int index) const;
    // Takes the child; its parent pointer is the caller's to have set.
    void addChild(std::unique_ptr<JXXMLData> child);

    // The value of attribute `name`, or null when the element has none of that name.
    const QByteArray *objectForKey(QByteArrayView name) const;
    // Room for `count` attributes, when the reader knows how many follow.
    void reserveAttributes(int count) { m_attributes.reserve(size_t(count)); }
    // Sets (or replaces) attribute `name`, looking it up among those set: linear in their number.
    void setObject(QByteArray value, QByteArray name);
    // Adds attribute `name` after the others without looking for it, for a caller that knows the
    // names are distinct (the reader: XML refuses an element that repeats one), so that an element
    // of many attributes is built in time linear in their number. A repeated name would be kept
    // twice, and objectForKey() would answer the first.
    void appendAttribute(QByteArray name, QByteArray value) { m_attributes.emplace_back(std::move(name), std::move(value)); }
    const std::vector<Attribute> &attributes() const { return m_attributes; }

    // "JXXMLData <name>; #<n> children; attributes: {name = value; ...}".
    QString description() const;

private:
    QByteArray m_name;
    QByteArray m_text;
    JXXMLData *m_parent;
    std::vector<std::unique_ptr<JXXMLData>> m_children;
    std::vector<Attribute> m_attributes;
};
