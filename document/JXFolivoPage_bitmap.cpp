/*
 * Builds no picture: every request gets a null image, with the reason in `error` when given.
 */
#include "JXFolivoPage.h"

QImage JXFolivoPage::imageForKVPDFPage(const std::shared_ptr<KVPDFPage> &, const QRectF &, const JXImprintList &,
                                       const JXPageBitmapOptions &, QString *error)
{
    if (error)
        *error = QStringLiteral("The page bitmap is not built yet");
    return {};
}
