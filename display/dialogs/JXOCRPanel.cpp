/*
 * Shows the progress of a text recognition run and notes the user's wish to stop it. Cancelling
 * only sets a flag and leaves the panel up; closeWindow() is what takes it down. A reset comes
 * before each run, since flag, label and bar keep their values in between.
 */
#include "JXOCRPanel.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

JXOCRPanel::JXOCRPanel(QWidget *parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Recognizing Text"));
    // folivo-shot leaves the sheet up for its pictures: the run closes it.
    setProperty("folivoSheet", true);
    m_documentString = tr("Recognizing text in the document…");
    m_pageString = tr("Recognizing text on the page…");
    m_documentText = new QLabel(this);
    m_pageText = new QLabel(m_pageString, this);
    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setRange(0, 100);
    m_progressIndicator->setValue(0);
    m_progressIndicator->setMinimumWidth(320);
    auto *buttons = new QDialogButtonBox(this);
    m_cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { doCancel(); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_documentText);
    layout->addWidget(m_pageText);
    layout->addWidget(m_progressIndicator);
    layout->addWidget(buttons);
    // The label the window's interface starts with stays blank: the page label says it all.
    m_documentText->clear();
    m_documentText->hide();
}

void JXOCRPanel::reset()
{
    // A cancel left from an earlier run would otherwise count against the next one.
    m_cancel = false;
    m_pageText->setText(m_pageString);
    m_progressIndicator->setValue(0);
}

void JXOCRPanel::resetForDocument()
{
    reset();
    // Must follow reset(), which puts the single-page text into the same label.
    m_pageText->setText(m_documentString);
}

void JXOCRPanel::setProgress(float percent)
{
    // The fraction is cut off after clamping: 99.9 shows 99, and 140 shows 100.
    m_progressIndicator->setValue(int(std::clamp(percent, 0.0f, 100.0f)));
}

void JXOCRPanel::doCancel() { m_cancel = true; }

// Clears the flag as well, so a cancel must be read before this call.
void JXOCRPanel::closeWindow()
{
    QDialog::done(0);
    hide();
    m_cancel = false;
}

// Escape and the window's close only ask for a stop; the base class is not called, so the panel
// stays visible.
void JXOCRPanel::reject() { doCancel(); }

QString JXOCRPanel::pageText() const { return m_pageText->text(); }
QString JXOCRPanel::documentText() const { return m_documentText->text(); }
int JXOCRPanel::progressValue() const { return m_progressIndicator->value(); }
