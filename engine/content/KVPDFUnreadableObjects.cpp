#include "KVPDFUnreadableObjects.h"

#include "KVPDFContentInterpreter.h"
#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFFilters.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <algorithm>
#include <exception>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;
using Stream = std::shared_ptr<KVPDFObjectStream>;
using Kind = KVPDFUnreadableObject::Kind;
using Objects = std::vector<KVPDFObjectPtr>;

// How much of a Flate stream's decode is tried: enough to tell data from noise, little enough
// that a file of large images costs next to nothing.
constexpr qsizetype kDecodeProbe = qsizetype(64) * 1024;

bool isGeneralFilter(QByteArrayView name)
{
    for (const char *known : {"FlateDecode", "Fl", "LZWDecode", "LZW", "ASCII85Decode", "A85", "ASCIIHexDecode", "AHx",
                              "RunLengthDecode", "RL"})
        if (name == QByteArrayView(known))
            return true;
    return false;
}

// The resource categories looked at, with the kind of what each names.
struct Category {
    const char *key;
    Kind kind;
};
constexpr Category kCategories[] = {
    {"XObject", Kind::XObject},       {"Font", Kind::Font},       {"ExtGState", Kind::GraphicsState},
    {"ColorSpace", Kind::ColourSpace}, {"Pattern", Kind::Pattern}, {"Shading", Kind::Shading},
};

// The category a kind of named resource is looked up in by the content's operators.
QByteArrayView categoryOf(Kind kind)
{
    switch (kind) {
    case Kind::XObject:
    case Kind::Image:
    case Kind::Form: return "XObject";
    case Kind::Font: return "Font";
    case Kind::GraphicsState: return "ExtGState";
    case Kind::ColourSpace: return "ColorSpace";
    case Kind::Pattern: return "Pattern";
    case Kind::Shading: return "Shading";
    default: return {};
    }
}

// Notes the resource names the content uses, by category, forms included.
class NameUse : public KVPDFContentSink {
public:
    bool uses(QByteArrayView category, const QByteArray &name) const
    {
        return m_used.count({QByteArray(category.data(), category.size()), name}) != 0;
    }

    void graphicsState(const KVPDFContentEvent &e) override
    {
        if (e.op == KVPDFContentOp::gs)
            note("ExtGState", e.name(0));
    }
    void textState(const KVPDFContentEvent &e) override
    {
        if (e.op == KVPDFContentOp::Tf)
            note("Font", e.name(0));
    }
    void colour(const KVPDFContentEvent &e) override
    {
        if (e.op == KVPDFContentOp::CS || e.op == KVPDFContentOp::cs)
            note("ColorSpace", e.name(0));
        else if ((e.op == KVPDFContentOp::SCN || e.op == KVPDFContentOp::scn) && e.count() > 0 && e.isName(e.count() - 1))
            note("Pattern", e.name(e.count() - 1));
    }
    void shading(const KVPDFContentEvent &e) override { note("Shading", e.name(0)); }
    void xobject(const KVPDFContentEvent &, const QByteArray &name, const Stream &) override { note("XObject", name); }
    void inlineImage(const KVPDFContentEvent &, const KVPDFInlineImage &image) override
    {
        if (!image.parameters)
            return;
        for (const char *key : {"ColorSpace", "CS"})
            if (QByteArray name = image.parameters->nameForKey(key); !name.isEmpty())
                note("ColorSpace", name);
    }

private:
    void note(const char *category, const QByteArray &name)
    {
        if (!name.isEmpty())
            m_used.emplace(QByteArray(category), name);
    }

    std::set<std::pair<QByteArray, QByteArray>> m_used;
};

// One call's walk. Verdicts on numbered objects are kept for the call, so resources every page
// shares are read and decoded once.
class Finder {
public:
    explicit Finder(KVPDFDocument &document) : m_document(document) { }

    std::vector<KVPDFUnreadableObject> page(KVPDFPage &page, size_t index)
    {
        m_found.clear();
        m_walked.clear();
        m_held.clear();
        m_pageIndex = index;
        const Dictionary &dictionary = page.pageDictionary();
        if (!dictionary)
            return {};
        guarded([&] { contents(dictionary); });
        guarded([&] {
            KVPDFObjectPtr resources = dictionary->objectFromAncestorsForKey("Resources");
            walkResources(resources, QByteArray(), 0);
        });
        guarded([&] { annotations(dictionary); });
        keepUsed(page);
        return std::move(m_found);
    }

private:
    // A step that raises the engine's failure past the checks below (a damaged dictionary read
    // lazily) ends that step only.
    template <typename Step>
    static void guarded(Step step)
    {
        try {
            step();
        } catch (const std::exception &failure) {
            kvLog(QStringLiteral("Unreadable objects: a page's objects could not all be looked at: %1")
                      .arg(QString::fromUtf8(failure.what())));
        }
    }

    void add(Kind kind, const QByteArray &name = {}, const QByteArray &within = {}, size_t annotation = 0)
    {
        KVPDFUnreadableObject found{m_pageIndex, kind, name, within, annotation};
        if (std::find(m_found.begin(), m_found.end(), found) == m_found.end())
            m_found.push_back(std::move(found));
    }

    // What `value` stands for, read as the writer reads it; nullptr when the writer would
    // write null in its place. A direct value stands for itself.
    KVPDFObjectPtr follow(const KVPDFObjectPtr &value)
    {
        auto reference = kv_cast<KVPDFObjectReference>(value);
        if (!reference)
            return value;
        const uint64_t number = reference->objectNumber();
        const bool numbered = number != 0 && reference->context() == &m_document;
        if (numbered && m_unreadable.count(number))
            return nullptr;
        KVPDFObjectPtr target;
        try {
            target = reference->targetWithoutCaching();
            for (int hops = 0; target && target->objectType() == KVPDFObject::TypeReference && hops < 32; ++hops)
                target = kv_cast<KVPDFObjectReference>(target)->targetWithoutCaching();
        } catch (const FolivoException &) {
            target = nullptr;
        }
        if (!target || target->objectType() == KVPDFObject::TypeReference || target->objectType() == KVPDFObject::TypeUnknown
            || target->objectType() == KVPDFObject::TypeNull) {
            if (numbered)
                m_unreadable.insert(number);
            return nullptr;
        }
        return target;
    }

    // Whether the stream's data yields anything through the filters the engine decodes itself.
    bool decodes(const Stream &stream)
    {
        const uint64_t number = stream->objectNumber();
        const bool numbered = number != 0 && stream->context() == &m_document;
        if (numbered)
            if (auto known = m_decodes.find(number); known != m_decodes.end())
                return known->second;
        const bool answer = tryDecode(stream);
        if (numbered)
            m_decodes.emplace(number, answer);
        return answer;
    }

    static bool tryDecode(const Stream &stream)
    {
        const Dictionary &dictionary = stream->dictionary();
        if (!dictionary)
            return true;
        std::vector<QByteArray> filters;
        try {
            const KVPDFObjectPtr filter = dictionary->resolvedObjectForKey("Filter");
            if (auto name = kv_cast<KVPDFObjectName>(filter))
                filters.push_back(name->bytes());
            else if (auto list = kv_cast<KVPDFObjectArray>(filter))
                for (size_t i = 0; i < list->count(); ++i) {
                    auto name = kv_cast<KVPDFObjectName>(list->resolvedObjectAtIndex(i));
                    if (!name)
                        break;
                    filters.push_back(name->bytes());
                }
        } catch (const FolivoException &) {
            return true; // the filters cannot be told; nothing says the data is noise
        }
        // Only the leading filters the engine decodes itself; an image codec's data is passed on.
        const auto general = std::find_if(filters.begin(), filters.end(), [](const QByteArray &name) { return !isGeneralFilter(name); });
        filters.erase(general, filters.end());
        if (filters.empty())
            return true;
        const QByteArrayView stored = stream->rawDataView();
        if (stored.isEmpty())
            return true;
        // Predictors only rearrange what the filters give; they are left out.
        QByteArray data = QByteArray::fromRawData(stored.data(), stored.size());
        for (size_t i = 0; i < filters.size(); ++i) {
            const bool last = i + 1 == filters.size();
            // Flate, by far the most common, is tried on its first bytes only, and quietly: its
            // cap is no fault to log on every save.
            const bool flate = filters[i] == "FlateDecode" || filters[i] == "Fl";
            KVPDFFilterResult result = flate ? KVPDFInflate(data, last ? kDecodeProbe : KVPDFMaxDecodedSize)
                                             : KVPDFApplyFilter(filters[i], data, KVPDFPredictorParams());
            if (flate && result.zlibStatus == KVPDFInflateCapped)
                return true;
            if (!result.complete && result.data.isEmpty())
                return false;
            // Cut at the cap or at a fault, the bytes so far feed no further filter fairly.
            if (!result.complete || last)
                return true;
            data = std::move(result.data);
        }
        return true;
    }

    // What `value` leads to when it can be read: an object, and when it is a stream, data that
    // decodes. Else nullptr, and it is noted under `kind`, `name`, `within` and `annotation`.
    KVPDFObjectPtr need(const KVPDFObjectPtr &value, Kind kind, const QByteArray &name = {}, const QByteArray &within = {},
                        size_t annotation = 0)
    {
        KVPDFObjectPtr target = follow(value);
        auto stream = kv_cast<KVPDFObjectStream>(target);
        if (target && (!stream || decodes(stream)))
            return target;
        add(kind, name, within, annotation);
        return nullptr;
    }

    void contents(const Dictionary &page)
    {
        // The writer keeps a stream or an array's streams, and leaves out whatever else stands
        // there; a null is no content to lose.
        const auto isNull = [](const KVPDFObjectPtr &value) { return !value || value->objectType() == KVPDFObject::TypeNull; };
        const KVPDFObjectPtr value = page->objectForKey("Contents");
        const KVPDFObjectPtr contents = isNull(value) ? nullptr : need(value, Kind::ContentStream);
        if (!contents || kv_cast<KVPDFObjectStream>(contents))
            return;
        auto list = kv_cast<KVPDFObjectArray>(contents);
        if (!list) {
            add(Kind::ContentStream);
            return;
        }
        for (const KVPDFObjectPtr &entry : list->value()) {
            const KVPDFObjectPtr part = isNull(entry) ? nullptr : need(entry, Kind::ContentStream);
            if (part && !kv_cast<KVPDFObjectStream>(part))
                add(Kind::ContentStream);
        }
    }

    void walkResources(const KVPDFObjectPtr &value, const QByteArray &within, int depth)
    {
        if (!value || depth > KVPDFPage::kMaxResourceDepth)
            return;
        auto resources = kv_cast<KVPDFObjectDictionary>(need(value, Kind::Resources, {}, within));
        if (!resources || !m_walked.insert(resources.get()).second)
            return;
        m_held.push_back(resources);
        for (const Category &category : kCategories) {
            const KVPDFObjectPtr categoryValue = resources->objectForKey(category.key);
            auto named = categoryValue ? kv_cast<KVPDFObjectDictionary>(need(categoryValue, category.kind, {}, within)) : nullptr;
            if (!named)
                continue;
            // Pairs, not bindings: the clang the fuzz build uses cannot capture a structured
            // binding in a lambda.
            for (const auto &pair : named->value())
                guarded([&] { resource(category.kind, pair.first, pair.second, within, depth); });
        }
    }

    // Where the resources of a form, pattern or font named `name` stand, said as what() says it.
    static QByteArray inside(const char *container, const QByteArray &name, const QByteArray &within)
    {
        QByteArray text = container + (' ' + name);
        return within.isEmpty() ? text : text + " in " + within;
    }

    void resource(Kind kind, const QByteArray &name, const KVPDFObjectPtr &entry, const QByteArray &within, int depth)
    {
        KVPDFObjectPtr target = follow(entry);
        auto stream = kv_cast<KVPDFObjectStream>(target);
        const Dictionary dictionary = stream ? stream->dictionary() : kv_cast<KVPDFObjectDictionary>(target);
        if (kind == Kind::XObject && stream && dictionary) {
            // Known by its Subtype once it can be read.
            const QByteArray subtype = dictionary->nameForKey("Subtype");
            kind = subtype == "Image" ? Kind::Image : subtype == "Form" ? Kind::Form : Kind::XObject;
        }
        if (!target || (stream && !decodes(stream))) {
            add(kind, name, within);
            return;
        }
        switch (kind) {
        case Kind::Form: walkResources(dictionary->objectForKey("Resources"), inside("form", name, within), depth + 1); return;
        case Kind::Image:
            for (const char *mask : {"SMask", "Mask"})
                if (const KVPDFObjectPtr value = dictionary->objectForKey(mask); kv_cast<KVPDFObjectReference>(value))
                    need(value, kind, name, within);
            return;
        case Kind::Font: font(name, kv_cast<KVPDFObjectDictionary>(target), within, depth); return;
        case Kind::ColourSpace:
            // [/ICCBased stream], [/Indexed base hival lookup], [/Separation name alternate tint]: the
            // objects the array refers to.
            if (auto array = kv_cast<KVPDFObjectArray>(target))
                for (size_t i = 0; i < array->count(); ++i)
                    if (kv_cast<KVPDFObjectReference>(array->objectAtIndex(i)))
                        need(array->objectAtIndex(i), kind, name, within);
            return;
        case Kind::Pattern:
            // A tiling pattern draws with content and resources of its own.
            if (stream && dictionary)
                walkResources(dictionary->objectForKey("Resources"), inside("pattern", name, within), depth + 1);
            return;
        default: return;
        }
    }

    void font(const QByteArray &name, const Dictionary &font, const QByteArray &within, int depth)
    {
        if (!font)
            return;
        std::vector<Dictionary> withDescriptors{font};
        if (const KVPDFObjectPtr descendants = font->objectForKey("DescendantFonts")) {
            const KVPDFObjectPtr list = need(descendants, Kind::Font, name, within);
            if (!list)
                return;
            for (const KVPDFObjectPtr &entry : kv_cast<KVPDFObjectArray>(list) ? kv_cast<KVPDFObjectArray>(list)->value() : Objects()) {
                const KVPDFObjectPtr descendant = need(entry, Kind::Font, name, within);
                if (!descendant)
                    return;
                if (auto dictionary = kv_cast<KVPDFObjectDictionary>(descendant))
                    withDescriptors.push_back(dictionary);
            }
        }
        for (const Dictionary &dictionary : withDescriptors) {
            const KVPDFObjectPtr value = dictionary->objectForKey("FontDescriptor");
            if (!value)
                continue;
            auto descriptor = kv_cast<KVPDFObjectDictionary>(need(value, Kind::Font, name, within));
            if (!descriptor)
                return;
            for (const char *key : {"FontFile", "FontFile2", "FontFile3"})
                if (const KVPDFObjectPtr file = descriptor->objectForKey(key); file && !need(file, Kind::Font, name, within))
                    return;
        }
        // A Type 3 font draws its glyphs with content and resources of its own.
        if (const KVPDFObjectPtr procedures = font->objectForKey("CharProcs")) {
            auto glyphs = kv_cast<KVPDFObjectDictionary>(need(procedures, Kind::Font, name, within));
            if (!glyphs)
                return;
            for (const auto &[glyph, procedure] : glyphs->value())
                if (!need(procedure, Kind::Font, name, within))
                    return;
            walkResources(font->objectForKey("Resources"), inside("font", name, within), depth + 1);
        }
    }

    void annotations(const Dictionary &page)
    {
        const KVPDFObjectPtr value = page->objectForKey("Annots");
        auto list = value ? kv_cast<KVPDFObjectArray>(need(value, Kind::Annotation)) : nullptr;
        for (size_t i = 0; list && i < list->count(); ++i) {
            auto annotation = kv_cast<KVPDFObjectDictionary>(need(list->objectAtIndex(i), Kind::Annotation, {}, {}, i + 1));
            const KVPDFObjectPtr appearances = annotation ? annotation->objectForKey("AP") : nullptr;
            auto kinds = appearances ? kv_cast<KVPDFObjectDictionary>(need(appearances, Kind::Appearance, {}, {}, i + 1)) : nullptr;
            if (!kinds)
                continue;
            // An appearance is a stream, or a dictionary of streams by state.
            for (const auto &[key, appearance] : kinds->value())
                if (auto states = kv_cast<KVPDFObjectDictionary>(need(appearance, Kind::Appearance, {}, {}, i + 1)))
                    for (const auto &[state, stream] : states->value())
                        need(stream, Kind::Appearance, {}, {}, i + 1);
        }
    }

    // Named resources count only where the content uses their names.
    void keepUsed(KVPDFPage &page)
    {
        const auto named = [](const KVPDFUnreadableObject &found) { return !found.name.isEmpty() && !categoryOf(found.kind).isEmpty(); };
        if (std::none_of(m_found.begin(), m_found.end(), named))
            return;
        NameUse use;
        try {
            QByteArray data;
            for (const Stream &stream : page.contentStreams())
                if (stream)
                    data += stream->decodedData() + '\n';
            KVPDFContentInterpreter interpreter(use, &m_document);
            interpreter.interpret(data, page.resources());
        } catch (const std::exception &failure) {
            // Without the names, every unreadable resource counts: better a warning too many.
            kvLog(QStringLiteral("Unreadable objects: the content of page %1 could not be read for the names it uses: %2")
                      .arg(m_pageIndex + 1)
                      .arg(QString::fromUtf8(failure.what())));
            return;
        }
        std::erase_if(m_found, [&](const KVPDFUnreadableObject &found) {
            return named(found) && !use.uses(categoryOf(found.kind), found.name);
        });
    }

    KVPDFDocument &m_document;
    size_t m_pageIndex = 0;
    std::vector<KVPDFUnreadableObject> m_found;
    // Resource dictionaries walked for the current page: a form whose resources hold itself ends.
    // Held while the page is walked, so that an object read for the walk alone and let go
    // cannot leave its address to another one, which would then pass as walked.
    std::unordered_set<const KVPDFObject *> m_walked;
    std::vector<KVPDFObjectPtr> m_held;
    // Numbers that lead nowhere, and streams' decode verdicts, for the whole call.
    std::unordered_set<uint64_t> m_unreadable;
    std::unordered_map<uint64_t, bool> m_decodes;
};
} // namespace

QString KVPDFUnreadableObject::what() const
{
    const QString own = QString::fromLatin1(name);
    QString text;
    switch (kind) {
    case ContentStream: text = QStringLiteral("content stream"); break;
    case Resources: text = QStringLiteral("resources"); break;
    case XObject: text = name.isEmpty() ? QStringLiteral("images and forms") : QStringLiteral("image or form %1").arg(own); break;
    case Image: text = QStringLiteral("image %1").arg(own); break;
    case Form: text = QStringLiteral("form %1").arg(own); break;
    case Font: text = name.isEmpty() ? QStringLiteral("fonts") : QStringLiteral("font %1").arg(own); break;
    case GraphicsState:
        text = name.isEmpty() ? QStringLiteral("graphics states") : QStringLiteral("graphics state %1").arg(own);
        break;
    case ColourSpace: text = name.isEmpty() ? QStringLiteral("colour spaces") : QStringLiteral("colour space %1").arg(own); break;
    case Pattern: text = name.isEmpty() ? QStringLiteral("patterns") : QStringLiteral("pattern %1").arg(own); break;
    case Shading: text = name.isEmpty() ? QStringLiteral("shadings") : QStringLiteral("shading %1").arg(own); break;
    case Annotation: text = annotation ? QStringLiteral("annotation %1").arg(annotation) : QStringLiteral("annotations"); break;
    case Appearance: text = QStringLiteral("appearance of annotation %1").arg(annotation); break;
    }
    if (!within.isEmpty())
        text += QStringLiteral(" in %1").arg(QString::fromLatin1(within));
    return text;
}

namespace kvpdf {
std::vector<KVPDFUnreadableObject> unreadablePageObjects(KVPDFDocument &document)
{
    Finder finder(document);
    std::vector<KVPDFUnreadableObject> found;
    for (size_t index = 0; index < document.pageCount(); ++index) {
        std::shared_ptr<KVPDFPage> page;
        try {
            page = document.pageAtIndex(index);
        } catch (const std::exception &) {
            continue;
        }
        if (!page)
            continue;
        std::vector<KVPDFUnreadableObject> ofPage = finder.page(*page, index);
        found.insert(found.end(), std::make_move_iterator(ofPage.begin()), std::make_move_iterator(ofPage.end()));
    }
    return found;
}

std::vector<KVPDFUnreadableObject> unreadablePageObjects(KVPDFDocument &document, KVPDFPage &page, size_t pageIndex)
{
    return Finder(document).page(page, pageIndex);
}
} // namespace kvpdf
