#pragma once
// The text a new text object starts with: the localised "FolivoTextImprintText" in the user's
// default font for new text (JXFolivoPage::defaultFont), into `text`, a new empty one. The tools
// of the window and a script's new text object both start from it. Main thread only.
class QTextDocument;

void jxFillDefaultText(QTextDocument &text);
