#pragma once
// What the part files of KVPDFContentInterpreter share: the frame of one run over content
// bytes, and the byte and object readers more than one of them uses.
#include "KVPDFContentInterpreter.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

class KVPDFObjectDictionary;
class KVPDFObjectStream;

// One run over content bytes: a page's joined content, or a form's decoded data inside it.
struct KVPDFContentInterpreter::Frame {
    const QByteArray &data;
    const std::shared_ptr<KVPDFObjectStream> *stream;
    std::shared_ptr<KVPDFObjectDictionary> resources;
    int depth;
    int saveBase;          // the save depth a Q may not go below
    int compatibility = 0; // open BX sections
    std::vector<KVPDFContentOperand> operands;
    std::vector<std::shared_ptr<KVPDFObjectDictionary>> enclosing = {};
};

namespace kvcontent {
bool isWhiteOrDelimiter(uint8_t c);

// Where the keyword or name body starting at `p` ends: at the next white space or delimiter.
uint64_t tokenEnd(const uint8_t *b, uint64_t p, uint64_t n);

std::shared_ptr<KVPDFObjectDictionary> asDictionary(const KVPDFObjectPtr &object);
} // namespace kvcontent

// The parts call them unqualified, as file-local helpers.
using kvcontent::asDictionary;
using kvcontent::isWhiteOrDelimiter;
using kvcontent::tokenEnd;
