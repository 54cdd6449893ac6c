#pragma once
// Small readings and makings of values that several parts of the engine share: what a value
// stands for, its text, its dictionary, a reference to it, a number's digits. Pure functions over
// the object classes; each says whether it can raise the engine's failure.
#include "KVPDFObject.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectReference.h"
#include "KVPDFObjectStream.h"
#include "KVPDFObjectString.h"
#include "KVPDFReferenceTranslator.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace kvpdf {
// What a value stands for, following references; nullptr for none. Raises as resolvedObject does.
inline KVPDFObjectPtr resolved(const KVPDFObjectPtr &object) { return object ? object->resolvedObject() : nullptr; }

// What a value leads to, nullptr when that cannot be read; never raises, logs nothing.
inline KVPDFObjectPtr readable(const KVPDFObjectPtr &value) { return KVPDFReferenceTranslator::readableValue(value, true); }

// A reference to `object`, to be stored where the object itself would be.
inline KVPDFObjectPtr referenceTo(const KVPDFObjectPtr &object) { return KVPDFObjectReference::referenceWithObject(object); }

// The text of a string or a name (as it is, not resolved); a null text for anything else.
inline QString textOf(const KVPDFObjectPtr &object)
{
    if (auto string = kv_cast<KVPDFObjectString>(object))
        return string->stringValue();
    if (auto name = kv_cast<KVPDFObjectName>(object))
        return name->stringValue();
    return QString();
}

// A dictionary, or a stream's dictionary (as it is, not resolved); nullptr for anything else.
inline std::shared_ptr<KVPDFObjectDictionary> dictionaryOf(const KVPDFObjectPtr &object)
{
    if (auto stream = kv_cast<KVPDFObjectStream>(object))
        return stream->dictionary();
    return kv_cast<KVPDFObjectDictionary>(object);
}

// The digits of `value`.
inline QByteArray decimal(uint64_t value)
{
    char buffer[24];
    return QByteArray(buffer, KVPDFObjectUnsignedToStringInPlace(value, buffer) - buffer);
}
} // namespace kvpdf
