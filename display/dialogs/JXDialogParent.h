#pragma once
// Where the program's dialogs about a document go: on its window as a sheet when it has one,
// over the whole program when it has none.
#include "JXFolivoDocument.h"

#include <QWidget>

namespace jxfolivo {
// The document's window, or nullptr when it is shown in none.
inline QWidget *windowOf(const JXFolivoDocument &document) { return qobject_cast<QWidget *>(document.window()); }

// Modal to `window` when there is one, to the program otherwise.
inline void makeModal(QWidget &dialog, QWidget *window) { dialog.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal); }
} // namespace jxfolivo
