// The imprint factory: the one place that names every kind of imprint and annotation, so it
// lives above them all; the base declares it (JXFolivoImprint.h) and the page calls it.
#include "JXFolivoImprint.h"

#include "JXFolivoAnnotationFreeText.h"
#include "JXFolivoAnnotationInk.h"
#include "JXFolivoAnnotationLine.h"
#include "JXFolivoAnnotationLink.h"
#include "JXFolivoAnnotationMarkup.h"
#include "JXFolivoAnnotationPolygon.h"
#include "JXFolivoAnnotationShape.h"
#include "JXFolivoAnnotationStamp.h"
#include "JXFolivoAnnotationText.h"
#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoHighlightImprint.h"
#include "JXFolivoLineImprint.h"
#include "JXFolivoProxyImageImprint.h"
#include "JXFolivoStrokeImprint.h"
#include "JXFolivoTextImprint.h"
#include "KVPDFAnnotationFreeText.h"
#include "KVPDFAnnotationInk.h"
#include "KVPDFAnnotationLine.h"
#include "KVPDFAnnotationLink.h"
#include "KVPDFAnnotationMarkup.h"
#include "KVPDFAnnotationPolygon.h"
#include "KVPDFAnnotationShape.h"
#include "KVPDFAnnotationStamp.h"
#include "KVPDFAnnotationText.h"
#include "KVPDFAnnotationWidgetButton.h"
#include "KVPDFAnnotationWidgetChoice.h"
#include "KVPDFAnnotationWidgetText.h"
#include "KVPDFImprint.h"

namespace {

// One row of the key table that imprintWith searches for records that are no annotations. The
// class name is read only when the make function is null, and then goes to imprintStandIn.
struct FactoryEntry {
    const char *key;
    const char *className;
    // Null while the class is stood in for.
    std::shared_ptr<JXFolivoImprint> (*make)() = nullptr;
};

// Gives each kind the same plain function type, so the table can hold pointers to it as constants.
// The class needs a default constructor, and the object is not ready for use until imprintWith has
// called initWith on it.
template <class Imprint> std::shared_ptr<JXFolivoImprint> makeImprint() { return std::make_shared<Imprint>(); }

// The first key present decides: a text field's dictionary also holds "textData" and a line's
// "path", so the more specific keys come first.
constexpr FactoryEntry kFactoryOrder[] = {
    {"link", "JXFolivoAnnotationLink", makeImprint<JXFolivoAnnotationLink>},
    {"annotationText", "JXFolivoAnnotationText", makeImprint<JXFolivoAnnotationText>},
    {"widgetButton", "JXFolivoAnnotationWidgetButton", makeImprint<JXFolivoAnnotationWidgetButton>},
    {"widgetText", "JXFolivoAnnotationWidgetText", makeImprint<JXFolivoAnnotationWidgetText>},
    {"textData", "JXFolivoTextImprint", makeImprint<JXFolivoTextImprint>},
    {"line", "JXFolivoLineImprint", makeImprint<JXFolivoLineImprint>},
    {"highlight", "JXFolivoHighlightImprint", makeImprint<JXFolivoHighlightImprint>},
    {"path", "JXFolivoStrokeImprint", makeImprint<JXFolivoStrokeImprint>},
    {"widgetChoice", "JXFolivoAnnotationWidgetChoice", makeImprint<JXFolivoAnnotationWidgetChoice>},
};

} // namespace

// Picks the imprint class in two stages: first by the record's C++ type, then, for records that
// are no annotations, by the keys in their dictionary. A null record gives null; any other record
// gives an imprint, if need be a plain JXFolivoImprint. The page goes to initWith unchecked.
std::shared_ptr<JXFolivoImprint> JXFolivoImprint::imprintWith(const std::shared_ptr<KVPDFImprint> &record, JXFolivoPage *page)
{
    if (!record)
        return nullptr;
    std::shared_ptr<JXFolivoImprint> imprint;
    // The first cast that succeeds wins, and a cast also succeeds for derived classes. A record
    // class that derives from another one tested here must therefore stay ahead of its base, or it
    // would get the base's imprint.
    if (std::dynamic_pointer_cast<KVPDFAnnotationWidgetText>(record)) {
        imprint = std::make_shared<JXFolivoAnnotationWidgetText>();
    } else if (std::dynamic_pointer_cast<KVPDFAnnotationText>(record)) {
        imprint = std::make_shared<JXFolivoAnnotationText>();
    } else if (std::dynamic_pointer_cast<KVPDFAnnotationFreeText>(record)) {
        imprint = std::make_shared<JXFolivoAnnotationFreeText>();
    } else if (auto button = std::dynamic_pointer_cast<KVPDFAnnotationWidgetButton>(record)) {
        // Only radio and check buttons have classes of their own; every other type value ends as
        // the plain button.
        const int type = button->buttonType();
        if (type == KVPDFAnnotationWidgetButton::ButtonRadio)
            imprint = std::make_shared<JXFolivoAnnotationWidgetButtonRadio>();
        else if (type == KVPDFAnnotationWidgetButton::ButtonCheck)
            imprint = std::make_shared<JXFolivoAnnotationWidgetButtonCheckbox>();
        else
            imprint = std::make_shared<JXFolivoAnnotationWidgetButton>();
    } else if (std::dynamic_pointer_cast<KVPDFAnnotationWidgetChoice>(record)) {
        imprint = std::make_shared<JXFolivoAnnotationWidgetChoice>();
    } else if (std::dynamic_pointer_cast<KVPDFAnnotationLink>(record)) {
        imprint = std::make_shared<JXFolivoAnnotationLink>();
    } else if (std::dynamic_pointer_cast<KVPDFAnnotationMarkup>(record)) {
        imprint = std::make_shared<JXFolivoAnnotationMarkup>();
    } else if (std::dynamic_pointer_cast<KVPDFAnnotationShape>(record)) {
        imprint = std::make_shared<JXFolivoAnnotationShape>();
    } else if (std::dynamic_pointer_cast<KVPDFAnnotationLine>(record)) {
        imprint = std::make_shared<JXFolivoAnnotationLine>();
    } else if (std::dynamic_pointer_cast<KVPDFAnnotationInk>(record)) {
        imprint = std::make_shared<JXFolivoAnnotationInk>();
    } else if (std::dynamic_pointer_cast<KVPDFAnnotationPolygon>(record)) {
        imprint = std::make_shared<JXFolivoAnnotationPolygon>();
    } else if (std::dynamic_pointer_cast<KVPDFAnnotationStamp>(record)) {
        imprint = std::make_shared<JXFolivoAnnotationStamp>();
    } else if (record->imprintType() == KVPDFImprint::ImprintAnnotation) {
        // An annotation that no cast above knows stops here and never reaches the key search, so a
        // key such as "link" in its dictionary cannot turn it into a link imprint.
        imprint = annotationStandIn();
    } else {
        const QVariantMap &dictionary = record->dictionary();
        // Only a key's presence counts, not its value. A dictionary with both "widgetText" and
        // "textData" meets the "widgetText" row first and becomes a JXFolivoAnnotationWidgetText;
        // the break keeps the later row from replacing it.
        for (const FactoryEntry &entry : kFactoryOrder) {
            if (dictionary.contains(QLatin1String(entry.key))) {
                imprint = entry.make ? entry.make() : imprintStandIn(QLatin1String(entry.className));
                break;
            }
        }
    }
    if (!imprint)
        imprint = std::make_shared<JXFolivoImprint>();
    // The branches above only construct; record and page are attached here, once for all of them.
    // A new branch should not call initWith itself.
    imprint->initWith(record, page);
    return imprint;
}

// Images come without a record, so they bypass the type and key search and go straight to the
// proxy class, with image and page passed on unchecked.
std::shared_ptr<JXFolivoImprint> JXFolivoImprint::imprintWithPDFImage(const std::shared_ptr<KVPDFImage> &image,
                                                                      JXFolivoPage *page)
{
    return JXFolivoProxyImageImprint::imprintWithPDFImage(image, page);
}
