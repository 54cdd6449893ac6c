#pragma once
// Whether a document view puts up the recognition question once its window first shows a scan
// opened from a file (and "ocrOnOpenDocument" allows it): yes unless told otherwise before the
// window shows. A document a script opens is not asked about: the script decides with its own
// command, and the question's sheet would hold the script's next calls.
//
// The choice rides on the view as a dynamic property. Threads: main thread, as the view.
#include <QObject>
#include <QVariant>

namespace JXFolivoOCROffer {

inline constexpr char kOffersOnOpen[] = "folivoOffersOCROnOpen";

inline void setOffersOnOpen(QObject &view, bool offers) { view.setProperty(kOffersOnOpen, offers); }
inline bool offersOnOpen(const QObject &view)
{
    const QVariant offers = view.property(kOffersOnOpen);
    return !offers.isValid() || offers.toBool();
}

} // namespace JXFolivoOCROffer
