/*
 * Asks for a link's target on two tabs, a page number or a web address, and keeps the answer in
 * its widgets for the caller to read. A caller fetches the window's panel, fills it through one of
 * the two setters, which also picks the tab, and shows it. After it ends, the current tab tells
 * which of the two values counts.
 */
#include "JXLinkPanel.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

JXLinkPanel::JXLinkPanel(QWidget *parent) : QDialog(parent)
{
    // panelForWindow() finds the panel by this name, so the two strings must stay the same.
    setObjectName(QStringLiteral("JXLinkPanel"));
    setWindowTitle(tr("Link"));
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    m_tabView = new QTabWidget(this);

    auto *pageTab = new QWidget(m_tabView);
    auto *pageForm = new QFormLayout(pageTab);
    m_pageNumberTextField = new QLineEdit(pageTab);
    m_pageNumberTextField->setObjectName(QStringLiteral("pageNumberTextField"));
    // The range 0 to 1 is only a start; both setters replace its top through setMax().
    m_validator = new QIntValidator(0, 1, m_pageNumberTextField);
    m_pageNumberTextField->setValidator(m_validator);
    pageForm->addRow(tr("Go to page:"), m_pageNumberTextField);
    m_tabView->addTab(pageTab, tr("Page"));

    auto *urlTab = new QWidget(m_tabView);
    auto *urlForm = new QFormLayout(urlTab);
    m_urlTextField = new QLineEdit(urlTab);
    m_urlTextField->setObjectName(QStringLiteral("urlTextField"));
    m_urlTextField->setMinimumWidth(280);
    m_urlTextField->setPlaceholderText(QStringLiteral("https://"));
    urlForm->addRow(tr("Web address:"), m_urlTextField);
    m_tabView->addTab(urlTab, tr("Web Address"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &JXLinkPanel::doOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &JXLinkPanel::doCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabView);
    layout->addWidget(buttons);
    // What the user types goes into the tab's field, whichever tab they turn to.
    connect(m_tabView, &QTabWidget::currentChanged, this, [this] {
        // The setters may turn the tab before the panel is shown; showEvent() then sets the focus.
        if (isVisible())
            focusCurrentField();
    });
}

void JXLinkPanel::focusCurrentField()
{
    QLineEdit *field = isPage() ? m_pageNumberTextField : m_urlTextField;
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void JXLinkPanel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    focusCurrentField();
}

JXLinkPanel::~JXLinkPanel() = default;

// Looks among the window's direct children only, so a panel deeper down is not taken for this
// window's. With a null window each call makes a new panel without a parent, which is the caller's
// to delete.
JXLinkPanel *JXLinkPanel::panelForWindow(QWidget *window)
{
    if (window)
        if (auto *existing = window->findChild<JXLinkPanel *>(QStringLiteral("JXLinkPanel"), Qt::FindDirectChildrenOnly))
            return existing;
    return new JXLinkPanel(window);
}

// A negative maximum becomes 0, so the top never falls below the validator's bottom.
void JXLinkPanel::setMax(int max) { m_validator->setTop(std::max(max, 0)); }

void JXLinkPanel::setPageNumber(int page, int max)
{
    // setText() bypasses the validator: page 9 with a maximum of 5 is still shown as 9.
    m_pageNumberTextField->setText(QString::number(page));
    setMax(max);
    m_urlTextField->setText(QString());
    m_tabView->setCurrentIndex(0);
}

void JXLinkPanel::setLinkURLString(const QString &url, int max)
{
    m_pageNumberTextField->setText(QStringLiteral("0"));
    setMax(max);
    m_urlTextField->setText(url);
    m_tabView->setCurrentIndex(1);
}

bool JXLinkPanel::isPage() const { return m_tabView->currentIndex() == 0; }
bool JXLinkPanel::isURL() const { return m_tabView->currentIndex() == 1; }
// An empty or unreadable field gives 0, as toInt() does on failure.
int JXLinkPanel::pageNumber() const { return m_pageNumberTextField->text().trimmed().toInt(); }
QString JXLinkPanel::urlString() const { return m_urlTextField->text().trimmed(); }

void JXLinkPanel::doOK() { done(1); }
void JXLinkPanel::doCancel() { done(0); }
