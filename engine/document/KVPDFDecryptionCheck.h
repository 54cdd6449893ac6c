#pragma once
// Whether a decrypted file reads as noise. RC4 checks nothing but the password: a key that
// passes that test and is not the one the data was encrypted with (a producer's fault, or a
// security handler read wrongly) turns every string and stream into noise, and compressed data
// is the one place noise shows for certain.
#include <cstddef>

class KVPDFDocument;

namespace kvpdf {
// True when `document` has a file key (it was decrypted) and, of the Flate-compressed content
// streams of its first `pages` pages, at least one was tried and none decodes completely. Also
// true for an encrypted file whose every such stream is damaged: either way what the document
// holds is not the file's content. False for a plain file. Reads and decodes the streams (the
// caller's thread, as any reader of the document); a page that cannot be read is passed over.
bool decryptionLooksWrong(KVPDFDocument &document, size_t pages = 4);
}
