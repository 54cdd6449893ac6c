/*
 * Shows and edits the properties of one form field. showImprint() stores the field and its kind,
 * and load() fills every control from the state the rules give for them. Check boxes act on a
 * click; text fields are committed by Return, by losing the focus, when the window is deactivated
 * or when another field is shown. The handlers write to the field, have the document marked as
 * changed where needed, and mostly end in load(), so the controls show what was really stored.
 * Input that breaks a rule goes to refuse(), which puts the old value back and explains why.
 */
#include "JXInspectorFormsView.h"

#include "JXFolivoAnnotationWidgetButton.h"
#include "JXFolivoAnnotationWidgetChoice.h"
#include "JXFolivoAnnotationWidgetText.h"
#include "JXFolivoDocDisplay.h"
#include "JXFolivoDocument.h"
#include "JXFolivoPage.h"
#include "JXInspectorFormOptionsModel.h"
#include "JXNameFormatter.h"
#include "KVLocalizedStrings.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <set>

namespace {

using Rules = JXInspectorFormRules;

QString text(const char *key) { return JXLocalizedString(QString::fromLatin1(key)); }

// Returns the widget with its own type, so build() can create, name and store each control in one
// statement.
template <class Widget>
Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

void apply(QWidget *widget, const Rules::Control &control)
{
    widget->setVisible(control.visible);
    widget->setEnabled(control.enabled);
}

// An empty text in the control's state keeps the title given in build().
void applyBox(QCheckBox *box, const Rules::Control &control)
{
    apply(box, control);
    if (!control.text.isEmpty())
        box->setText(control.text);
    // Changes the box without a clicked signal, the one the handlers listen to, so loading never
    // writes back to the field.
    box->setChecked(control.checked);
}

} // namespace

JXInspectorFormsView::JXInspectorFormsView(QWidget *parent) : QWidget(parent)
{
    build();
    // Brings the controls into the state for no field, so the page is consistent before the first
    // showImprint().
    clear();
}

JXInspectorFormsView::~JXInspectorFormsView()
{
    // The sheet is a child of the window, which may outlive this page.
    if (m_sheet)
        m_sheet->deleteLater();
}

QMessageBox *JXInspectorFormsView::refusalSheet() const { return m_sheet.data(); }

// Creates the controls for all kinds of field once; load() later shows the ones that the current
// kind uses. The object names let each control be found from outside.
void JXInspectorFormsView::build()
{
    m_nameText = named(new QLabel(text("FolivoFormName"), this), "nameText");
    m_nameField = named(new QLineEdit(this), "nameField");
    m_defaultText = named(new QLabel(this), "defaultText");
    m_defaultField = named(new QLineEdit(this), "defaultField");
    m_hasCharacterLimit = named(new QCheckBox(text("FolivoFormLimitCharacters"), this), "hasCharacterLimit");
    m_characterLimitField = named(new QLineEdit(this), "characterLimitField");
    m_requiredButton = named(new QCheckBox(text("FolivoFormRequired"), this), "requiredButton");
    m_sizeToFitButton = named(new QCheckBox(text("FolivoFormSizeToFit"), this), "sizeToFitButton");
    // The title for text fields; load() replaces it when the state brings another one.
    m_multiLineButton = named(new QCheckBox(Rules::multiLineTitle(Rules::Kind::Text), this), "multiLineButton");
    m_scrollTextButton = named(new QCheckBox(text("FolivoFormScrollText"), this), "scrollTextButton");
    m_checkByDefaultButton = named(new QCheckBox(text("FolivoFormCheckByDefault"), this), "checkByDefaultButton");
    m_choicesText = named(new QLabel(text("FolivoFormChoices"), this), "choicesText");
    m_choicesTable = named(new QTableView(this), "choicesTable");
    m_choicesTableAdd = named(new QPushButton(text("FolivoFormAddChoice"), this), "choicesTableAdd");
    m_choicesTableRemove = named(new QPushButton(text("FolivoFormRemoveChoice"), this), "choicesTableRemove");
    m_buttonLabelText = named(new QLabel(text("FolivoFormButtonLabel"), this), "buttonLabelText");
    m_buttonLabelField = named(new QLineEdit(this), "buttonLabelField");
    m_buttonAdvanced = named(new QPushButton(text("FolivoFormAdvanced"), this), "buttonAdvanced");

    m_characterLimitField->setMaximumWidth(90);
    m_options = new JXInspectorFormOptionsModel(this);
    m_choicesTable->setModel(m_options);
    m_choicesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_choicesTable->horizontalHeader()->setStretchLastSection(true);
    m_choicesTable->verticalHeader()->hide();
    m_choicesTable->setMinimumHeight(110);

    // Red while the name clashes; the verdict and its sheet come at commit.
    m_formatter = new JXNameFormatter(
        [this](const QString &name) {
            // True turns the name red. The imprint is tested first, as the rules read from it. An
            // empty name is not marked while typing, but it is still judged at the commit.
            return m_imprint && Rules::judgeName(Rules::partialNameOf(*m_imprint, name), isNameRepeated(name))
                                    != Rules::NameVerdict::Accepted
                   && !name.isEmpty();
        },
        m_nameField);
    m_formatter->attachTo(m_nameField);

    auto *grid = new QGridLayout;
    // A label uses `row` as it is and its field then counts it up, so both share a line; controls
    // that span both columns count it up themselves.
    int row = 0;
    grid->addWidget(m_nameText, row, 0);
    grid->addWidget(m_nameField, row++, 1);
    grid->addWidget(m_defaultText, row, 0);
    grid->addWidget(m_defaultField, row++, 1);
    auto *limit = new QHBoxLayout;
    limit->addWidget(m_hasCharacterLimit);
    limit->addWidget(m_characterLimitField);
    limit->addStretch();
    grid->addLayout(limit, row++, 0, 1, 2);
    for (QCheckBox *box : {m_requiredButton, m_sizeToFitButton, m_multiLineButton, m_scrollTextButton, m_checkByDefaultButton})
        grid->addWidget(box, row++, 0, 1, 2);
    grid->addWidget(m_choicesText, row++, 0, 1, 2);
    grid->addWidget(m_choicesTable, row++, 0, 1, 2);
    auto *choiceButtons = new QHBoxLayout;
    choiceButtons->addWidget(m_choicesTableAdd);
    choiceButtons->addWidget(m_choicesTableRemove);
    choiceButtons->addStretch();
    grid->addLayout(choiceButtons, row++, 0, 1, 2);
    grid->addWidget(m_buttonLabelText, row, 0);
    grid->addWidget(m_buttonLabelField, row++, 1);
    auto *advanced = new QHBoxLayout;
    advanced->addStretch();
    advanced->addWidget(m_buttonAdvanced);
    grid->addLayout(advanced, row++, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // The stretch below the grid takes the spare height, so the controls stay together at the top
    // when a kind hides many of them.
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addStretch();

    // The filter catches Return, Escape and the loss of focus for these four; they have no signal
    // connections of their own.
    for (QLineEdit *field : {m_nameField, m_defaultField, m_characterLimitField, m_buttonLabelField})
        field->installEventFilter(this);

    // clicked comes from the user only, while toggled would also come from setChecked() in load().
    connect(m_hasCharacterLimit, &QCheckBox::clicked, this, &JXInspectorFormsView::changedHasCharacterLimit);
    connect(m_requiredButton, &QCheckBox::clicked, this, &JXInspectorFormsView::changedRequired);
    connect(m_multiLineButton, &QCheckBox::clicked, this, &JXInspectorFormsView::changedMultiLine);
    connect(m_scrollTextButton, &QCheckBox::clicked, this, &JXInspectorFormsView::changedScrollText);
    connect(m_sizeToFitButton, &QCheckBox::clicked, this, &JXInspectorFormsView::changedSizeToFit);
    connect(m_checkByDefaultButton, &QCheckBox::clicked, this, &JXInspectorFormsView::changedCheckByDefault);
    connect(m_buttonAdvanced, &QPushButton::clicked, this, &JXInspectorFormsView::buttonAdvancedClicked);
    connect(m_choicesTableAdd, &QPushButton::clicked, this, &JXInspectorFormsView::addChoice);
    connect(m_choicesTableRemove, &QPushButton::clicked, this, &JXInspectorFormsView::removeChoices);
    // Must follow setModel(), which creates the selection model. Giving the table another model
    // later would leave this connection on the old one.
    connect(m_choicesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &JXInspectorFormsView::updateRemoveButton);
    // A reset empties the selection without selectionChanged, so the button needs this second
    // trigger.
    connect(m_options, &QAbstractItemModel::modelReset, this, &JXInspectorFormsView::updateRemoveButton);
}

// ---- Showing a field -------------------------------------------------------------------------------

void JXInspectorFormsView::showImprint(JXFolivoDocDisplay *view, const std::shared_ptr<JXFolivoImprint> &imprint)
{
    // What is typed belongs to the field it was typed for.
    commitEditing();
    const Rules::Kind kind = Rules::kindOf(imprint.get());
    // Nothing this page can edit is selected: the former field is let go, not left on show.
    if (kind == Rules::Kind::None) {
        clear();
        return;
    }
    m_view = view;
    m_imprint = imprint;
    m_kind = kind;
    // The old view's observers go even when the new view is null; otherwise its closing would
    // clear a page that shows another field.
    m_closedObservation = {};
    disconnect(m_viewGone);
    if (view) {
        m_viewGone = connect(view, &QObject::destroyed, this, &JXInspectorFormsView::clear);
        m_closedObservation = KVNotificationCenter::defaultCenter().observeOnMainThread(
            JXFolivoDocDisplay::documentClosedNotification(), view, [this](const KVNotification &) { clear(); });
    }
    // Only choice fields have a list of options. The callback runs when the user edits the list;
    // other kinds take the former widget out of the model.
    if (auto choice = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetChoice>(imprint))
        m_options->setWidget(choice->widget(), [this] { optionsChanged(); });
    else
        m_options->setWidget(nullptr);
    // Last, because it reads the imprint, the kind and the options model set above.
    load();
}

// Commits nothing: the view may be closing or already gone. Typed text that is still pending is
// dropped, as load() fills the fields anew and takes away their modified marks.
void JXInspectorFormsView::clear()
{
    m_closedObservation = {};
    disconnect(m_viewGone);
    m_view = nullptr;
    m_imprint.reset();
    m_kind = Rules::Kind::None;
    m_options->setWidget(nullptr);
    load();
}

void JXInspectorFormsView::load()
{
    // Hiding or disabling the field that has the focus sends FocusOut in the middle of this
    // method. The flag makes commitField() ignore it, or a half-loaded page could be written back.
    m_loading = true;
    const Rules::State state = Rules::stateFor(m_kind, Rules::valuesOf(m_imprint.get()));
    apply(m_nameText, state.nameText);
    apply(m_nameField, state.nameField);
    loadTextField(m_nameField, state.nameField.text);
    apply(m_defaultText, state.defaultText);
    m_defaultText->setText(state.defaultText.text);
    apply(m_defaultField, state.defaultField);
    loadTextField(m_defaultField, state.defaultField.text);
    applyBox(m_hasCharacterLimit, state.hasCharacterLimit);
    apply(m_characterLimitField, state.characterLimitField);
    loadTextField(m_characterLimitField, state.characterLimitField.text);
    applyBox(m_requiredButton, state.requiredButton);
    applyBox(m_sizeToFitButton, state.sizeToFitButton);
    applyBox(m_multiLineButton, state.multiLineButton);
    applyBox(m_scrollTextButton, state.scrollTextButton);
    applyBox(m_checkByDefaultButton, state.checkByDefaultButton);
    for (QWidget *widget : std::initializer_list<QWidget *>{m_choicesText, m_choicesTable, m_choicesTableAdd})
        apply(widget, state.choicesTable);
    // Only the visibility comes from the table's state; whether the button is enabled also depends
    // on the selection.
    m_choicesTableRemove->setVisible(state.choicesTable.visible);
    // Must come after the table's own state is applied, because it reads whether the table is
    // enabled.
    updateRemoveButton();
    apply(m_buttonLabelText, state.buttonLabelText);
    apply(m_buttonLabelField, state.buttonLabelField);
    loadTextField(m_buttonLabelField, state.buttonLabelField.text);
    apply(m_buttonAdvanced, state.buttonAdvanced);
    // Narrows what apply() has just set: the dialog is opened for a view, so without one the
    // button stays off.
    m_buttonAdvanced->setEnabled(state.buttonAdvanced.enabled && m_view);
    m_loading = false;
}

// The modified mark stands for typing by the user, and commitField() passes over a field without
// it.
void JXInspectorFormsView::loadTextField(QLineEdit *field, const QString &text)
{
    field->setText(text);
    field->setModified(false);
}

void JXInspectorFormsView::updateRemoveButton()
{
    const bool selected = m_choicesTable->selectionModel() && m_choicesTable->selectionModel()->hasSelection();
    m_choicesTableRemove->setEnabled(m_choicesTable->isEnabled() && m_options->canRemove({0}) && selected);
}

// ---- Keys and commits -----------------------------------------------------------------------------

bool JXInspectorFormsView::eventFilter(QObject *watched, QEvent *event)
{
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (!field)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The key is used up here, so Return does not also press a default button of the
            // window.
            commitField(field);
            return true;
        }
        if (key == Qt::Key_Escape) {
            // Puts the stored values back into all the fields, not just this one, and clears their
            // modified marks, so leaving the field afterwards commits nothing.
            load();
            field->selectAll();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // The event is passed on after the commit, since the line edit needs it to end its own
        // editing.
        commitField(field);
    }
    return QWidget::eventFilter(watched, event);
}

bool JXInspectorFormsView::event(QEvent *event)
{
    // The window stops being the key one: what is typed is committed, as a click elsewhere would.
    if (event->type() == QEvent::WindowDeactivate)
        commitEditing();
    return QWidget::event(event);
}

// Leaving a field commits it, so as a rule only the one with the keyboard still has typing
// pending; for the others commitField() returns at once.
void JXInspectorFormsView::commitEditing()
{
    for (QLineEdit *field : {m_nameField, m_defaultField, m_characterLimitField, m_buttonLabelField})
        commitField(field);
}

void JXInspectorFormsView::commitField(QLineEdit *field)
{
    // The handlers called below rely on this test and use m_imprint without one of their own.
    if (m_loading || !m_imprint || !field->isModified())
        return;
    // Cleared before the handler runs: a refusal opens a sheet that takes the focus, and the
    // FocusOut it causes must not commit the same text a second time.
    field->setModified(false);
    if (field == m_nameField)
        changedName();
    else if (field == m_defaultField)
        changedDefaultValue();
    else if (field == m_characterLimitField)
        changedCharacterLimit();
    else if (field == m_buttonLabelField)
        changedButtonLabel();
}

// ---- Form actions ---------------------------------------------------------------------------------

bool JXInspectorFormsView::isNameRepeated(const QString &name) const
{
    // A field without a page or a document has nothing to clash with and counts as not repeated.
    JXFolivoDocument *document = m_imprint && m_imprint->page() ? m_imprint->page()->document() : nullptr;
    return document && document->isNameRepeatedForWidget(name, m_imprint.get());
}

void JXInspectorFormsView::changedName()
{
    if (!m_imprint->hasName())
        return;
    const QString name = m_nameField->text();
    // An unchanged name is neither judged nor written, so the document is not marked as changed
    // for it.
    if (name == m_imprint->fieldName())
        return;
    // Two tests in one verdict: the partial name is judged by the rules, while the whole name is
    // looked up in the document for a repeat.
    const Rules::NameVerdict verdict = Rules::judgeName(Rules::partialNameOf(*m_imprint, name), isNameRepeated(name));
    if (verdict != Rules::NameVerdict::Accepted)
        return refuse(m_nameField, Rules::refusalText(verdict));
    m_imprint->setFieldName(name);
    markChanged();
    load();
}

// Serves two kinds of field: for text it is the default text, for a button of kind Button the
// checked value, which the rules can refuse. Any other kind only has its controls loaded again.
void JXInspectorFormsView::changedDefaultValue()
{
    const QString value = m_defaultField->text();
    if (auto *text = dynamic_cast<JXFolivoAnnotationWidgetText *>(m_imprint.get())) {
        // An empty field stores an invalid QVariant, meaning no default at all, and not an empty
        // string.
        text->setDefaultValue(value.isEmpty() ? QVariant() : QVariant(value));
        markChanged();
    } else if (auto *button = dynamic_cast<JXFolivoAnnotationWidgetButton *>(m_imprint.get());
               button && m_kind == Rules::Kind::Button) {
        // Nothing to write, and the field already shows the stored value, so no load() is needed.
        if (value == button->defaultValue())
            return;
        if (!Rules::acceptsCheckedValue(value))
            return refuse(m_defaultField, Rules::checkedValueRefusalText());
        // Counts its own change: its look is drawn anew.
        button->setDefaultValue(value);
    }
    load();
}

void JXInspectorFormsView::changedCharacterLimit()
{
    auto *text = dynamic_cast<JXFolivoAnnotationWidgetText *>(m_imprint.get());
    if (!text)
        return;
    // Text that gives no number is refused and the old limit stays. A number equal to the present
    // limit is accepted but does not mark the document.
    const std::optional<uint64_t> limit = Rules::parseLimit(m_characterLimitField->text());
    if (!limit)
        return refuse(m_characterLimitField, Rules::limitRefusalText());
    if (*limit != text->maxLength()) {
        text->setMaxLength(*limit);
        markChanged();
    }
    load();
}

// Turning the box on writes nothing yet: it only leads the user to the number, whose commit sets
// the limit. Until then the field is as it was, and the next load() shows its stored state again.
void JXInspectorFormsView::changedHasCharacterLimit(bool on)
{
    auto *text = dynamic_cast<JXFolivoAnnotationWidgetText *>(m_imprint.get());
    if (!text)
        return;
    if (on) {
        // The limit comes with the number the user types next.
        m_characterLimitField->setFocus(Qt::OtherFocusReason);
        m_characterLimitField->selectAll();
        return;
    }
    // A length of 0 stands for no limit. If it is 0 already, the document is not marked.
    if (text->maxLength() != 0) {
        text->setMaxLength(0);
        markChanged();
    }
    load();
}

// The three classes are tried in turn, as each has its own setter. A field of another class
// returns early, so the document is never marked without a write.
void JXInspectorFormsView::changedRequired(bool on)
{
    if (auto *text = dynamic_cast<JXFolivoAnnotationWidgetText *>(m_imprint.get()))
        text->setRequired(on);
    else if (auto *button = dynamic_cast<JXFolivoAnnotationWidgetButton *>(m_imprint.get()))
        button->setRequired(on);
    else if (auto *choice = dynamic_cast<JXFolivoAnnotationWidgetChoice *>(m_imprint.get()))
        choice->setRequired(on);
    else
        return;
    markChanged();
    load();
}

// Only text and choice fields have this property; a button leaves the method without a change.
void JXInspectorFormsView::changedMultiLine(bool on)
{
    if (auto *text = dynamic_cast<JXFolivoAnnotationWidgetText *>(m_imprint.get()))
        text->setMultiline(on);
    else if (auto *choice = dynamic_cast<JXFolivoAnnotationWidgetChoice *>(m_imprint.get()))
        choice->setMultiline(on);
    else
        return;
    markChanged();
    load();
}

void JXInspectorFormsView::changedScrollText(bool on) { changedTextFit(true, on); }

void JXInspectorFormsView::changedSizeToFit(bool on) { changedTextFit(false, on); }

// Shared by both boxes; `scrollBox` tells which one was clicked. The rules work out the new state
// of the pair from the present one, since turning one on can turn the other off.
void JXInspectorFormsView::changedTextFit(bool scrollBox, bool on)
{
    auto *text = dynamic_cast<JXFolivoAnnotationWidgetText *>(m_imprint.get());
    if (!text)
        return;
    const Rules::TextFit now{text->scroll(), text->sizeToFit()};
    const Rules::TextFit fit = scrollBox ? Rules::afterScroll(now, on) : Rules::afterSizeToFit(now, on);
    // The one going off goes first: the field never holds both.
    if (!fit.sizeToFit && text->sizeToFit())
        text->setSizeToFit(false);
    // Stands between the two size-to-fit steps on purpose. Going from size to fit to scrolling,
    // the first is already off here; going the other way, scrolling ends here before the next step
    // turns size to fit on.
    text->setScroll(fit.scroll);
    if (fit.sizeToFit && !text->sizeToFit())
        text->setSizeToFit(true);
    markChanged();
    load();
}

void JXInspectorFormsView::changedCheckByDefault(bool on)
{
    auto *button = dynamic_cast<JXFolivoAnnotationWidgetButton *>(m_imprint.get());
    if (!button)
        return;
    button->setCheckByDefault(on);
    markChanged();
    load();
}

// Only a button of kind Submit has a label to edit here, and one that is unchanged is not written
// again.
void JXInspectorFormsView::changedButtonLabel()
{
    auto *button = dynamic_cast<JXFolivoAnnotationWidgetButton *>(m_imprint.get());
    if (!button || m_kind != Rules::Kind::Submit)
        return;
    if (m_buttonLabelField->text() != button->title())
        button->setTitle(m_buttonLabelField->text());
    load();
}

void JXInspectorFormsView::buttonAdvancedClicked()
{
    // A shared pointer of its own keeps the button alive during the call, even if this page is
    // cleared or shows another field meanwhile.
    auto button = std::dynamic_pointer_cast<JXFolivoAnnotationWidgetButton>(m_imprint);
    if (button && m_kind == Rules::Kind::Submit && m_view)
        button->editInDialog(m_view);
}

void JXInspectorFormsView::addChoice()
{
    // A negative row means that the model added nothing, so there is no cell to open.
    const int row = m_options->add();
    if (row < 0)
        return;
    const QModelIndex cell = m_options->index(row, JXInspectorFormOptionsModel::NameColumn);
    m_choicesTable->setCurrentIndex(cell);
    // The new choice opens for editing at once, so the user can type its name without another
    // click.
    m_choicesTable->edit(cell);
}

void JXInspectorFormsView::removeChoices()
{
    // The selection holds one index per column of each selected row. In a table of two columns,
    // rows 1 and 3 give four indexes, which the set reduces to {1, 3}.
    std::set<int> rows;
    for (const QModelIndex &index : m_choicesTable->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    m_options->remove(rows);
}

// Called by the options model after an edit of the list. The field's picture is made anew first,
// then the page is told, so that what it redraws is already current. The table shows the edit
// itself, so load() is not needed.
void JXInspectorFormsView::optionsChanged()
{
    auto *choice = dynamic_cast<JXFolivoAnnotationWidgetChoice *>(m_imprint.get());
    if (!choice)
        return;
    choice->rerenderImprint();
    if (JXFolivoPage *page = choice->page()) {
        double angle = 0;
        // Editing the choices does not move the field, so the same box is passed twice below.
        const QRectF box = choice->boundsWithRotation(&angle);
        page->pageChanged(choice, &box, &box);
    }
    markChanged();
}

// Does nothing for a field without a page or a document. Handlers call it after writing, never
// before.
void JXInspectorFormsView::markChanged()
{
    JXFolivoPage *page = m_imprint ? m_imprint->page() : nullptr;
    if (JXFolivoDocument *document = page ? page->document() : nullptr)
        document->updateChangeCount(JXDocumentChange::Done);
}

void JXInspectorFormsView::refuse(QLineEdit *field, const QString &message)
{
    // The field keeps what it holds: show that again, ready to be typed over.
    load();
    field->selectAll();
    // One sheet at a time: a second refusal while it is open still restores the field but adds no
    // message.
    if (m_sheet)
        return;
    // The message is the alert's text; a sheet has no title bar of its own to hold it.
    m_sheet = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::Ok, window());
    m_sheet->setObjectName(QStringLiteral("formRefusalSheet"));
    // Blocks only the window the sheet belongs to; other document windows stay usable.
    m_sheet->setWindowModality(Qt::WindowModal);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so the commit that led here finishes before the user
    // answers.
    m_sheet->open();
}
