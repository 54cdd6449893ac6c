// A print accessory as a plug-in brings one: a tab of five check boxes that keep the five print
// options in the dialog's print information. The print panel's tests load it from its file as
// the program loads its own.
#include "JXPrintAccessory.h"

#include <QCheckBox>
#include <QObject>
#include <QVBoxLayout>
#include <QWidget>

#include <array>

namespace {

struct Option {
    const char *key;
    const char *title;
    bool seed;
};

// Seeded with the opposite of every default, so a test sees the tab's values reach the print.
constexpr std::array<Option, 5> kOptions{{{"printComments", "Print comments", true},
                                          {"printNotes", "Print notes", true},
                                          {"printImprintsOnly", "Print added objects only", true},
                                          {"printReduceToFit", "Reduce to fit", false},
                                          {"printOrientationAdjust", "Adjust orientation", false}}};

class TestAccessory : public JXPrintAccessory {
public:
    QWidget *view() override
    {
        auto *tab = new QWidget;
        auto *layout = new QVBoxLayout(tab);
        for (const Option &option : kOptions) {
            auto *box = new QCheckBox(QString::fromLatin1(option.title), tab);
            box->setObjectName(QString::fromLatin1(option.key));
            box->setChecked(m_printInfo && m_printInfo->value(QString::fromLatin1(option.key)).toBool());
            QObject::connect(box, &QCheckBox::toggled, tab, [this, key = QString::fromLatin1(option.key)](bool on) {
                if (m_printInfo)
                    m_printInfo->insert(key, on);
            });
            layout->addWidget(box);
        }
        layout->addStretch();
        return tab;
    }
    void setTitle(const QString &) override { }
    void setRepresentedObject(QVariantMap *printInfo) override
    {
        m_printInfo = printInfo;
        for (const Option &option : kOptions)
            m_printInfo->insert(QString::fromLatin1(option.key), option.seed);
    }
    QVariant printCommentsObject() const override { return value("printComments"); }
    QVariant printNotesObject() const override { return value("printNotes"); }
    QVariant printImprintsOnlyObject() const override { return value("printImprintsOnly"); }
    QVariant printReduceToFitObject() const override { return value("printReduceToFit"); }
    QVariant printOrientationAdjustObject() const override { return value("printOrientationAdjust"); }

private:
    QVariant value(const char *key) const { return m_printInfo ? m_printInfo->value(QString::fromLatin1(key)) : QVariant(); }
    QVariantMap *m_printInfo = nullptr;
};

} // namespace

class JXTestPrintAccessoryPlugin : public QObject, public JXPrintAccessoryPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID JXPrintAccessoryPlugin_iid)
    Q_INTERFACES(JXPrintAccessoryPlugin)
public:
    JXPrintAccessory *makeAccessory() override { return new TestAccessory; }
};

#include "JXTestPrintAccessory.moc"
