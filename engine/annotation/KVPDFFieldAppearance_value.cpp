// Whether readers draw a widget from its value rather than from its stored look: the text the
// look shows, read from its content tokens, against the field's value.
#include "KVPDFFieldAppearance.h"
#include "KVPDFFieldAppearance_shared.h"

#include "KVPDFAnnotationWidget.h"
#include "KVPDFAnnotationWidgetChoice.h"
#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectBoolean.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"

namespace kvpdf::fieldappearance {
namespace {
// A string token's bytes, read as the object parser reads strings: a literal's escapes undone,
// a hex string's digits (a malformed one gives what was read before the fault).
QByteArray stringBytes(const QByteArray &data, const Token &token)
{
    QByteArray out;
    const uint64_t end = uint64_t(token.end);
    const uint64_t body = uint64_t(token.begin) + 1;
    if (token.kind == TokenKind::HexString)
        KVPDFObjectString::readHex(data.constData(), end, body, out);
    else
        KVPDFObjectString::readLiteral(data.constData(), end, body, out);
    return out;
}

// The bytes the content shows with Tj, TJ, ' and ", in order, each run followed by a space;
// nullopt when a font it shows them in is a composite one (or one named nowhere it can be
// found and showing bytes that are no printable single-byte text), whose codes read as no
// characters without the font's own maps.
std::optional<QByteArray> shownBytes(const QByteArray &content, const std::function<bool(const QByteArray &)> &isCompositeFont)
{
    const std::vector<Token> tokens = tokenize(content);
    QByteArray shown;
    size_t operands = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens[i];
        if (token.kind != TokenKind::Operator)
            continue;
        const QByteArrayView op(content.constData() + token.begin, token.end - token.begin);
        if (op == "Tf" && i >= 2 && tokens[i - 2].kind == TokenKind::Name && isCompositeFont(decodedName(content, tokens[i - 2])))
            return std::nullopt;
        if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            for (size_t j = operands; j < i; ++j)
                if (tokens[j].kind == TokenKind::String || tokens[j].kind == TokenKind::HexString)
                    shown += stringBytes(content, tokens[j]);
            shown += ' ';
        }
        operands = i + 1;
    }
    for (const char c : shown)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return std::nullopt;
    return shown;
}

// The text without its blanks. Code 0xA0 counts as one: writers show a value's spaces with it
// (the no-break space of the Latin text encodings; a space in WinAnsi), and a look taken for
// the same text keeps the file's drawing.
QByteArray withoutBlanks(const QByteArray &text)
{
    QByteArray out;
    for (const char c : text)
        if (!isWhite(c) && c != '\t' && static_cast<unsigned char>(c) != 0xA0)
            out.append(c);
    return out;
}

// Whether the normal look `normal` (a stream) visibly shows text other than the field's value:
// a value set after the look was drawn. Judged only where the look's text reads as characters
// and the value is text it could show as it is: not a password's bullets, not text a format
// action rewrites, not a value beyond Latin-1. A list's look shows its other rows too, so its
// value need only be among them.
bool showsOtherText(const KVPDFAnnotationWidget &widget, const KVPDFObjectPtr &normal)
{
    const auto stream = kv_cast<KVPDFObjectStream>(normal);
    const auto value = kv_cast<KVPDFObjectString>(widget.value());
    if (!stream || !value || widget.password())
        return false;
    const QByteArray type = widget.fieldType();
    if (type != "Tx" && type != "Ch")
        return false;
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = widget.annotDict();
    if (const auto actions = kv_cast<KVPDFObjectDictionary>(kvReadableEntry(dictionary, "AA", u"Field"));
        actions && actions->objectForKey("F"))
        return false;
    const QString text = value->stringValue();
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return false;
    const auto fonts = kv_cast<KVPDFObjectDictionary>(
        kvReadableEntry(kvReadableEntry(stream->dictionary(), "Resources", u"Field"), "Font", u"Field"));
    const auto isComposite = [&fonts](const QByteArray &name) {
        const auto font = kv_cast<KVPDFObjectDictionary>(kvReadableEntry(fonts, name, u"Field"));
        const auto subtype = font ? kv_cast<KVPDFObjectName>(kvReadableEntry(font, "Subtype", u"Field")) : nullptr;
        return subtype && subtype->stringValue() == QLatin1String("Type0");
    };
    QByteArray content;
    try {
        content = stream->decodedData();
    } catch (const FolivoException &) {
        return false;
    }
    const std::optional<QByteArray> shown = shownBytes(content, isComposite);
    const QByteArray shownText = shown ? withoutBlanks(*shown) : QByteArray();
    if (shownText.isEmpty())
        return false;
    const QByteArray valueText = withoutBlanks(text.toLatin1());
    if (type != "Ch")
        return shownText != valueText;
    if (shownText.contains(valueText))
        return false;
    // An option of an export value and a display text holds the export value in V, and its
    // look shows the display text.
    if (const auto *choice = dynamic_cast<const KVPDFAnnotationWidgetChoice *>(&widget))
        for (const KVPDFAnnotationWidgetChoice::Option &option : choice->options())
            if (!option.value.isEmpty() && option.value == text
                && shownText.contains(withoutBlanks(option.name.toLatin1())))
                return false;
    return true;
}
}

bool lacksValue(const KVPDFAnnotationWidget &widget)
{
    const auto hasText = [](const KVPDFObjectPtr &value) {
        const auto string = kv_cast<KVPDFObjectString>(value);
        return string && !string->stringValue().isEmpty();
    };
    const KVPDFObjectPtr &value = widget.value();
    bool valueShown = hasText(value);
    if (const auto list = kv_cast<KVPDFObjectArray>(value))
        for (size_t i = 0; i < list->count() && !valueShown; ++i) {
            try {
                valueShown = hasText(list->resolvedObjectAtIndex(i));
            } catch (const FolivoException &) {
            }
        }
    if (!valueShown)
        return false;
    const std::shared_ptr<KVPDFObjectDictionary> &dictionary = widget.annotDict();
    KVPDFDocument *document = dictionary ? kvpdf::documentOf(*dictionary) : nullptr;
    const auto form = document ? kv_cast<KVPDFObjectDictionary>(kvReadableEntry(document->rootObject(), "AcroForm", u"Form"))
                               : nullptr;
    if (const auto need = kv_cast<KVPDFObjectBoolean>(kvReadableEntry(form, "NeedAppearances", u"Form")); need && need->boolValue())
        return true;
    const KVPDFObjectPtr normal = kvReadableEntry(kvReadableEntry(dictionary, "AP", u"Field"), "N", u"Field");
    if (!normal)
        return true;
    // A look of states, or one that draws a box alone, stays as the file draws it: a box may be
    // all a producer meant to show.
    return showsOtherText(widget, normal);
}
}
