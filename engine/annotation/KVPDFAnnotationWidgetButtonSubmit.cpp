/*
 * Loads, creates and rewrites a push button that submits its form to a URL. The widget dictionary
 * is the source for the action: action() looks it up anew on each call, and submitURLString()
 * derives the URL from that result. The private option bits are held twice, in m_folivoFlags and
 * in the dictionary, and both setters write both. The pressed state lives in a member alone.
 */
#include "KVPDFAnnotationWidgetButtonSubmit.h"

#include "KVPDFObjectDictionary.h"
#include "KVPDFObjectInteger.h"
#include "KVPDFObjectName.h"
#include "KVPDFObjectString.h"
#include "KVPDFPage.h"
#include "KVPDFServices.h"

namespace {
using Dictionary = std::shared_ptr<KVPDFObjectDictionary>;

KVPDFObjectPtr submitButtonEntry(const KVPDFObjectPtr &dictionary, QByteArrayView key)
{
    return kvReadableEntry(dictionary, key, u"Submit button");
}
}

KVPDFAnnotationWidgetButtonSubmit::KVPDFAnnotationWidgetButtonSubmit(const Dictionary &dictionary, KVPDFPage *page,
                                                                     bool onMouseDown)
    : KVPDFAnnotationWidgetButton(dictionary, page), m_submitOnMouseDown(onMouseDown)
{
    const Dictionary &widget = annotDict();
    if (auto h = kv_cast<KVPDFObjectName>(submitButtonEntry(widget, "H"))) {
        const QByteArray &mode = h->bytes();
        m_highlightMode = mode == "N" ? 1 : mode == "O" ? 2 : (mode == "P" || mode == "T") ? 3 : 0;
    }
    // A wrong type leaves the bits at 0. The signed integer is taken over bit for bit, so a stored
    // -1 reads as all 64 bits set, and setFolivoFlags() writes it back as -1.
    if (KVPDFObjectPtr flags = submitButtonEntry(widget, "FolivoFlags"); flags && flags->objectType() == KVPDFObject::TypeInteger)
        m_folivoFlags = uint64_t(flags->longLongValue());
}

KVPDFAnnotationWidgetButtonSubmit::~KVPDFAnnotationWidgetButtonSubmit() = default;

std::shared_ptr<KVPDFAnnotationWidgetButtonSubmit> KVPDFAnnotationWidgetButtonSubmit::submit(const QString &name,
                                                                                             const QString &exportValue,
                                                                                             KVPDFPage *page)
{
    std::shared_ptr<KVPDFAnnotationWidgetButtonSubmit> button(new KVPDFAnnotationWidgetButtonSubmit());
    if (page)
        button->setPage(page->weak_from_this());
    // The flag must come before the title and export value: both setters rebuild the appearance,
    // and without Pushbutton in Ff buttonType() would answer check box.
    button->setFieldFlags(FieldPushbutton);
    button->setFieldName(name);
    button->setTitle(KVPDFServices::localizedString(QStringLiteral("Submit")));
    button->setExportValue(exportValue);
    button->setFieldFlags(FieldPushbutton);
    return button;
}

void KVPDFAnnotationWidgetButtonSubmit::setFolivoFlags(uint64_t flags)
{
    m_folivoFlags = flags;
    writeEntry("FolivoFlags", KVPDFObjectInteger::integerWithLongLong(int64_t(flags)));
}

bool KVPDFAnnotationWidgetButtonSubmit::toggleState()
{
    // The guard keeps the subtraction to its two states: 0 gives 1 and 1 gives 0, while a 2 would
    // otherwise become -1.
    if (m_toggleState == 0 || m_toggleState == 1)
        m_toggleState = 1 - m_toggleState;
    return true;
}

// An A that is no dictionary counts as absent, so the search goes on to AA. Only one trigger of AA
// is tried, hence setSubmitOnMouseDown() can change which action, and so which URL, is found.
std::shared_ptr<KVPDFObjectDictionary> KVPDFAnnotationWidgetButtonSubmit::action() const
{
    const Dictionary &widget = annotDict();
    if (auto a = kv_cast<KVPDFObjectDictionary>(submitButtonEntry(widget, "A")))
        return a;
    return kv_cast<KVPDFObjectDictionary>(submitButtonEntry(submitButtonEntry(widget, "AA"), m_submitOnMouseDown ? "D" : "U"));
}

QString KVPDFAnnotationWidgetButtonSubmit::submitURLString() const { return kvpdfSubmitURL(action()); }

// The old action's Flags must be read before A is replaced, since afterwards they would come from
// the new action. Old Flags of 4 give 4 | 0x20 = 36. When the old action sat in AA, its Flags move
// into the new A, which action() then prefers.
void KVPDFAnnotationWidgetButtonSubmit::setSubmitURLString(const QString &url, uint64_t flags)
{
    m_folivoFlags = flags;
    const Dictionary &widget = annotDict();
    auto string = KVPDFObjectString::stringWithString(url);
    if (widget)
        string->setContext(widget->context());
    auto file = KVPDFObjectDictionary::dictionaryWithDictionary({
        {"FS", KVPDFObjectName::nameWithBytes("URL")},
        {"F", string},
    });
    // The XFDF bit: the program submits the form as XFDF.
    const int32_t submitFlags = int32_t(this->flags()) | 0x20;
    auto submit = KVPDFObjectDictionary::dictionaryWithDictionary({
        {"S", KVPDFObjectName::nameWithBytes("SubmitForm")},
        {"F", file},
        {"Flags", KVPDFObjectInteger::integerWithLongLong(submitFlags)},
    });
    if (widget)
        submit->setContext(widget->context());
    writeEntry("FolivoFlags", KVPDFObjectInteger::integerWithLongLong(int64_t(flags)));
    writeEntry("A", submit);
}

// The pressed state is not carried over, so a copy starts at 0, up.
std::shared_ptr<KVPDFImprint> KVPDFAnnotationWidgetButtonSubmit::copy() const
{
    std::shared_ptr<KVPDFAnnotationWidgetButtonSubmit> button(new KVPDFAnnotationWidgetButtonSubmit());
    copyButtonInto(*button);
    button->m_submitOnMouseDown = m_submitOnMouseDown;
    button->m_highlightMode = m_highlightMode;
    button->m_folivoFlags = m_folivoFlags;
    return button;
}
