#include "KVPDFRedaction.h"

#include "KVPDFPage.h"

std::vector<KVPDFEditRecord> KVPDFMarkedContentEdits(KVPDFPage &, const std::vector<KVPDFEditRecord> &) { return {}; }
