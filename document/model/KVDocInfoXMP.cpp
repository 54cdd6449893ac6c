/*
 * Writes changed Info entries into an XMP packet in two passes over the same bytes. The changes
 * first become a list of targets, one per XMP property; the survey pass checks the packet and
 * marks the targets it already holds. The second pass copies the packet token by token from a
 * stream reader to a stream writer, swaps in new values where a target stands, and adds the
 * unmarked ones just before rdf:RDF closes. Both passes count element depth alike, so the marks
 * made by the first hold for the second.
 */
#include "KVDocInfoXMP.h"

#include "KVDates.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>

namespace KVDocInfoXMP {
namespace {

// Properties are matched by namespace URI and local name, so a packet that binds another prefix to
// one of these namespaces is still recognised.
const QString kRDF = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QString kDC = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString kXMP = QStringLiteral("http://ns.adobe.com/xap/1.0/");
const QString kPDF = QStringLiteral("http://ns.adobe.com/pdf/1.3/");
const QString kXMLNamespace = QStringLiteral("http://www.w3.org/XML/1998/namespace");

// The shape of a property's element: plain text, a list of language alternatives, or an ordered
// list. It plays no part when the property stands as an attribute, which takes the bare value.
enum class Form { Simple, Alt, Seq };

// One property the packet must hold after the write.
struct Target {
    QString ns;
    QString name;
    Form form = Form::Simple;
    // When false, the property is rewritten where the packet has it but is not added.
    bool addWhenMissing = false;
    QString value;
    // Set by survey() and read by updatedPacket(): a target left unmarked is a candidate for
    // adding.
    bool found = false;
};

// One row ties an Info key to one XMP property. A key may have several rows, and each matching row
// yields a target of its own.
struct Mapping {
    const char *infoKey;
    const QString *ns;
    const char *name;
    Form form;
    bool addWhenMissing;
    // The Info text is PDF date text and goes through xmpDate() before it is written.
    bool isDate;
};

const std::array<Mapping, 14> kMappings{{
    {"Title", &kDC, "title", Form::Alt, true, false},
    {"Title", &kPDF, "Title", Form::Simple, false, false},
    {"Author", &kDC, "creator", Form::Seq, true, false},
    {"Author", &kPDF, "Author", Form::Simple, false, false},
    {"Subject", &kDC, "description", Form::Alt, true, false},
    {"Subject", &kPDF, "Subject", Form::Simple, false, false},
    {"Keywords", &kPDF, "Keywords", Form::Simple, true, false},
    {"Creator", &kXMP, "CreatorTool", Form::Simple, true, false},
    {"Creator", &kPDF, "Creator", Form::Simple, false, false},
    {"Producer", &kPDF, "Producer", Form::Simple, true, false},
    {"ModDate", &kXMP, "ModifyDate", Form::Simple, true, true},
    {"ModDate", &kXMP, "MetadataDate", Form::Simple, true, true},
    {"ModDate", &kPDF, "ModDate", Form::Simple, false, true},
    {"CreationDate", &kXMP, "CreateDate", Form::Simple, true, true},
}};

// A pdf:CreationDate of an old packet follows CreationDate like xmp:CreateDate does.
const Mapping kOldCreationDate{"CreationDate", &kPDF, "CreationDate", Form::Simple, false, true};

// Expands each change into its targets. A ModDate change gives three: xmp:ModifyDate,
// xmp:MetadataDate and pdf:ModDate. A key that no row names gives none.
std::vector<Target> targetsFor(const std::vector<InfoChange> &changes)
{
    std::vector<Target> targets;
    for (const auto &[key, text] : changes) {
        const QByteArray &changedKey = key;
        const QString &changedText = text;
        const auto add = [&](const Mapping &mapping) {
            if (changedKey != mapping.infoKey)
                return;
            const QString value = mapping.isDate ? xmpDate(changedText) : changedText;
            // An unreadable date yields no target, so a date the packet already has stays. An
            // empty text entry does yield one: it empties the property where it exists, but is not
            // added where it is missing.
            if (mapping.isDate && value.isEmpty())
                return;
            targets.push_back({*mapping.ns, QString::fromLatin1(mapping.name), mapping.form, mapping.addWhenMissing, value});
        };
        for (const Mapping &mapping : kMappings)
            add(mapping);
        add(kOldCreationDate);
    }
    return targets;
}

// The pointer leads into the vector, so the list must not grow while one is in use; it is complete
// once targetsFor() returns. Null means the name is to be copied unchanged.
Target *targetFor(std::vector<Target> &targets, QStringView ns, QStringView name)
{
    for (Target &target : targets)
        if (target.ns == ns && target.name == name)
            return &target;
    return nullptr;
}

// A property element's subtree, read whole so that its value can be rewritten in place.
struct XNode {
    // Text and Comment nodes use only the text field; the names, attributes and children belong to
    // elements.
    enum Kind { Element, Text, Comment } kind = Element;
    // The qualified name is what gets written, prefix included; ns and name serve for matching.
    QString qualifiedName, ns, name;
    QXmlStreamAttributes attributes;
    QXmlStreamNamespaceDeclarations namespaces;
    QString text;
    std::vector<XNode> children;
};

// Expects the reader on a start tag and returns with the matching end tag consumed, so a caller
// that counts depth must take that end tag into account. Each nested start tag recurses, and its
// call stops at its own end tag.
XNode readSubtree(QXmlStreamReader &reader)
{
    XNode node;
    node.qualifiedName = reader.qualifiedName().toString();
    node.ns = reader.namespaceUri().toString();
    node.name = reader.name().toString();
    node.attributes = reader.attributes();
    node.namespaces = reader.namespaceDeclarations();
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: node.children.push_back(readSubtree(reader)); break;
        case QXmlStreamReader::EndElement: return node;
        case QXmlStreamReader::Characters: node.children.push_back({XNode::Text, {}, {}, {}, {}, {}, reader.text().toString(), {}}); break;
        case QXmlStreamReader::Comment: node.children.push_back({XNode::Comment, {}, {}, {}, {}, {}, reader.text().toString(), {}}); break;
        default: break;
        }
    }
    // Reached when the input ends or fails before the end tag. The node is then incomplete, and
    // updatedPacket() discards the output through its error check after the loop.
    return node;
}

void writeStart(QXmlStreamWriter &writer, const QString &qualifiedName, const QXmlStreamNamespaceDeclarations &namespaces,
                const QXmlStreamAttributes &attributes)
{
    // Names are written as the packet spells them, so its prefixes stay as they were.
    writer.writeStartElement(qualifiedName);
    // The writer makes up a prefix when writeNamespace() is given an empty one, so a default
    // namespace needs a call of its own.
    for (const QXmlStreamNamespaceDeclaration &declaration : namespaces) {
        if (declaration.prefix().isEmpty())
            writer.writeDefaultNamespace(declaration.namespaceUri().toString());
        else
            writer.writeNamespace(declaration.namespaceUri().toString(), declaration.prefix().toString());
    }
    // Default attributes come from the packet's DTD, not from the tag itself. Writing them out
    // would add text the tag never had.
    for (const QXmlStreamAttribute &attribute : attributes)
        if (!attribute.isDefault())
            writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
}

void writeSubtree(QXmlStreamWriter &writer, const XNode &node)
{
    switch (node.kind) {
    case XNode::Text: writer.writeCharacters(node.text); return;
    case XNode::Comment: writer.writeComment(node.text); return;
    case XNode::Element: break;
    }
    writeStart(writer, node.qualifiedName, node.namespaces, node.attributes);
    for (const XNode &child : node.children)
        writeSubtree(writer, child);
    writer.writeEndElement();
}

XNode textNode(const QString &text) { return {XNode::Text, {}, {}, {}, {}, {}, text, {}}; }

// With an empty prefix the element relies on RDF being the default namespace where it is placed:
// "rdf" and "li" give "rdf:li", while "" and "li" give "li".
XNode rdfElement(const QString &rdfPrefix, const QString &name)
{
    XNode node;
    node.qualifiedName = rdfPrefix.isEmpty() ? name : rdfPrefix + u':' + name;
    node.ns = kRDF;
    node.name = name;
    return node;
}

// The xml prefix is predefined in XML, so xml:lang needs no declaration beside it.
XNode defaultItem(const QString &rdfPrefix, const QString &value)
{
    XNode item = rdfElement(rdfPrefix, QStringLiteral("li"));
    item.attributes.append(QStringLiteral("xml:lang"), QStringLiteral("x-default"));
    item.children.push_back(textNode(value));
    return item;
}

// Looks at direct children only and returns the first in document order that bears any of the
// names, not the first name in the list.
XNode *childElement(XNode &node, std::initializer_list<const char *> names)
{
    for (XNode &child : node.children)
        if (child.kind == XNode::Element && child.ns == kRDF)
            for (const char *name : names)
                if (child.name == QLatin1String(name))
                    return &child;
    return nullptr;
}

// Changes only what lies inside the property element; its own name, attributes and namespace
// declarations stay. It also fills a newly made, childless property, for which the container is
// built.
void setValue(XNode &property, const Target &target, const QString &rdfPrefix)
{
    switch (target.form) {
    case Form::Simple:
        property.children = {textNode(target.value)};
        return;
    case Form::Alt: {
        // A property with no rdf:Alt, such as one holding bare text, has its content replaced by a
        // new rdf:Alt with a single x-default item.
        XNode *alt = childElement(property, {"Alt"});
        if (!alt) {
            XNode made = rdfElement(rdfPrefix, QStringLiteral("Alt"));
            made.children.push_back(defaultItem(rdfPrefix, target.value));
            property.children = {made};
            return;
        }
        // The x-default item takes the value; the other languages stay.
        for (XNode &item : alt->children) {
            if (item.kind == XNode::Element && item.ns == kRDF && item.name == u"li"
                && item.attributes.value(kXMLNamespace, QStringLiteral("lang")) == u"x-default") {
                item.children = {textNode(target.value)};
                return;
            }
        }
        // No item is marked x-default, so one goes in ahead of the rest: an Alt with only a "de"
        // item ends up with x-default, then "de".
        alt->children.insert(alt->children.begin(), defaultItem(rdfPrefix, target.value));
        return;
    }
    case Form::Seq: {
        XNode item = rdfElement(rdfPrefix, QStringLiteral("li"));
        item.children.push_back(textNode(target.value));
        // An existing container keeps its kind, Seq or Bag, but all its items give way to the one
        // new value: three creators become one when Author changes.
        if (XNode *seq = childElement(property, {"Seq", "Bag"})) {
            seq->children = {item};
            return;
        }
        XNode made = rdfElement(rdfPrefix, QStringLiteral("Seq"));
        made.children.push_back(item);
        property.children = {made};
        return;
    }
    }
}

// "rdf:RDF" gives "rdf"; "RDF", which uses the default namespace, gives an empty string.
QString prefixOf(QStringView qualifiedName)
{
    const qsizetype colon = qualifiedName.indexOf(u':');
    return colon < 0 ? QString() : qualifiedName.left(colon).toString();
}

bool isDescription(const QXmlStreamReader &reader) { return reader.namespaceUri() == kRDF && reader.name() == u"Description"; }

// The subject the packet's first rdf:Description names: rdf:about, or the bare "about" of
// packets written before that attribute took its namespace.
QString aboutOf(const QXmlStreamAttributes &attributes)
{
    if (attributes.hasAttribute(kRDF, QStringLiteral("about")))
        return attributes.value(kRDF, QStringLiteral("about")).toString();
    return attributes.value(QString(), QStringLiteral("about")).toString();
}

struct Survey {
    bool hasRDF = false;
    QString about;
};

// Reads the whole packet once: whether it is well-formed, and which targets it holds.
std::optional<Survey> survey(const QByteArray &packet, std::vector<Target> &targets, QString *reason)
{
    Survey result;
    bool sawDescription = false;
    QXmlStreamReader reader(packet);
    // Depth of the open rdf:Description, or -1 outside one. With rdf:RDF at depth 2 and its
    // description at 3, properties are the elements at depth 4; anything deeper is part of a value
    // and is not matched.
    int descriptionDepth = -1;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (reader.namespaceUri() == kRDF && reader.name() == u"RDF")
                result.hasRDF = true;
            if (isDescription(reader)) {
                descriptionDepth = depth;
                if (!sawDescription)
                    result.about = aboutOf(reader.attributes());
                // A flag of its own is needed because the first description's subject may be an
                // empty string, which must not be mistaken for one not yet read.
                sawDescription = true;
                for (const QXmlStreamAttribute &attribute : reader.attributes())
                    if (Target *target = targetFor(targets, attribute.namespaceUri(), attribute.name()))
                        target->found = true;
            } else if (descriptionDepth >= 0 && depth == descriptionDepth + 1) {
                if (Target *target = targetFor(targets, reader.namespaceUri(), reader.name()))
                    target->found = true;
            }
            break;
        case QXmlStreamReader::EndElement:
            // Compared before the decrement, while depth still counts the element that is closing.
            if (depth == descriptionDepth)
                descriptionDepth = -1;
            --depth;
            break;
        default: break;
        }
    }
    // An error also ends the loop, so it has to be told apart from a normal end here, before the
    // marks are relied on.
    if (reader.hasError()) {
        if (reason)
            *reason = QStringLiteral("The XMP packet is not well-formed XML (%1 at line %2, column %3).")
                          .arg(reader.errorString())
                          .arg(reader.lineNumber())
                          .arg(reader.columnNumber());
        return std::nullopt;
    }
    if (!result.hasRDF) {
        if (reason)
            *reason = QStringLiteral("The XMP packet holds no rdf:RDF element.");
        return std::nullopt;
    }
    return result;
}

// The missing properties of one namespace, in an rdf:Description of their own.
void writeAddedDescription(QXmlStreamWriter &writer, const QString &rdfPrefix, const QString &about, const QString &ns,
                           const QString &prefix, const std::vector<const Target *> &targets, const QString &indent)
{
    // A default namespace does not apply to attributes, so rdf:about needs a real prefix. When the
    // packet has none, "rdf" is used and declared on this element.
    const QString rdf = rdfPrefix.isEmpty() ? QStringLiteral("rdf") : rdfPrefix;
    writer.writeCharacters(indent);
    writer.writeStartElement(rdf + QStringLiteral(":Description"));
    // Declarations before attributes, as the copy writes them: a later save copies this
    // description byte for byte.
    if (rdfPrefix.isEmpty())
        writer.writeNamespace(kRDF, rdf);
    writer.writeNamespace(ns, prefix);
    writer.writeAttribute(rdf + QStringLiteral(":about"), about);
    for (const Target *target : targets) {
        XNode property;
        property.qualifiedName = prefix + u':' + target->name;
        property.ns = ns;
        property.name = target->name;
        // Passes the prefix settled above, not the packet's possibly empty one, so the inner Alt,
        // Seq and li match the description around them.
        setValue(property, *target, rdf);
        writer.writeCharacters(QStringLiteral("\n  ") + indent);
        writeSubtree(writer, property);
    }
    writer.writeCharacters(QStringLiteral("\n") + indent);
    writer.writeEndElement();
    writer.writeCharacters(QStringLiteral("\n"));
}

} // namespace

QString xmpDate(const QString &pdfDate)
{
    const std::optional<QDateTime> date = kvPDFDateParse(pdfDate);
    if (!date)
        return {};
    // A date without a zone is local time; XMP wants the offset spelt out.
    const QDateTime withOffset = date->timeSpec() == Qt::LocalTime ? date->toOffsetFromUtc(date->offsetFromUtc()) : *date;
    // For a date with a fixed offset this format ends in that offset: D:20261215235000+05'30'
    // becomes 2026-12-15T23:50:00+05:30. A plain local time would be written without one.
    return withOffset.toString(Qt::ISODate);
}

std::optional<QByteArray> updatedPacket(const QByteArray &packet, const std::vector<InfoChange> &changes, QString *reason)
{
    std::vector<Target> targets = targetsFor(changes);
    const std::optional<Survey> found = survey(packet, targets, reason);
    if (!found)
        return std::nullopt;
    // A target calls for a write if the packet holds it, even when the new value is empty, or if
    // it may be added and has a value. Otherwise the original bytes go back untouched, without the
    // small changes a copy brings.
    bool needsWrite = false;
    for (const Target &target : targets)
        needsWrite = needsWrite || target.found || (target.addWhenMissing && !target.value.isEmpty());
    if (!needsWrite)
        return packet;

    QByteArray out;
    QXmlStreamWriter writer(&out);
    QXmlStreamReader reader(packet);
    int depth = 0;
    int descriptionDepth = -1;
    int rdfDepth = -1;
    QString rdfPrefix;
    // The white space after the last line break before a description, reused to line up added
    // ones: "\n   " gives three spaces.
    QString descriptionIndent;
    QString lastWhiteSpace;
    // rdfDepth is never reset, so this flag keeps a later element closing at the same depth from
    // adding the properties a second time.
    bool added = false;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            sawRoot = true;
            if (rdfDepth < 0 && reader.namespaceUri() == kRDF && reader.name() == u"RDF") {
                rdfDepth = depth;
                rdfPrefix = prefixOf(reader.qualifiedName());
            }
            if (isDescription(reader)) {
                descriptionDepth = depth;
                if (descriptionIndent.isEmpty())
                    descriptionIndent = lastWhiteSpace.mid(lastWhiteSpace.lastIndexOf(u'\n') + 1);
                // Attributes are rebuilt in their old order, with only a target's value exchanged,
                // so a property kept in attribute form stays in that form.
                QXmlStreamAttributes attributes;
                for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                    const Target *target = targetFor(targets, attribute.namespaceUri(), attribute.name());
                    attributes.append(target ? QXmlStreamAttribute(attribute.qualifiedName().toString(), target->value)
                                             : attribute);
                }
                writeStart(writer, reader.qualifiedName().toString(), reader.namespaceDeclarations(), attributes);
                continue;
            }
            if (descriptionDepth >= 0 && depth == descriptionDepth + 1) {
                if (const Target *target = targetFor(targets, reader.namespaceUri(), reader.name())) {
                    const QString descriptionPrefix = rdfPrefix;
                    XNode property = readSubtree(reader);
                    // readSubtree() has consumed the property's end tag, which this loop will
                    // therefore never see. Without the step back, depth would stay one too high
                    // and the ends of the description and of rdf:RDF would go unnoticed.
                    --depth;
                    setValue(property, *target, descriptionPrefix);
                    writeSubtree(writer, property);
                    continue;
                }
            }
            writeStart(writer, reader.qualifiedName().toString(), reader.namespaceDeclarations(), reader.attributes());
            continue;
        }
        if (token == QXmlStreamReader::EndElement) {
            // The end tag of rdf:RDF has been read but not yet written, so what is written here
            // still lands inside it.
            if (depth == rdfDepth && !added) {
                added = true;
                // These prefixes are declared on each added description, so they need not agree
                // with those the packet uses elsewhere.
                const std::array<std::pair<const QString *, const char *>, 3> groups{{{&kDC, "dc"}, {&kXMP, "xmp"}, {&kPDF, "pdf"}}};
                for (const auto &[ns, prefix] : groups) {
                    // Missing properties of one namespace share a description: a new ModDate puts
                    // ModifyDate and MetadataDate side by side.
                    std::vector<const Target *> missing;
                    for (const Target &target : targets)
                        if (target.ns == *ns && target.addWhenMissing && !target.found && !target.value.isEmpty())
                            missing.push_back(&target);
                    if (!missing.empty())
                        writeAddedDescription(writer, rdfPrefix, found->about, *ns, QString::fromLatin1(prefix), missing,
                                              descriptionIndent);
                }
            }
            if (depth == descriptionDepth)
                descriptionDepth = -1;
            --depth;
            writer.writeEndElement();
            continue;
        }
        switch (token) {
        case QXmlStreamReader::StartDocument:
            // The version is empty when the packet has no XML declaration, and then none is added.
            if (!reader.documentVersion().isEmpty())
                writer.writeStartDocument(reader.documentVersion().toString(), reader.isStandaloneDocument());
            break;
        case QXmlStreamReader::Characters:
            if (reader.isWhitespace())
                lastWhiteSpace = reader.text().toString();
            if (reader.isCDATA())
                writer.writeCDATA(reader.text().toString());
            else
                writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::Comment: writer.writeComment(reader.text().toString()); break;
        case QXmlStreamReader::ProcessingInstruction: {
            // The pattern takes the white space before the count too, and its closing quote must
            // match the opening one: id="a" bytes="2048" becomes id="a".
            QString data = reader.processingInstructionData().toString();
            // An old packet's byte count would no longer be true; it is optional, so it goes.
            if (reader.processingInstructionTarget() == u"xpacket")
                data.remove(QRegularExpression(QStringLiteral("\\s*bytes\\s*=\\s*(['\"])\\d*\\1")));
            // The reader drops white space outside the root: the packet's instructions keep a
            // line of their own all the same.
            if (depth == 0 && sawRoot)
                writer.writeCharacters(QStringLiteral("\n"));
            writer.writeProcessingInstruction(reader.processingInstructionTarget().toString(), data);
            // An instruction before the root gets its line break after it, one behind the root
            // gets it in front, so neither touches the root element.
            if (depth == 0 && !sawRoot)
                writer.writeCharacters(QStringLiteral("\n"));
            break;
        }
        case QXmlStreamReader::DTD: writer.writeDTD(reader.text().toString()); break;
        case QXmlStreamReader::EntityReference: writer.writeEntityReference(reader.name().toString()); break;
        default: break;
        }
    }
    if (reader.hasError()) {
        // The survey read the same bytes without fault; this cannot happen, but a half-written
        // packet must never replace a whole one.
        if (reason)
            *reason = reader.errorString();
        return std::nullopt;
    }
    return out;
}

} // namespace KVDocInfoXMP
