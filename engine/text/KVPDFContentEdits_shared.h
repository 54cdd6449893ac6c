#pragma once
// What the content edits' part files share: the dictionary and /Contents helpers, defined in
// KVPDFContentEdits.cpp, and putOnParts, defined in KVPDFContentEdits_joined.cpp.
#include "KVPDFContentEdits.h"

#include <memory>
#include <set>
#include <vector>

class KVPDFObjectDictionary;
class KVPDFPage;

namespace kvpdf::contentedits {
// A copy of `dictionary`; an empty dictionary for none.
std::shared_ptr<KVPDFObjectDictionary> copied(const std::shared_ptr<KVPDFObjectDictionary> &dictionary);
// The object number `value` refers to (an indirect reference), else 0.
uint64_t referredNumber(const KVPDFObjectPtr &value);
// The object numbers a page's /Contents names: the stream it refers to, or the references of
// its array (direct or itself referred to).
std::set<uint64_t> contentNumbers(KVPDFObjectDictionary &page);
// Edits of the page's joined content put on the stored streams it is joined from, so the page
// keeps its streams and the step changes only those holding the words: a range within one part
// edits that part; a range across parts (a show the page's streams split) gives its replacement
// to the first and leaves one space in each other for what it covers there (the parts join as
// if separated by white space, so the tokens read as before). A joined stream an edit names may
// be one made by an earlier join (each contentStreams() joins anew) or before a turn was baked
// in: it stands for the parts its data equals. Edits that name no joined stream, or a page
// whose parts cannot take them (not all stored; the data no longer found), are left as they
// are. False, with `result` set, for a part that did not decode and a range past the end.
bool putOnParts(KVPDFPage &page, std::vector<KVPDFEditRecord> &edits, KVPDFContentEditResult &result);
} // namespace kvpdf::contentedits
