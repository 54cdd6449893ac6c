/*
 * Implements the parts of an XML element node that need more than an accessor: teardown of its
 * subtree, access to children and attributes, and a text form. Attributes stay in insertion order
 * and are found by a linear scan.
 */
#include "JXXMLData.h"

#include <QStringList>

JXXMLData::~JXXMLData()
{
    // Children are moved onto one list and freed once they have no children of their own, so
    // no destructor below this one recurses.
    std::vector<std::unique_ptr<JXXMLData>> pending = std::move(m_children);
    while (!pending.empty()) {
        std::unique_ptr<JXXMLData> node = std::move(pending.back());
        pending.pop_back();
        for (auto &child : node->m_children)
            pending.push_back(std::move(child));
        // The moved-from slots are dropped so that node's own destructor, run at the end of this
        // pass, finds no children: for a chain a > b > c, pending holds a, then b, then c.
        node->m_children.clear();
    }
}

JXXMLData *JXXMLData::childAtIndex(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    return m_children[size_t(index)].get();
}

void JXXMLData::addChild(std::unique_ptr<JXXMLData> child)
{
    // A null child is dropped because the destructor dereferences every stored child unchecked.
    if (!child)
        return;
    if (m_children.empty())
        m_children.reserve(4);
    m_children.push_back(std::move(child));
}

// The pointer refers into m_attributes, so adding an attribute may invalidate it.
const QByteArray *JXXMLData::objectForKey(QByteArrayView name) const
{
    for (const Attribute &attribute : m_attributes) {
        if (attribute.first == name)
            return &attribute.second;
    }
    return nullptr;
}

void JXXMLData::setObject(QByteArray value, QByteArray name)
{
    for (Attribute &attribute : m_attributes) {
        if (attribute.first == name) {
            // Replacing in place keeps the attribute's position.
            attribute.second = std::move(value);
            return;
        }
    }
    m_attributes.emplace_back(std::move(name), std::move(value));
}

QString JXXMLData::description() const
{
    QStringList pairs;
    for (const Attribute &attribute : m_attributes)
        pairs << QStringLiteral("%1 = %2").arg(QString::fromUtf8(attribute.first), QString::fromUtf8(attribute.second));
    return QStringLiteral("JXXMLData %1; #%2 children; attributes: {%3}")
        .arg(QString::fromUtf8(m_name))
        .arg(childCount())
        .arg(pairs.join(QStringLiteral("; ")));
}
