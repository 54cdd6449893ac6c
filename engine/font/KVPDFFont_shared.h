#pragma once
// What the part files of KVPDFFont share: reading the font's dictionaries, where a value that
// cannot be read counts as absent rather than failing the font.
#include "KVPDFObject.h"
#include "KVPDFValueHelpers.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class KVPDFObjectArray;
class KVPDFObjectDictionary;

namespace kvfont {
// Resolves without letting a read failure out: a value that cannot be read counts as absent.
KVPDFObjectPtr fontValue(const KVPDFObjectPtr &object);

KVPDFObjectPtr entry(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, QByteArrayView key);

std::shared_ptr<KVPDFObjectDictionary> dictionaryEntry(const std::shared_ptr<KVPDFObjectDictionary> &dictionary,
                                                       QByteArrayView key);

QByteArray nameEntry(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, QByteArrayView key);

// A number entry; nullopt when absent or not a number.
std::optional<double> numberEntry(const std::shared_ptr<KVPDFObjectDictionary> &dictionary, QByteArrayView key);

double numberValue(const KVPDFObjectPtr &object);

// Elements of an array, resolved one by one (an element that cannot be read is nullptr).
std::vector<KVPDFObjectPtr> elements(const std::shared_ptr<KVPDFObjectArray> &array);

QString nameString(const QByteArray &bytes);
} // namespace kvfont

// The parts call them unqualified, as file-local helpers.
using kvfont::dictionaryEntry;
using kvfont::elements;
using kvfont::entry;
using kvfont::fontValue;
using kvfont::nameEntry;
using kvfont::nameString;
using kvfont::numberEntry;
using kvfont::numberValue;
using kvpdf::dictionaryOf;
