#include "KVPDFRedaction.h"

#include "KVPDFPage.h"

KVPDFRedactionCheck KVPDFCheckRedaction(KVPDFPage &, const std::vector<QRectF> &) { return {}; }
