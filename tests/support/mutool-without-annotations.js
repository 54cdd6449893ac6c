// mutool run tests/support/mutool-without-annotations.js IN OUT [PASSWORD]
//
// Writes a copy of IN whose pages have no /Annots, so that a peer's text of the copy is the text
// of the pages' own content, without what annotations and form fields draw over it.
var doc = new PDFDocument(scriptArgs[0]);
if (scriptArgs.length > 2)
  doc.authenticatePassword(scriptArgs[2]);
for (var i = 0; i < doc.countPages(); ++i)
  doc.findPage(i).delete("Annots");
doc.save(scriptArgs[1], "");
