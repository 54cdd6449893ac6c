#pragma once
// Whether a page is nothing but a layer of invisible text, such as the words text recognition
// lays over a scan: the page shows invisible text (rendering mode 3 or 7, or fill alpha 0 with a
// fill-only mode, as KVPDFPage::containsOCRText counts it) and paints nothing else, in the forms
// it draws neither: no visible text, no painted path, no shading, no image.
//
// Bad input: a page without a document or content, or whose content does not decode completely
// or does not read, answers false (logged when it does not read).
// Threads: reads the page as its other readers do; not while a writer changes the page.
class KVPDFPage;

bool KVPDFShowsOnlyInvisibleText(KVPDFPage &page);
