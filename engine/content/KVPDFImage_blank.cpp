// Blanking out one placement of an image: the page's own content names a white pixel where
// the placement's Do named the image, so the image object stays as it is for every other use.
#include "KVPDFImage.h"

#include "KVPDFBakedTurn.h"
#include "KVPDFContentInterpreter.h"
#include "KVPDFDocument.h"
#include "KVPDFFilters.h"
#include "KVPDFGraphicsState.h"
#include "KVPDFLog.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <exception>

namespace {

// Where a Do is: its bytes ("/Name Do") in the data holding it, the form whose data that is
// (null for the page's joined content) and the resources in force there.
struct DoSite {
    KVPDFRange range;
    std::shared_ptr<KVPDFObjectStream> form;
    std::shared_ptr<KVPDFObjectDictionary> resources;
};

// Follows the image collector (placed before it in the sink list) to the Do that made image
// record `target`, keeping the Do's of the forms drawn on the way there.
class PlacementFinder : public KVPDFContentSink {
public:
    PlacementFinder(const KVPDFImageCollector &collector, size_t target) : m_collector(collector), m_target(target) { }

    void xobject(const KVPDFContentEvent &event, const QByteArray &, const std::shared_ptr<KVPDFObjectStream> &) override
    {
        DoSite site{event.range, event.stream ? *event.stream : nullptr, event.resources ? *event.resources : nullptr};
        const size_t count = m_collector.images().size();
        if (count != m_seen) {
            m_seen = count;
            if (!m_found && count == m_target + 1) {
                m_chain = m_forms;
                m_chain.push_back(site);
                m_found = true;
            }
        }
        m_pending = site;
    }
    void formBegin(const KVPDFContentEvent &, const std::shared_ptr<KVPDFObjectStream> &) override
    {
        m_forms.push_back(m_pending);
    }
    void formEnd(const KVPDFContentEvent &, const std::shared_ptr<KVPDFObjectStream> &) override
    {
        if (!m_forms.empty())
            m_forms.pop_back();
    }

    bool found() const { return m_found; }
    const std::vector<DoSite> &chain() const { return m_chain; }

private:
    const KVPDFImageCollector &m_collector;
    size_t m_target;
    size_t m_seen = 0;
    bool m_found = false;
    DoSite m_pending;
    std::vector<DoSite> m_forms;
    std::vector<DoSite> m_chain;
};

bool sameObject(const KVPDFObjectStream *a, const KVPDFObjectStream *b)
{
    if (!a || !b)
        return false;
    // The table is read afresh after a rebuild: the same number names the same object.
    return a == b || (a->objectNumber() != 0 && a->objectNumber() == b->objectNumber() && a->generation() == b->generation());
}

// Stores `object` under the next of `preferred` when that number is free, else a new one, and
// notes the number in `stored`.
void addToTable(KVPDFDocument &document, const KVPDFObjectPtr &object, const std::vector<uint64_t> &preferred,
                std::vector<uint64_t> &stored)
{
    const size_t next = stored.size();
    uint64_t number = next < preferred.size() ? preferred[next] : 0;
    if (!number || document.hasObject(number))
        number = std::max<uint64_t>(document.objectCount(), 1);
    document.setObject(object, number, 0);
    object->setDirect(false);
    stored.push_back(number);
}

// A copy of `resources` (none: an empty one) whose XObject dictionary, also a copy, has `target`
// under a name of its own, answered through `name`.
std::shared_ptr<KVPDFObjectDictionary> resourcesNaming(const std::shared_ptr<KVPDFObjectDictionary> &resources, const char *stem,
                                                       const KVPDFObjectPtr &target, QByteArray &name)
{
    std::shared_ptr<KVPDFObjectDictionary> copy =
        resources ? kv_cast<KVPDFObjectDictionary>(resources->copy()) : std::make_shared<KVPDFObjectDictionary>();
    auto current = resources ? kv_cast<KVPDFObjectDictionary>(resources->resolvedObjectForKey("XObject")) : nullptr;
    std::shared_ptr<KVPDFObjectDictionary> xObjects =
        current ? kv_cast<KVPDFObjectDictionary>(current->copy()) : std::make_shared<KVPDFObjectDictionary>();
    for (int n = 1;; ++n) {
        name = QByteArray(stem) + QByteArray::number(n);
        if (!xObjects->objectForKey(name))
            break;
    }
    xObjects->setObject(name, KVPDFObjectReference::referenceWithObject(target));
    copy->setObject("XObject", xObjects);
    return copy;
}

// Where the content a bake turned lies in the page's joined content: past the opening and its
// separator, up to the closing's separator (each part of a join is followed by one byte).
std::optional<KVPDFRange> innerOfJoin(const KVPDFBakedTurn &turn, uint64_t joinedSize)
{
    auto closing = kv_cast<KVPDFObjectStream>(turn.closing ? turn.closing->resolvedObject() : nullptr);
    if (!closing)
        return std::nullopt;
    const uint64_t from = turn.openingLength + 1;
    const uint64_t tail = uint64_t(closing->decodedData().size()) + 1;
    if (from + tail > joinedSize)
        return std::nullopt;
    return KVPDFRange{from, joinedSize - tail - from};
}

QByteArray withDoNaming(const QByteArray &data, const KVPDFRange &range, const QByteArray &name)
{
    return data.left(qsizetype(range.location)) + '/' + name + " Do" + data.mid(qsizetype(range.location + range.length));
}

} // namespace

size_t KVPDFImage::placementsInDocument(KVPDFPage &page) const
{
    KVPDFDocument *document = page.document();
    size_t count = 0;
    auto countOn = [&](KVPDFPage &on) {
        on.parseContent();
        for (const auto &image : on.images())
            if (image && sameObject(image->xObject().get(), m_xObject.get()))
                ++count;
    };
    if (!document) {
        countOn(page);
        return count;
    }
    for (size_t index = 0; index < document->pageCount(); ++index)
        if (std::shared_ptr<KVPDFPage> other = document->pageAtIndex(index))
            countOn(*other);
    return count;
}

bool KVPDFImage::blankOutImageOnPage(const std::shared_ptr<KVPDFPage> &page)
{
    KVPDFDocument *document = page ? page->document() : nullptr;
    if (!document || !page->pageDictionary() || !m_xObject)
        return false;
    if (m_xObject->context() && m_xObject->context() != static_cast<KVPDFObjectContext *>(document))
        return false;
    if (placementsInDocument(*page) <= 1)
        return blankOutImage(*document);

    // Which of the page's image records this one is: itself, or after a reread the record at
    // the same place drawing the same object.
    page->parseContent();
    const auto &images = page->images();
    size_t target = images.size();
    for (size_t index = 0; index < images.size() && target == images.size(); ++index)
        if (images[index].get() == this)
            target = index;
    for (size_t index = 0; index < images.size() && target == images.size(); ++index) {
        const KVPDFImage &other = *images[index];
        if (sameObject(other.xObject().get(), m_xObject.get()) && other.x() == m_x && other.y() == m_y && other.width() == m_width
            && other.height() == m_height)
            target = index;
    }
    if (target == images.size()) {
        kvLog(QStringLiteral("An image to blank out is not drawn by its page any more"));
        return false;
    }

    std::vector<DoSite> chain;
    QByteArray content;
    // A page turned by a bake keeps its turn: only the content inside it is written anew, so it
    // reads as it did before the bake (an edit made on it then finds its bytes again).
    const std::optional<KVPDFBakedTurn> turn = KVPDFBakedTurnOf(page->pageDictionary()->objectForKey("Contents"));
    try {
        KVPDFGraphicsState initial;
        const QPointF origin = page->cropBox().value_or(page->mediaBox()).topLeft();
        initial.CTM = QTransform::fromTranslate(-origin.x(), -origin.y());
        const std::vector<std::shared_ptr<KVPDFObjectStream>> streams = page->contentStreams();
        content = streams.empty() ? QByteArray() : streams.front()->decodedData();
        KVPDFGraphicsStateKeeper keeper(initial);
        KVPDFImageCollector collector(keeper);
        PlacementFinder finder(collector, target);
        KVPDFContentSinkList sinks({&keeper, &collector, &finder});
        KVPDFContentInterpreter interpreter(sinks, document);
        interpreter.interpret(content, page->resources());
        if (!finder.found())
            return false;
        chain = finder.chain();
        // The content is rewritten from its decoded data: data that stopped early would lose the
        // rest of the page, or of a form, for good.
        const bool joined = !streams.empty() && streams.front() == page->potentialNewStream();
        bool decoded = streams.empty() || (joined ? page->joinedContentWhole() : streams.front()->decodeComplete());
        for (const DoSite &site : chain)
            if (site.form) {
                site.form->decodedData();
                decoded = decoded && site.form->decodeComplete();
            }
        if (!decoded) {
            kvLog(QStringLiteral("An image's placement is not blanked out: content on the way to it did not decode completely"));
            return false;
        }
        if (turn && !chain.empty() && !chain.front().form) {
            const std::optional<KVPDFRange> inner = innerOfJoin(*turn, uint64_t(content.size()));
            KVPDFRange &range = chain.front().range;
            if (!joined || !inner || range.location < inner->location
                || range.location + range.length > inner->location + inner->length) {
                kvLog(QStringLiteral("An image's placement is not blanked out: it lies outside the page's turned content"));
                return false;
            }
            content = content.mid(qsizetype(inner->location), qsizetype(inner->length));
            range.location -= inner->location;
        }
    } catch (const std::exception &failure) {
        kvLog(QStringLiteral("An image's placement could not be found: %1").arg(QString::fromUtf8(failure.what())));
        return false;
    }

    const std::shared_ptr<KVPDFObjectDictionary> pageDictionary = page->pageDictionary();
    auto blank = std::make_shared<PageBlank>();
    blank->page = page;
    blank->contents = pageDictionary->objectForKey("Contents");
    blank->resources = pageDictionary->objectForKey("Resources");

    // From the image outwards: each level's Do names what the level inside it became.
    KVPDFObjectPtr replacement = whitePixel();
    addToTable(*document, replacement, m_blankNumbers, blank->stored);
    for (size_t level = chain.size(); level-- > 0;) {
        const DoSite &site = chain[level];
        QByteArray name;
        const std::shared_ptr<KVPDFObjectDictionary> resources =
            resourcesNaming(site.resources, level + 1 == chain.size() ? "FolivoBlank" : "FolivoForm", replacement, name);
        const QByteArray data = withDoNaming(site.form ? site.form->decodedData() : content, site.range, name);
        const QByteArray compressed = KVPDFDeflate(data).data;
        if (!site.form) {
            auto stream = KVPDFObjectStream::streamByDeflatingData(data);
            stream->setContext(document);
            addToTable(*document, stream, m_blankNumbers, blank->stored);
            KVPDFObjectPtr drawn = KVPDFObjectReference::referenceWithObject(stream);
            if (turn)
                drawn = KVPDFObjectArray::arrayWithArray({turn->opening, drawn, turn->closing});
            pageDictionary->setObject("Contents", drawn);
            pageDictionary->setObject("Resources", resources);
            break;
        }
        // The copy keeps the form's other entries: its BBox and Matrix place what it draws.
        auto dictionary = site.form->dictionary() ? kv_cast<KVPDFObjectDictionary>(site.form->dictionary()->copy())
                                                  : std::make_shared<KVPDFObjectDictionary>();
        for (const char *key : {"DecodeParms", "DP", "F", "FFilter", "FDecodeParms", "Length"})
            dictionary->removeObjectForKey(key);
        dictionary->setObject("Filter", KVPDFObjectName::nameWithBytes("FlateDecode"));
        dictionary->setObject("Resources", resources);
        auto form = KVPDFObjectStream::streamWithDictionary(dictionary, compressed, {0, uint64_t(compressed.size())});
        form->updateRawData(compressed);
        form->setContext(document);
        addToTable(*document, form, m_blankNumbers, blank->stored);
        replacement = form;
    }
    if (pageDictionary->objectNumber())
        document->setObject(pageDictionary, pageDictionary->objectNumber(), pageDictionary->generation());

    m_blankedOut = true;
    m_pageBlank = blank;
    if (document->updateDocData())
        return true;
    kvLog(QStringLiteral("The document did not rebuild; the image is left in place"));
    m_blankedOut = false;
    m_pageBlank.reset();
    pageDictionary->setObject("Contents", blank->contents);
    pageDictionary->setObject("Resources", blank->resources);
    page->resetContent();
    return false;
}

bool KVPDFImage::restorePageBlank(KVPDFDocument &document)
{
    const std::shared_ptr<PageBlank> blank = m_pageBlank;
    const std::shared_ptr<KVPDFPage> page = blank->page.lock();
    const std::shared_ptr<KVPDFObjectDictionary> pageDictionary = page ? page->pageDictionary() : nullptr;
    if (!pageDictionary || page->document() != &document)
        return false;
    const KVPDFObjectPtr contents = pageDictionary->objectForKey("Contents");
    const KVPDFObjectPtr resources = pageDictionary->objectForKey("Resources");
    // A turn baked in since the blank-out stays around the content the page had before it.
    KVPDFObjectPtr restored = blank->contents;
    const std::optional<KVPDFBakedTurn> turn = KVPDFBakedTurnOf(contents);
    if (turn && turn->inner.size() == 1 && !KVPDFBakedTurnOf(blank->contents)) {
        std::vector<KVPDFObjectPtr> elements{turn->opening};
        auto array = kv_cast<KVPDFObjectArray>(blank->contents ? blank->contents->resolvedObject() : nullptr);
        for (size_t i = 0; array && i < array->count(); ++i)
            elements.push_back(array->objectAtIndex(i) ? array->objectAtIndex(i)->copy() : nullptr);
        if (blank->contents && !array)
            elements.push_back(blank->contents->copy());
        elements.push_back(turn->closing);
        restored = KVPDFObjectArray::arrayWithArray(std::move(elements));
    }
    pageDictionary->setObject("Contents", restored);
    pageDictionary->setObject("Resources", blank->resources);
    if (pageDictionary->objectNumber())
        document.setObject(pageDictionary, pageDictionary->objectNumber(), pageDictionary->generation());
    // What the blank-out stored goes, so that doing it again stores it under the same numbers.
    std::vector<std::pair<uint64_t, KVPDFObjectPtr>> dropped;
    for (uint64_t number : blank->stored)
        if (KVPDFObjectPtr object = document.resolveObject(number, 0)) {
            dropped.push_back({number, object});
            document.removeObject(number);
        }
    m_pageBlank.reset();
    m_blankedOut = false;
    if (document.updateDocData()) {
        m_blankNumbers = blank->stored;
        return true;
    }
    for (const auto &[number, object] : dropped)
        document.setObject(object, number, 0);
    m_pageBlank = blank;
    m_blankedOut = true;
    pageDictionary->setObject("Contents", contents);
    pageDictionary->setObject("Resources", resources);
    page->resetContent();
    return false;
}
