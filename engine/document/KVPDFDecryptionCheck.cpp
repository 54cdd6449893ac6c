/*
 * Judges whether decryption produced garbage by decoding Flate content streams from the first
 * pages. One stream that decodes completely settles the answer as false; true needs at least one
 * attempt and no success.
 */
#include "KVPDFDecryptionCheck.h"

#include "KVPDFDocument.h"
#include "KVPDFExceptions.h"
#include "KVPDFObjectArray.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectStream.h"
#include "KVPDFPage.h"

#include <algorithm>
#include <vector>

namespace kvpdf {
bool decryptionLooksWrong(KVPDFDocument &document, size_t pages)
{
    if (document.fileKey().isEmpty())
        return false;
    // Looks only at the first filter of a list, the one applied directly to the stored bytes. A
    // list starting with ASCIIHexDecode is therefore not tried, even if FlateDecode follows.
    const auto isFlate = [](const KVPDFObjectStream &stream) {
        KVPDFObjectPtr filter = kvReadableEntry(stream.dictionary(), "Filter", u"Content");
        if (const auto list = kv_cast<KVPDFObjectArray>(filter))
            filter = list->count() ? list->resolvedObjectAtIndex(0) : nullptr;
        const auto name = kv_cast<KVPDFObjectName>(filter);
        return name && (name->stringValue() == QLatin1String("FlateDecode") || name->stringValue() == QLatin1String("Fl"));
    };
    size_t tried = 0;
    const size_t count = std::min<size_t>(document.pageCount(), pages);
    for (size_t index = 0; index < count; ++index) {
        std::vector<std::shared_ptr<KVPDFObjectStream>> streams;
        // A page that throws is dropped whole, including streams already gathered from it, because
        // the list is local to this round.
        try {
            const std::shared_ptr<KVPDFPage> page = document.pageAtIndex(index);
            const KVPDFObjectPtr contents = page ? kvReadableEntry(page->pageDictionary(), "Contents", u"Page") : nullptr;
            if (auto stream = kv_cast<KVPDFObjectStream>(contents))
                streams.push_back(stream);
            else if (auto list = kv_cast<KVPDFObjectArray>(contents))
                for (size_t i = 0; i < list->count(); ++i)
                    if (auto part = kv_cast<KVPDFObjectStream>(list->resolvedObjectAtIndex(i)))
                        streams.push_back(part);
        } catch (const FolivoException &) {
            continue;
        }
        for (const auto &stream : streams) {
            if (!isFlate(*stream) || stream->rawDataView().isEmpty())
                continue;
            ++tried;
            // The bytes are not used; the decode is run so that decodeComplete() can report on it.
            stream->decodedData();
            if (stream->decodeComplete())
                return false;
        }
    }
    // With nothing tried, such as when the pages hold no Flate content, there is no evidence and
    // the answer is false.
    return tried > 0;
}
}
