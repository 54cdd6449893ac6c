// Marked content around removed runs: what it says of their text (/ActualText, /Alt, /E) goes
// with them, or a text extractor would still read the removed words.
#include "KVPDFRedaction.h"

#include "KVPDFContentEdits.h"
#include "KVPDFContentInterpreter.h"
#include "KVPDFLog.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <algorithm>
#include <exception>

namespace {

constexpr const char *kTextKeys[] = {"ActualText", "Alt", "E"};

bool hasTextKey(KVPDFObjectDictionary &properties)
{
    for (const char *key : kTextKeys)
        if (properties.objectForKey(key))
            return true;
    return false;
}

// One marked-content sequence whose property list speaks of its text.
struct Span {
    KVPDFRange operand; // the property list: an inline dictionary or a name
    std::shared_ptr<KVPDFObjectDictionary> properties;
    uint64_t begin = 0; // past its BDC
    uint64_t end = 0;   // at its EMC, or the end of the data
};

// The spans of one stream's own data; the forms it draws are not followed (they are read with
// no resources), their marked content being theirs.
class SpanCollector : public KVPDFContentSink {
public:
    explicit SpanCollector(std::shared_ptr<KVPDFObjectDictionary> resources) : m_resources(std::move(resources)) { }

    void markedContent(const KVPDFContentEvent &event) override
    {
        if (event.formDepth != 0 || event.synthetic)
            return;
        const uint64_t after = event.range.location + event.range.length;
        switch (event.op) {
        case KVPDFContentOp::BMC: m_open.push_back({{}, nullptr, after, 0}); break;
        case KVPDFContentOp::BDC: m_open.push_back({event.operands[1].range, propertiesOf(event), after, 0}); break;
        case KVPDFContentOp::EMC:
            if (!m_open.empty())
                close(event.range.location);
            break;
        default: break;
        }
    }

    // Spans still open at the end run to it.
    std::vector<Span> finish(uint64_t size)
    {
        while (!m_open.empty())
            close(size);
        return std::move(m_spans);
    }

private:
    std::shared_ptr<KVPDFObjectDictionary> propertiesOf(const KVPDFContentEvent &event) const
    {
        std::shared_ptr<KVPDFObjectDictionary> properties;
        if (event.isName(1)) {
            auto named = m_resources ? kv_cast<KVPDFObjectDictionary>(m_resources->resolvedObjectForKey("Properties")) : nullptr;
            properties = named ? kv_cast<KVPDFObjectDictionary>(named->resolvedObjectForKey(event.name(1))) : nullptr;
        } else {
            properties = kv_cast<KVPDFObjectDictionary>(event.object(1));
        }
        return properties && hasTextKey(*properties) ? properties : nullptr;
    }

    void close(uint64_t end)
    {
        Span span = m_open.back();
        m_open.pop_back();
        if (!span.properties)
            return;
        span.end = end;
        m_spans.push_back(std::move(span));
    }

    std::shared_ptr<KVPDFObjectDictionary> m_resources;
    std::vector<Span> m_open;
    std::vector<Span> m_spans;
};

bool overlaps(KVPDFRange a, KVPDFRange b) { return a.location < b.location + b.length && b.location < a.location + a.length; }

// `properties` without the text keys, written inline: values it refers to are written in
// place (content cannot refer to objects), streams left out.
QByteArray inlineWithoutText(KVPDFObjectDictionary &properties)
{
    auto copy = std::make_shared<KVPDFObjectDictionary>();
    for (const auto &[key, value] : properties.value()) {
        if (key == "ActualText" || key == "Alt" || key == "E" || !value)
            continue;
        KVPDFObjectPtr resolved = value->resolvedObject();
        if (!resolved || resolved->objectType() == KVPDFObject::TypeStream)
            continue;
        KVPDFObjectPtr direct = resolved->copy();
        direct->setDirect(true);
        copy->setObject(key, direct);
    }
    return copy->directObject(KVPDFEncryption::Plain);
}

struct Group {
    std::shared_ptr<KVPDFObjectStream> stream;
    KVPDFFormPath placement;
    std::vector<KVPDFRange> ranges;
};

} // namespace

std::vector<KVPDFEditRecord> KVPDFMarkedContentEdits(KVPDFPage &page, const std::vector<KVPDFEditRecord> &clearing)
{
    // One group for each stream and placement: a form drawn twice has its edits for each.
    std::vector<Group> groups;
    const auto note = [&groups](const std::shared_ptr<KVPDFObjectStream> &stream, const KVPDFFormPath &placement,
                                KVPDFRange range) {
        auto same = std::find_if(groups.begin(), groups.end(), [&](const Group &group) {
            if (group.stream != stream || group.placement.size() != placement.size())
                return false;
            for (size_t level = 0; level < group.placement.size(); ++level)
                if (group.placement[level].form != placement[level].form
                    || group.placement[level].doRange != placement[level].doRange)
                    return false;
            return true;
        });
        if (same == groups.end())
            same = groups.insert(groups.end(), {stream, placement, {}});
        same->ranges.push_back(range);
    };
    for (const KVPDFEditRecord &edit : clearing) {
        if (!edit.contentObject)
            continue;
        note(edit.contentObject, edit.placement, edit.range);
        // Marked content around the Do of each form on the way speaks for the run too.
        for (size_t level = edit.placement.size(); level-- > 0;) {
            const KVPDFFormPlacement &placement = edit.placement[level];
            if (placement.drawnFrom)
                note(placement.drawnFrom, KVPDFFormPath(edit.placement.begin(), edit.placement.begin() + qsizetype(level)),
                     placement.doRange);
        }
    }

    std::vector<KVPDFEditRecord> edits;
    for (const Group &group : groups) {
        try {
            const QByteArray data = group.stream->decodedData();
            // A form's operators use its own resources, else the ones in force where it is drawn.
            const std::shared_ptr<KVPDFObjectDictionary> &dictionary = group.stream->dictionary();
            auto resources = dictionary ? kv_cast<KVPDFObjectDictionary>(dictionary->resolvedObjectForKey("Resources")) : nullptr;
            if (!resources)
                resources = KVPDFResourcesInForce(page, group.placement);
            SpanCollector collector(resources);
            KVPDFContentInterpreter interpreter(collector, nullptr);
            interpreter.interpret(data, nullptr);
            for (const Span &span : collector.finish(uint64_t(data.size()))) {
                const KVPDFRange inside{span.begin, span.end > span.begin ? span.end - span.begin : 0};
                bool removed = false;
                bool clashes = false;
                for (const KVPDFRange &range : group.ranges) {
                    removed = removed || (range.length > 0 && overlaps(range, inside));
                    clashes = clashes || overlaps(range, span.operand);
                }
                if (removed && !clashes)
                    edits.push_back({group.stream, span.operand, inlineWithoutText(*span.properties), group.placement});
            }
        } catch (const std::exception &failure) {
            kvLog(QStringLiteral("Marked content around removed text could not be read: %1")
                      .arg(QString::fromUtf8(failure.what())));
        }
    }
    return edits;
}
