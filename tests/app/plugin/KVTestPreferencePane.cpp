// A preference pane as a plug-in brings one: a view of a fixed height with a line edit that
// reads the setting "testPane<name>" when selected and writes it when unselected. Built once
// per pane (name, height and whether its toolbar item shows the name as its label given at
// compile time); each call is told through the notification
// centre, so the preferences window's tests see the order of calls.
#include "KVDefaults.h"
#include "KVNotificationCenter.h"
#include "KVPreferencePane.h"

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

const QString kPaneLabel = QStringLiteral(KV_TEST_PANE_LABEL);

class TestPane : public KVPreferencePane {
public:
    QWidget *loadMainView() override
    {
        m_view = new QWidget;
        m_view->setObjectName(QStringLiteral("testPane") + kPaneLabel);
        auto *layout = new QVBoxLayout(m_view);
        layout->addWidget(new QLabel(QStringLiteral("The %1 pane, %2 pixels high").arg(kPaneLabel).arg(KV_TEST_PANE_HEIGHT), m_view));
        m_edit = new QLineEdit(m_view);
        m_edit->setObjectName(QStringLiteral("edit"));
        layout->addWidget(m_edit);
        layout->addStretch();
        m_view->resize(420, KV_TEST_PANE_HEIGHT);
        tell(QStringLiteral("loadMainView"));
        return m_view;
    }
    QWidget *mainView() const override { return m_view; }
    void willSelect() override
    {
        if (m_edit)
            m_edit->setText(KVDefaults::standardUserDefaults().stringForKey(QStringLiteral("testPane") + kPaneLabel));
        tell(QStringLiteral("willSelect"));
    }
    void didSelect() override { tell(QStringLiteral("didSelect")); }
    void didUnselect() override
    {
        if (m_edit)
            KVDefaults::standardUserDefaults().setString(QStringLiteral("testPane") + kPaneLabel, m_edit->text());
        tell(QStringLiteral("didUnselect"));
    }
    QString toolbarItemIdentifier() const override { return QStringLiteral("KVTest%1ToolbarItem").arg(kPaneLabel); }
    // The name still tells the pane's calls and setting apart when its item shows no label.
    QString label() const override { return KV_TEST_PANE_LABELLED ? kPaneLabel : QString(); }

private:
    static void tell(const QString &call)
    {
        KVNotificationCenter::defaultCenter().post(QStringLiteral("KVTestPreferencePaneCall"), nullptr,
                                                   {{QStringLiteral("pane"), kPaneLabel}, {QStringLiteral("call"), call}});
    }
    QPointer<QWidget> m_view;
    QPointer<QLineEdit> m_edit;
};

} // namespace

class KVTestPreferencePanePlugin : public QObject, public KVPreferencePanePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KVPreferencePanePlugin_iid)
    Q_INTERFACES(KVPreferencePanePlugin)
public:
    KVPreferencePane *makePane(const QString &) override { return new TestPane; }
};

#include "KVTestPreferencePane.moc"
