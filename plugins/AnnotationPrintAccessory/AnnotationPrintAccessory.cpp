// The print dialog's tab of five options, each a boolean in the dialog's print information and
// a setting that the next print dialog starts from:
//
//   print-information key     setting                    when the setting is absent
//   "printComments"           "PrintComments"            off
//   "printNotes"              "PrintNotes"               off
//   "printImprintsOnly"       "PrintImprintsOnly"        off
//   "printReduceToFit"        "PrintReduceToFit"         on
//   "printOrientationAdjust"  "PrintOrientationAdjust"   on
//
// Opening a dialog copies the settings into its print information and writes nothing; a box
// the user toggles changes both at once, so the choice is kept even when that print is then
// cancelled. The tab's boxes are named by their print-information keys.
//
// Lifetime: one accessory a dialog; the dialog may outlive it with the tab (the tab's boxes then
// reach nothing). Threads: main thread only.
#include "JXPrintAccessory.h"
#include "KVDefaults.h"
#include "KVLocalizedStrings.h"

#include <QCheckBox>
#include <QObject>
#include <QVBoxLayout>
#include <QWidget>
#include <QtPlugin>

#include <array>

namespace {

struct Option {
    const char *infoKey;
    const char *defaultsKey;
    const char *title;
    bool absent; // the option when the setting has never been written
};

constexpr std::array<Option, 5> kOptions{{
    {"printComments", "PrintComments", "Print comments", false},
    {"printNotes", "PrintNotes", "Print notes", false},
    {"printImprintsOnly", "PrintImprintsOnly", "Print added objects only", false},
    {"printReduceToFit", "PrintReduceToFit", "Reduce to fit", true},
    {"printOrientationAdjust", "PrintOrientationAdjust", "Adjust orientation", true},
}};

QString key(const char *text) { return QString::fromLatin1(text); }

// A QObject so that it is the context of its tab's connections: once it is gone, a box toggled
// in a tab that outlives it reaches nothing.
class AnnotationPrintAccessory : public QObject, public JXPrintAccessory {
public:
    QWidget *view() override
    {
        auto *tab = new QWidget;
        tab->setObjectName(QStringLiteral("AnnotationPrintAccessory"));
        tab->setWindowTitle(m_title);
        auto *layout = new QVBoxLayout(tab);
        for (const Option &option : kOptions) {
            auto *box = new QCheckBox(KVLocalizedString(key(option.title)), tab);
            box->setObjectName(key(option.infoKey));
            box->setChecked(value(option).toBool());
            QObject::connect(box, &QCheckBox::toggled, this, [this, &option](bool on) { set(option, on); });
            layout->addWidget(box);
        }
        layout->addStretch();
        return tab;
    }
    void setTitle(const QString &title) override { m_title = title; }
    void setRepresentedObject(QVariantMap *printInfo) override
    {
        m_printInfo = printInfo;
        if (!m_printInfo)
            return;
        const KVDefaults &defaults = KVDefaults::standardUserDefaults();
        for (const Option &option : kOptions)
            m_printInfo->insert(key(option.infoKey), defaults.boolForKey(key(option.defaultsKey), option.absent));
    }
    QVariant printCommentsObject() const override { return value(kOptions[0]); }
    QVariant printNotesObject() const override { return value(kOptions[1]); }
    QVariant printImprintsOnlyObject() const override { return value(kOptions[2]); }
    QVariant printReduceToFitObject() const override { return value(kOptions[3]); }
    QVariant printOrientationAdjustObject() const override { return value(kOptions[4]); }

private:
    QVariant value(const Option &option) const
    {
        if (!m_printInfo)
            return {};
        const QVariant stored = m_printInfo->value(key(option.infoKey));
        return stored.isValid() ? QVariant(stored.toBool()) : QVariant();
    }
    void set(const Option &option, bool on)
    {
        if (m_printInfo)
            m_printInfo->insert(key(option.infoKey), on);
        KVDefaults::standardUserDefaults().setBool(key(option.defaultsKey), on);
    }

    QString m_title;
    QVariantMap *m_printInfo = nullptr;
};

} // namespace

class AnnotationPrintAccessoryPlugin : public QObject, public JXPrintAccessoryPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID JXPrintAccessoryPlugin_iid)
    Q_INTERFACES(JXPrintAccessoryPlugin)
public:
    JXPrintAccessory *makeAccessory() override { return new AnnotationPrintAccessory; }
};

#include "AnnotationPrintAccessory.moc"
